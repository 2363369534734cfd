// The main window's clicks and account commands, headless with the real
// engine, skins and English texts, against the stand-in: the click table,
// the close road by "ExitDisplay" and "CloseStyle", exit with its report,
// log out and restart with a recording stand-in for the new client, the
// menu and tray commands, what the account requests show on the title bar,
// and the privilege icon window.
#include "CHttpThreadBase.h"
#include "CMessageBoxFacade.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/GameCentreTypes.h"
#include "GamesMainWindow/CClickHorizontalLayoutUI.h"
#include "GamesMainWindow/CExitMessageBox.h"
#include "GamesMainWindow/CListContainerElementExUI.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/CPrivilegeIconWindow.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "StandInGameRequests.h"
#include "MainWindowTestSupport.h"
#include "TempFolder.h"
#include "tagUserSetting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Browser::CExitMessageBox;
using Browser::CGamesManagerWindow;
using Browser::CPrivilegeIconWindow;
using jov::client::testing::LogCapture;
using jov::client::testing::RecordingOpener;
using jov::client::testing::MainWindowFixture;
using jov::client::testing::WaitFor;
using Auto = DuiLib::CUIAutomation;
using Window = CGamesManagerWindow;

// The account LogInTheStandInAccount logs in.
constexpr const wchar_t* kAccountId = L"10001";
// The restart tests create the mutex under this name as the running client, and one of them asks
// for the name again to see whether it is still held.
constexpr const wchar_t* kInstanceMutex = L"JOVGAMES202412";

// A file that does not exist reads as empty text, so a wait can poll a log before the process that
// writes it has started.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MainWindowAccountTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(LoadEnglishTexts());
        registry_.Set(&games_);
        // As the client's start-up registers them.
        DuiLib::CControlFactory::GetInstance()->RegistControl(CClickHorizontalLayoutUI::kClassName,
                                                              &CClickHorizontalLayoutUI::CreateControl);
        DuiLib::CControlFactory::GetInstance()->RegistControl(CListContainerElementExUI::kClassName,
                                                              &CListContainerElementExUI::CreateControl);
        // The stand-in's account, logged in and the current user.
        LogInTheStandInAccount();
        ASSERT_TRUE(usersFacade_.UpdateUserSetting(L"player", kAccountId, L"1"));
        // A known token, so that a test can tell a log-out, which clears it, from a close or
        // restart, which keeps it.
        ASSERT_TRUE(usersFacade_.SetUserSetting(kAccountId, L"LoginToken", L"stored-token"));
        // The function captures this fixture and returns its `tabs_`, so TearDown has to
        // unregister it before the fixture is destroyed.
        Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::CommonTab, [this] { return &tabs_; });
    }
    void TearDown() override {
        // A test that stopped early can leave a menu or bubble behind. The tests find windows by
        // class name, so a leftover could be taken for the next test's window.
        for (HWND stray : {Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0),
                           Auto::FindTopWindow(CPrivilegeIconWindow::kClassName, nullptr, 0)})
            if (stray) DestroyWindow(stray);
        // Requests still running could deliver into a window or facade that is being taken down,
        // so they are waited for before anything is let go.
        EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
        Forget();
        // An empty function replaces the one that points into this fixture.
        Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::CommonTab, {});
        MainWindowFixture::TearDown();
    }

    // Adds controls of the optional account area to the title bar, as a
    // skin that declares them would.
    void AddTitleControls(const std::vector<std::wstring>& names) {
        // The controls are changed inside Run, which supplies the window's paint manager. A failed
        // assertion leaves just this helper and not the test that called it.
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
                      auto* bar = dynamic_cast<DuiLib::CContainerUI*>(pm.FindControl(L"titlebar"));
                      // Without a title bar the lambda returns false, so the Run result is not
                      // Done and the assertion reports it.
                      if (!bar) return false;
                      for (const std::wstring& name : names) {
                          // The shipped skin has some of them already.
                          if (pm.FindControl(name.c_str())) continue;
                          DuiLib::CControlUI* control = nullptr;
                          if (name == L"greetingarea") {
                              // The greeting takes two controls: the text goes into the inner
                              // label, while the width is set on the area around it.
                              auto* area = new DuiLib::CHorizontalLayoutUI();
                              auto* label = new DuiLib::CLabelUI();
                              label->SetName(L"greetinglabel");
                              area->Add(label);
                              control = area;
                          } else if (name == L"userlevel" || name == L"messagecount") {
                              control = new DuiLib::CLabelUI();
                          } else {
                              // Any other name becomes a button, "option1" and "option2" included,
                              // since those tests look at nothing but visibility.
                              control = new DuiLib::CButtonUI();
                              control->SetFixedWidth(30);
                          }
                          control->SetName(name.c_str());
                          // The badge starts hidden, so that a test can see which count first
                          // shows it.
                          if (name == L"messagecount") control->SetVisible(false);
                          // Every control goes in at index 2 and pushes the earlier ones on, so
                          // the names end up in reverse order: a, b gives b, a.
                          bar->AddAt(control, 2);
                      }
                      // New controls have no place on the bar until the next layout, and clicks,
                      // hovers and positions depend on one.
                      pm.NeedUpdate();
                      return true;
                  }));
    }
    // A missing control gives the same empty text as one without a picture.
    std::wstring BkImage(const wchar_t* name) {
        std::wstring image;
        Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
            if (DuiLib::CControlUI* control = pm.FindControl(name)) image = control->GetBkImage().GetData();
            return true;
        });
        return image;
    }
    int FixedWidth(const wchar_t* name) {
        // Stays -1 when the control is not found, so a missing control cannot pass for one of
        // width 0.
        int width = -1;
        Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
            if (DuiLib::CControlUI* control = pm.FindControl(name)) width = control->GetFixedWidth();
            return true;
        });
        return width;
    }

    // `exitDisplay` 0 asks on closing and 1 does not. When nothing is asked, `closeStyle` 0 hides
    // to the tray and 1 exits.
    void Settings(int exitDisplay, int closeStyle) {
        ASSERT_TRUE(usersFacade_.SetUserSetting(kAccountId, L"ExitDisplay", std::to_wstring(exitDisplay).c_str()));
        ASSERT_TRUE(usersFacade_.SetUserSetting(kAccountId, L"CloseStyle", std::to_wstring(closeStyle).c_str()));
    }
    // Reads the store anew on each call. A token that is null comes back as empty text, so cleared
    // and never set look alike.
    std::wstring StoredToken() {
        tagUserSetting setting;
        EXPECT_TRUE(usersFacade_.GetUserSetting(kAccountId, &setting));
        return setting.LoginToken ? setting.LoginToken : L"";
    }
    // The "exit" reports the stand-in got, as their user ids.
    std::vector<std::string> ExitReports() {
        // A report may still be on its way when the window has finished its work. Without the wait
        // the list could be one short. It holds all reports so far, so callers compare it with a
        // count taken before the action.
        EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
        std::vector<std::string> users;
        for (const auto& request : standIn_.RequestsTo("/client/track.action"))
            if (request.Field("type") == "exit") users.push_back(request.Field("userId"));
        return users;
    }

    // A stand-in for the new client in the program folder that notes its
    // arguments in `log`.
    std::string InstallClientStub() {
        // The stub joins its arguments with spaces into one line and appends it. A second start
        // would add a second line, and the exact comparison in the restart test would no longer
        // match.
        const std::string log = folder_ + "/restarted.log";
        const std::string path = folder_ + "/JOVClient";
        // The temporary stream is closed at the end of this statement. That matters because a file
        // still open for writing cannot be executed.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log << "'\n";
        // Includes the right to execute, which a newly written file does not have.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return log;
    }

    // Takes the address of the fixture's registry, a base class member, which is therefore built
    // before this facade and destroyed after it.
    CGamesMainFacade games_{&registry_};
    RecordingOpener tabs_;
};

// ---- clicks -------------------------------------------------------------------------------

TEST_F(MainWindowAccountTest, EachButtonOfTheClickTableReachesItsHandler) {
    standIn_.WriteSettingsFile(folder_, "OperatorWebHosts=127.0.0.1\nSupportPageSuffix=&page=support\n"
                                        "SignInPageSuffix=&page=sign\nHomePage=" + base_ + "page/a\n"
                                        "AllGamesPage=" + base_ + "page/b\nFavoritesPage=" + base_ + "page/c\n"
                                        "StorePage=" + base_ + "page/a?store\n");
    // Makes the file just written count. It comes before Open, so that the window is created with
    // these settings.
    CSettings::Reload();
    ASSERT_NE(nullptr, Open());
    AddTitleControls({L"questionbtn", L"signbtn", L"titlepicbtn", L"mainmenubtn", L"mywebbtn", L"gamesbtn",
                      L"favoritebtn", L"storebtn", L"store_btn"});
    // The platform site's root (host, port and path), over https.
    const std::string platform =
        "https://127.0.0.1:" + std::to_string(standIn_.Port()) + "/platform/?ct=user&ac=clientLogin&auth=auth-10001";
    // Pages of the client-login address open in a tabbed window.
    const struct {
        const wchar_t* button;
        std::string url;
    } pages[] = {{L"questionbtn", platform + "&page=support"}, {L"signbtn", platform + "&page=sign"}};
    for (const auto& c : pages) {
        SCOPED_TRACE(CefString(c.button).ToString());
        // Cleared for each button, so that the count of one below belongs to this click.
        tabs_.calls.clear();
        // Created inside the loop, so it holds the lines of this click and not those of the button
        // before.
        LogCapture log;
        EXPECT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), c.button));
        // Must stop here on failure, because the next line reads the first entry.
        ASSERT_EQ(1u, tabs_.calls.size());
        EXPECT_EQ(c.url, CefString(tabs_.calls[0].url).ToString());
        // The address carries the auth text: it never reaches the log.
        EXPECT_TRUE(log.Contains("client login page opened"));
        EXPECT_FALSE(log.Contains("auth-10001"));
    }
    // The two menus open under their buttons.
    const struct {
        const wchar_t* button;
        const wchar_t* item;
    } menus[] = {{L"titlepicbtn", L"titlemenuaccount"}, {L"mainmenubtn", L"systemsetting"}};
    for (const auto& c : menus) {
        SCOPED_TRACE(CefString(c.button).ToString());
        EXPECT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), c.button));
        HWND menu = Auto::FindTopWindow(L"DuiMenuWnd", nullptr);
        ASSERT_NE(nullptr, menu);
        // Both menus have the same window class, so an item found in just one of them tells which
        // menu opened.
        EXPECT_TRUE(Auto::HasControl(menu, c.item));
        // Closed before the next round, or the search by class name could find this menu again.
        DestroyWindow(menu);
    }
    // The home buttons load their page into the main browser.
    Browser::BrowserWindow* browsers = window_->GetBrowserWindow();
    // "mywebbtn" comes a second time for a reason: both store buttons load the same page, so
    // without a change of page between them the last wait would succeed even if "store_btn" did
    // nothing.
    const struct {
        const wchar_t* button;
        std::string page;
    } homes[] = {{L"mywebbtn", "page/a"},
                 {L"gamesbtn", "page/b"},
                 {L"favoritebtn", "page/c"},
                 {L"storebtn", "page/a?store"},
                 {L"mywebbtn", "page/a"},
                 {L"store_btn", "page/a?store"}};
    for (const auto& c : homes) {
        SCOPED_TRACE(CefString(c.button).ToString());
        EXPECT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), c.button));
        // Loading goes on after the click returns. The browser and its page are therefore looked
        // up afresh on every try, and a page that is not there yet counts as not loaded.
        EXPECT_TRUE(WaitFor([&] {
            CefRefPtr<CefTestPage> page = LoadedPage(browsers->GetBrowserById(window_->GetBrowserId()));
            return page && page->Url() == base_ + c.page;
        }));
    }
    // The framework's own buttons still act after the table.
    ASSERT_TRUE(WaitFor([&] { return IsZoomed(Hwnd()) != FALSE; }));
    // The window is maximized at this point, so restoring comes first and maximizing second; each
    // click then makes a visible change.
    EXPECT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"restorebtn"));
    EXPECT_FALSE(IsZoomed(Hwnd()));
    EXPECT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"maxbtn"));
    EXPECT_TRUE(IsZoomed(Hwnd()));
}

// Timer 1182 opens the client-game view on its my-games pane, where a game
// chosen in the list shows its selection mark; "all games" hides that pane
// and loads its page.
TEST_F(MainWindowAccountTest, TheClientGameViewsButtonsAndTheListsSelectionMark) {
    standIn_.WriteSettingsFile(folder_, "OperatorWebHosts=127.0.0.1\nClientAllGamesPage=" + base_ + "page/b\n");
    CSettings::Reload();
    GameDetailParams known;
    known.gameId = "71";
    known.gameName = "Moon";
    games_.SetGameDetailList({known});  // no detail request of its own
    ASSERT_NE(nullptr, Open());
    // Hidden beforehand, so the checks after the timer message prove that the timer's handler
    // showed it.
    ASSERT_FALSE(Auto::GetState(Hwnd(), L"client_game_view").visible);
    // Sending the timer message runs the handler at once, with no real timer to wait for.
    SendMessageW(Hwnd(), WM_TIMER, Window::kTimerShowGameTab, 0);
    for (const wchar_t* shown : {L"client_game_view", L"ver_MyGame", L"hor_game_title"})
        EXPECT_TRUE(Auto::GetState(Hwnd(), shown).visible) << CefString(shown).ToString();
    EXPECT_TRUE(Auto::GetState(Hwnd(), L"mygame_btn").selected);

    DuiLib::CControlUI* item = nullptr;
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  // Made inside Run because it builds controls. The pointer is kept to look at
                  // this very row later, so the row has to stay in the list until the last look.
                  item = window_->CreateGameItem(71, L"Moon", L"");
                  return item != nullptr;
              }));
    // Searches below this row and not in the whole window, so a mark of the same name elsewhere
    // cannot answer for it. A row without a mark counts as not shown.
    const auto markShown = [&] {
        bool shown = false;
        Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
            DuiLib::CControlUI* mark = pm.FindSubControlByName(item, L"selected_sign_control");
            shown = mark && mark->IsVisible();
            return true;
        });
        return shown;
    };
    // Checked before the selection too, since a mark that is shown from the start would pass the
    // second check alone.
    EXPECT_FALSE(markShown());
    EXPECT_EQ(Auto::Result::Done, Auto::SelectItem(Hwnd(), L"game_list", 0));
    EXPECT_TRUE(markShown());

    EXPECT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"allgames_btn"));
    EXPECT_FALSE(Auto::GetState(Hwnd(), L"ver_MyGame").visible);
    EXPECT_FALSE(Auto::GetState(Hwnd(), L"hor_game_title").visible);
    Browser::BrowserWindow* browsers = window_->GetBrowserWindow();
    EXPECT_TRUE(WaitFor([&] {
        CefRefPtr<CefTestPage> page = LoadedPage(browsers->GetBrowserById(window_->GetBrowserId()));
        return page && page->Url() == base_ + "page/b";
    }));
}

// ---- the close road -----------------------------------------------------------------------

TEST_F(MainWindowAccountTest, ClosingHidesOrExitsByTheUsersChoiceAndAsksWhileAsked) {
    // Hidden means the window is out of sight but lives on, Exited that its closing has begun,
    // Open that nothing changed.
    enum class Ends { Hidden, Exited, Open };
    // In the prompt rows the stored style is the opposite of what is clicked: style 0 with
    // "directoutopt" must exit and style 1 with "mintotrayopt" must hide. So the user's choice
    // decides, not the stored value.
    const struct {
        const char* name;
        int exitDisplay, closeStyle;
        std::vector<const wchar_t*> clicks;  // in the exit prompt; none: no prompt
        Ends ends;
    } cases[] = {
        {"no prompt, tray", 1, 0, {}, Ends::Hidden},
        {"no prompt, exit", 1, 1, {}, Ends::Exited},
        {"prompt: exit", 0, 0, {L"directoutopt", L"okbtn"}, Ends::Exited},
        {"prompt: tray", 0, 1, {L"mintotrayopt", L"okbtn"}, Ends::Hidden},
        {"prompt: cancel", 0, 1, {L"cancelbtn"}, Ends::Open},
        {"prompt: its close button", 0, 1, {L"closebtn"}, Ends::Open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.exitDisplay, c.closeStyle);
        ASSERT_NE(nullptr, Open());
        const size_t reportsBefore = ExitReports().size();
        bool prompted = false;
        // The first function does not return while the prompt is open, because the message is sent
        // and not posted. The second one works the prompt meanwhile; without it the test would
        // hang.
        jov::testing::ShowModalAndDrive(
            CExitMessageBox::kClassName, [&] { SendMessageW(Hwnd(), 1147, 0, 0); },
            [&] {
                if (c.clicks.empty()) return;
                HWND box = Auto::FindTopWindow(CExitMessageBox::kClassName, nullptr);
                // On failure this leaves just the lambda. `prompted` then stays false, so the
                // comparison after the call fails as well.
                ASSERT_NE(nullptr, box);
                prompted = true;
                for (const wchar_t* name : c.clicks) EXPECT_EQ(Auto::Result::Done, Auto::Click(box, name));
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        EXPECT_EQ(!c.clicks.empty(), prompted);
        if (c.ends == Ends::Exited) ASSERT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
        MSG close{};
        // Closing may have reached the window or still wait in its queue, and either counts as an
        // exit. PM_NOREMOVE leaves the message there, so looking does not change what happens.
        EXPECT_EQ(c.ends == Ends::Exited, window_->IsClosePending() ||
                                              PeekMessageW(&close, Hwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
        // An exiting client is out of sight as well, so the window is visible in the Open rows
        // alone.
        EXPECT_EQ(c.ends == Ends::Open, IsWindowVisible(Hwnd()) != FALSE);
        // Exit reports the user; hiding and cancelling report nothing.
        const std::vector<std::string> reports = ExitReports();
        // Stops the test on a wrong count, because back() on an empty list is undefined.
        ASSERT_EQ(reportsBefore + (c.ends == Ends::Exited ? 1 : 0), reports.size());
        if (c.ends == Ends::Exited) EXPECT_EQ("10001", reports.back());
        // None of the ways to close is a log-out, so the token survives in every row.
        EXPECT_EQ(L"stored-token", StoredToken());
        Forget();
    }
}

// The title bar's close button never closes by itself: it asks first.
TEST_F(MainWindowAccountTest, TheCloseButtonGoesThroughTheExitPrompt) {
    // The prompt is on and the stored style is exit, so a cancel that was ignored would show as a
    // close.
    Settings(0, 1);
    ASSERT_NE(nullptr, Open());
    bool prompted = false;
    jov::testing::ShowModalAndDrive(
        CExitMessageBox::kClassName, [&] { Auto::Click(Hwnd(), L"closebtn"); },
        [&] {
            HWND box = Auto::FindTopWindow(CExitMessageBox::kClassName, nullptr);
            ASSERT_NE(nullptr, box);
            prompted = true;
            // The main window owns the prompt, which keeps the prompt above it.
            EXPECT_EQ(Hwnd(), GetWindow(box, GW_OWNER));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"cancelbtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
        });
    EXPECT_TRUE(prompted);
    MSG close{};
    // The close must be neither begun nor waiting in the queue; checking one alone would miss the
    // other.
    EXPECT_FALSE(window_->IsClosePending() || PeekMessageW(&close, Hwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
}

// ---- log out and restart ------------------------------------------------------------------

TEST_F(MainWindowAccountTest, LogOutAndRestartStartTheNewClientAndOnlyThenClose) {
    // Installed once for all rows; each round removes the log and not the stub.
    const std::string log = InstallClientStub();
    // The token goes exactly where the new client is told not to log in by itself. Logging in
    // again clears it without an exit report; a plain restart keeps it and reports nothing.
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
        const char* arguments;
        bool reported;
        bool tokenKept;
    } cases[] = {
        {"main menu: log out", 1125, 7, "-R Restart -CanNotAutoLogin", true, false},
        {"title menu: exit", 1124, 3, "-R Restart -CanNotAutoLogin", true, false},
        {"log in again", 1194, 0, "-R Restart -CanNotAutoLogin", false, false},
        {"restart", 1127, 0, "-R Restart", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier row may have cleared the token, so each round stores it again. Otherwise a
        // cleared token would prove nothing.
        ASSERT_TRUE(usersFacade_.SetUserSetting(kAccountId, L"LoginToken", L"stored-token"));
        // The stub appends, so a line from the round before would spoil the exact comparison.
        std::filesystem::remove(log);
        ASSERT_NE(nullptr, Open());
        const size_t reportsBefore = ExitReports().size();
        // This client's hold on the single-instance name, as the start-up left it.
        games_.SetInstanceMutex(CreateMutexW(nullptr, TRUE, kInstanceMutex));
        // Makes sure there is a handle to lose; without it the later check for null would pass by
        // itself.
        ASSERT_NE(nullptr, games_.GetInstanceMutex());
        SendMessageW(Hwnd(), c.message, c.wParam, 0);
        // Started before this client began to close.
        ASSERT_TRUE(WaitFor([&] { return ReadText(log) == std::string(c.arguments) + "\n"; })) << ReadText(log);
        // The close is posted once the start succeeded; the stub may write
        // its line before the window has taken it.
        EXPECT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
        // Let go, so that the new client does not take itself for a second one.
        EXPECT_EQ(nullptr, games_.GetInstanceMutex());
        EXPECT_EQ(c.tokenKept ? L"stored-token" : L"", StoredToken());
        const std::vector<std::string> reports = ExitReports();
        ASSERT_EQ(reportsBefore + (c.reported ? 1 : 0), reports.size());
        if (c.reported) EXPECT_EQ("10001", reports.back());
        Forget();
    }
}

TEST_F(MainWindowAccountTest, ARestartThatCannotStartKeepsTheClientOpenAndSaysSo) {
    // No new client in the program folder.
    ASSERT_NE(nullptr, Open());
    // Held as a running client holds it, so that the end of the test can show who has the name
    // after the failed start.
    games_.SetInstanceMutex(CreateMutexW(nullptr, TRUE, kInstanceMutex));
    ASSERT_NE(nullptr, games_.GetInstanceMutex());
    LogCapture log;
    std::wstring said;
    jov::testing::ShowModalAndDrive(
        L"CMessageBoxWindow", [&] { SendMessageW(Hwnd(), 1125, 7, 0); },
        [&] {
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
            ASSERT_NE(nullptr, box);
            said = Auto::GetState(box, L"contenttwo").text;  // an error
            // The message that led to this box returns only when the box is gone, so it has to be
            // closed here.
            Auto::Close(box);
            Auto::WaitForWindowGone(box);
        });
    // Compared through the text id, so the wording may change without touching the test.
    EXPECT_EQ(std::wstring(DuiLib::CResourceManager::GetInstance().GetText(L"id_restart_failed").GetData()), said);
    EXPECT_TRUE(log.Contains("could not be restarted"));
    MSG close{};
    EXPECT_FALSE(window_->IsClosePending() || PeekMessageW(&close, Hwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    // The log-out itself happened: the token is gone and the exit reported.
    EXPECT_EQ(L"", StoredToken());
    // One window and one log-out in this test, so the total is compared directly, with no count
    // taken before.
    EXPECT_EQ(1u, ExitReports().size());
    // The client that goes on is the single one again: it holds the name.
    ASSERT_NE(nullptr, games_.GetInstanceMutex());
    // Asking for a name that exists still returns a handle and sets ERROR_ALREADY_EXISTS.
    // GetLastError has to be read straight after, before another call can change it.
    HANDLE other = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    if (other) CloseHandle(other);
    // Both handles must be closed, or the name would stay taken for the tests that follow. The
    // facade's pointer is then cleared, so that nothing uses the closed handle.
    CloseHandle(games_.GetInstanceMutex());
    games_.SetInstanceMutex(nullptr);
}

// ---- menu and tray commands ---------------------------------------------------------------

TEST_F(MainWindowAccountTest, MainMenuAndTrayCommands) {
    // The site's address contains ':', '/', '?' and '='. They must arrive as %3A, %2F, %3F and
    // %3D, so that the whole address stays one value of "to_url".
    standIn_.WriteSettingsFile(folder_, "OperatorWebHosts=127.0.0.1\nCorporateSite=https://corp.test/a?b=1\n");
    CSettings::Reload();
    const std::string cleanerLog = folder_ + "/cleaner.log";
    enum class Ends { Open, Exited };
    // One row for each command, with the windows it should open in order: first `modal`, then the
    // error box if `error` is set. Rows without a modal are expected to finish without any help.
    const struct {
        const char* name;
        WPARAM item;
        LPARAM fromTray;
        const wchar_t* modal;       // the window the command opens (driven closed), or null
        const wchar_t* modalButton; // clicked in it; null: closed
        bool cleaner;               // a cache cleaner in the program folder
        const wchar_t* error;       // the text of the error box that follows, or null
        Ends ends;
        const char* shellOpened;    // what the user's browser got, or null
    } cases[] = {
        {"settings", 0, 0, L"CUserSettingWindow", nullptr, false, nullptr, Ends::Open, nullptr},
        {"feedback", 2, 0, nullptr, nullptr, false, nullptr, Ends::Open, nullptr},
        {"web site", 3, 1, nullptr, nullptr, false, nullptr, Ends::Open,
         "/platform/?ct=user&ac=clientLogin&auth=auth-10001&to_url=https%3A%2F%2Fcorp.test%2Fa%3Fb%3D1"},
        {"about", 4, 0, L"CAboutQ7gamesWindow", nullptr, false, nullptr, Ends::Open, nullptr},
        {"clear cache: cancelled", 6, 0, L"CClearAcheWindow", nullptr, true, nullptr, Ends::Open, nullptr},
        {"clear cache: no cleaner", 6, 0, L"CClearAcheWindow", L"cleanbtn", false, L"id_clear_cache_failed", Ends::Open,
         nullptr},
        {"clear cache", 6, 1, L"CClearAcheWindow", L"cleanbtn", true, nullptr, Ends::Exited, nullptr},
        {"other item", 9, 0, nullptr, nullptr, false, nullptr, Ends::Open, nullptr},
        {"exit (tray)", 5, 1, nullptr, nullptr, false, nullptr, Ends::Exited, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cleaner = folder_ + "/JOVClearCache";
        // Removed in every round, so that the "no cleaner" row does not find the stub of the row
        // before it.
        std::filesystem::remove(cleaner);
        std::filesystem::remove(cleanerLog);
        if (c.cleaner) {
            // Notes its first argument only, which has to be the client's name as compared below.
            std::ofstream(cleaner) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << cleanerLog << "'\n";
            std::filesystem::permissions(cleaner, std::filesystem::perms::owner_all);
        }
        ASSERT_NE(nullptr, Open());
        std::wstring errorText;
        const size_t shellBefore = ShellOpens().size();
        const size_t reportsBefore = ExitReports().size();
        // "none" merely fills the class name for rows without a window; the driver returns at once
        // for them.
        jov::testing::ShowModalAndDrive(
            c.modal ? c.modal : L"none", [&] { SendMessageW(Hwnd(), 1125, c.item, c.fromTray); },
            [&] {
                if (!c.modal) return;
                HWND box = Auto::FindTopWindow(c.modal, nullptr);
                ASSERT_NE(nullptr, box);
                // A null button closes the window itself, which stands for the user backing out.
                const Auto::Result acted = c.modalButton ? Auto::Click(box, c.modalButton) : Auto::Close(box);
                EXPECT_EQ(Auto::Result::Done, acted);
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
                if (!c.error) return;
                // The error box is looked for after the first window has gone, because the command
                // goes on only then.
                HWND error = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
                ASSERT_NE(nullptr, error);
                errorText = Auto::GetState(error, L"contenttwo").text;
                EXPECT_EQ(Auto::Result::Done, Auto::Close(error));
                EXPECT_TRUE(Auto::WaitForWindowGone(error));
            });
        if (c.error)
            EXPECT_EQ(std::wstring(DuiLib::CResourceManager::GetInstance().GetText(c.error).GetData()), errorText);
        // Closing follows the command with some delay, so it is waited for before the queue is
        // checked.
        if (c.ends == Ends::Exited) ASSERT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
        MSG close{};
        EXPECT_EQ(c.ends == Ends::Exited, window_->IsClosePending() ||
                                              PeekMessageW(&close, Hwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
        const auto opens = ShellOpens();
        // Both counts are compared even in rows that open nothing, so an unexpected start of the
        // user's browser fails too.
        ASSERT_EQ(shellBefore + (c.shellOpened ? 1 : 0), opens.size());
        if (c.shellOpened)
            EXPECT_EQ("https://127.0.0.1:" + std::to_string(standIn_.Port()) + c.shellOpened,
                      opens.back().substr(0, opens.back().find('\t')));
        // The cleaner is a process of its own and may write after the command has returned, so its
        // line is waited for.
        if (c.cleaner && c.modalButton) EXPECT_TRUE(WaitFor([&] { return ReadText(cleanerLog) == "Q7gamesClient\n"; }));
        // Backing out must not start the cleaner although it is installed; a log file would show
        // that it ran.
        if (c.cleaner && !c.modalButton) EXPECT_FALSE(std::filesystem::exists(cleanerLog));
        // Only the tray's exit reports.
        EXPECT_EQ(reportsBefore + (c.item == 5 ? 1 : 0), ExitReports().size());
        Forget();
    }
}

TEST_F(MainWindowAccountTest, TitleMenuOpensTheAccountPagesAndTheMessagesItemClearsTheBadge) {
    standIn_.WriteSettingsFile(folder_, "AccountPage=" + base_ + "page/a\nMessagesPage=" + base_ +
                                            "page/b\nOrdersPage=" + base_ + "page/c\n");
    CSettings::Reload();
    ASSERT_NE(nullptr, Open());
    AddTitleControls({L"messagecount"});
    // Shows the badge with a count of 5 first, so that there is something for the messages item to
    // clear.
    SendMessageW(Hwnd(), 1134, 5, 0);
    ASSERT_TRUE(Auto::GetState(Hwnd(), L"messagecount").visible);
    // Accounts and orders come before messages: the first two rows show that the badge survives
    // them, and the last one hides it.
    const struct {
        WPARAM item;
        const char* page;
        bool badgeAfter;
    } cases[] = {{0, "page/a", true}, {2, "page/c", true}, {1, "page/b", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        tabs_.calls.clear();
        SendMessageW(Hwnd(), 1124, c.item, 0);
        ASSERT_EQ(1u, tabs_.calls.size());
        EXPECT_EQ(base_ + c.page, CefString(tabs_.calls[0].url).ToString());
        EXPECT_EQ(c.badgeAfter, Auto::GetState(Hwnd(), L"messagecount").visible);
    }
    // Hiding is not enough: the count goes back to 0, so that old text does not remain in the
    // control.
    EXPECT_EQ(L"0", Auto::GetState(Hwnd(), L"messagecount").text);
    // The privilege window's links.
    const std::string platform = CefString(CSettings::GetW(L"PlatformSite")).ToString();
    // The number in wParam picks the page, and its path is joined to the platform address from the
    // settings.
    for (const auto& [which, page] : std::vector<std::pair<WPARAM, std::string>>{
             {0, "user/?ac=privilegeRecord"}, {1, "user/?ac=userPacks"}}) {
        tabs_.calls.clear();
        SendMessageW(Hwnd(), 1142, which, 0);
        ASSERT_EQ(1u, tabs_.calls.size());
        EXPECT_EQ(platform + page, CefString(tabs_.calls[0].url).ToString());
    }
}

// ---- the title bar ------------------------------------------------------------------------

TEST_F(MainWindowAccountTest, UserInformationHeadPictureAndLevelReachTheTitleBar) {
    ASSERT_NE(nullptr, Open());
    AddTitleControls({L"greetingarea", L"titlepicbtn", L"userlevel"});
    // Each user's picture lies in a folder named by the user id, here 10001.
    const std::string picture = folder_ + "/Users/10001/picture/userpicture.png";
    // The handler starts requests whose answers come later, so the greeting and the picture are
    // waited for.
    SendMessageW(Hwnd(), 1149, 0, 0);
    const std::wstring greeting = L"Hi, Player One";
    ASSERT_TRUE(WaitFor([&] { return Auto::GetState(Hwnd(), L"greetinglabel").text == greeting; }));
    // Eight units a character: "Hi, Player One" has 14, so the area is 112 wide.
    EXPECT_EQ(8 * static_cast<int>(greeting.size()), FixedWidth(L"greetingarea"));
    // The picture takes the place of the skin's icon.
    EXPECT_TRUE(WaitFor([&] { return BkImage(L"titlepicbtn") == CefString(picture).ToWString(); }));
    // The wait reports just true or false; comparing once more prints both paths when they differ.
    EXPECT_EQ(CefString(picture).ToWString(), BkImage(L"titlepicbtn"));
    EXPECT_EQ(jov::testing::StandInGameRequests::HeadPictureBytes(), ReadText(picture));

    // A level reply: the label, and the level the games are told.
    const struct {
        const char* reply;
        bool label;
        const wchar_t* shown;  // null: left as it was
        int level;
        const char* vip;
    } cases[] = {
        {R"({"code":200,"data":{"level":12,"vip_name":"Gold"}})", true, L"Lvl. 12", 12, "Gold"},
        {R"({"state":true,"data":{"vip_name":"Bronze"}})", true, nullptr, 0, "Bronze"},
        {R"({"code":200,"data":{"level":4}})", false, nullptr, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        if (!c.label) {
            // The label is taken out for good, so the row without a label has to be the last.
            Auto::Run(Hwnd(), [](DuiLib::CPaintManagerUI& pm) {
                DuiLib::CControlUI* label = pm.FindControl(L"userlevel");
                if (label) dynamic_cast<DuiLib::CContainerUI*>(label->GetParent())->Remove(label);
                return true;
            });
        }
        // Taken before the message, for the row in which the label must keep the text of the row
        // before.
        const std::wstring before = Auto::GetState(Hwnd(), L"userlevel").text;
        // The facade is given a pointer to this local, so the reply must outlive the handler.
        // SendMessageW returns after the handler has run, still within this round.
        CResponseParams reply(c.reply);
        loginFacade_.SetHttpResponse(&reply);
        SendMessageW(Hwnd(), 1141, 0, 0);
        if (c.label) EXPECT_EQ(c.shown ? std::wstring(c.shown) : before, Auto::GetState(Hwnd(), L"userlevel").text);
        // Seven units a character: "Lvl. 12" has 7, so the label is 49 wide.
        if (c.shown) EXPECT_EQ(7 * static_cast<int>(std::wcslen(c.shown)), FixedWidth(L"userlevel"));
        EXPECT_EQ(c.level, loginFacade_.GetPlatformLevel());
        EXPECT_EQ(c.vip, loginFacade_.GetVipName());
    }
    // A failed reply changes nothing.
    CResponseParams failed(R"({"code":500,"data":{"level":99,"vip_name":"X"}})");
    loginFacade_.SetHttpResponse(&failed);
    SendMessageW(Hwnd(), 1141, 0, 0);
    // 4 is what the last row stored; the 99 of the failed reply must not replace it.
    EXPECT_EQ(4, loginFacade_.GetPlatformLevel());
}

TEST_F(MainWindowAccountTest, TheBadgeShowsCountsFromOneAndDotsAbove98) {
    // The values sit on both sides of each limit: 0 and 1 for the first number shown, 98 and 99
    // for the change to dots.
    const std::pair<int, const wchar_t*> texts[] = {{0, L""}, {-5, L""}, {1, L"1"}, {98, L"98"}, {99, L"..."},
                                                    {100000, L"..."}};
    for (const auto& [count, text] : texts) EXPECT_EQ(text, Window::BadgeText(count)) << count;
    ASSERT_NE(nullptr, Open());
    AddTitleControls({L"messagecount"});
    // The badge carries its state from step to step. The last 0 follows 99, so the badge stays
    // visible with its dots, while the first 0 finds it still hidden.
    const struct {
        // WPARAM is unsigned, so -5 travels as a huge number. The handler has to read it back as a
        // signed int, or the badge would show dots.
        WPARAM count;
        bool visible;
        const wchar_t* text;
    } steps[] = {{0, false, L""}, {static_cast<WPARAM>(-5), false, L""}, {98, true, L"98"}, {99, true, L"..."},
                 {0, true, L"..."}};  // a count below 1 leaves the badge as it was
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.count));
        SendMessageW(Hwnd(), 1134, s.count, 0);
        const Auto::ControlState badge = Auto::GetState(Hwnd(), L"messagecount");
        EXPECT_EQ(s.visible, badge.visible);
        // The text of a hidden badge is not part of the rule and is left unchecked.
        if (s.visible) EXPECT_EQ(s.text, badge.text);
    }
}

TEST_F(MainWindowAccountTest, TheTwoTitleOptionsAreShownAndHiddenByNumber) {
    ASSERT_NE(nullptr, Open());
    SendMessageW(Hwnd(), 1145, 1, 1);  // no options in the skin: nothing to do, nothing breaks
    AddTitleControls({L"option1", L"option2"});
    // Each step builds on the one before, with both options visible at the start. The value 7
    // hides the second option, so just 1 means show.
    const struct {
        WPARAM which;
        LPARAM show;
        bool first, second;
    } steps[] = {{1, 0, false, true}, {2, 7, false, false}, {2, 1, false, true}, {1, 1, true, true},
                 {3, 0, true, true}, {0, 0, true, true}};  // other numbers are ignored
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.which << "/" << s.show);
        SendMessageW(Hwnd(), 1145, s.which, s.show);
        EXPECT_EQ(s.first, Auto::GetState(Hwnd(), L"option1").visible);
        EXPECT_EQ(s.second, Auto::GetState(Hwnd(), L"option2").visible);
    }
}

TEST_F(MainWindowAccountTest, TheGuideStepsShowTheirBubbles) {
    ASSERT_NE(nullptr, Open());
    // 99 is not a step, so no bubble may appear.
    SendMessageW(Hwnd(), 1138, 99, 0);
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CUserGuidanceWindow", nullptr, 0));
    for (WPARAM step : {100, 101, 102}) {
        SCOPED_TRACE(step);
        SendMessageW(Hwnd(), 1138, step, 0);
        HWND guide = Auto::FindTopWindow(L"CUserGuidanceWindow", nullptr);
        ASSERT_NE(nullptr, guide);
        // Every step uses the same window class, so this bubble must be gone before the next one
        // is looked for.
        DestroyWindow(guide);
        Auto::WaitForWindowGone(guide);
    }
}

// ---- the privilege icon window ------------------------------------------------------------

TEST(PrivilegeIconWindow, LevelTextWidthAndCounts) {
    EXPECT_EQ(L"Lvl. 12", CPrivilegeIconWindow::LevelText(12));
    // The strip is measured from the text, so a longer level makes it wider; these 7 characters
    // give 61.
    EXPECT_EQ(61, CPrivilegeIconWindow::LevelStripWidth(L"Lvl. 12"));
    // 5 perks and 7 badges are the most that are accepted. One more gives 0 and is not cut down to
    // the limit, and so do a negative number, a text and a missing field.
    const struct {
        const char* reply;
        int perks, badges;
    } cases[] = {
        {R"({"code":200,"data":{"privilege":3,"badge":2}})", 3, 2},
        {R"({"code":200,"data":{"privilege":5,"badge":7}})", 5, 7},
        {R"({"code":200,"data":{"privilege":6,"badge":8}})", 0, 0},
        {R"({"code":200,"data":{"privilege":0,"badge":0}})", 0, 0},
        {R"({"code":200,"data":{"privilege":-1,"badge":"many"}})", 0, 0},
        {R"({"code":200,"data":{}})", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const CResponseParams reply(c.reply);
        EXPECT_EQ(c.perks, CPrivilegeIconWindow::EnabledCount(reply, "privilege", CPrivilegeIconWindow::kPerks));
        EXPECT_EQ(c.badges, CPrivilegeIconWindow::EnabledCount(reply, "badge", CPrivilegeIconWindow::kBadges));
    }
}

TEST_F(MainWindowAccountTest, ThePrivilegeWindowOpensUnderTheLevelShowsTheStandInsAnswerAndClosesOnFocusLoss) {
    ASSERT_NE(nullptr, Open());
    AddTitleControls({L"userlevel"});
    RECT level{};
    Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
        // Read before the bubble opens, in the coordinates of the main window's client area.
        level = pm.FindControl(L"userlevel")->GetPos();
        return true;
    });
    EXPECT_EQ(Auto::Result::Done, Auto::Hover(Hwnd(), L"userlevel"));
    HWND bubble = Auto::FindTopWindow(CPrivilegeIconWindow::kClassName, nullptr);
    ASSERT_NE(nullptr, bubble);
    EXPECT_EQ(L"PrivilegeIconWindow", Auto::GetWindowTitle(bubble));
    // The bubble starts 20 to the left of the label and 2 below it. GetWindowRect answers in
    // screen coordinates, so this corner is converted before the two are compared.
    POINT corner{level.left - 20, level.bottom + 2};
    ClientToScreen(Hwnd(), &corner);
    RECT place{};
    GetWindowRect(bubble, &place);
    EXPECT_EQ(corner.x, place.left);
    EXPECT_EQ(corner.y, place.top);
    EXPECT_EQ(330, place.right - place.left);
    EXPECT_EQ(160, place.bottom - place.top);

    // The stand-in: level 3, 40 %, privilege 3, badge 2.
    ASSERT_TRUE(WaitFor([&] { return Auto::GetState(bubble, L"privilegetwo").visible; }));
    EXPECT_EQ(L"Lvl. 3", Auto::GetState(bubble, L"levelinfo").text);
    EXPECT_EQ(L"12 days until you reach Lvl. 4", Auto::GetState(bubble, L"updateinfo").text);
    // A privilege of 3 enables the first three perks and leaves the last two disabled.
    const std::pair<const wchar_t*, bool> perks[] = {{L"pursebtn", true},   {L"chathor", true},
                                                     {L"outtesthor", true}, {L"intesthor", false},
                                                     {L"actdatehor", false}};
    for (const auto& [name, enabled] : perks) EXPECT_EQ(enabled, Auto::GetState(bubble, name).enabled) << name;
    // A badge count of 2 shows the second badge but not the third.
    EXPECT_FALSE(Auto::GetState(bubble, L"privilegethree").visible);
    // The level reply went on to the main window's title bar.
    EXPECT_EQ(L"Lvl. 3", Auto::GetState(Hwnd(), L"userlevel").text);
    EXPECT_EQ(3, loginFacade_.GetPlatformLevel());

    // The perks link opens its page through the main window.
    tabs_.calls.clear();
    // The bubble passes the request on to the main window, so the page may open only after the
    // click has returned.
    EXPECT_EQ(Auto::Result::Done, Auto::Click(bubble, L"perksbtn"));
    ASSERT_TRUE(WaitFor([&] { return tabs_.calls.size() == 1; }));
    EXPECT_NE(std::wstring::npos, tabs_.calls[0].url.find(L"/user/?ac=privilegeRecord"));

    // Losing the focus closes it; each entry opens one.
    SetFocus(Hwnd());
    // Closing does not have to finish within the change of focus, so the window is waited for
    // until it is gone.
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(bubble); }));
    // The pointer has to leave the label first: a new bubble comes with entering it, not with
    // staying there. The title text must not open one.
    EXPECT_EQ(Auto::Result::Done, Auto::Hover(Hwnd(), L"apptitle"));
    EXPECT_EQ(nullptr, Auto::FindTopWindow(CPrivilegeIconWindow::kClassName, nullptr, 0));
    EXPECT_EQ(Auto::Result::Done, Auto::Hover(Hwnd(), L"userlevel"));
    HWND second = Auto::FindTopWindow(CPrivilegeIconWindow::kClassName, nullptr);
    ASSERT_NE(nullptr, second);
    // Closes the second bubble the same way, which also shows that the rule holds for more than
    // the first one.
    SetFocus(Hwnd());
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(second); }));
}

}  // namespace
