#include "CNetWorkClient.h"

#include "CLogger.h"
#include "CNetWorkConnection.h"
#include "CObserverBase.h"
#include "CPacket.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace {

const char* const kTag = "Q7Games";
constexpr DWORD kThreadStopWait = 3000;

}  // namespace

CNetWorkClient::CNetWorkClient(CNetWorkManager* manager, DWORD heartbeatPeriod)
    : m_pManager(manager), m_wake(nullptr, TRUE), m_dwHeartbeatPeriod(heartbeatPeriod) {}

CNetWorkClient::~CNetWorkClient() {
    Stop();
    delete m_pConnection.exchange(nullptr);
}

bool CNetWorkClient::Adopt(CNetWorkConnection* connection) {
    std::lock_guard guard(m_clientLock);
    if (m_bStop.load() != 0) return false;
    m_pConnection = connection;
    StartHeartbeat();
    return true;
}

bool CNetWorkClient::StartHeartbeat() {
    std::lock_guard guard(m_clientLock);
    if (m_hHeartbeat != nullptr) return true;
    if (m_bStop.load() != 0) return false;
    m_hHeartbeat = CreateThread(nullptr, 0, &CNetWorkClient::HeartbeatProc, this, 0, nullptr);
    if (m_hHeartbeat == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("log channel heartbeat thread not started"), kTag);
        return false;
    }
    return true;
}

bool CNetWorkClient::OnReaderThread() const {
    CNetWorkConnection* connection = m_pConnection.load();
    return connection != nullptr && connection->OnReaderThread();
}

int CNetWorkClient::Send(const char* data, int length) {
    CNetWorkConnection* connection = m_pConnection.load();
    if (connection == nullptr) return 0;
    return connection->Send(data, length);
}

void CNetWorkClient::Attach(CObserverBase* observer) {
    std::lock_guard guard(m_clientLock);
    m_observers.push_back(observer);
}

void CNetWorkClient::Detach(CObserverBase* observer) {
    std::lock_guard guard(m_clientLock);
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end()) m_observers.erase(it);
}

int CNetWorkClient::OnNotify(CNetWorkConnection* connection, const char* data, int length, int type) {
    try {
        switch (type) {
        case NETWORK_NOTIFY_RECEIVED: {
            std::lock_guard guard(m_clientLock);
            if (m_bStop.load() != 0) break;
            CPacket packet;
            // A block that is no packet still reaches the observers, as an
            // empty packet.
            packet.WriteToJson(std::string(data != nullptr ? data : "", data != nullptr && length > 0 ? length : 0));
            // A copy: an observer may attach or detach while it is called.
            // One that was detached meanwhile (by another observer) is
            // skipped: its owner may have deleted it.
            std::vector<CObserverBase*> observers = m_observers;
            for (CObserverBase* observer : observers) {
                if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) continue;
                observer->Process(&packet);
            }
            break;
        }
        case NETWORK_NOTIFY_RECEIVE_FAILED:
        case NETWORK_NOTIFY_PEER_CLOSED:
            if (m_bStop.load() == 0 && connection != nullptr) connection->Open(nullptr, 0);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        LOG_ERROR(CLogger::getOutPutMsg("log channel notification {} failed: {}"), kTag, type, error.what());
    } catch (...) {
        LOG_ERROR(CLogger::getOutPutMsg("log channel notification {} failed"), kTag, type);
    }
    return 1;
}

void CNetWorkClient::StopDelivering() {
    std::lock_guard guard(m_clientLock);
    m_bStop = 1;
}

void CNetWorkClient::Stop() {
    CNetWorkConnection* connection;
    HANDLE heartbeat;
    {
        std::lock_guard guard(m_clientLock);
        m_bStop = 1;
        connection = m_pConnection.load();
        heartbeat = m_hHeartbeat;
        m_hHeartbeat = nullptr;
    }
    m_wake.SetEvent();
    // Closing wakes a heartbeat that is connecting or sending.
    if (connection != nullptr) connection->Close();
    if (heartbeat != nullptr) {
        if (WaitForSingleObject(heartbeat, kThreadStopWait) == WAIT_TIMEOUT) {
            LOG_WARN(CLogger::getOutPutMsg("log channel heartbeat still busy after {} ms; waiting for it"), kTag,
                     kThreadStopWait);
            WaitForSingleObject(heartbeat, INFINITE);
        }
        CloseHandle(heartbeat);
    }
    std::lock_guard guard(m_clientLock);
    m_observers.clear();
}

DWORD WINAPI CNetWorkClient::HeartbeatProc(LPVOID param) {
    static_cast<CNetWorkClient*>(param)->HeartbeatLoop();
    return 0;
}

void CNetWorkClient::HeartbeatLoop() {
    while (m_bStop.load() == 0) {
        CNetWorkConnection* connection = m_pConnection.load();
        if (connection != nullptr) connection->Send(kHeartbeat, static_cast<int>(sizeof kHeartbeat - 1));
        if (m_bStop.load() != 0) break;
        m_wake.WaitForEvent(m_dwHeartbeatPeriod);
    }
}
