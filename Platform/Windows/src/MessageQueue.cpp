// Per-thread message queues: posted messages, messages sent across threads,
// timers, the quit message, and the cleanup when a thread ends.
//
// A thread handles the messages sent to it whenever it waits for anything of
// its own (GetMessageW, PeekMessageW, WaitMessage, its own cross-thread
// SendMessageW). That is what keeps a worker blocked in SendMessageW to the
// UI thread from deadlocking against a modal loop or a send in the other
// direction.
#include "CrossProcess.h"
#include "GdiObjects.h"
#include "UserState.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace platform_user {

namespace {

// Handing a thread's queue over to cleanup when the thread ends.
void OnThreadExit(const std::shared_ptr<MessageQueue>& queue);

struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (queue) OnThreadExit(queue);
    }
};

thread_local QueueHolder t_holder;
// Trivially destructible, so it can still be read after t_holder is gone.
thread_local bool t_queueGone = false;
// True while the current window procedure call handles a message sent from
// another thread.
thread_local bool t_inSend = false;

void CompleteLocked(SentMessage& record, LRESULT result, bool handled) {
    if (record.done) return;
    record.done = true;
    record.handled = handled;
    record.result = result;
    if (record.sender) record.sender->cv.notify_all();
}

void OnThreadExit(const std::shared_ptr<MessageQueue>& queue) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    t_queueGone = true;
    queue->dead = true;
    for (auto& record : queue->sent) CompleteLocked(*record, 0, false);
    queue->sent.clear();
    queue->posted.clear();
    queue->timers.clear();
    auto it = s.queues.find(queue->threadId);
    if (it != s.queues.end() && it->second == queue) s.queues.erase(it);
    // The thread's windows die with it; nobody is left to run their procedures.
    std::vector<std::shared_ptr<Window>> orphans;
    for (auto& [key, window] : s.windows)
        if (window->queue == queue) orphans.push_back(window);
    for (auto& window : orphans) ReleaseWindowLocked(s, window);
}

bool MatchesWindow(HWND messageHwnd, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return messageHwnd == nullptr;
    return messageHwnd == filter;
}

bool MatchesRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

bool ValidFilterLocked(State& s, HWND filter) {
    return filter == nullptr || filter == reinterpret_cast<HWND>(-1) || FindWindowLocked(s, filter);
}

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Handles every message sent to this thread's queue, in order. Returns
// whether there was any. Unlocks around each window procedure call.
bool DispatchSentLocked(State& s, const std::shared_ptr<MessageQueue>& queue,
                        std::unique_lock<std::mutex>& lock) {
    bool any = false;
    while (!queue->sent.empty()) {
        std::shared_ptr<SentMessage> record = queue->sent.front();
        queue->sent.pop_front();
        any = true;
        auto window = FindWindowLocked(s, record->hwnd);
        if (!window) {
            CompleteLocked(*record, 0, false);
            continue;
        }
        WNDPROC proc = window->proc;
        lock.unlock();
        bool saved = t_inSend;
        t_inSend = true;
        LRESULT result = 0;
        try {
            result = CallProc(proc, record->hwnd, record->message, record->wParam, record->lParam);
        } catch (...) {
            t_inSend = saved;
            lock.lock();
            CompleteLocked(*record, 0, false);
            throw;
        }
        t_inSend = saved;
        lock.lock();
        CompleteLocked(*record, result, true);
    }
    return any;
}

std::optional<Clock::time_point> NextTimerLocked(const MessageQueue& queue, HWND filter, UINT filterMin,
                                                 UINT filterMax) {
    if (!MatchesRange(WM_TIMER, filterMin, filterMax)) return std::nullopt;
    std::optional<Clock::time_point> next;
    for (const auto& timer : queue.timers)
        if (MatchesWindow(timer.hwnd, filter) && (!next || timer.due < *next)) next = timer.due;
    return next;
}

// Takes (or, without `remove`, looks at) the next message for GetMessageW /
// PeekMessageW: posted messages first in order, then the quit message, then
// the most overdue timer.
bool FetchLocked(State& s, MessageQueue& queue, HWND filter, UINT filterMin, UINT filterMax, bool remove,
                 MSG* out) {
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (it->hwnd != nullptr && !FindWindowLocked(s, it->hwnd)) {
            it = queue.posted.erase(it);  // its window is gone
            continue;
        }
        if (MatchesWindow(it->hwnd, filter) && MatchesRange(it->message, filterMin, filterMax)) {
            *out = *it;
            if (remove) queue.posted.erase(it);
            return true;
        }
        ++it;
    }
    if (queue.quitPosted) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) queue.quitPosted = false;
        return true;
    }
    if (!MatchesRange(WM_TIMER, filterMin, filterMax)) return false;
    Clock::time_point now = Clock::now();
    Timer* due = nullptr;
    for (auto& timer : queue.timers)
        if (timer.due <= now && MatchesWindow(timer.hwnd, filter) && (!due || timer.due < due->due))
            due = &timer;
    if (!due) return false;
    *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount(), {0, 0}};
    // The next one counts from now: a late timer never fires in a burst.
    if (remove) due->due = now + std::chrono::milliseconds(due->period);
    return true;
}

void WaitLocked(MessageQueue& queue, std::unique_lock<std::mutex>& lock,
                std::optional<Clock::time_point> deadline) {
    if (deadline)
        queue.cv.wait_until(lock, *deadline);
    else
        queue.cv.wait(lock);
}

bool PostLocked(MessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (queue.dead) return false;
    queue.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}});
    queue.cv.notify_all();
    return true;
}

bool SendToWindowLocked(State& s, std::unique_lock<std::mutex>& lock, const std::shared_ptr<Window>& window,
                        UINT message, WPARAM wParam, LPARAM lParam, UINT flags, std::optional<UINT> timeoutMs,
                        LRESULT* result, const std::atomic<bool>* abandoned = nullptr);

// SendMessageW and SendMessageTimeoutW. Returns false if the message was not
// handled (bad window, window or thread gone, time-out).
bool SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                  std::optional<UINT> timeoutMs, LRESULT* result) {
    *result = 0;
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto window = FindWindowLocked(s, hwnd);
    if (!window) {
        lock.unlock();
        if (xproc::IsProxy(hwnd)) return xproc::SendRemote(hwnd, message, wParam, lParam, flags, timeoutMs, result);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return SendToWindowLocked(s, lock, window, message, wParam, lParam, flags, timeoutMs, result);
}

// `abandoned`, when given, is a flag another thread sets (then waking this
// thread's queue) when nobody waits for the answer any more: the message is
// then withdrawn as on a time-out.
bool SendToWindowLocked(State& s, std::unique_lock<std::mutex>& lock, const std::shared_ptr<Window>& window,
                        UINT message, WPARAM wParam, LPARAM lParam, UINT flags, std::optional<UINT> timeoutMs,
                        LRESULT* result, const std::atomic<bool>* abandoned) {
    HWND hwnd = window->hwnd;
    if (window->threadId == GetCurrentThreadId()) {
        WNDPROC proc = window->proc;
        lock.unlock();
        bool saved = t_inSend;
        t_inSend = false;
        try {
            *result = CallProc(proc, hwnd, message, wParam, lParam);
        } catch (...) {
            t_inSend = saved;
            throw;
        }
        t_inSend = saved;
        return true;
    }
    std::shared_ptr<MessageQueue> target = window->queue;
    if (!target || target->dead) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::shared_ptr<MessageQueue> self = EnsureQueueLocked(s);
    auto record = std::make_shared<SentMessage>();
    record->hwnd = hwnd;
    record->message = message;
    record->wParam = wParam;
    record->lParam = lParam;
    record->sender = self;
    target->sent.push_back(record);
    target->cv.notify_all();

    std::optional<Clock::time_point> deadline;
    if (timeoutMs) deadline = Clock::now() + std::chrono::milliseconds(*timeoutMs);
    while (!record->done) {
        // Serve whoever is sending to us meanwhile, or two threads sending to
        // each other would wait forever.
        if (!(flags & SMTO_BLOCK) && DispatchSentLocked(s, self, lock)) continue;
        if ((deadline && Clock::now() >= *deadline) || (abandoned && abandoned->load())) {
            auto it = std::find(target->sent.begin(), target->sent.end(), record);
            if (it != target->sent.end()) target->sent.erase(it);
            record->done = true;  // a reply arriving later is ignored
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        WaitLocked(*self, lock, deadline);
    }
    if (!record->handled) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *result = record->result;
    return true;
}

}  // namespace

std::shared_ptr<MessageQueue> CurrentQueue() {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return EnsureQueueLocked(s);
}

bool AwaitRecord(const std::shared_ptr<SentMessage>& record, std::optional<Clock::time_point> deadline,
                 bool serveSent) {
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::shared_ptr<MessageQueue> self = EnsureQueueLocked(s);
    while (!record->done) {
        if (serveSent && DispatchSentLocked(s, self, lock)) continue;
        if (deadline && Clock::now() >= *deadline) {
            record->done = true;  // a reply arriving later is ignored
            return false;
        }
        WaitLocked(*self, lock, deadline);
    }
    return true;
}

void CompleteRecord(const std::shared_ptr<SentMessage>& record, LRESULT result, bool handled) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    CompleteLocked(*record, result, handled);
}

void WakeQueue(const std::shared_ptr<MessageQueue>& queue) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    queue->cv.notify_all();
}

bool SendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
               std::optional<UINT> timeoutMs, LRESULT* result, const std::atomic<bool>* abandoned) {
    *result = 0;
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto window = FindWindowLocked(s, hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return SendToWindowLocked(s, lock, window, message, wParam, lParam, flags, timeoutMs, result, abandoned);
}

State& GetState() {
    static State* state = new State();
    return *state;
}

std::shared_ptr<MessageQueue> EnsureQueueLocked(State& s) {
    if (t_queueGone) {
        // Called from another thread-exit destructor after our cleanup: give
        // a queue that accepts nothing rather than resurrect the thread's.
        auto queue = std::make_shared<MessageQueue>();
        queue->threadId = GetCurrentThreadId();
        queue->dead = true;
        return queue;
    }
    if (t_holder.queue) return t_holder.queue;
    auto queue = std::make_shared<MessageQueue>();
    queue->threadId = GetCurrentThreadId();
    s.queues[queue->threadId] = queue;
    t_holder.queue = queue;
    return queue;
}

void ReleaseWindowLocked(State& s, const std::shared_ptr<Window>& window) {
    HWND hwnd = window->hwnd;
    s.windows.erase(Key(hwnd));
    if (window->region) {
        platform_gdi::ReleaseOwnedRegion(window->region);
        window->region = nullptr;
    }
    if (auto& queue = window->queue) {
        auto& timers = queue->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                     timers.end());
        auto& sent = queue->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            if ((*it)->hwnd == hwnd) {
                CompleteLocked(**it, 0, false);
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.active == hwnd) s.active = nullptr;
    if (s.foreground == hwnd) s.foreground = nullptr;
}

}  // namespace platform_user

using namespace platform_user;

// ---- posting ------------------------------------------------------------------

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        State& s = GetState();
        std::vector<HWND> targets = LookupTopLevelWindows(nullptr, nullptr, false);
        std::lock_guard<std::mutex> lock(s.mutex);
        for (HWND target : targets)
            if (auto window = FindWindowLocked(s, target)) PostLocked(*window->queue, target, message, wParam, lParam);
        return TRUE;
    }
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (hwnd == nullptr) {
        if (PostLocked(*EnsureQueueLocked(s), nullptr, message, wParam, lParam)) return TRUE;
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    auto window = FindWindowLocked(s, hwnd);
    if (!window) {
        // Proxies are looked up without the window table's lock (lock order).
        lock.unlock();
        if (xproc::IsProxy(hwnd)) return xproc::PostRemote(hwnd, message, wParam, lParam) ? TRUE : FALSE;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!window || !PostLocked(*window->queue, hwnd, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.queues.find(threadId);
    if (it == s.queues.end() || !PostLocked(*it->second, nullptr, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto queue = EnsureQueueLocked(s);
    queue->quitPosted = true;
    queue->quitCode = exitCode;
    queue->cv.notify_all();
}

// ---- sending ------------------------------------------------------------------

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (hwnd == HWND_BROADCAST) {
        for (HWND target : LookupTopLevelWindows(nullptr, nullptr, false))
            SendInternal(target, message, wParam, lParam, SMTO_NORMAL, std::nullopt, &result);
        return 0;
    }
    SendInternal(hwnd, message, wParam, lParam, SMTO_NORMAL, std::nullopt, &result);
    return result;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMs, PDWORD_PTR result) {
    LRESULT value = 0;
    bool ok;
    if (hwnd == HWND_BROADCAST) {
        ok = true;
        for (HWND target : LookupTopLevelWindows(nullptr, nullptr, false))
            SendInternal(target, message, wParam, lParam, flags, timeoutMs, &value);
        value = 0;
    } else {
        ok = SendInternal(hwnd, message, wParam, lParam, flags, timeoutMs, &value);
    }
    if (result) *result = static_cast<DWORD_PTR>(value);
    return ok ? TRUE : 0;
}

BOOL InSendMessage() { return t_inSend ? TRUE : FALSE; }

// ---- receiving ----------------------------------------------------------------

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!ValidFilterLocked(s, hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::shared_ptr<MessageQueue> queue = EnsureQueueLocked(s);
    for (;;) {
        if (DispatchSentLocked(s, queue, lock)) continue;
        if (FetchLocked(s, *queue, hwnd, filterMin, filterMax, true, msg))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        if (queue->dead) {  // only during thread exit: nothing will ever come
            *msg = MSG{nullptr, WM_QUIT, 0, 0, GetTickCount(), {0, 0}};
            return FALSE;
        }
        WaitLocked(*queue, lock, NextTimerLocked(*queue, hwnd, filterMin, filterMax));
    }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ValidFilterLocked(s, hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::shared_ptr<MessageQueue> queue = EnsureQueueLocked(s);
    DispatchSentLocked(s, queue, lock);
    return FetchLocked(s, *queue, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

BOOL WaitMessage() {
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::shared_ptr<MessageQueue> queue = EnsureQueueLocked(s);
    for (;;) {
        if (DispatchSentLocked(s, queue, lock)) continue;
        if (!queue->posted.empty() || queue->quitPosted || queue->dead) return TRUE;
        auto next = NextTimerLocked(*queue, nullptr, 0, 0);
        if (next && *next <= Clock::now()) return TRUE;
        WaitLocked(*queue, lock, next);
    }
}

BOOL TranslateMessage(const MSG* msg) {
    (void)msg;  // no keyboard layouts here: nothing to translate
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto timerProc = (msg->message == WM_TIMER) ? reinterpret_cast<TIMERPROC>(msg->lParam) : nullptr;
    if (msg->hwnd == nullptr) {
        if (timerProc) timerProc(nullptr, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    WNDPROC proc;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto window = FindWindowLocked(s, msg->hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->threadId != GetCurrentThreadId()) {
            // Procedures only ever run on their window's thread.
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        proc = window->proc;
    }
    bool saved = t_inSend;
    t_inSend = false;
    LRESULT result = 0;
    try {
        if (timerProc)
            timerProc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        else
            result = CallProc(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    } catch (...) {
        t_inSend = saved;
        throw;
    }
    t_inSend = saved;
    return result;
}

// ---- timers -------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<MessageQueue> queue;
    if (hwnd) {
        auto window = FindWindowLocked(s, hwnd);
        if (!window || window->queue->dead) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        queue = window->queue;  // the timer runs on the window's own thread
    } else {
        queue = EnsureQueueLocked(s);
        if (queue->dead) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return 0;
        }
    }
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    auto existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // A thread timer keeps its id only when the caller names an existing one.
    if (!hwnd && existing == queue->timers.end()) id = s.nextThreadTimerId++;
    Timer timer{hwnd, id, elapseMs, proc, Clock::now() + std::chrono::milliseconds(elapseMs)};
    if (existing != queue->timers.end())
        *existing = timer;
    else
        queue->timers.push_back(timer);
    queue->cv.notify_all();  // the owner may be waiting with a later deadline
    return (hwnd && id == 0) ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<MessageQueue> queue;
    if (hwnd) {
        auto window = FindWindowLocked(s, hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = window->queue;
    } else {
        queue = EnsureQueueLocked(s);
    }
    auto& timers = queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    return TRUE;
}
