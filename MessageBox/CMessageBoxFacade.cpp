/*
 * Opens the client's small windows on request and keeps the tray icon. Message boxes live for one
 * call, while the clear-cache and about windows are also remembered during their modal loop, so
 * that a second request finds the open one. The exit-full-screen bar is created once and reused
 * until Release. The guide bubbles additionally leave a mark in the client configuration, which
 * GetToolTipType reads back.
 */
#include "CMessageBoxFacade.h"

#include "CAboutQ7gamesWindow.h"
#include "CClearAcheWindow.h"
#include "CExitFullScreenWindow.h"
#include "CFacadeBase.h"
#include "CMessageBoxWindow.h"
#include "CNetWorkManager.h"
#include "CRichMessageBoxWindow.h"
#include "CTrayMenu.h"
#include "CUserGuidanceWindow.h"
#include "CVYLConfig.h"

#include <WinUser.h>

#include <cwctype>
#include <memory>
#include <string>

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
        // The window is destroyed before its object, because the object handles the window's last
        // messages. Clearing the pointer afterwards lets a second Release skip this block.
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
    // The box runs modally inside the call, so it can be freed as soon as the call returns.
    auto window = std::make_unique<CMessageBoxWindow>(m_pHost);
    return window->CreateMessageBoxWindow(type, title, content, owner);
}

MessageBoxResult CMessageBoxFacade::CreateRichMessageBoxWindow(RichMessageBoxType type, const std::wstring& title,
                                                               const std::wstring& content, HWND owner) {
    auto window = std::make_unique<CRichMessageBoxWindow>(m_pHost);
    return window->CreateMessageBoxWindow(type, title, content, owner);
}

namespace {

// A small window asked for again while it is open is shown, not doubled.
void BringToFront(DuiLib::WindowImplBase* window) {
    // The handle can still be null, since callers store the pointer before the window is created.
    HWND hwnd = window ? window->GetHWND() : nullptr;
    if (hwnd == nullptr || !IsWindow(hwnd)) return;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
}

}  // namespace

MessageBoxResult CMessageBoxFacade::CreateClearAcheWindow(HWND owner) {
    if (m_pClearAcheWindow != nullptr) {
        BringToFront(m_pClearAcheWindow);
        return MBR_CLOSED;
    }
    auto* window = new CClearAcheWindow(m_pHost);
    // Stored before the modal loop starts: the loop keeps handling messages, so this method can be
    // entered again while the first call is still waiting. The pointer is cleared before the
    // object is deleted.
    m_pClearAcheWindow = window;
    MessageBoxResult result = window->CreateClearAcheWindow(owner);
    m_pClearAcheWindow = nullptr;
    delete window;
    return result;
}

void CMessageBoxFacade::CreateExitFullScreenWindow(HWND parent) {
    if (m_pExitFullScreenWindow == nullptr) {
        m_pExitFullScreenWindow = new CExitFullScreenWindow(m_pHost);
        if (m_pExitFullScreenWindow->Create(parent, _T(""), WS_POPUP, 0) == nullptr) {
            // A failed attempt leaves no pointer behind, so the next request tries to create the
            // bar again.
            delete m_pExitFullScreenWindow;
            m_pExitFullScreenWindow = nullptr;
            return;
        }
    }
    RECT client{};
    GetClientRect(parent, &client);
    HWND bar = m_pExitFullScreenWindow->GetHWND();
    // Centred at the top, as large as its skin makes it (room for the
    // longest translation of its text).
    SIZE size = m_pExitFullScreenWindow->GetPaintManager()->GetInitSize();
    if (size.cx <= 0 || size.cy <= 0) size = SIZE{100, 30};
    // Half of the spare width goes on each side: a client width of 1920 and a bar of 100 give x =
    // 910.
    MoveWindow(bar, ((client.right - client.left) - size.cx) / 2, 20, size.cx, size.cy, TRUE);
    // Showing the bar also gives it the focus; losing that focus later is what hides it.
    m_pExitFullScreenWindow->ShowWindow(true);
}

int CMessageBoxFacade::SetNotifyIcon(HWND owner, const wchar_t* tip) {
    m_trayIcon.Init(owner, tip);
    return 1;
}

int CMessageBoxFacade::CreateTrayMenu(HWND owner, DuiLib::CPaintManagerUI* ownerPaint, POINT point) {
    auto* menu = new CTrayMenu(owner, m_pHost);
    // A menu that cannot be built frees itself.
    menu->Init(nullptr, CTrayMenu::kSkinFile, point, ownerPaint, nullptr,
               DuiLib::eMenuAlignment_Right | DuiLib::eMenuAlignment_Bottom);
    return 1;
}

void CMessageBoxFacade::CreateAboutQ7gamesWindow(HWND owner) {
    if (m_pAboutWindow != nullptr) {
        BringToFront(m_pAboutWindow);
        return;
    }
    auto* window = new CAboutQ7gamesWindow(m_pHost);
    m_pAboutWindow = window;
    // The desktop shows the window text as the title: the player's language.
    const DuiLib::CDuiString title = DuiLib::CResourceManager::GetInstance().GetText(_T("id_about_q7games"));
    if (window->Create(owner, title, UI_WNDSTYLE_DIALOG, 0x00000100) != nullptr) {
        window->CenterWindow();
        window->ShowModal();
    }
    // Also reached when Create failed, so the next request starts afresh.
    m_pAboutWindow = nullptr;
    delete window;
}

std::wstring CMessageBoxFacade::GuideText(int type) {
    switch (type) {
        case 2: return L"Account details, messages and orders can be viewed here.";
        case 4: return L"Click here for more options!";
        case 8: return L"Hidden tabs can be found here.";
        default: return std::wstring();
    }
}

namespace {

// A decimal mask; 0 for an empty text or one that is not a number.
int MaskOf(const std::wstring& text) {
    try {
        size_t used = 0;
        // stol skips leading white space and reports in `used` where it stopped. Text without a
        // number, or a number too large for long, throws and ends as 0. So "12 " gives 12, while
        // "12x" and "-2" give 0.
        const long value = std::stol(text, &used, 10);
        while (used < text.size() && std::iswspace(text[used])) ++used;
        if (used != text.size() || value < 0 || value > 0x7FFFFFFF) return 0;
        return static_cast<int>(value);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

void CMessageBoxFacade::CreateUserGuideWindow(POINT point, int type, HWND window) {
    // Types 2 and 4 share layout 1 and type 8 has layout 2. Layout 0 means no bubble, but the type
    // is still recorded below.
    const int layout = type == 2 || type == 4 ? 1 : type == 8 ? 2 : 0;
    if (layout != 0) {
        POINT screen = point;
        // Converts the copy in place from client to screen coordinates, which the bubble is given
        // as its position.
        ClientToScreen(window, &screen);
        auto* bubble = new CUserGuidanceWindow(layout, window, screen, GuideText(type));
        // A window that could not be built has freed the bubble with its
        // final message; only a built one is shown.
        if (bubble->Create(window, L"UserGuidance", WS_POPUP, 0x00000100) != nullptr) bubble->ApplyLayout();
    }
    // Read by itself: a file lacking some other element still keeps its bits.
    std::wstring current;
    CVYLConfig::ReadValue(L"ToolTip", current);
    CVYLConfig config;
    // OR adds the new bit and keeps the others: a stored 2 and type 4 give 6, and recording 4
    // again leaves 6. An unreadable number counts as 0, so only the new type is saved then.
    config.SaveConfig(L"ToolTip", std::to_wstring(MaskOf(current) | type));
}

int CMessageBoxFacade::GetToolTipType() {
    std::wstring current;
    if (!CVYLConfig::ReadValue(L"ToolTip", current)) return 0;
    return MaskOf(current);
}
