// The alternate-account window, the external-account web window and the
// further login services against the stand-in.
#include "CFurtherLoginServices.h"
#include "CLoginFacade.h"
#include "CLoginWindow.h"
#include "CSettings.h"
#include "CThirdPartyLoginWindow.h"
#include "CUserSettingStore.h"
#include "CUserSmallNumberWindow.h"
#include "CUsersFacade.h"
#include "CCharacterConversion.h"
#include "ChildProcessLines.h"
#include "FacadeTestSupport.h"
#include "LoginMessages.h"
#include "ModalDriver.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "ScopedEnv.h"
#include "StandInExternalLogin.h"
#include "TempFolder.h"
#include "WaitForControl.h"

#include <UIlib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>

using DuiLib::CUIAutomation;

namespace {

namespace fs = std::filesystem;
using jov::testing::OperatorStandIn;
using Entry = CUserSettingStore::SmallNumber;

// The tests build paths and expected names as UTF-8, while the window, the store and DuiLib take
// wide text, so values cross over here.
std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

// What the window sent to its parent with 1151.
struct OpenedGames {
    // Each pair is the game address first and the account's user name second, in the order the
    // messages arrived.
    std::vector<std::pair<std::wstring, std::wstring>> calls;
};
// ParentProc is a plain function and can't reach the fixture, so it finds the running test's
// record through this pointer. It is set in SetUp and null between tests; while null, the message
// falls through to default handling.
OpenedGames* g_opened = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LoginMessages::kOpenGameAs && g_opened) {
        // The two texts are valid only during the sent message, so they are copied into strings
        // here; keeping the raw pointers would leave the tests reading dead memory.
        g_opened->calls.emplace_back(reinterpret_cast<const wchar_t*>(wParam), reinterpret_cast<const wchar_t*>(lParam));
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// SetUp gives each test a logged-in main account with id 10001, registered facades and a parent
// window that records opened games. A test then stores entries if it needs them, drives the window
// through ShowAndDrive, and afterwards checks three places: the stored list, the facade's records
// and the requests that reached the server.
class AlternateAccountsTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        DuiLib::CPaintManagerUI::SetResourcePath(W(JOV_SKIN_DIR).c_str());
        // English is loaded because the tests compare the window's refusal text with an English
        // literal.
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml")));
        standIn.Start();
        standIn.WriteSettingsFile(root_);
        programFolder = std::make_unique<jov::testing::ProgramFolderScope>(root_);
        registry.Set(&facade);
        registry.Set(&users);
        // The main account is logged in.
        _RESULTDATA main;
        // This id must match the one given to InitUserSetting and the one Stored() reads; with a
        // different id the tests would look at another user's list.
        main.userId = L"10001";
        main.username = L"player@jovgames.test";
        main.token = L"standin-token-10001";
        facade.SetLoginSuccessResult(true, &main);
        ASSERT_TRUE(users.InitUserSetting(L"10001"));
        g_opened = &opened;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = L"AlternateAccountsParent";
        // The result is not checked because every test of this fixture registers the same class
        // name again in one process. The assertion on the created window is what counts.
        RegisterClassExW(&wc);
        parent = CreateWindowExW(0, wc.lpszClassName, L"game", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, parent);
    }
    // Undoes SetUp roughly in reverse. The parent goes while g_opened still points at a live
    // record, and the folder scope is released before the base class tears down the folder it was
    // built on. The program path is a static setting that would otherwise carry over into the next
    // test.
    void TearDown() override {
        DestroyWindow(parent);
        g_opened = nullptr;
        standIn.Stop();
        CUserSmallNumberWindow::SetThirdLoginProgramForTesting(L"");
        programFolder.reset();
        TempFolderTest::TearDown();
    }

    // Shows the window for kGame with the recording parent and runs `drive` against it. The handle
    // comes from a search by class and title, so each test first asserts that it isn't null. Every
    // drive must end with the window closed, either by a finished login or through closebtn,
    // because the showing is modal.
    void ShowAndDrive(const std::function<void(HWND)>& drive) {
        jov::testing::ShowModalAndDrive(
            _T("CUserSmallNumberWindow"), [&] { facade.CreateSmallNumberLoginWindow(kGame, parent); },
            [&] { drive(CUIAutomation::FindTopWindow(_T("CUserSmallNumberWindow"), _T("SmallAccount"))); });
    }
    // Reads the list from the settings store rather than from the window, so it shows what was
    // really saved. Entries come in the order they were added, which the test with two accounts
    // relies on.
    std::vector<Entry> Stored() {
        std::vector<Entry> entries;
        CUserSettingStore::GetSmallNumbers(L"10001", entries);
        return entries;
    }
    void UseRealProgram() {
        static int copies = 0;
        // Process id and counter make the name unique: process 4242 gets names ending in 4242-1,
        // then 4242-2. The copy fails if its target already exists, so a repeated name would stop
        // the test.
        const std::string program =
            root_ + "/JOVThirdLogin-alt-" + std::to_string(::getpid()) + "-" + std::to_string(++copies);
        fs::copy_file(jov::testing::SiblingProgram("JOVThirdLoginUnderTest"), program);
        CUserSmallNumberWindow::SetThirdLoginProgramForTesting(W(program));
    }

    static constexpr const wchar_t* kGame = L"http://127.0.0.1/game/7";
    // Held by pointer because it needs root_, which is ready only after the base SetUp, and must
    // be released before the base TearDown.
    std::unique_ptr<jov::testing::ProgramFolderScope> programFolder;
    OperatorStandIn standIn{CSettings::Get("SignSecret")};
    // Declared before the two facades, which keep its address: members are built in this order and
    // destroyed in reverse, so the registry outlives both.
    jov::testing::TestRegistry registry;
    CLoginFacade facade{&registry};
    CUsersFacade users{&registry};
    OpenedGames opened;
    HWND parent = nullptr;
};

TEST_F(AlternateAccountsTest, StoredAccountsReloadInBothFormsAndLogInByPassword) {
    // The older form: Base64 of the password's bytes ("password2").
    ASSERT_TRUE(CUserSettingStore::AddSmallNumber(
        L"10001", {L"second@jovgames.test", L"cGFzc3dvcmQy", CUserSmallNumberWindow::PasswordAccountMarker()}));
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(L"second@jovgames.test", CUIAutomation::GetState(window, _T("nicknamebtn")).text);
        EXPECT_FALSE(CUIAutomation::GetState(window, _T("nousershow")).visible);
        // The entry carries the password marker as its address, so this click sends the password
        // login request. The window closes by itself once the reply has been accepted and the
        // parent told.
        CUIAutomation::Click(window, _T("nicknamebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    ASSERT_EQ(1u, opened.calls.size());
    EXPECT_EQ(kGame, opened.calls[0].first);
    EXPECT_EQ(L"second@jovgames.test", opened.calls[0].second);
    ASSERT_EQ(1u, standIn.RequestsTo("/client/login.action").size());
    // The site receives the decoded password, not the stored Base64 text.
    EXPECT_EQ("password2", standIn.RequestsTo("/client/login.action")[0].Field("password"));
    // Read once in the older form, stored encrypted from then on.
    ASSERT_EQ(1u, Stored().size());
    EXPECT_NE(L"cGFzc3dvcmQy", Stored()[0].password);
    // Starts as true so that the false expected below can only come from DecodeStoredPassword
    // writing to it.
    bool oldForm = true;
    EXPECT_EQ(L"password2", CUserSmallNumberWindow::DecodeStoredPassword(Stored()[0].password, &oldForm));
    EXPECT_FALSE(oldForm);
    _RESULTDATA* record = facade.FindAccountData(L"second@jovgames.test");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(L"10002", record->userId);
    // Filled cookies mark a record with a session; the test of the pending browser login checks
    // for the opposite on the account that was clicked.
    EXPECT_FALSE(record->cookies.empty());

    // Logged in during this run: the next window opens the game at once, without a request.
    facade.CloseSmallGameTab(L"second@jovgames.test", kGame);
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("nicknamebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    // `opened` collects over both windows, so two games were opened while the login requests stay
    // at one: the second click used the record kept in the facade.
    EXPECT_EQ(2u, opened.calls.size());
    EXPECT_EQ(1u, standIn.RequestsTo("/client/login.action").size());
}

TEST_F(AlternateAccountsTest, BindStoresTheAccountEncryptedAndDeleteRemovesIt) {
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(CUIAutomation::GetState(window, _T("nousershow")).visible);
        CUIAutomation::Click(window, _T("newaccountbtn"));
        // The main account itself is refused without a request.
        CUIAutomation::TypeText(window, _T("username"), L"player@jovgames.test");
        CUIAutomation::TypeText(window, _T("password"), L"password1");
        CUIAutomation::Click(window, _T("saveaccounbtn"));
        EXPECT_EQ(L"This account is already added.", CUIAutomation::GetState(window, _T("usershow")).text);
        // The fields are emptied directly so that the next attempt holds just the new name and
        // password, whatever the refusal left in them.
        CUIAutomation::Run(window, [](DuiLib::CPaintManagerUI& pm) {
            pm.FindControl(_T("username"))->SetText(_T(""));
            pm.FindControl(_T("password"))->SetText(_T(""));
            return true;
        });
        CUIAutomation::TypeText(window, _T("username"), L"second@jovgames.test");
        CUIAutomation::TypeText(window, _T("password"), L"password2");
        CUIAutomation::Click(window, _T("saveaccounbtn"));
        // Binding waits for the site's reply, so the item shows up some time after the click. The
        // store may be read only after this wait; on failure the window's own message is printed.
        EXPECT_TRUE(jov::testing::WaitForControl(window, _T("nicknamebtn"),
                                                 [](const auto& s) { return s.text == L"second@jovgames.test"; }))
            << CUIAutomation::GetState(window, _T("usershow")).text;
        ASSERT_EQ(1u, Stored().size());
        EXPECT_EQ(CUserSmallNumberWindow::PasswordAccountMarker(), Stored()[0].url);
        // Null is allowed for the second argument when the caller doesn't care which form the
        // entry had.
        EXPECT_EQ(L"password2", CUserSmallNumberWindow::DecodeStoredPassword(Stored()[0].password, nullptr));
        // The search looks for a character outside the set of letters in the argument, not for the
        // word. The plain text "password2" consists of those characters alone and would give npos,
        // so this rules out a password stored as typed.
        EXPECT_NE(std::wstring::npos, Stored()[0].password.find_first_not_of(L"password2"));
        // A name already stored is refused without a request.
        CUIAutomation::TypeText(window, _T("username"), L"second@jovgames.test");
        // The password is wrong on purpose: the name is refused before any password is tried,
        // which the request count at the end confirms.
        CUIAutomation::TypeText(window, _T("password"), L"x");
        CUIAutomation::Click(window, _T("saveaccounbtn"));
        EXPECT_EQ(L"This account is already added.", CUIAutomation::GetState(window, _T("usershow")).text);
        CUIAutomation::Run(window, [](DuiLib::CPaintManagerUI& pm) {
            DuiLib::CControlUI* remove = pm.FindControl(_T("deletebtn"));
            if (remove == nullptr) return false;
            // The notification is handled before SendNotify returns, so the deletion is already
            // done when the next check looks for the empty-list hint without waiting.
            pm.SendNotify(remove, DUI_MSGTYPE_CLICK);
            return true;
        });
        EXPECT_TRUE(CUIAutomation::GetState(window, _T("nousershow")).visible);
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(nullptr, facade.FindAccountData(L"second@jovgames.test"));
    EXPECT_TRUE(opened.calls.empty());
    // One request for the whole test: the bind made it, and the two refusals made none.
    EXPECT_EQ(1u, standIn.RequestsTo("/client/login.action").size());
    EXPECT_TRUE(fs::exists(root_ + "/Users/10001/UserSetting.data"));
    // The file holds stored passwords, so exactly owner read and write are expected; any group or
    // other bit would fail the comparison.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(root_ + "/Users/10001/UserSetting.data").permissions() & fs::perms::all);
}

// The browser road, both ways: an account of another platform is added,
// then a stored type word logs it in again; each hand-off has its token
// confirmed first.
TEST_F(AlternateAccountsTest, TheBrowserRoadAddsAndLogsInAnAccountOfAnotherPlatform) {
    UseRealProgram();
    // Names the program that plays the browser for this test; the setting ends with the scope.
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("newaccountbtn"));
        CUIAutomation::Click(window, _T("googlebtn"));
        // The item appears only after the program has handed over the account and the site has
        // confirmed its token, so this wait covers the whole chain.
        EXPECT_TRUE(jov::testing::WaitForControl(window, _T("nicknamebtn"),
                                                 [](const auto& s) { return s.text == L"second@jovgames.test"; }));
        CUIAutomation::Click(window, _T("closebtn"));
    });
    ASSERT_EQ(1u, Stored().size());
    // The entry keeps the type word and no password. That word alone decides which road a later
    // click takes.
    EXPECT_EQ(L"google", Stored()[0].url);
    EXPECT_EQ(L"", Stored()[0].password);
    EXPECT_EQ(1u, standIn.RequestsTo("/client/verifyToken.action").size());

    // The next run: the stored type word logs in through the browser again.
    facade.DeleteAccountData(L"second@jovgames.test");
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("nicknamebtn"));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    ASSERT_EQ(1u, opened.calls.size());
    EXPECT_EQ(L"second@jovgames.test", opened.calls[0].second);
    // The count runs over both windows: one check for adding and one for logging in, so the stored
    // entry gives no way round the token check.
    EXPECT_EQ(2u, standIn.RequestsTo("/client/verifyToken.action").size());
    // Logging in again leaves the list as it was; no second entry is made for the same account.
    EXPECT_EQ(1u, Stored().size());
}

// An account added through the browser while a stored one's browser login
// still waits is an added account: the clicked one never takes its session.
TEST_F(AlternateAccountsTest, AnAccountAddedAfterAPendingBrowserLoginIsAddedNotLoggedInAsTheFirst) {
    // The stored name differs from the one the reply carries, so a session given to the wrong
    // account would show under this name.
    ASSERT_TRUE(CUserSettingStore::AddSmallNumber(L"10001", {L"my-google", L"", L"google"}));
    UseRealProgram();
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    // The first page waits for the user; the second sends the browser on.
    auto pages = std::make_shared<std::atomic<int>>(0);
    standIn.SetRoute("GET", "/client/otherLogin.action", true,
                     [pages](const jov::testing::StandInRequest& request, httplib::Response& response) {
                         // The value before the increment decides: the first request sees 0 and
                         // gets a page that never calls back, the second sees 1 and is redirected
                         // to the callback.
                         if ((*pages)++ == 0) {
                             response.status = 200;
                             response.set_content("<html><body>log in here</body></html>", "text/html");
                             return;
                         }
                         response.status = 302;
                         response.set_header("Location", jov::testing::ExternalCallbackFor(
                                                             request, OperatorStandIn::BuiltInAccounts()[1]));
                     });
    bool added = false;
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("nicknamebtn"));
        // The first page must have been requested before the second road starts; otherwise the two
        // requests could arrive in the other order and the clicked account would get the redirect.
        ASSERT_TRUE(standIn.WaitForRequests("/client/otherLogin.action", 1));
        CUIAutomation::Click(window, _T("newaccountbtn"));
        CUIAutomation::Click(window, _T("googlebtn"));
        // Bounded: only keeps a fault from hanging the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!added && std::chrono::steady_clock::now() < giveUp) {
            // The flag also turns true when the window has gone, since a wrong login as the
            // clicked account would close it. The checks after the loop tell the two cases apart:
            // no game opened and two stored entries.
            added = Stored().size() == 2u || !::IsWindow(window);
            std::this_thread::yield();
        }
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_TRUE(added);
    EXPECT_TRUE(opened.calls.empty()) << "no game was opened as the clicked account";
    ASSERT_EQ(2u, Stored().size());
    EXPECT_EQ(L"second@jovgames.test", Stored()[1].userName);
    // A record for the clicked account exists, but without cookies: its login is still waiting and
    // the added account's session was not put there.
    _RESULTDATA* clicked = facade.FindAccountData(L"my-google");
    ASSERT_NE(nullptr, clicked);
    EXPECT_TRUE(clicked->cookies.empty());
    ASSERT_NE(nullptr, facade.FindAccountData(L"second@jovgames.test"));
}

// A hand-off whose token the account site does not confirm adds nothing.
TEST_F(AlternateAccountsTest, AnAccountOfAnotherPlatformCountsOnlyOnceItsTokenIsConfirmed) {
    UseRealProgram();
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    standIn.SetRoute("GET", "/client/otherLogin.action", true,
                     [](const jov::testing::StandInRequest& request, httplib::Response& response) {
                         // A real account with just its token changed, so the token is the only
                         // thing the site can refuse.
                         jov::testing::StandInAccount forged = OperatorStandIn::BuiltInAccounts()[1];
                         forged.token = "forged";
                         response.status = 302;
                         response.set_header("Location", jov::testing::ExternalCallbackFor(request, forged));
                     });
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("newaccountbtn"));
        CUIAutomation::Click(window, _T("discordbtn"));
        // Shows that the check was asked for. A refusal adds no item to the list, so there is none
        // to wait for before closing.
        EXPECT_TRUE(standIn.WaitForRequests("/client/verifyToken.action", 1));
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(nullptr, facade.FindAccountData(L"second@jovgames.test"));
}

// Code 200 gives state true, and any other code, such as 400, gives false. The account data is the
// same in both, so a refused payload is refused for its code and state, not for missing fields.
std::wstring Payload(int code) {
    return L"{\"type\":\"open_login\",\"data\":{\"code\":" + std::to_wstring(code) + L",\"state\":" +
           (code == 200 ? L"true" : L"false") + L",\"msg\":\"ok\",\"data\":{\"userId\":\"10002\",\"username\":\"second@jovgames.test\","
           L"\"cookies\":{\"uid\":\"10002\"},\"auth\":\"auth-10002\",\"token\":\"standin-token-10002\"}}}";
}

// The page calls its external object as a script would.
HRESULT CallPage(HWND window, const std::wstring& payload, const wchar_t* name = L"VYLWebInvork",
                 const wchar_t* navigateTo = nullptr) {
    // Stays E_FAIL when the control or its external object isn't there, which keeps that case
    // apart from S_OK and from an unknown name.
    HRESULT result = E_FAIL;
    CUIAutomation::Run(window, [&](DuiLib::CPaintManagerUI& pm) {
        auto* web = dynamic_cast<DuiLib::CWebBrowserUI*>(pm.FindControl(_T("webCtl")));
        if (web == nullptr) return false;
        // Navigation comes before the call because the window judges a call by the page it comes
        // from.
        if (navigateTo) web->Navigate2(navigateTo);
        IDispatch* external = web->PageGetExternal();
        if (external == nullptr) return false;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        result = external->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        // With an unknown name there is no valid id to invoke, so the lookup's error is returned
        // as it is.
        if (SUCCEEDED(result)) {
            VARIANT argument{};
            argument.vt = VT_BSTR;
            argument.bstrVal = SysAllocString(payload.c_str());
            DISPPARAMS params{&argument, nullptr, 1, 0};
            result = external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            // The caller owns the string argument in COM, so it is freed here after the call and
            // not by the object.
            SysFreeString(argument.bstrVal);
        }
        // PageGetExternal hands over a reference that must be given back on every path after the
        // null check, including a failed lookup.
        external->Release();
        return true;
    });
    return result;
}

TEST_F(AlternateAccountsTest, TheOpenIdPageLogsInOnlyFromItsOwnSite) {
    // The full page address is what gets stored, and it is what sends the later click to the
    // embedded page instead of the browser program.
    const std::wstring yahoo = CUserSmallNumberWindow::OpenIdAddress(L"?type=yahoo&platform=en&micro=1");
    ASSERT_TRUE(CUserSettingStore::AddSmallNumber(L"10001", {L"my-yahoo", L"", yahoo}));
    ShowAndDrive([&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("nicknamebtn"));
        HWND page = CUIAutomation::FindTopWindow(_T("CThirdPartyLoginWindow"), _T("Login"));
        ASSERT_NE(nullptr, page);
        EXPECT_EQ(DISP_E_UNKNOWNNAME, CallPage(page, Payload(200), L"OtherName"));
        // S_OK says only that the method was reached. A refused code, another type and text that
        // isn't JSON are all taken without an error and without effect, so the page stays open for
        // the next call.
        EXPECT_EQ(S_OK, CallPage(page, Payload(400)));
        EXPECT_EQ(S_OK, CallPage(page, L"{\"type\":\"other\"}"));
        EXPECT_EQ(S_OK, CallPage(page, L"not json"));
        // The same call from a page of another site does nothing.
        const std::wstring foreign = L"http://localhost:" + std::to_wstring(standIn.Port()) + L"/openid/";
        // The payload is the good one, so the page's address is the only reason left for ignoring
        // it.
        EXPECT_EQ(S_OK, CallPage(page, Payload(200), L"VYLWebInvork", foreign.c_str()));
        EXPECT_TRUE(IsWindow(page));
        EXPECT_TRUE(opened.calls.empty());
        // The same payload counts once the page is back at its own address. The page window closes
        // first, then the account window behind it.
        EXPECT_EQ(S_OK, CallPage(page, Payload(200), L"VYLWebInvork", yahoo.c_str()));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(page));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    ASSERT_EQ(1u, opened.calls.size());
    EXPECT_EQ(L"my-yahoo", opened.calls[0].second) << "the account chosen, not the reply's name";
}

// ---- further login services ----------------------------------------------------------------

TEST(FurtherLoginServicesRules, StoredLoginUpdateAndCookieHeader) {
    EXPECT_EQ(L"a=1;b=2;", CUserLocalDataLoginThread::CookieHeader(L"{\"b\":\"2\",\"a\":\"1\"}"));
    // The cookies field is JSON text inside a JSON string, hence the double escaping. The reply's
    // empty name must leave "Old" in place, while its picture addresses replace or add values.
    const std::wstring stored =
        L"{\"uid\":\"10001\",\"name\":\"Old\",\"userImg\":\"x\",\"password\":\"secret\","
        L"\"cookies\":\"{\\\"q7_name\\\":\\\"Old\\\"}\"}";
    const std::wstring updated = CUserLocalDataLoginThread::UpdateLoginData(
        stored, R"({"state":true,"data":{"name":"","userimg":"u.png","client_userimg":"c.png"}})");
    EXPECT_NE(std::wstring::npos, updated.find(L"\"name\":\"Old\""));
    EXPECT_NE(std::wstring::npos, updated.find(L"\"userImg\":\"u.png\""));
    EXPECT_NE(std::wstring::npos, updated.find(L"q7_user_img"));
    EXPECT_NE(std::wstring::npos, updated.find(L"q7_name\\\":\\\"Old"));
    EXPECT_EQ(std::wstring::npos, updated.find(L"secret")) << "LoginData never holds a password";

    // "size" must describe the data it came with.
    EXPECT_EQ("ab", CGetVerifyCodeThread::DecodePicture("YWI=", 4));
    // The size counts the encoded text: "YWI=" has 4 characters and decodes to the 2 bytes "ab".
    // Any size other than 4 gives an empty result, a negative one included.
    EXPECT_EQ("", CGetVerifyCodeThread::DecodePicture("YWI=", 3));
    EXPECT_EQ("", CGetVerifyCodeThread::DecodePicture("YWI=", 8)) << "larger than the data";
    EXPECT_EQ("", CGetVerifyCodeThread::DecodePicture("YWI=", -4));
}

// Filled by the pump thread and awaited by the test thread; the mutex guards the list and the
// condition signals each addition.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<UINT, std::wstring>> messages;
};
Received* g_received = nullptr;

LRESULT CALLBACK ServiceOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_received && message >= WM_USER) {
        std::wstring text;
        // The texts travel in different parameters: lParam for the login check, wParam for the
        // verify code. Other messages carry no text that may be read as a pointer, so theirs stays
        // empty.
        if (message == LoginMessages::kLocalLoginChecked) text = reinterpret_cast<const wchar_t*>(lParam);
        if (message == LoginMessages::kVerifyCodeReady) text = reinterpret_cast<const wchar_t*>(wParam);
        std::lock_guard lock(g_received->mutex);
        g_received->messages.emplace_back(message, text);
        g_received->cv.notify_all();
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(AlternateAccountsTest, TheFurtherLoginServicesWorkAgainstTheStandIn) {
    jov::testing::AddPlatformUserRoutes(standIn);
    Received received;
    g_received = &received;
    HWND owner = nullptr;
    DWORD ownerThread = 0;
    std::latch created(1);
    // A window's messages are dispatched on the thread that created it. A thread of its own keeps
    // the owner answering while the test thread blocks in waitFor.
    std::thread pump([&] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ServiceOwnerProc;
        wc.lpszClassName = L"FurtherServicesOwner";
        RegisterClassExW(&wc);
        owner = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ownerThread = GetCurrentThreadId();
        // Counted down after both variables are set, so the test thread reads the window and
        // thread id only once they are valid.
        created.count_down();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        // A window can be destroyed only by its creating thread, so this happens here after the
        // loop has ended.
        DestroyWindow(owner);
    });
    created.wait();
    // Counts from the start of the test, not from the last call. Returns false after 20 seconds,
    // so a service that never answers fails the test instead of hanging it.
    auto waitFor = [&](size_t count) {
        std::unique_lock lock(received.mutex);
        return received.cv.wait_for(lock, std::chrono::seconds(20), [&] { return received.messages.size() >= count; });
    };

    (new CLoginLogThread(&registry, owner, L"10001", L"10001", L"1.0.0", L"1700000000", L"1700000000"))->Start(true);
    ASSERT_TRUE(waitFor(1));
    // Read without the lock: the services run one after another, and the next one starts only
    // after these checks. That also fixes each message's index.
    EXPECT_EQ(LoginMessages::kLoginRecordReply, received.messages[0].first);
    EXPECT_TRUE(facade.GetHttpResponse().success);
    auto record = standIn.RequestsTo("/statistics/clientLog").at(0);
    std::vector<std::string> names;
    for (const auto& field : record.query) names.push_back(field.first);
    // Compared as an ordered list, so both the names of the fields and their sequence in the query
    // are checked.
    EXPECT_EQ((std::vector<std::string>{"uid", "userid", "describe", "operatetype", "operatenum", "operateresult",
                                        "version", "logintime", "operatetime"}),
              names);

    const std::wstring stored = L"{\"uid\":\"10001\",\"auth\":\"auth-10001\",\"name\":\"P\","
                                L"\"cookies\":\"{\\\"JSESSIONID\\\":\\\"s1\\\"}\"}";
    (new CUserLocalDataLoginThread(stored, &registry, owner))->Start(true);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(LoginMessages::kLocalLoginChecked, received.messages[1].first);
    EXPECT_NE(std::wstring::npos, received.messages[1].second.find(L"\"name\":\"Player One\""));
    // The header is built from the JSON text inside the stored cookies field, with a semicolon
    // after the last pair too.
    EXPECT_EQ("JSESSIONID=s1;", standIn.RequestsTo("/platform/").at(0).Header("cookie"));

    auto* code = new CGetVerifyCodeThread(&registry, owner);
    // The path is asked for before Start. After that the test no longer touches the object, which
    // it neither deletes nor joins.
    const std::string picture = CCharacterConversion::GetUtf8FromeUnicode(code->PicturePath());
    code->Start(true);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(LoginMessages::kVerifyCodeReady, received.messages[2].first);
    EXPECT_EQ(L"captcha-session-1", received.messages[2].second);
    EXPECT_EQ(root_ + "/Users/10001/picture/verifycode.png", picture);
    // The file is read right after the message arrives, so the picture must be complete on disk
    // before the service reports it.
    EXPECT_EQ(jov::testing::StandInCaptchaPicture(), jov::testing::Read(picture));

    // Posted to the thread rather than the window: this makes GetMessageW return 0 and ends the
    // loop.
    PostThreadMessageW(ownerThread, WM_QUIT, 0, 0);
    // The join must come before the pointer is cleared and `received` goes out of scope, since the
    // window procedure uses both until the thread ends.
    pump.join();
    g_received = nullptr;
}

}  // namespace
