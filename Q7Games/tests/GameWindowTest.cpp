// The game window: the game id read from its address, the per-game mute
// choice kept in the user's "MutedGameIds", full screen and its exit bar,
// the hot keys, the title with the account, clearing the cache through the
// cleaner program, the alternate accounts, and links opened in new tabs.
#include "SubWindow/GameWindow.h"

#include "CLogger.h"
#include "FileOps.h"
#include "ModalDriver.h"
#include "SubWindowTestSupport.h"
#include "tagUserSetting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Browser::CommonTabWindowManager;
using Browser::GameWindow;
using Browser::GameWindowManager;
using DuiLib::CUIAutomation;
using jov::client::testing::LogCapture;
using jov::client::testing::SubWindowTest;
using jov::client::testing::WaitFor;
using jov::client::testing::WaitForNoWindows;
using jov::client::testing::WaitForWindowCount;

namespace {

// ---- the pure parts -------------------------------------------------------------

TEST(GameWindowUrl, GetUrlParamReadsTheQueryUpToAFragmentThatFollowsIt) {
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
        const wchar_t* expected;
    };
    // The first "#" decides: it ends the query when it follows the "?", but when it stands before
    // the "?" a later "#" gets no meaning either. So "/#/play?game=12#x" gives "12#x", while
    // "?game=12#top" gives "12". Code that cut the address at just any "#" would lose the whole
    // query of a page that keeps its path behind one.
    const Case cases[] = {
        {L"http://h/play/?game=12", L"game", L"12"},
        {L"http://h/play/", L"game", L""},                        // no "?"
        {L"http://h/play/?id=3&lang=fr", L"game", L""},           // no "game"
        {L"http://h/play/?id=3&lang=fr", L"lang", L"fr"},
        {L"http://h/play/?gamer=5&game=6", L"game", L"6"},        // keys compare whole
        {L"http://h/play/?a=1&game=12#top", L"game", L"12"},      // "#" after "?" ends the query
        {L"http://h/play/?game=12#top&game=9", L"game", L"12"},
        {L"http://h/#/play?game=12", L"game", L"12"},             // "#" before "?" is part of the path
        {L"http://h/#/play?game=12#x", L"game", L"12#x"},         // ... and the query then runs to the end
        {L"http://h/?game=1&game=2", L"game", L"2"},              // a later pair replaces an earlier one
        {L"http://h/?flag&game=7", L"game", L"7"},                // a pair without "="
        {L"http://h/?game=", L"game", L""},
        {L"http://h/?game=a=b&x=1", L"game", L"a=b"},             // the value runs to the next "&"
        {L"", L"game", L""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the address and key in the message
    // tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GameWindow::GetUrlParam(c.url, c.name)) << c.url << " / " << c.name;
}

TEST(GameWindowUrl, MutedGameIdsAreASetWithoutSpacesOrEmptyIds) {
    using Ids = std::set<std::wstring>;
    // The text is split at commas and loses its spaces, then the set folds the repeated id: " 12
    // ", " 7 " and "12" become {"12", "7"}.
    EXPECT_EQ((Ids{L"12", L"7"}), GameWindow::ParseMutedGameIds(L" 12 , 7 ,12"));
    EXPECT_EQ(Ids{}, GameWindow::ParseMutedGameIds(L""));
    // Empty pieces, and the piece that holds just a space, are dropped. Otherwise a game without
    // an id, whose id is the empty text, would be found in the list.
    EXPECT_EQ((Ids{L"1", L"2"}), GameWindow::ParseMutedGameIds(L",,1, ,2,"));
    // A space does not separate ids. It is removed even between digits, so "1 2" is the one id
    // "12", not "1" and "2".
    EXPECT_EQ(Ids{L"12"}, GameWindow::ParseMutedGameIds(L"1 2"));
}

// ---- the window -----------------------------------------------------------------

// The game manager's side as the alternate-account message reaches it.
class RecordingGameDelegate : public GameWindow::GameWindowDelegate {
public:
    // The texts are copies, so a test can still read them after the sender's own strings are gone.
    // The two pointers are merely compared with the fixture's.
    struct Call {
        CFacadeBase* registry;
        HWND mainWindow;
        std::wstring url, userName, cookie;
    };
    // This records the request and opens nothing, which lets a test check the exact arguments
    // without a second game window coming up.
    void OpenGameWithAccount(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                             const std::wstring& userName, const std::wstring& cookieText) override {
        calls.push_back({registry, mainWindow, url, userName, cookieText});
    }
    std::vector<Call> calls;
};

class GameWindowTest : public SubWindowTest {
protected:
    // Opens `url` for that login through the game manager and waits for its
    // browser.
    CefRefPtr<GameWindow> OpenGame(const std::wstring& url, const std::wstring& loginId = kLoginId,
                                   const std::wstring& cookie = kLoginCookie) {
        // Creating the window does not return it, so it is looked up by address and login
        // together. That pair is what tells two windows of the same game apart when different
        // accounts play it.
        GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, loginId, cookie);
        CefRefPtr<GameWindow> window = GameWindowManager::GetInstance()->FindGameWindow(url, loginId);
        // Null covers both a window that was not found and a browser that did not come in time.
        // Callers therefore assert on the result before they use it.
        if (!window || !WaitForBrowser(window))
            return nullptr;
        return window;
    }
    // The browser is created some time after its window, and a browser id of 0 means it is not
    // there yet. The lambda holds its own reference to the window while the wait runs.
    static bool WaitForBrowser(const CefRefPtr<GameWindow>& window) {
        return WaitFor([window] { return window->GetBrowserId() != 0; });
    }
    static CUIAutomation::ControlState State(const CefRefPtr<GameWindow>& window, const wchar_t* name) {
        return CUIAutomation::GetState(window->GetHWND(), name);
    }
    static bool Visible(const CefRefPtr<GameWindow>& window, const wchar_t* name) {
        return State(window, name).visible;
    }

    // A failed ASSERT leaves this helper, not the test that called it; the test then runs on and
    // fails again at its own checks.
    void StoreMutedIds(const wchar_t* text) {
        ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, GameWindow::kMutedGameIdsSetting, text));
    }
    std::wstring StoredMutedIds() {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. A null
        // list is turned into empty text, since a std::wstring must not be built from a null
        // pointer.
        tagUserSetting setting;
        EXPECT_TRUE(usersFacade_.GetUserSetting(kUserId, &setting));
        return setting.MutedGameIds ? setting.MutedGameIds : L"";
    }
    // False also comes back when there is no browser at all, so a false result alone does not show
    // that sound is playing.
    static bool AudioMuted(const CefRefPtr<GameWindow>& window) {
        CefRefPtr<CefBrowser> browser = window->GetBrowser();
        return browser && browser->GetHost()->IsAudioMuted();
    }
    // The sound buttons and the browser agree with `muted`.
    static void ExpectMuted(const CefRefPtr<GameWindow>& window, bool muted) {
        // Four signs have to agree: the window's own flag, the browser's audio and the two
        // buttons. "openvoicebtn" is shown while the sound is on and a click on it mutes;
        // "closevoicebtn" is shown while muted and a click on it brings the sound back.
        EXPECT_EQ(muted, window->IsMuted());
        EXPECT_EQ(muted, AudioMuted(window));
        EXPECT_EQ(!muted, Visible(window, L"openvoicebtn"));
        EXPECT_EQ(muted, Visible(window, L"closevoicebtn"));
    }

    // The control's own flag, whatever its parents show.
    static bool OwnVisible(const CefRefPtr<GameWindow>& window, const wchar_t* name) {
        // The result is written through a reference and read right after Run, so this relies on
        // Run finishing the lambda before it returns. A name that is not found leaves the result
        // false.
        bool visible = false;
        CUIAutomation::Run(window->GetHWND(), [&](DuiLib::CPaintManagerUI& pm) {
            DuiLib::CControlUI* control = pm.FindControl(name);
            visible = control != nullptr && control->IsOwnVisible();
            return control != nullptr;
        });
        return visible;
    }
    static void ExpectHeadsFor(const CefRefPtr<GameWindow>& window, bool fullScreen) {
        // The heads and the two buttons are checked apart because a button has two kinds of
        // visibility: its own flag, and whether it really shows once its parents are taken into
        // account.
        EXPECT_EQ(!fullScreen, Visible(window, L"windowhead"));
        EXPECT_EQ(fullScreen, Visible(window, L"fullScreenWindowhead"));
        EXPECT_EQ(!fullScreen, OwnVisible(window, L"fullscreenbtn"));
        EXPECT_EQ(fullScreen, OwnVisible(window, L"exitfullbtn"));
        // In full screen the whole title bar is hidden, its buttons with it.
        EXPECT_EQ(!fullScreen, Visible(window, L"fullscreenbtn"));
        // This holds in both states for different reasons: in the normal view the button's own
        // flag is off, and in full screen the flag is on but the title bar around it is hidden.
        // The way back by mouse is the button on the separate exit bar.
        EXPECT_FALSE(Visible(window, L"exitfullbtn"));
    }
    // The window is made larger than the screen by its frame on each side, so the frame falls
    // outside the visible area. With metrics of 3 and 1 on a screen 1920 wide, the left edge is at
    // -4 and the right edge at 1924.
    static RECT FullScreenRect() {
        const int f = GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER);
        const int g = GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER);
        return RECT{-f, -g, GetSystemMetrics(SM_CXSCREEN) + f, GetSystemMetrics(SM_CYSCREEN) + g};
    }
    // RECT has no comparison or printing of its own. As a vector of four numbers it works with
    // EXPECT_EQ and shows its values on failure.
    static std::vector<LONG> Rect(HWND hwnd) {
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        return {rc.left, rc.top, rc.right, rc.bottom};
    }
    static std::vector<LONG> Rect(const RECT& rc) { return {rc.left, rc.top, rc.right, rc.bottom}; }
    // The browser's window inside the game window (whose client area is the
    // whole window in this model).
    static std::vector<LONG> BrowserRectInWindow(const CefRefPtr<GameWindow>& window) {
        // Without a browser the result is an empty vector, which cannot equal four expected
        // numbers, so a missing browser fails the comparison instead of passing as a rectangle of
        // zeros.
        CefRefPtr<CefBrowser> browser = window->GetBrowser();
        if (!browser)
            return {};
        RECT outer{}, inner{};
        GetWindowRect(window->GetHWND(), &outer);
        GetWindowRect(browser->GetHost()->GetWindowHandle(), &inner);
        // GetWindowRect gives screen coordinates for both windows. Taking the outer left and top
        // from each edge makes the result independent of where the game window stands.
        return {inner.left - outer.left, inner.top - outer.top, inner.right - outer.left, inner.bottom - outer.top};
    }
    // Where the layout put control `name`.
    static std::vector<LONG> ControlRect(const CefRefPtr<GameWindow>& window, const wchar_t* name) {
        // The rectangle stays all zeros when the control is missing, which the callers' expected
        // sizes do not match.
        RECT rc{};
        CUIAutomation::Run(window->GetHWND(), [&](DuiLib::CPaintManagerUI& pm) {
            DuiLib::CControlUI* control = pm.FindControl(name);
            if (control != nullptr)
                rc = control->GetPos();
            return control != nullptr;
        });
        return Rect(rc);
    }
    // The browser fills the client area below a head `headHeight` high.
    static void ExpectBrowserBelowHead(const CefRefPtr<GameWindow>& window, LONG headHeight) {
        RECT client{};
        GetClientRect(window->GetHWND(), &client);
        // A window 1300 by 760 with a head of 27 expects {0, 27, 1300, 760}. The layout control
        // and the browser's real window are both compared, because the layout can be right while
        // the native window inside it has not been moved along.
        const std::vector<LONG> expected = {0, headHeight, client.right, client.bottom};
        EXPECT_EQ(expected, ControlRect(window, L"browserui"));
        EXPECT_EQ(expected, BrowserRectInWindow(window));
    }

    // The exit bars of this process.
    static std::vector<HWND> ExitBars() {
        std::vector<HWND> bars;
        // The callback has to be a plain function pointer, so the lambda captures nothing and gets
        // the vector through the LPARAM.
        EnumWindows(
            [](HWND hwnd, LPARAM out) -> BOOL {
                wchar_t name[64] = {};
                GetClassNameW(hwnd, name, 64);
                if (std::wstring(name) == L"CExitFullScreenWindow")
                    reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
                // TRUE keeps the enumeration going after a match, so a second bar would be found
                // as well.
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&bars));
        return bars;
    }
};

using RefusedGameWindow = jov::client::testing::RefusedWindow<GameWindow>;
using CountingGameDelegate = jov::client::testing::CountingDelegate<GameWindowManager>;

TEST_F(GameWindowTest, AWindowWhoseBrowserIsRefusedClosesAndIsReportedOnce) {
    // Declared before the window reference, the delegate is destroyed after it and is still there
    // for whatever that last release does.
    CountingGameDelegate delegate;
    CefRefPtr<RefusedGameWindow> window(new RefusedGameWindow(Registry()));
    window->Init(&delegate, MainWindow(), CefBrowserSettings(), GamePageUrl("12"), kLoginId, kLoginCookie);
    // The window is built by hand here rather than by doCreateWindow, so the manager has to be
    // told of it before the wait for its windows to go means anything.
    GameWindowManager::GetInstance()->OnWindowCreated(window);
    ASSERT_NE(nullptr, window->refusingWindow);
    EXPECT_EQ(1, window->refusingWindow->refused);
    ASSERT_TRUE(WaitForNoWindows(GameWindowManager::GetInstance()));
    // Tasks still queued are run before the count is read. A second report on its way would
    // otherwise arrive too late to break the expected 1.
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(nullptr, CUIAutomation::FindTopWindow(L"GameWindow", nullptr, 0));
    EXPECT_EQ(1, delegate.reports);
}

TEST_F(GameWindowTest, TheStoredListIsReadAsASetAndUnmutingOneGameKeepsTheOthers) {
    StoreMutedIds(L" 12 , 7 ,12");
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"));
    ASSERT_TRUE(window);
    EXPECT_EQ(L"12", window->GetGameId());
    ExpectMuted(window, true);

    ASSERT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window->GetHWND(), L"closevoicebtn"));
    ExpectMuted(window, false);
    // The stored text is rewritten from the set: {"12", "7"} without "12" leaves "7", and the
    // spaces and the duplicate of the original text are gone too.
    EXPECT_EQ(L"7", StoredMutedIds());

    // Muted again: the ids are written in text order.
    ASSERT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window->GetHWND(), L"openvoicebtn"));
    ExpectMuted(window, true);
    // The ids are compared as text, so "12" comes before "7" because "1" sorts before "7"; by
    // number the order would be the other way round.
    EXPECT_EQ(L"12,7", StoredMutedIds());
}

TEST_F(GameWindowTest, MutingBeforeTheBrowserExistsOnlyWritesAndTheBrowserThenStartsMuted) {
    const std::wstring url = GamePageUrl("7");
    GameWindowManager::GetInstance()->doCreateWindow(Registry(), MainWindow(), url, kLoginId, kLoginCookie);
    CefRefPtr<GameWindow> window = GameWindowManager::GetInstance()->FindGameWindow(url, kLoginId);
    ASSERT_TRUE(window);
    // The test is about the time before the browser exists. If the browser were already there, the
    // checks below would examine the ordinary case, so the test stops.
    ASSERT_FALSE(window->GetBrowser()) << "the browser is expected to come later";

    window->SetMutedAndSave(true);
    // The choice is saved, but the window's state and its buttons stay unmuted because there is no
    // browser to silence yet.
    EXPECT_FALSE(window->IsMuted());
    EXPECT_TRUE(Visible(window, L"openvoicebtn"));
    EXPECT_FALSE(Visible(window, L"closevoicebtn"));
    EXPECT_EQ(L"7", StoredMutedIds());

    ASSERT_TRUE(WaitForBrowser(window));
    // Nothing mutes the window again after the save; the muted state follows from the stored "7"
    // once the browser has come.
    ExpectMuted(window, true);
}

TEST_F(GameWindowTest, AGameWithoutAnIdIsNeverStoredAsMuted) {
    StoreMutedIds(L"3");
    CefRefPtr<GameWindow> window = OpenGame(PageUrl("game/play/"));
    ASSERT_TRUE(window);
    EXPECT_EQ(L"", window->GetGameId());
    ExpectMuted(window, false);
    // Muting still works for the open window, but with an empty id there is nothing to store it
    // under. The list keeps its "3" and gains neither an empty entry nor a stray comma.
    window->SetMutedAndSave(true);
    EXPECT_TRUE(window->IsMuted());
    EXPECT_EQ(L"3", StoredMutedIds());
}

// The heights of the skin's two heads.
constexpr LONG kTitleBarHeight = 27;
constexpr LONG kFullScreenHeadHeight = 5;

TEST_F(GameWindowTest, FullScreenTwiceRestoresTheExactPlacement) {
    // A window already the size of the screen gets no WM_SIZE from the
    // switch: its layout must follow all the same.
    enum class Start { Normal, Maximised, ScreenSized };
    for (Start start : {Start::Normal, Start::Maximised, Start::ScreenSized}) {
        const bool maximised = start == Start::Maximised;
        SCOPED_TRACE(static_cast<int>(start));
        // Each round has its own game id, 1 to 3, and so its own address. The lookup by address
        // and login then finds this round's window and not one from an earlier round.
        const std::wstring url = GamePageUrl(std::to_string(static_cast<int>(start) + 1));
        CefRefPtr<GameWindow> window = OpenGame(url);
        ASSERT_TRUE(window);
        HWND hwnd = window->GetHWND();
        if (start == Start::ScreenSized) {
            const RECT screen = FullScreenRect();
            SetWindowPos(hwnd, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(hwnd, nullptr, 120, 80, 1300, 760, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Maximising comes after the window was placed, so the normal position kept behind the
        // maximised state is the known 1300 by 760 one.
        if (maximised)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        // The placement is taken before the switch. It holds the show state and also the normal
        // rectangle, which a maximised window keeps although its present rectangle is the larger
        // one.
        WINDOWPLACEMENT before{};
        ASSERT_TRUE(GetWindowPlacement(hwnd, &before));
        ASSERT_EQ(maximised, IsZoomed(hwnd) != FALSE);
        ExpectHeadsFor(window, false);
        ExpectBrowserBelowHead(window, kTitleBarHeight);

        ASSERT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(hwnd, L"fullscreenbtn"));
        // The click may take effect later than its own return, so the state is awaited before
        // sizes are compared.
        ASSERT_TRUE(WaitFor([&] { return window->IsFullScreen(); }));
        EXPECT_EQ(Rect(FullScreenRect()), Rect(hwnd));
        // Full screen is a plain window of screen size, not a maximised one, even when it was
        // entered from the maximised state.
        EXPECT_FALSE(IsZoomed(hwnd));
        ExpectHeadsFor(window, true);
        // Only the thin full-screen head stays above the browser, at once.
        ExpectBrowserBelowHead(window, kFullScreenHeadHeight);
        EXPECT_EQ(hwnd, GetForegroundWindow());
        EXPECT_EQ(hwnd, GetFocus());

        // Back with the hot key: the title bar (and its button) is hidden now.
        window->KeyOperate(L"FullScreenKey");
        ASSERT_TRUE(WaitFor([&] { return !window->IsFullScreen(); }));
        WINDOWPLACEMENT after{};
        ASSERT_TRUE(GetWindowPlacement(hwnd, &after));
        // Show state and normal rectangle are compared separately: a window could come back
        // maximised and still have lost the place it should return to when restored.
        EXPECT_EQ(before.showCmd, after.showCmd);
        EXPECT_EQ(Rect(before.rcNormalPosition), Rect(after.rcNormalPosition));
        EXPECT_EQ(maximised, IsZoomed(hwnd) != FALSE);
        // Back in the normal view the window must no longer stay above the other windows.
        EXPECT_EQ(0, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        ExpectHeadsFor(window, false);
        // The title bar is back above the browser, not under it.
        ExpectBrowserBelowHead(window, kTitleBarHeight);
        // The maximise and restore buttons have to follow the state that was brought back, not the
        // one used during full screen.
        EXPECT_EQ(maximised, Visible(window, L"restorebtn"));
        EXPECT_EQ(!maximised, Visible(window, L"maxbtn"));
        EXPECT_EQ(hwnd, GetFocus());
    }
}

TEST_F(GameWindowTest, TheExitBarComesOnlyInFullScreenOnPointerMovesAndIsNeverMadeTwice) {
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"));
    ASSERT_TRUE(window);
    HWND hwnd = window->GetHWND();

    SendMessageW(hwnd, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(nullptr, window->GetExitBar());
    EXPECT_TRUE(ExitBars().empty());

    // SendMessage returns after the window has handled the message, so full screen can be asserted
    // at once without a wait.
    SendMessageW(hwnd, GameWindow::WM_TOGGLE_FULL_SCREEN, 0, 0);
    ASSERT_TRUE(window->IsFullScreen());
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(400, 2));
    ASSERT_NE(nullptr, window->GetExitBar());
    HWND bar = window->GetExitBar()->GetHWND();
    ASSERT_TRUE(IsWindow(bar));
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(hwnd, GetWindow(bar, GW_OWNER));
    // The mask keeps just these style bits, and all of them must be set; further style bits are
    // allowed.
    EXPECT_EQ(0x96C80000u, static_cast<DWORD>(GetWindowLongPtrW(bar, GWL_STYLE)) & 0x96C80000u);
    EXPECT_NE(0, GetWindowLongPtrW(bar, GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The bar is 100 wide and centred, 30 high and 20 below the top. A client width of 1928 gives
    // a left edge of 914 and the rectangle {914, 20, 1014, 50}.
    const LONG left = client.right / 2 - 50;
    EXPECT_EQ((std::vector<LONG>{left, 20, left + 100, 50}), Rect(bar));
    // The bar hides when it loses the focus, so it has to take the focus when it appears;
    // otherwise there would be nothing to lose.
    EXPECT_EQ(bar, GetFocus());

    // Clicking elsewhere takes the focus: the bar hides; the next move shows
    // the same bar again.
    SetFocus(hwnd);
    EXPECT_FALSE(IsWindowVisible(bar));
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 1));
    EXPECT_EQ(bar, window->GetExitBar()->GetHWND());
    EXPECT_TRUE(IsWindowVisible(bar));
    // Comparing the whole list shows that the second move reused the bar and left no further one
    // behind.
    EXPECT_EQ(std::vector<HWND>{bar}, ExitBars());

    // Its button is the way back.
    ASSERT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(bar, L"exitfullbtn"));
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_FALSE(IsWindowVisible(bar));
    ExpectHeadsFor(window, false);
    // The bar still exists after the way back, merely hidden, so a pointer move in the normal view
    // must not bring it up again.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 1));
    EXPECT_FALSE(IsWindowVisible(bar));

    // The bar goes with its game window.
    window = nullptr;
    // The test's own reference is dropped first, then the manager closes the window. The bar is
    // owned by the game window, and an owned window is destroyed with its owner.
    GameWindowManager::GetInstance()->CloseAllWindows(true);
    ASSERT_TRUE(WaitForNoWindows(GameWindowManager::GetInstance()));
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(GameWindowTest, HotKeysActOnTheGameWindow) {
    const spdlog::level::level_enum savedLevel = CLogger::get()->level();
    CLogger::get()->set_level(spdlog::level::debug);
    // The destructor puts the log level back even when an ASSERT leaves the test early, so the
    // debug level does not leak into later tests.
    struct RestoreLevel {
        spdlog::level::level_enum level;
        ~RestoreLevel() { CLogger::get()->set_level(level); }
    } restore{savedLevel};
    LogCapture log;
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"));
    ASSERT_TRUE(window);
    HWND hwnd = window->GetHWND();
    CefRefPtr<CefTestPage> page = LoadedPage(window->GetBrowser());
    ASSERT_TRUE(page);

    // Names of no meaning here change nothing.
    for (const wchar_t* name : {L"", L"SwitchTabsKey", L"ScreenShotKey", L"fullscreenkey"})
        window->KeyOperate(name);
    // Whatever a wrongly accepted name might have posted is run first, so the checks below would
    // see its effect. "fullscreenkey" is among the names because they compare with case.
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_FALSE(window->IsMuted());
    EXPECT_FALSE(IsIconic(hwnd));
    // The one load is the page's first; a refresh would have added a second.
    EXPECT_EQ(1u, page->Loads().size());

    window->KeyOperate(L"SoundKey");
    ExpectMuted(window, true);
    EXPECT_EQ(L"12", StoredMutedIds());
    window->KeyOperate(L"SoundKey");
    ExpectMuted(window, false);
    // "12" was the sole stored id, so taking it out leaves an empty text.
    EXPECT_EQ(L"", StoredMutedIds());
    EXPECT_TRUE(log.Contains("[SUB_WIN]: ShortCut: SoundKey"));

    window->KeyOperate(L"RefreshKey");
    // The first load ended before the key was used, so the end of a second load proves the
    // refresh.
    EXPECT_TRUE(page->WaitForLoadEnd(2, jov::client::testing::kSubWindowWaitMs));
    EXPECT_TRUE(log.Contains("[SUB_WIN]: ShortCut: RefreshKey"));

    window->KeyOperate(L"FullScreenKey");
    EXPECT_TRUE(WaitFor([&] { return window->IsFullScreen(); }));
    EXPECT_TRUE(log.Contains("[SUB_WIN]: ShortCut: FullScreenKey"));
    // The real key (F11 by default) while the game window has the focus.
    SetFocus(hwnd);
    ASSERT_EQ(CUIAutomation::Result::Done, CUIAutomation::PressKey(hwnd, VK_F11));
    EXPECT_TRUE(WaitFor([&] { return !window->IsFullScreen(); }));

    // This comes last because it minimises the window, and the keys before it are checked on a
    // window that is open and can hold the focus.
    window->KeyOperate(L"BossKey");
    EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(GameWindowTest, TheTitleShowsThePageTitleWithTheLoginId) {
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"), L"alt-9", L"");
    ASSERT_TRUE(window);
    CefRefPtr<CefTestPage> page = LoadedPage(window->GetBrowser());
    ASSERT_TRUE(page);
    page->SetTitle("Dragon Realm");
    // The page title travels through the browser before it reaches the window, hence the wait. The
    // label joins title and login as "Dragon Realm | alt-9".
    EXPECT_TRUE(WaitFor([&] { return State(window, L"headTitleLabel").text == L"Dragon Realm | alt-9"; }));
    // An empty title leaves the label as it is.
    window->OnSetTitle(window->GetBrowser(), CefString(""));
    EXPECT_EQ(L"Dragon Realm | alt-9", State(window, L"headTitleLabel").text);
}

// A stand-in for the cache cleaner, which notes each start's first argument
// in `log`; removed again with the object. It has to lie in the program
// folder (the test binary's, shared by every test of this build): the game
// window starts the cleaner from there and nothing redirects it. Only the
// clear-cache test below uses the name, and it checks the missing and the
// present cleaner in turn, so no other test can see the file come and go. A
// file left by a crashed run is replaced, never reused.
class FakeCleaner {
public:
    static std::filesystem::path Path() { return std::filesystem::path(FileOps::GetCurrentDir()) / "JOVClearCache"; }
    // Removes a cleaner left behind by an earlier run.
    static void RemoveStale() {
        // The form of remove that takes an error code does not throw, and a file that is not there
        // is no error, so this can be called at any time, also from the destructor.
        std::error_code ignored;
        std::filesystem::remove(Path(), ignored);
    }

    explicit FakeCleaner(const std::string& log) : path_(Path()) {
        RemoveStale();
        // The stream is a temporary and closes at the end of this statement, so the script is
        // completely written before it is started. It appends one line for each start, which makes
        // a second start visible in the log.
        std::ofstream(path_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
        // A new file has no execute permission, and without it the script could not be started as
        // a program.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec);
    }
    ~FakeCleaner() { RemoveStale(); }

private:
    std::filesystem::path path_;
};

// A file that does not exist yet gives empty text, which lets the test poll for the cleaner's log.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(GameWindowTest, AConfirmedClearCacheStartsTheCleanerAndClosesTheClient) {
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"));
    ASSERT_TRUE(window);
    enum class Way { CloseButton, SystemClose, Clean };
    // Runs ClearCache and answers its confirmation box `way`.
    auto clearCache = [&](Way way) {
        // The first function opens the modal box and does not come back until the box is closed,
        // so the answer has to be given by the second one while the box is up.
        jov::testing::ShowModalAndDrive(
            L"CClearAcheWindow", [&] { window->ClearCache(); },
            [&] {
                HWND box = CUIAutomation::FindTopWindow(L"CClearAcheWindow", nullptr);
                ASSERT_NE(nullptr, box);
                EXPECT_EQ(window->GetHWND(), GetWindow(box, GW_OWNER));
                CUIAutomation::Result acted = way == Way::Clean         ? CUIAutomation::Click(box, L"cleanbtn")
                                              : way == Way::CloseButton ? CUIAutomation::Click(box, L"closebtn")
                                                                        : CUIAutomation::Close(box);
                EXPECT_EQ(CUIAutomation::Result::Done, acted);
                EXPECT_TRUE(CUIAutomation::WaitForWindowGone(box));
            });
    };

    // No cleaner to start: confirmed, but the client stays open (closing it
    // would clear nothing), and the failure is logged and shown.
    {
        // The failure is brought about by making sure the cleaner's file is absent before
        // ClearCache is confirmed.
        FakeCleaner::RemoveStale();
        LogCapture log;
        std::wstring shown;
        jov::testing::ShowModalAndDrive(
            L"CClearAcheWindow", [&] { window->ClearCache(); },
            [&] {
                HWND box = CUIAutomation::FindTopWindow(L"CClearAcheWindow", nullptr);
                ASSERT_NE(nullptr, box);
                EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(box, L"cleanbtn"));
                EXPECT_TRUE(CUIAutomation::WaitForWindowGone(box));
                // The error box follows within the same ClearCache call, once the confirmation box
                // is gone, so both have to be answered by this one driver.
                HWND error = CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr);
                ASSERT_NE(nullptr, error);
                shown = CUIAutomation::GetState(error, L"contenttwo").text;
                EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Close(error));
                EXPECT_TRUE(CUIAutomation::WaitForWindowGone(error));
            });
        // The expected words come from the same resource id and not from a fixed text, so the
        // check does not depend on the language in use.
        EXPECT_EQ(std::wstring(DuiLib::CResourceManager::GetInstance().GetText(L"id_clear_cache_failed").GetData()),
                  shown);
        EXPECT_TRUE(log.Contains("the cache cleaner"));
        EXPECT_TRUE(log.Contains("could not be started"));
        // Messages still waiting for the main window are handled first; a count of 0 read earlier
        // would not show that no close was sent.
        ASSERT_TRUE(MainRecorder().Drain());
        EXPECT_EQ(0, MainRecorder().Count(WM_CLOSE));
        EXPECT_TRUE(IsWindow(window->GetHWND()));
    }

    const std::string log = folder_ + "/cleaner.log";
    FakeCleaner cleaner(log);
    // Cancelled ways first: nothing may start or close.
    for (Way way : {Way::CloseButton, Way::SystemClose, Way::Clean}) {
        clearCache(way);
        if (way != Way::Clean) {
            ASSERT_TRUE(MainRecorder().Drain());
            EXPECT_EQ(0, MainRecorder().Count(WM_CLOSE));
        }
    }
    EXPECT_TRUE(MainRecorder().WaitForCount(WM_CLOSE, 1));
    // The cleaner is a process of its own and may write its line after ClearCache has returned.
    EXPECT_TRUE(WaitFor([&] { return !ReadFile(log).empty(); }));
    // An exact match with one line shows that the cleaner was started once, with this first
    // argument, and not by the cancelled rounds.
    EXPECT_EQ("Q7gamesClient\n", ReadFile(log));
    // The close request goes to the main window; the game window does not close itself.
    EXPECT_TRUE(IsWindow(window->GetHWND()));
}

TEST_F(GameWindowTest, ClosingRemovesTheGameFromTheAccountsOpenGamesUnlessClosedWithTheClient) {
    enum class Way { CloseButton, SystemClose, AllWindowsForced };
    for (Way way : {Way::CloseButton, Way::SystemClose, Way::AllWindowsForced}) {
        // Each way gets an account of its own, "alt-0" to "alt-2", so a list changed in one round
        // cannot affect the next.
        const std::wstring account = L"alt-" + std::to_wstring(static_cast<int>(way));
        const std::wstring url = GamePageUrl("12");
        auto* record = new _RESULTDATA();
        record->username = account;
        // A second game stands in the list to show that closing takes out this window's address
        // alone.
        record->gameUrls = {PageUrl("game/play/?game=5"), url};
        loginFacade_.AddAccountData(record);

        CefRefPtr<GameWindow> window = OpenGame(url, account, L"");
        ASSERT_TRUE(window);
        HWND hwnd = window->GetHWND();
        // The window is released here and followed by its handle from now on, so the test does not
        // keep the object alive while it closes.
        window = nullptr;
        if (way == Way::CloseButton)
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(hwnd, L"closebtn"));
        else if (way == Way::SystemClose)
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Close(hwnd));
        else
            GameWindowManager::GetInstance()->CloseAllWindows(true);
        ASSERT_TRUE(WaitForNoWindows(GameWindowManager::GetInstance()));
        EXPECT_FALSE(IsWindow(hwnd));

        std::vector<std::wstring> expected = {PageUrl("game/play/?game=5")};
        // A forced close of all windows keeps the address in the account's list. The list is then
        // still {5, 12}, where the other two ways leave {5}.
        if (way == Way::AllWindowsForced)
            expected.push_back(url);
        ASSERT_NE(nullptr, loginFacade_.FindAccountData(account.c_str()));
        EXPECT_EQ(expected, loginFacade_.FindAccountData(account.c_str())->gameUrls) << static_cast<int>(way);
    }
}

TEST_F(GameWindowTest, AnAlternateAccountChosenForTheGameIsOpenedWithItsCookies) {
    auto* record = new _RESULTDATA();
    record->username = L"alt-2";
    record->cookies = L"{\"jov_token\":\"tok-alt-2\"}";
    loginFacade_.AddAccountData(record);
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"));
    ASSERT_TRUE(window);
    HWND hwnd = window->GetHWND();
    RecordingGameDelegate delegate;
    // The recorder takes the manager's place, so the request is noted and no second window opens.
    // It lives on this test's stack, which is why the manager is put back at the end, before the
    // recorder is destroyed.
    window->SetGameWindowDelegate(&delegate);

    {
        // The sender's texts are gone once the message returns.
        std::wstring url = GamePageUrl("12"), user = L"alt-2";
        SendMessageW(hwnd, GameWindow::WM_OPEN_GAME_WITH_ACCOUNT, reinterpret_cast<WPARAM>(url.c_str()),
                     reinterpret_cast<LPARAM>(user.c_str()));
    }
    ASSERT_EQ(1u, delegate.calls.size());
    EXPECT_EQ(Registry(), delegate.calls[0].registry);
    EXPECT_EQ(MainWindow(), delegate.calls[0].mainWindow);
    EXPECT_EQ(GamePageUrl("12"), delegate.calls[0].url);
    EXPECT_EQ(L"alt-2", delegate.calls[0].userName);
    // The message carries just an address and a user name; the cookies come from the account
    // record that the login facade holds under that name.
    EXPECT_EQ(L"{\"jov_token\":\"tok-alt-2\"}", delegate.calls[0].cookie);
    // The game window that received the message is maximised afterwards.
    EXPECT_TRUE(IsZoomed(hwnd));

    // An account the login facade does not know opens nothing.
    std::wstring url = GamePageUrl("12");
    SendMessageW(hwnd, GameWindow::WM_OPEN_GAME_WITH_ACCOUNT, reinterpret_cast<WPARAM>(url.c_str()),
                 reinterpret_cast<LPARAM>(L"nobody"));
    // The count is still 1, so the unknown name was dropped before the delegate was asked.
    EXPECT_EQ(1u, delegate.calls.size());
    window->SetGameWindowDelegate(GameWindowManager::GetInstance());
}

TEST_F(GameWindowTest, TheAccountsMessageOpensTheAlternateAccountWindowOverTheGame) {
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"));
    ASSERT_TRUE(window);
    jov::testing::ShowModalAndDrive(
        L"CUserSmallNumberWindow", [&] { SendMessageW(window->GetHWND(), GameWindow::WM_SHOW_ACCOUNTS, 0, 0); },
        [&] {
            HWND accounts = CUIAutomation::FindTopWindow(L"CUserSmallNumberWindow", L"SmallAccount");
            ASSERT_NE(nullptr, accounts);
            EXPECT_EQ(window->GetHWND(), GetWindow(accounts, GW_OWNER));
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(accounts, L"closebtn"));
            EXPECT_TRUE(CUIAutomation::WaitForWindowGone(accounts));
        });
    // A modal window disables its owner while it is shown, so the game window has to accept input
    // again after the close.
    EXPECT_TRUE(IsWindowEnabled(window->GetHWND()));
}

TEST_F(GameWindowTest, TheManagersAlternateAccountOpensASecondGameWindow) {
    auto* record = new _RESULTDATA();
    record->username = L"alt-3";
    record->cookies = L"{\"jov_token\":\"tok-alt-3\"}";
    loginFacade_.AddAccountData(record);
    const std::wstring url = GamePageUrl("12");
    CefRefPtr<GameWindow> window = OpenGame(url);
    ASSERT_TRUE(window);

    // No recorder is set here, so the request reaches the manager and really opens a window.
    SendMessageW(window->GetHWND(), GameWindow::WM_OPEN_GAME_WITH_ACCOUNT, reinterpret_cast<WPARAM>(url.c_str()),
                 reinterpret_cast<LPARAM>(L"alt-3"));
    ASSERT_TRUE(WaitForWindowCount(GameWindowManager::GetInstance(), 2));
    // Both windows show the same address, and the login is what tells them apart in the lookup.
    CefRefPtr<GameWindow> other = GameWindowManager::GetInstance()->FindGameWindow(url, L"alt-3");
    ASSERT_TRUE(other);
    EXPECT_EQ(L"{\"jov_token\":\"tok-alt-3\"}", other->GetCookieText());
}

TEST_F(GameWindowTest, LinksOpenedInANewTabGoToTheTabbedWindowWithTheGamesLogin) {
    CefRefPtr<GameWindow> window = OpenGame(GamePageUrl("12"), L"alt-4", L"{\"jov_token\":\"tok-alt-4\"}");
    ASSERT_TRUE(window);
    window->OnNewTab(window->GetBrowser(), CefString(""));
    // Queued tasks are run before counting, since a tab window opened by mistake might otherwise
    // come after the check.
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(0u, CommonTabWindowManager::GetInstance()->GetWindowCount());

    window->OnNewTab(window->GetBrowser(), CefString(PageUrl("page/a")));
    ASSERT_TRUE(WaitForWindowCount(CommonTabWindowManager::GetInstance(), 1));
    auto tabs = CommonTabWindowManager::GetInstance()->GetWindows();
    ASSERT_EQ(1u, tabs.size());
    // The tab window takes login and cookies from the game window, so the link opens for the
    // account that is playing and not for the main login.
    EXPECT_EQ(L"alt-4", tabs[0]->GetLoginId());
    EXPECT_EQ(L"{\"jov_token\":\"tok-alt-4\"}", tabs[0]->GetCookieText());
}

}  // namespace
