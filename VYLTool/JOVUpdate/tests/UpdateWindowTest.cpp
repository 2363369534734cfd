// The updater's progress window and its tray icon, driven as a user would.
#include "CUpdateProgressWindow.h"
#include "ModalDriver.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

namespace {

using DuiLib::CUIAutomation;

class UpdateWindowTest : public setup_test::SandboxTest {
protected:
    static void SetUpTestSuite() {
        const std::string language = jov::testing::Read(SETUP_LANGUAGE_FILE);
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(language.data(), language.size(),
                                                                                   L"lan_en.xml"));
    }
    void Run(CUpdateProgressWindow::Blocked blocked, const std::function<void(HWND)>& drive) {
        CVersionParam params;
        params.localVersion = L"1.0.0";
        params.updateVersion = L"1.1.0";
        params.packagePath = W(P("program/tmp/JOVCUpdate.zip"));
        jov::testing::ShowModalAndDrive(
            CUpdateProgressWindow::kClassName,
            [&] {
                auto* window = new CUpdateProgressWindow(params, W(P("program")), blocked);
                ASSERT_NE(nullptr, window->Create(nullptr, L"JOVGames Client Update", 0x81, WS_EX_TOOLWINDOW));
                window->ShowWindow(true);
                DuiLib::CPaintManagerUI::MessageLoop();
            },
            [&] {
                HWND window = CUIAutomation::FindTopWindow(CUpdateProgressWindow::kClassName, nullptr);
                ASSERT_NE(nullptr, window);
                drive(window);
            });
    }
};

// Another updater on the folder: the window says so and can be closed; the
// tray icon goes with it.
TEST_F(UpdateWindowTest, AnotherUpdaterLeavesAMessageAndAClosableWindow) {
    Run(CUpdateProgressWindow::Blocked::AnotherUpdater, [](HWND window) {
        EXPECT_EQ(L"Another update of this installation is already running.",
                  CUIAutomation::GetState(window, L"progresslabel").text);
        EXPECT_TRUE(CUIAutomation::GetState(window, L"closebtn").enabled);
        EXPECT_EQ(1u, JovTrayIcons().size());
        EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"closebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    EXPECT_TRUE(JovTrayIcons().empty());
}

// Minimising hides the window and shows the balloon; a double-click on the
// icon brings the window back.
TEST_F(UpdateWindowTest, MinimiseToTheBalloonAndBackOnADoubleClick) {
    Run(CUpdateProgressWindow::Blocked::AnotherUpdater, [](HWND window) {
        ASSERT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"minbtn"));
        EXPECT_FALSE(IsWindowVisible(window));
        const auto icons = JovTrayIcons();
        ASSERT_EQ(1u, icons.size());
        EXPECT_EQ(127u, icons[0].id);
        EXPECT_EQ(L"Installing JOV Games client 1.1.0...", icons[0].info);
        EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), icons[0].infoFlags);
        PostMessageW(window, WM_TRAY_NOTIFY, 127, 0x0203);
        // A task runs after the posted message: the icon's message is handled.
        EXPECT_EQ(CUIAutomation::Result::Done,
                  CUIAutomation::Run(window, [](DuiLib::CPaintManagerUI&) { return true; }));
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"closebtn"));
    });
}

// A refused package leaves the folder whole: the player is told why in a box
// over the window, then the client is started again; when it cannot be, the
// window says so and stays until the user closes it.
TEST_F(UpdateWindowTest, AClientThatCannotBeStartedAgainIsToldAndTheWindowStays) {
    File("program/JOVCConfig.fig", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VYLSystem>\n"
                                   "\t<Version Value=\"1.0.0\" />\n</VYLSystem>\n");
    Run(CUpdateProgressWindow::Blocked::AnotherUpdater, [](HWND window) {
        // As the apply step tells of a package it cannot unpack; the folder
        // has no client to start.
        PostMessageW(window, WM_UNZIP_FAILED, static_cast<WPARAM>(CUnZipUpdate::Fault::Package), 0);
        HWND box = CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(L"Update Error", CUIAutomation::GetState(box, L"textTitle").text);
        EXPECT_EQ(L"The update package could not be unpacked. Your installed version is unchanged.",
                  CUIAutomation::GetState(box, L"content").text);
        EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(box, L"errorokbtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(box));
        // A task runs after the box: the refusal is handled.
        ASSERT_EQ(CUIAutomation::Result::Done,
                  CUIAutomation::Run(window, [](DuiLib::CPaintManagerUI&) { return true; }));
        EXPECT_EQ(L"JOV Games could not be started again. Please start it from its shortcut.",
                  CUIAutomation::GetState(window, L"progresslabel").text);
        EXPECT_TRUE(CUIAutomation::GetState(window, L"closebtn").enabled);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"closebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    EXPECT_NE(std::string::npos,
              jov::testing::Read(P("program/JOVCConfig.fig")).find("<RefusedUpdateVersion Value=\"1.1.0\""));
}

TEST(TrayRectTest, WithoutANotificationAreaTheScreensCorner) {
    Q7C::CTrayIcon tray;
    RECT rect{};
    ASSERT_TRUE(tray.GetTrayRect(rect));
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(width - 40, rect.left);
    EXPECT_EQ(height - 20, rect.top);
    EXPECT_EQ(width, rect.right);
    EXPECT_EQ(height, rect.bottom);
}

}  // namespace
