#include "CNetWorkManager.h"

#include "CLogger.h"
#include "CNetWorkClient.h"
#include "CPacket.h"
#include "CTcpConnection.h"

#include "winsock2.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kTag = "Q7Games";

}  // namespace

CNetWorkManager::CNetWorkManager() : CNetWorkManager(NetWorkChannelOptions{}) {}

namespace {

NetWorkChannelOptions WithWaits(DWORD heartbeatPeriod, DWORD connectWait, DWORD writeWait) {
    NetWorkChannelOptions options;
    options.heartbeatPeriod = heartbeatPeriod;
    options.connectWait = connectWait;
    options.writeWait = writeWait;
    return options;
}

}  // namespace

CNetWorkManager::CNetWorkManager(DWORD heartbeatPeriod, DWORD connectWait, DWORD writeWait)
    : CNetWorkManager(WithWaits(heartbeatPeriod, connectWait, writeWait)) {}

CNetWorkManager::CNetWorkManager(const NetWorkChannelOptions& options) : m_options(options) {}

CNetWorkManager::~CNetWorkManager() {
    StopServers();
    while (m_nSocketStarts > 0) {
        WSACleanup();
        --m_nSocketStarts;
    }
}

int CNetWorkManager::Initialize() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    if (data.wVersion != MAKEWORD(2, 2)) {
        WSACleanup();
        return 0;
    }
    std::lock_guard guard(m_managerLock);
    ++m_nSocketStarts;
    return 1;
}

void CNetWorkManager::Close() {
    if (RefuseStopOnReader("Close")) return;
    StopServers();
    std::lock_guard guard(m_managerLock);
    if (m_nSocketStarts > 0) {
        WSACleanup();
        --m_nSocketStarts;
    }
}

std::shared_ptr<CNetWorkClient> CNetWorkManager::FindClient(int id) {
    std::lock_guard guard(m_managerLock);
    auto found = m_servers.find(id);
    return found == m_servers.end() ? nullptr : found->second;
}

int CNetWorkManager::StartNetWork(int id, const char* address, unsigned short port) {
    if (address == nullptr || *address == '\0' || port == 0) return 0;
    auto client = std::make_shared<CNetWorkClient>(this, m_options);
    {
        std::lock_guard guard(m_managerLock);
        if (m_servers.count(id) != 0) return 0;
        m_servers.emplace(id, client);
    }
    // The channel thread connects; the caller waits a moment only, to learn
    // whether the server answered at once.
    auto* connection = new CTcpConnection(client.get());
    connection->SetWaits(m_options.connectWait, m_options.writeWait);
    if (!connection->CreateEvents() || !connection->SetTarget(address, port) || !client->Adopt(connection)) {
        // A refused address, or stopped meanwhile: the id stays in use
        // without a connection.
        connection->Close();
        delete connection;
        return 0;
    }
    if (client->WaitForFirstAttempt(m_options.startWait)) return 1;
    LOG_WARN(CLogger::getOutPutMsg("log server {} at {}:{} not reached yet; the channel keeps trying"), kTag, id,
             address, port);
    return 0;
}

CNetWorkConnection* CNetWorkManager::CreateConnection(const char* address, unsigned short port,
                                                      CINetWorkClient* owner) {
    if (address == nullptr || *address == '\0') return nullptr;
    std::lock_guard guard(m_creationLock);
    auto* connection = new CTcpConnection(owner);
    connection->SetWaits(m_options.connectWait, m_options.writeWait);
    if (!connection->CreateEvents() || connection->Open(address, port) == 0) {
        connection->Close();
        delete connection;
        return nullptr;
    }
    return connection;
}

int CNetWorkManager::SendPacket(CPacket* packet, int id) {
    if (packet == nullptr) return 0;
    std::shared_ptr<CNetWorkClient> client = FindClient(id);
    if (!client || !client->HasConnection()) return 0;
    std::string text;
    packet->ReadFromJson(text);
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return 0;
    return client->Enqueue(std::move(text)) ? 1 : 0;
}

uint64_t CNetWorkManager::GetDroppedPackets(int id) {
    std::shared_ptr<CNetWorkClient> client = FindClient(id);
    return client ? client->DroppedPackets() : 0;
}

uint64_t CNetWorkManager::GetConnectAttempts(int id) {
    std::shared_ptr<CNetWorkClient> client = FindClient(id);
    return client ? client->ConnectAttempts() : 0;
}

void CNetWorkManager::AttachModule(CObserverBase* observer, int id) {
    std::shared_ptr<CNetWorkClient> client = FindClient(id);
    if (client) client->Attach(observer);
}

void CNetWorkManager::DetachModule(CObserverBase* observer, int id) {
    std::shared_ptr<CNetWorkClient> client = FindClient(id);
    if (client) client->Detach(observer);
}

int CNetWorkManager::StartSendWorkThread() {
    // Every started server runs its own channel thread, heartbeat included;
    // nothing designates a send client.
    return 1;
}

bool CNetWorkManager::RefuseStopOnReader(const char* operation) {
    std::lock_guard guard(m_managerLock);
    for (const auto& entry : m_servers) {
        if (entry.second->OnReaderThread()) {
            LOG_ERROR(CLogger::getOutPutMsg("log channel {} refused: called inside Process of server {}"), kTag,
                      operation, entry.first);
            return true;
        }
    }
    return false;
}

void CNetWorkManager::StopServers() {
    if (RefuseStopOnReader("StopServers")) return;
    // End the deliveries while the servers can still be found: an observer
    // that detaches another from inside Process would otherwise miss the
    // server and leave it on the list, to be called again. Not under the
    // manager lock, which Process may want while the delivery holds on.
    std::vector<std::shared_ptr<CNetWorkClient>> running;
    {
        std::lock_guard guard(m_managerLock);
        for (const auto& entry : m_servers) running.push_back(entry.second);
    }
    for (const auto& client : running) client->StopDelivering();
    std::map<int, std::shared_ptr<CNetWorkClient>> servers;
    {
        std::lock_guard guard(m_managerLock);
        servers.swap(m_servers);
    }
    // In id order; a client still used by a send ends when that send does.
    for (auto& entry : servers) entry.second->Stop();
}
