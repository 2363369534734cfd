// The settings window's test fixture, shared by its tests headless and on a
// display: a user's settings in a temporary program folder, a plain main
// window to own the settings window, and the window opened modally while a
// second thread acts on it.
#pragma once

#include "CCharacterConversion.h"
#include "CMessageBoxFacade.h"
#include "CSystemOperate.h"
#include "CUserSettingStore.h"
#include "CUserSettingWindow.h"
#include "CUsersFacade.h"
#include "ClientConfigManager.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "LanguageManager.h"
#include "ModalDriver.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "tagUserSetting.h"

#include <UIlib.h>
#include <WinUser.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jov::testing::settingwindow {

using namespace DuiLib;
using Auto = CUIAutomation;

constexpr const wchar_t* kUser = L"7001";

// A plain native main window that records the messages it is posted.
struct MainWindow {
    static inline MainWindow* current = nullptr;
    HWND hwnd = nullptr;
    std::mutex mutex;
    std::vector<UINT> received;

    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m >= WM_USER && m < WM_APP && current) {
            std::lock_guard lock(current->mutex);
            current->received.push_back(m);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    MainWindow() {
        current = this;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &MainWindow::Proc;
        wc.lpszClassName = L"SettingWindowTestMain";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, L"SettingWindowTestMain", L"JOVGames", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000,
                               700, nullptr, nullptr, nullptr, nullptr);
    }
    ~MainWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        current = nullptr;
    }
    // What was posted, once the queue has been emptied.
    std::vector<UINT> Received() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::lock_guard lock(mutex);
        return received;
    }
};

class SettingWindow : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // A registry of the test's own: the Run value is one per user, and the
        // tests of this window run in parallel processes.
        state_ = std::make_unique<jov::testing::ScopedEnv>("JOV_STATE_DIR", root_ + "/state");
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root_));
        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        ClientConfigManager::GetInstance().SaveConfig(std::string("Language"), std::string("en"));
        LanguageManager::GetInstance().Init();
        registry_.Set(&users_);
        registry_.Set(&boxes_);
        ASSERT_TRUE(users_.UpdateUserSetting(L"alice", kUser, L"1"));
        ASSERT_NE(nullptr, main_.hwnd);
    }
    void TearDown() override {
        for (int vk : {VK_CONTROL, VK_SHIFT, VK_MENU}) JovSetKeyState(vk, false);
        CSystemOperate::DeleteStartupRun();
        FileOps::SetProgramFolder(programBefore_);
        state_.reset();
        TempFolderTest::TearDown();
    }

    // Opens the window over the main window and runs `drive` on a second
    // thread with the window's handle; returns when the window has closed
    // (`drive` closes it, or the window closes itself).
    void Open(const std::function<void(HWND)>& drive) {
        jov::testing::ShowModalAndDrive(
            L"CUserSettingWindow", [&] { users_.CreateSettingWindow(main_.hwnd); },
            [&] {
                HWND window = Auto::FindTopWindow(L"CUserSettingWindow", nullptr);
                ASSERT_NE(nullptr, window);
                drive(window);
                if (!Auto::WaitForWindowGone(window, 0)) {
                    Auto::Close(window);
                    EXPECT_TRUE(Auto::WaitForWindowGone(window));
                }
            });
    }

    // Keys as the keyboard sends them: the live state changes, then the
    // message is queued to the window; the state stays until released.
    static void Down(HWND window, int vk) {
        JovSetKeyState(vk, true);
        PostMessageW(window, vk == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1);
    }
    static void Up(HWND window, int vk) {
        JovSetKeyState(vk, false);
        PostMessageW(window, vk == VK_MENU ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    }
    // Everything queued to the window before has been handled.
    static void Settle(HWND window) {
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [](CPaintManagerUI&) { return true; }));
    }
    // The shortcuts page, and the user's click into one of its edits. The
    // shipped skin hides the screen-capture row; a skin may show it.
    static void Focus(HWND window, const wchar_t* edit) {
        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"fastoptbtn"));
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [edit](CPaintManagerUI& pm) {
                      CControlUI* control = pm.FindControl(edit);
                      if (control == nullptr) return false;
                      if (CControlUI* row = control->GetParent()) row->SetVisible(true);
                      pm.SetFocus(control);
                      return pm.GetFocus() == control;
                  }));
    }

    tagUserSetting Stored() {
        tagUserSetting setting;
        EXPECT_TRUE(CUserSettingStore::GetUserSetting(kUser, &setting));
        return setting;
    }

    std::wstring programBefore_;
    std::unique_ptr<jov::testing::ScopedEnv> state_;
    MainWindow main_;
    jov::testing::TestRegistry registry_;
    CUsersFacade users_{&registry_};
    CMessageBoxFacade boxes_{nullptr};
};

}  // namespace jov::testing::settingwindow
