// The operation-log facade (registry id 8): reports what the user does in the
// client to the operator's log server, one log-channel packet per report on
// server id 2 of the network manager. Initialize opens that channel from the
// log-server address of "JOVCConfig.fig"; a channel that cannot be opened is
// written to the file log once and every later report is dropped silently.
#pragma once

#include "OperateLogExport.h"

#include "CObserverBase.h"
#include "CSyncEvent.h"

#include <string>

class CFacadeBase;
class CPacket;

class OPERATELOG_API CUserOperateLogFacade : public CObserverBase {
public:
    // The log-channel server of the operation log.
    static constexpr int kLogServerId = 2;

    explicit CUserOperateLogFacade(CFacadeBase* registry);
    ~CUserOperateLogFacade() override;
    CUserOperateLogFacade(const CUserOperateLogFacade&) = delete;
    CUserOperateLogFacade& operator=(const CUserOperateLogFacade&) = delete;

    // Opens the channel (its outcome does not count); then 1 without a
    // registry, 0 when the registry has no network manager (id 0),
    // otherwise attaches this facade to server id 2 and gives 1.
    int Initialize();
    // Detaches from server id 2.
    void Release();
    // The log server's packets are ignored.
    void Process(CPacket* packet) override;

    // The login values every later report carries.
    void SetParameter(const std::wstring& uid, const std::wstring& userId, const std::wstring& ip,
                      const std::wstring& version, const std::wstring& loginTime);
    // One report; dropped without a network manager.
    void SendOperateLog(int operateType, int operateNum, bool result, const std::wstring& describe);

private:
    void ConnectServer();

    CFacadeBase* m_pRegistry;
    CSyncEvent m_event;
    std::wstring m_strUId;
    std::wstring m_strUserId;
    std::wstring m_strIp;
    std::wstring m_strVersion;
    std::wstring m_strLoginTime;
};
