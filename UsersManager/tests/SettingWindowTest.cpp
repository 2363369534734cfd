// The settings window, driven as a user would from a second thread: the
// shortcut edits, the clash tip, start at logon, and the language choice
// with its restart.
#include "DesktopEntryCheck.h"
#include "SettingWindowTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace jov::testing::settingwindow;

TEST_F(SettingWindow, OpensWithTheUsersValuesAndOnlyOnce) {
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"AutoLogin", L"1"));
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"CloseStyle", L"1"));
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"SoundKey", L"Ctrl+M"));
    Open([&](HWND window) {
        EXPECT_EQ(main_.hwnd, GetWindow(window, GW_OWNER));
        EXPECT_EQ(L"Setting", Auto::GetWindowTitle(window));
        EXPECT_TRUE(Auto::GetState(window, L"autologinbox").selected);
        EXPECT_FALSE(Auto::GetState(window, L"startrunbox").selected);
        EXPECT_TRUE(Auto::GetState(window, L"directoutopt").selected);
        EXPECT_FALSE(Auto::GetState(window, L"mintotrayopt").selected);
        EXPECT_EQ(L"Ctrl+M", Auto::GetState(window, L"soundedit").text);
        EXPECT_EQ(L"English", Auto::GetState(window, L"languagecombo").text);
        EXPECT_FALSE(Auto::GetState(window, L"iebroweropt").visible);
        EXPECT_FALSE(Auto::GetState(window, L"routinesavestate").visible);
        // A second request while it is open returns at once.
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI&) {
                      users_.CreateSettingWindow(main_.hwnd);
                      return true;
                  }));
        // A change is stored at once and shown as saved.
        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"mintotrayopt"));
        EXPECT_EQ(0, Stored().CloseStyle);
        EXPECT_TRUE(Auto::GetState(window, L"routinesavestate").visible);
        // Its three seconds are up: the line goes.
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI&) {
                      SendMessageW(window, WM_TIMER, CUserSettingWindow::kGeneralSavedTimer, 0);
                      return true;
                  }));
        Settle(window);
        EXPECT_FALSE(Auto::GetState(window, L"routinesavestate").visible);
        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"finishbtn_Gen"));
        EXPECT_TRUE(Auto::WaitForWindowGone(window));
    });
    EXPECT_EQ(nullptr, users_.GetSettingWindow());
}

// Keys pressed in a shortcut edit become its text; a complete shortcut is
// stored at once. The modifiers' order of pressing does not matter.
TEST_F(SettingWindow, KeysPressedInAShortcutEditAreStored) {
    struct Case {
        std::vector<int> held;  // pressed in this order and kept down
        int key;                // then this one
        const wchar_t* shown;
        const wchar_t* stored;  // the screen-capture setting afterwards
    } cases[] = {
        {{VK_CONTROL, VK_MENU}, 'A', L"Ctrl+Alt+A", L"Ctrl+Alt+A"},
        {{VK_MENU, VK_CONTROL}, 'Z', L"Ctrl+Alt+Z", L"Ctrl+Alt+Z"},
        {{VK_SHIFT}, VK_F5, L"Shift+F5", L"Shift+F5"},
        {{}, VK_F7, L"Alt+F7", L"Alt+F7"},            // a key alone gets Alt
        {{VK_MENU}, VK_TAB, L"", L"Alt+S"},           // kept by the system: refused
        {{VK_CONTROL}, VK_ESCAPE, L"Ctrl+", L"Alt+S"},  // Esc is ignored
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(users_.SetUserSetting(kUser, L"ScreenShotKey", L"Alt+S"));
        Open([&](HWND window) {
            Focus(window, L"screenshotedit");
            for (int vk : c.held) Down(window, vk);
            Down(window, c.key);
            Settle(window);
            EXPECT_EQ(c.shown, Auto::GetState(window, L"screenshotedit").text) << c.key;
            EXPECT_STREQ(c.stored, Stored().ScreenShotKey) << c.key;
            EXPECT_EQ(std::wstring(c.stored) != L"Alt+S", Auto::GetState(window, L"fastsavestate").visible);
            for (int vk : c.held) Up(window, vk);
            Up(window, c.key);
            Settle(window);
        });
    }
}

TEST_F(SettingWindow, ModifiersAloneAreShownAndClearedWhenReleased) {
    Open([&](HWND window) {
        Focus(window, L"bosskeyedit");
        Down(window, VK_CONTROL);
        Down(window, VK_SHIFT);
        PostMessageW(window, WM_KEYDOWN, VK_CONTROL, 1);  // repeated: not twice
        Settle(window);
        EXPECT_EQ(L"Ctrl+Shift+", Auto::GetState(window, L"bosskeyedit").text);
        Up(window, VK_SHIFT);
        Settle(window);
        EXPECT_EQ(L"", Auto::GetState(window, L"bosskeyedit").text);
        EXPECT_STREQ(L"Alt+Q", Stored().BossKey);
        // Backspace empties the edit; nothing is stored.
        Down(window, VK_CONTROL);
        Down(window, 'B');
        Settle(window);
        Up(window, 'B');
        Up(window, VK_CONTROL);
        Settle(window);
        EXPECT_STREQ(L"Ctrl+B", Stored().BossKey);
        Down(window, VK_BACK);
        Settle(window);
        EXPECT_EQ(L"", Auto::GetState(window, L"bosskeyedit").text);
        EXPECT_STREQ(L"Ctrl+B", Stored().BossKey);
    });
}

// A shortcut another setting uses shows the tip naming it and stores nothing.
TEST_F(SettingWindow, AShortcutInUseShowsTheClashTipAndIsNotStored) {
    Open([&](HWND window) {
        Focus(window, L"soundedit");
        Down(window, VK_MENU);
        Down(window, 'Q');  // the boss key's
        Settle(window);
        HWND tip = Auto::FindTopWindow(L"CConflictTipWindow", nullptr);
        ASSERT_NE(nullptr, tip);
        EXPECT_EQ(window, GetWindow(tip, GW_OWNER));
        std::wstring text = Auto::GetState(tip, L"tipcontent").text;
        EXPECT_NE(std::wstring::npos, text.find(L"\"BossKey\"")) << CCharacterConversion::GetUtf8FromeUnicode(text);
        EXPECT_EQ(0u, text.find(CResourceManager::GetInstance().GetText(L"id_clashes_whit").str()));
        EXPECT_STREQ(L"Alt+A", Stored().SoundKey);
        EXPECT_FALSE(Auto::GetState(window, L"fastsavestate").visible);
        Up(window, 'Q');
        Up(window, VK_MENU);
        // The tip goes when it loses the focus.
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI&) {
                      SetFocus(window);
                      return true;
                  }));
        EXPECT_TRUE(Auto::WaitForWindowGone(tip));
    });
}

// Start at logon writes and removes the client's Run value, and with it the
// session's autostart entry (a valid one), and stores the choice.
TEST_F(SettingWindow, StartAtLogonWritesAndRemovesTheRunValue) {
    jov::testing::ScopedEnv config("XDG_CONFIG_HOME", root_ + "/config");
    const std::string autostart = root_ + "/config/autostart/jovgames-run-Q7GamesVYL.desktop";
    CSystemOperate::DeleteStartupRun();
    Open([&](HWND window) {
        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"startrunbox"));
        EXPECT_TRUE(CSystemOperate::HasStartupRun());
        EXPECT_EQ(1, Stored().StartRun);
        ASSERT_TRUE(std::filesystem::exists(autostart));
        EXPECT_EQ("", jov::testing::DesktopEntryProblems(autostart));
        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"startrunbox"));
        EXPECT_FALSE(CSystemOperate::HasStartupRun());
        EXPECT_FALSE(std::filesystem::exists(autostart));
        EXPECT_EQ(0, Stored().StartRun);
        EXPECT_TRUE(Auto::GetState(window, L"routinesavestate").visible);
    });
}

// Choosing another language asks for a restart: OK saves the choice for
// the next start and tells the main window to restart; Cancel saves nothing.
TEST_F(SettingWindow, ALanguageChosenAndConfirmedIsSavedAndTheClientRestarts) {
    for (bool confirm : {false, true}) {
        Open([&](HWND window) {
            EXPECT_EQ(Auto::Result::Done, Auto::SelectItem(window, L"languagecombo", 5));  // Deutsch
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(window, GetWindow(box, GW_OWNER));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, confirm ? L"oktwobtn" : L"cancletwobtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
            if (confirm) {
                EXPECT_TRUE(Auto::WaitForWindowGone(window));
            } else {
                Settle(window);
                EXPECT_EQ(L"Deutsch", Auto::GetState(window, L"languagecombo").text);
            }
        });
        std::vector<UINT> received = main_.Received();
        EXPECT_EQ(confirm ? std::vector<UINT>{WM_USER + 103} : std::vector<UINT>{}, received);
        EXPECT_EQ(confirm ? "de" : "en",
                  ClientConfigManager::GetInstance().ReadConfig(std::string("Language"), std::string()));
        // The running client keeps its language until it restarts.
        EXPECT_EQ("en", LanguageManager::GetInstance().GetCurrentLanguageCode());
    }
}

// Both restores ask first; confirmed, they put their page back to the
// defaults on screen and in the file.
TEST_F(SettingWindow, RestoringDefaultsAsksFirstAndPutsBackOnePage) {
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"AutoLogin", L"1"));
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"BossKey", L"Ctrl+B"));
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"CloseStyle", L"1"));
    auto answer = [](HWND window, const wchar_t* button, const wchar_t* restore) {
        EXPECT_EQ(Auto::Result::ModalRunning, Auto::Click(window, restore));
        HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(Auto::Result::Done, Auto::Click(box, button));
        EXPECT_TRUE(Auto::WaitForWindowGone(box));
        Settle(window);
    };
    Open([&](HWND window) {
        answer(window, L"cancletwobtn", L"defaultsettings_Gen");
        EXPECT_EQ(1, Stored().AutoLogin);
        EXPECT_TRUE(Auto::GetState(window, L"autologinbox").selected);

        answer(window, L"oktwobtn", L"defaultsettings_Gen");
        tagUserSetting general = Stored();
        EXPECT_EQ(0, general.AutoLogin);
        EXPECT_EQ(0, general.CloseStyle);
        EXPECT_STREQ(L"Ctrl+B", general.BossKey);  // the other page's
        EXPECT_FALSE(Auto::GetState(window, L"autologinbox").selected);
        EXPECT_TRUE(Auto::GetState(window, L"mintotrayopt").selected);

        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"fastoptbtn"));
        answer(window, L"oktwobtn", L"defaultfastbtn");
        EXPECT_STREQ(L"Alt+Q", Stored().BossKey);
        EXPECT_EQ(L"Alt+Q", Auto::GetState(window, L"bosskeyedit").text);
        EXPECT_TRUE(Auto::GetState(window, L"fastsavestate").visible);
    });
    EXPECT_EQ(std::vector<UINT>{}, main_.Received());  // English stayed: no restart
}

// A user still in the browser mode that is no longer offered is asked, on
// opening, to switch to the other one.
TEST_F(SettingWindow, TheRetiredBrowserModeIsSwitchedAfterARestartPrompt) {
    ASSERT_TRUE(users_.SetUserSetting(kUser, L"BrowerType", L"IE"));
    jov::testing::ShowModalAndDrive(
        L"CMessageBoxWindow", [&] { users_.CreateSettingWindow(main_.hwnd); },
        [&] {
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"oktwobtn"));
        });
    EXPECT_STREQ(L"GOOGLE", Stored().BrowerType);
    EXPECT_EQ(std::vector<UINT>{WM_USER + 103}, main_.Received());
}

}  // namespace
