// The main window's hot keys as the user presses them (the user's default
// bindings: Alt+Q boss key, Alt+A sound, F11 full screen, F5 refresh,
// Ctrl+Alt+A screen capture): what each does to the window and the selected
// tab, full screen and back to the saved placement, and the screen-capture
// key with its program.
#include "MainWindowStripSupport.h"

#include "CResponseParams.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Browser::CGamesManagerWindow;
using jov::client::testing::LogCapture;
using jov::client::testing::MainWindowStripTest;
using jov::client::testing::WaitFor;
using Auto = DuiLib::CUIAutomation;

namespace {

class MainWindowHotKeysTest : public MainWindowStripTest {
protected:
    void TearDown() override {
        for (int key : {VK_MENU, VK_CONTROL, VK_SHIFT}) JovSetKeyState(key, false);
        MainWindowStripTest::TearDown();
    }

    // The user presses and releases `key` on the window with `modifier` held.
    void Press(int modifier, UINT key) {
        if (modifier) JovSetKeyState(modifier, true);
        EXPECT_EQ(Auto::Result::Done, Auto::PressKey(Hwnd(), key));
        if (modifier) JovSetKeyState(modifier, false);
    }
    // The same key released in the main browser (the page reports it, with
    // the modifiers of its events). With `letGoFirst` the modifier comes up
    // before the key: the key's release no longer carries it.
    void PressInBrowser(UINT key, int modifier = 0, bool letGoFirst = false) {
        CefKeyEvent event;
        event.windows_key_code = static_cast<int>(key);
        event.modifiers = modifier == VK_MENU      ? EVENTFLAG_ALT_DOWN
                          : modifier == VK_CONTROL ? EVENTFLAG_CONTROL_DOWN
                          : modifier == VK_SHIFT   ? EVENTFLAG_SHIFT_DOWN
                                                   : 0;
        for (cef_key_event_type_t type : {KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYUP}) {
            event.type = type;
            if (type == KEYEVENT_KEYUP && letGoFirst) event.modifiers = 0;
            MainPage()->PressKey(event);
        }
        // The browser's key reaches the window posted: handled once none waits.
        ASSERT_TRUE(WaitFor([&] {
            MSG pending{};
            return !PeekMessageW(&pending, Hwnd(), CGamesManagerWindow::kBrowserKey, CGamesManagerWindow::kBrowserKey,
                                 PM_NOREMOVE);
        }));
    }
    bool Muted(const Browser::WebTabInfo* tab) {
        CefRefPtr<CefBrowser> browser = window_->GetBrowserWindow()->GetBrowserById(tab->browserId);
        return browser && browser->GetHost()->IsAudioMuted();
    }
    int ToolBarHeight() {
        int height = -1;
        Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
            height = pm.FindControl(L"toolbar")->GetFixedHeight();
            return true;
        });
        return height;
    }
    RECT Rect() {
        RECT rect{};
        GetWindowRect(Hwnd(), &rect);
        return rect;
    }
    bool Topmost() { return (GetWindowLongPtrW(Hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(MainWindowHotKeysTest, EachBoundKeyActsOnTheWindowOrTheSelectedTab) {
    ASSERT_NE(nullptr, Open());
    // The window opens maximised.
    ASSERT_TRUE(WaitFor([&] { return IsZoomed(Hwnd()) != FALSE; }));
    Browser::WebTabInfo* page = OpenTab(PageUrl("page/a"));
    ASSERT_NE(nullptr, page);
    Browser::WebTabInfo* game = OpenTab(GamePageUrl("12"));
    ASSERT_NE(nullptr, game);
    Browser::CWebTabBar* bar = window_->GetWebTabBar();
    const RECT maximised = Rect();
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    auto gameLoads = [&] { return standIn_.RequestsTo("/game/play/").size(); };
    size_t loadsBefore = 0;

    const auto normal = [&] {
        EXPECT_FALSE(window_->IsFullScreen());
        EXPECT_FALSE(Topmost());
        EXPECT_TRUE(Auto::GetState(Hwnd(), L"windowhead").visible);
        EXPECT_EQ(35, ToolBarHeight());
        EXPECT_FALSE(IsIconic(Hwnd()));
    };
    enum class Where { Window, Browser };
    const struct Step {
        const char* name;
        Browser::WebTabInfo* tab;  // selected before the key
        int modifier;
        UINT key;
        Where where;
        std::function<void()> before;
        std::function<void()> check;
    } steps[] = {
        {"a key bound to nothing", game, 0, VK_F6, Where::Window, nullptr,
         [&] {
             normal();
             EXPECT_FALSE(Muted(game));
         }},
        {"Alt+A mutes the game tab", game, VK_MENU, 'A', Where::Window, nullptr,
         [&] {
             EXPECT_TRUE(Muted(game));
             EXPECT_FALSE(Muted(page));
         }},
        {"Alt+A again sounds it", game, VK_MENU, 'A', Where::Window, nullptr, [&] { EXPECT_FALSE(Muted(game)); }},
        {"F5 reloads the game tab", game, 0, VK_F5, Where::Window, [&] { loadsBefore = gameLoads(); },
         [&] { EXPECT_TRUE(WaitFor([&] { return gameLoads() == loadsBefore + 1; })); }},
        {"F11 on the game tab: full screen", game, 0, VK_F11, Where::Window, nullptr,
         [&] {
             EXPECT_TRUE(window_->IsFullScreen());
             EXPECT_TRUE(Same(screen, Rect()));
             EXPECT_TRUE(Topmost());
             EXPECT_FALSE(Auto::GetState(Hwnd(), L"windowhead").visible);
             EXPECT_EQ(5, ToolBarHeight());
         }},
        {"F11 released in the browser: back to the saved placement", game, 0, VK_F11, Where::Browser, nullptr,
         [&] {
             normal();
             EXPECT_TRUE(IsZoomed(Hwnd()));
             EXPECT_TRUE(Same(maximised, Rect()));
         }},
        {"F11 on a page that is not a game does nothing", page, 0, VK_F11, Where::Window, nullptr,
         [&] {
             normal();
             EXPECT_TRUE(Same(maximised, Rect()));
         }},
        {"Alt+Q minimises", page, VK_MENU, 'Q', Where::Window, nullptr, [&] { EXPECT_TRUE(IsIconic(Hwnd())); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        bar->SelectTab(bar->GetItemIndex([&] {
            for (int i = 0; i < bar->GetCount(); ++i)
                if (Browser::CWebTabBar::RecordOf(bar->GetItemAt(i)) == step.tab) return bar->GetItemAt(i);
            return static_cast<DuiLib::CControlUI*>(nullptr);
        }()));
        ASSERT_EQ(step.tab, Browser::CWebTabBar::RecordOf(bar->GetCurrentTab()));
        if (step.before) step.before();
        if (step.where == Where::Window)
            Press(step.modifier, step.key);
        else
            PressInBrowser(step.key);
        step.check();
    }
}

// Without the strip (the shipped skin) the page keys act on the main
// browser, with the user's keys as they are now; the keys that move in the
// page's history do where the user bound nothing to them; 1156 sets the
// tool bar only when there is one.
TEST_F(MainWindowHotKeysTest, WithoutATabStripTheKeysActOnTheMainPage) {
    ASSERT_NE(nullptr, Open(true));
    ASSERT_TRUE(WaitFor([&] { return IsZoomed(Hwnd()) != FALSE; }));
    CefRefPtr<CefTestPage> page = MainPage();
    ASSERT_TRUE(page);
    CefRefPtr<CefBrowser> browser = page->GetBrowser();
    auto showing = [&](const std::string& path) {
        return WaitFor([&] { return page->Url() == CefString(PageUrl(path)).ToString() && !browser->IsLoading(); });
    };
    window_->LoadUrlInCurrentTab(PageUrl("page/a"));
    ASSERT_TRUE(showing("page/a"));
    window_->LoadUrlInCurrentTab(PageUrl("page/b"));
    ASSERT_TRUE(showing("page/b"));
    size_t loads = 0;
    auto count = [&] { loads = standIn_.RequestsTo("/page/b").size(); };
    auto reloaded = [&] { return WaitFor([&] { return standIn_.RequestsTo("/page/b").size() == loads + 1; }); };
    const RECT before = Rect();

    // BrowserLetGoFirst: the modifier comes up before the key, as keyboard
    // tools and quick fingers do; the chord is what was held at the press.
    enum class Where { Window, Browser, BrowserLetGoFirst };
    const struct Step {
        const char* name;
        int modifier;
        UINT key;
        Where where;
        std::function<void()> before;
        std::function<bool()> done;
    } steps[] = {
        {"Alt+Left goes back", VK_MENU, VK_LEFT, Where::Window, nullptr, [&] { return showing("page/a"); }},
        {"Alt+Right in the page goes forward", VK_MENU, VK_RIGHT, Where::Browser, nullptr,
         [&] { return showing("page/b"); }},
        {"Alt+Left in the page, Alt let go first, goes back", VK_MENU, VK_LEFT, Where::BrowserLetGoFirst, nullptr,
         [&] { return showing("page/a"); }},
        {"Alt+Right in the page again", VK_MENU, VK_RIGHT, Where::Browser, nullptr,
         [&] { return showing("page/b"); }},
        {"Ctrl+Left moves in the page's text, not in its history", VK_CONTROL, VK_LEFT, Where::Window, nullptr,
         [&] { return showing("page/b"); }},
        {"F5 reloads the main page", 0, VK_F5, Where::Window, count, reloaded},
        {"F5 in the page too", 0, VK_F5, Where::Browser, count, reloaded},
        {"Alt+A mutes it", VK_MENU, 'A', Where::Window, nullptr,
         [&] { return browser->GetHost()->IsAudioMuted(); }},
        {"Alt+A gives its sound back", VK_MENU, 'A', Where::Browser, nullptr,
         [&] { return !browser->GetHost()->IsAudioMuted(); }},
        {"F11 on the client's page (not a game) stays as it is", 0, VK_F11, Where::Window, nullptr,
         [&] { return !window_->IsFullScreen() && Same(before, Rect()); }},
        {"a changed refresh key: F5 does nothing", 0, VK_F5, Where::Window,
         [&] {
             ASSERT_TRUE(usersFacade_.SetUserHotKeySetting(kUserId, L"RefreshKey", L"Ctrl+R"));
             count();
         },
         [&] { return showing("page/b") && standIn_.RequestsTo("/page/b").size() == loads; }},
        {"and Ctrl+R reloads", VK_CONTROL, 'R', Where::Window, count, reloaded},
        {"Ctrl+R in the page, Ctrl let go first, too", VK_CONTROL, 'R', Where::BrowserLetGoFirst, count, reloaded},
        // A key the user bound wins over the history keys.
        {"Alt+Left bound as the boss key minimises", VK_MENU, VK_LEFT, Where::Window,
         [&] { ASSERT_TRUE(usersFacade_.SetUserHotKeySetting(kUserId, L"BossKey", L"Alt+LEFT ARROW")); },
         [&] { return IsIconic(Hwnd()) && showing("page/b"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) step.before();
        // The page's key is handled after the page had it, when the
        // keyboard no longer holds its modifier: the event's count.
        if (step.where == Where::Window)
            Press(step.modifier, step.key);
        else
            PressInBrowser(step.key, step.modifier, step.where == Where::BrowserLetGoFirst);
        EXPECT_TRUE(step.done());
    }
    for (WPARAM mode : {0, 1, 2}) EXPECT_EQ(0, SendMessageW(Hwnd(), CGamesManagerWindow::kShowTabBar, mode, 0));
}

// The shipped skin's navigation bar follows the main page's history and
// moves it; the logo leads back to the client page.
TEST_F(MainWindowHotKeysTest, TheNavigationBarAndTheLogoMoveTheMainPage) {
    ASSERT_NE(nullptr, Open(true));
    CefRefPtr<CefTestPage> page = MainPage();
    ASSERT_TRUE(page);
    auto showing = [&](const std::string& address) {
        return WaitFor([&] { return page->Url().rfind(address, 0) == 0 && !page->GetBrowser()->IsLoading(); });
    };
    auto enabled = [&](const wchar_t* name, bool expected) {
        return WaitFor([&] { return Auto::GetState(Hwnd(), name).enabled == expected; });
    };
    const std::string a = CefString(PageUrl("page/a")).ToString(), b = CefString(PageUrl("page/b")).ToString();
    window_->LoadUrlInCurrentTab(PageUrl("page/a"));
    ASSERT_TRUE(showing(a));
    window_->LoadUrlInCurrentTab(PageUrl("page/b"));
    ASSERT_TRUE(showing(b));
    EXPECT_TRUE(enabled(L"webbackbtn", true));
    EXPECT_TRUE(enabled(L"webupbtn", false));

    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"webbackbtn"));
    EXPECT_TRUE(showing(a));
    EXPECT_TRUE(enabled(L"webupbtn", true));
    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"webupbtn"));
    EXPECT_TRUE(showing(b));
    EXPECT_TRUE(enabled(L"webupbtn", false));
    const size_t loads = standIn_.RequestsTo("/page/b").size();
    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"webupdatebtn"));
    EXPECT_TRUE(WaitFor([&] { return standIn_.RequestsTo("/page/b").size() == loads + 1; }));

    // Home: the account's client page, in the client's language.
    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"logo"));
    EXPECT_TRUE(showing(base_ + "client/index.action?token=")) << page->Url();
    EXPECT_TRUE(enabled(L"webbackbtn", true));
}

// 1156 (and the exit-full-screen bar's 1158) on a window with a tool bar.
TEST_F(MainWindowHotKeysTest, TheToolBarFollows1156AndTheExitBarsMessageLeavesFullScreen) {
    ASSERT_NE(nullptr, Open());
    const struct {
        WPARAM mode;
        int height;
    } cases[] = {{1, 5}, {2, 5}, {0, 35}, {7, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SendMessageW(Hwnd(), CGamesManagerWindow::kShowTabBar, c.mode, 0);
        EXPECT_EQ(c.height, ToolBarHeight());
    }
    ShowWindow(Hwnd(), SW_RESTORE);
    MoveWindow(Hwnd(), 40, 30, 800, 600, TRUE);
    const RECT placed = Rect();
    SendMessageW(Hwnd(), CGamesManagerWindow::kToggleFullScreen, 0, 0);
    EXPECT_TRUE(window_->IsFullScreen());
    SendMessageW(Hwnd(), CGamesManagerWindow::kToggleFullScreen, 0, 0);
    EXPECT_FALSE(window_->IsFullScreen());
    EXPECT_FALSE(IsZoomed(Hwnd()));
    EXPECT_TRUE(Same(placed, Rect()));
}

// ---- the screen-capture key ------------------------------------------------------------

// The user's ScreenShotKey is the window's system hot key while it lives;
// a text naming no key, or a combination another holds, registers nothing
// and tells the user nothing.
TEST_F(MainWindowHotKeysTest, TheScreenCaptureKeyIsTheUsersSettingUnlessItNamesNoKeyOrIsHeld) {
    const struct {
        const wchar_t* setting;
        bool heldElsewhere;
        UINT modifiers;  // where it is expected
        UINT key;        // 0: nothing registered
    } cases[] = {
        {L"Ctrl+Alt+A", false, MOD_CONTROL | MOD_ALT, 'A'},
        {L"Shift+F9", false, MOD_SHIFT, VK_F9},
        {L"Ctrl+", false, MOD_CONTROL, 0},
        {L"Ctrl+Alt+A", true, MOD_CONTROL | MOD_ALT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CefString(c.setting).ToString() + (c.heldElsewhere ? " held elsewhere" : ""));
        ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, L"ScreenShotKey", c.setting));
        if (c.heldElsewhere) ASSERT_TRUE(RegisterHotKey(MainWindow(), 99, c.modifiers, 'A'));
        JovClearMessageBoxRecords();
        LogCapture log;
        ASSERT_NE(nullptr, Open());
        HWND owner = nullptr;
        int id = 0;
        if (c.key != 0) {
            ASSERT_TRUE(JovFindHotKey(c.modifiers, c.key, &owner, &id));
            EXPECT_EQ(Hwnd(), owner);
            EXPECT_EQ(CGamesManagerWindow::kScreenShotHotKeyId, id);
        } else if (c.heldElsewhere) {
            ASSERT_TRUE(JovFindHotKey(c.modifiers, 'A', &owner, &id));
            EXPECT_EQ(MainWindow(), owner);
            EXPECT_TRUE(log.Contains("could not be registered"));
        }
        EXPECT_TRUE(JovMessageBoxRecords().empty());
        CloseWindow();
        if (c.key != 0) EXPECT_FALSE(JovFindHotKey(c.modifiers, c.key, nullptr, nullptr)) << "gone with the window";
        if (c.heldElsewhere) EXPECT_TRUE(UnregisterHotKey(MainWindow(), 99));
    }
}

// A recording stand-in for the capture program: its one argument, written
// whole once it is there.
void WriteCaptureStub(const std::string& folder, const std::string& log) {
    const std::string path = folder + "/JOVCCatchScreen";
    jov::testing::Write(path, "#!/bin/sh\nprintf '%s' \"$1\" > '" + log + ".part' && mv '" + log + ".part' '" + log +
                                  "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST_F(MainWindowHotKeysTest, TheScreenCaptureKeyStartsTheCaptureProgramWithTheUserAsOneJsonLine) {
    _RESULTDATA login;
    login.username = kLoginId;
    // Quotes, a shell's words and a backslash before the closing quote all
    // reach the program as they are, in its one argument.
    login.userId = L"77 \"x\" $(id);\\";
    login.token = L"tok-1";
    login.cookies = kLoginCookie;
    loginFacade_.SetLoginSuccessResult(true, &login);
    const std::string log = folder_ + "/capture.log";
    WriteCaptureStub(folder_, log);
    ASSERT_NE(nullptr, Open());

    ASSERT_TRUE(JovPressHotKey(MOD_CONTROL | MOD_ALT, 'A'));
    ASSERT_TRUE(WaitFor([&] { return jov::testing::Exists(log); }));
    EXPECT_EQ("{\"USERNAME\":\"77 \\\"x\\\" $(id);\\\\\"}\n", jov::testing::Read(log));

    // 1154 starts it the same way.
    std::filesystem::remove(log);
    EXPECT_EQ(0, SendMessageW(Hwnd(), CGamesManagerWindow::kCaptureScreen, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return jov::testing::Exists(log); }));
    EXPECT_EQ("{\"USERNAME\":\"77 \\\"x\\\" $(id);\\\\\"}\n", jov::testing::Read(log));
}

TEST_F(MainWindowHotKeysTest, WithoutTheCaptureProgramTheFailedStartIsOnlyLogged) {
    ASSERT_NE(nullptr, Open());
    JovClearMessageBoxRecords();
    const size_t opens = ShellOpens().size();
    LogCapture log;
    EXPECT_FALSE(window_->CaptureScreen());
    EXPECT_TRUE(log.Contains("screen-capture program could not be started"));
    ASSERT_TRUE(JovPressHotKey(MOD_CONTROL | MOD_ALT, 'A'));
    ASSERT_TRUE(WaitFor([&] { return log.Matching("screen-capture program could not be started").size() == 2; }));
    EXPECT_TRUE(JovMessageBoxRecords().empty());
    EXPECT_EQ(opens, ShellOpens().size());
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    EXPECT_FALSE(window_->IsClosePending());
}

}  // namespace
