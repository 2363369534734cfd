// The payment window: the main window hears of its end exactly once, a
// further payment loads into it under the new login (cookies first), an
// address that comes before its browser is kept, and pages it opens in a new
// window become tabs for the client's current login.
#include "SubWindowTestSupport.h"

#include "CLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Browser::CommonTabWindowManager;
using Browser::PaymentWindow;
using Browser::PaymentWindowManager;
using jov::client::testing::LogCapture;
using jov::client::testing::WaitFor;
using jov::client::testing::WaitForNoWindows;
using jov::client::testing::WaitForWindowCount;
using Auto = DuiLib::CUIAutomation;

namespace {

// The one message these tests count in the main window's recorder. They expect it once per window,
// with both parameters zero.
constexpr UINT kPaymentClosed = PaymentWindow::WM_PAYMENT_WINDOW_CLOSED;

using RefusedPaymentWindow = jov::client::testing::RefusedWindow<PaymentWindow>;
using CountingPaymentDelegate = jov::client::testing::CountingDelegate<PaymentWindowManager>;

class PaymentWindowTest : public jov::client::testing::SubWindowTest {
protected:
    static PaymentWindowManager* Manager() { return PaymentWindowManager::GetInstance(); }

    // Returns without waiting for a browser or a page: right after it the window can be in the
    // manager's list and still have no browser. A test that needs the page has to wait, as
    // OpenWindow does, or wait for the request at the server.
    void Request(const std::wstring& url, const std::wstring& loginId, const std::wstring& cookieText) {
        Manager()->doCreateWindow(Registry(), MainWindow(), url, loginId, cookieText);
    }
    // The payment window once its page has loaded.
    CefRefPtr<PaymentWindow> OpenWindow(const std::wstring& url, const std::wstring& loginId,
                                        const std::wstring& cookieText) {
        Request(url, loginId, cookieText);
        if (!WaitForWindowCount(Manager(), 1))
            return nullptr;
        // Index 0 is valid because the wait above saw exactly one window. A test therefore has to
        // start with no payment window left over.
        CefRefPtr<PaymentWindow> window = Manager()->GetWindows()[0];
        // The browser id is waited for first, and the short circuit keeps LoadedPage from being
        // handed a browser that has not come yet.
        if (!WaitFor([&] { return window->GetBrowserId() > 0; }) || !LoadedPage(window->GetBrowser()))
            return nullptr;
        return window;
    }
    // The Cookie header of the last request to the payment page with `query`.
    std::string CookieHeaderOf(const std::string& query) {
        // The marker keeps "the page was never asked for" apart from "it was asked for with an
        // empty Cookie header". WaitForPaymentRequest relies on that difference.
        std::string header = "(no request)";
        // The loop does not stop at a match, so a later request with the same query overwrites the
        // header of an earlier one. The query is compared as one pair: name "order" and value "2"
        // match "order=2".
        for (const auto& request : standIn_.RequestsTo("/pay/"))
            for (const auto& [name, value] : request.query)
                if (name + "=" + value == query)
                    header = request.Header("Cookie");
        return header;
    }
    // A request that arrived earlier with the same query satisfies this at once. To wait for a new
    // load, use an order number the test has not used before, as the tests below do.
    bool WaitForPaymentRequest(const std::string& query) {
        return WaitFor([&] { return CookieHeaderOf(query) != "(no request)"; });
    }
};

TEST_F(PaymentWindowTest, TheMainWindowHearsOfTheEndExactlyOnce) {
    // Four ways to end the window, each with a fresh one: its own close button, the system's
    // close, the manager closing everything, and the browser going first with the window
    // following.
    enum class Way { CloseButton, SystemClose, CloseAll, BrowserClosesFirst };
    for (Way way : {Way::CloseButton, Way::SystemClose, Way::CloseAll, Way::BrowserClosesFirst}) {
        SCOPED_TRACE(static_cast<int>(way));
        CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl(), L"p", L"{\"jov_token\":\"t\"}");
        ASSERT_TRUE(window);
        const HWND hwnd = window->GetHWND();
        // Draining before clearing takes in messages still queued from the opening or from the
        // previous way. Cleared without it, a late one could be counted for this way.
        ASSERT_TRUE(MainRecorder().Drain());
        MainRecorder().Clear();

        switch (way) {
            case Way::CloseButton:
                ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"closebtn"));
                break;
            case Way::SystemClose:
                ASSERT_EQ(Auto::Result::Done, Auto::Close(hwnd));
                break;
            case Way::CloseAll:
                Manager()->CloseAllWindows(true);
                break;
            case Way::BrowserClosesFirst:
                window->GetBrowser()->GetHost()->CloseBrowser(true);
                break;
        }
        ASSERT_TRUE(WaitForNoWindows(Manager()));
        // The recorder is drained on both sides of the UI task flush. A task that runs in the
        // flush may post one more message, and the second drain brings it in, so a repeated report
        // would show as a count of 2.
        ASSERT_TRUE(MainRecorder().Drain());
        ASSERT_TRUE(jov::client::testing::FlushUiTasks());
        ASSERT_TRUE(MainRecorder().Drain());
        EXPECT_EQ(1, MainRecorder().Count(kPaymentClosed));
        for (const auto& m : MainRecorder().Messages()) {
            if (m.message == kPaymentClosed) {
                EXPECT_EQ(0u, m.wParam);
                EXPECT_EQ(0, m.lParam);
            }
        }
        // The handle was taken before the close, so this checks that the native window itself is
        // gone and not just its entry in the manager's list.
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

// A window that never had a browser has no browser end to report: the main
// window still hears that the payment window went, once.
TEST_F(PaymentWindowTest, AWindowWithoutABrowserStillTellsTheMainWindowOnce) {
    enum class Way { BrowserRefused, ClosedBeforeTheBrowserCame };
    for (Way way : {Way::BrowserRefused, Way::ClosedBeforeTheBrowserCame}) {
        SCOPED_TRACE(way == Way::BrowserRefused ? "browser refused" : "closed before the browser came");
        ASSERT_TRUE(MainRecorder().Drain());
        MainRecorder().Clear();
        // Counts what the window reports to its delegate, next to the message the main window
        // gets. Both have to come to exactly one.
        CountingPaymentDelegate delegate;
        CefRefPtr<PaymentWindow> window;
        if (way == Way::BrowserRefused) {
            // This window is built by hand, with a type whose browser creation is refused, so it
            // does not go through Request.
            CefRefPtr<RefusedPaymentWindow> refused(new RefusedPaymentWindow(Registry()));
            refused->Init(&delegate, MainWindow(), CefBrowserSettings(), PaymentUrl("?order=1"), L"p",
                          L"{\"jov_token\":\"t\"}");
            // The manager did not create this window, so the test reports it as created. Otherwise
            // the wait for no windows below could pass without having watched this one.
            Manager()->OnWindowCreated(refused);
            ASSERT_NE(nullptr, refused->refusingWindow);
            EXPECT_EQ(1, refused->refusingWindow->refused);
            // The test holds its own reference in both cases, so that IsClosed can still be asked
            // after the manager has let the window go.
            window = refused.get();
        } else {
            window = new PaymentWindow(Registry());
            window->Init(&delegate, MainWindow(), CefBrowserSettings(), PaymentUrl("?order=1"), L"p",
                         L"{\"jov_token\":\"t\"}");
            Manager()->OnWindowCreated(window);
            // Its browser is still on its way when the window goes.
            ASSERT_FALSE(window->GetBrowser());
            // Destroys the native window directly, with no close request before it, while the
            // browser is still being made.
            ASSERT_TRUE(DestroyWindow(window->GetHWND()));
        }
        ASSERT_TRUE(WaitForNoWindows(Manager()));
        // A browser that arrives after its window has gone must end too. Without this wait it
        // could live on into the next case.
        EXPECT_TRUE(WaitFor([] { return CefTestPage::Browsers().empty(); }));
        ASSERT_TRUE(jov::client::testing::FlushUiTasks());
        ASSERT_TRUE(MainRecorder().Drain());
        EXPECT_EQ(1, MainRecorder().Count(kPaymentClosed));
        EXPECT_TRUE(window->IsClosed());
        EXPECT_EQ(1, delegate.reports);
        EXPECT_EQ(nullptr, Auto::FindTopWindow(L"PaymentWindow", nullptr, 0));
    }
}

TEST_F(PaymentWindowTest, AFurtherPaymentLoadsIntoTheSameWindowWithTheNewLoginsCookies) {
    CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl("?order=1"), L"first", L"{\"jov_token\":\"tok-first\"}");
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForPaymentRequest("order=1"));
    // Checks the first login's token as the server received it, so that the change to the second
    // one below is a real change.
    EXPECT_NE(std::string::npos, CookieHeaderOf("order=1").find("jov_token=tok-first"));

    // The login lines are trace lines: let them through for the test, so
    // that a cookie text among them would be seen.
    const spdlog::level::level_enum savedLevel = CLogger::get()->level();
    CLogger::get()->set_level(spdlog::level::trace);
    // A failing ASSERT leaves the test at once. The destructor puts the log level back on that
    // path too, so later tests do not run at trace level.
    struct RestoreLevel {
        spdlog::level::level_enum level;
        ~RestoreLevel() { CLogger::get()->set_level(level); }
    } restore{savedLevel};
    LogCapture log;
    Request(PaymentUrl("?order=2"), L"second", L"{\"jov_token\":\"tok-second\"}");
    ASSERT_TRUE(WaitForPaymentRequest("order=2"));
    // The new login's cookies were set before the page was asked for.
    EXPECT_NE(std::string::npos, CookieHeaderOf("order=2").find("jov_token=tok-second"));
    EXPECT_EQ(1u, Manager()->GetWindowCount());
    // Compares the objects themselves: a window that was closed and replaced would also give a
    // count of one, but not the same pointer.
    EXPECT_EQ(window.get(), Manager()->GetWindows()[0].get());
    EXPECT_EQ(L"second", window->GetLoginId());
    EXPECT_EQ(L"{\"jov_token\":\"tok-second\"}", window->GetCookieText());
    EXPECT_EQ(L"second", browserFacade_.GetLoginId());
    // Finding the login line proves that the capture sees trace lines. Only then does the missing
    // token in the next check mean anything.
    EXPECT_TRUE(log.Contains("[SUB_WIN]: Set LoginId: second"));
    EXPECT_FALSE(log.Contains("tok-second"));
    // The server records the request before the page has necessarily taken the new address, so the
    // address is waited for separately.
    ASSERT_TRUE(WaitFor([&] { return CefTestPage::Of(window->GetBrowser())->Url().find("order=2") != std::string::npos; }));
}

// The user's shortcuts act on the payment window and its page, pressed on
// the window or in the page (F5 refresh, Alt+A sound, Alt+Q boss key).
TEST_F(PaymentWindowTest, TheShortcutsActOnThePaymentPage) {
    CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl("?order=7"), L"first", L"{\"jov_token\":\"tok-first\"}");
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> page = CefTestPage::Of(window->GetBrowser());
    const HWND hwnd = window->GetHWND();
    // Counts the loads at the server. A refresh shows as exactly one more request, whichever way
    // the key was pressed.
    auto payLoads = [&] { return standIn_.RequestsTo("/pay/").size(); };
    // Sends a full press to the page, the raw key down and then the key up, with the modifiers
    // carried in the event itself.
    auto inPage = [&](int key, uint32_t modifiers = 0) {
        CefKeyEvent event;
        event.windows_key_code = key;
        event.modifiers = modifiers;
        for (cef_key_event_type_t type : {KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYUP}) {
            event.type = type;
            page->PressKey(event);
        }
    };
    // Taken after the page has loaded, so the opening request is already in the count. With one
    // load before, the two F5 presses have to give 2 and then 3.
    const size_t before = payLoads();
    ASSERT_EQ(Auto::Result::Done, Auto::PressKey(hwnd, VK_F5));
    EXPECT_TRUE(WaitFor([&] { return payLoads() == before + 1; }));
    inPage(VK_F5);
    EXPECT_TRUE(WaitFor([&] { return payLoads() == before + 2; }));

    inPage('A', EVENTFLAG_ALT_DOWN);
    EXPECT_TRUE(WaitFor([&] { return window->GetBrowser()->GetHost()->IsAudioMuted(); }));
    // A key pressed on the window carries no modifier flags, so Alt is set in the key state
    // instead. The destructor releases it even when an ASSERT ends the test early; otherwise Alt
    // would stay down for later tests.
    struct HeldAlt {
        HeldAlt() { JovSetKeyState(VK_MENU, true); }
        ~HeldAlt() { JovSetKeyState(VK_MENU, false); }
    } alt;
    ASSERT_EQ(Auto::Result::Done, Auto::PressKey(hwnd, 'A'));
    // The press in the page muted the sound and this one on the window turns it on again, so both
    // ways reach the same switch.
    EXPECT_FALSE(window->GetBrowser()->GetHost()->IsAudioMuted());
    ASSERT_EQ(Auto::Result::Done, Auto::PressKey(hwnd, 'Q'));
    EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(PaymentWindowTest, AnEmptyLoginOrCookieKeepsTheWindowsOwn) {
    // The cases run in order on one window, and each starts from what the last one left. Order 3
    // brings a login but no cookie, so the login becomes "third" while the token stays
    // "tok-first"; order 4 then brings just a cookie and still expects "third". Changing the order
    // changes the expected values.
    struct Case {
        std::string order;
        std::wstring loginId, cookieText;
        std::wstring expectedLogin;
        std::string expectedToken;
    } cases[] = {
        {"2", L"", L"", L"first", "tok-first"},
        {"3", L"third", L"", L"third", "tok-first"},
        {"4", L"", L"{\"jov_token\":\"tok-fourth\"}", L"third", "tok-fourth"},
    };
    CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl("?order=1"), L"first", L"{\"jov_token\":\"tok-first\"}");
    ASSERT_TRUE(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Request(PaymentUrl("?order=" + c.order), c.loginId, c.cookieText);
        ASSERT_TRUE(WaitForPaymentRequest("order=" + c.order));
        EXPECT_EQ(c.expectedLogin, window->GetLoginId());
        // The token is looked up in the header the server got, which shows that a kept cookie text
        // is also the one in use for the new page.
        EXPECT_NE(std::string::npos, CookieHeaderOf("order=" + c.order).find("jov_token=" + c.expectedToken))
            << CookieHeaderOf("order=" + c.order);
    }
}

TEST_F(PaymentWindowTest, AnAddressThatComesBeforeTheBrowserIsLoadedOnceItExists) {
    Request(PaymentUrl("?order=1"), L"first", L"{\"jov_token\":\"tok-first\"}");
    ASSERT_EQ(1u, Manager()->GetWindowCount());
    CefRefPtr<PaymentWindow> window = Manager()->GetWindows()[0];
    // The browser is still on its way.
    ASSERT_FALSE(window->GetBrowser());
    // The second payment comes while the first address has no browser to load into. It must not
    // open a second window, and its login applies at once, before any browser exists.
    Request(PaymentUrl("?order=2"), L"second", L"{\"jov_token\":\"tok-second\"}");
    EXPECT_EQ(1u, Manager()->GetWindowCount());
    EXPECT_EQ(L"second", window->GetLoginId());

    ASSERT_TRUE(WaitForPaymentRequest("order=2"));
    EXPECT_NE(std::string::npos, CookieHeaderOf("order=2").find("jov_token=tok-second"));
    // The browser is fetched anew on each try and tested for null, because it appears at some
    // point during the wait.
    ASSERT_TRUE(WaitFor([&] {
        CefRefPtr<CefBrowser> browser = window->GetBrowser();
        return browser && CefTestPage::Of(browser)->Url().find("order=2") != std::string::npos;
    }));
}

TEST_F(PaymentWindowTest, ANewWindowOfThePageBecomesATabForTheCurrentLogin) {
    // The payment window has a login of its own that differs from the client's current one. That
    // way the checks below can tell which of the two the tab was given.
    CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl(), L"another account", L"{\"jov_token\":\"tok-other\"}");
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> page = LoadedPage(window->GetBrowser());
    ASSERT_TRUE(page);

    // An empty address opens nothing.
    window->OnNewTab(window->GetBrowser(), CefString());
    // Runs the UI tasks still pending, so that a tab opened by a posted task would already be
    // counted.
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(0u, CommonTabWindowManager::GetInstance()->GetWindowCount());

    page->OpenLinkInNewTab(CefString(PageUrl("page/b")).ToString());
    ASSERT_TRUE(WaitForWindowCount(CommonTabWindowManager::GetInstance(), 1));
    auto tabbed = CommonTabWindowManager::GetInstance()->GetWindows()[0];
    EXPECT_EQ(kLoginId, tabbed->GetLoginId());
    EXPECT_EQ(CurrentCookie(), tabbed->GetCookieText());
    EXPECT_EQ(PageUrl("page/b"), tabbed->GetStartUrl());
    // The payment window stays as it was.
    EXPECT_EQ(1u, Manager()->GetWindowCount());
    EXPECT_EQ(L"another account", window->GetLoginId());
}

// The title bar names what the window shows: the page's title once it has
// one (an empty one keeps the last).
TEST_F(PaymentWindowTest, TheTitleBarShowsThePagesTitle) {
    CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl(), L"p", L"");
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> page = LoadedPage(window->GetBrowser());
    ASSERT_TRUE(page);
    page->SetTitle("Buy coins");
    // Reads the control anew on each call, so the wait sees the text change and does not test one
    // old copy.
    const auto label = [&] { return Auto::GetState(window->GetHWND(), L"headTitleLabel"); };
    EXPECT_TRUE(WaitFor([&] { return label().text == L"Buy coins"; }));
    EXPECT_TRUE(label().visible);
    // Calls the handler directly with an empty title. The label is read straight after, with no
    // wait, and has to hold the earlier text.
    window->OnSetTitle(window->GetBrowser(), CefString(""));
    EXPECT_EQ(L"Buy coins", label().text);
}

TEST_F(PaymentWindowTest, TheWindowIsBuiltFromItsSkin) {
    CefRefPtr<PaymentWindow> window = OpenWindow(PaymentUrl(), L"p", L"");
    ASSERT_TRUE(window);
    const HWND hwnd = window->GetHWND();
    EXPECT_EQ(L"JOVGames", Auto::GetWindowTitle(hwnd));
    // The controls are looked up by their names in the skin, so renaming one there breaks this
    // list.
    for (const wchar_t* name : {L"windowhead", L"container", L"browserui", L"windowui", L"minbtn", L"maxbtn",
                                L"closebtn"}) {
        EXPECT_TRUE(Auto::GetState(hwnd, name).visible) << CefString(name).ToString();
    }
    // The restore button has to exist but stay hidden while the window is not maximised. Asking
    // for the control first keeps "hidden" apart from "missing".
    EXPECT_TRUE(Auto::HasControl(hwnd, L"restorebtn"));
    EXPECT_FALSE(Auto::GetState(hwnd, L"restorebtn").visible);
    EXPECT_EQ(L"Minimize", Auto::GetState(hwnd, L"minbtn").toolTip);
    EXPECT_EQ(hwnd, Auto::FindTopWindow(L"PaymentWindow", nullptr));
    DuiLib::CPaintManagerUI* pm = window->GetPaintManager();
    EXPECT_EQ(1260, pm->GetMinInfo().cx);
    EXPECT_EQ(700, pm->GetMinInfo().cy);
}

}  // namespace
