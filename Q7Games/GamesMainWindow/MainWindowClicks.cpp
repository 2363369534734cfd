// The main window's control events: the dispatcher of the framework's
// notifications and the click table of the title bar, the navigation
// buttons, the home buttons and the client-game view.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/SubWindowOpener.h"
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CHttpEncoder.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CSettings.h"
#include "CSystemOperate.h"
#include "CUserOperateLogFacade.h"
#include "GamesMainWindow/ClientGameInstallWnd.h"
#include "FileOps.h"
#include "GamesMainWindow/CPrivilegeIconWindow.h"
#include "GamesMainWindow/CWebTabBar.h"
#include "LanguageManager.h"
#include "WinUser.h"

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
// The kinds of a tab record. A "GOOGLE" tab is driven through its browserId, an "IE" tab by
// messages posted to its window.
constexpr const wchar_t* kGoogle = L"GOOGLE";
constexpr const wchar_t* kIe = L"IE";
// The client-game tab's category in its tab record.
constexpr const wchar_t* kClientGameCategory = L"CLIENT";
// To the window of an "IE" tab: 1 back, 2 forward (the strip sends 3, reload).
constexpr UINT kIeNavigate = CWebTabBar::kExternalCommandMessage;

std::string Utf8(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }

// Null and controls that are not options count as not selected, so Notify can pass the result of
// FindControl unchecked.
bool IsSelected(CControlUI* control) {
    auto* option = dynamic_cast<COptionUI*>(control);
    return option != nullptr && option->IsSelected();
}

}  // namespace

// Clicks leave for NotifyClick at once, because that method calls the base class itself; falling
// through to the call at the end would have the base class handle them twice. The other
// notifications get their extra work here and then go on to the base class.
void CGamesManagerWindow::Notify(TNotifyUI& msg) {
    // A notification may come without a sender. Its name is then empty and matches none of the
    // branches below.
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        NotifyClick(msg);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name == _T("moption")) {
        if (CWebTabBar* bar = GetWebTabBar()) {
            bar->OnOptionSelected(msg.pSender);
            // Back on the client-game tab: its pane shows its content again.
            WebTabInfo* record = bar->GetCurrentTab() ? CWebTabBar::RecordOf(bar->GetCurrentTab()) : nullptr;
            // The record is read after the bar has handled the selection. The pane is refreshed
            // only for a "GOOGLE" tab of the client-game category, and only if the sending option
            // is the selected one, so an option that was just deselected triggers nothing.
            if (FacadeOf<CBrowserFacade>(GetRegistry()) && record && record->kind == kGoogle &&
                record->category == kClientGameCategory && IsSelected(msg.pSender)) {
                // The pane is restored by repeating the click on whichever button is selected.
                // That click comes back through Notify and NotifyClick, so "mygame_btn" ends in
                // the client-game view and "allgames_btn" in ShowAllGames, and neither road is
                // copied here.
                CControlUI* mine = m_pm.FindControl(_T("mygame_btn"));
                CControlUI* all = m_pm.FindControl(_T("allgames_btn"));
                if (IsSelected(mine)) m_pm.SendNotify(mine, DUI_MSGTYPE_CLICK);
                if (IsSelected(all)) m_pm.SendNotify(all, DUI_MSGTYPE_CLICK);
            }
        }
    } else if (msg.sType == DUI_MSGTYPE_MOUSEENTER && name == _T("userlevel")) {
        OpenPrivilegeIconWindow(msg.pSender);
    } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && name == _T("game_list")) {
        // Each step may yield null, for a sender that is not a list, no selected row or a row
        // without the sign; the chain then ends without showing anything.
        auto* list = dynamic_cast<CListUI*>(msg.pSender);
        auto* item = list ? dynamic_cast<CContainerUI*>(list->GetItemAt(list->GetCurSel())) : nullptr;
        if (CControlUI* sign = item ? item->FindSubControl(_T("selected_sign_control")) : nullptr)
            sign->SetVisible(true);
    }
    WindowImplBase::Notify(msg);
}

// Compares the sender's name against one button after another and hands names it does not know to
// the client-game view. All clicks but that of "closebtn" then go on to the base class, which
// handles the system buttons.
void CGamesManagerWindow::NotifyClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    // Never closes directly: the user's choice decides.
    if (name == _T("closebtn")) {
        // Returns before the base class, whose own handling of "closebtn" would close the window
        // whatever the user chose in the prompt.
        ShowExitPrompt();
        return;
    }
    if (name == _T("titlepicbtn")) {
        ShowTitleMenu();
    } else if (name == _T("questionbtn")) {
        OpenClientLoginPage(Utf8(CSettings::GetW(L"SupportPageSuffix")));
    } else if (name == _T("signbtn")) {
        OpenClientLoginPage(Utf8(CSettings::GetW(L"SignInPageSuffix")));
    } else if (name == _T("clearcachebtn")) {
        // The same road as the menu's item.
        OnMainMenuItem(6, 0);
    } else if (name == _T("mainmenubtn")) {
        ShowMainMenu();
    } else if (name == _T("webbackbtn") || name == _T("webupbtn")) {
        // One branch serves both directions: "webbackbtn" passes true for back, "webupbtn" passes
        // false and so goes forward.
        NavigateSelectedTab(name == _T("webbackbtn"));
    } else if (name == _T("webupdatebtn")) {
        // With a tab selected the strip does the reload, since it knows the tab's kind; without
        // one the browser of the current page is reloaded directly.
        CWebTabBar* bar = GetWebTabBar();
        if (bar && bar->GetCurrentTab())
            bar->ReloadCurrent();
        else if (CefRefPtr<CefBrowser> browser = CurrentPageBrowser())
            browser->Reload();
    } else if (name == _T("logo")) {
        GoHome();
    } else if (name == _T("webdownbtn")) {
        ShowTabDropList();
    } else if (name == _T("bclosebtn")) {
        if (CWebTabBar* bar = GetWebTabBar()) {
            // Climbs from the close button to the ancestor that is a direct child of the bar,
            // which is the tab itself. If the sender does not sit inside the bar, the climb ends
            // at null and no tab is closed.
            CControlUI* button = msg.pSender;
            while (button && button->GetParent() != bar) button = button->GetParent();
            if (button) bar->CloseTab(button);
        }
    } else if (name == _T("mywebbtn")) {
        LoadPageOfButton(L"HomePage", 11, L"id_games");
    } else if (name == _T("gamesbtn")) {
        LoadPageOfButton(L"AllGamesPage", 12, L"id_all_games");
    } else if (name == _T("favoritebtn")) {
        LoadPageOfButton(L"FavoritesPage", 13, L"id_favorites");
    } else if (name == _T("storebtn") || name == _T("store_btn")) {
        LoadPageOfButton(L"StorePage", 14, L"id_store");
    } else if (name == _T("open_btn")) {
        // The dialog object lives on the stack, so it has to be shown modally: ShowModal returns
        // only after the window is closed.
        ClientDetailWnd detail;
        if (detail.Create(nullptr, _T("ClientDetailWnd"), UI_WNDSTYLE_DIALOG, 0) != nullptr) {
            detail.CenterWindow();
            detail.ShowModal();
        }
    } else if (name == _T("allgames_btn")) {
        ShowAllGames();
    } else {
        // "game_btn", "unistall_game_btn", "close_current_game_btn", "mygame_btn".
        m_clientGames.NotifyClientGameClick(msg);
    }
    // Minimise, maximise and restore are the framework's.
    WindowImplBase::Notify(msg);
}

// Selecting the option only marks it, so the click is sent as well; it runs through NotifyClick
// and opens the pane as a real click would. The tab strip is switched first, to the tab at index
// 1.
void CGamesManagerWindow::SelectMyGames() {
    if (auto* strip = dynamic_cast<CWebTabBar*>(m_pTabBar)) strip->SelectTab(1);
    if (auto* option = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("mygame_btn")))) {
        option->Selected(true, true);
        m_pm.SendNotify(option, DUI_MSGTYPE_CLICK);
    } else {
        // A view without the button still opens its pane.
        openDesktopMyGamePage(std::wstring());
    }
}

// Builds the login address from the site setting, reduced to host and path: "host/path?x" becomes
// "host/path/" before the scheme and the query are put around it. An empty result means that there
// is no login facade or no usable host, and callers must not open it.
std::wstring CGamesManagerWindow::ClientLoginAddress(const std::string& suffix) {
    auto* login = FacadeOf<CLoginFacade>(GetRegistry());
    if (!login) return {};
    // The platform web site's root (its host and path, as its other "?ct="
    // actions use it), always over https; the auth text goes only to the
    // operator's own hosts.
    std::string root = Utf8(CSettings::GetW(L"PlatformSite"));
    // Drops whatever scheme the setting has, as https is put in front below; the 3 is the length
    // of "://".
    if (const size_t scheme = root.find("://"); scheme != std::string::npos) root.erase(0, scheme + 3);
    if (const size_t end = root.find_first_of("?#"); end != std::string::npos) root.resize(end);
    // Without a host in front, the first path segment would be read as the host.
    if (root.empty() || root.front() == '/') return {};
    if (root.back() != '/') root += '/';
    std::string address = "https://" + root + "?ct=user&ac=clientLogin";
    // The check runs on the finished https address, so it judges exactly what will be opened. For
    // other hosts the address is still returned, only without the auth text. Encoding keeps
    // characters such as "&" in the auth text from starting a new parameter.
    if (ClientRunner::Binding::IsOperatorUrl(address))
        address += "&auth=" + Ryeol::CHttpEncoderA::Encode(Utf8(login->GetAuth()).c_str(), true);
    // Appended as it stands, so the suffix setting must bring its own "&" and be encoded already.
    address += suffix;
    return CCharacterConversion::GetUnicodeFromeUtf8(address);
}

void CGamesManagerWindow::OpenClientLoginPage(const std::string& suffix) {
    const std::wstring address = ClientLoginAddress(suffix);
    if (address.empty()) return;
    if (SubWindowOpener* opener = SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab))
        opener->doCreateWindow(GetRegistry(), GetHWND(), address, m_loginId, m_loginCookie);
    // The address carries the auth text: only the page is logged.
    LOG_INFO(CLogger::getOutPutMsg("client login page opened{}"), kTag, suffix.empty() ? "" : " with a suffix");
}

// Unlike OpenClientLoginPage it adds no auth text to the address, but the login id and cookie
// still go to the opener.
void CGamesManagerWindow::OpenTabbedPage(const std::wstring& address) {
    if (SubWindowOpener* opener = SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab))
        opener->doCreateWindow(GetRegistry(), GetHWND(), address, m_loginId, m_loginCookie);
}

// `setting` is the name of a setting, not an address, and is read on each click. `record` and the
// text of `textId` serve only the operation log; without that facade the page still loads.
void CGamesManagerWindow::LoadPageOfButton(const wchar_t* setting, int record, const wchar_t* textId) {
    LoadUrlInCurrentTab(CSettings::GetW(setting));
    if (auto* operations = FacadeOf<CUserOperateLogFacade>(GetRegistry()))
        operations->SendOperateLog(3, record, true, CResourceManager::GetInstance().GetText(textId).GetData());
}

void CGamesManagerWindow::NavigateSelectedTab(bool back) {
    CWebTabBar* bar = GetWebTabBar();
    WebTabInfo* record = bar && bar->GetCurrentTab() ? CWebTabBar::RecordOf(bar->GetCurrentTab()) : nullptr;
    // An "IE" tab has its own window, which gets the command as a posted message, 1 for back and 2
    // for forward. Returning here keeps the command from also moving the browser of the current
    // page.
    if (record && record->kind == kIe) {
        ::PostMessageW(record->window, kIeNavigate, back ? 1 : 2, 0);
        return;
    }
    CefRefPtr<CefBrowser> browser = CurrentPageBrowser();
    if (!browser) return;
    if (back)
        browser->GoBack();
    else
        browser->GoForward();
}

void CGamesManagerWindow::GoHome() {
    auto* login = FacadeOf<CLoginFacade>(GetRegistry());
    auto* browsers = FacadeOf<CBrowserFacade>(GetRegistry());
    // Checked before anything is changed, so a window without its main browser (id 0) keeps its
    // present view.
    if (!login || !browsers || m_browserId == 0) return;
    // The client-game view lends the main browser its page area: home is
    // the whole area again.
    if (CControlUI* view = m_pm.FindControl(_T("client_game_view")); view && view->IsVisible()) {
        // The view is hidden and the browser control shown before PlaceMainBrowser runs, so the
        // placement works on the final layout.
        view->SetVisible(false);
        if (m_pBrowserUi) m_pBrowserUi->SetVisible(true);
        PlaceMainBrowser();
    }
    if (CWebTabBar* bar = GetWebTabBar()) bar->SelectTab(0);
    const std::wstring language =
        CCharacterConversion::GetUnicodeFromeUtf8(LanguageManager::GetInstance().GetCurrentLanguageJOVCode());
    // The address carries the login token: it is never logged.
    LOG_INFO(CLogger::getOutPutMsg("back to the client page"), kTag);
    // The address is built anew each time, so it carries the token and language in force now.
    browsers->LoadUrl(StartPageAddress(login->GetToken(), language), m_browserId);
}

// Hides the panes of the single game before placing the browser, then loads the list page into the
// selected tab's browser. The id stays 0 when no tab is selected or the selected one is not a
// "GOOGLE" tab.
void CGamesManagerWindow::ShowAllGames() {
    for (const wchar_t* pane : {L"ver_MyGame", L"hor_game_title"}) {
        if (CControlUI* control = m_pm.FindControl(pane)) control->SetVisible(false);
    }
    PlaceMainBrowser();
    auto* browsers = FacadeOf<CBrowserFacade>(GetRegistry());
    if (!browsers) return;
    CWebTabBar* bar = GetWebTabBar();
    WebTabInfo* record = bar && bar->GetCurrentTab() ? CWebTabBar::RecordOf(bar->GetCurrentTab()) : nullptr;
    const int browserId = record && record->kind == kGoogle ? record->browserId : 0;
    browsers->LoadUrl(CSettings::GetW(L"ClientAllGamesPage"), browserId);
}

void CGamesManagerWindow::OpenPrivilegeIconWindow(CControlUI* levelControl) {
    if (!levelControl) return;
    // The window opens 20 to the left of the level control's left edge and 2 below its bottom: a
    // control with left 100 and bottom 30 gives the point (80, 32).
    const RECT& place = levelControl->GetPos();
    auto* window = new CPrivilegeIconWindow(GetRegistry(), POINT{place.left - 20, place.bottom + 2});
    // Frees itself when it closes, or here when it cannot open.
    if (!window->Open(GetHWND())) delete window;
}

}  // namespace Browser
