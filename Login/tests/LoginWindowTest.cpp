// The login window against the stand-in's account site: what a login
// stores, the automatic login with a remembered token, failures shown to
// the user, the remembered users and the external-account hand-off.
#include "CLoginWindow.h"

#include "CCharacterConversion.h"
#include "CLoginFacade.h"
#include "CLoginedUsersListWindow.h"
#include "CSettings.h"
#include "CUserSettingStore.h"
#include "CUsersFacade.h"
#include "CVYLConfig.h"
#include "ChildProcessLines.h"
#include "FacadeTestSupport.h"
#include "ModalDriver.h"
#include "OperatorStandIn.h"
#include "ScopedEnv.h"
#include "ProgramFolderScope.h"
#include "TempFolder.h"
#include "WaitForControl.h"
#include "tagUserSetting.h"

#include <UIlib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using DuiLib::CUIAutomation;

namespace {

namespace fs = std::filesystem;
using jov::testing::OperatorStandIn;
using jov::testing::RouteMode;

std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

// SetUp writes this anew for each test, so the LastLoginUser that one login saves does not reach
// the next test.
const char* kConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VYLSystem>\n\t<Version Value=\"1.0.0\" />\n"
    "\t<LastLoginUser Value=\"\" />\n\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\n"
    "\t<ToolTip Value=\"0\" />\n</VYLSystem>\n";

class LoginWindowTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        DuiLib::CPaintManagerUI::SetResourcePath(W(JOV_SKIN_DIR).c_str());
        // The tests compare the English messages word for word, so this language has to load.
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml")));
        // Ends in a slash, so the tests append relative paths such as "Users/10001" directly.
        folder = root_ + "/";
        jov::testing::Write(folder + "JOVCConfig.fig", kConfig);
        standIn.Start();
        standIn.WriteSettingsFile(root_);
        programFolder = std::make_unique<jov::testing::ProgramFolderScope>(root_);
        // A name of its own: the window ends every process of the program's
        // name, and tests running beside this one start theirs too.
        static int copies = 0;
        // The process id keeps test programs that run side by side apart, and the counter does so
        // for the tests within one process: the second test in process 4711 gets
        // "ThirdLogin-4711-2".
        const std::string program =
            root_ + "/ThirdLogin-" + std::to_string(::getpid()) + "-" + std::to_string(++copies);
        // This overload throws if the target exists or the source is missing, which gtest reports
        // as a failure of the test.
        fs::copy_file(jov::testing::SiblingProgram("LoginThirdLoginPeer"), program);
        // A static setting that outlives the fixture, which is why TearDown takes it back.
        CLoginWindow::SetThirdLoginProgramForTesting(W(program));
        registry.Set(&facade);
        registry.Set(&users);
    }
    void TearDown() override {
        standIn.Stop();
        CLoginWindow::SetThirdLoginProgramForTesting(L"");
        programFolder.reset();
        TempFolderTest::TearDown();
    }

    // Shows the modal window here while `drive` acts on it from a thread of
    // its own (it gets the window, null when none appeared).
    void ShowAndDrive(bool autoLogin, const std::function<void(HWND)>& drive) {
        // The modal call returns once the window is gone, so each drive in these tests ends with a
        // click on closebtn or with a login that closes the window. The null check on the window
        // is left to the tests.
        jov::testing::ShowModalAndDrive(_T("JOVCLoginWindow"), [&] { facade.CreateLoginWindow(autoLogin); }, [&] {
            if (drive) drive(CUIAutomation::FindTopWindow(_T("JOVCLoginWindow"), _T("JOVLogin")));
        });
    }

    // A user remembered on this machine, as an earlier login left it.
    void Remember(const std::wstring& userId, const std::wstring& userName, const std::wstring& password,
                  const std::wstring& token, bool autoLogin) {
        // The user's settings have to exist before single values can be set in them.
        ASSERT_TRUE(users.InitUserSetting(userId.c_str()));
        users.SetUserSetting(userId.c_str(), L"UserName", userName.c_str());
        users.SetUserSetting(userId.c_str(), L"Password", password.c_str());
        std::wstring cipher;
        // The token goes through the same encryption whose counterpart the tests use to read a
        // stored login, so callers pass it in plain form.
        ASSERT_TRUE(CLoginWindow::PasswordEncrypt(token, cipher));
        users.SetUserSetting(userId.c_str(), L"LoginToken", cipher.c_str());
        users.SetUserSetting(userId.c_str(), L"AutoLogin", autoLogin ? L"1" : L"0");
        // Each call overwrites this entry, so with several users the one remembered last is the
        // one the window starts with.
        ASSERT_TRUE(CVYLConfig().SaveConfig(L"LastLoginUser", userId));
    }

    // Returns a value, and ASSERT works only in void functions, hence the EXPECT. When the
    // settings can't be read, the caller gets the setting as it was constructed, and its own
    // checks follow on that.
    tagUserSetting Settings(const std::wstring& userId) {
        tagUserSetting setting;
        EXPECT_TRUE(users.GetUserSetting(userId.c_str(), &setting));
        return setting;
    }

    // Does not wait for the answer; the caller waits for the window to go or for a control to
    // change. Meant for blank fields: a test whose account is already filled in clears it first.
    static void LogIn(HWND window, const wchar_t* account, const wchar_t* password) {
        CUIAutomation::TypeText(window, _T("usernameedit"), account);
        CUIAutomation::TypeText(window, _T("passwordedit"), password);
        CUIAutomation::Click(window, _T("loginbtn"));
    }

    static bool WaitForState(HWND window, const wchar_t* name,
                             const std::function<bool(const CUIAutomation::ControlState&)>& ok) {
        return jov::testing::WaitForControl(window, name, ok);
    }

    std::string folder;
    std::unique_ptr<jov::testing::ProgramFolderScope> programFolder;
    // Built with the secret from the program's own settings, so that it can tell whether a request
    // was signed correctly.
    OperatorStandIn standIn{CSettings::Get("SignSecret")};
    // Has to stand before the facades: members are built in the order they are declared, and both
    // facades take its address.
    jov::testing::TestRegistry registry;
    CLoginFacade facade{&registry};
    CUsersFacade users{&registry};
};

TEST_F(LoginWindowTest, APasswordLoginStoresTheLoginAndClosesTheWindow) {
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(CUIAutomation::GetState(window, _T("keeplogin")).selected) << "ticked while nobody is remembered";
        LogIn(window, L"player@jovgames.test", L"password1");
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    // Read after the modal call has returned, when the login is over. The checks below make sense
    // only after a successful login, so this one ends the test.
    ASSERT_TRUE(facade.GetLoginResult());
    EXPECT_EQ(L"10001", facade.GetUId());
    EXPECT_EQ(L"player@jovgames.test", facade.GetLoginId());
    EXPECT_EQ(L"auth-10001", facade.GetAuth());
    // The cookie text is searched for the site's JSON field, so the token must be in there with
    // its name and quotes.
    EXPECT_NE(std::wstring::npos, facade.GetUserLoginCookie().find(L"\"jov_token\":\"standin-token-10001\""));

    // A new config object loads the file again, so this sees what was saved and not what the
    // window still holds in memory.
    CVYLConfig config;
    config.LoadConfig();
    EXPECT_EQ(L"10001", config.LastLoginUser);
    tagUserSetting setting = Settings(L"10001");
    EXPECT_STREQ(L"player@jovgames.test", setting.UserName);
    EXPECT_STREQ(L"1", setting.Password) << "a marker, never the typed password";
    EXPECT_EQ(1, setting.AutoLogin);
    std::wstring token;
    // Decoding proves the stored token usable for a later automatic login; the search below proves
    // it is not stored in plain form. That search takes just the start of the token, so a partly
    // readable one would fail as well.
    ASSERT_TRUE(CLoginWindow::PasswordDecode(setting.LoginToken, token));
    EXPECT_EQ(L"standin-token-10001", token);
    EXPECT_EQ(std::wstring::npos, std::wstring(setting.LoginToken).find(L"standin-token")) << "stored encrypted";
    const std::string file = jov::testing::Read(folder + "Users/10001/UserSetting.data");
    EXPECT_EQ(std::string::npos, file.find("password1"));

    // The report may arrive after the window has closed, so the test waits for it before looking
    // at its fields.
    ASSERT_TRUE(standIn.WaitForRequests("/client/track.action", 1));
    auto reports = standIn.RequestsTo("/client/track.action");
    EXPECT_EQ("login", reports.back().Field("type"));
    EXPECT_EQ("10001", reports.back().Field("userId"));
}

TEST_F(LoginWindowTest, AFailedLoginShowsWhyAndGivesTheButtonBack) {
    // The same wrong password is sent in the three cases, and the route's mode decides what comes
    // back. In the normal mode the site itself refuses it; in the others the reply is unusable
    // whatever was typed.
    struct Case {
        const char* name;
        RouteMode mode;
        std::wstring shown;
    };
    for (const Case& c : {Case{"wrong password", RouteMode::Normal, L"Wrong account or password"},
                          Case{"junk reply", RouteMode::Junk, L"Login failed. Please try again."},
                          Case{"server error", RouteMode::ServerError, L"The server did not answer. Please try again."}}) {
        SCOPED_TRACE(c.name);
        standIn.SetRouteMode("/client/login.action", c.mode);
        ShowAndDrive(false, [&](HWND window) {
            ASSERT_NE(nullptr, window);
            LogIn(window, L"player@jovgames.test", L"not-the-password");
            // The answer comes later than the click, so the label is awaited first and its text
            // read afterwards.
            EXPECT_TRUE(WaitForState(window, _T("usererrormsg"), [](const auto& s) { return s.visible; }));
            EXPECT_EQ(c.shown, CUIAutomation::GetState(window, _T("usererrormsg")).text);
            // With the button enabled again the user can try once more in the same window.
            EXPECT_TRUE(CUIAutomation::GetState(window, _T("loginbtn")).enabled);
            CUIAutomation::Click(window, _T("closebtn"));
        });
        // The window was closed by hand, so the facade must report no login, even though a request
        // was made.
        EXPECT_FALSE(facade.GetLoginResult());
    }
}

TEST_F(LoginWindowTest, EmptyFieldsAreRefusedWithoutARequest) {
    struct Case {
        const wchar_t* account;
        const wchar_t* password;
        const wchar_t* label;
        const wchar_t* text;
    };
    for (const Case& c : {Case{L"", L"secret", L"usererrormsg", L"Account can not be empty!"},
                          Case{L"player@jovgames.test", L"", L"passworderrormsg", L"Password can not be empty!"}}) {
        ShowAndDrive(false, [&](HWND window) {
            ASSERT_NE(nullptr, window);
            LogIn(window, c.account, c.password);
            // Read right after the click, without waiting, because the refusal does not depend on
            // any answer from the site. A missing account shows up at one label and a missing
            // password at the other.
            auto state = CUIAutomation::GetState(window, c.label);
            EXPECT_TRUE(state.visible);
            EXPECT_EQ(c.text, state.text);
            EXPECT_TRUE(CUIAutomation::GetState(window, _T("loginbtn")).enabled);
            CUIAutomation::Click(window, _T("closebtn"));
        });
    }
    // Checked once after both cases, so a request from either of them would be seen.
    EXPECT_TRUE(standIn.RequestsTo("/client/login.action").empty());
}

// A hung site: the button stays disabled and Return does nothing until the
// request's time-out, which gives the button back.
TEST_F(LoginWindowTest, AHungSiteTimesOutAndReturnDoesNothingMeanwhile) {
    // Set before the window opens, so that the first login request is already held.
    standIn.SetRouteMode("/client/login.action", RouteMode::Hang);
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        LogIn(window, L"player@jovgames.test", L"password1");
        // From here on the request is surely at the site and unanswered. Without this wait the
        // button could be looked at before the login had begun.
        ASSERT_TRUE(standIn.WaitForHeld(1));
        EXPECT_FALSE(CUIAutomation::GetState(window, _T("loginbtn")).enabled);
        CUIAutomation::PressKey(window, VK_RETURN, _T("passwordedit"));
        // The wait has to be longer than the request's own time-out, since nothing else enables
        // the button here.
        EXPECT_TRUE(WaitForState(window, _T("loginbtn"), [](const auto& s) { return s.enabled; }));
        EXPECT_EQ(L"The server did not answer. Please try again.", CUIAutomation::GetState(window, _T("usererrormsg")).text);
        CUIAutomation::Click(window, _T("closebtn"));
    });
    // The held request is let go and awaited before the count, which is 1 if Return did nothing
    // and would be 2 if it had started another login.
    standIn.ReleaseGate();
    ASSERT_TRUE(standIn.WaitForRequests("/client/login.action", 1));
    EXPECT_EQ(1u, standIn.RequestsTo("/client/login.action").size()) << "Return sent no second request";
    EXPECT_FALSE(facade.GetLoginResult());
}

TEST_F(LoginWindowTest, ARememberedTokenLogsInByItselfOnlyWhenAllowed) {
    // The user's own setting allows the automatic login, so in the first half just the false
    // passed to CreateLoginWindow holds it back.
    Remember(L"10001", L"player@jovgames.test", L"1", L"standin-token-10001", true);
    // Auto-login off: the window opens filled in and asks nobody.
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(L"player@jovgames.test", CUIAutomation::GetState(window, _T("usernameedit")).text);
        EXPECT_TRUE(CUIAutomation::GetState(window, _T("keeplogin")).selected);
        CUIAutomation::Click(window, _T("closebtn"));
    });
    // A token check would have reached this route, so the empty list shows that the remembered
    // token was not used.
    EXPECT_TRUE(standIn.RequestsTo("/client/verifyToken.action").empty());
    EXPECT_FALSE(facade.GetLoginResult());

    // The facade keeps the window it made first, with that window's flag:
    // a start-up with auto-login has a facade of its own.
    CLoginFacade starting(&registry);
    // Takes the place of the fixture's facade in the registry, so that a lookup during the second
    // login finds the facade that runs it.
    registry.Set(&starting);
    // There is no driver: nobody types or clicks, and the call returns only if the window closes
    // by itself once the token is accepted.
    jov::testing::ShowModalAndDrive(_T("JOVCLoginWindow"), [&] { starting.CreateLoginWindow(true); }, nullptr);
    ASSERT_TRUE(starting.GetLoginResult());
    EXPECT_EQ(L"10001", starting.GetUId());
    EXPECT_EQ(L"player@jovgames.test", starting.GetLoginId()) << "the remembered user name";
    std::wstring token;
    // The token must survive an automatic login, or the next start could not log in the same way.
    ASSERT_TRUE(CLoginWindow::PasswordDecode(Settings(L"10001").LoginToken, token));
    EXPECT_EQ(L"standin-token-10001", token);
    ASSERT_TRUE(standIn.WaitForRequests("/client/track.action", 1));
}

TEST_F(LoginWindowTest, ARefusedTokenLeavesTheWindowForTheUser) {
    // The token is encrypted properly and can be decoded, so it is the site that turns it down and
    // not the decoding.
    Remember(L"10001", L"player@jovgames.test", L"1", L"forged-token", true);
    ShowAndDrive(true, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        // Waits until the check has been made. Closing the window earlier would pass the test
        // without a refusal having taken place.
        ASSERT_TRUE(standIn.WaitForRequests("/client/verifyToken.action", 1));
        EXPECT_EQ(L"player@jovgames.test", CUIAutomation::GetState(window, _T("usernameedit")).text);
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_FALSE(facade.GetLoginResult());
}

// The user logs in by hand while the remembered user's token check is still
// out: the late token reply must not log the other account in.
TEST_F(LoginWindowTest, ALateTokenReplyNeverReplacesTheUsersOwnLogin) {
    Remember(L"10001", L"player@jovgames.test", L"1", L"standin-token-10001", true);
    standIn.SetRouteMode("/client/verifyToken.action", RouteMode::Hang);
    ShowAndDrive(true, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        // The token check is now under way, so the login typed below really does overlap with it.
        ASSERT_TRUE(standIn.WaitForHeld(1));
        // The window has filled in the remembered account, and typing would add to it, so the edit
        // is cleared first.
        CUIAutomation::Run(window, [](DuiLib::CPaintManagerUI& pm) {
            pm.FindControl(_T("usernameedit"))->SetText(_T(""));
            return true;
        });
        LogIn(window, L"second@jovgames.test", L"password2");
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
        // Released only after the window has gone, which makes the token reply the later of the
        // two.
        standIn.ReleaseGate();
    });
    ASSERT_TRUE(standIn.WaitForRequests("/client/verifyToken.action", 1));
    // The typed account is 10002 and the remembered one 10001, so the id tells which of the two
    // logins counted.
    EXPECT_EQ(L"10002", facade.GetUId());
}

TEST_F(LoginWindowTest, TheRememberedUsersAreThoseWhoLoggedInWithAPassword) {
    // Two users who differ in the password marker: 10001 has it, the external user does not. The
    // external user is remembered last and so becomes LastLoginUser, yet must not be filled in.
    Remember(L"10001", L"player@jovgames.test", L"1", L"t1", false);
    Remember(L"10003", L"external user", L"", L"t3", false);
    // A folder beside the users' folders that has no settings in it. It must neither be listed nor
    // be deleted.
    fs::create_directories(folder + "Users/shared");
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(CUIAutomation::GetState(window, _T("usersbtn")).visible);
        EXPECT_EQ(L"", CUIAutomation::GetState(window, _T("usernameedit")).text)
            << "the last user logged in through another platform";
        CUIAutomation::Click(window, _T("usersbtn"));
        // The list is a top window of its own, found by its class with any title. Its controls are
        // therefore asked for through list and not through window.
        HWND list = CUIAutomation::FindTopWindow(_T("DuiMenuWnd"), nullptr);
        ASSERT_NE(nullptr, list);
        auto entry = CUIAutomation::GetState(list, _T("username"));
        ASSERT_TRUE(entry.found);
        EXPECT_EQ(L"player@jovgames.test", entry.text);
        RECT rect{};
        GetWindowRect(list, &rect);
        // The height follows the number of rows, so this would fail if the external user or the
        // shared folder had got one.
        EXPECT_EQ(CLoginedUsersListWindow::kItemHeight + 5, rect.bottom - rect.top) << "one entry";

        // Forgetting the entry deletes that user's folder, and only it.
        CUIAutomation::Click(list, _T("itemclosebtn"));
        // The row is looked up again and must no longer be visible, while the list itself stays
        // open until it is closed below.
        EXPECT_FALSE(CUIAutomation::GetState(list, _T("username")).visible);
        CUIAutomation::Close(list);
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_FALSE(fs::exists(folder + "Users/10001"));
    EXPECT_TRUE(fs::exists(folder + "Users/10003"));
    EXPECT_TRUE(fs::exists(folder + "Users/shared"));
}

// A user folder that is a link to a folder elsewhere is no remembered user:
// it is not listed, so nothing can delete through it.
TEST_F(LoginWindowTest, ALinkedUserFolderIsNotListed) {
    const std::string outside = root_ + "/outside";
    fs::create_directories(outside);
    Remember(L"10001", L"player@jovgames.test", L"1", L"t1", false);
    // The real folder moves out and a link takes its name, so the settings can still be read at
    // the old path. What sets this user apart from a listed one is the link alone.
    fs::rename(folder + "Users/10001", outside + "/10001");
    fs::create_directory_symlink(outside + "/10001", folder + "Users/10001");
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("usersbtn"));
        HWND list = CUIAutomation::FindTopWindow(_T("DuiMenuWnd"), nullptr);
        // An EXPECT with an if, and not an ASSERT, so that the click on closebtn below is reached
        // even when no list appears.
        EXPECT_NE(nullptr, list);
        if (list != nullptr) {
            EXPECT_FALSE(CUIAutomation::GetState(list, _T("username")).found);
            CUIAutomation::Close(list);
        }
        CUIAutomation::Click(window, _T("closebtn"));
    });
    // The settings behind the link must still be there after the list was opened and closed.
    EXPECT_TRUE(fs::exists(outside + "/10001/UserSetting.data"));
}

TEST_F(LoginWindowTest, PickingARememberedUserFillsTheWindow) {
    // The order matters: 10001 is remembered last, so the window opens with that user. 10002 has
    // the opposite AutoLogin value, so picking it has to change both the account and the tick.
    Remember(L"10002", L"second@jovgames.test", L"1", L"t2", true);
    Remember(L"10001", L"player@jovgames.test", L"1", L"t1", false);
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        // Typed for the first user, this must be gone once another one is picked.
        CUIAutomation::TypeText(window, _T("passwordedit"), L"typed");
        CUIAutomation::Click(window, _T("usersbtn"));
        HWND list = CUIAutomation::FindTopWindow(_T("DuiMenuWnd"), nullptr);
        ASSERT_NE(nullptr, list);
        // Run on the list's thread: pick the entry of user 10002.
        CUIAutomation::Run(list, [](DuiLib::CPaintManagerUI& pm) {
            for (DuiLib::CControlUI* label : pm.FindSubControlsByClass(pm.GetRoot(), _T("LabelUI"))) {
                // The label carries the user id as its user data while its text shows the name, so
                // the row is found by id.
                if (label->GetUserData() == _T("10002")) {
                    // The click belongs to the whole row, which is two levels above the label. The
                    // notification sent to it stands in for a click with the mouse.
                    DuiLib::CControlUI* element = label->GetParent()->GetParent();
                    pm.SendNotify(element, DUI_MSGTYPE_ITEMCLICK);
                    return true;
                }
            }
            return false;
        });
        EXPECT_EQ(L"second@jovgames.test", CUIAutomation::GetState(window, _T("usernameedit")).text);
        EXPECT_EQ(L"", CUIAutomation::GetState(window, _T("passwordedit")).text);
        EXPECT_TRUE(CUIAutomation::GetState(window, _T("keeplogin")).selected);
        CUIAutomation::Click(window, _T("closebtn"));
    });
}

// The help links open the account and support sites' pages in the user's
// browser; the stand-in serves them.
TEST_F(LoginWindowTest, TheHelpLinksOpenPagesTheSitesServe) {
    const std::string opened = root_ + "/opened.log";
    // Names the file in which the opened addresses are collected. It must be set before the links
    // are clicked.
    jov::testing::ScopedEnv log("JOV_SHELL_OPEN_LOG", opened);
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("forgetpasswordbtn"));
        CUIAutomation::Click(window, _T("accountissuebtn"));
        CUIAutomation::Click(window, _T("closebtn"));
    });
    const std::string base = standIn.BaseAddress();
    // One line for each opened page, with a tab before the line's end, in the order of the two
    // clicks.
    EXPECT_EQ(base + "forgetPassword.action\t\n" + base + "support/support/index.action\t\n",
              jov::testing::Read(opened));
    httplib::Client client("127.0.0.1", standIn.Port());
    for (const char* path : {"/forgetPassword.action", "/support/support/index.action", "/terms_of_use.html",
                             "/privacy_policy.html"}) {
        auto answer = client.Get(path);
        // No answer at all makes this false, so it is checked before the status is read through
        // it.
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(200, answer->status) << path;
    }
}

// Puts the arguments into the JSON as they are, without escaping, so they must not contain quotes
// or backslashes. HandOff("t", "7", "x") gives
// {"code":200,"data":{"token":"t","userId":"7","username":"x"}}.
std::string HandOff(const std::string& token, const std::string& userId, const std::string& userName) {
    return "{\"code\":200,\"data\":{\"token\":\"" + token + "\",\"userId\":\"" + userId + "\",\"username\":\"" +
           userName + "\"}}";
}

TEST_F(LoginWindowTest, AnExternalLoginCountsOnceItsTokenIsConfirmed) {
    // A started program inherits the environment as it is at that moment, so the text has to be
    // set before the button starts the program.
    jov::testing::ScopedEnv handOff("JOV_HANDOFF_TEXT", HandOff("standin-token-10002", "10002", "Second G"));
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("googlebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    ASSERT_TRUE(facade.GetLoginResult());
    EXPECT_EQ(L"10002", facade.GetUId());
    // For an external login the login id is the user name from the hand-off, not an account typed
    // into the window.
    EXPECT_EQ(L"Second G", facade.GetLoginId());
    // The hand-off alone is not enough: the token must have been put to the site, and just once.
    ASSERT_EQ(1u, standIn.RequestsTo("/client/verifyToken.action").size());
    tagUserSetting setting = Settings(L"10002");
    EXPECT_STREQ(L"Second G", setting.UserName);
    EXPECT_STREQ(L"", setting.Password) << "no password login: not a remembered user";
}

TEST_F(LoginWindowTest, AHandOffThatCannotBeTrustedIsNotALogin) {
    struct Case {
        const char* name;
        std::string text;
        // How many times the site is asked about the token. It is 0 for the user id with a path in
        // it, because that hand-off is dropped before any request.
        size_t tokenChecks;
    };
    for (const Case& c : {Case{"forged token", HandOff("forged", "10002", "x"), 1},
                          Case{"user id naming another folder", HandOff("standin-token-10002", "../10002", "x"), 0},
                          Case{"token of another account", HandOff("standin-token-10001", "10002", "x"), 1}}) {
        SCOPED_TRACE(c.name);
        const size_t before = standIn.RequestsTo("/client/verifyToken.action").size();
        jov::testing::ScopedEnv handOff("JOV_HANDOFF_TEXT", c.text);
        ShowAndDrive(false, [&](HWND window) {
            ASSERT_NE(nullptr, window);
            CUIAutomation::Click(window, _T("facebookbtn"));
            // Waiting for a request that must not come would only run into the time limit, so the
            // second case skips this.
            if (c.tokenChecks) {
                ASSERT_TRUE(standIn.WaitForRequests("/client/verifyToken.action", before + 1));
            }
            // The button comes back when the hand-off has been dealt with, so the window is not
            // closed in the middle of it.
            EXPECT_TRUE(WaitForState(window, _T("facebookbtn"), [](const auto& s) { return s.enabled; }));
            CUIAutomation::Click(window, _T("closebtn"));
        });
        EXPECT_FALSE(facade.GetLoginResult());
        EXPECT_EQ(before + c.tokenChecks, standIn.RequestsTo("/client/verifyToken.action").size());
    }
    // "../10002" taken from Users leads to this folder beside it, while the other two cases would
    // have made the one inside Users. Neither place may have been written to.
    EXPECT_FALSE(fs::exists(folder + "10002"));
    EXPECT_FALSE(fs::exists(folder + "Users/10002"));
}

// Only the program the window started may hand a login over: a hand-off
// from any other process (here the test's own) is ignored.
TEST_F(LoginWindowTest, AHandOffFromAnotherProcessIsIgnored) {
    jov::testing::ScopedEnv handOff("JOV_HANDOFF_TEXT", "");
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("googlebtn"));  // the program starts and hands nothing
        // The token and the user id belong together and would be confirmed by the site, so the
        // sender is the one reason to refuse this.
        std::string text = HandOff("standin-token-10002", "10002", "x");
        COPYDATASTRUCT copy{1, static_cast<DWORD>(text.size()), text.data()};
        // SendMessageW returns after the window has handled the message, so text stays alive long
        // enough, and 0 is the window's own answer that it did not take it.
        EXPECT_EQ(0, SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_FALSE(facade.GetLoginResult());
    EXPECT_TRUE(standIn.RequestsTo("/client/verifyToken.action").empty());
}

// The real external-account program, the stand-in playing the external site
// and the browser: the window gets the hand-off, has its token confirmed
// and logs the account in.
TEST_F(LoginWindowTest, TheExternalAccountProgramLogsInThroughTheBrowser) {
    // A counter apart from the one in SetUp. The two cannot clash, since the file names begin
    // differently.
    static int copies = 0;
    const std::string program =
        root_ + "/JOVThirdLogin-" + std::to_string(::getpid()) + "-" + std::to_string(++copies);
    fs::copy_file(jov::testing::SiblingProgram("JOVThirdLoginUnderTest"), program);
    // Replaces the program that SetUp named; TearDown clears the setting as usual.
    CLoginWindow::SetThirdLoginProgramForTesting(W(program));
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("facebookbtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    ASSERT_TRUE(facade.GetLoginResult());
    EXPECT_EQ(L"10001", facade.GetUId());
    EXPECT_EQ(L"player@jovgames.test", facade.GetLoginId());
    ASSERT_EQ(1u, standIn.RequestsTo("/client/otherLogin.action").size());
    EXPECT_TRUE(standIn.RequestsTo("/client/otherLogin.action")[0].signatureValid);
    ASSERT_EQ(1u, standIn.RequestsTo("/client/verifyToken.action").size());
    // The token the window had confirmed must be the one the site gave out for this account, which
    // ties the two requests together.
    EXPECT_EQ("standin-token-10001", standIn.RequestsTo("/client/verifyToken.action")[0].Field("token"));
}

}  // namespace
