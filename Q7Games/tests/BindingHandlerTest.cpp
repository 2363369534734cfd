// The page bridge without pages: which addresses count as the operator's,
// what HandleJsonMsg throws to its caller, the sub-window seam, and texts of
// messages that cannot be posted.
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/SubWindowOpener.h"
#include "BrowserTestSupport.h"
#include "CLogger.h"
#include "CSettings.h"
#include "EngineFixture.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Browser::SubWindowOpener;
using Browser::ClientRunner::Binding::BindingHandler;
using Browser::ClientRunner::Binding::IsOperatorUrl;
using jov::client::testing::CreateTestWindow;
using jov::client::testing::LogCapture;
using jov::client::testing::RecordingOpener;
using jov::client::testing::TakeBridgeText;
namespace Binding = Browser::ClientRunner::Binding;

namespace {

// Settings of a temporary program folder for the test's life.
class SettingsTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        // The base runs first because root_ is used on the next line; SetProgramFolder returns the
        // folder it replaces, which TearDown puts back.
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(CefString(root_).ToWString());
    }
    // Writes the host list as the setting and then reloads; the order matters, since the reload
    // has to find the new text in the file.
    void UseHosts(const std::string& hosts) {
        jov::testing::Write(P(CSettings::kFileName), "OperatorWebHosts=" + hosts + "\n");
        CSettings::Reload();
    }
    void TearDown() override {
        // The program folder is put back before the base class ends its work on the temporary one.
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    std::wstring programBefore_;
};

class OperatorUrlTest : public SettingsTest {};

TEST_F(OperatorUrlTest, TheHostIsParsedAsABrowserReadsIt) {
    // The list holds spaces, an empty entry, capitals and a bracketed IPv6 address; the three real
    // entries still have to match.
    UseHosts(" 127.0.0.1 , Operator.Example,,[::1] ");
    // Ports do not take part in the match but must be valid: 80, 8080 and 18640 pass, while 0,
    // 99999 and 80x turn the whole address down.
    struct Case {
        const char* url;
        bool operatorHost;
    } cases[] = {
        {"http://127.0.0.1/", true},
        {"HTTP://127.0.0.1:18640/platform/?a=1", true},
        {"https://operator.example", true},
        {"https://OPERATOR.example/pay#x", true},
        {"http://www.operator.example/", true},
        {"http://a.b.operator.example:8080/?q", true},
        {"http://[::1]:80/", true},
        {"http://user:pw@127.0.0.1/", true},
        {"http://evil.example@127.0.0.1/", true},        // the user information is no host
        {"http://127.0.0.1/a\\b?x", true},  // after the host it is only a path character
        // Other hosts, whatever they contain.
        {"http://example.com/?a=1", false},
        {"http://127.0.0.1.evil.example/?a", false},
        // A '\' that ends the host for browsers is user information for the
        // engine and libcurl: no host both read alike.
        {"http://evil.example\\@127.0.0.1/?a", false},
        {"http://127.0.0.1\\@evil.example/?a", false},
        {"http://127.0.0.1\\path?x", false},
        {"http://127.0.0.1\\", false},
        {"http://evil.example/@127.0.0.1/", false},
        {"http://evil.example?@127.0.0.1", false},
        {"http://evil.example#@127.0.0.1", false},
        {"http://127.0.0.1@evil.example/?a", false},
        {"http://127.0.0.1:80@evil.example/", false},
        {"http://evil-operator.example/", false},
        {"http://xoperator.example/", false},
        {"http://operator.example.evil/", false},
        {"http://1.127.0.0.1/", false},                 // an address has no sub-domains
        {"http://[::2]/", false},
        {"http://[::1].evil/", false},
        // Texts a browser could read otherwise are nobody's.
        {"http://127.0.0.1%2e.evil.example/", false},
        {"http://127.0.0.1\t.evil.example/", false},
        {"http://127.0.0.1:80x/", false},
        {"http://127.0.0.1:80:81/", false},
        {"http://operator.example./", false},
        {"http://", false},
        {"http://:80/", false},
        {"http://[::1/", false},
        // Addresses the engine would not load at all.
        {"http://127.0.0.1:99999/", false},
        {"http://127.0.0.1:0/", false},
        {"http://127.0.0.1/?a\nb", false},
        // Not web addresses.
        {"ftp://127.0.0.1/", false},
        {"file:///127.0.0.1", false},
        {"127.0.0.1/x", false},
        {"//127.0.0.1/", false},
        {"http:/127.0.0.1/", false},
        {" http://127.0.0.1/", false},
        {"javascript:alert(1)//http://127.0.0.1/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.operatorHost, IsOperatorUrl(c.url)) << c.url;
}

TEST_F(OperatorUrlTest, TheSettingIsReadAtEveryCall) {
    UseHosts("127.0.0.1");
    EXPECT_TRUE(IsOperatorUrl("http://127.0.0.1/"));
    // From here the earlier host must stop counting, which would fail if IsOperatorUrl kept the
    // list of its first call.
    UseHosts("games.example");
    EXPECT_FALSE(IsOperatorUrl("http://127.0.0.1/"));
    EXPECT_TRUE(IsOperatorUrl("http://games.example/"));
    // Neither of the hosts set earlier may survive this reload.
    UseHosts("");
    EXPECT_FALSE(IsOperatorUrl("http://127.0.0.1/"));
    EXPECT_FALSE(IsOperatorUrl("http://games.example/"));
}

TEST(OperatorUrlDefaultTest, TheLoopbackAddressIsTheBuiltInHost) {
    CSettings::Reload();  // the test program's folder holds no settings file
    EXPECT_TRUE(IsOperatorUrl("http://127.0.0.1:18640/platform/"));
    // The name localhost usually leads to the same machine, yet it is declined: the host is
    // compared as written, and the port plays no part.
    EXPECT_FALSE(IsOperatorUrl("http://localhost:18640/platform/"));
}

// Follows one getter per kind through registration, use and withdrawal, and checks that a change
// to one kind leaves the other alone.
TEST(SubWindowOpenerTest, GettersAreRegisteredAndWithdrawnPerKind) {
    RecordingOpener payment, tabs;
    // Both kinds must be empty at the start, so a test that registers an opener has to withdraw it
    // before it ends.
    EXPECT_EQ(nullptr, SubWindowOpener::GetInstance(SubWindowOpener::Kind::Payment));
    EXPECT_EQ(nullptr, SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab));
    // Counts the runs of the payment getter.
    int asked = 0;
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, [&] {
        ++asked;
        return &payment;
    });
    EXPECT_EQ(&payment, SubWindowOpener::GetInstance(SubWindowOpener::Kind::Payment));
    EXPECT_EQ(nullptr, SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab));
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, [&] { return &tabs; });
    EXPECT_EQ(&tabs, SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab));
    // The getter is asked each time (a manager may be made on first use).
    EXPECT_EQ(&payment, SubWindowOpener::GetInstance(SubWindowOpener::Kind::Payment));
    // Two lookups of the payment kind give two runs. Registering the getter and asking for the
    // tabbed kind did not run it.
    EXPECT_EQ(2, asked);

    // An empty function withdraws the getter, after which the lookup gives null instead of calling
    // it.
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, {});
    EXPECT_EQ(nullptr, SubWindowOpener::GetInstance(SubWindowOpener::Kind::Payment));
    EXPECT_EQ(&tabs, SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab));
    // The getters hold references to locals of this test, so neither may stay registered past its
    // end.
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, {});
    EXPECT_EQ(nullptr, SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab));
}

// A window of the test thread that keeps what the bridge posts to it.
struct Posted {
    UINT message;
    LPARAM lParam;
    std::string text;
};
// A window procedure is a plain function without access to the fixture, so the list is reached
// through this pointer. It is null outside a DirectBridgeTest, and messages then get the default
// handling.
std::vector<Posted>* g_posted = nullptr;

LRESULT CALLBACK KeepingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_USER is 1024, so the range kept is 1124 to 1224; message 1180, named in a log line below,
    // lies inside it.
    if (message >= WM_USER + 100 && message <= WM_USER + 200 && g_posted) {
        g_posted->push_back({message, lParam, TakeBridgeText(message, lParam)});
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Gives each test a real window on the test's own thread. What a bridge posts to it waits in the
// thread's queue until Drain hands it to KeepingWindowProc, which adds it to posted_; a check of
// posted_ therefore means something only after Drain.
class DirectBridgeTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        window_ = CreateTestWindow(L"JOVBridgeDirectTestWindow", KeepingWindowProc, WS_POPUP, 10, 10, L"main");
        // A failure here skips the test body, but TearDown still runs and has to cope with a null
        // window.
        ASSERT_NE(nullptr, window_);
        g_posted = &posted_;
    }
    void TearDown() override {
        // Must come before g_posted is cleared: messages still queued then pass through
        // TakeBridgeText instead of falling to the default handling with their texts unclaimed.
        Drain();
        g_posted = nullptr;
        // A test may have destroyed the window itself.
        if (IsWindow(window_))
            DestroyWindow(window_);
        SettingsTest::TearDown();
    }
    // Hands every queued message of this thread to its window; thread
    // messages (a post to a null handle) are counted.
    int Drain() {
        int threadMessages = 0;
        MSG msg;
        // The null window filter fetches messages of all windows of this thread and also thread
        // messages, which belong to no window; PeekMessageW returns at once when the queue is
        // empty.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!msg.hwnd)
                ++threadMessages;
            // For a thread message this does nothing, as there is no window procedure to call.
            DispatchMessageW(&msg);
        }
        return threadMessages;
    }

    HWND window_ = nullptr;
    std::vector<Posted> posted_;
};

// HandleJsonMsg does not catch the errors raised while it reads a request's members, so its caller
// has to. Each case gives a member of the wrong type, range or encoding; 2147483648, for example,
// is one above the largest 32-bit int.
TEST_F(DirectBridgeTest, ReaderErrorsReachTheCallerOfHandleJsonMsg) {
    BindingHandler bridge(window_, nullptr);
    struct Case {
        const char* request;
        const char* error;
    } cases[] = {
        {R"({"type":"to_client_game_detail","gameId":"12"})", "convertible to Int"},
        {R"({"type":"start_client_game","gameId":[1]})", "convertible to Int"},
        {R"({"type":"to_paid_game_detail","gameId":2147483648})", "out of Int range"},
        {R"({"type":["relogin"]})", "Type is not convertible to string"},
        {R"({"type":"open_view","url":{"a":1}})", "Type is not convertible to string"},
        // A lone low surrogate decodes to bytes that are not UTF-8.
        {R"({"type":"open_external_view","url":"http://127.0.0.1/\udc00"})", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            // The second argument says that the page is on an operator host; with false some of
            // these requests would be refused before their members are read.
            bridge.HandleJsonMsg(c.request, true, nullptr);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no exception: " << c.request;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.error)) << c.request << ": " << e.what();
        }
    }
    // Posts wait in the queue, so without this the list would be empty even if a request had
    // posted something.
    Drain();
    EXPECT_TRUE(posted_.empty());
}

TEST_F(DirectBridgeTest, ATextThatCannotBePostedIsFreed) {
    // Run under the address sanitizer, a text that is neither delivered nor
    // freed shows up as a leak.
    const std::string store = R"({"type":"to_platform_store","page":1})";
    {
        // PostMessage with a null handle does not fail but posts to the calling thread's own
        // queue, so the bridge has to catch this case itself. Drain, which counts such messages,
        // must return 0.
        BindingHandler noWindow(nullptr, nullptr);
        LogCapture log;
        // The result is true although nothing is delivered: it tells that the request was taken,
        // not that the post succeeded.
        EXPECT_TRUE(noWindow.HandleJsonMsg(store, true, nullptr));
        EXPECT_TRUE(noWindow.HandleJsonMsg(R"({"type":"open_game_view","url":"http://127.0.0.1/g"})", true, nullptr));
        EXPECT_TRUE(log.Contains("[Q7Games]: Message 1180 could not be posted to the main window."));
        // Not handed to this thread's queue instead.
        EXPECT_EQ(0, Drain());
    }
    BindingHandler bridge(window_, nullptr);
    // The bridge was built with a valid handle that is now stale, so here it is the post itself
    // that fails.
    ASSERT_TRUE(DestroyWindow(window_));
    LogCapture log;
    EXPECT_TRUE(bridge.HandleJsonMsg(store, true, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"download_resource","url":"u","resType":1})", true, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"open_client_page","page":"p"})", true, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"open_game_view","url":"http://127.0.0.1/g"})", true, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"relogin"})", true, nullptr));
    // Five requests were made since this capture began, and each must leave exactly one line.
    EXPECT_EQ(5u, log.Matching("could not be posted to the main window").size());
    Drain();
    EXPECT_TRUE(posted_.empty());
}

// Follows open_payment_view and open_view through the seam: each reaches the opener of its own
// kind, with the registry and window the bridge was built with.
TEST_F(DirectBridgeTest, SubWindowsGetTheRegistryAndTheBridgeWindow) {
    RecordingOpener payment, tabs;
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, [&] { return &payment; });
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, [&] { return &tabs; });
    jov::testing::TestRegistry registry;
    CBrowserFacade browserFacade(&registry);
    // Makes the facade reachable through the registry, the only object the bridge is given besides
    // its window.
    registry.Set(&browserFacade);
    // Kept here, but without a main browser window they are not handed on.
    browserFacade.SetLoginId(L"player");
    browserFacade.SetLoginCookie(L"{\"jov_token\":\"t\"}");
    BindingHandler bridge(window_, &registry);

    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"open_payment_view","url":"http://127.0.0.1/pay?o=1"})", true, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"open_view","url":"http://127.0.0.1/页"})", true, nullptr));
    // Stops the test when the call is absent, since the next lines read element 0.
    ASSERT_EQ(1u, payment.calls.size());
    EXPECT_EQ(&registry, payment.calls[0].registry);
    EXPECT_EQ(window_, payment.calls[0].mainWindow);
    EXPECT_EQ(L"http://127.0.0.1/pay?o=1", payment.calls[0].url);
    EXPECT_EQ(L"", payment.calls[0].loginId);
    EXPECT_EQ(L"", payment.calls[0].cookie);
    ASSERT_EQ(1u, tabs.calls.size());
    // The non-ASCII character of the path must arrive as the same wide character.
    EXPECT_EQ(L"http://127.0.0.1/页", tabs.calls[0].url);

    // Without a manager the request is still taken, with a warning.
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, {});
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, {});
    LogCapture log;
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"open_payment_view","url":"http://127.0.0.1/p"})", true, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"open_view","url":"http://127.0.0.1/v"})", true, nullptr));
    EXPECT_TRUE(log.Contains("[Q7Games]: No payment window manager to open the page."));
    EXPECT_TRUE(log.Contains("[Q7Games]: No tabbed window manager to open the page."));
    // The counts stay at 1 from the calls above: a withdrawn opener is not used again.
    EXPECT_EQ(1u, payment.calls.size());
    EXPECT_EQ(1u, tabs.calls.size());
}

// The verdict on the page comes in as the second argument, and false refuses the requests listed
// here whatever address they name.
TEST_F(DirectBridgeTest, NoRequestOfANonOperatorPageChangesState) {
    UseHosts("127.0.0.1");
    RecordingOpener opener;
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, [&] { return &opener; });
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, [&] { return &opener; });
    BindingHandler bridge(window_, nullptr);
    const char* refused[] = {
        R"({"type":"open_payment_view","url":"http://127.0.0.1/p"})",
        R"({"type":"to_client_game_detail","gameId":1})",
        R"({"type":"open_view","url":"http://127.0.0.1/v"})",
        R"({"type":"open_external_view","url":"http://127.0.0.1/e"})",
        R"({"type":"download_resource","url":"u","resType":1})",
        R"({"type":"to_platform_store"})",
        R"({"type":"open_client_page"})",
        R"({"type":"open_game_view","url":"http://127.0.0.1/g"})",
        R"({"type":"relogin"})",
        // Refused before its members are read.
        R"({"type":"to_client_game_detail","gameId":"x"})",
    };
    LogCapture log;
    // The last entry shows the order of the checks: its gameId is no number, yet the call returns
    // false instead of throwing as in the reader error test.
    for (const char* request : refused) EXPECT_FALSE(bridge.HandleJsonMsg(request, false, nullptr)) << request;
    EXPECT_TRUE(log.Contains("[Q7Games]: Refused open_payment_view from a page that is not on an operator host"));
    EXPECT_TRUE(log.Contains("[Q7Games]: Refused relogin from a page that is not on an operator host"));
    // These three are accepted from any page. Only on_load_start leaves a message in the window;
    // the two game requests return true and post nothing, hence the single entry expected after
    // Drain.
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"on_load_start"})", false, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"start_client_game","gameId":1})", false, nullptr));
    EXPECT_TRUE(bridge.HandleJsonMsg(R"({"type":"to_paid_game_detail","gameId":1})", false, nullptr));
    Drain();
    ASSERT_EQ(1u, posted_.size());
    EXPECT_EQ(Binding::WM_BRIDGE_LOAD_START, posted_[0].message);
    // One opener serves both kinds, so this single check covers payment and tabbed windows.
    EXPECT_TRUE(opener.calls.empty());
    // The getters refer to the local opener and must be gone before it is.
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment, {});
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab, {});
}

}  // namespace
