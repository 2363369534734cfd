#include "CNetWorkClient.h"

#include "CLogger.h"
#include "CNetWorkConnection.h"
#include "CObserverBase.h"
#include "CPacket.h"
#include "CTcpConnection.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

namespace {

const char* const kTag = "Q7Games";
constexpr DWORD kThreadStopWait = 3000;

}  // namespace

CNetWorkClient::CNetWorkClient(CNetWorkManager* manager, const NetWorkChannelOptions& options)
    : m_pManager(manager), m_options(options) {}

CNetWorkClient::~CNetWorkClient() {
    Stop();
    delete m_pConnection.exchange(nullptr);
}

bool CNetWorkClient::Adopt(CTcpConnection* connection) {
    std::lock_guard guard(m_clientLock);
    if (m_bStop.load() != 0 || m_hChannel != nullptr) return false;
    m_pConnection = connection;
    m_hChannel = CreateThread(nullptr, 0, &CNetWorkClient::ChannelProc, this, 0, nullptr);
    if (m_hChannel == nullptr) {
        m_pConnection = nullptr;
        LOG_ERROR(CLogger::getOutPutMsg("log channel thread not started"), kTag);
        return false;
    }
    return true;
}

bool CNetWorkClient::WaitForFirstAttempt(DWORD wait) {
    std::unique_lock lock(m_queueLock);
    m_firstAttempt.wait_for(lock, std::chrono::milliseconds(wait),
                            [this] { return m_firstAttemptDone || m_bStop.load() != 0; });
    return m_firstAttemptConnected;
}

void CNetWorkClient::FinishFirstAttempt(bool connected) {
    m_firstAttemptDone = true;
    m_firstAttemptConnected = connected;
    m_firstAttempt.notify_all();
}

bool CNetWorkClient::OnReaderThread() const {
    CNetWorkConnection* connection = m_pConnection.load();
    return connection != nullptr && connection->OnReaderThread();
}

bool CNetWorkClient::Enqueue(std::string block) {
    if (m_pConnection.load() == nullptr) return false;
    {
        std::lock_guard lock(m_queueLock);
        if (m_bStop.load() != 0) return false;
        m_queuedBytes += block.size();
        m_queue.push_back(std::move(block));
        TrimLocked();
    }
    m_queueChanged.notify_all();
    return true;
}

void CNetWorkClient::TrimLocked() {
    // Oldest first: what was written (and may not have arrived) before what
    // waits.
    while (m_unconfirmed.size() + m_queue.size() > m_options.queuePackets || m_queuedBytes > m_options.queueBytes) {
        if (!m_unconfirmed.empty()) {
            m_queuedBytes -= m_unconfirmed.front().block.size();
            m_unconfirmed.pop_front();
        } else if (!m_queue.empty()) {
            m_queuedBytes -= m_queue.front().size();
            m_queue.pop_front();
        } else {
            break;
        }
        ++m_dropped;
    }
}

void CNetWorkClient::RequeueUnconfirmedLocked() {
    while (!m_unconfirmed.empty()) {
        m_queue.push_front(std::move(m_unconfirmed.back().block));
        m_unconfirmed.pop_back();
    }
}

void CNetWorkClient::ReleaseDeliveredLocked(uint64_t now) {
    while (!m_unconfirmed.empty() && now >= m_unconfirmed.front().at &&
           now - m_unconfirmed.front().at >= m_options.deliveryGrace) {
        m_queuedBytes -= m_unconfirmed.front().block.size();
        m_unconfirmed.pop_front();
    }
}

uint64_t CNetWorkClient::DroppedPackets() const {
    std::lock_guard lock(m_queueLock);
    return m_dropped;
}

uint64_t CNetWorkClient::ConnectAttempts() const {
    std::lock_guard lock(m_queueLock);
    return m_attempts;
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
            // The link is broken even when no close event follows.
            if (connection != nullptr) connection->DropLink();
            [[fallthrough]];
        case NETWORK_NOTIFY_PEER_CLOSED: {
            // The channel thread reconnects, at its own pace: reconnecting
            // here would tie up the reader and bypass the back-off.
            {
                std::lock_guard lock(m_queueLock);
                m_linkLost = true;
            }
            m_queueChanged.notify_all();
            break;
        }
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
    HANDLE channel;
    {
        std::lock_guard guard(m_clientLock);
        m_bStop = 1;
        connection = m_pConnection.load();
        channel = m_hChannel;
        m_hChannel = nullptr;
    }
    {
        // Taken once so that a thread between its stop check and its wait
        // cannot miss the wake-up below.
        std::lock_guard lock(m_queueLock);
    }
    m_queueChanged.notify_all();
    m_firstAttempt.notify_all();
    // Closing wakes the channel thread in a connect or a send.
    if (connection != nullptr) connection->Close();
    if (channel != nullptr) {
        if (WaitForSingleObject(channel, kThreadStopWait) == WAIT_TIMEOUT) {
            LOG_WARN(CLogger::getOutPutMsg("log channel thread still busy after {} ms; waiting for it"), kTag,
                     kThreadStopWait);
            WaitForSingleObject(channel, INFINITE);
        }
        CloseHandle(channel);
    }
    std::lock_guard guard(m_clientLock);
    m_observers.clear();
}

DWORD WINAPI CNetWorkClient::ChannelProc(LPVOID param) {
    static_cast<CNetWorkClient*>(param)->ChannelLoop();
    return 0;
}

void CNetWorkClient::WaitLocked(std::unique_lock<std::mutex>& lock, uint64_t deadline) {
    if (m_bStop.load() != 0 || m_linkLost) return;
    if (deadline == 0) {
        m_queueChanged.wait(lock);
        return;
    }
    const uint64_t now = GetTickCount64();
    if (deadline <= now) return;
    m_queueChanged.wait_for(lock, std::chrono::milliseconds(deadline - now));
}

void CNetWorkClient::ChannelLoop() {
    CTcpConnection* connection = m_pConnection.load();
    if (connection == nullptr) return;
    NetWorkAddress target{};
    connection->GetAddress(&target);
    CReconnectBackoff backoff(m_options.backoffFirst, m_options.backoffMost, m_options.stableAfter);
    bool first = true;
    bool up = false;
    uint64_t upSince = 0;
    uint64_t nextAttempt = 0;
    uint64_t nextHeartbeat = 0;
    // An outage is logged once when it starts and once when it is over.
    bool outage = false;
    uint64_t attemptsAtOutage = 0;
    // Packets given up before the loss was seen (written on a link that was
    // already gone) belong to the outage too: each report counts every drop
    // since the one before.
    uint64_t droppedReported = 0;
    auto startOutage = [&](const char* how) {
        if (outage) return;
        outage = true;
        attemptsAtOutage = m_attempts;
        LOG_WARN(CLogger::getOutPutMsg("log server {}:{} {}; reconnecting with a back-off of up to {} ms"), kTag,
                 target.szAddress, target.nPort, how, m_options.backoffMost);
    };

    std::unique_lock lock(m_queueLock);
    while (m_bStop.load() == 0) {
        uint64_t now = GetTickCount64();
        if (up && (m_linkLost || !connection->IsConnected())) {
            up = false;
            m_linkLost = false;
            RequeueUnconfirmedLocked();
            const bool lasted = backoff.IsStable(upSince, now);
            nextAttempt = backoff.OnLinkLost(upSince, now);
            if (!lasted) startOutage("closes the link right after connecting");
        }
        if (!up) {
            if (now < nextAttempt) {
                WaitLocked(lock, nextAttempt);
                m_linkLost = false;
                continue;
            }
            ++m_attempts;
            lock.unlock();
            const int opened = connection->Open(nullptr, 0);
            const bool connected = opened == 1 || connection->IsConnected();
            lock.lock();
            now = GetTickCount64();
            if (first) {
                first = false;
                FinishFirstAttempt(connected);
            }
            if (m_bStop.load() != 0) break;
            if (connected) {
                up = true;
                upSince = now;
                nextHeartbeat = now;
                m_linkLost = false;
            } else {
                nextAttempt = backoff.OnConnectFailed(now);
                startOutage("is not reachable");
            }
            continue;
        }
        // The link is up now, so it has carried these for their grace.
        ReleaseDeliveredLocked(now);
        if (outage && backoff.IsStable(upSince, now)) {
            outage = false;
            backoff.Reset();
            LOG_WARN(CLogger::getOutPutMsg("log server {}:{} reached again after {} attempts; {} packets dropped "
                                           "meanwhile"),
                     kTag, target.szAddress, target.nPort, m_attempts - attemptsAtOutage, m_dropped - droppedReported);
            droppedReported = m_dropped;
        }
        const bool heartbeat = now >= nextHeartbeat;
        std::string block;
        if (!heartbeat) {
            if (m_queue.empty()) {
                uint64_t deadline = nextHeartbeat;
                if (outage) deadline = std::min<uint64_t>(deadline, upSince + m_options.stableAfter);
                if (!m_unconfirmed.empty()) {
                    deadline = std::min<uint64_t>(deadline, m_unconfirmed.front().at + m_options.deliveryGrace);
                }
                WaitLocked(lock, deadline);
                continue;
            }
            block = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= block.size();
        }
        lock.unlock();
        bool cutByStall = false;
        const int result =
            heartbeat ? connection->SendOnLink(kHeartbeat, static_cast<int>(sizeof kHeartbeat - 1), &cutByStall)
                      : connection->SendOnLink(block.data(), static_cast<int>(block.size()), &cutByStall);
        lock.lock();
        now = GetTickCount64();
        if (heartbeat) nextHeartbeat = now + m_options.heartbeatPeriod;
        if (result == 1) {
            if (!heartbeat) {
                // Kept until the link has lasted the grace past it: a server
                // that closes meanwhile may never have read it.
                m_queuedBytes += block.size();
                m_unconfirmed.push_back(Written{std::move(block), now});
                TrimLocked();
            }
            continue;
        }
        if (!heartbeat) {
            // Not sent, or sent in part on a link that is now dropped: the
            // packet goes out whole on the next try, unless newer ones
            // pushed it out meanwhile.
            m_queuedBytes += block.size();
            m_queue.push_front(std::move(block));
            TrimLocked();
        }
        if (cutByStall && !m_linkLost) {
            // Dropped by this side because the server stopped taking data:
            // it did not end the link, and what was written whole before the
            // cut still reaches it as it reads on. Sending that again would
            // let a slow server hold the channel in a loop of resends.
            ReleaseDeliveredLocked(UINT64_MAX);
        }
        // A peer that takes nothing leaves the link up: pause a little
        // before the next try instead of spinning on it.
        if (connection->IsConnected()) WaitLocked(lock, now + std::min<DWORD>(m_options.writeWait, 100));
    }
    if (first) FinishFirstAttempt(false);
}
