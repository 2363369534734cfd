#include "SubWindow/CommonTabWindow.h"

#include "NoCase.h"
#include "App/CBusinessFacade.h"
#include "BrowserManager/GamePages.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "ClientConfigManager.h"
#include "SubWindow/CWindowUI.h"
#include "SubWindow/GameWindowManager.h"
#include "WinUser.h"

#include <algorithm>
#include <vector>
#include <string>

namespace Browser {

namespace {

constexpr const char* kTag = "SUB_WIN";

}  // namespace

CommonTabWindow::CommonTabWindow(CFacadeBase* registry) : SubWindow(registry) {}

LPCTSTR CommonTabWindow::GetWindowClassName() const { return L"CommonTabWindow"; }

DuiLib::CDuiString CommonTabWindow::GetSkinFile() { return DuiLib::CDuiString(L"SkinXml\\SubWindow\\CommonTabWindow.xml"); }

DuiLib::CControlUI* CommonTabWindow::CreateControl(LPCTSTR pstrClass) {
    if (jov::text::EqualsNoCase(pstrClass, CSubWinTabBar::kClassName))
        return new CSubWinTabBar(&m_pm);
    if (jov::text::EqualsNoCase(pstrClass, CSubWinTabItem::kClassName))
        return new CSubWinTabItem(&m_pm);
    return SubWindow::CreateControl(pstrClass);  // "WindowUI" and the framework's
}

void CommonTabWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && msg.pSender != nullptr && msg.pSender->GetName() == L"moption")
        SelectTab(msg.pSender->GetParent());
    SubWindow::Notify(msg);
}

void CommonTabWindow::CreateBrowser() {
    if (DuiLib::CControlUI* control = m_pm.FindControl(L"tabbarcontainer"))
        m_pTabBar = static_cast<CSubWinTabBar*>(control->GetInterface(CSubWinTabBar::kClassName));
    if (DuiLib::CControlUI* control = m_pm.FindControl(L"tabcontainer"))
        m_pTabPages = static_cast<CSubWinTabItem*>(control->GetInterface(CSubWinTabItem::kClassName));
    m_pBackButton = m_pm.FindControl(L"webbackbtn");
    m_pForwardButton = m_pm.FindControl(L"webupbtn");
    m_pRefreshButton = m_pm.FindControl(L"webupdatebtn");
    AddTab(m_strStartUrl, m_strLoginId, m_strCookieText);
    if (!m_bBrowserRequested) {
        // The start address opened no tab ("about:blank", a game page that
        // went to a game window, or a browser refused at once): no browser
        // will ever come whose end the close handshake could wait for, so
        // the empty window closes and is still reported to the manager.
        CloseWithoutBrowser();
    }
}

void CommonTabWindow::OnControlClick(DuiLib::TNotifyUI& msg) {
    if (msg.pSender == nullptr)
        return;
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"bclosebtn") {
        if (m_pTabBar == nullptr)
            return;
        auto* item = reinterpret_cast<DuiLib::CControlUI*>(msg.pSender->GetTag());
        SubWinTabRecord* record = CSubWinTabBar::RecordOf(item);
        if (record == nullptr)
            return;
        CefRefPtr<CefBrowser> browser;
        if (BrowserWindow* browserWindow = GetBrowserWindow())
            browser = browserWindow->GetBrowserById(record->browserId);
        m_tabs.erase(record->browserId);
        m_pTabBar->RemoveTab(item, browser);
        // The button went with its tab: the base's handling would read a
        // control that no longer exists, and has nothing to do for it anyway.
        return;
    }
    if (name == L"webbackbtn" || name == L"webupbtn" || name == L"webupdatebtn") {
        CefRefPtr<CefBrowser> browser = m_pTabBar ? m_pTabBar->GetCurrentBrowser() : nullptr;
        if (browser) {
            if (name == L"webbackbtn")
                browser->GoBack();
            else if (name == L"webupbtn")
                browser->GoForward();
            else
                browser->Reload();
        }
    }
    SubWindow::OnControlClick(msg);
}

void CommonTabWindow::AddTab(const std::wstring& url, const std::wstring& loginId, const std::wstring& cookieText) {
    if (url.empty() || url == L"about:blank")
        return;
    if (IsClosing()) {
        // The tab would be lost with the window, and a browser asked for
        // without a live parent window would be left running on its own.
        LOG_WARN(CLogger::getOutPutMsg("Tab not opened: the tabbed window is closing"), kTag);
        return;
    }
    // A request that makes no tab must not leave its login behind as the
    // window's, while the selected tab belongs to another account.
    const std::wstring previousLoginId = m_strLoginId;
    const std::wstring previousCookieText = m_strCookieText;
    if (!loginId.empty())
        m_strLoginId = loginId;
    if (!cookieText.empty())
        m_strCookieText = cookieText;
    if (IsGamePageUrl(url)) {
        // Game pages never stay in a tab; they open for the client's current login.
        m_strLoginId = previousLoginId;
        m_strCookieText = previousCookieText;
        GameWindowManager::GetInstance()->createWindow(m_pRegistry, m_hMainWnd, url);
        ClientConfigManager::GetInstance().SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"Web"));
        ClientConfigManager::GetInstance().SaveConfig(std::wstring(L"LastGameId"), std::wstring(L"-1"));
        return;
    }
    // The tab itself is made when the browser arrives (OnBrowserCreated).
    if (!OpenBrowser(url, ClientBrowserRect())) {
        m_strLoginId = previousLoginId;
        m_strCookieText = previousCookieText;
        LOG_WARN(CLogger::getOutPutMsg("Tab not opened: the browser was refused"), kTag);
        return;
    }
    m_bBrowserRequested = true;
    m_pendingTabs.push_back({url, m_strLoginId, m_strCookieText});
}

void CommonTabWindow::SelectTab(DuiLib::CControlUI* item) {
    SubWinTabRecord* record = CSubWinTabBar::RecordOf(item);
    if (record == nullptr || m_pTabBar == nullptr)
        return;
    m_strLoginId = record->loginId;
    m_strCookieText = record->cookieText;
    SetBrowserCookie();

    if (DuiLib::CControlUI* previous = m_pTabBar->GetCurrentItem()) {
        if (DuiLib::CControlUI* close = m_pm.FindSubControlByName(previous, L"bclosebtn"))
            close->SetVisible(false);
        if (DuiLib::CControlUI* separator = m_pm.FindSubControlByName(previous, L"tabSep"))
            separator->SetVisible(true);
        previous->SetBkImage(L"");
    }
    if (DuiLib::CControlUI* close = m_pm.FindSubControlByName(item, L"bclosebtn"))
        close->SetVisible(true);
    if (DuiLib::CControlUI* separator = m_pm.FindSubControlByName(item, L"tabSep"))
        separator->SetVisible(false);
    item->SetBkImage(CSubWinTabBar::kSelectedItemImage);
    m_pTabBar->SetCurrentItem(item);

    if (m_pTabPages != nullptr && record->page != nullptr) {
        m_pTabPages->SelectItem(record->page);
        if (DuiLib::CControlUI* browserUi = m_pm.FindSubControlByName(record->page, L"browserui"))
            browserUi->SetVisible(true);
    }
}

void CommonTabWindow::SelectNextTab() {
    if (m_pTabBar == nullptr)
        return;
    std::vector<DuiLib::CControlUI*> items;
    for (int i = 0; i < m_pTabBar->GetCount(); ++i) {
        if (CSubWinTabBar::RecordOf(m_pTabBar->GetItemAt(i)) != nullptr)
            items.push_back(m_pTabBar->GetItemAt(i));
    }
    if (items.size() < 2)
        return;
    const auto current = std::find(items.begin(), items.end(), m_pTabBar->GetCurrentItem());
    DuiLib::CControlUI* next =
        current == items.end() || current + 1 == items.end() ? items.front() : *(current + 1);
    // Selected as a click selects it: the option's notification makes it current.
    if (DuiLib::COptionUI* option = m_pTabBar->OptionOf(next))
        option->Selected(true);
}

CefRefPtr<CefBrowser> CommonTabWindow::GetShownBrowser() {
    return m_pTabBar ? m_pTabBar->GetCurrentBrowser() : nullptr;
}

void CommonTabWindow::KeyOperate(const std::wstring& name) {
    if (name == L"SwitchTabsKey") {
        LOG_DEBUG(CLogger::getOutPutMsg("ShortCut: SwitchTabsKey"), kTag);
        SelectNextTab();
        return;
    }
    SubWindow::KeyOperate(name);
}

void CommonTabWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    BringToFront();
    if (!browser)
        return;
    // Browsers arrive in the order AddTab asked for them.
    PendingTab tab{m_strStartUrl, m_strLoginId, m_strCookieText};
    if (!m_pendingTabs.empty()) {
        tab = std::move(m_pendingTabs.front());
        m_pendingTabs.pop_front();
    }
    if (RegistryFacade<CLoginFacade>() == nullptr)
        return;
    m_nBrowserId = browser->GetIdentifier();
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    HWND browserWindow = host ? host->GetWindowHandle() : nullptr;

    DuiLib::CControlUI* page = m_pTabPages ? m_pTabPages->CreatePage(this) : nullptr;
    DuiLib::CControlUI* item = m_pTabBar ? m_pTabBar->CreateItem(this) : nullptr;
    DuiLib::CControlUI* browserUi = page ? m_pm.FindSubControlByName(page, L"browserui") : nullptr;
    auto* browserHolder = browserUi ? static_cast<DuiLib::CContainerUI*>(browserUi->GetInterface(L"Container")) : nullptr;
    DuiLib::COptionUI* option = item ? m_pTabBar->OptionOf(item) : nullptr;
    if (browserHolder == nullptr || option == nullptr) {
        // Without its page or its bar item the tab could never be shown or
        // closed: the browser goes rather than linger out of sight.
        LOG_WARN(CLogger::getOutPutMsg("Tab for browser {} cannot be built"), kTag, m_nBrowserId);
        delete page;
        delete item;
        if (host)
            host->CloseBrowser(false);
        return;
    }

    auto* windowUi = new CWindowUI(browserWindow != nullptr && ::IsWindow(browserWindow) ? browserWindow : nullptr);
    windowUi->SetName(L"windowui");
    browserHolder->Add(windowUi);
    m_pTabPages->Add(page);
    m_pTabPages->SelectItem(page);
    windowUi->SetPos(browserUi->GetPos());

    auto* record = new SubWinTabRecord;
    record->loginId = tab.loginId;
    record->cookieText = tab.cookieText;
    record->browserId = m_nBrowserId;
    record->page = page;
    record->browser = browser;

    item->SetTag(reinterpret_cast<UINT_PTR>(record));
    m_pTabBar->Add(item);
    if (DuiLib::CControlUI* close = m_pm.FindSubControlByName(item, L"bclosebtn"))
        close->SetTag(reinterpret_cast<UINT_PTR>(item));
    option->SetTag(reinterpret_cast<UINT_PTR>(m_pTabBar));
    option->SetText(tab.url.c_str());
    option->SetToolTip(tab.url.c_str());
    option->Selected(true, true);  // runs SelectTab through Notify

    m_tabs.emplace(m_nBrowserId, item);
}

void CommonTabWindow::OnBrowserClosing(CefRefPtr<CefBrowser> browser) {
    SubWindow::OnBrowserClosing(browser);
    if (m_pTabBar == nullptr || !browser)
        return;
    auto found = m_tabs.find(browser->GetIdentifier());
    if (found == m_tabs.end())
        return;  // its tab was closed by the user and is gone already
    DuiLib::CControlUI* item = found->second;
    m_tabs.erase(found);
    m_pTabBar->RemoveTab(item, nullptr);
}

void CommonTabWindow::OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) {
    const std::wstring address = url.ToWString();
    if (!browser || !IsGamePageUrl(address))
        return;
    LOG_DEBUG(CLogger::getOutPutMsg("Open game window: {}"), kTag, url.ToString());
    GameWindowManager::GetInstance()->createWindow(url);
    // The tab goes through OnBrowserClosing.
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
        host->CloseBrowser(false);
}

void CommonTabWindow::OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
    if (m_pTabBar == nullptr || !browser)
        return;
    const int id = browser->GetIdentifier();
    const std::wstring text = title.ToWString();
    for (int i = 0; i < m_pTabBar->GetCount(); ++i) {
        DuiLib::CControlUI* item = m_pTabBar->GetItemAt(i);
        SubWinTabRecord* record = CSubWinTabBar::RecordOf(item);
        if (record == nullptr || record->browserId != id)
            continue;
        if (DuiLib::COptionUI* option = m_pTabBar->OptionOf(item)) {
            option->SetText(text.c_str());
            option->SetToolTip(text.c_str());
        }
    }
}

void CommonTabWindow::OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                        bool canGoForward) {
    // Whichever tab reported last decides, even one in the background.
    if (m_pBackButton != nullptr)
        m_pBackButton->SetEnabled(canGoBack);
    if (m_pForwardButton != nullptr)
        m_pForwardButton->SetEnabled(canGoForward);
}

void CommonTabWindow::OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) {
    const std::wstring address = url.ToWString();
    if (IsGamePageUrl(address)) {
        GameWindowManager::GetInstance()->createWindow(url);
        return;
    }
    // The window's login is the selected tab's, whichever tab asked.
    AddTab(address, m_strLoginId, m_strCookieText);
}

}  // namespace Browser
