/*
 * Workers started by the constructor sleep on one condition variable until a task is queued or the
 * stop flag is set; one mutex guards both flag and queue.
 */
#include "GamesMainWindow/WorkerPool.h"

namespace Browser {

WorkerPool::WorkerPool(size_t threads) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

bool WorkerPool::Enqueue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    // A thread cannot join itself, so a worker whose task calls Shutdown is passed over.
    for (std::thread& thread : threads_)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, so other workers can take tasks meanwhile and the task
        // itself may call Enqueue.
        task();
    }
}

}  // namespace Browser
