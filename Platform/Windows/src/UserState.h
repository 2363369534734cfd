// Private state of the window part: the process-wide window table, the
// per-thread message queues and the helpers that Windows.cpp and
// MessageQueue.cpp share.
//
// One mutex (State::mutex) guards the window table, every queue, every timer
// and every sent-message record. Each queue has its own condition variable
// (waited on with that mutex) so that a wake-up reaches only the thread it
// concerns. Window procedures are never called with the mutex held.
#pragma once

#include "WinBase.h"
#include "WinUser.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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
};

// A message sent from another thread, waiting in the target queue.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<MessageQueue> sender;  // woken when done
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

struct MessageQueue {
    DWORD threadId = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;
    bool dead = false;  // its thread has ended
    std::condition_variable cv;
};

struct State {
    std::mutex mutex;
    // Ordered by handle value, which is also creation order.
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // key: lower-case name
    std::map<std::wstring, UINT> registeredMessages;                // key: lower-case name
    uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
    UINT nextMessage = 0xC000;
    UINT_PTR nextThreadTimerId = 1;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
};

// The process-wide state; never destroyed, so threads ending during process
// exit can still clean up.
State& GetState();

inline uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

std::wstring Lower(const std::wstring& text);

// All *Locked helpers expect State::mutex to be held.
std::shared_ptr<Window> FindWindowLocked(State& s, HWND hwnd);
// As FindWindowLocked, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
std::shared_ptr<Window> LiveWindowLocked(State& s, HWND hwnd);

// The calling thread's queue, created (and its thread-exit cleanup armed) on
// first need.
std::shared_ptr<MessageQueue> EnsureQueueLocked(State& s);

// Removes a window from the table for good: its timers go, senders waiting
// on it are released with 0, focus/activation forget it, its region is
// deleted.
void ReleaseWindowLocked(State& s, const std::shared_ptr<Window>& window);

// Calls the window's current procedure on the calling thread (must not hold
// the mutex). 0 if the window no longer exists.
LRESULT CallWindowDirect(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Top-level, non-message-only windows matching class and title (null matches
// any), in creation order. The single place where windows are looked up by
// name, so that other processes' windows can be added here.
std::vector<HWND> LookupTopLevelWindows(LPCWSTR className, LPCWSTR windowName, bool firstOnly);

}  // namespace platform_user
