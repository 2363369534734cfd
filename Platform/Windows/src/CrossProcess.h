// Windows of other processes of the same user.
//
// A process that owns top-level windows listens on a Unix socket of its own
// in the per-user runtime folder ("window.<pid>.<random>"). Other processes
// look windows up by class and title through it, and send or post messages
// to them. A window of another process is known here by a proxy handle: a
// handle value taken from this process's own handle sequence (so it never
// collides with a local window) that stands for (process, remote handle).
// Proxy handles are never reused; the same remote window always gets the
// same proxy.
//
// WM_COPYDATA travels with its bytes; other messages cross only when they
// carry no pointer (WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND and
// WM_USER and above, whose values pass unchanged). The receiver refuses
// connections of other users (peer credentials) and hands each message to
// the window's own thread, exactly as a send from another thread.
#pragma once

#include "UserState.h"

#include <atomic>
#include <optional>
#include <string>

namespace platform_user {

// ---- provided by MessageQueue.cpp for the cross-process send ----

// The calling thread's queue (created on first need).
std::shared_ptr<MessageQueue> CurrentQueue();
// Waits until `record` is done, handling the messages sent to this thread
// meanwhile unless `serveSent` is false. False on the deadline (the record
// is then marked done, so a late completion is ignored).
bool AwaitRecord(const std::shared_ptr<SentMessage>& record, std::optional<Clock::time_point> deadline,
                 bool serveSent);
// Completes a record from another thread and wakes its sender; ignored when
// the record is done already.
void CompleteRecord(const std::shared_ptr<SentMessage>& record, LRESULT result, bool handled);
// A send to a window of this process (never forwarded to another process).
// When `abandoned` becomes true (followed by WakeQueue of the calling
// thread's queue) a message not yet handled is withdrawn, as on a time-out.
bool SendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
               std::optional<UINT> timeoutMs, LRESULT* result, const std::atomic<bool>* abandoned = nullptr,
               DWORD senderProcessId = 0);
void WakeQueue(const std::shared_ptr<MessageQueue>& queue);

namespace xproc {

// Time a cross-process SendMessageW (which has no time-out of its own) waits
// for the other process before giving up with ERROR_TIMEOUT.
constexpr UINT kDefaultSendTimeoutMs = 30000;

// Starts this process's window server once (when its first top-level window
// is created). Silently stays local when the runtime folder is unusable.
void EnsureWindowServer();

bool IsProxy(HWND hwnd);

// Top-level windows of other processes matching class and title (null
// matches any), in ascending process id order, as proxy handles.
std::vector<HWND> FindRemoteWindows(LPCWSTR className, LPCWSTR windowName, bool firstOnly);

// Sends to the window behind a proxy. False (last error set) when it was not
// handled: no such window or process, refused message, time-out.
bool SendRemote(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                std::optional<UINT> timeoutMs, LRESULT* result);
bool PostRemote(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam);

struct RemoteInfo {
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring title;
};
// The live state of the window behind a proxy; nothing when it is gone.
std::optional<RemoteInfo> QueryRemote(HWND proxy);

}  // namespace xproc
}  // namespace platform_user
