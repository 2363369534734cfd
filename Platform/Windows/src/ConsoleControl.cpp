// Console control events from signals. The signal handler only writes the
// signal's number to a pipe; a thread of its own reads it and calls the
// handlers, so they may do anything a thread may (see ConsoleApi.h).
#include "ConsoleApi.h"
#include "WinBase.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

struct ControlState {
    std::mutex mutex;
    std::vector<PHANDLER_ROUTINE> handlers;  // in the order they were added
    bool ignoreCtrlC = false;
    bool installed = false;
};

// Never destroyed: the dispatching thread may still run while the process's
// static objects go.
ControlState& State() {
    static auto* state = new ControlState;
    return *state;
}

// The pipe's end the signal handler writes to (set before any handler is
// installed, never changed after).
volatile sig_atomic_t g_wakeWrite = -1;

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Non-blocking: with the pipe full, the event is one of many pending.
    ssize_t written = ::write(g_wakeWrite, &byte, 1);
    (void)written;
    errno = saved;
}

DWORD EventOf(int signal) {
    switch (signal) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_LOGOFF_EVENT;
    }
}

// What no handler took ends the process as the signal would have.
[[noreturn]] void DefaultHandling(int signal) {
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void Dispatch(int readEnd) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t count = ::read(readEnd, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count != 1) return;
        const int signal = byte;
        const DWORD event = EventOf(signal);

        std::vector<PHANDLER_ROUTINE> handlers;
        {
            ControlState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            if (event == CTRL_C_EVENT && s.ignoreCtrlC) continue;
            handlers = s.handlers;
        }
        bool handled = false;
        for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it)
            handled = (*it)(event) != FALSE;
        if (!handled) DefaultHandling(signal);
    }
}

// Takes the signals over, once. A signal the process was started with
// ignored (as a shell does for background jobs) stays ignored, like a
// process that Windows starts without Ctrl+C.
bool InstallLocked(ControlState& s) {
    if (s.installed) return true;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    g_wakeWrite = ends[1];
    std::thread(Dispatch, ends[0]).detach();

    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        struct sigaction previous = {};
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    s.installed = true;
    return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    ControlState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!InstallLocked(s)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (handler == nullptr) {
        s.ignoreCtrlC = add != FALSE;
        return TRUE;
    }
    if (add) {
        s.handlers.push_back(handler);
        return TRUE;
    }
    // The latest addition goes first, as when it was added twice.
    auto found = std::find(s.handlers.rbegin(), s.handlers.rend(), handler);
    if (found == s.handlers.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s.handlers.erase(std::next(found).base());
    return TRUE;
}
