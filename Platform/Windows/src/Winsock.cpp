// Start and stop of the socket library, TCP sockets as handles, and event
// selection over poll(2).
//
// The network state of a socket (what is recorded, what may be recorded
// next) is kept under KernelLock(), the lock of every waitable object, so a
// WSA event can answer "signalled?" inside the generic wait engine. Nothing
// under that lock blocks: the readiness checks there are zero-time polls.
// A thread that waits on one WSA event alone sleeps in poll(2) on the
// selected sockets plus an eventfd of its own, which WSASetEvent and every
// change of the selection write to.
#include "winsock2.h"

#include "Handles.h"
#include "WinBase.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace jov::kernel {

namespace {

// Counts successful WSAStartup calls not yet matched by WSACleanup. It is atomic because no lock
// covers it, and WSASocketW refuses to create sockets while it is zero.
std::atomic<int> g_starts{0};

// Zero stays zero, so GetSockOpt can pass an SO_ERROR of "no error" through here. An errno without
// a case of its own becomes WSAEINVAL. EPIPE is one of these, which is why Send deals with it
// before calling FailErrno.
int WsaErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ; where they are equal, a second label with the
    // same value would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// Returns SOCKET_ERROR whatever the code, so callers can write "return Fail(...)". Functions with
// another failure value call it for the error code alone and return their own.
int Fail(int wsaError) {
    SetLastError(static_cast<DWORD>(wsaError));
    return SOCKET_ERROR;
}

int FailErrno(int error) { return Fail(WsaErrorFromErrno(error)); }

// The eventfd a thread sleeps on while it waits for a WSA event alone.
struct ThreadWake {
    // Non-blocking for both sides: writers hold KernelLock() and must not stall, and the drain in
    // WaitAlone must return even when nothing was written. If creation fails the value stays
    // negative and WaitAlone declines.
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~ThreadWake() {
        if (fd >= 0) ::close(fd);
    }
};
// One per thread, made on first use and reused by later waits. An event may list the descriptor
// only while the thread is inside WaitAlone, since it is closed when the thread ends.
thread_local ThreadWake t_wake;

class NetEventObject;

// Shared by the handle table, the event it is selected on and every call in progress; the last of
// them to let go closes the descriptor. The event holds the socket strongly and the socket holds
// the event weakly, so the two form no cycle.
class SocketObject : public KernelObject {
public:
    explicit SocketObject(int descriptor) : fd(descriptor) {}
    ~SocketObject() override { ::close(fd); }

    const int fd;

    // The rest is guarded by KernelLock().
    std::weak_ptr<NetEventObject> event;
    // The selected FD_* bits; 0 means no selection. RecordLocked drops events outside it.
    long mask = 0;
    // Follows O_NONBLOCK on the descriptor, so Connect and closesocket can choose their behaviour
    // without asking the system. Whoever changes the one must change the other.
    bool nonBlocking = false;
    // Set by Connect for a non-blocking attempt and cleared by EvaluateLocked once the outcome is
    // known. Until then the socket is polled for nothing but that outcome.
    bool connecting = false;
    bool connected = false;
    // Cleared when a probe finds data and set again by Recv, so one arrival is reported once and
    // not on every poll.
    bool readEnabled = true;
    // Cleared when writability is seen and set again when Send would block, or by a new selection.
    // A connection that stays writable therefore reports FD_WRITE once.
    bool writeEnabled = true;
    // Ends polling of the connection: after a close poll(2) would report the socket ready each
    // time. A new non-blocking Connect clears it.
    bool closeRecorded = false;
    // Lets Send tell our own shutdown from a lost peer, since both show up as EPIPE.
    bool sendShut = false;
    // Bits seen but not yet fetched by WSAEnumNetworkEvents. The error for bit n is in errors[n],
    // which has meaning only while that bit is set.
    long recorded = 0;
    int errors[FD_MAX_EVENTS] = {};
};

// A manual-reset event with two sources: the flag set by WSASetEvent, and unfetched network events
// on the selected sockets. Either one makes it ready, so clearing the flag alone may leave it
// signalled.
class NetEventObject : public Waitable {
public:
    // KernelLock() held for every member below but WaitAlone.
    bool ReadyLocked();
    void SetLocked() {
        signaled_ = true;
        WakeAllLocked();
    }
    void ResetLocked() { signaled_ = false; }
    // Something changed that a sleeping poll does not see (a new selection,
    // a socket re-enabled for FD_READ or FD_WRITE, a closed socket).
    void WakeAllLocked() {
        WakeWaiters();
        const uint64_t one = 1;
        // The eventfd adds up what is written, so several wakes before the sleeper reads count as
        // one. A write that fails because the counter is full does no harm: the descriptor is
        // readable already.
        for (int fd : wakeFds_) (void)!::write(fd, &one, sizeof one);
    }
    void AddSocketLocked(const std::shared_ptr<SocketObject>& socket) { sockets_.push_back(socket); }
    // Hands back the reference so the caller drops it after the lock.
    std::shared_ptr<SocketObject> RemoveSocketLocked(const SocketObject* socket) {
        auto it = std::find_if(sockets_.begin(), sockets_.end(),
                               [&](const auto& held) { return held.get() == socket; });
        if (it == sockets_.end()) return nullptr;
        // Moved out before the erase, so that erasing the slot cannot run the socket's destructor,
        // and its close, under the lock.
        std::shared_ptr<SocketObject> removed = std::move(*it);
        sockets_.erase(it);
        return removed;
    }

    bool IsReady(DWORD) override { return ReadyLocked(); }
    std::optional<DWORD> TryAcquire(DWORD) override {
        if (ReadyLocked()) return WAIT_OBJECT_0;  // manual reset: nothing consumed
        return std::nullopt;
    }
    // The network's state is not announced through WakeWaiters, so waits
    // on several objects poll it.
    bool SharedAcrossProcesses() const override { return true; }
    std::optional<DWORD> WaitAlone(DWORD tid, const Deadline& deadline) override;

private:
    bool signaled_ = false;
    std::vector<std::shared_ptr<SocketObject>> sockets_;
    // One entry for each thread asleep in WaitAlone. The descriptors belong to those threads and
    // are not closed here.
    std::vector<int> wakeFds_;
};

void RecordLocked(SocketObject& socket, int bit, int error) {
    // Only the report is dropped here; callers change the socket's own flags regardless. A connect
    // that succeeds with just FD_READ selected still sets connected, without an FD_CONNECT.
    if ((socket.mask & (1L << bit)) == 0) return;
    socket.recorded |= 1L << bit;
    socket.errors[bit] = error;
    if (auto event = socket.event.lock()) event->WakeAllLocked();
}

// What poll(2) should watch for the socket now; 0 for nothing.
short InterestLocked(const SocketObject& socket) {
    if (socket.mask == 0) return 0;
    // Writability marks the end of the attempt, failed or not; EvaluateLocked finds out which.
    if (socket.connecting) return POLLOUT;
    // poll(2) reports a hang-up even when not asked for it, and does so for a TCP socket that was
    // never connected. Returning 0 keeps such sockets, and those already closed, out of the wait.
    if (!socket.connected || socket.closeRecorded) return 0;
    short events = 0;
    // FD_CLOSE needs the read side too, because the end of the stream is found by reading. With
    // FD_CLOSE alone selected, waiting data clears readEnabled without a report, and the close is
    // found after Recv has taken that data.
    if (socket.readEnabled && (socket.mask & (FD_READ | FD_CLOSE))) events |= POLLIN | POLLRDHUP;
    if (socket.writeEnabled && (socket.mask & FD_WRITE)) events |= POLLOUT;
    return events;
}

// Turns what poll(2) saw into recorded network events.
void EvaluateLocked(SocketObject& socket, short revents) {
    if (revents == 0) return;
    if (socket.connecting) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
        int error = 0;
        socklen_t length = sizeof error;
        // Reading SO_ERROR also clears it, so the outcome must be recorded now; a second look
        // would show success. If the query itself fails, its errno stands as the outcome.
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) == -1) error = errno;
        socket.connecting = false;
        if (error == 0) {
            socket.connected = true;
            RecordLocked(socket, FD_CONNECT_BIT, 0);
            if (socket.writeEnabled) {
                // A fresh connection can take data at once, so FD_CONNECT and FD_WRITE are
                // recorded together. The next FD_WRITE waits until a Send would block.
                socket.writeEnabled = false;
                RecordLocked(socket, FD_WRITE_BIT, 0);
            }
        } else {
            RecordLocked(socket, FD_CONNECT_BIT, WsaErrorFromErrno(error));
        }
        // Data that came along with the connection is not probed here; the next refresh finds it.
        return;
    }
    // Checked again because WaitAlone polls without the lock: another thread may have recorded the
    // close since these results were taken.
    if (!socket.connected || socket.closeRecorded) return;
    if (socket.readEnabled && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
        // Data first: the close is recorded once what came before it is read.
        char probe;
        // MSG_PEEK leaves the byte for Recv, and MSG_DONTWAIT keeps the probe from blocking under
        // KernelLock(). One byte is enough to tell data (1) from an orderly end (0) and from an
        // error (-1).
        ssize_t peeked = ::recv(socket.fd, static_cast<void*>(&probe), size_t{1}, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) {
            socket.readEnabled = false;
            RecordLocked(socket, FD_READ_BIT, 0);
        } else if (peeked == 0) {
            socket.closeRecorded = true;
            RecordLocked(socket, FD_CLOSE_BIT, 0);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // A broken connection, recorded with its error, where an orderly end has 0. The
            // excluded errno values mean there was nothing to read yet, and leave the state as it
            // was.
            socket.closeRecorded = true;
            int error = WsaErrorFromErrno(errno);
            RecordLocked(socket, FD_CLOSE_BIT, error == WSAETIMEDOUT ? WSAECONNABORTED : error);
        }
    }
    // A close found just above rules out FD_WRITE from the same poll results.
    if (socket.writeEnabled && (revents & POLLOUT) && !socket.closeRecorded) {
        socket.writeEnabled = false;
        RecordLocked(socket, FD_WRITE_BIT, 0);
    }
}

// Brings the recorded events up to date without waiting. A poll that fails or finds nothing
// changes no state.
void RefreshLocked(SocketObject& socket) {
    short events = InterestLocked(socket);
    if (events == 0) return;
    pollfd entry{socket.fd, events, 0};
    if (::poll(&entry, 1, 0) > 0) EvaluateLocked(socket, entry.revents);
}

bool NetEventObject::ReadyLocked() {
    bool pending = false;
    // Goes through all sockets even after one is pending, so each has its latest state recorded.
    // Asking for readiness therefore changes state, and recording an event wakes the other
    // sleepers.
    for (const auto& socket : sockets_) {
        RefreshLocked(*socket);
        if (socket->recorded & socket->mask) pending = true;
    }
    return signaled_ || pending;
}

// Each round checks under the lock, copies the selection, sleeps without the lock, and records
// what the poll saw. The answer comes from the check at the top of the next round, so a wake
// without cause only costs one more round.
std::optional<DWORD> NetEventObject::WaitAlone(DWORD, const Deadline& deadline) {
    const int wakeFd = t_wake.fd;
    if (wakeFd < 0) return std::nullopt;  // the generic wait polls instead
    for (;;) {
        // Declared before the lock: the sockets stay open during poll(2),
        // and a last reference is dropped only after the lock.
        std::vector<std::shared_ptr<SocketObject>> held;
        std::vector<pollfd> entries;
        {
            std::lock_guard lock(KernelLock());
            // Comes before the deadline check, so a wait of zero length on a ready event succeeds
            // instead of timing out.
            if (ReadyLocked()) return WAIT_OBJECT_0;
            if (deadline.Passed()) return WAIT_TIMEOUT;
            held = sockets_;
            // The wake descriptor takes slot 0, so held[i] belongs to entries[i + 1].
            entries.push_back(pollfd{wakeFd, POLLIN, 0});
            for (const auto& socket : held) {
                short events = InterestLocked(*socket);
                // A descriptor of -1 makes poll(2) skip the entry while the indexes stay aligned.
                // Asking for no events would not be enough: errors and hang-ups are still
                // reported, and the loop would spin.
                entries.push_back(pollfd{events ? socket->fd : -1, events, 0});
            }
            // Entered in the same locked section as the readiness check. A change made after the
            // unlock but before the poll thus leaves the eventfd readable, and the poll returns at
            // once.
            wakeFds_.push_back(wakeFd);
        }
        int timeout = -1;
        if (!deadline.Infinite()) {
            // Rounded up: with 0.4 ms left the timeout is 1 ms, where rounding down would give 0
            // and spin until the deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.Left()).count();
            // Capped to fit an int at 1073741824 ms, about 12.4 days; a longer wait simply goes
            // round the loop again.
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        ::poll(entries.data(), entries.size(), timeout);
        {
            std::lock_guard lock(KernelLock());
            auto it = std::find(wakeFds_.begin(), wakeFds_.end(), wakeFd);
            if (it != wakeFds_.end()) wakeFds_.erase(it);
            for (size_t i = 1; i < entries.size(); ++i) {
                // The socket may have been deselected or closed during the sleep. It is still
                // alive through held, and with a mask of 0 nothing is recorded for it.
                if (entries[i].revents) EvaluateLocked(*held[i - 1], entries[i].revents);
            }
        }
        // Takes the whole count at once; left unread, it would end the next poll immediately. This
        // thread is off wakeFds_ by now and the loop checks readiness again, so no change is lost
        // by discarding the count.
        uint64_t count;
        (void)!::read(wakeFd, &count, sizeof count);
    }
}

// Callers keep the returned reference for the whole call, which holds the descriptor open if
// another thread closes the handle meanwhile. Handles of other object types are refused as well.
std::shared_ptr<SocketObject> FindSocket(SOCKET s) {
    auto object = std::dynamic_pointer_cast<SocketObject>(LookupHandle(reinterpret_cast<HANDLE>(s)));
    if (!object) SetLastError(WSAENOTSOCK);
    return object;
}

// Needed when a socket becomes interested in more than before: a thread already asleep is polling
// with the old interest.
void WakeEventLocked(SocketObject& socket) {
    if (auto event = socket.event.lock()) event->WakeAllLocked();
}

}  // namespace

}  // namespace jov::kernel

using namespace jov::kernel;

// ---- start and stop -------------------------------------------------------------------

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    // Failures of this function are its return value; the last error is not set.
    if (data == nullptr) return WSAEFAULT;
    BYTE major = static_cast<BYTE>(versionRequested & 0xff);
    BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = MAKEWORD(2, 2);
    // The low byte is the major version, so 0x0101 means 1.1, the lowest accepted. A refused
    // request does not raise the count and owes no WSACleanup.
    if (major < 1 || (major == 1 && minor < 1)) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    // Requests above 2.2 are lowered to it, so 3.0 gives 2.2, while 1.1 is echoed as 1.1.
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    ++g_starts;
    return 0;
}

int WSACleanup() {
    int starts = g_starts.load();
    // A failed exchange reloads starts, so the test for zero is repeated and racing calls cannot
    // push the count below it. After a successful one, starts still holds the value before the
    // decrement, which is why a positive value means success below.
    while (starts > 0 && !g_starts.compare_exchange_weak(starts, starts - 1)) {
    }
    if (starts <= 0) return Fail(WSANOTINITIALISED);
    return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

// ---- sockets -------------------------------------------------------------------------

SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW, GROUP, DWORD) {
    if (g_starts.load() <= 0) {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd == -1) {
        FailErrno(errno);
        return INVALID_SOCKET;
    }
    return reinterpret_cast<SOCKET>(InsertHandle(std::make_shared<SocketObject>(fd)));
}

int closesocket(SOCKET s) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // From here new calls with this handle fail, while calls that already looked it up go on with
    // their own reference.
    RemoveHandle(reinterpret_cast<HANDLE>(s));
    std::shared_ptr<SocketObject> selected;
    bool blocking;
    {
        std::lock_guard lock(KernelLock());
        if (auto event = socket->event.lock()) {
            selected = event->RemoveSocketLocked(socket.get());
            // Sleepers hold this socket for the length of their poll; waking them makes them let
            // go of it.
            event->WakeAllLocked();
        }
        socket->event.reset();
        socket->mask = 0;
        blocking = !socket->nonBlocking;
    }
    // Released before use_count() is read below, which would otherwise take this reference for
    // another thread's call.
    selected.reset();
    // Windows never blocks in closesocket on a non-blocking socket; Linux's
    // close(2) waits out SO_LINGER even then. Without lingering the unsent
    // bytes still go out in the background. (A zero linger, the abortive
    // close, does not wait and stays as it is.)
    if (!blocking) {
        struct linger current{};
        socklen_t size = sizeof current;
        if (::getsockopt(socket->fd, SOL_SOCKET, SO_LINGER, &current, &size) == 0 && current.l_onoff &&
            current.l_linger > 0) {
            const struct linger off{};
            (void)::setsockopt(socket->fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        }
    }
    // A thread blocked in a call on the socket must not sleep on forever.
    if (blocking && socket.use_count() > 1) ::shutdown(socket->fd, SHUT_RDWR);
    // The descriptor is closed with the last reference: a call still running
    // on another thread finishes on the old socket, never on a new one that
    // got the same number.
    return 0;
}

int jov::winsock::Connect(SOCKET s, const struct sockaddr* name, long long nameLength) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (name == nullptr || nameLength <= 0 || nameLength > INT_MAX) return Fail(WSAEFAULT);
    // Made outside the lock, since a blocking connect can take long. errno is saved straight
    // after, before locking can change it.
    int result = ::connect(socket->fd, name, static_cast<socklen_t>(nameLength));
    int error = result == 0 ? 0 : errno;
    std::lock_guard lock(KernelLock());
    if (!socket->nonBlocking) {
        if (result == 0) socket->connected = true;
        return result == 0 ? 0 : FailErrno(error);
    }
    switch (error) {
    case 0:
    case EINPROGRESS:
        // An attempt that succeeds at once takes the same path as one in progress: the next
        // evaluation sets connected and records FD_CONNECT.
        socket->connecting = true;
        socket->closeRecorded = false;
        WakeEventLocked(*socket);
        return result == 0 ? 0 : Fail(WSAEWOULDBLOCK);
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
        // Windows reports the outcome of a non-blocking attempt as FD_CONNECT.
        RecordLocked(*socket, FD_CONNECT_BIT, WsaErrorFromErrno(error));
        return Fail(WSAEWOULDBLOCK);
    default:
        return FailErrno(error);
    }
}

int jov::winsock::Send(SOCKET s, const char* buffer, long long length, int flags) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // The byte count is returned as an int, so longer requests are refused.
    if (length < 0 || length > INT_MAX) return Fail(WSAEINVAL);
    if (length > 0 && buffer == nullptr) return Fail(WSAEFAULT);
    // MSG_NOSIGNAL turns the SIGPIPE of a broken connection, which by default ends the process,
    // into an EPIPE result.
    ssize_t sent = ::send(socket->fd, static_cast<const void*>(buffer), static_cast<size_t>(length),
                          flags | MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    int error = errno;
    std::lock_guard lock(KernelLock());
    if (error == EAGAIN || error == EWOULDBLOCK) {
        // Only a send that would block asks for another FD_WRITE. If 40 of 100 bytes are taken, 40
        // is returned and nothing is armed; the caller has to send the rest and meet
        // WSAEWOULDBLOCK first.
        socket->writeEnabled = true;
        WakeEventLocked(*socket);
        return Fail(WSAEWOULDBLOCK);
    }
    // A send that finds the connection gone tells the event selection too,
    // as Windows does: when the reader's probe never sees the close (its
    // read was not re-enabled yet), FD_CLOSE would otherwise never come.
    if ((error == EPIPE || error == ECONNRESET) && socket->connected && !socket->closeRecorded && !socket->sendShut) {
        socket->closeRecorded = true;
        RecordLocked(*socket, FD_CLOSE_BIT, WSAECONNRESET);
    }
    if (error == EPIPE) return Fail(socket->sendShut ? WSAESHUTDOWN : WSAECONNRESET);
    return FailErrno(error);
}

int jov::winsock::Recv(SOCKET s, char* buffer, long long length, int flags) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (length < 0 || length > INT_MAX) return Fail(WSAEINVAL);
    if (length > 0 && buffer == nullptr) return Fail(WSAEFAULT);
    ssize_t received = ::recv(socket->fd, static_cast<void*>(buffer), static_cast<size_t>(length), flags);
    int error = errno;
    {
        std::lock_guard lock(KernelLock());
        // Any call re-enables FD_READ, even a failed one or one that leaves data behind. If 10
        // bytes arrived and 4 are read, the next probe finds the other 6 and records FD_READ
        // again.
        if (!socket->readEnabled) {
            socket->readEnabled = true;
            WakeEventLocked(*socket);
        }
    }
    if (received >= 0) return static_cast<int>(received);
    return FailErrno(error);
}

int jov::winsock::Shutdown(SOCKET s, int how) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // The three values accepted equal SHUT_RD, SHUT_WR and SHUT_RDWR, so they are passed on
    // unchanged.
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
    if (::shutdown(socket->fd, how) == -1) return FailErrno(errno);
    if (how != SD_RECEIVE) {
        std::lock_guard lock(KernelLock());
        socket->sendShut = true;
    }
    return 0;
}

int jov::winsock::SetSockOpt(SOCKET s, int level, int name, const char* value, long long length) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (length < 0 || length > INT_MAX) return Fail(WSAEINVAL);
    if (::setsockopt(socket->fd, level, name, static_cast<const void*>(value), static_cast<socklen_t>(length)) == -1) {
        return FailErrno(errno);
    }
    return 0;
}

int jov::winsock::GetSockOpt(SOCKET s, int level, int name, char* value, int* length) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (length == nullptr || *length < 0) return Fail(WSAEFAULT);
    socklen_t size = static_cast<socklen_t>(*length);
    if (::getsockopt(socket->fd, level, name, static_cast<void*>(value), &size) == -1) return FailErrno(errno);
    *length = static_cast<int>(size);
    // The value of SO_ERROR is itself an errno and needs translating. The size test keeps the copy
    // inside what was returned, and memcpy copes with a buffer not aligned for int.
    if (level == SOL_SOCKET && name == SO_ERROR && size >= sizeof(int)) {
        int error;
        std::memcpy(&error, value, sizeof error);
        error = WsaErrorFromErrno(error);
        std::memcpy(value, &error, sizeof error);
    }
    return 0;
}

int ioctlsocket(SOCKET s, long command, u_long* arg) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (arg == nullptr) return Fail(WSAEFAULT);
    if (command == static_cast<long>(FIONREAD)) {
        int waiting = 0;
        if (::ioctl(socket->fd, FIONREAD, &waiting) == -1) return FailErrno(errno);
        *arg = static_cast<u_long>(waiting);
        return 0;
    }
    if (command != static_cast<long>(FIONBIO)) return Fail(WSAEINVAL);
    bool nonBlocking = *arg != 0;
    std::lock_guard lock(KernelLock());
    // A selected socket must stay non-blocking; the selection has to be cancelled with
    // WSAEventSelect and no events first.
    if (!nonBlocking && socket->mask != 0) return Fail(WSAEINVAL);
    int flags = ::fcntl(socket->fd, F_GETFL);
    if (flags == -1 || ::fcntl(socket->fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == -1) {
        return FailErrno(errno);
    }
    socket->nonBlocking = nonBlocking;
    return 0;
}

// ---- event selection ---------------------------------------------------------------------

WSAEVENT WSACreateEvent() { return InsertHandle(std::make_shared<NetEventObject>()); }

BOOL WSACloseEvent(WSAEVENT event) {
    if (!LookupObject<NetEventObject>(event)) return FALSE;
    return CloseHandle(event);
}

BOOL WSASetEvent(WSAEVENT event) {
    auto object = std::dynamic_pointer_cast<NetEventObject>(LookupHandle(event));
    // Ordinary event handles are accepted too and go to the general function; WSAResetEvent does
    // the same.
    if (!object) return SetEvent(event);
    std::lock_guard lock(KernelLock());
    object->SetLocked();
    return TRUE;
}

BOOL WSAResetEvent(WSAEVENT event) {
    auto object = std::dynamic_pointer_cast<NetEventObject>(LookupHandle(event));
    if (!object) return ResetEvent(event);
    std::lock_guard lock(KernelLock());
    object->ResetLocked();
    return TRUE;
}

int WSAEventSelect(SOCKET s, WSAEVENT event, long events) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    std::shared_ptr<NetEventObject> target;
    if (events != 0) {
        target = std::dynamic_pointer_cast<NetEventObject>(LookupHandle(event));
        if (!target) return Fail(WSAEINVAL);
        // Done before the old selection is touched, so a failure leaves that intact. Cancelling
        // with events of 0 skips this, and the socket stays non-blocking until ioctlsocket changes
        // it.
        int flags = ::fcntl(socket->fd, F_GETFL);
        if (flags == -1 || ::fcntl(socket->fd, F_SETFL, flags | O_NONBLOCK) == -1) return FailErrno(errno);
    }
    // Declared before the lock so that it is destroyed after the lock is released.
    std::shared_ptr<SocketObject> dropped;
    std::lock_guard lock(KernelLock());
    if (auto previous = socket->event.lock()) {
        dropped = previous->RemoveSocketLocked(socket.get());
        previous->WakeAllLocked();
    }
    socket->event.reset();
    socket->mask = events & FD_ALL_EVENTS;
    socket->recorded = 0;
    std::memset(socket->errors, 0, sizeof socket->errors);
    // Starts reporting afresh: data already waiting or a writable connection is recorded again for
    // the new selection.
    socket->readEnabled = true;
    socket->writeEnabled = true;
    if (target) {
        socket->nonBlocking = true;
        socket->event = target;
        target->AddSocketLocked(socket);
        target->WakeAllLocked();
    }
    // `dropped` is our own socket, still held by `socket`: no close here.
    return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS networkEvents) {
    if (networkEvents == nullptr) return Fail(WSAEFAULT);
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    std::shared_ptr<KernelObject> object;
    if (event != nullptr) {
        object = LookupHandle(event);
        // Checked before the record is read, so a bad handle does not cost the caller any events.
        if (!object) return Fail(WSA_INVALID_HANDLE);
    }
    auto netEvent = std::dynamic_pointer_cast<NetEventObject>(object);
    {
        // Fetching, clearing and resetting share one locked section, so an event that comes in
        // between cannot be wiped unseen. The WSA event stays signalled if another of its sockets
        // has events pending.
        std::lock_guard lock(KernelLock());
        RefreshLocked(*socket);
        std::memset(networkEvents, 0, sizeof *networkEvents);
        networkEvents->lNetworkEvents = socket->recorded;
        for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) {
            if (socket->recorded & (1L << bit)) networkEvents->iErrorCode[bit] = socket->errors[bit];
        }
        // The enable flags are left alone: fetching FD_READ does not bring another one, a Recv
        // does.
        socket->recorded = 0;
        if (netEvent) netEvent->ResetLocked();
    }
    if (object && !netEvent) ResetEvent(event);
    return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD milliseconds,
                               BOOL) {
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || events == nullptr) {
        SetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    return WaitForMultipleObjects(count, events, waitAll, milliseconds);
}
