// A fixed set of worker threads taking tasks from one queue: the main
// window's download and unzip pools. Shutdown lets the running tasks finish,
// drops the queued ones and joins every thread; no thread is ever killed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Browser {

class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    // Shuts down.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False (the task dropped) once the pool is shut down.
    bool Enqueue(std::function<void()> task);
    // Waits for the running tasks; the queued ones never run. Idempotent.
    void Shutdown();
    size_t ThreadCount() const { return threads_.size(); }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Browser
