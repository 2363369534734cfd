// The client of the log channel (facade id 0): plain TCP connections to the
// operator's log servers, one per server id. Each started server has a
// connection, a list of observers and a channel thread that owns the link:
// it connects, sends "1\n" after every connect and then every 60 s, sends
// the queued packets and reconnects with a back-off while the server is
// away (NetWorkChannel.h). Every packet goes out as its JSON text and a line
// feed, whole; every block that arrives is parsed as one packet and handed
// to the observers of that server (on the connection's reader thread).
//
// No caller waits for the network: SendPacket queues (a bounded queue that
// drops its oldest packets and counts them), and StartNetWork waits a
// moment only (startWait) for the first connect.
//
// Locks: the manager lock guards the server map only and is never held
// while a client is stopped or a packet is sent, so an observer may call
// back into the manager (send, attach, detach) from Process. Close and
// StopServers from inside Process (on a reader thread of this manager) are
// refused: they log an error and do nothing.
#pragma once

#include "CCriticalSection.h"
#include "CommExport.h"
#include "NetWorkChannel.h"

#include "windows.h"

#include <cstdint>
#include <map>
#include <memory>

class CINetWorkClient;
class CNetWorkClient;
class CNetWorkConnection;
class CObserverBase;
class CPacket;

class COMM_API CNetWorkManager {
public:
    static constexpr DWORD kHeartbeatPeriod = 60000;

    CNetWorkManager();
    // For tests: a shorter heartbeat period and shorter connection waits
    // than the channel's 60000, 3000 and 3000 ms.
    CNetWorkManager(DWORD heartbeatPeriod, DWORD connectWait, DWORD writeWait);
    // For tests: every knob of the channel.
    explicit CNetWorkManager(const NetWorkChannelOptions& options);
    // Stops the servers that are still running.
    virtual ~CNetWorkManager();
    CNetWorkManager(const CNetWorkManager&) = delete;
    CNetWorkManager& operator=(const CNetWorkManager&) = delete;

    // A connected connection to `address`:`port` owned by `owner`, or null
    // (empty address, an address longer than 15 characters, connecting
    // failed or took longer than the connect wait). It waits for the
    // connect; StartNetWork does not use it.
    virtual CNetWorkConnection* CreateConnection(const char* address, unsigned short port, CINetWorkClient* owner);

    // 1 when Windows Sockets 2.2 started, else 0.
    int Initialize();
    // Stops every server, then Windows Sockets.
    void Close();

    // Starts server `id` at `address` (IPv4 text) and `port`: 1 when
    // connected within the start wait. 0 for an empty address or port 0
    // (nothing is entered), an id already started, an address that is no
    // IPv4 address (the id then stays in use without a connection: sends to
    // it give 0), or a server not reached within the start wait: its
    // channel keeps trying in the background and takes packets meanwhile.
    int StartNetWork(int id, const char* address, unsigned short port);
    // 1 when the packet's text was queued for server `id` (it goes out as
    // soon as the link allows); 0 for no packet, an id never started or
    // without a connection. Never waits for the network.
    int SendPacket(CPacket* packet, int id);
    // Packets of server `id` dropped because its queue was full, and its
    // connect attempts so far; 0 for an id never started.
    uint64_t GetDroppedPackets(int id);
    uint64_t GetConnectAttempts(int id);
    // Appends `observer` to the observers of server `id`; nothing when the
    // id was never started. The same observer may be attached twice.
    void AttachModule(CObserverBase* observer, int id);
    // Removes the first entry of `observer`. When it returns, the observer
    // is no longer called (unless it detached itself from inside Process).
    void DetachModule(CObserverBase* observer, int id);
    // Always 1: every server's channel thread sends its own heartbeat.
    int StartSendWorkThread();
    // Closes every server's connection, ends its threads and forgets the
    // servers; Windows Sockets stay started. Public: the updater's copy of
    // the manager is only ever stopped this way.
    void StopServers();

private:
    std::shared_ptr<CNetWorkClient> FindClient(int id);
    // True (after logging an error) on the reader thread of one of the
    // servers: stopping there would destroy the client under its reader.
    bool RefuseStopOnReader(const char* operation);

    CCriticalSection m_managerLock;
    std::map<int, std::shared_ptr<CNetWorkClient>> m_servers;
    CCriticalSection m_creationLock;
    int m_nSocketStarts = 0;
    const NetWorkChannelOptions m_options;
};
