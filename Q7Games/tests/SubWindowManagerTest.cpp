// The three sub-window managers: opening for the current login and its
// failures, the reuse rule of each kind, the client configuration of a new
// game window, a new window once the old one is gone, and closing them all.
#include "SubWindowTestSupport.h"

#include "BrowserManager/SubWindowOpener.h"
#include "SubWindow/SubWindowRegistration.h"
#include "TestWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using Browser::CommonTabWindow;
using Browser::CommonTabWindowManager;
using Browser::GameWindow;
using Browser::GameWindowManager;
using Browser::PaymentWindow;
using Browser::PaymentWindowManager;
using jov::client::testing::LogCapture;
using jov::client::testing::ProbeManager;
using jov::client::testing::ProbeWindow;
using jov::client::testing::WaitFor;
using jov::client::testing::WaitForNoWindows;
using jov::client::testing::WaitForWindowCount;

namespace {

// Adds a manager of probe windows to the shared fixture, for checks on how windows are closed. The
// three real managers are singletons, so the tests reach them through GetInstance() and must leave
// no window behind in them.
class SubWindowManagerTest : public jov::client::testing::SubWindowTest {
protected:
    void TearDown() override {
        // Before the shared tear-down: probe windows must not outlive the
        // manager they report to, even after a failed assertion.
        probes_.CloseAllWindows(true);
        // An expectation, not an assertion, so that the shared tear-down below still runs if a
        // probe window is left.
        EXPECT_TRUE(WaitForNoWindows(&probes_));
        SubWindowTest::TearDown();
    }

    // A key that was never written reads as "(none)", which tells it apart from one written with a
    // real value.
    static std::wstring Config(const wchar_t* key) {
        return ClientConfigManager::GetInstance().ReadConfig(std::wstring(key), std::wstring(L"(none)"));
    }
    // The only window of `manager` once its browser is there.
    template <class Manager>
    static auto OnlyWindow(Manager* manager) -> std::decay_t<decltype(manager->GetWindows()[0])> {
        // Gives null if the window or its browser does not appear in time, without failing the
        // test, so callers assert on the result. The decayed return type drops any reference from
        // the list element, so the caller holds its own counted pointer to the window.
        if (!WaitForWindowCount(manager, 1))
            return nullptr;
        // A window is listed before its browser exists. Waiting for a positive browser id lets
        // callers use GetBrowser() straight away.
        auto window = manager->GetWindows()[0];
        return WaitFor([&] { return window->GetBrowserId() > 0; }) ? window : nullptr;
    }
    static CefRefPtr<CefTestPage> PageOf(const CefRefPtr<Browser::SubWindow>& window) {
        return window ? LoadedPage(window->GetBrowser()) : nullptr;
    }

    ProbeManager probes_;
};

TEST_F(SubWindowManagerTest, CreateWindowNeedsTheContextItsMainWindowItsRegistryAndALogin) {
    // Each case takes away one requirement and leaves the others in place, so the warning names
    // exactly the missing one. The steps capture this and act on the fixture's own context and
    // registry.
    struct Case {
        const char* warning;
        std::function<void()> breakIt;
    } cases[] = {
        {"Create Window Failed, MainContext is NULL",
         [this] { context_.reset(); }},  // takes its root window manager with it
        {"Create Window Failed, m_hWnd is NULL", [this] { context_->mainWindow = nullptr; }},
        {"Create Window Failed, BusinessFacade is NULL", [this] { context_->registry = nullptr; }},
        {"Create Window Failed, LoginFacade is NULL",
         [this] { registry_.Clear<CLoginFacade>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // Broken before the log capture starts, so only what the three calls below write is
        // counted.
        c.breakIt();
        LogCapture log;
        PaymentWindowManager::GetInstance()->createWindow(CefString(PaymentUrl()));
        GameWindowManager::GetInstance()->createWindow(CefString(GamePageUrl("12")));
        CommonTabWindowManager::GetInstance()->createWindow(CefString(PageUrl("page/a")));
        // One warning from each of the three managers makes 3. The next line counts again with the
        // prefix, so every one of them must carry it.
        EXPECT_EQ(3u, log.Matching(c.warning).size());
        EXPECT_EQ(3u, log.Matching("[SUB_WIN]: " + std::string(c.warning)).size());
        // Opening may be queued on the UI thread. The counts of zero mean something only after the
        // queue has been worked off.
        ASSERT_TRUE(jov::client::testing::FlushUiTasks());
        EXPECT_EQ(0u, PaymentWindowManager::GetInstance()->GetWindowCount());
        EXPECT_EQ(0u, GameWindowManager::GetInstance()->GetWindowCount());
        EXPECT_EQ(0u, CommonTabWindowManager::GetInstance()->GetWindowCount());

        // Put back for the next case.
        if (!context_) {
            // Only the first case destroys the context. Its root window manager went with it, so
            // both are made anew.
            context_ = std::make_unique<Browser::MainContext>(EmptyCommandLine(), &registry_, false);
            context_->rootWindowManager = new Browser::BrowserWindowManager(&registry_, false);
        }
        // Set after every case, whichever one was broken; for the parts that were left alone this
        // changes nothing.
        context_->mainWindow = MainWindow();
        context_->registry = &registry_;
        registry_.Set(&loginFacade_);
    }
}

TEST_F(SubWindowManagerTest, AnEmptyAddressOpensNothingAndLogsNothing) {
    LogCapture log;
    // Six ways in: createWindow and doCreateWindow of each manager. The doCreateWindow calls pass
    // a valid registry, main window, login and cookie, so the empty address is the only thing that
    // can stop them.
    for (auto open : std::vector<std::function<void(const std::wstring&)>>{
             [](const std::wstring& url) { PaymentWindowManager::GetInstance()->createWindow(CefString(url)); },
             [](const std::wstring& url) { GameWindowManager::GetInstance()->createWindow(CefString(url)); },
             [](const std::wstring& url) { CommonTabWindowManager::GetInstance()->createWindow(CefString(url)); },
             [this](const std::wstring& url) {
                 PaymentWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, L"p", L"{}");
             },
             [this](const std::wstring& url) {
                 GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, L"p", L"{}");
             },
             [this](const std::wstring& url) {
                 CommonTabWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, L"p", L"{}");
             },
         })
        open(L"");
    // Without the flush, a window still waiting to be created would be missed by the counts.
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(0u, PaymentWindowManager::GetInstance()->GetWindowCount());
    EXPECT_EQ(0u, GameWindowManager::GetInstance()->GetWindowCount());
    EXPECT_EQ(0u, CommonTabWindowManager::GetInstance()->GetWindowCount());
    EXPECT_TRUE(log.Matching("SUB_WIN").empty());
    // A new game window would have written this key, so the fallback shows that the game manager
    // stopped before recording anything.
    EXPECT_EQ(L"(none)", Config(L"LastGameType"));
}

TEST_F(SubWindowManagerTest, CreateWindowOpensForTheCurrentLogin) {
    // createWindow takes only an address, so the login id and the cookies checked below can come
    // only from the login set here. doCreateWindow, in contrast, is given both by its caller.
    Login(L"current-7", L"{\"jov_token\":\"tok-7\"}");
    PaymentWindowManager::GetInstance()->createWindow(CefString(PaymentUrl()));
    CefRefPtr<PaymentWindow> window = OnlyWindow(PaymentWindowManager::GetInstance());
    ASSERT_TRUE(window);
    EXPECT_EQ(L"current-7", window->GetLoginId());
    EXPECT_EQ(CurrentCookie(), window->GetCookieText());
    EXPECT_EQ(MainWindow(), window->GetMainWindow());
    EXPECT_EQ(Registry(), window->GetRegistry());
    EXPECT_EQ(PaymentUrl(), window->GetStartUrl());
    // The window is also entered with the root window manager, which counts the sub-windows of all
    // kinds together.
    EXPECT_EQ(1u, context_->rootWindowManager->GetSubWindowCount());
}

TEST_F(SubWindowManagerTest, TheTabbedWindowTakesAFurtherRequestAsATabWithItsOwnLogin) {
    CommonTabWindowManager* manager = CommonTabWindowManager::GetInstance();
    manager->doCreateWindow(Registry(), MainWindow(), PageUrl("page/a"), L"first", L"{\"jov_token\":\"t1\"}");
    CefRefPtr<CommonTabWindow> window = OnlyWindow(manager);
    ASSERT_TRUE(window);
    // The first tab must be in place before the second request, so that the later count of 2 comes
    // from that request alone.
    ASSERT_TRUE(WaitFor([&] { return window->GetTabCount() == 1; }));

    manager->doCreateWindow(Registry(), MainWindow(), PageUrl("page/b"), L"second", L"{\"jov_token\":\"t2\"}");
    ASSERT_TRUE(WaitFor([&] { return window->GetTabCount() == 2; }));
    // Still one window, and the same object: the second request added a tab and did not replace
    // the window.
    EXPECT_EQ(1u, manager->GetWindowCount());
    EXPECT_EQ(window.get(), manager->GetWindows()[0].get());

    // Each tab keeps the login it was opened with.
    std::vector<std::wstring> logins;
    Browser::CSubWinTabBar* bar = window->GetTabBar();
    ASSERT_NE(nullptr, bar);
    // Items of the bar without a tab record are skipped, so only real tabs add a login.
    for (int i = 0; i < bar->GetCount(); ++i)
        if (Browser::SubWinTabRecord* record = Browser::CSubWinTabBar::RecordOf(bar->GetItemAt(i)))
            logins.push_back(record->loginId);
    // Sorted because the position of the tabs is not under test, only that both logins are there.
    std::sort(logins.begin(), logins.end());
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), logins);
}

TEST_F(SubWindowManagerTest, APaymentRequestReusesTheOpenPaymentWindow) {
    PaymentWindowManager* manager = PaymentWindowManager::GetInstance();
    manager->doCreateWindow(Registry(), MainWindow(), PaymentUrl("?order=1"), L"first", L"{\"jov_token\":\"t1\"}");
    CefRefPtr<PaymentWindow> window = OnlyWindow(manager);
    ASSERT_TRUE(window);
    const HWND hwnd = window->GetHWND();
    // Maximized first, so that the reuse has a visible state to undo.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(IsZoomed(hwnd));
    manager->doCreateWindow(Registry(), MainWindow(), PaymentUrl("?order=2"), L"second", L"{\"jov_token\":\"t2\"}");
    // The count should stay at 1, so there is no change to wait for. Flushing gives a wrongly
    // opened second window the time to appear.
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(1u, manager->GetWindowCount());
    EXPECT_EQ(window.get(), manager->GetWindows()[0].get());
    // The payment window takes over the login of the latest request, unlike the tabbed window,
    // where each tab keeps its own.
    EXPECT_EQ(L"second", window->GetLoginId());
    EXPECT_EQ(1u, context_->rootWindowManager->GetSubWindowCount());
    // Shown normally again, with the buttons of that state.
    EXPECT_FALSE(IsZoomed(hwnd));
    // A normal window offers the maximize button and hides the restore button; a maximized one
    // does the reverse.
    EXPECT_TRUE(DuiLib::CUIAutomation::GetState(hwnd, L"maxbtn").visible);
    EXPECT_FALSE(DuiLib::CUIAutomation::GetState(hwnd, L"restorebtn").visible);
}

// A request that arrives while the window it would reuse is closing (its
// native window gone and its browser still ending, or its last browser
// closing and the window still there) opens a new window instead of going
// down with the old one.
TEST_F(SubWindowManagerTest, ARequestDuringTheCloseOfAWindowOpensANewOne) {
    // Puts the three managers behind one shape, with their windows converted to the common base
    // type, so that the same steps run for each kind.
    struct Kind {
        const char* name;
        std::function<void(const std::wstring& url)> open;
        std::function<std::vector<CefRefPtr<Browser::SubWindow>>()> windows;
        // The payment and tabbed windows are reused whatever the address, so theirs differ and
        // show which request was served. A game window is reused only for the same address and
        // login, so both of its addresses are equal; otherwise a new window would prove nothing.
        std::wstring first, second;
    } kinds[] = {
        {"payment",
         [this](const std::wstring& url) {
             PaymentWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, L"p", L"{}");
         },
         [] {
             auto w = PaymentWindowManager::GetInstance()->GetWindows();
             return std::vector<CefRefPtr<Browser::SubWindow>>(w.begin(), w.end());
         },
         PaymentUrl("?order=1"), PaymentUrl("?order=2")},
        {"tabbed",
         [this](const std::wstring& url) {
             CommonTabWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, L"p", L"{}");
         },
         [] {
             auto w = CommonTabWindowManager::GetInstance()->GetWindows();
             return std::vector<CefRefPtr<Browser::SubWindow>>(w.begin(), w.end());
         },
         PageUrl("page/a"), PageUrl("page/b")},
        {"game",
         [this](const std::wstring& url) {
             GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, L"p", L"{}");
         },
         [] {
             auto w = GameWindowManager::GetInstance()->GetWindows();
             return std::vector<CefRefPtr<Browser::SubWindow>>(w.begin(), w.end());
         },
         GamePageUrl("5"), GamePageUrl("5")},
    };
    // How the old window goes: its native window first, or its only browser
    // first (a page closing itself, a game ending).
    enum class Way { NativeWindowDestroyed, LastBrowserClosing };
    // Two ways by three kinds gives six rounds, each starting and ending with no window open.
    for (Way way : {Way::NativeWindowDestroyed, Way::LastBrowserClosing}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE(way == Way::NativeWindowDestroyed ? "native window destroyed" : "last browser closing");
            // Cleared in each round, so that the count of closing messages below belongs to this
            // round only.
            MainRecorder().Clear();
            kind.open(kind.first);
            ASSERT_TRUE(WaitFor([&] { return kind.windows().size() == 1 && kind.windows()[0]->GetBrowserId() > 0; }));
            // This reference keeps the closed window's object alive, so it can still be asked for
            // its state and cannot be confused with the second window.
            CefRefPtr<Browser::SubWindow> first = kind.windows()[0];
            CefRefPtr<CefTestPage> firstPage = LoadedPage(first->GetBrowser());
            ASSERT_TRUE(firstPage);

            const HWND firstHwnd = first->GetHWND();
            if (way == Way::NativeWindowDestroyed) {
                // DestroyWindow works only on the thread that created the window, so this runs on
                // the windows' own thread. The handle is gone when it returns, while the browser
                // ends later.
                ASSERT_TRUE(DestroyWindow(firstHwnd));
            } else {
                first->GetBrowser()->GetHost()->CloseBrowser(false);
                // The close has begun (the window is disabled for it); the end
                // of the browser window, which closes the window, is queued.
                ASSERT_TRUE(WaitFor([&] { return !IsWindowEnabled(firstHwnd); }));
                // The wait above must stop inside the closing phase: the window is already
                // disabled but still exists, and its browser window has not ended.
                ASSERT_TRUE(IsWindow(firstHwnd));
                ASSERT_NE(nullptr, first->GetBrowserWindow()) << "the browser window has not ended yet";
            }
            // Checks that the test is in time. Had the old window already left the list, the next
            // request would open a new one anyway and the case would show nothing.
            ASSERT_EQ(1u, kind.windows().size()) << "the browser half has not ended yet";
            // Closing but not closed is the state in which a manager must no longer reuse the
            // window, although it still lists it.
            EXPECT_TRUE(first->IsClosing());
            EXPECT_FALSE(first->IsClosed());
            // Address and login both match the old window, so only its closing state can keep it
            // from being found.
            if (std::string(kind.name) == "game") {
                EXPECT_FALSE(GameWindowManager::GetInstance()->FindGameWindow(kind.second, L"p"));
            }

            kind.open(kind.second);
            // The old and the new window may be listed together for a while. The wait ends when
            // only one is left and it is not the first.
            ASSERT_TRUE(WaitFor([&] { return kind.windows().size() == 1 && kind.windows()[0] != first; }));
            CefRefPtr<Browser::SubWindow> second = kind.windows()[0];
            ASSERT_TRUE(WaitFor([&] { return second->GetBrowserId() > 0; }));
            CefRefPtr<CefTestPage> page = LoadedPage(second->GetBrowser());
            ASSERT_TRUE(page);
            // The page must show the address of the second request, so the request was carried out
            // and not lost with the old window.
            EXPECT_EQ(CefString(kind.second).ToString(), page->Url());
            EXPECT_TRUE(first->IsClosed());
            EXPECT_TRUE(IsWindow(second->GetHWND()));
            if (std::string(kind.name) == "payment") {
                // The closed window's end still reaches the main window, once.
                EXPECT_TRUE(MainRecorder().WaitForCount(PaymentWindow::WM_PAYMENT_WINDOW_CLOSED, 1));
                // Waiting for one message would not notice a second. Draining the queue first lets
                // a duplicate arrive before the exact count is taken.
                ASSERT_TRUE(MainRecorder().Drain());
                EXPECT_EQ(1, MainRecorder().Count(PaymentWindow::WM_PAYMENT_WINDOW_CLOSED));
            }

            // The next round expects to start from an empty list.
            second->Close(1);
            ASSERT_TRUE(WaitFor([&] { return kind.windows().empty(); }));
        }
    }
    // None of the twelve windows opened above may remain registered with the root window manager.
    EXPECT_EQ(0u, context_->rootWindowManager->GetSubWindowCount());
}

TEST_F(SubWindowManagerTest, GameWindowsAreOnePerAddressAndLogin) {
    GameWindowManager* manager = GameWindowManager::GetInstance();
    const std::wstring game12 = GamePageUrl("12");
    const std::wstring game13 = GamePageUrl("13");
    struct Step {
        std::wstring url;
        std::wstring loginId;
        // A running total, since nothing is closed between the steps. Steps two and three both end
        // at 2: "p2" opened a window, and the repeated "p1" found its own.
        size_t windows;  // afterwards
    } steps[] = {
        {game12, L"p1", 1},
        {game12, L"p2", 2},  // another account: another window
        {game12, L"p1", 2},  // brought to the front
        {game13, L"p1", 3},
        {game12 + L"&x=1", L"p1", 4},  // compared exactly
        {game12, L"P1", 5},
    };
    for (const Step& step : steps) {
        manager->doCreateWindow(Registry(), MainWindow(), step.url, step.loginId, L"{}");
        ASSERT_TRUE(WaitForWindowCount(manager, step.windows)) << CefString(step.url).ToString();
    }
    CefRefPtr<GameWindow> found = manager->FindGameWindow(game12, L"p1");
    // After five windows for three addresses, the lookup must return the one where both parts fit,
    // not merely the first with this address.
    ASSERT_TRUE(found);
    EXPECT_EQ(game12, found->GetStartUrl());
    EXPECT_EQ(L"p1", found->GetLoginId());
    // Address 13 is open for "p1" and login "p2" is open with address 12. Parts that match in
    // different windows are not a match.
    EXPECT_FALSE(manager->FindGameWindow(game13, L"p2"));
    // Empty values find nothing, even with several windows open.
    EXPECT_FALSE(manager->FindGameWindow(L"", L""));
}

TEST_F(SubWindowManagerTest, OnlyANewGameWindowRecordsTheLastGame) {
    GameWindowManager* manager = GameWindowManager::GetInstance();
    manager->doCreateWindow(Registry(), MainWindow(), GamePageUrl("12"), L"p1", L"{}");
    ASSERT_TRUE(WaitForWindowCount(manager, 1));
    // Opening a web game writes the type "Web", the id "-1" and the flag "1". The "12" in the
    // address is not recorded as the id.
    EXPECT_EQ(L"Web", Config(L"LastGameType"));
    EXPECT_EQ(L"-1", Config(L"LastGameId"));
    EXPECT_EQ(L"1", Config(L"HavePlayWebGame"));

    // Other values are put in place first. If bringing the window to the front wrote the
    // configuration again, "Exe" and "5" would be lost.
    ClientConfigManager::GetInstance().SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"Exe"));
    ClientConfigManager::GetInstance().SaveConfig(std::wstring(L"LastGameId"), std::wstring(L"5"));
    manager->doCreateWindow(Registry(), MainWindow(), GamePageUrl("12"), L"p1", L"{}");
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(1u, manager->GetWindowCount());
    EXPECT_EQ(L"Exe", Config(L"LastGameType"));
    EXPECT_EQ(L"5", Config(L"LastGameId"));

    // Reopening under an alternate account is a new window.
    manager->OpenGameWithAccount(Registry(), MainWindow(), GamePageUrl("12"), L"alt", L"{}");
    // Same address but another login, so the reuse rule finds no window. The count goes from 1 to
    // 2 and the configuration is written again.
    ASSERT_TRUE(WaitForWindowCount(manager, 2));
    EXPECT_EQ(L"Web", Config(L"LastGameType"));
    EXPECT_EQ(L"-1", Config(L"LastGameId"));
    CefRefPtr<GameWindow> alt = manager->FindGameWindow(GamePageUrl("12"), L"alt");
    ASSERT_TRUE(alt);
    // The cookie text given for the alternate account ends up in its own window.
    EXPECT_EQ(L"{}", alt->GetCookieText());
}

TEST_F(SubWindowManagerTest, AfterAWindowIsGoneTheNextRequestOpensANewOne) {
    // The same approach as in the test of closing windows, but with one fixed address per kind:
    // here the old window is completely gone before the next request.
    struct Kind {
        const char* name;
        std::function<void()> open;
        std::function<std::vector<CefRefPtr<Browser::SubWindow>>()> windows;
    } kinds[] = {
        {"payment",
         [this] {
             PaymentWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), PaymentUrl(), L"p", L"{}");
         },
         [] {
             auto w = PaymentWindowManager::GetInstance()->GetWindows();
             return std::vector<CefRefPtr<Browser::SubWindow>>(w.begin(), w.end());
         }},
        {"game",
         [this] {
             GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), GamePageUrl("3"), L"p", L"{}");
         },
         [] {
             auto w = GameWindowManager::GetInstance()->GetWindows();
             return std::vector<CefRefPtr<Browser::SubWindow>>(w.begin(), w.end());
         }},
        {"tabbed",
         [this] {
             CommonTabWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), PageUrl("page/a"), L"p",
                                                                   L"{}");
         },
         [] {
             auto w = CommonTabWindowManager::GetInstance()->GetWindows();
             return std::vector<CefRefPtr<Browser::SubWindow>>(w.begin(), w.end());
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.open();
        // Waits for the browser too, so that the window is closed when fully set up and not
        // halfway through its creation.
        ASSERT_TRUE(WaitFor([&] { return kind.windows().size() == 1 && kind.windows()[0]->GetBrowserId() > 0; }));
        // Held here so that the next window cannot take its address.
        CefRefPtr<Browser::SubWindow> first = kind.windows()[0];
        first->Close(1);
        // Leaving the manager's list and reaching the closed state are separate conditions, and
        // both must hold before the next request.
        ASSERT_TRUE(WaitFor([&] { return kind.windows().empty() && first->IsClosed(); }));
        if (std::string(kind.name) == "game") {
            EXPECT_FALSE(GameWindowManager::GetInstance()->FindGameWindow(GamePageUrl("3"), L"p"));
        }

        kind.open();
        ASSERT_TRUE(WaitFor([&] { return kind.windows().size() == 1; }));
        // The held reference makes this comparison reliable: the first object still exists, so an
        // equal address could only mean the same window.
        EXPECT_NE(first.get(), kind.windows()[0].get());
        kind.windows()[0]->Close(1);
        ASSERT_TRUE(WaitFor([&] { return kind.windows().empty(); }));
    }
    EXPECT_EQ(0u, context_->rootWindowManager->GetSubWindowCount());
}

TEST_F(SubWindowManagerTest, CloseAllWindowsClosesEveryWindowOfTheManager) {
    PaymentWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), PaymentUrl(), L"p", L"{}");
    GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), GamePageUrl("1"), L"p", L"{}");
    GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), GamePageUrl("2"), L"p", L"{}");
    CommonTabWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), PageUrl("page/a"), L"p", L"{}");
    ASSERT_TRUE(WaitForWindowCount(PaymentWindowManager::GetInstance(), 1));
    ASSERT_TRUE(WaitForWindowCount(GameWindowManager::GetInstance(), 2));
    ASSERT_TRUE(WaitForWindowCount(CommonTabWindowManager::GetInstance(), 1));
    // One payment, two game and one tabbed window make 4. This wait is separate because the
    // managers' own counts do not show what the root has registered.
    EXPECT_TRUE(WaitFor([&] { return context_->rootWindowManager->GetSubWindowCount() == 4; }));

    GameWindowManager::GetInstance()->CloseAllWindows(true);
    EXPECT_TRUE(WaitForNoWindows(GameWindowManager::GetInstance()));
    // Closing the game windows must leave the other two managers untouched, so each still has its
    // one window.
    EXPECT_EQ(1u, PaymentWindowManager::GetInstance()->GetWindowCount());
    EXPECT_EQ(1u, CommonTabWindowManager::GetInstance()->GetWindowCount());
    PaymentWindowManager::GetInstance()->CloseAllWindows(true);
    CommonTabWindowManager::GetInstance()->CloseAllWindows(true);
    EXPECT_TRUE(WaitForNoWindows(PaymentWindowManager::GetInstance()));
    EXPECT_TRUE(WaitForNoWindows(CommonTabWindowManager::GetInstance()));
    EXPECT_EQ(0u, context_->rootWindowManager->GetSubWindowCount());
}

// Uses probe windows because they record the result each close was given, in closeResults.
TEST_F(SubWindowManagerTest, CloseAllWindowsGivesTheCloseResultAndWorksFromAnotherThread) {
    ProbeManager& manager = probes_;
    for (bool force : {true, false}) {
        SCOPED_TRACE(force);
        // These references keep the probes alive after the manager has let go of them, so their
        // records can be read at the end.
        std::vector<CefRefPtr<ProbeWindow>> windows;
        for (const char* page : {"page/a", "page/b"})
            windows.push_back(manager.Open(Registry(), MainWindow(), PageUrl(page), L"p", L""));
        ASSERT_TRUE(WaitForWindowCount(&manager, 2));
        for (const auto& w : windows)
            ASSERT_TRUE(WaitFor([&] { return w->GetBrowserId() > 0; }));

        if (force) {
            manager.CloseAllWindows(true);
        } else {
            // Called elsewhere, it posts itself to the UI thread.
            std::thread other([&] { manager.CloseAllWindows(false); });
            // join() handles no window messages, so the posted work can run only after it. The
            // call on the other thread must therefore return without waiting for the UI thread.
            other.join();
        }
        ASSERT_TRUE(WaitForNoWindows(&manager));
        for (const auto& w : windows) {
            // Compares the whole list, so each window must have been closed exactly once: with 1
            // when forced and with 0 when not.
            EXPECT_EQ(std::vector<WPARAM>{force ? 1u : 0u}, w->closeResults);
            EXPECT_TRUE(w->IsClosed());
        }
    }
}

// The start-up registration: the page bridge reaches the payment and tabbed
// managers, and the end of the main window closes the payment, game and
// tabbed windows, in that order.
TEST_F(SubWindowManagerTest, TheStartUpRegistrationHandsOverTheManagers) {
    using Browser::SubWindowOpener;
    // Shared with the factory, which captures it by value, so the counter lives as long as the
    // factory or a window still uses it.
    auto deleted = std::make_shared<std::atomic<int>>(0);
    // Whatever happens below, the process is left with nothing registered.
    struct Restore {
        // A destructor also runs when a failed assertion leaves the test early. Managers, openers
        // and factory are process-wide, and later tests would otherwise meet the ones set here.
        ~Restore() {
            Browser::BrowserWindowManager::SetSubWindowManagers({});
            SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, {});
            SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, {});
            Browser::CMainWindow::SetFactory(nullptr);
        }
    } restore;
    Browser::CMainWindow::SetFactory(
        [deleted](CFacadeBase* registry) { return new jov::client::testing::FakeMainWindow(registry, deleted); });

    Browser::RegisterSubWindowManagers();
    // The cast gives both sides the same type, since the registered pointer refers to the opener
    // base of the manager.
    EXPECT_EQ(static_cast<SubWindowOpener*>(PaymentWindowManager::GetInstance()),
              SubWindowOpener::GetInstance(SubWindowOpener::Kind::Payment));
    EXPECT_EQ(static_cast<SubWindowOpener*>(CommonTabWindowManager::GetInstance()),
              SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab));

    Browser::BrowserWindowManager* root = context_->rootWindowManager;
    CefRefPtr<Browser::CMainWindow> main = root->CreateMainWindow(CefRect(), L"about:blank");
    ASSERT_TRUE(main);
    // Opened in the other order, so that the order of closing is the registration's.
    CommonTabWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), PageUrl("page/a"), L"p", L"{}");
    GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), GamePageUrl("1"), L"p", L"{}");
    PaymentWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), PaymentUrl(), L"p", L"{}");
    // All three windows must have their browsers before the main window ends, so that each is
    // there to be closed.
    CefRefPtr<CommonTabWindow> tabbed = OnlyWindow(CommonTabWindowManager::GetInstance());
    CefRefPtr<GameWindow> game = OnlyWindow(GameWindowManager::GetInstance());
    CefRefPtr<PaymentWindow> payment = OnlyWindow(PaymentWindowManager::GetInstance());
    ASSERT_TRUE(tabbed && game && payment);
    // The handles are taken now, in the order payment, game, tabbed, because they cannot be relied
    // on once the windows have closed.
    const std::vector<HWND> expected{payment->GetHWND(), game->GetHWND(), tabbed->GetHWND()};

    static_cast<jov::client::testing::FakeMainWindow*>(main.get())->NativeWindowDestroyed();
    main = nullptr;
    // The closers ran at once and queued one forced close per window; they
    // are taken from the queue in the order they were posted.
    std::vector<HWND> order;
    std::vector<WPARAM> results;
    MSG msg{};
    // The filter takes only WM_CLOSE, for any window of this thread, and leaves other messages
    // queued. No other message loop may run between the end of the main window and this one, or it
    // would use up the messages whose order is being recorded.
    while (PeekMessageW(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
        order.push_back(msg.hwnd);
        // The close result travels in wParam: 1 for each window, as in a forced close.
        results.push_back(msg.wParam);
        // The message is already off the queue, so it has to be passed on here or the window would
        // never close.
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(expected, order);
    EXPECT_EQ((std::vector<WPARAM>{1, 1, 1}), results);
    EXPECT_TRUE(WaitForNoWindows(PaymentWindowManager::GetInstance()));
    EXPECT_TRUE(WaitForNoWindows(GameWindowManager::GetInstance()));
    EXPECT_TRUE(WaitForNoWindows(CommonTabWindowManager::GetInstance()));
    // Both totals of the root must fall to zero, those of the main window and of the sub-windows.
    // This is waited for, as the browsers end after their native windows.
    EXPECT_TRUE(WaitFor([&] { return root->GetMainWindowCount() == 0 && root->GetSubWindowCount() == 0; }));
}

TEST_F(SubWindowManagerTest, TheManagersAreSingletonsAndReachTheRootsRequestContext) {
    EXPECT_EQ(PaymentWindowManager::GetInstance(), PaymentWindowManager::GetInstance());
    EXPECT_EQ(GameWindowManager::GetInstance(), GameWindowManager::GetInstance());
    EXPECT_EQ(CommonTabWindowManager::GetInstance(), CommonTabWindowManager::GetInstance());
    // The same one from every thread.
    std::vector<GameWindowManager*> seen(4, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because it changes while the threads start. Each thread
    // writes only its own element and the vector is not resized, so no lock is needed.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GameWindowManager::GetInstance(); });
    for (std::thread& t : threads)
        t.join();
    // Read after all threads are joined, so every element has been written. An element left null
    // would fail the comparison.
    for (GameWindowManager* manager : seen)
        EXPECT_EQ(GameWindowManager::GetInstance(), manager);
    CefRefPtr<CefRequestContext> context;
    // The context comes back through the reference parameter, which starts out null.
    PaymentWindowManager::GetInstance()->GetRequestContext(context);
    EXPECT_TRUE(context);
    // It must be the very object the root window manager holds, since pages share cookies and
    // storage only within the same context.
    EXPECT_EQ(context_->rootWindowManager->GetRequestContext().get(), context.get());
}

}  // namespace
