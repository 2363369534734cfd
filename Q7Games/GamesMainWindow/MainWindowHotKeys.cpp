// The main window's hot keys: a released key turned into the action the user
// bound to it (boss key, sound, full screen, refresh) or into a move in the
// page's history, full screen itself, and the screen-capture key with its
// capture program.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/GamePages.h"
#include "BrowserManager/ReleasedKeys.h"
#include "CAnalyzeKeyValue.h"
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CJsonString.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CSystemOperate.h"
#include "CUsersFacade.h"
#include "FileOps.h"
#include "NoCase.h"
#include "ShellAPI.h"
#include "WinUser.h"
#include "tagUserSetting.h"

#include <exception>

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
constexpr int kToolBarHeight = 35;
constexpr int kToolBarFullScreenHeight = 5;
// The screen-capture program beside the client (its Windows name; the
// process layer also finds it without ".exe").
constexpr const wchar_t* kCaptureProgram = L"JOVCCatchScreen.exe";
// The highest key code a key name has: an empty name gives it, so it stands
// for "no key".
constexpr UINT kNoKey = 255;

// The tab strip's current tab record, or null.
const WebTabInfo* CurrentTab(CWebTabBar* bar) { return bar ? CWebTabBar::RecordOf(bar->GetCurrentTab()) : nullptr; }

}  // namespace

void CGamesManagerWindow::OnKeyUp(WPARAM virtualKey, LPARAM) {
    OnReleasedKey(virtualKey, m_keyChords.Released(virtualKey, KeyModifiers::HeldNow()));
}

void CGamesManagerWindow::OnReleasedKey(WPARAM virtualKey, const KeyModifiers& held) {
    // The user's own shortcuts come first, whatever key they chose.
    if (auto* users = FacadeOf<CUsersFacade>(GetRegistry())) {
        CAnalyzeKeyValue keys;
        wchar_t hotKey[CAnalyzeKeyValue::kTextSize] = {};
        wchar_t action[CAnalyzeKeyValue::kTextSize] = {};
        if (keys.GetOperateKeyChar(virtualKey, held.ctrl, held.shift, held.alt, hotKey) &&
            users->GetFastKeyOperate(hotKey, action) && action[0] != L'\0') {
            OnHotKey(action);
            return;
        }
    }
    switch (HistoryMoveOf(virtualKey, held)) {
        case HistoryMove::Back: NavigateSelectedTab(true); break;
        case HistoryMove::Forward: NavigateSelectedTab(false); break;
        case HistoryMove::None: break;
    }
}

CefRefPtr<CefBrowser> CGamesManagerWindow::CurrentPageBrowser() {
    if (const WebTabInfo* tab = CurrentTab(GetWebTabBar())) {
        if (tab->kind != L"GOOGLE") return nullptr;
        auto* browsers = FacadeOf<CBrowserFacade>(GetRegistry());
        BrowserWindow* window = browsers ? browsers->GetMainBrowserWindow() : nullptr;
        return window ? window->GetBrowserById(tab->browserId) : nullptr;
    }
    return m_browserWindow && m_browserId != 0 ? m_browserWindow->GetBrowserById(m_browserId) : nullptr;
}

void CGamesManagerWindow::OnHotKey(const std::wstring& action) {
    if (action.empty()) return;
    HWND hwnd = GetHWND();
    if (action == L"BossKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: BossKey"), kTag);
        if (hwnd) ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (action == L"SoundKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: SoundKey"), kTag);
        CWebTabBar* bar = GetWebTabBar();
        if (bar && bar->GetCurrentTab()) {
            bar->ToggleMuteCurrent();
        } else if (CefRefPtr<CefBrowser> browser = CurrentPageBrowser()) {
            CefRefPtr<CefBrowserHost> host = browser->GetHost();
            if (host) host->SetAudioMuted(!host->IsAudioMuted());
        }
    } else if (action == L"FullScreenKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: FullScreenKey"), kTag);
        // Only a game being played goes full screen: the main site's play page.
        std::wstring address;
        if (const WebTabInfo* tab = CurrentTab(GetWebTabBar())) {
            address = tab->address;
        } else if (CefRefPtr<CefBrowser> browser = CurrentPageBrowser()) {
            if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) address = frame->GetURL().ToWString();
        }
        const std::wstring prefix = GamePagePrefixes().front();
        if (!address.empty() && jov::text::StartsWithNoCase(address, prefix)) ToggleFullScreen();
    } else if (action == L"RefreshKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: RefreshKey"), kTag);
        CWebTabBar* bar = GetWebTabBar();
        if (bar && bar->GetCurrentTab()) {
            bar->ReloadCurrent();
        } else if (CefRefPtr<CefBrowser> browser = CurrentPageBrowser()) {
            browser->Reload();
        }
    }
    // "SwitchTabsKey" and any other name mean nothing in the main window.
}

void CGamesManagerWindow::ToggleFullScreen() {
    HWND hwnd = GetHWND();
    if (hwnd == nullptr || !::IsWindow(hwnd)) return;
    CControlUI* toolBar = m_pm.FindControl(_T("toolbar"));
    if (!m_fullScreen) {
        m_fullScreen = true;
        // Saved before anything moves, so that leaving restores it exactly
        // (maximised included).
        m_placement.length = sizeof(m_placement);
        ::GetWindowPlacement(hwnd, &m_placement);
        if (::IsZoomed(hwnd)) ::ShowWindow(hwnd, SW_SHOWDEFAULT);
        // The frame lies just outside the screen.
        const int frameX = ::GetSystemMetrics(SM_CXDLGFRAME) + ::GetSystemMetrics(SM_CXBORDER);
        const int frameY = ::GetSystemMetrics(SM_CYDLGFRAME) + ::GetSystemMetrics(SM_CYBORDER);
        ::SetWindowPos(hwnd, HWND_TOPMOST, -frameX, -frameY, ::GetSystemMetrics(SM_CXSCREEN) + 2 * frameX,
                       ::GetSystemMetrics(SM_CYSCREEN) + 2 * frameY, 0);
        if (m_pWindowHead) m_pWindowHead->SetVisible(false);
        if (toolBar) toolBar->SetFixedHeight(kToolBarFullScreenHeight);
    } else {
        m_fullScreen = false;
        ::SetWindowPlacement(hwnd, &m_placement);
        ::SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (m_pWindowHead) m_pWindowHead->SetVisible(true);
        if (toolBar) toolBar->SetFixedHeight(kToolBarHeight);
    }
    // The full-screen key only reaches a window with the keyboard focus.
    ::SetForegroundWindow(hwnd);
    ::SetFocus(hwnd);
}

void CGamesManagerWindow::ShowTabBar(WPARAM mode) {
    CControlUI* toolBar = m_pm.FindControl(_T("toolbar"));
    if (toolBar == nullptr) return;
    if (mode == 0) toolBar->SetFixedHeight(kToolBarHeight);
    if (mode == 1) toolBar->SetFixedHeight(kToolBarFullScreenHeight);
}

bool CGamesManagerWindow::RegisterScreenShotHotKey() {
    try {
        auto* users = FacadeOf<CUsersFacade>(GetRegistry());
        if (users == nullptr) return false;
        tagUserSetting setting;
        if (!users->GetUserSetting(users->GetUserUId(), &setting)) return false;
        UINT modifiers = 0;
        UINT key = 0;
        CAnalyzeKeyValue(setting.ScreenShotKey).GetHotKeyValue(modifiers, key);
        // A text that names no key registers nothing.
        if (key == 0 || key == kNoKey) {
            LOG_WARN(CLogger::getOutPutMsg("the screen-capture key names no key"), kTag);
            return false;
        }
        if (!::RegisterHotKey(GetHWND(), kScreenShotHotKeyId, modifiers, key)) {
            // Another program holds the combination: the key does nothing here.
            LOG_WARN(CLogger::getOutPutMsg("the screen-capture key could not be registered: error {}"), kTag,
                     ::GetLastError());
            return false;
        }
        m_screenShotKeyRegistered = true;
        return true;
    } catch (const std::exception& e) {
        if (auto* log = FacadeOf<CLogHelper>(GetRegistry()))
            log->Error(L"Catch Error", L"CGamesManagerWindow::RegisterScreenShotHotKey %s",
                       CCharacterConversion::GetUnicodeFromeUtf8(e.what()));
        return false;
    }
}

bool CGamesManagerWindow::CaptureScreen() {
    std::string user;
    if (auto* login = FacadeOf<CLoginFacade>(GetRegistry())) user = CCharacterConversion::GetUtf8FromeUnicode(login->GetUId());
    CJsonString argument;
    argument.AddKey("USERNAME", user);
    std::string line;
    argument.ReadFromJson(line);
    // One argument, exactly the JSON line, whatever the user id holds.
    const std::wstring parameters = ::JovQuoteCommandLineArgument(CCharacterConversion::GetUnicodeFromeUtf8(line));
    const std::wstring program = FileOps::GetCurrentDir() + kCaptureProgram;
    if (!CSystemOperate::RunExecute(nullptr, program.c_str(), parameters.c_str())) {
        LOG_WARN(CLogger::getOutPutMsg("the screen-capture program could not be started"), kTag);
        return false;
    }
    return true;
}

}  // namespace Browser
