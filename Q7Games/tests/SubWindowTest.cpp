// The sub-window base as its windows rely on it: the close handshake between
// the native window and the browser, the browser placed in "windowui", the
// login handed to the browser facade on focus, the default keys, the caption
// buttons and the hot keys. Driven through a probe window with a small skin
// of its own, opened by a probe manager.
#include "SubWindowTestSupport.h"

#include "CLogger.h"
#include "SubWindow/CWindowUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jov::client::testing::LogCapture;
using jov::client::testing::ProbeManager;
using jov::client::testing::ProbeWindow;
using jov::client::testing::WaitFor;
using jov::client::testing::WaitForNoWindows;
using Auto = DuiLib::CUIAutomation;

namespace {

// The logger lets trace lines through while it lives, then its level is
// put back.
class TraceLevel {
public:
    TraceLevel() : saved_(CLogger::get()->level()) { CLogger::get()->set_level(spdlog::level::trace); }
    ~TraceLevel() { CLogger::get()->set_level(saved_); }
    TraceLevel(const TraceLevel&) = delete;
    TraceLevel& operator=(const TraceLevel&) = delete;

private:
    spdlog::level::level_enum saved_;
};

class SubWindowBaseTest : public jov::client::testing::SubWindowTest {
protected:
    void TearDown() override {
        manager_.CloseAllWindows(true);
        EXPECT_TRUE(WaitForNoWindows(&manager_));
        SubWindowTest::TearDown();
    }

    // A probe window on page "a" whose browser is in place.
    CefRefPtr<ProbeWindow> Open(const std::wstring& loginId = L"acct-2",
                                const std::wstring& cookieText = L"{\"jov_token\":\"tok-2\"}") {
        CefRefPtr<ProbeWindow> window = manager_.Open(Registry(), MainWindow(), PageUrl("page/a"), loginId, cookieText);
        if (!window || !WaitFor([&] { return window->GetBrowserId() > 0 && window->GetBrowser(); }))
            return nullptr;
        return window;
    }

    std::wstring PlatformUrl() const { return PageUrl("platform/"); }

    ProbeManager manager_;
};

TEST_F(SubWindowBaseTest, TheManagerIsToldOnceWhicheverHalfEndsFirst) {
    enum class Way { CloseButton, SystemClose, BrowserClosesFirst };
    for (Way way : {Way::CloseButton, Way::SystemClose, Way::BrowserClosesFirst}) {
        SCOPED_TRACE(static_cast<int>(way));
        manager_.reported.clear();
        CefRefPtr<ProbeWindow> window = Open();
        ASSERT_TRUE(window);
        const HWND hwnd = window->GetHWND();
        CefRefPtr<CefBrowser> browser = window->GetBrowser();
        EXPECT_EQ(1u, manager_.GetWindowCount());
        EXPECT_EQ(1u, context_->rootWindowManager->GetSubWindowCount());

        switch (way) {
            case Way::CloseButton:
                ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"closebtn"));
                break;
            case Way::SystemClose:
                ASSERT_EQ(Auto::Result::Done, Auto::Close(hwnd));
                break;
            case Way::BrowserClosesFirst:
                browser->GetHost()->CloseBrowser(true);
                break;
        }
        ASSERT_TRUE(WaitFor([&] { return !manager_.reported.empty(); }));
        ASSERT_TRUE(WaitForNoWindows(&manager_));
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(hwnd); }));
        EXPECT_TRUE(window->IsClosed());
        EXPECT_EQ(nullptr, window->GetBrowserWindow());
        // Each way closes with result 1; a browser that ended first makes
        // the window close itself.
        EXPECT_EQ(std::vector<WPARAM>{1}, window->closeResults);
        EXPECT_EQ(0u, context_->rootWindowManager->GetSubWindowCount());

        ASSERT_TRUE(jov::client::testing::FlushUiTasks());
        ASSERT_EQ(1u, manager_.reported.size());
        EXPECT_EQ(window.get(), manager_.reported[0]);
    }
}

TEST_F(SubWindowBaseTest, TheBrowserSitsInWindowUi) {
    CefRefPtr<ProbeWindow> window = Open();
    ASSERT_TRUE(window);
    CefRefPtr<CefBrowser> browser = window->GetBrowser();
    EXPECT_EQ(browser->GetIdentifier(), window->GetBrowserId());
    const HWND browserWindow = browser->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(browserWindow));
    EXPECT_EQ(window->GetHWND(), GetParent(browserWindow));

    DuiLib::CPaintManagerUI* pm = window->GetPaintManager();
    DuiLib::CControlUI* browserUi = pm->FindControl(L"browserui");
    auto* windowUi = dynamic_cast<CWindowUI*>(pm->FindControl(L"windowui"));
    ASSERT_NE(nullptr, browserUi);
    ASSERT_NE(nullptr, windowUi);
    EXPECT_EQ(browserWindow, windowUi->GetHostedWindow());
    const RECT expected = browserUi->GetPos();
    const RECT placed = windowUi->GetPos();
    EXPECT_EQ((std::vector<LONG>{expected.left, expected.top, expected.right, expected.bottom}),
              (std::vector<LONG>{placed.left, placed.top, placed.right, placed.bottom}));
    // The page was opened with the window's own cookies already set.
    EXPECT_EQ("tok-2", CookiesFor(PlatformUrl())["jov_token"]);
}

TEST_F(SubWindowBaseTest, FocusHandsTheWindowsLoginToTheBrowserFacade) {
    struct Case {
        std::wstring cookieText;
        std::wstring facadeCookie;  // after the focus
        std::map<std::string, std::string> cookies;
    } cases[] = {
        {L"{\"jov_token\":\"tok-2\"}", L"{\"jov_token\":\"tok-2\"}",
         {{"jov_token", "tok-2"}, {"clientType", "pcClient"}}},
        {L"", L"earlier cookie", {}},
    };
    // The login lines are trace lines: let them through for the test, so
    // that a cookie text among them would be seen.
    const TraceLevel trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(CefString(c.cookieText).ToString());
        CefRefPtr<ProbeWindow> window = Open(L"acct-2", c.cookieText);
        ASSERT_TRUE(window);
        browserFacade_.SetLoginId(L"someone else");
        browserFacade_.SetLoginCookie(L"earlier cookie");
        ClearCookies();

        LogCapture log;
        SendMessageW(window->GetHWND(), WM_SETFOCUS, 0, 0);
        EXPECT_EQ(L"acct-2", browserFacade_.GetLoginId());
        EXPECT_EQ(c.facadeCookie, browserFacade_.GetLoginCookie());
        EXPECT_EQ(c.cookies, CookiesFor(PlatformUrl()));
        EXPECT_TRUE(log.Contains("[SUB_WIN]: Set LoginId: acct-2"));
        EXPECT_FALSE(log.Contains("tok-2"));

        window->Close(1);
        ASSERT_TRUE(WaitForNoWindows(&manager_));
    }
}

TEST_F(SubWindowBaseTest, FocusAfterTheBrowserIsGoneChangesNothing) {
    CefRefPtr<ProbeWindow> window = Open();
    ASSERT_TRUE(window);
    bool focused = false;
    window->afterBrowserGone = [&](ProbeWindow& w) {
        browserFacade_.SetLoginId(L"someone else");
        ClearCookies();
        // The native window still waits for its close.
        if (IsWindow(w.GetHWND())) {
            SendMessageW(w.GetHWND(), WM_SETFOCUS, 0, 0);
            focused = true;
        }
    };
    window->GetBrowser()->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitForNoWindows(&manager_));
    EXPECT_TRUE(focused);
    EXPECT_EQ(L"someone else", browserFacade_.GetLoginId());
    EXPECT_TRUE(CookiesFor(PlatformUrl()).empty());
}

TEST_F(SubWindowBaseTest, EscapeIsConsumedAndReturnIsNot) {
    CefRefPtr<ProbeWindow> window = Open();
    ASSERT_TRUE(window);
    EXPECT_NE(0, window->ResponseDefaultKeyEvent(VK_ESCAPE));
    EXPECT_EQ(0, window->ResponseDefaultKeyEvent(VK_RETURN));
    // Escape does not close the window either.
    ASSERT_EQ(Auto::Result::Done, Auto::PressKey(window->GetHWND(), VK_ESCAPE));
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_TRUE(IsWindow(window->GetHWND()));
    EXPECT_TRUE(window->closeResults.empty());
    EXPECT_EQ(1u, manager_.GetWindowCount());
}

TEST_F(SubWindowBaseTest, TheCaptionButtonsFollowTheMaximisedState) {
    CefRefPtr<ProbeWindow> window = Open();
    ASSERT_TRUE(window);
    const HWND hwnd = window->GetHWND();
    auto buttons = [&] {
        return std::vector<bool>{Auto::GetState(hwnd, L"maxbtn").visible, Auto::GetState(hwnd, L"restorebtn").visible};
    };
    const std::vector<bool> restored{true, false};
    const std::vector<bool> maximised{false, true};
    EXPECT_EQ(restored, buttons());

    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"maxbtn"));
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(maximised, buttons());

    // Minimised from the maximised state and back from the taskbar: the
    // window is maximised again and its buttons never changed.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(maximised, buttons());
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(maximised, buttons());

    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"restorebtn"));
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(restored, buttons());

    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(maximised, buttons());

    // Brought to the front again (a reused window), it shows normally and
    // its buttons follow, so it can be maximised once more.
    window->BringToFront();
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(restored, buttons());
    ASSERT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"maxbtn"));
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(maximised, buttons());
}

// A window that never gets a browser still reports itself once: when the
// request is refused it closes by itself; when none was made, or the window
// closed before its browser could be made, closing it is enough.
TEST_F(SubWindowBaseTest, AWindowWithoutABrowserIsStillReportedOnce) {
    enum class Way { Refused, NeverRequestedThenClosed, DestroyedBeforeTheBrowserCame };
    for (Way way : {Way::Refused, Way::NeverRequestedThenClosed, Way::DestroyedBeforeTheBrowserCame}) {
        SCOPED_TRACE(static_cast<int>(way));
        manager_.reported.clear();
        manager_.prepare = [way](ProbeWindow& w) {
            w.browserStart = way == Way::Refused                    ? ProbeWindow::BrowserStart::Refused
                             : way == Way::NeverRequestedThenClosed ? ProbeWindow::BrowserStart::Never
                                                                    : ProbeWindow::BrowserStart::Normal;
        };
        CefRefPtr<ProbeWindow> window = manager_.Open(Registry(), MainWindow(), PageUrl("page/a"), L"p", L"");
        manager_.prepare = nullptr;
        ASSERT_TRUE(window);
        const HWND hwnd = window->GetHWND();
        switch (way) {
            case Way::Refused:
                break;
            case Way::NeverRequestedThenClosed:
                ASSERT_TRUE(jov::client::testing::FlushUiTasks());
                EXPECT_TRUE(IsWindow(hwnd));
                EXPECT_EQ(1u, manager_.GetWindowCount());
                window->Close(1);
                break;
            case Way::DestroyedBeforeTheBrowserCame:
                // Before the queued creation runs: it finds no parent.
                ASSERT_TRUE(DestroyWindow(hwnd));
                break;
        }
        ASSERT_TRUE(WaitForNoWindows(&manager_));
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_TRUE(window->IsClosed());
        EXPECT_EQ(0, window->GetBrowserId());
        ASSERT_TRUE(jov::client::testing::FlushUiTasks());
        ASSERT_EQ(1u, manager_.reported.size());
        EXPECT_EQ(window.get(), manager_.reported[0]);
        EXPECT_EQ(0u, context_->rootWindowManager->GetSubWindowCount());
        EXPECT_TRUE(CefTestPage::Browsers().empty());
    }
}

TEST_F(SubWindowBaseTest, OnlyANamedHotKeyReachesKeyOperate) {
    CefRefPtr<ProbeWindow> window = Open();
    ASSERT_TRUE(window);
    struct Case {
        UINT message;
        WPARAM key;
        std::vector<std::wstring> operations;
    } cases[] = {
        {WM_KEYUP, VK_F5, {L"RefreshKey"}},
        {WM_SYSKEYUP, VK_F11, {L"FullScreenKey"}},
        {WM_KEYUP, 'B', {}},      // a key with a name that no hot key uses
        {WM_KEYUP, 0x07, {}},     // a key without a name
        {WM_KEYUP, 300, {}},      // beyond the key table
        {WM_KEYDOWN, VK_F5, {}},  // only the release counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key));
        window->keyOperations.clear();
        SendMessageW(window->GetHWND(), c.message, c.key, 0);
        EXPECT_EQ(c.operations, window->keyOperations);
    }

    // A key released in the page is a hot key of the window as well; its
    // press alone is not.
    CefRefPtr<CefTestPage> page = LoadedPage(window->GetBrowser());
    ASSERT_TRUE(page);
    window->keyOperations.clear();
    CefKeyEvent event;
    event.windows_key_code = VK_F5;
    event.type = KEYEVENT_RAWKEYDOWN;
    page->PressKey(event);
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_TRUE(window->keyOperations.empty());
    event.type = KEYEVENT_KEYUP;
    page->PressKey(event);
    EXPECT_TRUE(WaitFor([&] { return window->keyOperations == std::vector<std::wstring>{L"RefreshKey"}; }));

    // Without the users facade no key is looked up.
    registry_.Clear<CUsersFacade>();
    window->keyOperations.clear();
    SendMessageW(window->GetHWND(), WM_KEYUP, VK_F5, 0);
    EXPECT_TRUE(window->keyOperations.empty());
}

// Alt+Left and Alt+Right move the page back and forward, on the window and
// in the page, unless the user bound the key to a shortcut.
TEST_F(SubWindowBaseTest, TheHistoryKeysMoveThePageUnlessTheUserBoundThem) {
    CefRefPtr<ProbeWindow> window = Open();
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> page = LoadedPage(window->GetBrowser());
    ASSERT_TRUE(page);
    page->ClickLink(CefString(PageUrl("page/b")).ToString());
    ASSERT_TRUE(page->WaitForLoadEnd(2, jov::client::testing::kSubWindowWaitMs));
    auto showing = [&](const char* path) {
        return WaitFor([&] { return page->Url() == CefString(PageUrl(path)).ToString(); });
    };
    struct ScopedAlt {
        ScopedAlt() { JovSetKeyState(VK_MENU, true); }
        ~ScopedAlt() { JovSetKeyState(VK_MENU, false); }
    };
    // With Alt held at its release; by the time the window has the key,
    // the keyboard has let Alt go.
    auto releaseInPageWithAlt = [&](int key) {
        CefKeyEvent event;
        event.windows_key_code = key;
        event.modifiers = EVENTFLAG_ALT_DOWN;
        for (cef_key_event_type_t type : {KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYUP}) {
            event.type = type;
            page->PressKey(event);
        }
    };
    {
        ScopedAlt alt;
        SendMessageW(window->GetHWND(), WM_SYSKEYUP, VK_LEFT, 0);
    }
    ASSERT_TRUE(page->WaitForLoadEnd(3, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(showing("page/a"));
    releaseInPageWithAlt(VK_RIGHT);
    ASSERT_TRUE(page->WaitForLoadEnd(4, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(showing("page/b"));
    // Without Alt the arrows are the page's.
    SendMessageW(window->GetHWND(), WM_KEYUP, VK_LEFT, 0);
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(4u, page->Loads().size());
    // Alt let go before the arrow: still the chord its press made.
    {
        ScopedAlt alt;
        SendMessageW(window->GetHWND(), WM_SYSKEYDOWN, VK_LEFT, 0);
    }
    SendMessageW(window->GetHWND(), WM_KEYUP, VK_LEFT, 0);
    ASSERT_TRUE(page->WaitForLoadEnd(5, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(showing("page/a"));
    releaseInPageWithAlt(VK_RIGHT);
    ASSERT_TRUE(page->WaitForLoadEnd(6, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(showing("page/b"));

    ASSERT_TRUE(usersFacade_.SetUserHotKeySetting(kUserId, L"BossKey", L"Alt+LEFT ARROW"));
    window->keyOperations.clear();
    {
        ScopedAlt alt;
        SendMessageW(window->GetHWND(), WM_SYSKEYUP, VK_LEFT, 0);
    }
    EXPECT_EQ(std::vector<std::wstring>{L"BossKey"}, window->keyOperations);
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(6u, page->Loads().size());
}

}  // namespace
