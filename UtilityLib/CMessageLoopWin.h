// Runs function objects on the thread that created the CMessageLoopWin (the
// UI thread), now or after a delay, through a message-only window of that
// thread. The window handle given with a task only decides whether the task
// still runs: a task for a window that no longer exists is skipped.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <type_traits>

#include "UtilityExport.h"
#include "windows.h"

class UTILITY_API CMessageLoopWin {
public:
    using Task = std::function<void()>;

    CMessageLoopWin();
    ~CMessageLoopWin();
    CMessageLoopWin(const CMessageLoopWin&) = delete;
    CMessageLoopWin& operator=(const CMessageLoopWin&) = delete;

    // The instance the utility library builds for itself when it is loaded.
    static CMessageLoopWin& GetLibraryInstance();

    void PostTask(HWND hwnd, Task fn);
    void PostDelayTask(HWND hwnd, DWORD delayMs, Task fn);

    // Runs `callable` on the UI thread and returns the future of its result.
    // Called on the UI thread itself it runs at once, so waiting on the
    // future cannot deadlock. A task that is skipped (its window is gone) or
    // dropped (the loop is closed) leaves a broken promise: the waiter gets
    // an exception rather than waiting for ever.
    template <typename F>
    auto SendTask(HWND hwnd, F&& callable) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using Result = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(callable));
        auto future = task->get_future();
        Task run = [task] { (*task)(); };
        if (CurrentlyOnTidUI()) {
            RunTask(hwnd, run);
        } else {
            PostTask(hwnd, std::move(run));
        }
        return future;
    }

    bool CurrentlyOnTidUI() const;
    // Stops the timer thread and drops the delayed tasks not yet posted.
    void Close();

    HWND GetMessageWindow() const { return m_hMessageWindow; }

private:
    struct DelayedTask;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI DelayThreadProc(LPVOID param);
    static void RunTask(HWND hwnd, const Task& fn);
    void RunNextTask(bool forMessage);
    void RunTasksWithoutMessage();
    void DelayLoop();

    HWND m_hMessageWindow = nullptr;
    UINT m_uTaskMessage = 0;
    DWORD m_dwUiThreadId = 0;
    std::mutex m_queueLock;
    std::deque<std::shared_ptr<Task>> m_tasks;
    // Task messages posted and not handled yet (guarded by m_queueLock): the
    // tasks beyond them were refused a message by a full queue.
    size_t m_taskMessagesQueued = 0;
    bool m_bStop = false;
    std::mutex m_delayLock;
    std::list<std::shared_ptr<DelayedTask>> m_delayedTasks;
    std::condition_variable m_delaySignal;
    HANDLE m_hDelayThread = nullptr;
};
