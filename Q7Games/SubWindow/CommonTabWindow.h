// The client's one tabbed web window: web pages opened outside the main
// window appear in it as tabs. Every tab is a browser of its own, made by the
// window's one browser window, and carries its own login; selecting a tab
// makes its login the window's and sets its cookies. Addresses of the
// platform's game pages never stay in a tab: they go to the game windows.
#pragma once

#include "SubWindow/CSubWinTabBar.h"
#include "SubWindow/CSubWinTabItem.h"
#include "SubWindow/SubWindow.h"

#include <deque>
#include <map>
#include <utility>
#include <string>

namespace Browser {

class CommonTabWindow : public SubWindow {
public:
    explicit CommonTabWindow(CFacadeBase* registry);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;

    // "CSubWinTabBar", "CSubWinTabItem" and "WindowUI" (any case), then the
    // framework's.
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    // "selectchanged" of a "moption" selects its tab; "click" goes to
    // OnControlClick.
    void Notify(DuiLib::TNotifyUI& msg) override;
    // Finds the controls and adds the first tab on the start address.
    void CreateBrowser() override;
    void OnControlClick(DuiLib::TNotifyUI& msg) override;

    // Builds the tab for the new browser (replaces the base behaviour).
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    // The base behaviour, then the tab of a browser that closes by itself goes.
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
    // A tab that reaches a game page hands it to the game windows and closes.
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                           bool canGoForward) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;

    // Opens `url` as a new tab with that login (an empty login id or cookie
    // text keeps the window's); a game page goes to a game window instead,
    // "about:blank" opens nothing, nor does anything while the window is
    // closing. The tab appears when its browser arrives, with the login it
    // was requested with.
    void AddTab(const std::wstring& url, const std::wstring& loginId, const std::wstring& cookieText);
    // Makes `item` the current tab: its login becomes the window's, its
    // cookies are set and its page shown.
    void SelectTab(DuiLib::CControlUI* item);
    // The tab after the current one becomes current (after the last: the
    // first); nothing with fewer than two tabs.
    void SelectNextTab();

    // The selected tab's browser.
    CefRefPtr<CefBrowser> GetShownBrowser() override;
    // "SwitchTabsKey" selects the next tab; the other shortcuts are the base's.
    void KeyOperate(const std::wstring& name) override;

    CSubWinTabBar* GetTabBar() const { return m_pTabBar; }
    CSubWinTabItem* GetTabPages() const { return m_pTabPages; }
    size_t GetTabCount() const { return m_tabs.size(); }

private:
    CSubWinTabBar* m_pTabBar = nullptr;
    CSubWinTabItem* m_pTabPages = nullptr;
    DuiLib::CControlUI* m_pBackButton = nullptr;
    DuiLib::CControlUI* m_pForwardButton = nullptr;
    DuiLib::CControlUI* m_pRefreshButton = nullptr;
    // Browser id -> its tab bar item.
    std::map<int, DuiLib::CControlUI*> m_tabs;
    // A browser was asked for (AddTab opened a tab rather than nothing).
    bool m_bBrowserRequested = false;
    // A tab asked for and not yet arrived: its address and its login.
    struct PendingTab {
        std::wstring url;
        std::wstring loginId;
        std::wstring cookieText;
    };
    // In request order (the order the browsers arrive in): a tab keeps the
    // address and login it was requested with, even when another tab is
    // requested or selected before its browser comes.
    std::deque<PendingTab> m_pendingTabs;
};

}  // namespace Browser
