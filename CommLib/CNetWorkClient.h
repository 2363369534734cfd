// One started server of the log channel: its connection, its observers and
// its heartbeat thread. Internal to the network manager.
#pragma once

#include "CCriticalSection.h"
#include "CINetWorkClient.h"
#include "CSyncEvent.h"

#include "windows.h"

#include <atomic>
#include <vector>

class CNetWorkConnection;
class CNetWorkManager;
class CObserverBase;

class CNetWorkClient : public CINetWorkClient {
public:
    // The two heartbeat bytes.
    static constexpr char kHeartbeat[] = "1\n";

    CNetWorkClient(CNetWorkManager* manager, DWORD heartbeatPeriod);
    // Stops the client (when not done yet) and destroys its connection.
    ~CNetWorkClient() override;

    int OnNotify(CNetWorkConnection* connection, const char* data, int length, int type) override;

    // Takes the connection and starts the heartbeat. False when the client
    // was stopped meanwhile; the caller keeps the connection then.
    bool Adopt(CNetWorkConnection* connection);
    bool HasConnection() const { return m_pConnection.load() != nullptr; }
    // True on the reader thread of the client's connection (inside Process).
    bool OnReaderThread() const;
    // The connection's Send; 0 without a connection.
    int Send(const char* data, int length);
    // Starts the heartbeat thread when it is not running.
    bool StartHeartbeat();

    void Attach(CObserverBase* observer);
    void Detach(CObserverBase* observer);

    // Sets the stop flag under the client lock: waits for a delivery in
    // progress (unless called inside it), and no delivery starts after it.
    void StopDelivering();
    // Closes the connection (so no observer is called after this returns),
    // ends the heartbeat and empties the observer list. The connection is
    // closed before the client lock is taken: a delivery in progress holds
    // the connection's event lock and then wants the client lock.
    void Stop();

private:
    static DWORD WINAPI HeartbeatProc(LPVOID param);
    void HeartbeatLoop();

    CNetWorkManager* m_pManager;
    std::atomic<CNetWorkConnection*> m_pConnection{nullptr};
    CCriticalSection m_clientLock;
    std::vector<CObserverBase*> m_observers;
    std::atomic<int> m_bStop{0};
    HANDLE m_hHeartbeat = nullptr;
    // Wakes the heartbeat's pause when the client stops.
    CSyncEvent m_wake;
    const DWORD m_dwHeartbeatPeriod;
};
