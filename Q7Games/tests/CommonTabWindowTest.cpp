// The tabbed web window: tabs that come with their browsers, the selection
// when a tab goes, the window closing with its last tab, game pages handed
// to game windows, new-window requests, the login of the selected tab, and
// the back, forward and reload buttons.
#include "SubWindow/CSubWinTabBar.h"
#include "SubWindow/CommonTabWindow.h"
#include "SubWindowTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Auto = DuiLib::CUIAutomation;
using Browser::CommonTabWindow;
using Browser::CommonTabWindowManager;
using Browser::CSubWinTabBar;
using Browser::GameWindowManager;
using Browser::SubWinTabRecord;
using jov::client::testing::LogCapture;
using jov::client::testing::WaitFor;
using jov::client::testing::WaitForNoWindows;
using jov::client::testing::WaitForWindowCount;

namespace {

CommonTabWindowManager* Tabs() { return CommonTabWindowManager::GetInstance(); }
GameWindowManager* Games() { return GameWindowManager::GetInstance(); }

const std::wstring kAliceCookie = L"{\"jov_token\":\"tok-alice\"}";
const std::wstring kBobCookie = L"{\"jov_token\":\"tok-bob\"}";

using CountingDelegate = jov::client::testing::CountingDelegate<CommonTabWindowManager>;
using RefusedTabWindow = jov::client::testing::RefusedWindow<CommonTabWindow>;

class CommonTabWindowTest : public jov::client::testing::SubWindowTest {
protected:
    // The tabbed window opened on `url` for that login, once its first tab is there.
    CefRefPtr<CommonTabWindow> OpenWindow(const std::wstring& url, const std::wstring& loginId,
                                          const std::wstring& cookieText) {
        Tabs()->doCreateWindow(Registry(), MainWindow(), url, loginId, cookieText);
        if (!WaitForWindowCount(Tabs(), 1))
            return nullptr;
        CefRefPtr<CommonTabWindow> window = Tabs()->GetWindows()[0];
        return WaitForTabs(window, 1) ? window : nullptr;
    }
    static bool WaitForTabs(const CefRefPtr<CommonTabWindow>& window, size_t count) {
        return WaitFor([&] { return window->GetTabCount() == count && TabBarCount(window) == count; });
    }
    static size_t TabBarCount(const CefRefPtr<CommonTabWindow>& window) {
        return window->GetTabBar() ? static_cast<size_t>(window->GetTabBar()->GetCount()) : 0;
    }
    // Adds a tab the way the manager does and waits until it is there and loaded.
    static CefRefPtr<CefTestPage> AddTab(const CefRefPtr<CommonTabWindow>& window, const std::wstring& url,
                                         const std::wstring& loginId, const std::wstring& cookieText) {
        const size_t before = window->GetTabCount();
        window->AddTab(url, loginId, cookieText);
        if (!WaitForTabs(window, before + 1))
            return nullptr;
        return LoadedPage(Record(window, static_cast<int>(before))->browser);
    }

    static DuiLib::CControlUI* Item(const CefRefPtr<CommonTabWindow>& window, int index) {
        return window->GetTabBar()->GetItemAt(index);
    }
    static SubWinTabRecord* Record(const CefRefPtr<CommonTabWindow>& window, int index) {
        return CSubWinTabBar::RecordOf(Item(window, index));
    }
    static CefRefPtr<CefTestPage> Page(const CefRefPtr<CommonTabWindow>& window, int index) {
        SubWinTabRecord* record = Record(window, index);
        return record ? CefTestPage::Of(record->browser) : nullptr;
    }
    // The tab the user sees: the current item, checked against its option,
    // its close button and the page shown. -1 for none.
    static int SelectedTab(const CefRefPtr<CommonTabWindow>& window) {
        CSubWinTabBar* bar = window->GetTabBar();
        DuiLib::CControlUI* current = bar->GetCurrentItem();
        if (current == nullptr)
            return -1;
        const int index = bar->GetItemIndex(current);
        DuiLib::CPaintManagerUI* pm = window->GetPaintManager();
        for (int i = 0; i < bar->GetCount(); ++i) {
            const bool selected = i == index;
            EXPECT_EQ(selected, bar->OptionOf(Item(window, i))->IsSelected()) << "tab " << i;
            EXPECT_EQ(selected, pm->FindSubControlByName(Item(window, i), L"bclosebtn")->IsOwnVisible()) << "tab " << i;
            EXPECT_EQ(!selected, pm->FindSubControlByName(Item(window, i), L"tabSep")->IsOwnVisible()) << "tab " << i;
        }
        EXPECT_EQ(window->GetTabPages()->GetItemAt(window->GetTabPages()->GetCurSel()), Record(window, index)->page);
        return index;
    }
    // Selects tab `index` as the user does, through its option.
    static void Select(const CefRefPtr<CommonTabWindow>& window, int index) {
        ASSERT_EQ(Auto::Result::Done, Auto::Run(window->GetHWND(), [&](DuiLib::CPaintManagerUI&) {
                      return window->GetTabBar()->OptionOf(Item(window, index))->Activate();
                  }));
    }
    // A click on the close button of tab `index`. Only the selected tab
    // shows its button, and only a shown button takes the user's click; the
    // others' clicks are handed straight to the window.
    static void ClickClose(const CefRefPtr<CommonTabWindow>& window, int index, bool byUser) {
        ASSERT_EQ(Auto::Result::Done, Auto::Run(window->GetHWND(), [&](DuiLib::CPaintManagerUI& pm) {
                      DuiLib::CControlUI* close = pm.FindSubControlByName(Item(window, index), L"bclosebtn");
                      if (close == nullptr)
                          return false;
                      if (byUser)
                          return close->Activate();
                      pm.SendNotify(close, DUI_MSGTYPE_CLICK);
                      return true;
                  }));
    }
    static bool BrowserIsOpen(int browserId) {
        for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
            if (browser->GetIdentifier() == browserId)
                return true;
        return false;
    }
    static void CloseWindow(const CefRefPtr<CommonTabWindow>& window) {
        ASSERT_EQ(Auto::Result::Done, Auto::Close(window->GetHWND()));
        ASSERT_TRUE(WaitForNoWindows(Tabs()));
    }
    static std::wstring OptionText(const CefRefPtr<CommonTabWindow>& window, int index) {
        return window->GetTabBar()->OptionOf(Item(window, index))->GetText().str();
    }
};

TEST_F(CommonTabWindowTest, TabsComeWithTheirBrowsersAndAboutBlankAddsNone) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
    EXPECT_EQ(0, SelectedTab(window));
    // The page title replaces the address the tab was made with.
    EXPECT_TRUE(WaitFor([&] { return OptionText(window, 0) == L"page a"; })) << OptionText(window, 0);
    EXPECT_EQ(L"page a", window->GetTabBar()->OptionOf(Item(window, 0))->GetToolTip().str());

    const size_t browsers = CefTestPage::Browsers().size();
    window->AddTab(L"about:blank", L"bob", kBobCookie);
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(1u, window->GetTabCount());
    EXPECT_EQ(browsers, CefTestPage::Browsers().size());

    // A tab of another login: it keeps its own login, the first one its own.
    ASSERT_TRUE(AddTab(window, PageUrl("page/b"), L"bob", kBobCookie));
    EXPECT_EQ(1, SelectedTab(window));
    EXPECT_EQ(2, window->GetTabPages()->GetCount());
    EXPECT_EQ(L"alice", Record(window, 0)->loginId);
    EXPECT_EQ(kAliceCookie, Record(window, 0)->cookieText);
    EXPECT_EQ(L"bob", Record(window, 1)->loginId);
    EXPECT_EQ(kBobCookie, Record(window, 1)->cookieText);
    EXPECT_NE(Record(window, 0)->browserId, Record(window, 1)->browserId);
    // Only the selected tab's browser window is shown.
    EXPECT_FALSE(IsWindowVisible(Record(window, 0)->browser->GetHost()->GetWindowHandle()));
    EXPECT_TRUE(IsWindowVisible(Record(window, 1)->browser->GetHost()->GetWindowHandle()));
    CloseWindow(window);
}

TEST_F(CommonTabWindowTest, ClosingATabMovesTheSelectionAsTheUserExpects) {
    enum class Way { SelectedCloseButton, CloseButton, BrowserClosesItself };
    struct Case {
        const char* name;
        int select;    // the tab selected before
        int close;     // the tab that goes
        Way way;
        int expected;  // the tab selected after (numbered as before)
    } cases[] = {
        {"selected middle tab: its right neighbour", 1, 1, Way::SelectedCloseButton, 2},
        {"selected last tab: its left neighbour", 2, 2, Way::SelectedCloseButton, 1},
        {"selected first tab: its right neighbour", 0, 0, Way::SelectedCloseButton, 1},
        {"selected middle tab whose browser closes itself", 1, 1, Way::BrowserClosesItself, 2},
        {"unselected tab by its close button: selection stays", 0, 1, Way::CloseButton, 0},
        {"unselected tab whose browser closes itself: selection stays", 2, 0, Way::BrowserClosesItself, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
        ASSERT_TRUE(window);
        ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
        ASSERT_TRUE(AddTab(window, PageUrl("page/b"), L"", L""));
        ASSERT_TRUE(AddTab(window, PageUrl("page/c"), L"", L""));
        std::vector<int> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(Record(window, i)->browserId);
        Select(window, c.select);
        ASSERT_EQ(c.select, SelectedTab(window));

        const int closing = ids[c.close];
        if (c.way == Way::SelectedCloseButton) {
            ClickClose(window, c.close, true);
        } else if (c.way == Way::CloseButton) {
            ClickClose(window, c.close, false);
        } else {
            Record(window, c.close)->browser->GetHost()->CloseBrowser(false);
        }
        ASSERT_TRUE(WaitForTabs(window, 2));
        ASSERT_TRUE(WaitFor([&] { return !BrowserIsOpen(closing); }));

        std::vector<int> expectedIds = ids;
        expectedIds.erase(expectedIds.begin() + c.close);
        EXPECT_EQ(expectedIds, (std::vector<int>{Record(window, 0)->browserId, Record(window, 1)->browserId}));
        const int selected = SelectedTab(window);
        ASSERT_GE(selected, 0);
        EXPECT_EQ(ids[c.expected], Record(window, selected)->browserId);
        EXPECT_EQ(2, window->GetTabPages()->GetCount());
        // The window stays usable: a closing tab disables it only meanwhile,
        // and it still takes new tabs.
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(window->GetHWND()) != FALSE; }));
        EXPECT_FALSE(window->IsClosing());
        CloseWindow(window);
    }
}

TEST_F(CommonTabWindowTest, ClosingTheOnlyTabClosesTheWindowAndReportsItOnce) {
    CountingDelegate delegate;
    CefRefPtr<CommonTabWindow> window(new CommonTabWindow(Registry()));
    window->Init(&delegate, MainWindow(), CefBrowserSettings(), PageUrl("page/a"), L"alice", kAliceCookie);
    Tabs()->OnWindowCreated(window);
    ASSERT_TRUE(WaitForTabs(window, 1));
    ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
    const HWND hwnd = window->GetHWND();

    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"bclosebtn"));
    // No current tab is left behind, and the window follows its last browser.
    EXPECT_EQ(nullptr, window->GetTabBar()->GetCurrentItem());
    EXPECT_EQ(0, window->GetTabBar()->GetCount());
    EXPECT_EQ(0, window->GetTabPages()->GetCount());
    ASSERT_TRUE(WaitForNoWindows(Tabs()));
    EXPECT_TRUE(Auto::WaitForWindowGone(hwnd));
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(1, delegate.reports);
}

TEST_F(CommonTabWindowTest, AWindowWhoseStartAddressOpensNoTabClosesAndIsReported) {
    struct Case {
        const char* name;
        std::wstring url;
        size_t gameWindows;
    } cases[] = {
        {"about:blank", L"about:blank", 0},
        {"a game page", GamePageUrl("5"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tabs()->doCreateWindow(Registry(), MainWindow(), c.url, L"alice", kAliceCookie);
        // Never left behind in the manager, where later requests would add
        // their tabs to a window that is gone.
        ASSERT_TRUE(WaitForNoWindows(Tabs()));
        EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CommonTabWindow", nullptr, 0));
        EXPECT_EQ(c.gameWindows, Games()->GetWindowCount());

        // The next request opens a window of its own again.
        CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
        ASSERT_TRUE(window);
        CloseWindow(window);
        Games()->CloseAllWindows(true);
        ASSERT_TRUE(WaitForNoWindows(Games()));
    }
}

TEST_F(CommonTabWindowTest, AWindowWhoseFirstBrowserIsRefusedClosesAndIsReportedOnce) {
    CountingDelegate delegate;
    CefRefPtr<RefusedTabWindow> window(new RefusedTabWindow(Registry()));
    window->Init(&delegate, MainWindow(), CefBrowserSettings(), PageUrl("page/a"), L"alice", kAliceCookie);
    Tabs()->OnWindowCreated(window);
    ASSERT_NE(nullptr, window->refusingWindow);
    EXPECT_EQ(1, window->refusingWindow->refused);
    ASSERT_TRUE(WaitForNoWindows(Tabs()));
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CommonTabWindow", nullptr, 0));
    EXPECT_EQ(1, delegate.reports);
    EXPECT_EQ(0u, window->GetTabCount());
}

TEST_F(CommonTabWindowTest, AClosingWindowOpensNoTab) {
    enum class Way { NativeWindowDestroyed, StartAddressOpenedNoTab };
    for (Way way : {Way::NativeWindowDestroyed, Way::StartAddressOpenedNoTab}) {
        SCOPED_TRACE(way == Way::NativeWindowDestroyed ? "native window destroyed" : "start address opened no tab");
        CefRefPtr<CommonTabWindow> window;
        if (way == Way::NativeWindowDestroyed) {
            window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
            ASSERT_TRUE(window);
            ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
            DestroyWindow(window->GetHWND());
        } else {
            // Made on this thread at once; its close is only posted so far.
            Tabs()->doCreateWindow(Registry(), MainWindow(), L"about:blank", L"alice", kAliceCookie);
            ASSERT_EQ(1u, Tabs()->GetWindowCount());
            window = Tabs()->GetWindows()[0];
            ASSERT_TRUE(IsWindow(window->GetHWND()));
        }
        ASSERT_TRUE(window->IsClosing());
        LogCapture log;
        window->AddTab(PageUrl("page/b"), L"bob", kBobCookie);
        EXPECT_TRUE(log.Contains("Tab not opened: the tabbed window is closing"));

        // No browser is left running without a window: every one goes.
        ASSERT_TRUE(WaitForNoWindows(Tabs()));
        EXPECT_TRUE(WaitFor([] { return CefTestPage::Browsers().empty(); }));
        EXPECT_EQ(0u, window->GetTabCount());
        // The window's own login is not taken over by the refused request.
        EXPECT_EQ(L"alice", window->GetLoginId());
    }
}

// A request that makes no tab (a game page, a refused browser) leaves the
// window with the login of its selected tab, not the request's.
TEST_F(CommonTabWindowTest, ARequestThatMakesNoTabKeepsTheWindowsLogin) {
    enum class Way { GamePage, BrowserRefused };
    for (Way way : {Way::GamePage, Way::BrowserRefused}) {
        SCOPED_TRACE(way == Way::GamePage ? "game page" : "browser refused");
        CountingDelegate delegate;
        CefRefPtr<RefusedTabWindow> window(new RefusedTabWindow(Registry()));
        window->refuseFirst = false;
        window->Init(&delegate, MainWindow(), CefBrowserSettings(), PageUrl("page/a"), L"alice", kAliceCookie);
        Tabs()->OnWindowCreated(window);
        ASSERT_TRUE(WaitForTabs(window, 1));
        ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
        ASSERT_NE(nullptr, window->refusingWindow);

        LogCapture log;
        if (way == Way::GamePage) {
            window->AddTab(GamePageUrl("7"), L"bob", kBobCookie);
            ASSERT_TRUE(WaitForWindowCount(Games(), 1));
        } else {
            window->refusingWindow->refuse = true;
            window->AddTab(PageUrl("page/b"), L"bob", kBobCookie);
            EXPECT_EQ(1, window->refusingWindow->refused);
            EXPECT_TRUE(log.Contains("Tab not opened: the browser was refused"));
        }
        ASSERT_TRUE(jov::client::testing::FlushUiTasks());
        EXPECT_EQ(1u, window->GetTabCount());
        EXPECT_EQ(L"alice", window->GetLoginId());
        EXPECT_EQ(kAliceCookie, window->GetCookieText());
        // The next focus hands Alice's login on, not Bob's.
        browserFacade_.SetLoginId(L"someone else");
        SendMessageW(window->GetHWND(), WM_SETFOCUS, 0, 0);
        EXPECT_EQ(L"alice", browserFacade_.GetLoginId());
        EXPECT_EQ(kAliceCookie, browserFacade_.GetLoginCookie());

        // The window still opens tabs afterwards, each with its own login.
        window->refusingWindow->refuse = false;
        ASSERT_TRUE(AddTab(window, PageUrl("page/c"), L"carol", L"{\"jov_token\":\"tok-carol\"}"));
        EXPECT_EQ(L"alice", Record(window, 0)->loginId);
        EXPECT_EQ(L"carol", Record(window, 1)->loginId);

        CloseWindow(window);
        EXPECT_EQ(1, delegate.reports);
        Games()->CloseAllWindows(true);
        ASSERT_TRUE(WaitForNoWindows(Games()));
    }
}

TEST_F(CommonTabWindowTest, ANewTabKeepsTheLoginItWasRequestedWith) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
    ASSERT_TRUE(AddTab(window, PageUrl("page/b"), L"bob", kBobCookie));
    const std::wstring carolCookie = L"{\"jov_token\":\"tok-carol\"}";
    const std::wstring daveCookie = L"{\"jov_token\":\"tok-dave\"}";

    // Two requests for other accounts, then Alice's tab selected before
    // either browser arrives (this thread runs the loop: nothing arrives
    // until it waits).
    window->AddTab(PageUrl("page/c"), L"carol", carolCookie);
    window->AddTab(PageUrl("page/a"), L"dave", daveCookie);
    Select(window, 0);
    ASSERT_EQ(2u, window->GetTabCount());
    // Each new tab, as it arrives (before its page can send a title), shows
    // the address it was requested with, in its text and its tool tip.
    std::map<int, std::pair<std::wstring, std::wstring>> firstShown;
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 2; i < static_cast<int>(TabBarCount(window)); ++i)
            if (!firstShown.count(i))
                firstShown[i] = {OptionText(window, i),
                                 window->GetTabBar()->OptionOf(Item(window, i))->GetToolTip().str()};
        return window->GetTabCount() == 4 && TabBarCount(window) == 4;
    }));
    EXPECT_EQ((std::pair<std::wstring, std::wstring>{PageUrl("page/c"), PageUrl("page/c")}), firstShown[2]);
    EXPECT_EQ((std::pair<std::wstring, std::wstring>{PageUrl("page/a"), PageUrl("page/a")}), firstShown[3]);

    const std::pair<std::wstring, std::wstring> expected[] = {
        {L"alice", kAliceCookie}, {L"bob", kBobCookie}, {L"carol", carolCookie}, {L"dave", daveCookie}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].first, Record(window, i)->loginId);
        EXPECT_EQ(expected[i].second, Record(window, i)->cookieText);
    }
    EXPECT_EQ(CefString(PageUrl("page/c")).ToString(), LoadedPage(Record(window, 2)->browser)->Url());
    // The newest tab is selected, and with it its own login.
    EXPECT_EQ(3, SelectedTab(window));
    EXPECT_EQ(L"dave", window->GetLoginId());
    EXPECT_EQ(L"dave", browserFacade_.GetLoginId());

    // Selecting Carol's tab later gives her login, not the one selected
    // while her browser was on its way.
    Select(window, 2);
    EXPECT_EQ(L"carol", window->GetLoginId());
    EXPECT_EQ(carolCookie, browserFacade_.GetLoginCookie());
    CloseWindow(window);
}

TEST_F(CommonTabWindowTest, GamePagesBecomeGameWindowsOfTheCurrentLogin) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> first = LoadedPage(Record(window, 0)->browser);
    ASSERT_TRUE(first);
    CefRefPtr<CefTestPage> second = AddTab(window, PageUrl("page/b"), L"bob", kBobCookie);
    ASSERT_TRUE(second);

    struct Case {
        const char* name;
        std::string gameId;
        std::function<void(const std::wstring&)> open;
        size_t tabsAfter;
    } cases[] = {
        // A tab that navigates there is replaced by a game window.
        {"navigation", "7", [&](const std::wstring& url) { second->ClickLink(CefString(url).ToString()); }, 1},
        // A page asking for a new window on it, and a request for a tab.
        {"new window", "8", [&](const std::wstring& url) { first->OpenPopup(CefString(url).ToString()); }, 1},
        // The prefix compares without regard to case.
        {"added tab", "9",
         [&](const std::wstring& url) { window->AddTab(L"HTTP://" + url.substr(7), L"bob", kBobCookie); }, 1},
    };
    size_t games = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientConfigManager::GetInstance().SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"Exe"));
        const std::wstring url = GamePageUrl(c.gameId);
        c.open(url);
        ASSERT_TRUE(WaitForWindowCount(Games(), ++games));
        ASSERT_TRUE(WaitForTabs(window, c.tabsAfter));
        bool found = false;
        for (const CefRefPtr<Browser::GameWindow>& game : Games()->GetWindows()) {
            if (game->GetStartUrl().find(L"game=" + CefString(c.gameId).ToWString()) == std::wstring::npos)
                continue;
            found = true;
            // The client's current login, not the tab's.
            EXPECT_EQ(std::wstring(kLoginId), game->GetLoginId());
            EXPECT_EQ(CurrentCookie(), game->GetCookieText());
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(L"Web", ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastGameType"), std::wstring()));
        EXPECT_EQ(L"-1", ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastGameId"), std::wstring()));
    }
    // The tab that went to the game is gone; the other stays.
    EXPECT_EQ(L"alice", Record(window, 0)->loginId);
    Games()->CloseAllWindows(true);
    ASSERT_TRUE(WaitForNoWindows(Games()));
    CloseWindow(window);
}

TEST_F(CommonTabWindowTest, NewWindowRequestsOpenTabsWithTheSelectedTabsLogin) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
    CefRefPtr<CefTestPage> bobs = AddTab(window, PageUrl("page/b"), L"bob", kBobCookie);
    ASSERT_TRUE(bobs);
    Select(window, 0);

    // Bob's tab, in the background, asks for a window: it opens with Alice's login.
    bobs->OpenPopup(CefString(PageUrl("page/c")).ToString());
    ASSERT_TRUE(WaitForTabs(window, 3));
    EXPECT_EQ(2, SelectedTab(window));
    EXPECT_EQ(L"alice", Record(window, 2)->loginId);
    EXPECT_EQ(kAliceCookie, Record(window, 2)->cookieText);
    ASSERT_TRUE(LoadedPage(Record(window, 2)->browser));
    EXPECT_EQ(CefString(PageUrl("page/c")).ToString(), Page(window, 2)->Url());

    // A link opened in a new tab goes the same way.
    Select(window, 1);
    bobs->OpenLinkInNewTab(CefString(PageUrl("page/a")).ToString());
    ASSERT_TRUE(WaitForTabs(window, 4));
    EXPECT_EQ(L"bob", Record(window, 3)->loginId);
    CloseWindow(window);
}

TEST_F(CommonTabWindowTest, SwitchingTabsSwitchesTheFacadeLoginAndTheCookies) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(LoadedPage(Record(window, 0)->browser));
    ASSERT_TRUE(AddTab(window, PageUrl("page/b"), L"bob", kBobCookie));
    const std::wstring site = CefString(CSettings::Get("PlatformSite")).ToWString();

    struct Step {
        int tab;
        std::wstring loginId, cookie;
        std::string token;
    } steps[] = {
        {0, L"alice", kAliceCookie, "tok-alice"},
        {1, L"bob", kBobCookie, "tok-bob"},
        {0, L"alice", kAliceCookie, "tok-alice"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tab);
        ClearCookies();
        browserFacade_.SetLoginId(L"");
        browserFacade_.SetLoginCookie(L"");
        Select(window, step.tab);
        EXPECT_EQ(step.tab, SelectedTab(window));
        EXPECT_EQ(step.loginId, browserFacade_.GetLoginId());
        EXPECT_EQ(step.cookie, browserFacade_.GetLoginCookie());
        EXPECT_EQ(step.loginId, window->GetLoginId());
        EXPECT_TRUE(WaitFor([&] { return CookiesFor(site)["jov_token"] == step.token; })) << CookiesFor(site)["jov_token"];
    }
    CloseWindow(window);
}

TEST_F(CommonTabWindowTest, BackForwardAndReloadActOnTheCurrentTab) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/c"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> other = LoadedPage(Record(window, 0)->browser);
    ASSERT_TRUE(other);
    CefRefPtr<CefTestPage> current = AddTab(window, PageUrl("page/a"), L"", L"");
    ASSERT_TRUE(current);
    current->ClickLink(CefString(PageUrl("page/b")).ToString());
    ASSERT_TRUE(current->WaitForLoadEnd(2, jov::client::testing::kSubWindowWaitMs));
    const HWND hwnd = window->GetHWND();
    ASSERT_TRUE(WaitFor([&] { return Auto::GetState(hwnd, L"webbackbtn").enabled; }));
    const size_t otherLoads = other->Loads().size();

    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"webbackbtn"));
    ASSERT_TRUE(current->WaitForLoadEnd(3, jov::client::testing::kSubWindowWaitMs));
    EXPECT_EQ(CefString(PageUrl("page/a")).ToString(), current->Url());

    ASSERT_TRUE(WaitFor([&] { return Auto::GetState(hwnd, L"webupbtn").enabled; }));
    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"webupbtn"));
    ASSERT_TRUE(current->WaitForLoadEnd(4, jov::client::testing::kSubWindowWaitMs));
    EXPECT_EQ(CefString(PageUrl("page/b")).ToString(), current->Url());

    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"webupdatebtn"));
    ASSERT_TRUE(current->WaitForLoadEnd(5, jov::client::testing::kSubWindowWaitMs));
    EXPECT_EQ(CefString(PageUrl("page/b")).ToString(), current->Url());
    // The other tab was left alone throughout.
    EXPECT_EQ(otherLoads, other->Loads().size());
    EXPECT_EQ(CefString(PageUrl("page/c")).ToString(), other->Url());
    CloseWindow(window);
}

// Ctrl+Tab (the switch-tabs shortcut) goes to the next tab, after the last
// to the first; F5 and Alt+Left act on the selected tab only. Another key
// the user chose switches tabs in its place.
TEST_F(CommonTabWindowTest, TheSwitchTabsKeyGoesToTheNextTabAndTheOtherKeysActOnTheSelectedOne) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(AddTab(window, PageUrl("page/b"), L"", L""));
    CefRefPtr<CefTestPage> third = AddTab(window, PageUrl("page/c"), L"", L"");
    ASSERT_TRUE(third);
    const HWND hwnd = window->GetHWND();
    ASSERT_EQ(2, SelectedTab(window));
    auto press = [&](int modifier, UINT key) {
        if (modifier)
            JovSetKeyState(modifier, true);
        EXPECT_EQ(Auto::Result::Done, Auto::PressKey(hwnd, key));
        if (modifier)
            JovSetKeyState(modifier, false);
    };
    for (int expected : {0, 1, 2, 0}) {
        press(VK_CONTROL, VK_TAB);
        EXPECT_TRUE(WaitFor([&] { return window->GetTabBar()->GetCurrentItem() == Item(window, expected); }))
            << "tab " << expected;
        EXPECT_EQ(expected, SelectedTab(window));
    }
    // Tab 0 ("page/a") is selected: F5 reloads it and no other.
    CefRefPtr<CefTestPage> first = Page(window, 0);
    const size_t firstLoads = first->Loads().size(), thirdLoads = third->Loads().size();
    press(0, VK_F5);
    EXPECT_TRUE(first->WaitForLoadEnd(static_cast<int>(firstLoads) + 1, jov::client::testing::kSubWindowWaitMs));
    first->ClickLink(CefString(PageUrl("page/c")).ToString());
    ASSERT_TRUE(first->WaitForLoadEnd(static_cast<int>(firstLoads) + 2, jov::client::testing::kSubWindowWaitMs));
    press(VK_MENU, VK_LEFT);
    ASSERT_TRUE(first->WaitForLoadEnd(static_cast<int>(firstLoads) + 3, jov::client::testing::kSubWindowWaitMs));
    EXPECT_EQ(CefString(PageUrl("page/a")).ToString(), first->Url());
    EXPECT_EQ(thirdLoads, third->Loads().size());

    ASSERT_TRUE(usersFacade_.SetUserHotKeySetting(kUserId, L"SwitchTabsKey", L"Alt+W"));
    press(VK_MENU, 'W');
    EXPECT_TRUE(WaitFor([&] { return window->GetTabBar()->GetCurrentItem() == Item(window, 1); })) << "Alt+W";
    // A Ctrl+Tab that still switched would leave the first tab selected.
    press(VK_CONTROL, VK_TAB);
    press(VK_MENU, 'W');
    EXPECT_TRUE(WaitFor([&] { return window->GetTabBar()->GetCurrentItem() == Item(window, 2); }));
    EXPECT_EQ(2, SelectedTab(window)) << "Ctrl+Tab still switched tabs";
    CloseWindow(window);
}

TEST_F(CommonTabWindowTest, TheNavigationButtonsFollowTheTabThatReportedLast) {
    CefRefPtr<CommonTabWindow> window = OpenWindow(PageUrl("page/a"), L"alice", kAliceCookie);
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> background = LoadedPage(Record(window, 0)->browser);
    ASSERT_TRUE(background);
    CefRefPtr<CefTestPage> selected = AddTab(window, PageUrl("page/b"), L"", L"");
    ASSERT_TRUE(selected);
    const HWND hwnd = window->GetHWND();
    auto buttons = [&] {
        return std::make_pair(Auto::GetState(hwnd, L"webbackbtn").enabled, Auto::GetState(hwnd, L"webupbtn").enabled);
    };
    ASSERT_TRUE(WaitFor([&] { return buttons() == std::make_pair(false, false); }));

    // The background tab moves on: back follows it.
    background->ClickLink(CefString(PageUrl("page/c")).ToString());
    ASSERT_TRUE(background->WaitForLoadEnd(2, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(WaitFor([&] { return buttons() == std::make_pair(true, false); }));

    // The selected tab reloads: nothing to go back to there.
    selected->GetBrowser()->Reload();
    ASSERT_TRUE(selected->WaitForLoadEnd(2, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(WaitFor([&] { return buttons() == std::make_pair(false, false); }));

    // The background tab goes back: forward follows it.
    background->GetBrowser()->GoBack();
    ASSERT_TRUE(background->WaitForLoadEnd(3, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(WaitFor([&] { return buttons() == std::make_pair(false, true); }));
    CloseWindow(window);
}

}  // namespace
