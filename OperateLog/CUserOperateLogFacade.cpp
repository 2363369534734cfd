#include "CUserOperateLogFacade.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CNetWorkManager.h"
#include "CPacket.h"
#include "CPacketMaker.h"
#include "CVYLConfig.h"

CUserOperateLogFacade::CUserOperateLogFacade(CFacadeBase* registry) : m_pRegistry(registry) {
    m_event.Create(nullptr, FALSE);
}

CUserOperateLogFacade::~CUserOperateLogFacade() = default;

int CUserOperateLogFacade::Initialize() {
    ConnectServer();
    if (m_pRegistry == nullptr) return 1;
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    if (manager == nullptr) return 0;
    manager->AttachModule(this, kLogServerId);
    return 1;
}

void CUserOperateLogFacade::Release() {
    if (CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry)) manager->DetachModule(this, kLogServerId);
}

void CUserOperateLogFacade::Process(CPacket*) {}

void CUserOperateLogFacade::SetParameter(const std::wstring& uid, const std::wstring& userId, const std::wstring& ip,
                                         const std::wstring& version, const std::wstring& loginTime) {
    m_strUId = uid;
    m_strUserId = userId;
    m_strIp = ip;
    m_strVersion = version;
    m_strLoginTime = loginTime;
}

void CUserOperateLogFacade::SendOperateLog(int operateType, int operateNum, bool result, const std::wstring& describe) {
    CPacket packet;
    CPacketMaker::MakeUserLogPacket(packet, m_strUId.c_str(), m_strUserId.c_str(), m_strIp.c_str(),
                                    m_strLoginTime.c_str(), m_strVersion.c_str(), operateType, operateNum, result,
                                    describe.c_str());
    if (CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry)) manager->SendPacket(&packet, kLogServerId);
}

void CUserOperateLogFacade::ConnectServer() {
    CVYLConfig config;
    // Without the configuration (or its "ToolTip") there is no address to use.
    if (!config.LoadConfig()) return;
    std::string address = CCharacterConversion::GetAnsiFromeUnicode(config.LogServerIp);
    // A port out of range is no port (rather than another one by truncation).
    unsigned short port =
        config.LogServerPort > 0 && config.LogServerPort <= 65535 ? static_cast<unsigned short>(config.LogServerPort) : 0;
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    if (manager == nullptr) return;
    if (manager->StartNetWork(kLogServerId, address.c_str(), port) != 0) return;
    if (auto* log = FacadeOf<CLogHelper>(m_pRegistry))
        log->Error(L"User Operate Log", L"CUserOperateLogFacade::ConnectServer");
}
