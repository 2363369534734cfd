#include "CTcpConnection.h"

#include <mutex>

CTcpConnection::CTcpConnection(CINetWorkClient* owner) : CNetWorkConnection(owner) {}

CTcpConnection::~CTcpConnection() {
    // The reader thread calls OnRead: it must be gone before this part of
    // the object is.
    Close();
}

int CTcpConnection::Reconnect() {
    m_bClosed = 1;
    return Connect();
}

int CTcpConnection::Connect() {
    if (!LockConnection()) return 0;
    std::lock_guard guard(m_connectionLock, std::adopt_lock);
    if (m_bReleased.load()) return 0;
    if (m_bClosed.load() == 0) return 1;
    // Tells a reconnect on the reader thread to leave it to this one.
    m_bConnecting = true;
    struct ConnectingEnd {
        std::atomic<bool>& flag;
        ~ConnectingEnd() { flag = false; }
    } connectingEnd{m_bConnecting};
    if (!CreateSocket()) return 0;
    if (m_nPort == 0) return 0;
    if (!StartReadThread()) return 0;
    SOCKET s = m_socket.load();
    if (WSAEventSelect(s, m_hNetEvent, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) == SOCKET_ERROR) {
        std::string text = GetLastSocketErrorText();
        Notify(text.c_str(), static_cast<int>(text.size()), NETWORK_NOTIFY_CONNECT_FAILED);
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(m_nPort));
    address.sin_addr.s_addr = inet_addr(m_szAddress);
    // A signal left over from an earlier attempt must not pass for this one.
    m_connectEvent.ResetEvent();
    if (m_bReleased.load()) return 0;
    int result = connect(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address));
    if (result == 0 || WSAGetLastError() == WSAEWOULDBLOCK) {
        // On the reader thread (a reconnect from a notification) nobody
        // else would see the connect: wait for it here, so that a link that
        // came up is not reported as failed after the whole wait.
        if (OnReaderThread()) {
            AwaitConnectOnReader(s, m_dwConnectWait);
        } else {
            m_connectEvent.WaitForEvent(m_dwConnectWait);
        }
        if (m_bReleased.load()) return 0;
        if (m_bClosed.load() == 0) {
            Notify(nullptr, 0, NETWORK_NOTIFY_CONNECTED);
            return 1;
        }
        Notify(nullptr, 0, NETWORK_NOTIFY_CONNECT_FAILED);
        return 0;
    }
    std::string text = GetLastSocketErrorText();
    Notify(text.empty() ? nullptr : text.c_str(), static_cast<int>(text.size()), NETWORK_NOTIFY_CONNECT_FAILED);
    return 0;
}

int CTcpConnection::Send(const char* data, int length) {
    std::lock_guard sending(m_sendLock);
    if (Connect() == 0) return 0;
    return SendOnLink(data, length);
}

int CTcpConnection::SendOnLink(const char* data, int length, bool* cutByStall) {
    std::lock_guard sending(m_sendLock);
    if (cutByStall != nullptr) *cutByStall = false;
    if (length < 0 || (length > 0 && data == nullptr)) return 0;
    if (m_bClosed.load() != 0 || m_bReleased.load()) return 0;
    // A server that has already ended the link (its end is waiting to be
    // read) would take the block into a socket it is about to reset, and the
    // block would be lost: drop the link first, so that it goes out whole on
    // the next one.
    char probe = 0;
    if (length > 0 && recv(m_socket.load(), &probe, 1, MSG_PEEK) == 0) {
        DropLink();
        return 0;
    }
    int sent = 0;
    int result = 0;
    // The peer is there but took no more within the write wait.
    bool stalled = false;
    while (sent < length) {
        if (m_bClosed.load() != 0) break;
        m_bCanWrite = 0;
        m_writeReadyEvent.ResetEvent();
        // Close may have signalled just before the reset: its wake-up is
        // gone, so look at what it set.
        if (m_bReleased.load()) break;
        int written = send(m_socket.load(), data + sent, length - sent, 0);
        if (written != SOCKET_ERROR) {
            sent += written;
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            // The peer does not take more now: wait for room, then go on.
            if (m_writeReadyEvent.WaitForEvent(m_dwWriteWait) == WAIT_OBJECT_0 && m_bCanWrite.load() != 0 &&
                !m_bReleased.load()) {
                continue;
            }
            stalled = m_bClosed.load() == 0 && !m_bReleased.load();
            break;
        }
        switch (error) {
        case WSAENOTSOCK:
        case WSAEADDRNOTAVAIL:
        case WSAENETDOWN:
        case WSAENETRESET:
        case WSAECONNABORTED:
        case WSAECONNRESET:
        case WSAENOTCONN:
        case WSAESHUTDOWN:
            // The link is lost: the next send connects again.
            result = -3;
            break;
        default:
            break;
        }
        DropLink();
        return result;
    }
    if (sent == length) return 1;
    // Part of the block went out: the rest must never be followed by
    // another block on this link, or the server would read the two glued
    // together. The link is dropped; the block goes out whole on the next.
    if (sent > 0) {
        DropLink();
        if (cutByStall != nullptr) *cutByStall = stalled;
    }
    return 0;
}

int CTcpConnection::OnRead() {
    char buffer[kReceiveSize + 1] = {};
    int received = recv(m_socket.load(), buffer, kReceiveSize, 0);
    if (received == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) return 1;
        return Notify(nullptr, 0, NETWORK_NOTIFY_RECEIVE_FAILED);
    }
    if (received == 0) return 1;
    m_pending.append(buffer, static_cast<size_t>(received));
    std::string block;
    block.swap(m_pending);
    return Notify(block.data(), static_cast<int>(block.size()), NETWORK_NOTIFY_RECEIVED);
}
