#include "SubWindow/SubWindow.h"

#include "NoCase.h"
#include "App/CBusinessFacade.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/ReleasedKeys.h"
#include "CAnalyzeKeyValue.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CUsersFacade.h"
#include "SubWindow/CWindowUI.h"
#include "WinUser.h"

#include <algorithm>

namespace Browser {

namespace {

constexpr const char* kTag = "SUB_WIN";
constexpr DWORD kSubWindowStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW
constexpr DWORD kSubWindowExStyle = 0x110;     // WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES

}  // namespace

SubWindow::SubWindow(CFacadeBase* registry) : m_pRegistry(registry) {}

SubWindow::~SubWindow() {
    // Normally gone already (deleted when it reported its destruction); a
    // window whose native window never came still holds it here.
    m_pBrowserWindow.reset();
}

void SubWindow::Init(Delegate* delegate, HWND mainWindow, const CefBrowserSettings& settings, const std::wstring& url,
                     const std::wstring& loginId, const std::wstring& cookieText) {
    m_pDelegate = delegate;
    m_strStartUrl = url;
    m_hMainWnd = mainWindow;
    m_strLoginId = loginId;
    m_strCookieText = cookieText;
    m_browserSettings = settings;
    m_pBrowserWindow = std::make_unique<BrowserWindow>(this, url);

    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<SubWindow> self(this);
        CefPostTask(TID_UI, [self] { self->CreateNativeWindow(); });
        return;
    }
    CreateNativeWindow();
}

void SubWindow::CreateNativeWindow() {
    if (Create(nullptr, GetWindowTitle().c_str(), kSubWindowStyle, kSubWindowExStyle, CW_USEDEFAULT, CW_USEDEFAULT,
               CW_USEDEFAULT, CW_USEDEFAULT) == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("the window \"{}\" could not be created"), kTag,
                  std::wstring(GetWindowClassName() ? GetWindowClassName() : L""));
        // Nothing will ever close: the manager lets go of it at once.
        m_bWindowDestroyed = true;
        m_bBrowserDestroyed = true;
        ReportIfClosed();
        return;
    }
    CenterWindow();
    ShowWindow(true, true);
}

CefRefPtr<CefBrowser> SubWindow::GetBrowser() {
    if (!m_pBrowserWindow)
        return nullptr;
    CefRefPtr<ClientHandler> handler = m_pBrowserWindow->GetClientHandler();
    return handler ? handler->GetBrowserById(m_nBrowserId) : nullptr;
}

LRESULT SubWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The framework may end the window's life in its handling; the reference
    // keeps the object until this handler is done with it.
    CefRefPtr<SubWindow> keep(this);
    LRESULT result = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    switch (uMsg) {
        case WM_SETFOCUS:
            if (!m_bBrowserDestroyed)
                SetBrowserCookie();
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            m_keyChords.Pressed(wParam, KeyModifiers::HeldNow());
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            OnKeyReleased(wParam, m_keyChords.Released(wParam, KeyModifiers::HeldNow()));
            break;
        case kBrowserKeyMessage:
            OnKeyReleased(wParam, KeyModifiers::OfPageKey(lParam));
            break;
        default:
            break;
    }
    return result;
}

void SubWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    m_bWindowDestroyed = true;
    if (m_nBrowserId == 0 && !m_bBrowserDestroyed) {
        // No browser has come yet, and with the window gone none will: the
        // engine refuses a browser whose parent no longer exists. The check
        // runs behind the creation already queued on the UI thread; until
        // then the task's reference keeps the window.
        CefRefPtr<SubWindow> self(this);
        auto giveUp = [self] {
            if (self->m_bBrowserDestroyed || self->m_nBrowserId != 0)
                return;
            BrowserWindow* browserWindow = self->m_pBrowserWindow.get();
            CefRefPtr<ClientHandler> handler = browserWindow ? browserWindow->GetClientHandler() : nullptr;
            if (handler && !handler->GetBrowserList().empty())
                return;  // it came after all: its own end completes the handshake
            LOG_DEBUG(CLogger::getOutPutMsg("the window \"{}\" closed before its browser came"), kTag,
                      std::wstring(self->GetWindowClassName() ? self->GetWindowClassName() : L""));
            // Whatever the engine might still deliver reaches no window code.
            self->m_pBrowserWindow.reset();
            self->m_bBrowserDestroyed = true;
            self->ReportIfClosed();
        };
        // Without a UI loop nothing can come any more either.
        if (!CefPostTask(TID_UI, giveUp))
            giveUp();
        ReportIfClosed();
        return;  // the references above may be the last ones
    }
    // May release the last reference: nothing of this object is used after.
    ReportIfClosed();
}

void SubWindow::InitWindow() {
    ::GetWindowPlacement(m_hWnd, &m_wndPlacement);
    m_pWindowHead = m_pm.FindControl(L"windowhead");
    m_pContainer = m_pm.FindControl(L"container");
    CreateBrowser();
}

LRESULT SubWindow::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

LRESULT SubWindow::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // The layout (and with it the browser through "windowui") follows the
    // new size in the framework's own handling.
    bHandled = FALSE;
    return 0;
}

LRESULT SubWindow::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        bHandled = TRUE;
        CloseWindow();
        return 0;
    }
    // The default procedure, with "maxbtn" / "restorebtn" following a change
    // of the maximised state (not on minimising, so a window minimised from
    // the maximised state keeps its buttons).
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT SubWindow::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

DuiLib::CControlUI* SubWindow::CreateControl(LPCTSTR pstrClass) {
    if (jov::text::EqualsNoCase(pstrClass, CWindowUI::kClassName))
        return new CWindowUI();
    return WindowImplBase::CreateControl(pstrClass);
}

void SubWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        OnControlClick(msg);
        return;
    }
    WindowImplBase::Notify(msg);
}

void SubWindow::BringToFront() {
    if (!::IsWindow(m_hWnd))
        return;
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // A reused window may have been maximised: its buttons follow.
    UpdateCaptionButtons();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

DuiLib::CDuiString SubWindow::GetSkinFolder() { return DuiLib::CDuiString(); }

void SubWindow::OnControlClick(DuiLib::TNotifyUI& msg) {
    if (msg.pSender != nullptr && msg.pSender->GetName() == L"closebtn") {
        CloseWindow();
        return;
    }
    WindowImplBase::OnClick(msg);
}

void SubWindow::CreateBrowser() {
    if (!OpenBrowser(m_strStartUrl, ClientBrowserRect()))
        CloseWithoutBrowser();
}

void SubWindow::CloseWindow() { Close(1); }

void SubWindow::SetBrowserCookie() {
    if (auto* browsers = RegistryFacade<CBrowserFacade>()) {
        if (!m_strLoginId.empty()) {
            if (browsers->GetMainBrowserWindow() != nullptr)
                browsers->SetLoginId(m_strLoginId);
            LOG_TRACE(CLogger::getOutPutMsg("Set LoginId: {}"), kTag, m_strLoginId);
        }
        if (!m_strCookieText.empty()) {
            if (browsers->GetMainBrowserWindow() != nullptr)
                browsers->SetLoginCookie(m_strCookieText);
            LOG_TRACE(CLogger::getOutPutMsg("login cookie handed to the browser facade"), kTag);
        }
    }
    if (m_strCookieText.empty() || !m_pBrowserWindow)
        return;
    m_pBrowserWindow->SetCookies(m_strStartUrl, m_strCookieText);
    LOG_TRACE(CLogger::getOutPutMsg("cookies set for {}"), kTag, extractDomain(m_strStartUrl));
}

void SubWindow::ResetBrowserCookie() {
    auto* login = RegistryFacade<CLoginFacade>();
    if (login == nullptr)
        return;
    if (auto* browsers = RegistryFacade<CBrowserFacade>()) {
        if (browsers->GetMainBrowserWindow() != nullptr) {
            const std::wstring loginId = login->GetLoginId();
            browsers->SetLoginId(loginId);
            LOG_TRACE(CLogger::getOutPutMsg("Reset LoginId: {}"), kTag, loginId);
        }
    }
    if (!m_pBrowserWindow)
        return;
    m_pBrowserWindow->SetCookies(m_strStartUrl, login->GetUserLoginCookie());
    LOG_TRACE(CLogger::getOutPutMsg("cookies of the current login set for {}"), kTag, extractDomain(m_strStartUrl));
}

std::wstring SubWindow::GetWindowTitle() { return kWindowTitle; }

void SubWindow::OnKeyReleased(WPARAM virtualKey, const KeyModifiers& held) {
    // The user's own shortcuts come first, whatever key they chose.
    if (auto* users = RegistryFacade<CUsersFacade>()) {
        CAnalyzeKeyValue keys;
        wchar_t hotKey[CAnalyzeKeyValue::kTextSize] = {};
        wchar_t setting[CAnalyzeKeyValue::kTextSize] = {};
        if (keys.GetOperateKeyChar(virtualKey, held.ctrl, held.shift, held.alt, hotKey) &&
            users->GetFastKeyOperate(hotKey, setting) && setting[0] != L'\0') {
            KeyOperate(setting);
            return;
        }
    }
    const HistoryMove move = HistoryMoveOf(virtualKey, held);
    CefRefPtr<CefBrowser> browser = move == HistoryMove::None ? nullptr : GetShownBrowser();
    if (!browser)
        return;
    if (move == HistoryMove::Back)
        browser->GoBack();
    else
        browser->GoForward();
}

CefRefPtr<CefBrowser> SubWindow::GetShownBrowser() { return GetBrowser(); }

void SubWindow::KeyOperate(const std::wstring& name) {
    if (name == L"BossKey") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return;
    }
    CefRefPtr<CefBrowser> browser = GetShownBrowser();
    if (!browser)
        return;
    if (name == L"RefreshKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: RefreshKey"), kTag);
        browser->Reload();
    } else if (name == L"SoundKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: SoundKey"), kTag);
        if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
            host->SetAudioMuted(!host->IsAudioMuted());
    }
}

void SubWindow::OnBrowserKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event) {
    // A press also reports its key-down (and characters), which would run a
    // toggling shortcut twice: the release alone counts, as the chord its
    // press made.
    const auto key = static_cast<WPARAM>(event.windows_key_code);
    if (event.type == KEYEVENT_RAWKEYDOWN)
        m_pageKeyChords.Pressed(key, ModifiersOf(event));
    if (event.type != KEYEVENT_KEYUP || !::IsWindow(m_hWnd))
        return;
    const KeyModifiers held = m_pageKeyChords.Released(key, ModifiersOf(event));
    ::PostMessageW(m_hWnd, kBrowserKeyMessage, key, PageKeyParam(event, held));
}

void SubWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    BringToFront();
    if (!browser)
        return;
    m_nBrowserId = browser->GetIdentifier();
    PlaceBrowser(browser);
}

void SubWindow::OnBrowserClosing(CefRefPtr<CefBrowser> browser) {
    // The closing browser leaves the list only when it has closed: with no
    // other, the window closes after it and takes no new work meanwhile.
    CefRefPtr<ClientHandler> handler = m_pBrowserWindow ? m_pBrowserWindow->GetClientHandler() : nullptr;
    if (!handler || handler->GetBrowserList().size() <= 1)
        m_bLastBrowserClosing = true;
    // The browser closes on its own from here: it must not depend on this
    // window any more.
    if (::IsWindow(m_hWnd))
        ::EnableWindow(m_hWnd, FALSE);
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    HWND browserWindow = host ? host->GetWindowHandle() : nullptr;
    if (browserWindow != nullptr && ::IsWindow(browserWindow))
        ::SetParent(browserWindow, nullptr);
}

void SubWindow::OnBrowserClosed(CefRefPtr<CefBrowser>) {
    if (::IsWindow(m_hWnd))
        ::EnableWindow(m_hWnd, TRUE);
}

void SubWindow::OnBrowserWindowDestroyed() {
    // The browser window is still on the call stack; it uses nothing of
    // itself after this notification.
    m_pBrowserWindow.reset();
    if (!m_bWindowDestroyed && ::IsWindow(m_hWnd))
        Close(1);
    m_bBrowserDestroyed = true;
    ReportIfClosed();
}

void SubWindow::OnLinkDragged(CefRefPtr<CefBrowser>, const CefString&) {}
void SubWindow::OnSetAddress(CefRefPtr<CefBrowser>, const CefString&) {}
void SubWindow::OnSetTitle(CefRefPtr<CefBrowser>, const CefString&) {}
void SubWindow::OnSetFullscreen(CefRefPtr<CefBrowser>, bool) {}
void SubWindow::OnSetLoadingState(CefRefPtr<CefBrowser>, bool, bool, bool) {}
void SubWindow::OnNewTab(CefRefPtr<CefBrowser>, const CefString&) {}
void SubWindow::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, TransitionType) {}

CefRect SubWindow::BrowserRect(int width, int height) {
    return CefRect(3, 40, std::max(0, width - 6), std::max(0, height - 43));
}

CefRect SubWindow::ClientBrowserRect() {
    RECT client{};
    if (::IsWindow(m_hWnd))
        ::GetClientRect(m_hWnd, &client);
    return BrowserRect(client.right - client.left, client.bottom - client.top);
}

bool SubWindow::OpenBrowser(const std::wstring& url, const CefRect& rect) {
    m_strStartUrl = url;
    SetBrowserCookie();
    CefRefPtr<CefRequestContext> context;
    if (m_pDelegate != nullptr)
        m_pDelegate->GetRequestContext(context);
    return m_pBrowserWindow && m_pBrowserWindow->CreateBrowser(m_hWnd, url, rect, m_browserSettings, context);
}

void SubWindow::CloseWithoutBrowser() {
    m_bBrowserDestroyed = true;
    if (::IsWindow(m_hWnd))
        Close(1);
    else
        ReportIfClosed();
}

void SubWindow::PlaceBrowser(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    HWND browserWindow = host ? host->GetWindowHandle() : nullptr;
    DuiLib::CControlUI* browserUi = m_pm.FindControl(L"browserui");
    auto* windowUi = browserUi ? dynamic_cast<CWindowUI*>(m_pm.FindSubControlByName(browserUi, L"windowui")) : nullptr;
    if (windowUi == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg("the skin of \"{}\" has no \"windowui\" in \"browserui\""), kTag,
                 std::wstring(GetWindowClassName() ? GetWindowClassName() : L""));
        return;
    }
    if (browserWindow != nullptr && ::IsWindow(browserWindow))
        windowUi->SetHostedWindow(browserWindow);
    windowUi->SetPos(browserUi->GetPos());
}

void SubWindow::ReportIfClosed() {
    if (!IsClosed() || m_bReported)
        return;
    m_bReported = true;
    if (m_pDelegate != nullptr)
        m_pDelegate->OnWindowDestroyed(this);
}

}  // namespace Browser
