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

CUserOperateLogFacade::~CUserOperateLogFacade() { WaitForConnect(); }

int CUserOperateLogFacade::Initialize() {
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    // Without a network manager there is nothing to open or attach to.
    if (manager == nullptr) return m_pRegistry == nullptr ? 1 : 0;
    WaitForConnect();  // a second Initialize starts over after the first
    {
        std::lock_guard lock(m_mutex);
        m_connecting = true;
    }
    m_connectThread = std::thread([this, manager] {
        ConnectServer();
        // The server's entry exists now (or never will): attach, then send
        // what was reported meanwhile.
        manager->AttachModule(this, kLogServerId);
        // Reports keep being held until none is left, so that one made while
        // the held ones are sent cannot overtake them.
        for (;;) {
            std::vector<CPacket> held;
            {
                std::lock_guard lock(m_mutex);
                if (m_held.empty()) {
                    m_connecting = false;
                    break;
                }
                held.swap(m_held);
            }
            for (CPacket& packet : held) SendNow(packet);
        }
    });
    return 1;
}

void CUserOperateLogFacade::WaitForConnect() {
    if (m_connectThread.joinable()) m_connectThread.join();
}

void CUserOperateLogFacade::Release() {
    WaitForConnect();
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
    {
        std::lock_guard lock(m_mutex);
        if (m_connecting) {
            // Bounded: a channel that takes long to open costs the oldest reports.
            if (m_held.size() >= kHeldReports) m_held.erase(m_held.begin());
            m_held.push_back(packet);
            return;
        }
    }
    SendNow(packet);
}

void CUserOperateLogFacade::SendNow(CPacket& packet) {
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
