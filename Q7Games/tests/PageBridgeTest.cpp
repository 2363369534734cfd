// The page bridge as the operator's pages meet it: requests sent with
// "cefQuery" from pages of the stand-in, through a real browser window, its
// client handler and message router, to the main window's messages, the
// shell and the sub-window managers.
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/MainContext.h"
#include "BrowserManager/SubWindowOpener.h"
#include "BrowserTestSupport.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "EngineFixture.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "OperatorStandIn.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Browser::BrowserWindow;
using Browser::MainContext;
using Browser::SubWindowOpener;
using jov::client::testing::CarriesText;
using jov::client::testing::EngineTest;
using jov::client::testing::LogCapture;
using jov::client::testing::QuietBrowserOwner;
using jov::client::testing::RecordingOpener;
using jov::client::testing::TakeBridgeText;
namespace Binding = Browser::ClientRunner::Binding;

namespace {

// The value lies outside the WM_USER + 100 to WM_USER + 200 range that MainWindowProc records, so
// a marker can never be mistaken for a bridge message. For the same reason the window procedure
// has to name it separately.
constexpr UINT kMarker = WM_APP + 7;

// What a window of the test received from the bridge.
struct Received {
    // The test windows share one procedure and one record, so this handle is what tells a message
    // to the main window from one to another window.
    HWND window;
    UINT message;
    WPARAM wParam;
    // For a message that carries a string this is only the old pointer, already given up when the
    // record was made. Compare `text` for those messages and `lParam` for the others.
    LPARAM lParam;
    std::string text;  // the string of the messages that carry one
};
// A window procedure is a free function and cannot reach the fixture, so it finds the record
// through this pointer. SetUp sets it before the windows exist, and TearDown clears it after they
// are destroyed, so that no late text misses its receiver.
std::vector<Received>* g_received = nullptr;

// The main window's stand-in: takes over each string, byte for byte, and
// frees it as the real receiver does.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Both ends of the range count. Whatever falls outside it, or comes while no record is set,
    // takes the default path.
    if (((message >= WM_USER + 100 && message <= WM_USER + 200) || message == kMarker) && g_received) {
        // The string is taken over in the same step that records the message, so each posted text
        // is read and released once.
        g_received->push_back({hwnd, message, wParam, lParam, TakeBridgeText(message, lParam)});
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Gives each window of the test the same class and procedure; they differ only in title and
// handle.
HWND CreateTestWindow(const wchar_t* title) {
    return jov::client::testing::CreateTestWindow(L"JOVPageBridgeTestWindow", MainWindowProc, WS_POPUP, 800, 600,
                                                  title);
}

// The owner of the browser window: keeps the browsers it is told about.
class Owner : public QuietBrowserOwner {
public:
    // Appends, so the position in `created` is the order of creation. Open counts on that to find
    // the browser it has just asked for.
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { created.push_back(browser); }
    void OnBrowserWindowDestroyed() override { destroyed = true; }

    std::vector<CefRefPtr<CefBrowser>> created;
    bool destroyed = false;
};

// Holds the program name and no switches, so the context made from it starts without options from
// a command line.
CefRefPtr<CefCommandLine> EmptyCommandLine() {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(L"JOVClient.exe");
    return commandLine;
}

// The client's renderer application, with a hook at the moment a script
// context is released: the page's functions still work there, so a test
// can send the query a page sends in its last moment.
class HookedRenderer : public Browser::ClientAppRenderer {
public:
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override {
        // The hook has to run before the base class handles the release, so that a query sent from
        // it still leaves while the old document's context is in use.
        if (beforeRelease)
            beforeRelease(frame);
        ClientAppRenderer::OnContextReleased(browser, frame, context);
    }
    // Empty unless a test sets it. A hook that captures a test's locals by reference must be taken
    // out before those locals go; TearDown empties it as well.
    std::function<void(CefRefPtr<CefFrame>)> beforeRelease;
};

// Mixes the characters that would break a query string with some of several bytes. In the encoded
// form "&" is %26, the space is %20 and not "+", "€" is its three UTF-8 bytes %E2%82%AC, and a
// real "%" becomes %25. The letters a, b and c stay as they are.
const char kAuth[] = "a&b= c€/é#%+";
const char kEncodedAuth[] = "a%26b%3D%20c%E2%82%AC%2F%C3%A9%23%25%2B";

// Runs the whole path in one process: a page's query goes through the renderer and the browser
// window's handler to the bridge, which answers the page, posts to a window or opens an address in
// the shell. Tests read those three results from the page's answers, `received_` and ShellOpens. A
// request is finished only after a Sync, which Send does itself.
class PageBridgeTest : public EngineTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        EngineTest::SetUp();
        renderer_ = new HookedRenderer();
        // Registered before a browser is opened, so that the contexts of the test's pages are
        // released through the hooked renderer.
        CefRegisterRendererApp(renderer_.get());
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array, and the folder name is read from it afterwards.
        char pattern[] = "/tmp/jov-pagebridge-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
        shellLog_ = folder_ + "/shell-open.log";
        // Sends the record of shell opens to a file in the test's own folder, where ShellOpens
        // reads it back. The earlier value of the variable returns when the object is released.
        shellEnv_ = std::make_unique<jov::testing::ScopedEnv>("JOV_SHELL_OPEN_LOG", shellLog_);

        standIn_.SetRoute("GET", "/platform/", false, [](const jov::testing::StandInRequest&, httplib::Response& res) {
            res.set_content("<html><head><title>platform</title></head><body></body></html>", "text/html");
        });
        standIn_.SetRoute("GET", "/platform/frame", false,
                          [](const jov::testing::StandInRequest&, httplib::Response& res) {
                              res.set_content("<html><head><title>frame</title></head></html>", "text/html");
                          });
        // The port is known only once the server runs, so the start comes before `base_` is put
        // together.
        standIn_.Start();
        standIn_.WriteSettingsFile(folder_, "OperatorWebHosts=127.0.0.1\n");
        // The call returns the folder named before, which TearDown puts back so that later tests
        // do not look into a removed folder.
        programBefore_ = FileOps::SetProgramFolder(CefString(folder_).ToWString());
        base_ = "http://127.0.0.1:" + std::to_string(standIn_.Port()) + "/";

        // Set before the windows are made, so that no message in the recorded range can arrive
        // without a record to go to.
        g_received = &received_;
        mainWindow_ = CreateTestWindow(L"main");
        parent_ = CreateTestWindow(L"parent");
        ASSERT_NE(nullptr, mainWindow_);
        ASSERT_NE(nullptr, parent_);

        _RESULTDATA login;
        login.username = L"login-name";
        // The text goes through CefString because it holds UTF-8 characters of several bytes;
        // widening it byte by byte would change them and the expected encoding with them.
        login.auth = CefString(std::string(kAuth)).ToWString();
        loginFacade_.SetLoginSuccessResult(true, &login);
        registry_.Set(&loginFacade_);
        registry_.Set(&browserFacade_);

        context_ = std::make_unique<MainContext>(EmptyCommandLine(), &registry_, false);
        // Must be set before a page is opened: most requests are posted to the handle the bridge
        // was made with, and a later change reaches only "q7_msg_userinfo_update".
        context_->mainWindow = mainWindow_;
        window_ = std::make_unique<BrowserWindow>(&owner_, L"");
        browserFacade_.SetMainBrowserWindow(window_.get());
        // Follows SetMainBrowserWindow because the facade has no login id without a main browser
        // window. The id differs from the login's user name "login-name", which lets a test see
        // which of the two was used.
        browserFacade_.SetLoginId(L"player-7");
        browserFacade_.SetLoginCookie(L"{\"jov_token\":\"tok-7\"}");
    }

    void TearDown() override {
        // The openers of a test are its local variables and are already gone here, so the
        // functions that return them are dropped before more messages are handled.
        SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, {});
        SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, {});
        // Closes by force, so no page can hold up the end of the test, and takes in the browsers
        // of every page, not just the last one opened.
        for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
            browser->GetHost()->CloseBrowser(true);
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
        // The destroyed notice is awaited only if a browser was ever created. Without the second
        // condition a test that opened none would wait the full ten seconds.
        CefTestPage::WaitUntil([&] { return owner_.destroyed || owner_.created.empty(); }, 10000);
        Flush();
        // References to the browsers go first, then the facade's plain pointer to the window, then
        // the window and the context. In another order the facade would for a while point to a
        // window that no longer exists.
        owner_.created.clear();
        browserFacade_.SetMainBrowserWindow(nullptr);
        window_.reset();
        context_.reset();
        // Texts posted but not yet handled are freed by the window procedure.
        Flush();
        // A test may have destroyed the main window itself, and most tests never make
        // `otherWindow_`, so both the null handle and the dead one are passed over.
        for (HWND window : {mainWindow_, parent_, otherWindow_})
            if (window && IsWindow(window))
                DestroyWindow(window);
        g_received = nullptr;
        loginFacade_.Release();
        // Any hook still set refers to locals of the finished test, so it is emptied before the
        // renderer is unregistered.
        renderer_->beforeRelease = nullptr;
        CefRegisterRendererApp(nullptr);
        standIn_.Stop();
        FileOps::SetProgramFolder(programBefore_);
        shellEnv_.reset();
        jov::testing::RemoveTree(folder_);
        EngineTest::TearDown();
    }

    static void Flush() { jov::client::testing::FlushUiTasks(); }

    // A page of the stand-in in a new browser of the browser window.
    CefRefPtr<CefTestPage> Open(const std::string& url) {
        // The new browser is the one at the old count: with two browsers already created, it is
        // `created[2]`. Returns null when no browser appears within ten seconds or its first load
        // does not end, so callers check the page before using it.
        const size_t before = owner_.created.size();
        window_->CreateBrowser(parent_, CefString(url).ToWString(), CefRect(0, 0, 400, 300), CefBrowserSettings(),
                               nullptr);
        if (!CefTestPage::WaitUntil([&] { return owner_.created.size() > before; }, 10000))
            return nullptr;
        CefRefPtr<CefTestPage> page = CefTestPage::Of(owner_.created[before]);
        return page->WaitForLoadEnd(1) ? page : nullptr;
    }
    CefRefPtr<CefTestPage> OpenOperatorPage() { return Open(base_ + "platform/"); }
    // Reaches the same server and the same document as OpenOperatorPage, but under a host name the
    // settings do not list, so the host is the only difference between the two pages.
    CefRefPtr<CefTestPage> OpenLocalhostPage() {
        return Open("http://localhost:" + std::to_string(standIn_.Port()) + "/platform/");
    }

    // Looks among the answers the page has received so far. An empty result means only "not yet"
    // until a Sync has shown that no answer is still on its way.
    static std::optional<CefTestQueryAnswer> AnswerOf(CefRefPtr<CefTestPage> page, int queryId) {
        for (const CefTestQueryAnswer& answer : page->Answers())
            if (answer.queryId == queryId)
                return answer;
        return std::nullopt;
    }
    static std::optional<CefTestQueryAnswer> WaitForAnswer(CefRefPtr<CefTestPage> page, int queryId) {
        // The result of the wait is not needed: after a timeout the second look finds nothing and
        // returns the empty value.
        CefTestPage::WaitUntil([&] { return AnswerOf(page, queryId).has_value(); }, 10000);
        return AnswerOf(page, queryId);
    }

    // Until everything the bridge did for the page's earlier queries is in:
    // a later query is handled after them and answered (success or -1) after
    // their answers, and a message posted after that answer arrives after
    // theirs. The answer and the marker are not kept.
    void Sync(CefRefPtr<CefTestPage> page, const std::string& frame = std::string()) {
        // The payload "sync" is no web address, so nothing reaches the shell. An operator page
        // gets the success answer "cnys" and a foreign page gets -1; both count as an answer, so
        // the same query serves for either kind. A foreign page's refusal is also logged, which
        // tests that count records must allow for.
        const int id = page->Query("q7_msg_open_url sync", false, frame);
        // The ASSERT macros return from the function they stand in, which must therefore return
        // void. A failure here ends Sync but not the test that called it.
        ASSERT_GT(id, 0);
        ASSERT_TRUE(WaitForAnswer(page, id).has_value());
        // Keeps the ids of the queries that were sent only for waiting, apart from those whose
        // answers a test checks.
        syncIds_.push_back(id);
        // A test may have destroyed the main window. The marker then goes to `parent_`, whose
        // procedure writes to the same record.
        ASSERT_TRUE(PostMessageW(mainWindow_ && IsWindow(mainWindow_) ? mainWindow_ : parent_, kMarker, 0, 0));
        // Once the marker is last in the record, everything posted before it is in. Taking it off
        // leaves only what the bridge sent, so tests can compare the size directly.
        ASSERT_TRUE(CefTestPage::WaitUntil(
            [&] { return !received_.empty() && received_.back().message == kMarker; }, 10000));
        received_.pop_back();
    }

    // Sends `request` and waits until the bridge has done everything for it.
    // Returns its answer; none when the bridge took it without answering.
    std::optional<CefTestQueryAnswer> Send(CefRefPtr<CefTestPage> page, const std::string& request,
                                           const std::string& frame = std::string()) {
        // The query is sent before the one of Sync, so if it has no answer when Sync is done, the
        // bridge took it without answering. A refusal would have been there as -1.
        const int id = page->Query(request, false, frame);
        EXPECT_GT(id, 0) << request;
        Sync(page, frame);
        return AnswerOf(page, id);
    }

    // Gives the opened addresses in order, the part of each log line before the first tab. A line
    // without a tab is taken whole. The log grows through a test, so a test that wants one request
    // alone removes the file first.
    std::vector<std::string> ShellOpens() const {
        std::vector<std::string> opens;
        std::istringstream in(jov::testing::Read(shellLog_));
        std::string line;
        while (std::getline(in, line)) opens.push_back(line.substr(0, line.find('\t')));
        return opens;
    }

    CefRefPtr<HookedRenderer> renderer_;
    std::string folder_;
    std::string shellLog_;
    std::unique_ptr<jov::testing::ScopedEnv> shellEnv_;
    jov::testing::OperatorStandIn standIn_{"test-secret"};
    std::string base_;
    // Filled by the window procedure through `g_received`, for all windows of the test together.
    // Tests clear it between cases.
    std::vector<Received> received_;
    HWND mainWindow_ = nullptr;
    // Holds the browsers that Open makes, and receives the markers of Sync once the main window is
    // gone.
    HWND parent_ = nullptr;
    HWND otherWindow_ = nullptr;
    // Declared before the two facades because both take its address when they are made; it is also
    // destroyed after them.
    jov::testing::TestRegistry registry_;
    CLoginFacade loginFacade_{&registry_};
    CBrowserFacade browserFacade_{&registry_};
    std::unique_ptr<MainContext> context_;
    // Declared before the window: it must outlive the window's browsers.
    Owner owner_;
    std::unique_ptr<BrowserWindow> window_;
    std::vector<int> syncIds_;
};

// The auth is added when the host is the operator's and the address has a "?". Neither the port
// nor the case of the scheme matters.
TEST_F(PageBridgeTest, OpenUrlAddsTheEncodedAuthOnlyForOperatorAddresses) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    const std::string auth = std::string("&auth=") + kEncodedAuth;
    const std::string portless = "http://127.0.0.1/";
    struct Case {
        std::string address;
        std::string opened;
    } cases[] = {
        {base_ + "platform/game?id=1", base_ + "platform/game?id=1" + auth},
        {"HTTPS://127.0.0.1:1/x?y", "HTTPS://127.0.0.1:1/x?y" + auth},
        {portless + "?", portless + "?" + auth},
        {base_ + "platform/no-query", base_ + "platform/no-query"},
        {"http://example.com/?a=1", "http://example.com/?a=1"},
        {"http://127.0.0.1.evil.example/?a", "http://127.0.0.1.evil.example/?a"},
        {"http://evil.example\\@127.0.0.1/?a", "http://evil.example\\@127.0.0.1/?a"},
        {"http://127.0.0.1@evil.example/?a", "http://127.0.0.1@evil.example/?a"},
        {"http://127.0.0.1\\@evil.example/?a", "http://127.0.0.1\\@evil.example/?a"},
        {"http://evil.example/?@127.0.0.1", "http://evil.example/?@127.0.0.1"},
        {"http://localhost/?a", "http://localhost/?a"},
        {"http://example.com/页?名=1", "http://example.com/页?名=1"},
    };
    for (const Case& c : cases) {
        // Without a fresh log the comparison below would also see the addresses of earlier cases.
        std::remove(shellLog_.c_str());
        const auto answer = Send(page, "q7_msg_open_url " + c.address);
        ASSERT_TRUE(answer) << c.address;
        EXPECT_TRUE(answer->success) << c.address;
        // Reversed bytes; a reversed character of several bytes arrives as U+FFFD.
        EXPECT_EQ(CefString(std::string(c.address.rbegin(), c.address.rend())).ToString(), answer->response)
            << c.address;
        // One open exactly: the query of Sync leaves no entry, and a second open of the same
        // address would show up here.
        EXPECT_EQ(std::vector<std::string>{c.opened}, ShellOpens()) << c.address;
    }
    EXPECT_TRUE(received_.empty());

    // The separator may be any byte; the payload of three letters comes back
    // reversed.
    std::remove(shellLog_.c_str());
    // The "?" right after the name is the separator and is dropped, so the address starts at
    // "http". The later "?x" belongs to the address and brings the auth with it.
    auto answer = Send(page, "q7_msg_open_url?" + base_ + "?x");
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::vector<std::string>{base_ + "?x" + auth}, ShellOpens());
    // The "_" is the separator here and "abc" the payload. It is no web address, so it is only
    // sent back as "cba".
    answer = Send(page, "q7_msg_open_url_abc");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->success);
    EXPECT_EQ("cba", answer->response);
}

// The browser facade's login id "player-7" matches the added account's user name, so that
// account's auth is used instead of the login's. "alt auth+1" arrives as "alt%20auth%2B1".
TEST_F(PageBridgeTest, OpenUrlTakesTheAuthOfTheAlternateAccount) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    // The pointer is kept after the account is handed over, so that the record can be changed
    // between the two requests.
    auto* account = new _RESULTDATA();
    account->username = L"player-7";
    account->auth = L"alt auth+1";
    loginFacade_.AddAccountData(account);
    ASSERT_TRUE(Send(page, "q7_msg_open_url " + base_ + "?g=1"));
    // Copied at the request: a later change of the record does not matter.
    account->auth = L"changed";
    // Without a main browser window there is no login id, so no account.
    browserFacade_.SetMainBrowserWindow(nullptr);
    ASSERT_TRUE(Send(page, "q7_msg_open_url " + base_ + "?g=2"));
    // The log is not cleared between the requests, so the comparison covers their order too: first
    // the account's auth, then the login's once no account can be found.
    EXPECT_EQ((std::vector<std::string>{base_ + "?g=1&auth=alt%20auth%2B1",
                                        base_ + "?g=2&auth=" + std::string(kEncodedAuth)}),
              ShellOpens());
}

// The page gets a success answer whether or not anything was opened, so the shell log is the only
// place where the difference shows.
TEST_F(PageBridgeTest, OpenUrlHandsOnlyWebAddressesToTheShell) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    // Close misses stand beside the plain ones: a space before "http" and the scheme "httpx" are
    // enough to keep an address from the shell, even with the operator's host in it.
    for (const std::string address : {"file:///etc/passwd", "/usr/bin/xterm", "C:\\Windows\\calc.exe",
                                      "mailto:someone@example.com", "javascript:alert(1)", " http://127.0.0.1/?a",
                                      "httpx://127.0.0.1/", "abc"}) {
        const auto answer = Send(page, "q7_msg_open_url " + address);
        ASSERT_TRUE(answer) << address;
        EXPECT_TRUE(answer->success) << address;
        // The answer is the payload backwards, so "abc" comes back as "cba". These addresses are
        // plain ASCII, and reversing their bytes keeps them valid text.
        EXPECT_EQ(std::string(address.rbegin(), address.rend()), answer->response) << address;
    }
    EXPECT_TRUE(ShellOpens().empty());

    // Without a login facade nothing is opened; the page still gets its answer.
    registry_.Clear<CLoginFacade>();
    // The address alone would qualify, being the operator's and having a "?", so only the absent
    // login facade can be the reason that nothing opens.
    const auto answer = Send(page, "q7_msg_open_url " + base_ + "?a");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->success);
    EXPECT_TRUE(ShellOpens().empty());
    EXPECT_TRUE(received_.empty());
}

// Exactly one byte after the name is dropped. With "é" (C3 A9) the payload starts at A9, with "€"
// (E2 82 AC) at 82 AC; neither is valid UTF-8, so the request fails. With no payload at all it
// fails as well.
TEST_F(PageBridgeTest, OpenUrlWithoutAWholeAddressFails) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    for (const std::string& request : {
             std::string("q7_msg_open_url"),
             std::string("q7_msg_open_url "),
             // A separator of two bytes leaves half a character in front.
             "q7_msg_open_url\xC3\xA9" + base_ + "?a",
             "q7_msg_open_url\xE2\x82\xAC" + base_ + "?a",
         }) {
        const auto answer = Send(page, request);
        ASSERT_TRUE(answer) << request;
        EXPECT_FALSE(answer->success) << request;
        EXPECT_EQ(-1, answer->errorCode) << request;
    }
    EXPECT_TRUE(ShellOpens().empty());

    // A payload of several-byte characters is answered with its bytes
    // reversed; what is no longer UTF-8 reaches the page as U+FFFD.
    const auto answer = Send(page, "q7_msg_open_url \xC3\xA9" "a");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->success);
    // The payload bytes C3 A9 61 are reversed to 61 A9 C3. The "a" survives, and A9 and C3, in the
    // wrong order for a character, each become one U+FFFD.
    EXPECT_EQ("a\xEF\xBF\xBD\xEF\xBF\xBD", answer->response);
}

// A request is known by its beginning: "q7_msg_relogin-x" still counts as a relogin. A leading
// space, other case or one missing letter makes it unknown, and it gets -1.
TEST_F(PageBridgeTest, FixedRequestsMatchAtTheStartOnly) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    struct Case {
        const char* request;
        UINT posted;  // 0: refused with -1
    } cases[] = {
        {"q7_msg_relogin", Binding::WM_BRIDGE_RELOGIN},
        {"q7_msg_relogin-x", Binding::WM_BRIDGE_RELOGIN},
        {"q7_msg_login_out", Binding::WM_BRIDGE_LOGIN_OUT},
        {"q7_msg_login_out now", Binding::WM_BRIDGE_LOGIN_OUT},
        {"q7_msg_userinfo_update", Binding::WM_BRIDGE_USERINFO_UPDATE},
        {"q7_msg_userinfo_update:1", Binding::WM_BRIDGE_USERINFO_UPDATE},
        {" q7_msg_relogin", 0},
        {"Q7_MSG_RELOGIN", 0},
        {"q7_msg_relogi", 0},
        {"q7_msg_login_ou", 0},
        {"q7_msg_userinfo_updat", 0},
        {"q7_msg_open_ur", 0},
    };
    for (const Case& c : cases) {
        received_.clear();
        const auto answer = Send(page, c.request);
        // The two outcomes exclude each other: a request that is taken posts one message and gets
        // no answer, a refused one gets -1 and posts nothing.
        if (c.posted) {
            EXPECT_FALSE(answer) << c.request;
            ASSERT_EQ(1u, received_.size()) << c.request;
            EXPECT_EQ(c.posted, received_[0].message) << c.request;
            // `parent_` writes to the same record, so the handle has to be checked to know that
            // the message went to the main window.
            EXPECT_EQ(mainWindow_, received_[0].window) << c.request;
            EXPECT_EQ(0u, received_[0].wParam) << c.request;
            EXPECT_EQ(0, received_[0].lParam) << c.request;
        } else {
            ASSERT_TRUE(answer) << c.request;
            EXPECT_EQ(-1, answer->errorCode) << c.request;
            EXPECT_TRUE(received_.empty()) << c.request;
        }
    }
}

// Covers what each type hands over: a number in lParam, the request's own text, a single field of
// it, or nothing.
TEST_F(PageBridgeTest, EachJsonTypePostsItsMessage) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    const std::string store = R"({"type":"to_platform_store","page":"商店","token":"x\u0000y","n":[1,{"a":null}]})";
    const std::string download = R"({"type":"download_resource","url":"http://127.0.0.1/f.zip","resType":2})";
    // The odd spaces and the doubled backslash are there for the same reason: they would be lost
    // if the request were rebuilt from its parsed form.
    const std::string clientPage = R"({ "type" : "open_client_page", "page" : "games\\list" })";
    // A game id may be a boolean or null, which arrive as 1 and 0, and 2147483647 is the largest
    // that fits. "open_game_view" passes on only its url in decoded form, so \"q\" arrives as "q"
    // in plain quotes, while the store, download and client page types pass on the whole request.
    struct Case {
        std::string request;
        UINT message;      // 0: taken, nothing posted
        LPARAM lParam;     // for messages without a string
        std::string text;  // for messages with one
    } cases[] = {
        {R"({"type":"to_client_game_detail","gameId":12})", Binding::WM_BRIDGE_GAME_DETAIL, 12, ""},
        {R"({"type":"to_client_game_detail","gameId":-5})", Binding::WM_BRIDGE_GAME_DETAIL, -5, ""},
        {R"({"type":"to_client_game_detail","gameId":2147483647})", Binding::WM_BRIDGE_GAME_DETAIL, 2147483647, ""},
        {R"({"type":"to_client_game_detail","gameId":true})", Binding::WM_BRIDGE_GAME_DETAIL, 1, ""},
        {R"({"type":"to_client_game_detail","gameId":null})", Binding::WM_BRIDGE_GAME_DETAIL, 0, ""},
        {download, Binding::WM_BRIDGE_DOWNLOAD_RESOURCE, 0, download},
        {store, Binding::WM_BRIDGE_PLATFORM_STORE, 0, store},
        {R"({"type":"to_platform_store"})", Binding::WM_BRIDGE_PLATFORM_STORE, 0, R"({"type":"to_platform_store"})"},
        {clientPage, Binding::WM_BRIDGE_CLIENT_PAGE, 0, clientPage},
        {R"({"type":"open_game_view","url":"http://127.0.0.1/游戏?id=3&x=\"q\""})", Binding::WM_BRIDGE_GAME_VIEW, 0,
         "http://127.0.0.1/游戏?id=3&x=\"q\""},
        {R"({"type":"relogin"})", Binding::WM_BRIDGE_NEW_LOGIN, 0, ""},
        {R"({"type":"relogin","extra":1})", Binding::WM_BRIDGE_NEW_LOGIN, 0, ""},
        {R"({"type":"on_load_start"})", Binding::WM_BRIDGE_LOAD_START, 0, ""},
        {R"({"type":"start_client_game","gameId":3})", 0, 0, ""},
        {R"({"type":"to_paid_game_detail","gameId":4})", 0, 0, ""},
        {R"({"type":"open_external_view","url":"file:///etc/passwd"})", 0, 0, ""},
        {R"({"type":"open_payment_view","url":"http://127.0.0.1/pay"})", 0, 0, ""},  // no manager yet
        {R"({"type":"open_view","url":"http://127.0.0.1/view"})", 0, 0, ""},
    };
    for (const Case& c : cases) {
        received_.clear();
        const auto answer = Send(page, c.request);
        EXPECT_FALSE(answer) << c.request;  // taken, never answered
        // Taken means no answer even where nothing is posted: the game types, the sub-window types
        // without a manager, and an external address that is not a web address.
        if (!c.message) {
            EXPECT_TRUE(received_.empty()) << c.request;
            continue;
        }
        ASSERT_EQ(1u, received_.size()) << c.request;
        EXPECT_EQ(c.message, received_[0].message) << c.request;
        EXPECT_EQ(mainWindow_, received_[0].window) << c.request;
        EXPECT_EQ(0u, received_[0].wParam) << c.request;
        // For a text the lParam is a pointer that differs from run to run, so only the text can be
        // compared.
        if (CarriesText(c.message))
            EXPECT_EQ(c.text, received_[0].text) << c.request;
        else
            EXPECT_EQ(c.lParam, received_[0].lParam) << c.request;
    }
    EXPECT_TRUE(ShellOpens().empty());

    // An outside address goes to the shell as it is, never with the auth.
    const auto answer = Send(page, R"({"type":"open_external_view","url":"HTTP://127.0.0.1/e?x=1"})");
    // The address has a "?" and the operator's host, which would bring the auth in
    // "q7_msg_open_url". Here it must not, and the scheme keeps its capitals.
    EXPECT_FALSE(answer);
    EXPECT_EQ(std::vector<std::string>{"HTTP://127.0.0.1/e?x=1"}, ShellOpens());
}

// Each of these requests is answered with -1, and none may leave a message or a shell open behind.
TEST_F(PageBridgeTest, JsonRequestsThatAreNotTakenFail) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    // 200,000 bytes of nested arrays stay under the size limit for requests, so they do reach the
    // JSON reader, which has to give up with an error instead of running out of stack.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    // The cases without a warning lack a field, leave it empty or name no known type. The others
    // have a value of the wrong kind, which the reader reports: 2147483648 is one more than an int
    // holds, and the text "12" is not converted, although null and true are.
    struct Case {
        std::string request;
        const char* warning;  // the reader's error in the warn record, if any
    } cases[] = {
        {R"({"type":"open_view"})", nullptr},
        {R"({"type":"open_view","url":""})", nullptr},
        {R"({"type":"open_view","url":null})", nullptr},
        {R"({"type":"open_payment_view"})", nullptr},
        {R"({"type":"open_game_view","url":""})", nullptr},
        {R"({"type":"open_external_view"})", nullptr},
        {R"({"type":"download_resource","url":"u"})", nullptr},
        {R"({"type":"download_resource","resType":1})", nullptr},
        {R"({"type":"to_client_game_detail"})", nullptr},
        {R"({"type":"start_client_game"})", nullptr},
        {R"({"type":"to_client_game_detail","gameId":"12"})", "Handle Json Msg Error: Value is not convertible to Int."},
        {R"({"type":"to_client_game_detail","gameId":2147483648})", "Handle Json Msg Error: LargestInt out of Int range"},
        {R"({"type":"to_paid_game_detail","gameId":[4]})", "Handle Json Msg Error: Value is not convertible to Int."},
        {R"({"type":["relogin"]})", "Handle Json Msg Error: Type is not convertible to string"},
        {R"({"type":{"a":"relogin"}})", "Handle Json Msg Error: Type is not convertible to string"},
        {R"({"type":"open_external_view","url":"http://127.0.0.1/\udc00"})", "Handle Json Msg Error: the address is not valid UTF-8"},
        {R"({"type":""})", nullptr},
        {R"({"type":null})", nullptr},
        {R"({"type":"unknown"})", nullptr},
        {R"({"type":"TO_PLATFORM_STORE"})", nullptr},
        {R"({"kind":"relogin"})", nullptr},
        {R"([{"type":"relogin"}])", nullptr},
        {"[1,2]", nullptr},
        {"12", nullptr},
        {R"("relogin")", nullptr},
        {"null", nullptr},
        {"{", nullptr},
        {"", nullptr},
        {"not json at all", nullptr},
        {deep, "Handle Json Msg Error:"},
    };
    for (const Case& c : cases) {
        // A capture for each case, so that a warning found below cannot stem from an earlier one.
        LogCapture log;
        received_.clear();
        const auto answer = Send(page, c.request);
        // Keeps the failure message readable; the nested case alone is 200,000 characters long.
        const std::string shown = c.request.substr(0, 80);
        ASSERT_TRUE(answer) << shown;
        EXPECT_FALSE(answer->success) << shown;
        EXPECT_EQ(-1, answer->errorCode) << shown;
        EXPECT_TRUE(received_.empty()) << shown;
        // A null warning asks nothing of the log; it does not mean that the log must be empty.
        if (c.warning) {
            EXPECT_TRUE(log.Contains(std::string("[Q7Games]: ") + c.warning)) << shown;
        }
    }
    EXPECT_TRUE(ShellOpens().empty());
}

// Sends the same requests from three foreign places and from one operator page, so that only the
// origin can explain a refusal.
TEST_F(PageBridgeTest, StateChangingRequestsAreTakenFromOperatorPagesOnly) {
    // One opener stands for both kinds, so a single check at the end shows that no sub-window was
    // opened. It must outlive the requests, because the functions below refer to it.
    RecordingOpener opener;
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, [&] { return &opener; });
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, [&] { return &opener; });
    struct Refused {
        std::string request;
        std::string kind;
    };
    // `kind` is the name that the refusal record shows: the fixed request's name, or the "type" of
    // a JSON request.
    const std::vector<Refused> refused = {
        {"q7_msg_open_url " + base_ + "?a", "q7_msg_open_url"},
        {"q7_msg_relogin", "q7_msg_relogin"},
        {"q7_msg_login_out", "q7_msg_login_out"},
        {R"({"type":"open_payment_view","url":"http://127.0.0.1/pay"})", "open_payment_view"},
        {R"({"type":"to_client_game_detail","gameId":1})", "to_client_game_detail"},
        {R"({"type":"open_view","url":"http://127.0.0.1/v"})", "open_view"},
        {R"({"type":"open_external_view","url":"http://127.0.0.1/e"})", "open_external_view"},
        {R"({"type":"download_resource","url":"u","resType":1})", "download_resource"},
        {R"({"type":"to_platform_store"})", "to_platform_store"},
        {R"({"type":"open_client_page"})", "open_client_page"},
        {R"({"type":"open_game_view","url":"http://127.0.0.1/g"})", "open_game_view"},
        {R"({"type":"relogin"})", "relogin"},
    };
    // These four are taken from any page. A zero means that the request is taken and nothing is
    // posted.
    const struct {
        std::string request;
        UINT posted;
    } allowed[] = {
        {R"({"type":"on_load_start"})", Binding::WM_BRIDGE_LOAD_START},
        {"q7_msg_userinfo_update", Binding::WM_BRIDGE_USERINFO_UPDATE},
        {R"({"type":"start_client_game","gameId":1})", 0},
        {R"({"type":"to_paid_game_detail","gameId":1})", 0},
    };

    // A page on a host that is not the operator's (the same stand-in under
    // another name), one whose address names the operator's host where
    // browsers read it but is fetched from localhost, and a frame of such a
    // page inside an operator page.
    const std::string port = std::to_string(standIn_.Port());
    CefRefPtr<CefTestPage> localPage = OpenLocalhostPage();
    ASSERT_TRUE(localPage);
    CefRefPtr<CefTestPage> backslashPage = Open("http://127.0.0.1\\@localhost:" + port + "/platform/");
    ASSERT_TRUE(backslashPage);
    CefRefPtr<CefTestPage> operatorPage = OpenOperatorPage();
    ASSERT_TRUE(operatorPage);
    operatorPage->AddFrame("ads", "http://localhost:" + port + "/platform/frame");
    // A new frame has no query function until its document is loaded, and Query gives no positive
    // id before that. The probe is therefore repeated until one is sent, and its id is kept so
    // that its answer can be awaited.
    ASSERT_TRUE(CefTestPage::WaitUntil(
        [&] {
            const int id = operatorPage->Query("q7_msg_open_url probe", false, "ads");
            if (id > 0)
                syncIds_.push_back(id);
            return id > 0;
        },
        10000));
    // Its refusal is logged before it is answered, and must not reach the
    // records counted below.
    ASSERT_TRUE(WaitForAnswer(operatorPage, syncIds_.back()));

    const struct {
        CefRefPtr<CefTestPage> page;
        std::string frame;
        std::string loggedHost;
    } pages[] = {
        {localPage, "", "localhost"},
        {backslashPage, "", "(not a web host)"},
        {operatorPage, "ads", "localhost"},
    };
    for (const auto& [page, frame, loggedHost] : pages) {
        for (const Refused& r : refused) {
            // Counts are compared exactly below, so each request needs a capture of its own.
            LogCapture log;
            received_.clear();
            const auto answer = Send(page, r.request, frame);
            ASSERT_TRUE(answer) << r.request << " " << frame;
            EXPECT_EQ(-1, answer->errorCode) << r.request << " " << frame;
            EXPECT_TRUE(received_.empty()) << r.request << " " << frame;
            // Send's own sync request ("q7_msg_open_url sync") is refused as
            // well, so an open-url request is recorded twice.
            const size_t expected = r.kind == "q7_msg_open_url" ? 2u : 1u;
            EXPECT_EQ(expected, log.Matching("[Q7Games]: Refused " + r.kind +
                                             " from a page that is not on an operator host: " + loggedHost)
                                    .size())
                << r.request << " " << frame;
            // What the page wrote must not get into the log. A request that is nothing but its
            // name is left out, since the refusal record rightly contains that name.
            if (r.request != r.kind) {
                EXPECT_TRUE(log.Matching(r.request).empty()) << r.request;
            }
        }
        for (const auto& a : allowed) {
            received_.clear();
            const auto answer = Send(page, a.request, frame);
            EXPECT_FALSE(answer) << a.request << " " << frame;
            if (a.posted) {
                ASSERT_EQ(1u, received_.size()) << a.request << " " << frame;
                EXPECT_EQ(a.posted, received_[0].message) << a.request << " " << frame;
            } else {
                EXPECT_TRUE(received_.empty()) << a.request << " " << frame;
            }
        }
    }
    EXPECT_TRUE(ShellOpens().empty());
    EXPECT_TRUE(opener.calls.empty());

    // The operator page itself is heard.
    received_.clear();
    // Shows that the silence above came from the origin of the pages: the same browser, whose
    // frame "ads" was refused, is heard in its main frame.
    EXPECT_FALSE(Send(operatorPage, "q7_msg_relogin"));
    ASSERT_EQ(1u, received_.size());
    EXPECT_EQ(Binding::WM_BRIDGE_RELOGIN, received_[0].message);
}

// A foreign document navigates its frame to the operator's site and sends a
// state-changing request while the navigation runs: before the new document
// commits (it reaches the bridge while the frame still shows the foreign
// page) or in its last moment (it reaches the bridge after the commit, when
// the frame's address is already the operator's). Either way it is the
// foreign document's request and is refused, for a top document and for a
// sub-frame.
TEST_F(PageBridgeTest, AForeignDocumentIsNeverTakenForTheOperatorsNextOne) {
    // Served by the same server as the operator's pages, so that the navigation changes only the
    // host in the frame's address.
    const std::string foreign = "http://localhost:" + std::to_string(standIn_.Port()) + "/platform/frame";
    // Four combinations, each with a new page, so that no query or address is left over from the
    // one before.
    for (const bool subFrame : {false, true}) {
        for (const bool afterCommit : {false, true}) {
            const std::string name = std::string(subFrame ? "sub-frame" : "top") + (afterCommit ? ", after" : ", before");
            received_.clear();
            CefRefPtr<CefTestPage> page;
            // An empty name stands for the main frame, in Query as well as in the hook's
            // comparison, so both kinds of frame go through the same code.
            std::string frame;
            if (subFrame) {
                page = OpenOperatorPage();
                ASSERT_TRUE(page) << name;
                frame = "ads";
                page->AddFrame(frame, foreign);
                ASSERT_TRUE(CefTestPage::WaitUntil(
                    [&] { return page->GetBrowser()->GetFrameByName(frame)->GetURL().ToString() == foreign; }, 10000))
                    << name;
            } else {
                page = Open(foreign);
                ASSERT_TRUE(page) << name;
            }
            // Until the foreign document's functions are there.
            Sync(page, frame);
            received_.clear();

            int query = 0;
            if (afterCommit) {
                // Contexts of other frames may be released too. The name check picks the right
                // one, and the check for zero keeps a second release from sending another request.
                renderer_->beforeRelease = [&](CefRefPtr<CefFrame> released) {
                    if (query == 0 && released->GetName().ToString() == frame)
                        query = page->Query("q7_msg_relogin", false, frame);
                };
            }
            CefRefPtr<CefFrame> target = page->GetBrowser()->GetFrameByName(frame);
            const std::string next = base_ + (subFrame ? "platform/frame" : "platform/");
            // Only starts the navigation; the foreign document is still in the frame when the call
            // returns. In the "before" case the query is therefore sent right after it, in the
            // "after" case the hook sends it when the old context goes.
            target->LoadURL(next);
            if (!afterCommit)
                query = page->Query("q7_msg_relogin", false, frame);
            // The address changes when the new document commits. Waiting for it makes sure that
            // the request and the change have really crossed.
            ASSERT_TRUE(CefTestPage::WaitUntil([&] { return target->GetURL().ToString() == next; }, 10000)) << name;
            renderer_->beforeRelease = nullptr;
            // If the query was never sent, the checks below would pass without having shown
            // anything.
            ASSERT_GT(query, 0) << name;

            // The operator's own document is heard, after everything before it.
            Sync(page, frame);
            EXPECT_TRUE(received_.empty()) << name;
            // A request sent before the commit still has its page and is told -1. Either way
            // nothing was posted, which is the part that matters for the main window.
            const auto answer = AnswerOf(page, query);
            if (afterCommit) {
                EXPECT_FALSE(answer) << name;   // its document is gone: nobody to answer
            } else {
                ASSERT_TRUE(answer) << name;
                EXPECT_EQ(-1, answer->errorCode) << name;
            }
            received_.clear();
            // The same request from the new document is taken, so the frame has not been shut out
            // for good.
            EXPECT_FALSE(Send(page, "q7_msg_relogin", frame)) << name;
            ASSERT_EQ(1u, received_.size()) << name;
            EXPECT_EQ(Binding::WM_BRIDGE_RELOGIN, received_[0].message) << name;
        }
    }
}

// Page texts are bounded: a request over 1 MiB is refused before the bridge
// (or any conversion) sees it, and what the bridge logs of a page-chosen text
// is a short prefix.
TEST_F(PageBridgeTest, LongPageTextsAreBoundedBeforeTheBridgeAndInTheLog) {
    CefRefPtr<CefTestPage> operatorPage = OpenOperatorPage();
    ASSERT_TRUE(operatorPage);
    CefRefPtr<CefTestPage> localPage = OpenLocalhostPage();
    ASSERT_TRUE(localPage);
    // 2 MiB lies above the limit of 1 MiB, while the type of 100 KiB lies below it and reaches the
    // bridge.
    const std::string big(2 * 1024 * 1024, 'u');
    const std::string longType(100 * 1024, 't');
    // The third case is too long and also foreign, and gets -3, so the size is judged before the
    // origin. The last is valid JSON with 900 KiB (921,600 bytes) of spaces behind it, still below
    // 1,048,576, and gets -1 for its origin.
    struct Case {
        CefRefPtr<CefTestPage> page;
        std::string request;
        int code;
    } cases[] = {
        {operatorPage, "q7_msg_open_url http://127.0.0.1/?" + big, -3},
        {operatorPage, big, -3},
        {localPage, R"({"type":")" + big + R"("})", -3},
        {operatorPage, R"({"type":")" + longType + R"("})", -1},
        {localPage, R"({"type":")" + longType + R"("})", -1},
        {localPage, std::string(R"({"type":"open_view","url":"http://127.0.0.1/"})") + std::string(900 * 1024, ' '), -1},
    };
    const auto level = CLogger::get()->level();
    // At the lowest level every record is written, so a long text cannot hide in one that is
    // usually left out. The former level is put back after the loop.
    CLogger::get()->set_level(spdlog::level::trace);
    for (const Case& c : cases) {
        LogCapture log;
        received_.clear();
        const std::string shown = c.request.substr(0, 40) + "... (" + std::to_string(c.request.size()) + ")";
        const auto answer = Send(c.page, c.request);
        ASSERT_TRUE(answer) << shown;
        EXPECT_EQ(c.code, answer->errorCode) << shown;
        EXPECT_TRUE(received_.empty()) << shown;
        // The empty pattern asks for all records. With 300 characters as the bound, a type of
        // 102,400 characters would be noticed at once if it were logged in full.
        for (const std::string& line : log.Matching(""))
            EXPECT_LT(line.size(), 300u) << shown << ": " << line.substr(0, 120);
    }
    CLogger::get()->set_level(level);
    EXPECT_TRUE(ShellOpens().empty());
}

TEST_F(PageBridgeTest, UserInfoUpdateGoesToTheMainWindowOfTheMoment) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    otherWindow_ = CreateTestWindow(L"other main");
    ASSERT_NE(nullptr, otherWindow_);
    // Changed after the page was opened, so the two kinds of request now disagree about the main
    // window: the update reads the context at that moment, the relogin uses the handle the bridge
    // kept.
    context_->mainWindow = otherWindow_;
    EXPECT_FALSE(Send(page, "q7_msg_userinfo_update"));
    // The others keep going to the window the bridge was made with.
    EXPECT_FALSE(Send(page, "q7_msg_relogin"));
    ASSERT_EQ(2u, received_.size());
    EXPECT_EQ(Binding::WM_BRIDGE_USERINFO_UPDATE, received_[0].message);
    EXPECT_EQ(otherWindow_, received_[0].window);
    EXPECT_EQ(Binding::WM_BRIDGE_RELOGIN, received_[1].message);
    EXPECT_EQ(mainWindow_, received_[1].window);

    received_.clear();
    // With no window to post to, the request is answered with -1 instead of being taken in
    // silence.
    context_->mainWindow = nullptr;
    LogCapture log;
    auto answer = Send(page, "q7_msg_userinfo_update");
    ASSERT_TRUE(answer);
    EXPECT_EQ(-1, answer->errorCode);
    EXPECT_TRUE(log.Contains("[Q7Games]: Handle q7_msg_userinfo_update failed, main window is NULL."));

    // No browser context at all.
    context_.reset();
    answer = Send(page, "q7_msg_userinfo_update");
    ASSERT_TRUE(answer);
    EXPECT_EQ(-1, answer->errorCode);
    // The capture began before the first failure, so it holds two records: one for the null
    // window, one for the missing context.
    EXPECT_EQ(2u, log.Matching("Handle q7_msg_userinfo_update failed, main window is NULL.").size());
    EXPECT_TRUE(received_.empty());
}

// The posts fail because the window is gone, so no receiver will take over the strings. Sync
// notices the dead window and sends its marker to `parent_`.
TEST_F(PageBridgeTest, TextsPostedToAWindowThatIsGoneAreFreed) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    // The bridge keeps the handle it was made with.
    ASSERT_TRUE(DestroyWindow(mainWindow_));
    LogCapture log;
    for (const char* request : {R"({"type":"to_platform_store","a":1})",
                                R"({"type":"download_resource","url":"u","resType":1})",
                                R"({"type":"open_client_page"})",
                                R"({"type":"open_game_view","url":"http://127.0.0.1/g"})"}) {
        EXPECT_FALSE(Send(page, request)) << request;  // still taken
    }
    // One record for each of the four types that carry a text. The page learns nothing of the
    // failure, since the requests count as taken.
    EXPECT_EQ(4u, log.Matching("could not be posted to the main window").size());
    EXPECT_TRUE(received_.empty());
}

// Two openers, so that a request that reaches the wrong kind of window shows up as a missing call
// in one and an extra one in the other.
TEST_F(PageBridgeTest, SubWindowsOpenWithTheLoginOfTheBrowserFacade) {
    RecordingOpener payment, tabs;
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, [&] { return &payment; });
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, [&] { return &tabs; });
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);

    EXPECT_FALSE(Send(page, R"({"type":"open_payment_view","url":"http://127.0.0.1/pay?order=9"})"));
    EXPECT_FALSE(Send(page, R"({"type":"open_view","url":"http://127.0.0.1/活动"})"));
    ASSERT_EQ(1u, payment.calls.size());
    EXPECT_EQ(&registry_, payment.calls[0].registry);
    EXPECT_EQ(mainWindow_, payment.calls[0].mainWindow);
    EXPECT_EQ(L"http://127.0.0.1/pay?order=9", payment.calls[0].url);
    // The id is the browser facade's, not the "login-name" of the login facade, and the cookie
    // comes from the same place.
    EXPECT_EQ(L"player-7", payment.calls[0].loginId);
    EXPECT_EQ(L"{\"jov_token\":\"tok-7\"}", payment.calls[0].cookie);
    ASSERT_EQ(1u, tabs.calls.size());
    // The Chinese characters have to survive the way from the page's UTF-8 to the wide string of
    // the opener.
    EXPECT_EQ(L"http://127.0.0.1/活动", tabs.calls[0].url);
    EXPECT_EQ(L"player-7", tabs.calls[0].loginId);
    EXPECT_EQ(L"{\"jov_token\":\"tok-7\"}", tabs.calls[0].cookie);
    EXPECT_TRUE(received_.empty());
}

// Each request carries its own numbered word, so a failure shows which path wrote it to the log:
// taken, failed in the reader, unknown, opened in the shell, or refused for its origin.
TEST_F(PageBridgeTest, NeitherRequestsNorTheAuthAreLogged) {
    CefRefPtr<CefTestPage> page = OpenOperatorPage();
    ASSERT_TRUE(page);
    const auto level = CLogger::get()->level();
    CLogger::get()->set_level(spdlog::level::trace);
    LogCapture log;
    Send(page, R"({"type":"to_platform_store","token":"SECRET-1"})");
    Send(page, R"({"type":"to_client_game_detail","gameId":"SECRET-2"})");
    Send(page, R"({"type":"unknown","token":"SECRET-3"})");
    // An operator address with a "?", so the login's auth is added to it. That makes it the
    // request the two auth checks at the end depend on.
    Send(page, "q7_msg_open_url " + base_ + "?token=SECRET-4");
    Send(page, "q7_msg_userinfo_update SECRET-5");
    Send(page, R"({"type":"open_view","url":"http://127.0.0.1/?SECRET-6"})");
    CefRefPtr<CefTestPage> localPage = OpenLocalhostPage();
    ASSERT_TRUE(localPage);
    Send(localPage, "q7_msg_open_url " + base_ + "?token=SECRET-7");
    Send(localPage, R"({"type":"to_platform_store","token":"SECRET-8"})");
    // Put back before the checks, so that a failing one cannot leave later tests at trace level.
    CLogger::get()->set_level(level);

    // These three show that the capture worked and the requests were handled. With an empty log
    // the checks below would pass for no reason.
    EXPECT_TRUE(log.Contains("[Q7Games]: Handle Json Message: to_platform_store"));
    EXPECT_TRUE(log.Contains("[Q7Games]: Handle q7_msg_userinfo_update."));
    EXPECT_TRUE(log.Contains("[Q7Games]: Handle Json Msg Error:"));
    for (const std::string& line : log.Matching("SECRET")) ADD_FAILURE() << "logged: " << line;
    // The start of the auth in its encoded form, followed by the same in plain form. Either one in
    // the log would give the login away.
    EXPECT_TRUE(log.Matching("a%26b").empty());
    EXPECT_TRUE(log.Matching("a&b").empty());
}

}  // namespace
