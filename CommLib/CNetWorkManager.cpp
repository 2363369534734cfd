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
#include <vector>

namespace {

const char* const kTag = "Q7Games";

}  // namespace

CNetWorkManager::CNetWorkManager()
    : CNetWorkManager(kHeartbeatPeriod, CNetWorkConnection::kConnectWait, CNetWorkConnection::kWriteWait) {}

CNetWorkManager::CNetWorkManager(DWORD heartbeatPeriod, DWORD connectWait, DWORD writeWait)
    : m_dwHeartbeatPeriod(heartbeatPeriod), m_dwConnectWait(connectWait), m_dwWriteWait(writeWait) {}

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
    auto client = std::make_shared<CNetWorkClient>(this, m_dwHeartbeatPeriod);
    {
        std::lock_guard guard(m_managerLock);
        if (m_servers.count(id) != 0) return 0;
        m_servers.emplace(id, client);
    }
    // Connecting can take the whole connect wait: not under the manager lock.
    CNetWorkConnection* connection = CreateConnection(address, port, client.get());
    if (connection == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg("log server {} at {}:{} not reached"), kTag, id, address, port);
        return 0;
    }
    if (!client->Adopt(connection)) {
        // Stopped while it was connecting.
        delete connection;
        return 0;
    }
    return 1;
}

CNetWorkConnection* CNetWorkManager::CreateConnection(const char* address, unsigned short port,
                                                      CINetWorkClient* owner) {
    if (address == nullptr || *address == '\0') return nullptr;
    std::lock_guard guard(m_creationLock);
    auto* connection = new CTcpConnection(owner);
    connection->SetWaits(m_dwConnectWait, m_dwWriteWait);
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
    if (text.size() > static_cast<size_t>(INT_MAX)) return 0;
    std::vector<char> buffer(text.size() + 1, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    return client->Send(buffer.data(), static_cast<int>(text.size())) == 1 ? 1 : 0;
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
    if (m_pSendClient != nullptr) m_pSendClient->StartHeartbeat();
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
