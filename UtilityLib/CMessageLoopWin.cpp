#include "CMessageLoopWin.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "CLogger.h"

namespace {
constexpr wchar_t kTaskMessageName[] = L"CCustomTask";
constexpr wchar_t kWindowClassName[] = L"CMessageWindow";
// Runs the tasks a full message queue refused a message for.
constexpr UINT_PTR kCatchUpTimerId = 1;
}  // namespace

struct CMessageLoopWin::DelayedTask {
    DWORD postedAt;
    DWORD delayMs;
    HWND hwnd;
    Task fn;

    // Milliseconds still to wait; 0 once the task is due. The unsigned
    // difference keeps the tick count's wrap harmless.
    DWORD Remaining(DWORD now) const {
        DWORD elapsed = now - postedAt;
        return elapsed < delayMs ? delayMs - elapsed : 0;
    }
};

CMessageLoopWin::CMessageLoopWin() {
    m_uTaskMessage = ::RegisterWindowMessageW(kTaskMessageName);
    m_dwUiThreadId = ::GetCurrentThreadId();

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &CMessageLoopWin::WindowProc;
    wc.hInstance = reinterpret_cast<HINSTANCE>(::GetModuleHandleW(nullptr));
    wc.lpszClassName = kWindowClassName;
    ::RegisterClassExW(&wc);  // a second instance finds the class registered already

    m_hMessageWindow = ::CreateWindowExW(0, kWindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, wc.hInstance, nullptr);
    if (m_hMessageWindow != nullptr) {
        ::SetWindowLongPtrW(m_hMessageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    } else {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the task window, error {}"),
                  "CMessageLoopWin::CMessageLoopWin", ::GetLastError());
    }
}

CMessageLoopWin::~CMessageLoopWin() {
    Close();
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_tasks.clear();
    }
    // The window must not outlive the object its user data points to.
    if (m_hMessageWindow != nullptr && ::IsWindow(m_hMessageWindow)) {
        ::SetWindowLongPtrW(m_hMessageWindow, GWLP_USERDATA, 0);
        if (CurrentlyOnTidUI()) {
            ::DestroyWindow(m_hMessageWindow);
        } else {
            ::PostMessageW(m_hMessageWindow, WM_CLOSE, 0, 0);
        }
    }
}

bool CMessageLoopWin::CurrentlyOnTidUI() const { return ::GetCurrentThreadId() == m_dwUiThreadId; }

void CMessageLoopWin::PostTask(HWND hwnd, Task fn) {
    auto task = std::make_shared<Task>([hwnd, fn = std::move(fn)] { RunTask(hwnd, fn); });
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_tasks.push_back(std::move(task));
    if (::PostMessageW(m_hMessageWindow, m_uTaskMessage, 0, 0)) {
        ++m_taskMessagesQueued;
        return;
    }
    // The UI thread's queue is full (it stopped pumping for a while). A timer,
    // which no queue limit refuses, runs this task once it pumps again.
    ::SetTimer(m_hMessageWindow, kCatchUpTimerId, USER_TIMER_MINIMUM, nullptr);
}

void CMessageLoopWin::RunTask(HWND hwnd, const Task& fn) {
    if (hwnd != nullptr && !::IsWindow(hwnd)) return;
    try {
        fn();
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("task threw: {}"), "CMessageLoopWin::RunTask", e.what());
    } catch (...) {
        LOG_ERROR(CLogger::getOutPutMsg("task threw an unknown exception"), "CMessageLoopWin::RunTask");
    }
}

void CMessageLoopWin::RunNextTask(bool forMessage) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (forMessage && m_taskMessagesQueued > 0) --m_taskMessagesQueued;
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    (*task)();
}

// Tasks run in posting order whatever woke the loop: each message runs the
// oldest task, and the catch-up timer runs as many as have no message.
void CMessageLoopWin::RunTasksWithoutMessage() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (m_tasks.size() <= m_taskMessagesQueued) return;
        }
        RunNextTask(false);
    }
}

LRESULT CALLBACK CMessageLoopWin::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CMessageLoopWin*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == self->m_uTaskMessage) {
        self->RunNextTask(true);
    } else if (self != nullptr && message == WM_TIMER && wParam == kCatchUpTimerId) {
        ::KillTimer(hwnd, kCatchUpTimerId);
        self->RunTasksWithoutMessage();
        return 0;
    } else if (message == WM_DESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void CMessageLoopWin::PostDelayTask(HWND hwnd, DWORD delayMs, Task fn) {
    std::lock_guard<std::mutex> lock(m_delayLock);
    if (m_bStop) return;  // closed: the timer thread is not restarted
    if (m_hDelayThread == nullptr) {
        m_hDelayThread = ::CreateThread(nullptr, 0, &CMessageLoopWin::DelayThreadProc, this, 0, nullptr);
        if (m_hDelayThread == nullptr) {
            LOG_ERROR(CLogger::getOutPutMsg("cannot start the timer thread"), "CMessageLoopWin::PostDelayTask");
            return;
        }
    }
    m_delayedTasks.push_back(std::make_shared<DelayedTask>(DelayedTask{::GetTickCount(), delayMs, hwnd, std::move(fn)}));
    m_delaySignal.notify_all();
}

DWORD WINAPI CMessageLoopWin::DelayThreadProc(LPVOID param) {
    static_cast<CMessageLoopWin*>(param)->DelayLoop();
    return 0;
}

void CMessageLoopWin::DelayLoop() {
    std::unique_lock<std::mutex> lock(m_delayLock);
    while (!m_bStop) {
        DWORD now = ::GetTickCount();
        // Tasks that fell due in this pass go out earliest-due first (posting
        // order among equal due times), so a late wake-up never reorders them.
        std::vector<std::pair<DWORD, std::shared_ptr<DelayedTask>>> due;
        DWORD nextWait = INFINITE;
        for (auto it = m_delayedTasks.begin(); it != m_delayedTasks.end();) {
            DWORD remaining = (*it)->Remaining(now);
            if (remaining == 0) {
                due.emplace_back((*it)->postedAt + (*it)->delayMs - now, *it);
                it = m_delayedTasks.erase(it);
            } else {
                nextWait = std::min(nextWait, remaining);
                ++it;
            }
        }
        // Keys are "due time minus now", zero or negative (wrapped) for due tasks.
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
            return static_cast<int32_t>(a.first) < static_cast<int32_t>(b.first);
        });
        for (auto& entry : due) PostTask(entry.second->hwnd, std::move(entry.second->fn));

        if (nextWait == INFINITE) {
            m_delaySignal.wait(lock);
        } else {
            m_delaySignal.wait_for(lock, std::chrono::milliseconds(nextWait));
        }
    }
}

void CMessageLoopWin::Close() {
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_delayLock);
        if (m_bStop) return;
        m_bStop = true;
        thread = m_hDelayThread;
        m_delaySignal.notify_all();
    }
    if (thread != nullptr) {
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
    std::lock_guard<std::mutex> lock(m_delayLock);
    m_hDelayThread = nullptr;
    m_delayedTasks.clear();
}

namespace {
// The library's own instance, built on the thread that loads the library and
// closed when it is unloaded.
CMessageLoopWin g_utilityMessageLoop;
}  // namespace

CMessageLoopWin& CMessageLoopWin::GetLibraryInstance() { return g_utilityMessageLoop; }
