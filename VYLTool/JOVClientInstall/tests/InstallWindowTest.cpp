// The installer's main window in process: the agreement option and the
// install button, the folder picker and the free-space line.
#include "InstallWindows.h"
#include "ModalDriver.h"
#include "SandboxFixture.h"
#include "SetupConfig.h"

#include <gtest/gtest.h>

namespace {

using DuiLib::CUIAutomation;

class InstallWindowTest : public setup_test::SandboxTest {
protected:
    static void SetUpTestSuite() {
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(171), L"ZIPRES");
        ASSERT_NE(nullptr, found);
        HGLOBAL data = LoadResource(nullptr, found);
        ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(LockResource(data), SizeofResource(nullptr, found)));
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguage(L"lan_en.xml"));
    }
};

TEST_F(InstallWindowTest, AgreementFolderAndFreeSpace) {
    jovinstall::CInstallMainWindow window;
    jov::testing::ShowModalAndDrive(
        jovinstall::CInstallMainWindow::kClassName,
        [&] {
            ASSERT_NE(nullptr, window.Create(nullptr, L"JOVGames Setup", 0x96C80000u, 0x300));
            window.ShowModal();
        },
        [&] {
            HWND main = CUIAutomation::FindTopWindow(jovinstall::CInstallMainWindow::kClassName, nullptr);
            ASSERT_NE(nullptr, main);
            EXPECT_FALSE(CUIAutomation::GetState(main, L"installdirtext").enabled);
            EXPECT_FALSE(CUIAutomation::GetState(main, L"languagecombo").visible);
            // Unticking the agreement disables the install button; ticking enables it.
            EXPECT_TRUE(CUIAutomation::GetState(main, L"installbtn").enabled);
            CUIAutomation::Click(main, L"readopt");
            EXPECT_FALSE(CUIAutomation::GetState(main, L"readopt").selected);
            EXPECT_FALSE(CUIAutomation::GetState(main, L"installbtn").enabled);
            CUIAutomation::Click(main, L"readopt");
            EXPECT_TRUE(CUIAutomation::GetState(main, L"installbtn").enabled);

            // The picker: a folder that does not exist yet counts the space of
            // the nearest one that does.
            EXPECT_EQ(CUIAutomation::Result::ModalRunning, CUIAutomation::Click(main, L"changedirbtn"));
            HWND picker = CUIAutomation::FindTopWindow(jovinstall::CFolderPickerWindow::kClassName, nullptr);
            ASSERT_NE(nullptr, picker);
            EXPECT_EQ(L"Select the install folder", CUIAutomation::GetState(picker, L"textTitle").text);
            const std::wstring chosen = W(P("games/not/yet"));
            CUIAutomation::Run(picker, [&](DuiLib::CPaintManagerUI& pm) {
                pm.FindControl(L"folderedit")->SetText(chosen.c_str());
                return true;
            });
            CUIAutomation::Click(picker, L"okbtn");
            ASSERT_TRUE(CUIAutomation::WaitForWindowGone(picker));
            EXPECT_EQ(chosen, CUIAutomation::GetState(main, L"installdirtext").text);
            const std::wstring space = CUIAutomation::GetState(main, L"installinfo").text;
            // This machine's temporary folder has room; the line says how much.
            EXPECT_EQ(0u, space.rfind(L"Space required: 200 MB. Space available: ", 0)) << space;
            CUIAutomation::Click(main, L"closebtn");
        });
}

}  // namespace
