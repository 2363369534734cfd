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
#include "Handles.h"
#include "UserState.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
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
// The process that sent the message the current window procedure call
// handles (this process for a send between its threads or to the calling
// thread's own window); 0 while it handles a posted message.
thread_local DWORD t_sendSender = 0;

// Sets t_sendSender for the life of a procedure call.
struct SenderScope {
    explicit SenderScope(DWORD sender) : saved(t_sendSender) { t_sendSender = sender; }
    ~SenderScope() { t_sendSender = saved; }
    DWORD saved;
};
// The record of this thread's last cross-thread send, reused when nobody
// else holds it any more, so a send allocates nothing in the usual case.
// Reuse is safe only after an answered send: the receiver touches a record
// only before it completes it, under this thread's queue lock, which this
// thread takes again before it sees the answer. A send given up (time-out,
// abandoned) lets go of its record instead, since the receiver may still be
// reading it.
thread_local std::shared_ptr<SentMessage> t_spareRecord;

std::shared_ptr<SentMessage> AcquireRecord() {
    if (t_spareRecord && t_spareRecord.use_count() == 1) {
        *t_spareRecord = SentMessage{};
        return t_spareRecord;
    }
    auto record = std::make_shared<SentMessage>();
    if (!t_spareRecord) t_spareRecord = record;
    return record;
}

void ReleaseRecord(const std::shared_ptr<SentMessage>& record) {
    if (t_spareRecord == record) t_spareRecord.reset();
}

// Completes a record and wakes its sender; ignored when it is done already
// (the sender gave up) or nobody waits for it. Takes the sender's queue lock:
// call it holding no queue lock.
void Complete(const std::shared_ptr<SentMessage>& record, LRESULT result, bool handled) {
    const std::shared_ptr<MessageQueue>& sender = record->sender;
    if (!sender) return;
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(sender->mutex);
    if (record->done) return;
    record->done = true;
    record->handled = handled;
    record->result = result;
    wake.Signal(sender);
}

void OnThreadExit(const std::shared_ptr<MessageQueue>& queue) {
    State& s = GetState();
    TableWriteLock table(s.mutex);
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        t_queueGone = true;
        queue->dead = true;
        pending.swap(queue->sent);
        queue->posted.clear();
        queue->input.clear();
        queue->timers.clear();
    }
    for (auto& record : pending) Complete(record, 0, false);
    {
        std::lock_guard<std::mutex> lock(s.queuesMutex);
        auto it = s.queues.find(queue->threadId);
        if (it != s.queues.end() && it->second == queue) s.queues.erase(it);
    }
    // The thread's windows die with it; nobody is left to run their
    // procedures. Their children of other threads cannot outlive them: each
    // one's own thread is asked to destroy it (this thread cannot wait for
    // that), and meanwhile it has no parent rather than a dead one.
    std::vector<std::shared_ptr<Window>> orphans;
    std::unordered_map<uintptr_t, bool> dying;
    for (auto& [key, window] : s.windows)
        if (window->queue == queue) {
            orphans.push_back(window);
            dying[key] = true;
        }
    if (orphans.empty()) return;
    for (auto& [key, window] : s.windows)
        if (window->queue != queue && window->parent && dying.count(Key(window->parent)) && !window->destroying)
            RequestDestroyLocked(s, window);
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

bool ValidFilter(HWND filter) {
    if (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) return true;
    State& s = GetState();
    TableReadLock table(s.mutex);
    return FindWindowLocked(s, filter) != nullptr;
}

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs one record taken from this thread's queue (no lock held).
void HandleSent(const std::shared_ptr<SentMessage>& record) {
    WNDPROC proc = nullptr;
    bool found = false;
    {
        State& s = GetState();
        TableReadLock table(s.mutex);
        if (auto window = FindWindowLocked(s, record->hwnd)) {
            found = window->threadId == GetCurrentThreadId();
            proc = window->proc;
        }
    }
    if (record->kind == SentMessage::Kind::DestroyRequest) {
        if (found) DestroyWindow(record->hwnd);
        return;
    }
    if (!found) {
        Complete(record, 0, false);
        return;
    }
    bool saved = t_inSend;
    t_inSend = true;
    SenderScope sender(record->senderProcessId != 0 ? record->senderProcessId : GetCurrentProcessId());
    LRESULT result = 0;
    try {
        result = CallProc(proc, record->hwnd, record->message, record->wParam, record->lParam);
    } catch (...) {
        t_inSend = saved;
        Complete(record, 0, false);
        throw;
    }
    t_inSend = saved;
    Complete(record, result, true);
}

// How many sent messages a call that hands out a message handles first: the
// ones already waiting when it began, up to a bound, so a posted message
// waits behind a handful of sends whatever the number of threads sending.
constexpr size_t kSendsFirstLimit = 4;

size_t SendsFirst(const MessageQueue& queue) { return std::min(queue.sent.size(), kSendsFirstLimit); }

// How long the desktop's UI thread may handle sent messages one after
// another before it looks at the desktop's events again.
constexpr auto kDesktopLookPeriod = std::chrono::milliseconds(4);

// Handles the messages sent to this thread's queue, in order, at most
// `limit` of them. Returns whether there was any. Unlocks the queue around
// each one.
bool DispatchSentLocked(const std::shared_ptr<MessageQueue>& queue, std::unique_lock<std::mutex>& lock,
                        size_t limit = SIZE_MAX) {
    bool any = false;
    for (; limit > 0 && !queue->sent.empty(); --limit) {
        std::shared_ptr<SentMessage> record = std::move(queue->sent.front());
        queue->sent.pop_front();
        any = true;
        lock.unlock();
        HandleSent(record);
        record.reset();
        // More are likely to follow soon: the next wait spins first.
        queue->parker.NoteHandOff();
        // A stream of sends does not keep the desktop's events waiting.
        if (queue->desktop.load(std::memory_order_relaxed) != nullptr &&
            Clock::now() - queue->desktopLooked >= kDesktopLookPeriod) {
            queue->desktopLooked = Clock::now();
            platform_display::ThreadBackend().Pump();
        }
        lock.lock();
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

// On the desktop's UI thread, handles the desktop events already waiting, so
// a stream of messages never starves input and painting.
void PumpDesktopLocked(MessageQueue& queue, std::unique_lock<std::mutex>& lock) {
    if (queue.desktop.load(std::memory_order_relaxed) == nullptr) return;
    queue.desktopLooked = Clock::now();
    lock.unlock();
    platform_display::ThreadBackend().Pump();
    lock.lock();
}

void WaitLocked(MessageQueue& queue, std::unique_lock<std::mutex>& lock,
                const std::optional<Clock::time_point>& deadline, bool replyExpected = false) {
    queue.WaitLocked(lock, deadline ? &*deadline : nullptr, replyExpected);
}

// The QS_* kind of an input message.
UINT InputBits(UINT message) {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return QS_KEY;
    if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) return QS_MOUSEMOVE;
    return QS_MOUSEBUTTON;
}

// What the queue holds now, as QS_* bits.
UINT QueueBitsLocked(const MessageQueue& queue) {
    UINT bits = 0;
    if (!queue.sent.empty()) bits |= QS_SENDMESSAGE;
    for (const MSG& m : queue.posted) bits |= m.message == WM_HOTKEY ? QS_HOTKEY : QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (queue.quitPosted) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const InputMessage& m : queue.input) bits |= InputBits(m.msg.message);
    const Clock::time_point now = Clock::now();
    for (const Timer& timer : queue.timers)
        if (timer.due <= now) bits |= QS_TIMER;
    return bits;
}

enum class Fetched { Nothing, Message, Again };

// Takes (or, without `remove`, looks at) the next message for GetMessageW /
// PeekMessageW: posted messages first in order, then the quit message, then
// input, then the most overdue timer. (Messages of a destroyed window left
// the queue with it.) Input that leaves the queue goes through the desktop's
// backend first, with the queue unlocked; when the backend keeps it, the
// call looks again (Again).
Fetched FetchLocked(MessageQueue& queue, std::unique_lock<std::mutex>& lock, HWND filter, UINT filterMin,
                    UINT filterMax, bool remove, MSG* out) {
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (MatchesWindow(it->hwnd, filter) && MatchesRange(it->message, filterMin, filterMax)) {
            *out = *it;
            if (remove) queue.posted.erase(it);
            return Fetched::Message;
        }
    }
    if (queue.quitPosted) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) queue.quitPosted = false;
        return Fetched::Message;
    }
    for (auto it = queue.input.begin(); it != queue.input.end(); ++it) {
        if (!MatchesWindow(it->msg.hwnd, filter) || !MatchesRange(it->msg.message, filterMin, filterMax)) continue;
        InputMessage input = *it;
        if (!remove) {
            *out = input.msg;
            return Fetched::Message;
        }
        queue.input.erase(it);
        if (queue.desktop.load(std::memory_order_relaxed) != nullptr) {
            lock.unlock();
            const bool handOut = platform_display::ThreadBackend().TakeInput(input.msg, input.state);
            lock.lock();
            if (!handOut) return Fetched::Again;
        }
        *out = input.msg;
        return Fetched::Message;
    }
    if (queue.timers.empty() || !MatchesRange(WM_TIMER, filterMin, filterMax)) return Fetched::Nothing;
    Clock::time_point now = Clock::now();
    Timer* due = nullptr;
    for (auto& timer : queue.timers)
        if (timer.due <= now && MatchesWindow(timer.hwnd, filter) && (!due || timer.due < due->due))
            due = &timer;
    if (!due) return Fetched::Nothing;
    *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount(), {0, 0}};
    // The next one counts from now: a late timer never fires in a burst.
    if (remove) due->due = now + std::chrono::milliseconds(due->period);
    return Fetched::Message;
}

// Queues a posted message; ERROR_SUCCESS, ERROR_INVALID_THREAD_ID (the
// thread has ended) or ERROR_NOT_ENOUGH_QUOTA (the queue is full).
DWORD PostToQueue(const std::shared_ptr<MessageQueue>& queue, HWND hwnd, UINT message, WPARAM wParam,
                  LPARAM lParam) {
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->dead) return ERROR_INVALID_THREAD_ID;
    if (queue->posted.size() >= kPostedMessageLimit) return ERROR_NOT_ENOUGH_QUOTA;
    queue->posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}});
    queue->wakeBits |= message == WM_HOTKEY ? QS_HOTKEY : QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    wake.Signal(queue);
    return ERROR_SUCCESS;
}

// Posts to a window of this process with the table lock held (shared), so
// the window cannot be released (and its messages purged) in between.
DWORD PostToWindowLocked(const Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD error = PostToQueue(window.queue, window.hwnd, message, wParam, lParam);
    return error == ERROR_INVALID_THREAD_ID ? static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE) : error;
}

// What a send needs of its window, copied out of the table.
struct SendTarget {
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<MessageQueue> queue;
    WNDPROC proc = nullptr;
};

bool ResolveTarget(HWND hwnd, SendTarget& target) {
    State& s = GetState();
    TableReadLock table(s.mutex);
    auto window = FindWindowLocked(s, hwnd);
    if (!window) return false;
    target.hwnd = hwnd;
    target.threadId = window->threadId;
    target.queue = window->queue;
    target.proc = window->proc;
    return true;
}

// Takes a record back out of the target's queue if it has not been taken.
void Withdraw(MessageQueue& target, const std::shared_ptr<SentMessage>& record) {
    std::lock_guard<std::mutex> lock(target.mutex);
    auto it = std::find(target.sent.begin(), target.sent.end(), record);
    if (it != target.sent.end()) target.sent.erase(it);
}

// Waits on the calling thread's queue until `record` is done, handling the
// messages sent to this thread meanwhile unless `serveSent` is false. On the
// deadline, or once `abandoned` is set, the record is withdrawn from
// `target` (when given) and marked done so a late answer is ignored: false.
bool AwaitDone(const std::shared_ptr<MessageQueue>& self, const std::shared_ptr<SentMessage>& record,
               MessageQueue* target, std::optional<Clock::time_point> deadline, bool serveSent,
               const std::atomic<bool>* abandoned) {
    std::unique_lock<std::mutex> lock(self->mutex);
    while (!record->done) {
        // Serve whoever is sending to us meanwhile, or two threads sending to
        // each other would wait forever.
        if (serveSent && DispatchSentLocked(self, lock)) continue;
        if ((deadline && Clock::now() >= *deadline) || (abandoned && abandoned->load())) {
            if (target) {
                lock.unlock();
                Withdraw(*target, record);
                lock.lock();
            }
            if (record->done) break;  // answered while it was being withdrawn
            record->done = true;      // a reply arriving later is ignored
            return false;
        }
        WaitLocked(*self, lock, deadline, true);
    }
    return true;
}

// `abandoned`, when given, is a flag another thread sets (then waking this
// thread's queue) when nobody waits for the answer any more: the message is
// then withdrawn as on a time-out.
bool SendToTarget(const SendTarget& target, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                  std::optional<UINT> timeoutMs, LRESULT* result, const std::atomic<bool>* abandoned = nullptr,
                  DWORD senderProcessId = 0) {
    *result = 0;
    if (target.threadId == GetCurrentThreadId()) {
        SenderScope sender(senderProcessId != 0 ? senderProcessId : GetCurrentProcessId());
        bool saved = t_inSend;
        t_inSend = false;
        try {
            *result = CallProc(target.proc, target.hwnd, message, wParam, lParam);
        } catch (...) {
            t_inSend = saved;
            throw;
        }
        t_inSend = saved;
        return true;
    }
    std::shared_ptr<MessageQueue> self = EnsureQueue();
    std::shared_ptr<SentMessage> record = AcquireRecord();
    record->hwnd = target.hwnd;
    record->message = message;
    record->wParam = wParam;
    record->lParam = lParam;
    record->sender = self;
    record->senderProcessId = senderProcessId;
    {
        DeferredWake wake;
        std::lock_guard<std::mutex> lock(target.queue->mutex);
        if (target.queue->dead) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target.queue->sent.push_back(record);
        target.queue->wakeBits |= QS_SENDMESSAGE;
        wake.Signal(target.queue);
    }
    std::optional<Clock::time_point> deadline;
    if (timeoutMs) deadline = Clock::now() + std::chrono::milliseconds(*timeoutMs);
    if (!AwaitDone(self, record, target.queue.get(), deadline, !(flags & SMTO_BLOCK), abandoned)) {
        ReleaseRecord(record);
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!record->handled) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *result = record->result;
    return true;
}

// SendMessageW and SendMessageTimeoutW. Returns false if the message was not
// handled (bad window, window or thread gone, time-out).
bool SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                  std::optional<UINT> timeoutMs, LRESULT* result) {
    *result = 0;
    SendTarget target;
    if (!ResolveTarget(hwnd, target)) {
        if (xproc::IsProxy(hwnd)) return xproc::SendRemote(hwnd, message, wParam, lParam, flags, timeoutMs, result);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return SendToTarget(target, message, wParam, lParam, flags, timeoutMs, result);
}

}  // namespace

void MessageQueue::WaitLocked(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline,
                              bool replyExpected, const uint32_t* seenBefore) {
    const uint32_t seen = seenBefore ? *seenBefore : parker.Seen();
    lock.unlock();
    if (desktop.load(std::memory_order_relaxed) == nullptr) {
        if (parker.Spin(seen, replyExpected, deadline)) {
            QueueParker::LockAfterSpin(lock);
            return;
        }
        parker.Park(seen, deadline);
    } else {
        // The UI thread: the desktop's events are handled while it waits.
        platform_display::ThreadBackend().Wait(parker, seen, deadline, replyExpected);
    }
    lock.lock();
}

std::shared_ptr<MessageQueue> CurrentQueue() { return EnsureQueue(); }

bool AwaitRecord(const std::shared_ptr<SentMessage>& record, std::optional<Clock::time_point> deadline,
                 bool serveSent) {
    std::shared_ptr<MessageQueue> self = EnsureQueue();
    return AwaitDone(self, record, nullptr, deadline, serveSent, nullptr);
}

void CompleteRecord(const std::shared_ptr<SentMessage>& record, LRESULT result, bool handled) {
    Complete(record, result, handled);
}

void WakeQueue(const std::shared_ptr<MessageQueue>& queue) {
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(queue->mutex);
    wake.Signal(queue);
}

bool SendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
               std::optional<UINT> timeoutMs, LRESULT* result, const std::atomic<bool>* abandoned,
               DWORD senderProcessId) {
    *result = 0;
    SendTarget target;
    if (!ResolveTarget(hwnd, target)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return SendToTarget(target, message, wParam, lParam, flags, timeoutMs, result, abandoned, senderProcessId);
}

bool DeliverToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return SendLocal(hwnd, message, wParam, lParam, SMTO_NORMAL, std::nullopt, result, nullptr);
}

void RequestDestroyLocked(State& s, const std::shared_ptr<Window>& window) {
    (void)s;
    window->parent = nullptr;
    window->orphaned = true;
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    auto record = std::make_shared<SentMessage>();
    record->kind = SentMessage::Kind::DestroyRequest;
    record->hwnd = window->hwnd;
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(window->queue->mutex);
    if (window->queue->dead) return;  // its own thread's end releases it
    window->queue->sent.push_back(std::move(record));
    window->queue->wakeBits |= QS_SENDMESSAGE;
    wake.Signal(window->queue);
}

State& GetState() {
    static State* state = new State();
    return *state;
}

std::shared_ptr<MessageQueue> EnsureQueue() {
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
    State& s = GetState();
    {
        std::lock_guard<std::mutex> lock(s.queuesMutex);
        s.queues[queue->threadId] = queue;
    }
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
    std::vector<std::shared_ptr<SentMessage>> dropped;
    if (auto& queue = window->queue) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        auto& timers = queue->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                     timers.end());
        auto& sent = queue->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            if ((*it)->hwnd == hwnd) {
                dropped.push_back(std::move(*it));
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
        auto& posted = queue->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                     posted.end());
        auto& input = queue->input;
        input.erase(std::remove_if(input.begin(), input.end(),
                                   [hwnd](const InputMessage& m) { return m.msg.hwnd == hwnd; }),
                    input.end());
    }
    for (auto& record : dropped) Complete(record, 0, false);
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.active == hwnd) s.active = nullptr;
    if (s.foreground == hwnd) s.foreground = nullptr;
}

}  // namespace platform_user

using namespace platform_user;

// ---- posting ------------------------------------------------------------------

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    if (hwnd == HWND_BROADCAST) {
        // Each window gets it if its queue takes it; a full queue misses it.
        for (HWND target : LookupTopLevelWindows(nullptr, nullptr, false)) {
            TableReadLock table(s.mutex);
            if (auto window = FindWindowLocked(s, target)) PostToWindowLocked(*window, message, wParam, lParam);
        }
        return TRUE;
    }
    if (hwnd == nullptr) {
        DWORD error = PostToQueue(EnsureQueue(), nullptr, message, wParam, lParam);
        if (error == ERROR_SUCCESS) return TRUE;
        SetLastError(error);
        return FALSE;
    }
    DWORD error;
    {
        TableReadLock table(s.mutex);
        auto window = FindWindowLocked(s, hwnd);
        error = window ? PostToWindowLocked(*window, message, wParam, lParam)
                       : static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE);
        if (!window) {
            // Proxies are looked up without the window table's lock (lock order).
            table.unlock();
            if (xproc::IsProxy(hwnd)) return xproc::PostRemote(hwnd, message, wParam, lParam) ? TRUE : FALSE;
        }
    }
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard<std::mutex> lock(s.queuesMutex);
        auto it = s.queues.find(threadId);
        if (it != s.queues.end()) queue = it->second;
    }
    DWORD error = queue ? PostToQueue(queue, nullptr, message, wParam, lParam)
                        : static_cast<DWORD>(ERROR_INVALID_THREAD_ID);
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}

void PostQuitMessage(int exitCode) {
    auto queue = EnsureQueue();
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->quitPosted = true;
    queue->quitCode = exitCode;
    queue->wakeBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    wake.Signal(queue);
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

DWORD JovGetSendMessageSenderProcessId() { return t_sendSender; }

// ---- receiving ----------------------------------------------------------------

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!ValidFilter(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::shared_ptr<MessageQueue> queue = EnsureQueue();
    std::unique_lock<std::mutex> lock(queue->mutex);
    PumpDesktopLocked(*queue, lock);
    // Sent messages go first, but only those already waiting: one that comes
    // meanwhile waits behind what this call hands out, so threads that send
    // without pause cannot keep a posted message waiting for ever.
    DispatchSentLocked(queue, lock, SendsFirst(*queue));
    queue->wakeBits = 0;
    for (;;) {
        const Fetched fetched = FetchLocked(*queue, lock, hwnd, filterMin, filterMax, true, msg);
        if (fetched == Fetched::Message) return msg->message == WM_QUIT ? FALSE : TRUE;
        if (fetched == Fetched::Again) continue;
        // Nothing to hand out yet: later sends are handled as they come, one
        // at a time, so a post that arrives meanwhile is next.
        if (DispatchSentLocked(queue, lock, 1)) continue;
        if (queue->dead) {  // only during thread exit: nothing will ever come
            *msg = MSG{nullptr, WM_QUIT, 0, 0, GetTickCount(), {0, 0}};
            return FALSE;
        }
        WaitLocked(*queue, lock, NextTimerLocked(*queue, hwnd, filterMin, filterMax));
    }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ValidFilter(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::shared_ptr<MessageQueue> queue = EnsureQueue();
    std::unique_lock<std::mutex> lock(queue->mutex);
    PumpDesktopLocked(*queue, lock);
    // The sends already waiting, as in GetMessageW.
    DispatchSentLocked(queue, lock, SendsFirst(*queue));
    queue->wakeBits = 0;
    Fetched fetched;
    while ((fetched = FetchLocked(*queue, lock, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, msg)) ==
           Fetched::Again) {
    }
    return fetched == Fetched::Message ? TRUE : FALSE;
}

BOOL WaitMessage() {
    std::shared_ptr<MessageQueue> queue = EnsureQueue();
    std::unique_lock<std::mutex> lock(queue->mutex);
    DispatchSentLocked(queue, lock, SendsFirst(*queue));
    for (;;) {
        if (!queue->posted.empty() || queue->quitPosted || !queue->input.empty() || queue->dead) return TRUE;
        auto next = NextTimerLocked(*queue, nullptr, 0, 0);
        if (next && *next <= Clock::now()) return TRUE;
        if (DispatchSentLocked(queue, lock, 1)) continue;
        WaitLocked(*queue, lock, next);
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return FALSE;
    // Keys of the desktop are translated by its input method; a key message
    // a program posted has nothing to translate it with.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return platform_display::ThreadBackend().TranslateKey(*msg) ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT flags) {
    std::shared_ptr<MessageQueue> queue = EnsureQueue();
    std::lock_guard<std::mutex> lock(queue->mutex);
    const UINT now = QueueBitsLocked(*queue);
    const UINT fresh = queue->wakeBits & now;
    queue->wakeBits = 0;
    return MAKELONG(static_cast<WORD>(fresh & flags), static_cast<WORD>(now & flags));
}

namespace {

// A kernel object a MsgWaitForMultipleObjects waits on changed: its thread is
// woken wherever it waits for its queue. Takes no lock (KernelLock() is held).
void PokeQueue(void* context) {
    auto* queue = static_cast<MessageQueue*>(context);
    if (queue->parker.Signal()) queue->Wake();
}

}  // namespace

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags) {
    using namespace jov::kernel;
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count > 0 && handles == nullptr) ||
        (flags & ~static_cast<DWORD>(MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const bool waitAll = (flags & MWMO_WAITALL) != 0;
    std::vector<std::shared_ptr<Waitable>> objects;
    if (!LookupWaitables(handles, count, waitAll, objects)) return WAIT_FAILED;
    std::shared_ptr<MessageQueue> queue = EnsureQueue();
    const DWORD tid = GetCurrentThreadId();
    const Deadline deadline(milliseconds);
    // Objects of other processes do not announce their changes: looked at
    // every few milliseconds.
    const bool poll = std::any_of(objects.begin(), objects.end(),
                                  [](const auto& object) { return object->SharedAcrossProcesses(); });
    Waiter waiter;
    waiter.poke = PokeQueue;
    waiter.context = queue.get();
    {
        std::lock_guard<std::mutex> kernel(KernelLock());
        for (const auto& object : objects) object->AddWaiter(&waiter);
    }
    DWORD result = WAIT_TIMEOUT;
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        // Read before anything is looked at: a change after it ends the wait below.
        const uint32_t seen = queue->parker.Seen();
        const UINT now = QueueBitsLocked(*queue);
        // A timer that fell due is new whenever it is looked at.
        const UINT fresh = (flags & MWMO_INPUTAVAILABLE) ? now : now & (queue->wakeBits | QS_TIMER);
        const bool message = (fresh & wakeMask) != 0;
        std::optional<DWORD> done;
        if (!waitAll || message || objects.empty()) {
            std::lock_guard<std::mutex> kernel(KernelLock());
            done = TryCompleteWait(objects, waitAll, tid);
        }
        if (!waitAll && done) {
            result = *done;
            break;
        }
        if (message && (!waitAll || done || objects.empty())) {
            result = waitAll && done ? *done : WAIT_OBJECT_0 + count;
            break;
        }
        if (deadline.Passed()) break;
        std::optional<Clock::time_point> until;
        if (!deadline.Infinite()) until = deadline.At();
        if (wakeMask & QS_TIMER)
            if (auto next = NextTimerLocked(*queue, nullptr, 0, 0); next && (!until || *next < *until)) until = next;
        if (poll) {
            const auto slice = Clock::now() + std::chrono::milliseconds(2);
            if (!until || slice < *until) until = slice;
        }
        queue->WaitLocked(lock, until ? &*until : nullptr, false, &seen);
    }
    lock.unlock();
    std::lock_guard<std::mutex> kernel(KernelLock());
    for (const auto& object : objects) object->RemoveWaiter(&waiter);
    return result;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

namespace platform_user {

void PostInput(const MSG& msg, uint32_t state) {
    std::shared_ptr<MessageQueue> queue = EnsureQueue();
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->dead) return;
    if (msg.message == WM_MOUSEMOVE && !queue->input.empty()) {
        InputMessage& last = queue->input.back();
        if (last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == msg.hwnd) {
            last = InputMessage{msg, state};
            wake.Signal(queue);
            return;
        }
    }
    if (queue->input.size() >= kInputMessageLimit) return;
    queue->input.push_back(InputMessage{msg, state});
    queue->wakeBits |= InputBits(msg.message);
    wake.Signal(queue);
}

}  // namespace platform_user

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
        TableReadLock table(s.mutex);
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
    SenderScope sender(0);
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

namespace {

UINT_PTR SetTimerOn(const std::shared_ptr<MessageQueue>& queue, HWND hwnd, UINT_PTR id, UINT elapseMs,
                    TIMERPROC proc) {
    State& s = GetState();
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    DeferredWake wake;
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->dead) {
        SetLastError(hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
        return 0;
    }
    auto existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // A thread timer keeps its id only when the caller names an existing one.
    if (!hwnd && existing == queue->timers.end()) id = s.nextThreadTimerId.fetch_add(1);
    Timer timer{hwnd, id, elapseMs, proc, Clock::now() + std::chrono::milliseconds(elapseMs)};
    if (existing != queue->timers.end())
        *existing = timer;
    else
        queue->timers.push_back(timer);
    wake.Signal(queue);  // the owner may be waiting with a later deadline
    return (hwnd && id == 0) ? 1 : id;
}

BOOL KillTimerOn(MessageQueue& queue, HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    auto& timers = queue.timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    return TRUE;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (!hwnd) return SetTimerOn(EnsureQueue(), nullptr, id, elapseMs, proc);
    State& s = GetState();
    // The table stays locked so the window cannot be released (taking its
    // timers with it) before this one is in place.
    TableReadLock table(s.mutex);
    auto window = FindWindowLocked(s, hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return SetTimerOn(window->queue, hwnd, id, elapseMs, proc);  // runs on the window's own thread
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    if (!hwnd) return KillTimerOn(*EnsureQueue(), nullptr, id);
    State& s = GetState();
    TableReadLock table(s.mutex);
    auto window = FindWindowLocked(s, hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return KillTimerOn(*window->queue, hwnd, id);
}
