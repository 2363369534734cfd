// Private state of the window part: the process-wide window table, the
// per-thread message queues and the helpers that Windows.cpp and
// MessageQueue.cpp share.
//
// Locks, always taken in this order and never two queues at once:
// - State::mutex (shared for lookups, exclusive for changes) guards the
//   window table, the classes, the registered messages and the focus model;
// - State::queuesMutex guards the thread id -> queue map;
// - MessageQueue::mutex guards one thread's posted and sent messages, its
//   timers and its quit flag, and the results of the sends that thread is
//   waiting for (SentMessage::done, handled, result).
// A thread waits for its queue through its QueueParker: a change count that
// every change bumps, a brief spin where a message is expected soon, then a
// futex; the waker calls into the kernel only when the owner really parked.
// Window procedures are never called with any of these locks held.
#pragma once

#include "WinBase.h"
#include "WinUser.h"
#include "QueueParker.h"
#include "DisplayBackend.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform_user {

using Clock = std::chrono::steady_clock;

struct MessageQueue;

struct WindowClass {
    ATOM atom = 0;
    std::wstring name;
    std::wstring menuName;
    WNDCLASSEXW info{};  // string members point into this object
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::vector<unsigned char> extra;  // cbWndExtra bytes
    HWND parent = nullptr;             // set for child windows only
    HWND owner = nullptr;              // set for owned top-level windows only
    bool messageOnly = false;
    int x = 0, y = 0, cx = 0, cy = 0;  // relative to the parent (screen for top-level)
    DWORD threadId = 0;
    std::shared_ptr<MessageQueue> queue;  // the owner thread's queue
    bool destroying = false;              // DestroyWindow has started on it
    HRGN region = nullptr;                // owned (SetWindowRgn), deleted with the window
    bool restoreToMaximized = false;      // minimised from the maximised state
    // Its parent's thread ended: it waits for its own thread to destroy it
    // and is no longer a top-level window anyone can find.
    bool orphaned = false;
};

// A message sent from another thread, waiting in the target queue.
struct SentMessage {
    enum class Kind {
        Message,         // call the window procedure
        DestroyRequest,  // DestroyWindow(hwnd) on its own thread; nobody waits
    };
    Kind kind = Kind::Message;
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<MessageQueue> sender;  // woken when done; null: nobody waits
    DWORD senderProcessId = 0;             // another process's send; 0: this process
    // Guarded by sender->mutex.
    bool done = false;
    bool handled = false;  // false: dropped (window or thread gone)
    LRESULT result = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

// As Windows: a queue refuses posts (ERROR_NOT_ENOUGH_QUOTA) while this many
// posted messages wait in it, so a thread that stopped pumping cannot be
// grown without bound by the threads posting to it.
constexpr size_t kPostedMessageLimit = 10000;

// Input of the desktop waiting in the UI thread's queue: the message as
// Windows queues a key or the pointer (time and screen point filled in), and
// the desktop's modifier state with it, which the backend applies when the
// message leaves the queue.
struct InputMessage {
    MSG msg;
    uint32_t state = 0;
};

// Input beyond this many waiting messages is dropped, as a thread that
// stopped pumping loses its input on Windows.
constexpr size_t kInputMessageLimit = 10000;

struct MessageQueue {
    DWORD threadId = 0;
    std::mutex mutex;
    // Guarded by mutex.
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<InputMessage> input;
    // QS_* of the messages that came since the owner last looked at its
    // queue (GetQueueStatus, GetMessageW, PeekMessageW).
    UINT wakeBits = 0;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;
    bool dead = false;  // its thread has ended

    // How the owner waits and is woken (the queue's changes are counted
    // there, with mutex held).
    QueueParker parker;

    // Records a change; true when the owner must be woken (call Wake after
    // unlocking, so it does not wake into a held lock).
    bool SignalLocked() { return parker.Signal(); }
    void Wake() {
        if (auto* loop = desktop.load(std::memory_order_acquire))
            loop->Wake(parker);
        else
            parker.Wake();
    }
    // Set when the owner is the desktop's UI thread: it waits in the
    // desktop's event loop, which its wakers wake instead of the futex.
    std::atomic<platform_display::DisplayBackend*> desktop{nullptr};
    // When the owner last handled the desktop's events (the owner's alone).
    std::chrono::steady_clock::time_point desktopLooked{};
    // Unlocks, waits until signalled or the deadline, and locks again. It
    // spins briefly first when a change is expected soon: `replyExpected`
    // (the owner waits for the reply to its own cross-thread send), or the
    // owner handled a message sent from another thread moments ago.
    // With `seen`, a change counted after that count of the parker (read
    // earlier, with mutex held) ends the wait at once.
    void WaitLocked(std::unique_lock<std::mutex>& lock,
                    const std::chrono::steady_clock::time_point* deadline, bool replyExpected = false,
                    const uint32_t* seen = nullptr);
};

// Wakes a queue's owner when it goes out of scope. Declared before the
// unique_lock of the queue, so the wake comes after the unlock.
class DeferredWake {
public:
    DeferredWake() = default;
    DeferredWake(const DeferredWake&) = delete;
    DeferredWake& operator=(const DeferredWake&) = delete;
    ~DeferredWake() {
        if (queue_) queue_->Wake();
    }
    void Signal(const std::shared_ptr<MessageQueue>& queue) {
        if (queue->SignalLocked()) queue_ = queue;
    }

private:
    std::shared_ptr<MessageQueue> queue_;
};

using TableMutex = std::shared_mutex;
using TableReadLock = std::shared_lock<TableMutex>;
using TableWriteLock = std::unique_lock<TableMutex>;

struct State {
    TableMutex mutex;
    // Ordered by handle value, which is also creation order.
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::mutex queuesMutex;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;  // guarded by queuesMutex
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // key: lower-case name
    std::map<std::wstring, UINT> registeredMessages;                // key: lower-case name
    uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
    UINT nextMessage = 0xC000;
    std::atomic<UINT_PTR> nextThreadTimerId{1};
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
};

// The process-wide state; never destroyed, so threads ending during process
// exit can still clean up.
State& GetState();

inline uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

// All *Locked helpers expect State::mutex to be held (shared is enough for
// the ones that only look).
std::shared_ptr<Window> FindWindowLocked(State& s, HWND hwnd);
// As FindWindowLocked, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
std::shared_ptr<Window> LiveWindowLocked(State& s, HWND hwnd);

// The calling thread's queue, created (and its thread-exit cleanup armed) on
// first need. Takes only State::queuesMutex, so it may be called with or
// without the table lock.
std::shared_ptr<MessageQueue> EnsureQueue();

// Removes a window from the table for good (State::mutex held exclusively):
// its timers and posted messages go, senders waiting on it are released
// with 0, focus/activation forget it, its region is deleted.
void ReleaseWindowLocked(State& s, const std::shared_ptr<Window>& window);

// Runs `message` through the window's procedure on the window's own thread:
// directly on that thread, else as a cross-thread send (the caller handles
// what is sent to it meanwhile). False when the window or its thread is gone
// before it was handled.
bool DeliverToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Queues input of the desktop in the calling thread's queue (the UI
// thread's, from its backend): handed out by GetMessageW/PeekMessageW after
// the posted messages, a move merged into a move of the same window that is
// still waiting.
void PostInput(const MSG& msg, uint32_t state);

// Asks the window's own thread to destroy it as DestroyWindow would there,
// in that thread's next wait; returns at once (State::mutex held
// exclusively).
void RequestDestroyLocked(State& s, const std::shared_ptr<Window>& window);

// Calls the window's current procedure on the calling thread (must not hold
// the mutex). 0 if the window no longer exists.
LRESULT CallWindowDirect(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Top-level, non-message-only windows matching class and title (null matches
// any), in creation order. The single place where windows are looked up by
// name, so that other processes' windows can be added here.
std::vector<HWND> LookupTopLevelWindows(LPCWSTR className, LPCWSTR windowName, bool firstOnly);

}  // namespace platform_user
