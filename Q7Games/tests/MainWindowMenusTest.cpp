// The main window's tabs and menus: where a page's request for a new tab
// goes, the tab strip's arithmetic, the title and main menus with the
// commands they post, the tray icon's mouse events and the exit prompt with
// the two settings it stores.
#include "GamesMainWindow/CExitMessageBox.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/CMainMenus.h"
#include "GamesMainWindow/CWebTabBar.h"
#include "CSettings.h"
#include "ModalDriver.h"
#include "MainWindowTestSupport.h"
#include "tagUserSetting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Browser::CExitMessageBox;
using Browser::CGamesManagerWindow;
using Browser::CMainWindowMenu;
using Browser::CTitleMenu;
using jov::client::testing::MainWindowFixture;
using jov::client::testing::WaitFor;
using Auto = DuiLib::CUIAutomation;
using Window = CGamesManagerWindow;

namespace {

class MainWindowMenusTest : public MainWindowFixture {
protected:
    void TearDown() override {
        if (HWND menu = Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0)) DestroyWindow(menu);
        MainWindowFixture::TearDown();
    }

    // The commands the recording main window received, as (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> Commands(UINT message) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& m : mainWindow_->Messages())
            if (m.message == message) out.emplace_back(m.wParam, m.lParam);
        return out;
    }
    tagUserSetting Settings() {
        tagUserSetting setting;
        EXPECT_TRUE(usersFacade_.GetUserSetting(kUserId, &setting));
        return setting;
    }
};

// ---- new tabs and the tab strip ---------------------------------------------------------

TEST_F(MainWindowMenusTest, ANewTabOfAGamePageOfAnyEditionGoesToAGameWindowAnythingElseToATabbedOne) {
    using Target = Window::NewTabTarget;
    const std::wstring game = GamePageUrl("7");
    std::wstring upper = game;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    const struct {
        const char* name;
        std::wstring url;
        Target target;
    } cases[] = {
        {"main edition", game, Target::GameWindow},
        {"capital letters", upper, Target::GameWindow},
        {"French edition", CSettings::GetW(L"PlaySiteFr") + L"/play/?game=3", Target::GameWindow},
        {"German edition", CSettings::GetW(L"PlaySiteDe") + L"/PLAY/?Game=4", Target::GameWindow},
        {"the path on another host", L"http://other.test/play/?game=7", Target::TabbedWindow},
        {"the prefix inside the address", L"http://other.test/?next=" + game, Target::TabbedWindow},
        {"a page of the site", PageUrl("page/a"), Target::TabbedWindow},
        {"the prefix cut short", game.substr(0, game.size() - 3), Target::TabbedWindow},
    };
    for (const auto& c : cases) EXPECT_EQ(c.target, Window::NewTabTargetOf(c.url)) << c.name;
}

TEST_F(MainWindowMenusTest, APagesNewWindowRequestOpensAGameWindowOrATabbedWindow) {
    ASSERT_NE(nullptr, Open());
    CefRefPtr<CefTestPage> page = MainPage();
    ASSERT_TRUE(page);
    auto* games = Browser::GameWindowManager::GetInstance();
    auto* tabs = Browser::CommonTabWindowManager::GetInstance();

    page->OpenPopup(CefString(GamePageUrl("21")).ToString());
    ASSERT_TRUE(jov::client::testing::WaitForWindowCount(games, 1));
    EXPECT_EQ(GamePageUrl("21"), games->GetWindows().front()->GetStartUrl());
    EXPECT_EQ(0u, tabs->GetWindowCount());

    page->OpenPopup(CefString(PageUrl("page/b")).ToString());
    ASSERT_TRUE(jov::client::testing::WaitForWindowCount(tabs, 1));
    EXPECT_EQ(1u, games->GetWindowCount());
}

// A key released in the page goes to the main window as 1148 with the
// Windows and the native key code, posted, for the hot keys to act on
// afterwards; its key-down does not (a toggling key would act twice).
TEST_F(MainWindowMenusTest, AKeyInTheMainBrowserIsPostedAs1148WithBothKeyCodes) {
    ASSERT_NE(nullptr, Open());
    CefRefPtr<CefTestPage> page = MainPage();
    ASSERT_TRUE(page);
    CefKeyEvent key;
    key.type = KEYEVENT_RAWKEYDOWN;
    key.windows_key_code = VK_F5;
    key.native_key_code = 71;
    EXPECT_TRUE(page->PressKey(key));  // the page keeps the key
    MSG posted{};
    EXPECT_FALSE(PeekMessageW(&posted, Hwnd(), 1148, 1148, PM_NOREMOVE));
    key.type = KEYEVENT_KEYUP;
    EXPECT_TRUE(page->PressKey(key));
    // Still queued: it is handled after the browser's own handling.
    ASSERT_TRUE(PeekMessageW(&posted, Hwnd(), 1148, 1148, PM_NOREMOVE));
    EXPECT_EQ(static_cast<WPARAM>(VK_F5), posted.wParam);
    EXPECT_EQ(71, posted.lParam);
}

TEST(WebTabLayout, TabsThatFitAndTheDropListNeverGoNegative) {
    using namespace Browser::WebTabLayout;
    const struct {
        int width, tabs, visible, hidden, listHeight;
    } cases[] = {
        {390, 5, 2, 3, 104},      // (390 - 97) / 147 + 1 = 2 fit; 3 x 25 + 29
        {1000, 9, 7, 2, 79},      // 7 fit
        {1000, 7, 7, 0, 0},       // all fit: no list
        {97, 3, 1, 2, 79},        // the first tab alone
        {96, 3, 0, 3, 104},       // narrower than the first tab: none fits
        {0, 2, 0, 2, 79},
        {-500, 2, 0, 2, 79},      // a width below 0 is no width
        {97 + 147 * 2, 20, 3, 17, 204},  // 8 or more hidden: the list stops at 204
        {97, 8, 1, 7, 204},      // 7 x 25 + 29 is 204 too
        {390, 0, 0, 0, 0},
        {390, -3, 0, 0, 0},       // no tabs, whatever the count says
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.tabs << " tabs");
        EXPECT_EQ(c.visible, VisibleTabs(c.width, c.tabs));
        EXPECT_EQ(c.hidden, HiddenTabs(c.width, c.tabs));
        EXPECT_EQ(c.listHeight, DropListHeight(HiddenTabs(c.width, c.tabs)));
    }
    EXPECT_EQ(204, DropListHeight(10));
    EXPECT_EQ(0, DropListHeight(-1));
}

// A page's address or title is shown up to kMostShown characters.
TEST(WebTabLayout, ShownTextIsBounded) {
    using namespace Browser::WebTabLayout;
    const std::wstring most(kMostShown, L'a');
    const struct {
        std::wstring text, shown;
    } cases[] = {
        {L"", L""},
        {L"https://web.test/page", L"https://web.test/page"},
        {most, most},
        {most + L"b", most},
        {std::wstring(kMostShown * 40, L'c'), std::wstring(kMostShown, L'c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(c.shown, ShownText(c.text));
    }
}

// The shipped skin declares no tab strip: every tab operation does nothing.
TEST_F(MainWindowMenusTest, WithoutATabStripTheTabOperationsDoNothing) {
    ASSERT_NE(nullptr, Open());
    EXPECT_EQ(nullptr, window_->GetWebTabBar());
    window_->OpenWebTab(PageUrl("page/a"), L"alice", L"a", L"A");
    window_->ShowTabDropList();
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0));
    EXPECT_EQ(0u, Browser::CommonTabWindowManager::GetInstance()->GetWindowCount());
}

// The strip itself, hosted in the main window's layout as a skin that
// declares it would host it: external-browser tabs are numbered by the bar,
// a new tab goes right after the first, closing the selected tab selects the
// first, and the hidden count follows the bar's width.
TEST_F(MainWindowMenusTest, TabStripNumbersExternalTabsAndClosingTheSelectedOneSelectsTheFirst) {
    ASSERT_NE(nullptr, Open());
    Browser::CWebTabBar* bar = nullptr;
    Browser::CWebTab* pages = nullptr;
    std::vector<DuiLib::CControlUI*> buttons;
    auto addTab = [&](const std::wstring& url) {
        auto* page = new DuiLib::CContainerUI();
        pages->Add(page);
        DuiLib::CControlUI* button =
            bar->AddTab(page, url, L"alice", L"title", Hwnd(), nullptr, L"IE", 50, nullptr);
        if (button) buttons.push_back(button);
        return button;
    };
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
                  auto* root = dynamic_cast<DuiLib::CContainerUI*>(pm.GetRoot());
                  bar = new Browser::CWebTabBar(&registry_, &pm);
                  pages = new Browser::CWebTab();
                  root->Add(bar);
                  root->Add(pages);
                  bar->SetPages(pages);
                  bar->SetMainWindow(Hwnd());
                  bar->SetFixedWidth(390);
                  return true;
              }));
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  for (const char* path : {"page/a", "page/b", "page/c", "page/a?4", "page/a?5"})
                      addTab(PageUrl(path));
                  return true;
              }));
    ASSERT_EQ(5u, buttons.size());
    // Numbered 1, 2, ... whatever browser id was given.
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(static_cast<int>(i) + 1, Browser::CWebTabBar::RecordOf(buttons[i])->browserId);
    // Each new tab goes to place 1 and becomes current.
    EXPECT_EQ(buttons[0], bar->GetItemAt(0));
    EXPECT_EQ(buttons[4], bar->GetItemAt(1));
    EXPECT_EQ(buttons[4], bar->GetCurrentTab());
    EXPECT_EQ(3, bar->GetHiddenTabCount());  // 2 of 5 fit 390 pixels

    // Closing the selected tab selects the first one and tells the main window.
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  bar->CloseTab(buttons[4]);
                  return true;
              }));
    EXPECT_EQ(4, bar->GetCount());
    EXPECT_EQ(buttons[0], bar->GetCurrentTab());
    EXPECT_EQ(0, pages->GetCurSel());
    EXPECT_EQ(2, bar->GetHiddenTabCount());
    // A tab closed already (say from the drop list) is not closed twice.
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  bar->CloseTab(buttons[4]);
                  return true;
              }));
    EXPECT_EQ(4, bar->GetCount());
    EXPECT_EQ(buttons[0], bar->GetCurrentTab());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  bar->SetFixedWidth(10);  // narrower than one tab
                  return true;
              }));
    EXPECT_EQ(4, bar->GetHiddenTabCount());
}

// A hidden tab chosen from the drop list trades places with the last
// visible tab; the tabs between them stay where they were.
TEST_F(MainWindowMenusTest, AHiddenTabChosenFromTheListSwapsWithTheLastVisibleOne) {
    ASSERT_NE(nullptr, Open());
    Browser::CWebTabBar* bar = nullptr;
    std::vector<DuiLib::CControlUI*> buttons;
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
                  auto* root = dynamic_cast<DuiLib::CContainerUI*>(pm.GetRoot());
                  bar = new Browser::CWebTabBar(&registry_, &pm);
                  auto* pages = new Browser::CWebTab();
                  root->Add(bar);
                  root->Add(pages);
                  bar->SetPages(pages);
                  bar->SetMainWindow(Hwnd());
                  bar->SetFixedWidth(390);  // 2 fit
                  for (const char* path : {"page/a", "page/b", "page/c", "page/d", "page/e"}) {
                      auto* page = new DuiLib::CContainerUI();
                      pages->Add(page);
                      if (DuiLib::CControlUI* button =
                              bar->AddTab(page, PageUrl(path), L"alice", L"t", Hwnd(), nullptr, L"IE", 0, nullptr))
                          buttons.push_back(button);
                  }
                  return true;
              }));
    ASSERT_EQ(5u, buttons.size());
    // In the bar: a, e, d, c, b.
    const auto order = [&] {
        std::vector<DuiLib::CControlUI*> now;
        for (int i = 0; i < bar->GetCount(); ++i) now.push_back(bar->GetItemAt(i));
        return now;
    };
    ASSERT_EQ((std::vector<DuiLib::CControlUI*>{buttons[0], buttons[4], buttons[3], buttons[2], buttons[1]}), order());
    const struct {
        int chosen;  // index into buttons
        std::vector<int> after;
    } cases[] = {
        {1, {0, 1, 3, 2, 4}},  // b (last place) with e (place 1)
        {3, {0, 3, 1, 2, 4}},  // d (place 2) with b
        {3, {0, 3, 1, 2, 4}},  // already the last visible: nothing moves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                      bar->ShowHiddenTab(buttons[c.chosen]);
                      return true;
                  }));
        std::vector<DuiLib::CControlUI*> expected;
        for (int i : c.after) expected.push_back(buttons[i]);
        EXPECT_EQ(expected, order());
        EXPECT_EQ(buttons[c.chosen], bar->GetCurrentTab());
    }
}

// ---- the title menu and the main menu ---------------------------------------------------

TEST(TitleMenuBadge, ShowsOneToNinetyNineAsStoredAndDotsAbove) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"1", L"1"},   {L"99", L"99"}, {L"100", L"..."}, {L"123456789012345678901234567890", L"..."},
        {L"0", L""},    {L"", L""},     {L"-3", L""},     {L"abc", L""},
        {L"7x", L""},   {L"007", L"007"},
    };
    for (const auto& [count, badge] : cases) EXPECT_EQ(badge, CTitleMenu::BadgeText(count)) << count;
}

TEST_F(MainWindowMenusTest, TitleMenuItemsPost1124AndTheBadgeFollowsTheCount) {
    HWND owner = mainWindow_->hwnd();
    // The badge as the menu opens.
    for (const auto& [count, visible, text] : std::vector<std::tuple<std::wstring, bool, std::wstring>>{
             {L"5", true, L"5"}, {L"100", true, L"..."}, {L"0", false, L""}, {L"", false, L""}}) {
        SCOPED_TRACE(std::string(count.begin(), count.end()));
        auto* menu = new CTitleMenu(owner, count, &registry_);
        ASSERT_TRUE(menu->Init(nullptr, CTitleMenu::kSkinFile, POINT{20, 70}, nullptr));
        HWND hwnd = Auto::FindTopWindow(L"DuiMenuWnd", nullptr);
        ASSERT_NE(nullptr, hwnd);
        const Auto::ControlState badge = Auto::GetState(hwnd, L"messagecount");
        EXPECT_EQ(visible, badge.visible);
        if (visible) {
            EXPECT_EQ(text, badge.text);
        }
        DestroyWindow(hwnd);
    }
    // Each item posts its command; the messages item hides the badge first.
    const std::pair<const wchar_t*, WPARAM> items[] = {
        {L"titlemenuaccount", 0}, {L"titlemenumessage", 1}, {L"titlemenuorder", 2}, {L"titlemenuexit", 3}};
    for (const auto& [item, command] : items) {
        SCOPED_TRACE(command);
        mainWindow_->Clear();
        auto* menu = new CTitleMenu(owner, L"3", &registry_);
        ASSERT_TRUE(menu->Init(nullptr, CTitleMenu::kSkinFile, POINT{20, 70}, nullptr));
        HWND hwnd = Auto::FindTopWindow(L"DuiMenuWnd", nullptr);
        ASSERT_NE(nullptr, hwnd);
        bool badgeWhenPosted = true;
        EXPECT_EQ(Auto::Result::Done, Auto::Click(hwnd, item));
        if (command == 1 && IsWindow(hwnd)) badgeWhenPosted = Auto::GetState(hwnd, L"messagecount").visible;
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(hwnd); }));
        ASSERT_TRUE(mainWindow_->WaitForCount(CTitleMenu::kCommandMessage, 1));
        EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{command, 0}}), Commands(CTitleMenu::kCommandMessage));
        if (command == 1) EXPECT_FALSE(badgeWhenPosted);
    }
    EXPECT_EQ(-1, CTitleMenu::CommandOf(L"messagecount"));
}

TEST_F(MainWindowMenusTest, MainMenuShowsSettingsClearCacheAboutAndLogOutAndPosts1125) {
    HWND owner = mainWindow_->hwnd();
    const std::pair<const wchar_t*, WPARAM> items[] = {
        {L"systemsetting", 0}, {L"clearcache", 6}, {L"aboutq7", 4}, {L"logout", 7}};
    for (const auto& [item, command] : items) {
        SCOPED_TRACE(command);
        mainWindow_->Clear();
        auto* menu = new CMainWindowMenu(owner, &registry_);
        ASSERT_TRUE(menu->Init(nullptr, CMainWindowMenu::kSkinFile, POINT{900, 60}, nullptr,
                               nullptr, DuiLib::eMenuAlignment_Right | DuiLib::eMenuAlignment_Top));
        HWND hwnd = Auto::FindTopWindow(L"DuiMenuWnd", nullptr);
        ASSERT_NE(nullptr, hwnd);
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        EXPECT_EQ(900, rc.right);  // its right edge under the button's
        EXPECT_EQ(60, rc.top);
        // The items the shipped skin hides cannot be chosen.
        for (const wchar_t* hidden : {L"checkupdate", L"feedback", L"visitwebsite"})
            EXPECT_EQ(Auto::Result::Failed, Auto::Click(hwnd, hidden, 0));
        EXPECT_EQ(Auto::Result::Done, Auto::Click(hwnd, item));
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(hwnd); }));
        ASSERT_TRUE(mainWindow_->WaitForCount(CMainWindowMenu::kCommandMessage, 1));
        EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{command, 0}}), Commands(CMainWindowMenu::kCommandMessage));
    }
    // A skin that shows them makes the menu post 1, 2 and 3.
    EXPECT_EQ(1, CMainWindowMenu::CommandOf(L"checkupdate"));
    EXPECT_EQ(2, CMainWindowMenu::CommandOf(L"feedback"));
    EXPECT_EQ(3, CMainWindowMenu::CommandOf(L"visitwebsite"));
    EXPECT_EQ(-1, CMainWindowMenu::CommandOf(L"mainexit"));
}

// ---- the tray icon ----------------------------------------------------------------------

TEST_F(MainWindowMenusTest, TrayRightClickOpensTheMenuAtTheCursorAndItsExitEndsTheClient) {
    ASSERT_NE(nullptr, Open());
    SetCursorPos(640, 480);
    // Another icon's right click, and other mouse events, open nothing.
    SendMessageW(Hwnd(), 1126, 99, WM_RBUTTONUP);
    SendMessageW(Hwnd(), 1126, 100, WM_RBUTTONDOWN);
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0));

    SendMessageW(Hwnd(), 1126, 100, WM_RBUTTONUP);
    HWND menu = Auto::FindTopWindow(L"DuiMenuWnd", nullptr);
    ASSERT_NE(nullptr, menu);
    RECT rc{};
    GetWindowRect(menu, &rc);
    EXPECT_EQ(640, rc.right);  // it opens above and to the left of the cursor
    EXPECT_EQ(480, rc.bottom);
    EXPECT_TRUE(Auto::HasControl(menu, L"mainexit"));
    EXPECT_FALSE(window_->IsClosePending());
    // "mainexit" posts 1125 (5, 1): the client exits.
    EXPECT_EQ(Auto::Result::Done, Auto::Click(menu, L"mainexit"));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(menu); }));
    ASSERT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
}

TEST_F(MainWindowMenusTest, TrayDoubleClickRestoresTheWindowWhateverTheIcon) {
    ASSERT_NE(nullptr, Open());
    ShowWindow(Hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(Hwnd()));
    SendMessageW(Hwnd(), 1126, 7, WM_LBUTTONDBLCLK);
    EXPECT_FALSE(IsIconic(Hwnd()));
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    ShowWindow(Hwnd(), SW_HIDE);  // hidden to the tray
    SendMessageW(Hwnd(), 1126, 100, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
}

// ---- the exit prompt --------------------------------------------------------------------

struct ExitCase {
    const char* name;
    int closeStyleBefore;
    std::vector<const wchar_t*> clicks;  // in order; the last one ends the prompt
    bool exitSelectedAtOpen;
    int result;
    int closeStyleAfter;
    int exitDisplayAfter;
};

TEST_F(MainWindowMenusTest, ExitPromptReturnsTheChoiceAndStoresBothSettingsAsTheyAreMade) {
    const ExitCase cases[] = {
        // Stored when chosen, not on "Confirm": "Cancel" keeps the new close style.
        {"exit then cancel", 0, {L"directoutopt", L"cancelbtn"}, false, 0, 1, 0},
        {"tray, do not ask, confirm", 1, {L"mintotrayopt", L"promptbox", L"okbtn"}, true, 1, 0, 1},
        {"confirm as it opened", 1, {L"okbtn"}, true, 1, 1, 0},
        {"ask again after all, cancel", 0, {L"promptbox", L"promptbox", L"cancelbtn"}, false, 0, 0, 0},
        {"close button", 0, {L"directoutopt", L"closebtn"}, false, 0, 1, 0},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, L"CloseStyle", std::to_wstring(c.closeStyleBefore).c_str()));
        ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, L"ExitDisplay", L"0"));
        int result = -1;
        bool exitSelected = false;
        jov::testing::ShowModalAndDrive(
            CExitMessageBox::kClassName,
            [&] {
                CExitMessageBox prompt(&registry_);
                result = prompt.ShowPrompt(mainWindow_->hwnd());
            },
            [&] {
                HWND box = Auto::FindTopWindow(CExitMessageBox::kClassName, nullptr);
                ASSERT_NE(nullptr, box);
                EXPECT_EQ(L"Message", Auto::GetWindowTitle(box));
                exitSelected = Auto::GetState(box, L"directoutopt").selected;
                EXPECT_NE(exitSelected, Auto::GetState(box, L"mintotrayopt").selected);
                EXPECT_FALSE(Auto::GetState(box, L"promptbox").selected);  // never set from the settings
                for (const wchar_t* name : c.clicks) EXPECT_EQ(Auto::Result::Done, Auto::Click(box, name));
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        EXPECT_EQ(c.exitSelectedAtOpen, exitSelected);
        EXPECT_EQ(c.result, result);
        const tagUserSetting after = Settings();
        EXPECT_EQ(c.closeStyleAfter, after.CloseStyle);
        EXPECT_EQ(c.exitDisplayAfter, after.ExitDisplay);
    }
}

// Without the users facade the prompt still answers and stores nothing.
TEST_F(MainWindowMenusTest, ExitPromptWithoutUsersFacadeStillGivesItsResult) {
    ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, L"CloseStyle", L"0"));
    jov::testing::TestRegistry empty;
    int result = -1;
    jov::testing::ShowModalAndDrive(
        CExitMessageBox::kClassName,
        [&] {
            CExitMessageBox prompt(&empty);
            result = prompt.ShowPrompt(mainWindow_->hwnd());
        },
        [&] {
            HWND box = Auto::FindTopWindow(CExitMessageBox::kClassName, nullptr);
            ASSERT_NE(nullptr, box);
            EXPECT_TRUE(Auto::GetState(box, L"mintotrayopt").selected);  // the skin's default
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"directoutopt"));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"okbtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
        });
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, Settings().CloseStyle);
}

}  // namespace
