// The operation-log facade (registry id 8): reports what the user does in the
// client to the operator's log server, one log-channel packet per report on
// server id 2 of the network manager. Initialize opens that channel from the
// log-server address of "JOVCConfig.fig" on a thread of its own, so that the
// start-up never waits for the log server: the network manager's bounded
// first attempt runs there, and a server not reached is tried again by the
// manager's channel in the background. A first attempt that fails is written
// to the file log once. Reports made while the channel is being opened are
// held (at most kHeldReports) and sent once it is.
#pragma once

#include "OperateLogExport.h"

#include "CObserverBase.h"
#include "CSyncEvent.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CPacket.h"

class CFacadeBase;

class OPERATELOG_API CUserOperateLogFacade : public CObserverBase {
public:
    // The log-channel server of the operation log.
    static constexpr int kLogServerId = 2;
    static constexpr size_t kHeldReports = 100;

    explicit CUserOperateLogFacade(CFacadeBase* registry);
    ~CUserOperateLogFacade() override;
    CUserOperateLogFacade(const CUserOperateLogFacade&) = delete;
    CUserOperateLogFacade& operator=(const CUserOperateLogFacade&) = delete;

    // Starts opening the channel in the background (its outcome does not
    // count); then 1 without a registry, 0 when the registry has no network
    // manager (id 0), otherwise 1: the facade is attached to server id 2 as
    // soon as the channel exists.
    int Initialize();
    // Waits for the opening of the channel to end, then detaches from server id 2.
    void Release();
    // Blocks until the background opening of the channel has ended (at
    // once when none runs).
    void WaitForConnect();
    // The log server's packets are ignored.
    void Process(CPacket* packet) override;

    // The login values every later report carries.
    void SetParameter(const std::wstring& uid, const std::wstring& userId, const std::wstring& ip,
                      const std::wstring& version, const std::wstring& loginTime);
    // One report; dropped without a network manager.
    void SendOperateLog(int operateType, int operateNum, bool result, const std::wstring& describe);

private:
    void ConnectServer();
    void SendNow(CPacket& packet);

    std::mutex m_mutex;
    std::thread m_connectThread;
    bool m_connecting = false;
    std::vector<CPacket> m_held;

    CFacadeBase* m_pRegistry;
    CSyncEvent m_event;
    std::wstring m_strUId;
    std::wstring m_strUserId;
    std::wstring m_strIp;
    std::wstring m_strVersion;
    std::wstring m_strLoginTime;
};
