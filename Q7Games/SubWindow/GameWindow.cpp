#include "SubWindow/GameWindow.h"

#include "App/CBusinessFacade.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CResponseParams.h"
#include "CSystemOperate.h"
#include "CUsersFacade.h"
#include "FileOps.h"
#include "SubWindow/CommonTabWindowManager.h"
#include "WinUser.h"
#include "tagUserSetting.h"

#include <map>

namespace Browser {

namespace {

constexpr const char* kTag = "SUB_WIN";
// A visible pop-up with a dialog frame and system menu, clipping its
// children and siblings.
constexpr DWORD kExitBarStyle = 0x96C80000;
constexpr int kExitBarWidth = 100;
constexpr int kExitBarHeight = 30;
constexpr int kExitBarTop = 20;

void SetVisible(DuiLib::CControlUI* control, bool visible) {
    if (control != nullptr)
        control->SetVisible(visible);
}

}  // namespace

GameWindow::GameWindow(CFacadeBase* registry) : SubWindow(registry) {}

GameWindow::~GameWindow() {
    // Owned windows go with their owner; this only matters for a game window
    // deleted while its native window still exists.
    if (m_pExitBar && ::IsWindow(m_pExitBar->GetHWND()))
        ::DestroyWindow(m_pExitBar->GetHWND());
}

LPCTSTR GameWindow::GetWindowClassName() const { return L"GameWindow"; }

DuiLib::CDuiString GameWindow::GetSkinFile() { return L"SkinXml\\SubWindow\\GameWindow.xml"; }

void GameWindow::CreateBrowser() {
    m_pFullScreenHead = m_pm.FindControl(L"fullScreenWindowhead");
    m_pTitleLabel = m_pm.FindControl(L"headTitleLabel");
    m_pRefreshButton = m_pm.FindControl(L"webupdatebtn");
    m_pMuteButton = m_pm.FindControl(L"openvoicebtn");
    m_pUnmuteButton = m_pm.FindControl(L"closevoicebtn");
    m_pFullScreenButton = m_pm.FindControl(L"fullscreenbtn");
    m_pExitFullScreenButton = m_pm.FindControl(L"exitfullbtn");
    m_strGameId = GetUrlParam(m_strStartUrl, L"game");
    if (!OpenBrowser(m_strStartUrl, ClientBrowserRect())) {
        // No browser will come whose end the close handshake could wait
        // for: the empty window closes and is still reported.
        LOG_WARN(CLogger::getOutPutMsg("the game window's browser was refused"), kTag);
        CloseWithoutBrowser();
    }
}

void GameWindow::OnControlClick(DuiLib::TNotifyUI& msg) {
    const std::wstring name = msg.pSender != nullptr ? msg.pSender->GetName().str() : std::wstring();
    if (name == L"openvoicebtn") {
        SetMutedAndSave(true);
    } else if (name == L"closevoicebtn") {
        SetMutedAndSave(false);
    } else if (name == L"clearcachebtn") {
        ClearCache();
    } else if (name == L"fullscreenbtn" || name == L"exitfullbtn") {
        PostMessage(WM_TOGGLE_FULL_SCREEN);
    } else if (name == L"webupdatebtn") {
        if (CefRefPtr<CefBrowser> browser = GetBrowser())
            browser->Reload();
    }
    // "catchscreenbtn" and "accountbtn" have no action of their own.
    SubWindow::OnControlClick(msg);
}

void GameWindow::CloseWindow() {
    if (auto* login = RegistryFacade<CLoginFacade>())
        login->CloseSmallGameTab(m_strLoginId.c_str(), m_strStartUrl.c_str());
    Close(1);
}

void GameWindow::KeyOperate(const std::wstring& name) {
    if (name == L"BossKey") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == L"RefreshKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: RefreshKey"), kTag);
        if (CefRefPtr<CefBrowser> browser = GetBrowser())
            browser->Reload();
    } else if (name == L"SoundKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: SoundKey"), kTag);
        SetMutedAndSave(!m_bMuted);
    } else if (name == L"FullScreenKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: FullScreenKey"), kTag);
        PostMessage(WM_TOGGLE_FULL_SCREEN);
    }
    // The other hot keys ("SwitchTabsKey", "ScreenShotKey") mean nothing here.
}

LRESULT GameWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case WM_MOUSEMOVE:
            // In full screen only the thin head is not covered by the browser:
            // the pointer reaching it asks for the way back.
            if (m_bFullScreen)
                ShowExitBar();
            break;
        case WM_OPEN_GAME_WITH_ACCOUNT: {
            auto* login = RegistryFacade<CLoginFacade>();
            if (m_pGameWindowDelegate == nullptr || login == nullptr)
                break;
            // The sender owns both texts; they are copied before anything
            // else can run.
            const auto* urlText = reinterpret_cast<const wchar_t*>(wParam);
            const auto* userText = reinterpret_cast<const wchar_t*>(lParam);
            const std::wstring url = urlText != nullptr ? urlText : L"";
            const std::wstring userName = userText != nullptr ? userText : L"";
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            if (_RESULTDATA* account = login->FindAccountData(userName.c_str())) {
                const std::wstring cookieText = account->cookies;
                m_pGameWindowDelegate->OpenGameWithAccount(m_pRegistry, m_hMainWnd, url, userName, cookieText);
            }
            break;
        }
        case WM_SHOW_ACCOUNTS:
            if (!m_strStartUrl.empty()) {
                if (auto* login = RegistryFacade<CLoginFacade>())
                    login->CreateSmallNumberLoginWindow(m_strStartUrl.c_str(), m_hWnd);
            }
            break;
        case WM_TOGGLE_FULL_SCREEN:
            ToggleFullScreen();
            break;
        default:
            break;
    }
    return SubWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void GameWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    // The stored choice is applied to this very browser, before the base
    // records it as the window's browser.
    if (browser)
        m_nBrowserId = browser->GetIdentifier();
    std::set<std::wstring> ids;
    if (ReadMutedGameIds(ids)) {
        m_bMuted = ids.count(m_strGameId) != 0;
        SetAudioMuted(m_bMuted);
    }
    SubWindow::OnBrowserCreated(browser);
}

void GameWindow::OnSetTitle(CefRefPtr<CefBrowser>, const CefString& title) {
    const std::wstring text = title.ToWString();
    if (text.empty() || m_pTitleLabel == nullptr)
        return;
    if (auto* label = static_cast<DuiLib::CLabelUI*>(m_pTitleLabel->GetInterface(L"Label")))
        label->SetAutoCalcWidth(true);
    m_pTitleLabel->SetText((text + L" | " + m_strLoginId).c_str());
}

void GameWindow::OnNewTab(CefRefPtr<CefBrowser>, const CefString& url) {
    const std::wstring address = url.ToWString();
    if (address.empty())
        return;
    CommonTabWindowManager::GetInstance()->doCreateWindow(m_pRegistry, m_hMainWnd, address, m_strLoginId,
                                                          m_strCookieText);
}

void GameWindow::SetAudioMuted(bool muted) {
    LOG_DEBUG(CLogger::getOutPutMsg("SetAudoiMuted: {}"), kTag, muted);
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (!browser)
        return;
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
        host->SetAudioMuted(muted);
    SetVisible(m_pMuteButton, !muted);
    SetVisible(m_pUnmuteButton, muted);
    m_bMuted = muted;
}

void GameWindow::SetMutedAndSave(bool muted) {
    SetAudioMuted(muted);
    std::set<std::wstring> ids;
    if (!ReadMutedGameIds(ids))
        return;
    // A page without a game id has nothing to remember.
    if (muted && !m_strGameId.empty())
        ids.insert(m_strGameId);
    else
        ids.erase(m_strGameId);
    std::wstring joined;
    for (const std::wstring& id : ids) {
        if (!joined.empty())
            joined += L",";
        joined += id;
    }
    auto* users = RegistryFacade<CUsersFacade>();
    if (!users->SetUserSetting(users->GetUserUId(), kMutedGameIdsSetting, joined.c_str()))
        LOG_WARN(CLogger::getOutPutMsg("the muted games could not be saved"), kTag);
}

void GameWindow::ToggleFullScreen() {
    if (!::IsWindow(m_hWnd))
        return;
    const bool entering = !m_bFullScreen;
    if (entering) {
        // Saved before anything moves, so that leaving restores it exactly.
        ::GetWindowPlacement(m_hWnd, &m_wndPlacement);
    }
    m_bFullScreen = entering;
    // The heads swap before the window moves, so the layout the move
    // brings about already has them.
    SetVisible(m_pWindowHead, !m_bFullScreen);
    SetVisible(m_pFullScreenHead, m_bFullScreen);
    SetVisible(m_pFullScreenButton, !m_bFullScreen);
    SetVisible(m_pExitFullScreenButton, m_bFullScreen);
    if (entering) {
        if (::IsZoomed(m_hWnd))
            ::ShowWindow(m_hWnd, SW_SHOWDEFAULT);
        // The frame lies just outside the primary screen.
        const int frameX = ::GetSystemMetrics(SM_CXDLGFRAME) + ::GetSystemMetrics(SM_CXBORDER);
        const int frameY = ::GetSystemMetrics(SM_CYDLGFRAME) + ::GetSystemMetrics(SM_CYBORDER);
        ::SetWindowPos(m_hWnd, HWND_TOP, -frameX, -frameY, ::GetSystemMetrics(SM_CXSCREEN) + 2 * frameX,
                       ::GetSystemMetrics(SM_CYSCREEN) + 2 * frameY, SWP_SHOWWINDOW);
    } else {
        ::SetWindowPlacement(m_hWnd, &m_wndPlacement);
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        UpdateCaptionButtons();
    }
    // Laid out again whether or not the size changed (a window already the
    // size of the screen gets no WM_SIZE): otherwise the browser keeps its
    // old place and, after full screen, covers the title bar.
    if (DuiLib::CControlUI* root = m_pm.GetRoot()) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        root->SetPos(client);
    }
    // The full-screen hot key only reaches a window with the keyboard focus.
    ::SetForegroundWindow(m_hWnd);
    ::SetFocus(m_hWnd);
}

void GameWindow::ClearCache() {
    auto* boxes = RegistryFacade<CMessageBoxFacade>();
    if (boxes == nullptr)
        return;
    if (boxes->CreateClearAcheWindow(m_hWnd) != MBR_OK)
        return;
    std::wstring folder = FileOps::GetCurrentDir();
    // Closing now would lose the client and clear nothing: when the cleaner
    // cannot start, the client stays, and the user is told.
    auto tellFailure = [&] {
        DuiLib::CResourceManager& texts = DuiLib::CResourceManager::GetInstance();
        boxes->CreateMessageBoxWindow(MBT_ERROR, texts.GetText(_T("id_note")).GetData(),
                                      texts.GetText(_T("id_clear_cache_failed")).GetData(), m_hWnd);
    };
    if (folder.empty()) {
        // A relative name would start whatever the working folder holds.
        LOG_WARN(CLogger::getOutPutMsg("the program folder is unknown: the cache cleaner is not started"), kTag);
        tellFailure();
        return;
    }
    if (folder.back() != L'/' && folder.back() != L'\\')
        folder += L'/';
    const std::wstring program = folder + L"JOVClearCache.exe";
    if (!CSystemOperate::RunExecute(nullptr, program.c_str(), L"Q7gamesClient")) {
        LOG_WARN(CLogger::getOutPutMsg("the cache cleaner {} could not be started"), kTag, program);
        tellFailure();
        return;
    }
    // The cleaner needs the client gone to clear the browser's files.
    if (m_hMainWnd != nullptr)
        ::PostMessageW(m_hMainWnd, WM_CLOSE, 0, 0);
}

std::wstring GameWindow::GetUrlParam(const std::wstring& url, const std::wstring& name) {
    const size_t question = url.find(L'?');
    if (question == std::wstring::npos)
        return {};
    const size_t hash = url.find(L'#');
    const size_t end = hash != std::wstring::npos && hash > question ? hash : url.size();
    const std::wstring query = url.substr(question + 1, end - question - 1);

    std::map<std::wstring, std::wstring> params;
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find(L'&', start);
        if (amp == std::wstring::npos)
            amp = query.size();
        const std::wstring pair = query.substr(start, amp - start);
        if (!pair.empty()) {
            const size_t eq = pair.find(L'=');
            if (eq == std::wstring::npos)
                params[pair] = L"";
            else
                params[pair.substr(0, eq)] = pair.substr(eq + 1);  // a later pair wins
        }
        start = amp + 1;
    }
    auto found = params.find(name);
    return found == params.end() ? std::wstring() : found->second;
}

std::set<std::wstring> GameWindow::ParseMutedGameIds(const std::wstring& text) {
    std::set<std::wstring> ids;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        if (comma == std::wstring::npos)
            comma = text.size();
        std::wstring id;
        for (size_t i = start; i < comma; ++i)
            if (text[i] != L' ')
                id += text[i];
        if (!id.empty())
            ids.insert(id);
        start = comma + 1;
    }
    return ids;
}

void GameWindow::ShowExitBar() {
    if (!m_pExitBar) {
        auto bar = std::make_unique<CSubExitFullScreenWindow>(m_pRegistry);
        if (bar->Create(m_hWnd, L"", kExitBarStyle, WS_EX_WINDOWEDGE) == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg("the exit-full-screen bar could not be created"), kTag);
            return;
        }
        m_pExitBar = std::move(bar);
    }
    HWND bar = m_pExitBar->GetHWND();
    if (!::IsWindow(bar))
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(bar, (client.right - client.left) / 2 - kExitBarWidth / 2, kExitBarTop, kExitBarWidth,
                 kExitBarHeight, FALSE);
    m_pExitBar->ShowWindow(true, true);
}

bool GameWindow::ReadMutedGameIds(std::set<std::wstring>& ids) {
    auto* users = RegistryFacade<CUsersFacade>();
    if (users == nullptr)
        return false;
    tagUserSetting setting;
    if (!users->GetUserSetting(users->GetUserUId(), &setting))
        return false;
    ids = ParseMutedGameIds(setting.MutedGameIds != nullptr ? setting.MutedGameIds : L"");
    return true;
}

}  // namespace Browser
