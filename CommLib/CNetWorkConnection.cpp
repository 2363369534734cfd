#include "CNetWorkConnection.h"

#include "CLogger.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

const char* const kTag = "Q7Games";

// The connection whose reader thread this is; null on other threads.
thread_local const CNetWorkConnection* t_readerOf = nullptr;

}  // namespace

CNetWorkConnection::CNetWorkConnection(CINetWorkClient* owner) : m_pOwner(owner) {}

CNetWorkConnection::~CNetWorkConnection() {
    Close();
    if (m_hNetEvent != WSA_INVALID_EVENT) WSACloseEvent(m_hNetEvent);
}

void CNetWorkConnection::SetWaits(DWORD connectWait, DWORD writeWait) {
    m_dwConnectWait = connectWait;
    m_dwWriteWait = writeWait;
}

BOOL CNetWorkConnection::CreateEvents() {
    return m_writeReadyEvent.Create(nullptr, FALSE) && m_connectEvent.Create(nullptr, FALSE);
}

void CNetWorkConnection::GetAddress(NetWorkAddress* out) {
    if (out == nullptr) return;
    std::lock_guard guard(m_connectionLock);
    std::memcpy(out->szAddress, m_szAddress, sizeof out->szAddress);
    out->nPort = m_nPort;
}

namespace {

// Four decimal parts only (inet_addr also takes octal, hex and short forms,
// and text after a blank).
bool AcceptableAddress(const char* address, const char* tag) {
    if (address == nullptr) return true;
    if (std::strlen(address) > CNetWorkConnection::kMaxAddressLength) {
        LOG_WARN(CLogger::getOutPutMsg("log server address longer than {} characters refused"), tag,
                 CNetWorkConnection::kMaxAddressLength);
        return false;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, address, &parsed) != 1) {
        LOG_WARN(CLogger::getOutPutMsg("log server address {} is no IPv4 address"), tag, address);
        return false;
    }
    return true;
}

}  // namespace

int CNetWorkConnection::Open(const char* address, unsigned short port) {
    if (!LockConnection()) return 0;
    std::lock_guard guard(m_connectionLock, std::adopt_lock);
    if (!AcceptableAddress(address, kTag)) return 0;
    int newPort = port == 0 ? m_nPort : port;
    if (m_bClosed.load() == 0 && (address == nullptr || std::strcmp(address, m_szAddress) == 0) &&
        newPort == m_nPort) {
        return 0;
    }
    if (address != nullptr) {
        std::memset(m_szAddress, 0, sizeof m_szAddress);
        std::memcpy(m_szAddress, address, std::strlen(address));
    }
    m_nPort = newPort;
    return Reconnect();
}

bool CNetWorkConnection::SetTarget(const char* address, unsigned short port) {
    if (address == nullptr || !AcceptableAddress(address, kTag)) return false;
    std::lock_guard guard(m_connectionLock);
    std::memset(m_szAddress, 0, sizeof m_szAddress);
    std::memcpy(m_szAddress, address, std::strlen(address));
    m_nPort = port;
    return true;
}

void CNetWorkConnection::DropLink() {
    SOCKET s;
    {
        std::lock_guard state(m_stateLock);
        m_bClosed = 1;
        s = m_socket.load();
    }
    // The socket itself stays until the next connect replaces it, so that
    // the reader never waits on a handle that was closed under it.
    if (s != INVALID_SOCKET) shutdown(s, SD_BOTH);
    m_writeReadyEvent.SetEvent();
}

int CNetWorkConnection::CreateSocket() {
    SOCKET old;
    {
        std::lock_guard state(m_stateLock);
        m_bClosed = 1;
        old = m_socket.exchange(INVALID_SOCKET);
    }
    m_bStop = 0;
    if (old != INVALID_SOCKET) closesocket(old);
    if (m_hNetEvent == WSA_INVALID_EVENT) {
        m_hNetEvent = WSACreateEvent();
        if (m_hNetEvent == WSA_INVALID_EVENT) return 0;
    }
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) return 0;
    LINGER linger{};
    linger.l_onoff = 1;
    linger.l_linger = 1;
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger), static_cast<int>(sizeof linger));
    // Small blocks (heartbeats, packets) must not wait for delayed
    // acknowledgements.
    int noDelay = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), static_cast<int>(sizeof noDelay));
    std::lock_guard state(m_stateLock);
    m_socket = s;
    return 1;
}

void CNetWorkConnection::Close() {
    // The reader cannot wait for itself, and the caller would destroy the
    // connection under it.
    if (OnReaderThread()) {
        LOG_ERROR(CLogger::getOutPutMsg("log channel connection not closed: Close called inside a notification"),
                  kTag);
        return;
    }
    // Wake every wait first, so that the locks below come free at once: a
    // connect in progress, a send waiting for room, the reader's wait.
    m_bReleased = true;
    m_bStop = 1;
    m_connectEvent.SetEvent();
    m_writeReadyEvent.SetEvent();
    HANDLE thread = nullptr;
    {
        std::lock_guard events(m_eventLock);
        std::lock_guard connection(m_connectionLock);
        SOCKET s;
        {
            std::lock_guard state(m_stateLock);
            s = m_socket.exchange(INVALID_SOCKET);
            m_bClosed = 1;
        }
        if (s != INVALID_SOCKET) {
            shutdown(s, SD_BOTH);
            closesocket(s);
        }
        m_bStop = 1;
        m_pOwner = nullptr;
        if (m_hNetEvent != WSA_INVALID_EVENT) WSASetEvent(m_hNetEvent);
        thread = m_hReadThread;
        m_hReadThread = nullptr;
    }
    if (thread == nullptr) return;
    if (WaitForSingleObject(thread, kThreadStopWait) == WAIT_TIMEOUT) {
        // Every wait of the reader is woken above; only an owner that
        // does not return from OnNotify can hold it.
        LOG_WARN(CLogger::getOutPutMsg("log channel reader still busy after {} ms; waiting for it"), kTag,
                 kThreadStopWait);
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
}

int CNetWorkConnection::Notify(const char* data, int length, int type) {
    CINetWorkClient* owner = m_pOwner.load();
    if (owner == nullptr) return 1;
    return owner->OnNotify(this, data, length, type);
}

bool CNetWorkConnection::StartReadThread() {
    if (m_hReadThread != nullptr) return true;
    m_hReadThread = CreateThread(nullptr, 0, &CNetWorkConnection::ReadThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (m_hReadThread == nullptr) return false;
    ResumeThread(m_hReadThread);
    return true;
}

DWORD WINAPI CNetWorkConnection::ReadThreadProc(LPVOID param) {
    t_readerOf = static_cast<CNetWorkConnection*>(param);
    static_cast<CNetWorkConnection*>(param)->ReadLoop();
    return 0;
}

namespace {

void MergeEvents(WSANETWORKEVENTS& into, const WSANETWORKEVENTS& from) {
    for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) {
        if ((from.lNetworkEvents & (1L << bit)) == 0) continue;
        into.lNetworkEvents |= 1L << bit;
        into.iErrorCode[bit] = from.iErrorCode[bit];
    }
}

}  // namespace

bool CNetWorkConnection::OnReaderThread() const { return t_readerOf == this; }

bool CNetWorkConnection::LockConnection() {
    if (!OnReaderThread()) {
        m_connectionLock.lock();
        return true;
    }
    while (!m_connectionLock.try_lock()) {
        // Another thread connects (a send): it reconnects already, and its
        // connect event comes through this thread, which must stay free.
        if (m_bConnecting.load() || m_bReleased.load()) return false;
        // Otherwise the holder lets go soon (or starts connecting).
        Sleep(1);
    }
    return true;
}

void CNetWorkConnection::AwaitConnectOnReader(SOCKET s, DWORD wait) {
    const ULONGLONG deadline = GetTickCount64() + wait;
    // Close signals the connect event: it ends this wait as it ends the
    // connect wait of any other thread.
    const HANDLE handles[2] = {m_hNetEvent, m_connectEvent.GetEvent()};
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (m_bReleased.load() || now >= deadline) return;
        DWORD waited = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(deadline - now));
        if (waited != WAIT_OBJECT_0 || m_bReleased.load()) return;
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(s, m_hNetEvent, &events) == SOCKET_ERROR) return;
        const bool connected = (events.lNetworkEvents & FD_CONNECT) != 0;
        if (connected) {
            std::lock_guard state(m_stateLock);
            if (m_socket.load() == s && events.iErrorCode[FD_CONNECT_BIT] == 0) m_bClosed = 0;
        }
        events.lNetworkEvents &= ~static_cast<long>(FD_CONNECT);
        if (events.lNetworkEvents != 0) {
            if (m_deferredSocket != s) m_deferred = WSANETWORKEVENTS{};
            MergeEvents(m_deferred, events);
            m_deferredSocket = s;
        }
        if (connected) return;
    }
}

DWORD CNetWorkConnection::ReadPaceWait(ULONGLONG now) const {
    const ULONGLONG allowedFrom = m_readPace > ULONGLONG{kReadBurst} * kReadInterval
                                      ? m_readPace - ULONGLONG{kReadBurst} * kReadInterval
                                      : 0;
    return allowedFrom <= now ? 0 : static_cast<DWORD>(allowedFrom - now);
}

void CNetWorkConnection::ChargeRead(ULONGLONG now) { m_readPace = std::max(m_readPace, now) + kReadInterval; }

void CNetWorkConnection::ReadLoop() {
    try {
        // The socket whose data the pacing has put off reading.
        SOCKET pendingRead = INVALID_SOCKET;
        while (m_bStop.load() == 0 && !m_bReleased.load()) {
            WSAEVENT event = m_hNetEvent;
            // Events a reconnect on this thread took out of turn come first.
            const bool deferred = m_deferred.lNetworkEvents != 0;
            if (!deferred) {
                DWORD wait = kReadWait;
                if (pendingRead != INVALID_SOCKET) wait = std::min(wait, ReadPaceWait(GetTickCount64()));
                DWORD waited = WSAWaitForMultipleEvents(1, &event, FALSE, wait, FALSE);
                if (waited == WSA_WAIT_TIMEOUT) {
                    if (pendingRead == INVALID_SOCKET) continue;
                } else if (waited != WSA_WAIT_EVENT_0) {
                    break;
                }
            }
            if (m_bStop.load() != 0 || m_bReleased.load() || m_pOwner.load() == nullptr) break;

            WSANETWORKEVENTS events{};
            const SOCKET s = m_socket.load();
            if (deferred && m_deferredSocket == s) events = m_deferred;
            m_deferred = WSANETWORKEVENTS{};
            m_deferredSocket = INVALID_SOCKET;
            // A read put off for a socket that was replaced since is void.
            if (pendingRead != s) pendingRead = INVALID_SOCKET;
            WSANETWORKEVENTS fresh{};
            if (WSAEnumNetworkEvents(s, event, &fresh) == SOCKET_ERROR) {
                // The socket was replaced or closed meanwhile; whatever the
                // new one records keeps the event signalled.
                WSAResetEvent(event);
                continue;
            }
            MergeEvents(events, fresh);
            int goOn = 1;
            if (events.lNetworkEvents & FD_READ) {
                if (events.iErrorCode[FD_READ_BIT] != 0) {
                    pendingRead = INVALID_SOCKET;
                    std::lock_guard guard(m_eventLock);
                    if (m_pOwner.load() != nullptr && m_bStop.load() == 0 && !m_bReleased.load()) {
                        WSASetLastError(events.iErrorCode[FD_READ_BIT]);
                        std::string text = GetLastSocketErrorText();
                        goOn = Notify(text.c_str(), static_cast<int>(text.size()), NETWORK_NOTIFY_RECEIVE_FAILED);
                    }
                } else {
                    pendingRead = s;
                }
            }
            // Until the socket is read again it records no more reads, so a
            // put-off read costs nothing meanwhile. A close ends the pacing:
            // what came before it is read at once.
            const ULONGLONG now = GetTickCount64();
            if (pendingRead == s && ((events.lNetworkEvents & FD_CLOSE) != 0 || ReadPaceWait(now) == 0)) {
                pendingRead = INVALID_SOCKET;
                ChargeRead(now);
                std::lock_guard guard(m_eventLock);
                if (m_pOwner.load() != nullptr && m_bStop.load() == 0 && !m_bReleased.load()) goOn = OnRead();
            }
            if (events.lNetworkEvents & FD_WRITE) {
                if (events.iErrorCode[FD_WRITE_BIT] == 0) m_bCanWrite = 1;
                m_writeReadyEvent.SetEvent();
            }
            // The close and connect of a socket that another thread replaced
            // since (a reconnect) are that old socket's business only. A
            // connect comes before a close of the same pass: a server that
            // closes right after accepting must leave the link closed.
            if (events.lNetworkEvents & FD_CONNECT) {
                bool current;
                {
                    std::lock_guard state(m_stateLock);
                    current = m_socket.load() == s;
                    if (current && events.iErrorCode[FD_CONNECT_BIT] == 0) m_bClosed = 0;
                }
                if (current) m_connectEvent.SetEvent();
            }
            if (events.lNetworkEvents & FD_CLOSE) {
                bool current;
                {
                    std::lock_guard state(m_stateLock);
                    current = m_socket.load() == s;
                    if (current) m_bClosed = 1;
                }
                m_writeReadyEvent.SetEvent();
                std::lock_guard guard(m_eventLock);
                if (current && m_pOwner.load() != nullptr && m_bStop.load() == 0 && !m_bReleased.load()) {
                    if (Notify(nullptr, 0, NETWORK_NOTIFY_PEER_CLOSED) == 0) goOn = 0;
                }
            }
            if (goOn == 0) {
                m_bStop = 1;
                m_pOwner = nullptr;
            }
        }
    } catch (...) {
        // An error inside the loop ends the reader, as a stop would.
    }
}

std::string CNetWorkConnection::GetLastSocketErrorText() {
    switch (WSAGetLastError()) {
    case WSAEINTR:
        return "WSAEINTR\tThe (blocking) call was canceled through WSACancelBlockingCall.\t";
    case WSAEFAULT:
        return "WSAEFAULT\tThe buf parameter is not completely contained in a valid part of the user address space.";
    case WSAEINVAL:
        return "WSAEINVAL\tThe socket has not been bound with bind, or an unknown flag was specified, or MSG_OOB "
               "was specified for a socket with SO_OOBINLINE enabled or (for byte stream sockets only) len was "
               "zero or negative.\t";
    case WSAECONNABORTED:
        return " \tWSAECONNABORTED\tThe virtual circuit was terminated due to a time-out or other failure. The "
               "application should close the socket as it is no longer usable.";
    case WSAEWOULDBLOCK:
        return " WSAEWOULDBLOCK\tThe socket is marked as nonblocking and the receive operation would block.\t";
    case WSAEINPROGRESS:
        return "WSAEINPROGRESS\tA blocking Windows Sockets 1.1 call is in progress, or the service provider is "
               "still processing a callback function.";
    case WSAENOTSOCK:
        return " WSAENOTSOCK\tThe descriptor s is not a socket.";
    case WSAEOPNOTSUPP:
        return "WSAEOPNOTSUPP\tMSG_OOB was specified, but the socket is not stream-style such as type "
               "SOCK_STREAM, OOB data is not supported in the communication domain associated with this socket, "
               "or the socket is unidirectional and supports only send operations.\t";
    case WSAENETDOWN:
        return "WSAENETDOWN\tThe network subsystem has failed.";
    case WSAENETRESET:
        return " WSAENETRESET\tThe connection has been broken due to the keep-alive activity detecting a failure "
               "while the operation was in progress.";
    case WSAECONNRESET:
        return "WSAECONNRESET Connection dropped..";
    case WSAENOTCONN:
        return "WSAENOTCONN\tThe socket is not connected.";
    case WSAESHUTDOWN:
        return "WSAESHUTDOWN\tThe socket has been shut down; it is not possible to receive on a socket after "
               "shutdown has been invoked with how set to SD_RECEIVE or SD_BOTH.";
    case WSAETIMEDOUT:
        return "WSAETIMEDOUT\tThe connection has been dropped because of a network failure or because the peer "
               "system failed to respond.\t";
    case WSANOTINITIALISED:
        return "WSANOTINITIALISED: A successful WSAStartup call must occur before using this function.";
    case WSAEMSGSIZE:
        return "WSAEMSGSIZE\tThe message is larger than the socket can take in one piece.";
    default:
        return std::string();
    }
}
