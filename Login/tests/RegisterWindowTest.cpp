// The register window: its checks of the input, and a registration that
// logs the new account in through the login window.
#include "CRegisterWindow.h"

#include "CCharacterConversion.h"
#include "CLoginFacade.h"
#include "CLoginWindow.h"
#include "CSettings.h"
#include "CUserSettingStore.h"
#include "CUsersFacade.h"
#include "CVYLConfig.h"
#include "FacadeTestSupport.h"
#include "ModalDriver.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "TempFolder.h"
#include "WaitForControl.h"
#include "tagUserSetting.h"

#include <UIlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

using DuiLib::CUIAutomation;

namespace {

// One row of the input check table. `name` becomes the last part of the generated test name, so it
// must be unique and made of letters and digits only. In `failing`, true marks a check that is
// expected to fail.
struct CheckCase {
    const char* name;
    std::wstring account;
    std::wstring password;
    bool consent;
    CRegisterWindow::Checks failing;
};

// Builds an expected result with the arguments in the order accountEmpty, accountInvalid,
// passwordEmpty, passwordShort, noConsent. All five are plain bools, so swapped arguments would
// still compile and quietly change what a case expects.
CRegisterWindow::Checks Failing(bool accountEmpty, bool accountInvalid, bool passwordEmpty, bool passwordShort,
                                bool noConsent) {
    CRegisterWindow::Checks checks;
    checks.accountEmpty = accountEmpty;
    checks.accountInvalid = accountInvalid;
    checks.passwordEmpty = passwordEmpty;
    checks.passwordShort = passwordShort;
    checks.noConsent = noConsent;
    return checks;
}

class RegisterChecks : public ::testing::TestWithParam<CheckCase> {};

// Compares flag by flag, so a case fails both when an expected flag is missing and when an extra
// one is set. CheckInput is called on the class itself, so no window, skin or language file is
// needed here.
TEST_P(RegisterChecks, EveryFailingCheckIsReported) {
    const CheckCase& c = GetParam();
    const CRegisterWindow::Checks got = CRegisterWindow::CheckInput(c.account, c.password, c.consent);
    EXPECT_EQ(c.failing.accountEmpty, got.accountEmpty);
    EXPECT_EQ(c.failing.accountInvalid, got.accountInvalid);
    EXPECT_EQ(c.failing.passwordEmpty, got.passwordEmpty);
    EXPECT_EQ(c.failing.passwordShort, got.passwordShort);
    EXPECT_EQ(c.failing.noConsent, got.noConsent);
    // Passed() is called on both sides, which ties the summary to the single flags: it must agree
    // for the one accepted row as well as for the refused ones.
    EXPECT_EQ(c.failing.Passed(), got.Passed());
}

// Each refused row but the last breaks one rule and keeps the other inputs valid, so a wrong flag
// points to its rule. Eight characters are enough for a password and seven are not. In
// AllThreeWrong the empty account sets accountEmpty but not accountInvalid, and the empty password
// sets passwordEmpty but not passwordShort: an empty field is reported as empty only.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterChecks,
    ::testing::Values(
        CheckCase{"TwoCharactersBeforeTheAtOneAfterADotAndOneMore", L"ab@c.d", L"12345678", true,
                  Failing(false, false, false, false, false)},
        CheckCase{"OneCharacterBeforeTheAt", L"a@jovgames.test", L"12345678", true, Failing(false, true, false, false, false)},
        CheckCase{"NoDotPartAfterTheAt", L"player@localhost", L"12345678", true, Failing(false, true, false, false, false)},
        CheckCase{"BeginsWithAnUnderscore", L"_player@jovgames.test", L"12345678", true,
                  Failing(false, true, false, false, false)},
        CheckCase{"BeginsWithAHyphen", L"-player@jovgames.test", L"12345678", true,
                  Failing(false, true, false, false, false)},
        CheckCase{"SevenCharacterPassword", L"player@jovgames.test", L"1234567", true,
                  Failing(false, false, false, true, false)},
        CheckCase{"NoConsent", L"player@jovgames.test", L"12345678", false, Failing(false, false, false, false, true)},
        CheckCase{"AllThreeWrong", L"", L"", false, Failing(true, false, true, false, true)}),
    [](const auto& info) { return std::string(info.param.name); });

std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

// Runs the real login and register windows against a local `standIn` for the site, with the
// configuration in a temporary folder. The facades take the address of `registry`, so it is
// declared before them: members are built in this order and destroyed in reverse, which keeps the
// registry alive for as long as the facades.
class RegisterWindowTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        DuiLib::CPaintManagerUI::SetResourcePath(W(JOV_SKIN_DIR).c_str());
        // The tests compare messages with their English wording, so the English texts are loaded
        // before a window is created. ASSERT ends the set-up here if the file cannot be loaded.
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml")));
        const std::string folder = root_ + "/";
        // A small client configuration with an empty LastLoginUser. It and the settings file are
        // both written to root_ before the ProgramFolderScope for that folder is made.
        jov::testing::Write(folder + "JOVCConfig.fig",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VYLSystem>\n\t<Version Value=\"1.0.0\" />\n"
                            "\t<LastLoginUser Value=\"\" />\n\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\n"
                            "\t<ToolTip Value=\"0\" />\n</VYLSystem>\n");
        standIn.Start();
        standIn.WriteSettingsFile(root_);
        programFolder = std::make_unique<jov::testing::ProgramFolderScope>(root_);
        // Both facades are entered in the registry that they were built with, before a test opens
        // a window.
        registry.Set(&facade);
        registry.Set(&users);
    }
    void TearDown() override {
        standIn.Stop();
        // The scope refers to root_, so it ends before the base class tears the temporary folder
        // down.
        programFolder.reset();
        TempFolderTest::TearDown();
    }

    // The login window with its register window open over it; `drive` gets both.
    void WithRegisterWindow(const std::function<void(HWND login, HWND reg)>& drive) {
        // The second argument opens the login window and the third drives it while it is open. The
        // checks that a test makes after this call therefore see the state left once the windows
        // are done.
        jov::testing::ShowModalAndDrive(_T("JOVCLoginWindow"), [&] { facade.CreateLoginWindow(false); }, [&] {
            HWND login = CUIAutomation::FindTopWindow(_T("JOVCLoginWindow"), _T("JOVLogin"));
            ASSERT_NE(nullptr, login);
            // The click opens the register window, which runs its own modal loop inside the
            // click's handler. The expected result is therefore ModalRunning, not Done.
            EXPECT_EQ(CUIAutomation::Result::ModalRunning, CUIAutomation::Click(login, _T("registerbtn")));
            HWND reg = CUIAutomation::FindTopWindow(_T("CRegisterWindow"), _T("JOVReg"));
            // A failing ASSERT returns from this lambda only, not from the test that called
            // WithRegisterWindow; `drive` is then skipped, so it never gets a null window.
            ASSERT_NE(nullptr, reg);
            drive(login, reg);
        });
    }

    std::unique_ptr<jov::testing::ProgramFolderScope> programFolder;
    jov::testing::OperatorStandIn standIn{CSettings::Get("SignSecret")};
    jov::testing::TestRegistry registry;
    CLoginFacade facade{&registry};
    CUsersFacade users{&registry};
};

// Follows a registration to its end: the register window sends the account, the reply logs it in,
// and both windows close. Afterwards the facade's login result, the account held by `standIn` and
// the saved user setting must all agree.
TEST_F(RegisterWindowTest, ANewAccountIsLoggedInFromTheRegistrationReply) {
    WithRegisterWindow([&](HWND login, HWND reg) {
        EXPECT_FALSE(IsWindowVisible(login)) << "the login window steps aside";
        CUIAutomation::TypeText(reg, _T("usernameedit"), L"newbie@jovgames.test");
        CUIAutomation::TypeText(reg, _T("passwordedit"), L"longenough");
        // The click ticks the consent option. Without it the input check sets noConsent, and the
        // registration is not sent.
        CUIAutomation::Click(reg, _T("privacyopt"));
        CUIAutomation::Click(reg, _T("regbtn"));
        // The windows close some time after the click, once the reply has been handled, so the
        // test waits for each of them instead of looking once.
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(reg));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(login));
    });
    ASSERT_TRUE(facade.GetLoginResult());
    // The user id is read from the account that `standIn` holds, not written into the test. The id
    // that the facade reports must match it.
    auto account = standIn.FindAccount("newbie@jovgames.test");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(W(account->userId), facade.GetUId());
    EXPECT_TRUE(standIn.RequestsTo("/client/login.action").empty()) << "no second request";
    tagUserSetting setting;
    // The setting is looked up by user id, while its UserName holds the address that was typed.
    // This shows that the registration path also stores the account locally.
    ASSERT_TRUE(users.GetUserSetting(W(account->userId).c_str(), &setting));
    EXPECT_STREQ(L"newbie@jovgames.test", setting.UserName);
}

// The form is left untouched: no account, no password and no consent. All three messages must
// appear after a single click, which shows that checking does not stop at the first failure.
TEST_F(RegisterWindowTest, WrongInputShowsEveryMessageAndSendsNothing) {
    WithRegisterWindow([&](HWND login, HWND reg) {
        CUIAutomation::Click(reg, _T("regbtn"));
        EXPECT_EQ(L"Account can not be empty!", CUIAutomation::GetState(reg, _T("usererrormsg")).text);
        EXPECT_EQ(L"Password can not be empty!", CUIAutomation::GetState(reg, _T("passworderrormsg")).text);
        EXPECT_TRUE(CUIAutomation::GetState(reg, _T("privacyerrormsgblock")).visible);
        // The button must remain usable after a failed check, so that the user can correct the
        // input and try again.
        EXPECT_TRUE(CUIAutomation::GetState(reg, _T("regbtn")).enabled);
        // Closing the register window ends the whole login, unlike "loginbtn", which leads back to
        // the login window.
        CUIAutomation::Click(reg, _T("closebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(login)) << "the login window closes with it";
    });
    EXPECT_TRUE(standIn.RequestsTo("/client/register.action").empty());
    EXPECT_FALSE(facade.GetLoginResult()) << "closing the register window closed the login window too";
}

// The input passes the local checks, so the request is sent and the refusal comes from `standIn`.
// Its text must appear in the same control that shows the local account errors.
TEST_F(RegisterWindowTest, ARefusedRegistrationShowsTheSitesMessage) {
    WithRegisterWindow([&](HWND, HWND reg) {
        CUIAutomation::TypeText(reg, _T("usernameedit"), L"player@jovgames.test");
        CUIAutomation::TypeText(reg, _T("passwordedit"), L"longenough");
        CUIAutomation::Click(reg, _T("privacyopt"));
        CUIAutomation::Click(reg, _T("regbtn"));
        // Two waits are needed: the request reaches `standIn` first, and the window shows the
        // message only after the reply has come back. Reading the text right after the request
        // could be too early.
        ASSERT_TRUE(standIn.WaitForRequests("/client/register.action", 1));
        EXPECT_TRUE(jov::testing::WaitForControl(reg, _T("usererrormsg"), [](const auto& s) { return s.visible; }));
        EXPECT_EQ(L"This email is already registered", CUIAutomation::GetState(reg, _T("usererrormsg")).text);
        CUIAutomation::Click(reg, _T("closebtn"));
    });
    EXPECT_FALSE(facade.GetLoginResult());
}

// The register window goes away and the hidden login window returns. The test then closes the
// login window itself, and the login result must still be false.
TEST_F(RegisterWindowTest, BackToLoginShowsTheLoginWindowAgain) {
    WithRegisterWindow([&](HWND login, HWND reg) {
        CUIAutomation::Click(reg, _T("loginbtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(reg));
        EXPECT_TRUE(IsWindowVisible(login));
        CUIAutomation::Click(login, _T("closebtn"));
    });
    EXPECT_FALSE(facade.GetLoginResult());
}

// The consent sentence and its error message, built by the window from the
// language's words, stand inside the window in every language: they wrap
// into more lines (17 pixels each for the sentence, 15 for the message)
// instead of running past the edge, and no text of the window is cut.
TEST_F(RegisterWindowTest, ConsentTextsWrapInsideTheWindowInEveryLanguage) {
    // A new pair of windows is opened for each language, because the consent lines are built from
    // the words of the language that is current at that time.
    for (const wchar_t* code : {L"cn", L"de", L"en", L"es", L"fr", L"pl", L"pt", L"tc"}) {
        // Turns the two wide letters of the code into a narrow string, so that a failure names its
        // language. This works because the codes are plain ASCII.
        SCOPED_TRACE(std::string(code, code + 2));
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguage((L"Language/lan_" + std::wstring(code) + L".xml").c_str()));
        DuiLib::CResourceManager::GetInstance().SetLanguage(code);
        WithRegisterWindow([&](HWND, HWND reg) {
            // A click on the empty form makes the consent error visible, so that the message is
            // laid out and can be measured along with the sentence.
            CUIAutomation::Click(reg, _T("regbtn"));
            ASSERT_TRUE(CUIAutomation::GetState(reg, _T("privacyerrormsgblock")).visible);
            EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Run(reg, [&](DuiLib::CPaintManagerUI& pm) {
                RECT client{};
                ::GetClientRect(pm.GetPaintWindow(), &client);
                // Lays out the whole tree for the present client area first, so that the heights
                // and positions read below belong to the final arrangement.
                pm.GetRoot()->SetPos(client, false);
                auto* sentence = static_cast<DuiLib::CContainerUI*>(pm.FindControl(_T("privacyBlock")));
                auto* message = static_cast<DuiLib::CContainerUI*>(pm.FindControl(_T("privacyerrormsgblock")));
                // Each item of the block is one line, so the height must follow the line count:
                // three lines give 51 pixels for the sentence and 45 for the message.
                EXPECT_EQ(17 * sentence->GetCount(), sentence->GetFixedHeight());
                EXPECT_EQ(15 * message->GetCount(), message->GetFixedHeight());
                std::wstring words;
                for (int i = 0; i < message->GetCount(); ++i) {
                    EXPECT_EQ(15, message->GetItemAt(i)->GetFixedHeight());
                    // The line texts are joined without adding anything. If wrapping dropped the
                    // space at a break, the words on both sides of it would merge and the
                    // comparison below would fail.
                    words += message->GetItemAt(i)->GetText().GetData();
                }
                // The message is all there, word for word.
                std::wistringstream all(DuiLib::CResourceManager::GetInstance().GetText(_T("id_agree_terms")).GetData()),
                    shown(words);
                // Reading through stream iterators splits both texts at white space, so the words
                // and their order must match, while the amount of space between them does not
                // matter.
                EXPECT_EQ(std::vector<std::wstring>(std::istream_iterator<std::wstring, wchar_t>(all), {}),
                          std::vector<std::wstring>(std::istream_iterator<std::wstring, wchar_t>(shown), {}));
                std::vector<DuiLib::CControlUI*> controls{pm.GetRoot()};
                // Collects every control, level by level, by appending children to the list being
                // walked. It uses an index because push_back may move the elements and would make
                // an iterator invalid. GetInterface gives null for a control that is not a
                // container, so such a control adds nothing.
                for (size_t i = 0; i < controls.size(); ++i)
                    if (auto* box = static_cast<DuiLib::CContainerUI*>(controls[i]->GetInterface(_T("Container"))))
                        for (int k = 0; k < box->GetCount(); ++k) controls.push_back(box->GetItemAt(k));
                for (DuiLib::CControlUI* c : controls) {
                    DuiLib::CRenderEngine::TextPlacement at;
                    // Controls for which no text placement is available have nothing to measure
                    // and are passed over.
                    if (!DuiLib::CRenderEngine::GetTextPlacement(c, at)) continue;
                    // Without a font for the script the width still tells.
                    const bool fits = at.bMissingGlyphs ? at.FitsAcross() && !at.bWordBroken : at.Fits();
                    EXPECT_TRUE(fits) << CCharacterConversion::GetUtf8FromeUnicode(at.sText.GetData())
                                      << " from " << at.rcDrawn.left << " to " << at.rcDrawn.right << ", shown to "
                                      << at.rcVisible.right;
                }
                return true;
            }));
            CUIAutomation::Click(reg, _T("closebtn"));
        });
    }
    // The resource manager is shared by the whole process. SetUp reloads the English texts but
    // does not set the language code, so both are put back here for the tests that follow.
    DuiLib::CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml"));
    DuiLib::CResourceManager::GetInstance().SetLanguage(_T("en"));
}

}  // namespace
