// One connection of the log channel to a log server: connects without
// waiting longer than the connect wait (3000 ms), runs a reader thread that
// waits on the socket's network events and reports received bytes and state
// changes to its owner (CINetWorkClient::OnNotify), sends byte blocks and
// reconnects on demand. CTcpConnection is the implementation.
//
// Threads are never killed: Close wakes every wait of the connection (the
// reader's, a connect in progress, a send waiting for room), then waits for
// the reader thread to return. After Close no notification reaches the
// owner, and the connection refuses to connect again. Close from inside
// OnNotify (on the reader thread, which it cannot wait for) is refused: it
// logs an error and does nothing.
//
// The reader paces its reads (kReadBurst at once, then one every
// kReadInterval ms): a server that sends without end fills its own socket
// buffers and waits, instead of keeping the reader, and a core, busy.
//
// A reconnect that the owner starts from inside a notification runs on the
// reader thread, the thread that handles connect events: it handles its own
// there, so a link that comes up is reported as connected at once instead
// of as failed after the whole connect wait. When another thread is
// connecting already (a send), the reader's reconnect gives 0 at once
// instead: that connect's event comes through the reader, which must not
// wait for the connection lock meanwhile.
#pragma once

#include "CCriticalSection.h"
#include "CINetWorkClient.h"
#include "CSyncEvent.h"
#include "CommExport.h"

#include "windows.h"
#include "winsock2.h"

#include <atomic>
#include <mutex>
#include <string>

// The address record GetAddress fills.
struct NetWorkAddress {
    char szAddress[16];
    int nPort;
};

class COMM_API CNetWorkConnection {
public:
    // Longest address text the connection keeps (dotted-decimal IPv4).
    static constexpr size_t kMaxAddressLength = 15;
    static constexpr DWORD kConnectWait = 3000;
    static constexpr DWORD kWriteWait = 3000;
    static constexpr DWORD kReadWait = 3000;
    static constexpr DWORD kThreadStopWait = 3000;
    // Read pacing: a thousand reads a second after a burst of as many. What
    // a read costs barely depends on its size, so reads are what is paced.
    static constexpr DWORD kReadInterval = 1;
    static constexpr DWORD kReadBurst = 1000;

    explicit CNetWorkConnection(CINetWorkClient* owner);
    virtual ~CNetWorkConnection();
    CNetWorkConnection(const CNetWorkConnection&) = delete;
    CNetWorkConnection& operator=(const CNetWorkConnection&) = delete;

    // 1 when every byte was sent; 0 not connected, timed out or failed;
    // -3 the link is lost.
    virtual int Send(const char* data, int length) = 0;
    virtual void Close();
    virtual void GetAddress(NetWorkAddress* out);
    virtual int CreateSocket();
    virtual int Reconnect() = 0;
    virtual int OnRead() = 0;

    // Connects to `address` (null: the stored one) and `port` (0: the
    // stored one). 0 without doing anything when already connected there,
    // for an address longer than kMaxAddressLength and for one that is not
    // a dotted-decimal IPv4 address.
    int Open(const char* address, unsigned short port);
    // Stores the address and port to connect to later, without connecting;
    // false (nothing stored) for what Open would refuse.
    bool SetTarget(const char* address, unsigned short port);
    // Marks the link as lost and shuts its socket down, so that nothing
    // more goes out on it and the next connect makes a new one.
    void DropLink();
    // The write-ready and connect events; 0 when they cannot be made.
    BOOL CreateEvents();
    bool IsConnected() const { return m_bClosed.load() == 0; }
    // True on this connection's reader thread (inside a notification).
    bool OnReaderThread() const;

    // For tests: shorter waits than the 3000 ms of the channel.
    void SetWaits(DWORD connectWait, DWORD writeWait);

    // The description of the calling thread's last Windows Sockets error.
    static std::string GetLastSocketErrorText();

protected:
    int Notify(const char* data, int length, int type);
    // Starts the reader thread when there is none; false when it cannot.
    bool StartReadThread();
    static DWORD WINAPI ReadThreadProc(LPVOID param);
    void ReadLoop();
    // Takes the connection lock, and true. On the reader thread: false
    // without it while another thread holds it to connect.
    bool LockConnection();
    // A connect made on the reader thread itself (its owner reconnects from
    // a close notification): nobody else would handle the connect event, so
    // this takes the socket's events for at most `wait` ms until the connect
    // shows, and keeps the others for the reader's next pass.
    void AwaitConnectOnReader(SOCKET s, DWORD wait);

    std::atomic<CINetWorkClient*> m_pOwner;
    char m_szAddress[16] = {};
    int m_nPort = 0;
    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    WSAEVENT m_hNetEvent = WSA_INVALID_EVENT;
    CSyncEvent m_writeReadyEvent;
    std::atomic<int> m_bCanWrite{0};
    CSyncEvent m_connectEvent;
    HANDLE m_hReadThread = nullptr;
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bClosed{1};
    CCriticalSection m_connectionLock;
    CCriticalSection m_eventLock;
    // Makes "which socket" and "connected" change together, so that events
    // of a socket that was replaced meanwhile do not pass for the new one's.
    // Never held during a wait.
    std::mutex m_stateLock;
    // Serialises whole sends, so the blocks of two threads never interleave.
    CCriticalSection m_sendLock;
    // Events of m_deferredSocket that AwaitConnectOnReader took out of turn;
    // touched by the reader thread only.
    WSANETWORKEVENTS m_deferred{};
    SOCKET m_deferredSocket = INVALID_SOCKET;
    // When the pacing lets the next read happen (a theoretical arrival
    // time: it runs ahead of the clock by one interval per read); touched by
    // the reader thread only.
    ULONGLONG m_readPace = 0;
    // 0 when a read may happen at `now`, else the milliseconds until one may.
    DWORD ReadPaceWait(ULONGLONG now) const;
    void ChargeRead(ULONGLONG now);
    // Set while a thread connects under the connection lock.
    std::atomic<bool> m_bConnecting{false};
    // Set for good by Close; no connect, send or notification after it.
    std::atomic<bool> m_bReleased{false};
    DWORD m_dwConnectWait = kConnectWait;
    DWORD m_dwWriteWait = kWriteWait;
};
