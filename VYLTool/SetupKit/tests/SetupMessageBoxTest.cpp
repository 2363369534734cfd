// The setup programs' message boxes, shown modally and answered as a user would.
#include "CSetupMessageBox.h"
#include "ModalDriver.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using DuiLib::CUIAutomation;
using jov::testing::ShowModalAndDrive;

// Shows the installer's and the uninstaller's boxes and checks their texts, their visible page and
// the result each way of closing gives. A test hands ShowModalAndDrive two functions: one opens
// the box and keeps its result, the other finds the window, inspects controls by name and clicks a
// button. The result is compared after that call has returned. The tests share the language loaded
// once for the suite.
class SetupMessageBoxTest : public ::testing::Test {
protected:
    // The tests expect English button texts that they do not pass in, such as "Continue" and
    // "Retry", so the language has to be loaded before the first box opens.
    static void SetUpTestSuite() {
        const std::string language = jov::testing::Read(SETUP_LANGUAGE_FILE);
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(language.data(), language.size(),
                                                                                   L"lan_en.xml"));
    }
    // Searches by window class with no title, so one lookup serves boxes with different titles.
    // The tests check the handle for null before they use it.
    static HWND Box() { return CUIAutomation::FindTopWindow(setup::CMessageBoxWindowBase::kClassName, nullptr); }
};

TEST_F(SetupMessageBoxTest, InstallerContentPageWithTheSkinsButtonTexts) {
    setup::CInstallerMessageBox box;
    int result = -1;
    ShowModalAndDrive(
        setup::CMessageBoxWindowBase::kClassName,
        [&] { result = box.CreateMessageBoxWindow(1, L"Install", L"Disk is full", nullptr); },
        [&] {
            HWND window = Box();
            ASSERT_NE(nullptr, window);
            EXPECT_EQ(L"Install", CUIAutomation::GetWindowTitle(window));
            EXPECT_EQ(L"Install", CUIAutomation::GetState(window, L"textTitle").text);
            EXPECT_EQ(L"Disk is full", CUIAutomation::GetState(window, L"content").text);
            // For the installer's box, kind 1 selects tab index 1, the page with the content text
            // and the two error buttons.
            EXPECT_EQ(1, CUIAutomation::GetState(window, L"settingtab").curSel);
            // This overload is given no button texts, so the box supplies both itself.
            EXPECT_EQ(L"Continue", CUIAutomation::GetState(window, L"errorokbtn").text);
            EXPECT_EQ(L"Cancel", CUIAutomation::GetState(window, L"errorcanclebtn").text);
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"errorokbtn"));
        });
    EXPECT_EQ(setup::kAffirmative, result);
}

TEST_F(SetupMessageBoxTest, InstallerButtonTextsGivenByTheCaller) {
    setup::CInstallerMessageBox box;
    int result = -1;
    ShowModalAndDrive(
        setup::CMessageBoxWindowBase::kClassName,
        [&] { result = box.CreateMessageBoxWindow(1, L"Install", L"Newer version", L"Install", L"Quit", nullptr); },
        [&] {
            HWND window = Box();
            ASSERT_NE(nullptr, window);
            // The caller's texts take the place of "Continue" and "Cancel" on the same two
            // buttons.
            EXPECT_EQ(L"Install", CUIAutomation::GetState(window, L"errorokbtn").text);
            EXPECT_EQ(L"Quit", CUIAutomation::GetState(window, L"errorcanclebtn").text);
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"errorcanclebtn"));
        });
    EXPECT_EQ(setup::kOther, result);
}

// A notice has nothing to choose: the text and one OK, which closes it.
TEST_F(SetupMessageBoxTest, ANoticeShowsItsTextAndOneButton) {
    setup::CInstallerMessageBox box;
    int result = -1;
    ShowModalAndDrive(
        setup::CMessageBoxWindowBase::kClassName,
        [&] { result = box.ShowNotice(L"Update Error", L"Version 2 could not start.", nullptr); },
        [&] {
            HWND window = Box();
            ASSERT_NE(nullptr, window);
            EXPECT_EQ(L"Update Error", CUIAutomation::GetState(window, L"textTitle").text);
            EXPECT_EQ(L"Version 2 could not start.", CUIAutomation::GetState(window, L"content").text);
            // A notice uses the same page as the installer's error box, with the second button
            // hidden.
            EXPECT_EQ(1, CUIAutomation::GetState(window, L"settingtab").curSel);
            EXPECT_EQ(L"OK", CUIAutomation::GetState(window, L"errorokbtn").text);
            EXPECT_TRUE(CUIAutomation::GetState(window, L"errorokbtn").visible);
            EXPECT_FALSE(CUIAutomation::GetState(window, L"errorcanclebtn").visible);
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"errorokbtn"));
        });
    EXPECT_EQ(setup::kAffirmative, result);
}

TEST_F(SetupMessageBoxTest, UninstallerRetryPage) {
    setup::CUninstallerMessageBox box;
    int result = -1;
    ShowModalAndDrive(
        setup::CMessageBoxWindowBase::kClassName,
        [&] { result = box.CreateMessageBoxWindow(2, L"Uninstall", L"The client still runs", nullptr); },
        [&] {
            HWND window = Box();
            ASSERT_NE(nullptr, window);
            // Kind and tab index differ here: the uninstaller's kind 2 shows tab index 1. Check
            // the mapping of each box before adding a kind.
            EXPECT_EQ(1, CUIAutomation::GetState(window, L"settingtab").curSel);
            EXPECT_EQ(L"The client still runs", CUIAutomation::GetState(window, L"okcanclecontent").text);
            // The message goes to the text control of the shown page; the one for yes/no questions
            // must stay empty.
            EXPECT_EQ(L"", CUIAutomation::GetState(window, L"yesnocontent").text);
            // The buttons of the shown page: "Retry" and "Cancel".
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Run(window, [](DuiLib::CPaintManagerUI& pm) {
                // The button is looked up inside the page, not in the whole window, so an "okbtn"
                // on another page cannot be taken by mistake.
                auto* page = static_cast<DuiLib::CContainerUI*>(
                    static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"settingtab"))->GetItemAt(1));
                auto* ok = page->FindSubControl(L"okbtn");
                // Returning false reports a missing button or a wrong text before any click is
                // sent.
                if (ok == nullptr || ok->GetText() != L"Retry") return false;
                pm.SendNotify(ok, DUI_MSGTYPE_CLICK);
                return true;
            }));
        });
    EXPECT_EQ(setup::kAffirmative, result);
}

// Closing either box with its close button gives the other result.
TEST_F(SetupMessageBoxTest, TheCloseButtonGivesOne) {
    setup::CInstallerMessageBox installer;
    setup::CUninstallerMessageBox uninstaller;
    // The entries mix both boxes and several kinds. Each box object is shown twice, so a box must
    // also work again after it has been closed.
    const std::function<int()> shows[] = {
        [&] { return installer.CreateMessageBoxWindow(0, L"A", L"", nullptr); },
        [&] { return installer.CreateMessageBoxWindow(2, L"B", L"", nullptr); },
        [&] { return uninstaller.CreateMessageBoxWindow(1, L"C", L"Remove?", nullptr); },
        [&] { return uninstaller.CreateMessageBoxWindow(3, L"D", L"Done", nullptr); },
    };
    for (const auto& show : shows) {
        int result = -1;
        ShowModalAndDrive(
            setup::CMessageBoxWindowBase::kClassName, [&] { result = show(); },
            [&] {
                // The window is looked up anew each round, as each show needs its own handle.
                HWND window = Box();
                ASSERT_NE(nullptr, window);
                EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, L"closebtn"));
            });
        EXPECT_EQ(setup::kOther, result);
    }
}

}  // namespace
