// One started server of the log channel: its connection, its observers and
// its channel thread. Internal to the network manager.
//
// The channel thread is the only one that connects and sends: callers hand
// packets over through a bounded backlog (the oldest are dropped and counted
// when it is full) and never wait for the network. While the link is down
// the thread reconnects with a back-off (NetWorkChannel.h) and logs the
// outage once; after every connect it sends the heartbeat at once, then the
// queued packets, each whole. A written packet stays in the backlog until
// the link has lasted the delivery grace past it, and is sent again on the
// next link when this one is lost sooner (NetWorkChannel.h).
#pragma once

#include "CCriticalSection.h"
#include "CINetWorkClient.h"
#include "NetWorkChannel.h"

#include "windows.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CNetWorkConnection;
class CNetWorkManager;
class CObserverBase;
class CTcpConnection;

class CNetWorkClient : public CINetWorkClient {
public:
    // The two heartbeat bytes.
    static constexpr char kHeartbeat[] = "1\n";

    CNetWorkClient(CNetWorkManager* manager, const NetWorkChannelOptions& options);
    // Stops the client (when not done yet) and destroys its connection.
    ~CNetWorkClient() override;

    int OnNotify(CNetWorkConnection* connection, const char* data, int length, int type) override;

    // Takes the (not yet connected) connection, whose target is set, and
    // starts the channel thread. False when the client was stopped
    // meanwhile or the thread cannot start; the caller keeps the connection.
    bool Adopt(CTcpConnection* connection);
    bool HasConnection() const { return m_pConnection.load() != nullptr; }
    // Waits up to `wait` ms for the first connect attempt: true when it
    // connected.
    bool WaitForFirstAttempt(DWORD wait);
    // True on the reader thread of the client's connection (inside Process).
    bool OnReaderThread() const;
    // Queues one block for the channel thread; false when the client has no
    // connection or is stopping. Never waits for the network.
    bool Enqueue(std::string block);
    // Packets given up so far because the backlog was full, before they
    // were known to be delivered.
    uint64_t DroppedPackets() const;
    // Connect attempts so far (the first one included).
    uint64_t ConnectAttempts() const;

    void Attach(CObserverBase* observer);
    void Detach(CObserverBase* observer);

    // Sets the stop flag under the client lock: waits for a delivery in
    // progress (unless called inside it), and no delivery starts after it.
    void StopDelivering();
    // Closes the connection (so no observer is called after this returns),
    // ends the channel thread and empties the observer list. The connection
    // is closed before the client lock is taken: a delivery in progress
    // holds the connection's event lock and then wants the client lock.
    void Stop();

private:
    static DWORD WINAPI ChannelProc(LPVOID param);
    void ChannelLoop();
    // Waits on the queue's condition until `deadline` (GetTickCount64 ms;
    // 0: no deadline), a change or the stop.
    void WaitLocked(std::unique_lock<std::mutex>& lock, uint64_t deadline);
    // All with the queue lock held.
    void FinishFirstAttempt(bool connected);
    void TrimLocked();
    // The link was lost: what it may not have delivered goes first on the
    // next one, in the order it was written.
    void RequeueUnconfirmedLocked();
    // Forgets the packets the link has carried for the grace by `now`
    // (UINT64_MAX: every one).
    void ReleaseDeliveredLocked(uint64_t now);

    CNetWorkManager* m_pManager;
    const NetWorkChannelOptions m_options;
    std::atomic<CTcpConnection*> m_pConnection{nullptr};
    CCriticalSection m_clientLock;
    std::vector<CObserverBase*> m_observers;
    std::atomic<int> m_bStop{0};
    HANDLE m_hChannel = nullptr;

    // The channel's queue and what wakes its thread; never held while the
    // thread connects or sends.
    mutable std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<std::string> m_queue;
    // Written on the current link and not yet past the grace, oldest first.
    struct Written {
        std::string block;
        uint64_t at;  // GetTickCount64 when the write ended
    };
    std::deque<Written> m_unconfirmed;
    // Bytes of m_queue and m_unconfirmed together; the bounds cover both.
    size_t m_queuedBytes = 0;
    uint64_t m_dropped = 0;
    uint64_t m_attempts = 0;
    bool m_linkLost = false;
    bool m_firstAttemptDone = false;
    bool m_firstAttemptConnected = false;
    std::condition_variable m_firstAttempt;
};
