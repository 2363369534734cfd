#include "CMessageBoxFacade.h"

#include "CClearAcheWindow.h"
#include "CExitFullScreenWindow.h"
#include "CFacadeBase.h"
#include "CMessageBoxWindow.h"
#include "CNetWorkManager.h"
#include "CRichMessageBoxWindow.h"

#include <WinUser.h>

#include <memory>

CMessageBoxFacade::CMessageBoxFacade(CFacadeBase* host) : m_pHost(host) {}

CMessageBoxFacade::~CMessageBoxFacade() = default;

int CMessageBoxFacade::Initialize() {
    if (m_pHost == nullptr) return 1;
    CNetWorkManager* network = FacadeOf<CNetWorkManager>(m_pHost);
    if (network == nullptr) return 0;
    network->AttachModule(this, kServerId);
    return 1;
}

void CMessageBoxFacade::Release() {
    if (m_pExitFullScreenWindow != nullptr) {
        HWND bar = m_pExitFullScreenWindow->GetHWND();
        if (bar != nullptr && IsWindow(bar)) DestroyWindow(bar);
        delete m_pExitFullScreenWindow;
        m_pExitFullScreenWindow = nullptr;
    }
    if (CNetWorkManager* network = FacadeOf<CNetWorkManager>(m_pHost)) network->DetachModule(this, kServerId);
    m_trayIcon.Close();
}

void CMessageBoxFacade::Process(CPacket*) {}

MessageBoxResult CMessageBoxFacade::CreateMessageBoxWindow(MessageBoxType type, const std::wstring& title,
                                                           const std::wstring& content, HWND owner) {
    auto window = std::make_unique<CMessageBoxWindow>(m_pHost);
    return window->CreateMessageBoxWindow(type, title, content, owner);
}

MessageBoxResult CMessageBoxFacade::CreateRichMessageBoxWindow(RichMessageBoxType type, const std::wstring& title,
                                                               const std::wstring& content, HWND owner) {
    auto window = std::make_unique<CRichMessageBoxWindow>(m_pHost);
    return window->CreateMessageBoxWindow(type, title, content, owner);
}

MessageBoxResult CMessageBoxFacade::CreateClearAcheWindow(HWND owner) {
    auto* window = new CClearAcheWindow(m_pHost);
    MessageBoxResult result = window->CreateClearAcheWindow(owner);
    delete window;
    return result;
}

void CMessageBoxFacade::CreateExitFullScreenWindow(HWND parent) {
    if (m_pExitFullScreenWindow == nullptr) {
        m_pExitFullScreenWindow = new CExitFullScreenWindow(m_pHost);
        if (m_pExitFullScreenWindow->Create(parent, _T(""), WS_POPUP, 0) == nullptr) {
            delete m_pExitFullScreenWindow;
            m_pExitFullScreenWindow = nullptr;
            return;
        }
    }
    RECT client{};
    GetClientRect(parent, &client);
    HWND bar = m_pExitFullScreenWindow->GetHWND();
    MoveWindow(bar, (client.right - client.left) / 2 - 50, 20, 100, 30, TRUE);
    m_pExitFullScreenWindow->ShowWindow(true);
}

int CMessageBoxFacade::SetNotifyIcon(HWND owner, const wchar_t* tip) {
    m_trayIcon.Init(owner, tip);
    return 1;
}
