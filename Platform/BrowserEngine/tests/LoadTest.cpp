// Loads: events in order, titles, history, and real load errors.
#include "EngineTestSupport.h"

using namespace engine_test;

namespace {

// A port on loopback that nothing listens on.
int RefusedPort() {
    LoopbackHttpServer probe;
    probe.Start();
    return probe.Port();   // closed when probe goes
}

}  // namespace

class Loads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ServePages(server);
        server.Start();
    }
    LoopbackHttpServer server;
};

TEST_F(Loads, SuccessfulLoadReportsInOrder) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    const std::string url = server.Url("/hello");
    EXPECT_EQ((std::vector<std::string>{"BeforeBrowse " + url, "Loading 1", "Address " + url, "LoadStart",
                                        "Title Hello & welcome", "LoadEnd 200", "Loading 0"}),
              client->Only({"BeforeBrowse", "Loading", "Address", "LoadStart", "Title", "LoadEnd", "LoadError"}));
    EXPECT_EQ("Hello & welcome", page->Title());
    EXPECT_EQ(url, browser->GetMainFrame()->GetURL().ToString());
    EXPECT_NE(std::string::npos, page->Content().find("<body>hi</body>"));
    EXPECT_FALSE(browser->IsLoading());
}

TEST_F(Loads, StatusTitlesAndLocalAddresses) {
    const std::string errorHtml = "<title>Page failed to load</title><a href=\"?a>b\">x</a>";
    struct Case {
        std::string url;
        int status;
        std::string title;
    } cases[] = {
        {server.Url("/missing"), 404, "Not here"},
        {server.Url("/plain"), 200, server.Url("/plain")},
        {server.Url("/redirect"), 200, "Hello & welcome"},
        {"data:text/html;base64,PHRpdGxlPkxvY2FsPC90aXRsZT4=", 200, "Local"},
        {"data:text/html,%3Ctitle%3EEscaped%3C%2Ftitle%3E", 200, "Escaped"},
        // The client's error-page form: Base64 (with "+" and "/") put through the address encoding.
        {"data:text/html;base64," + CefURIEncode(CefBase64Encode(errorHtml.data(), errorHtml.size()), false).ToString(),
         200, "Page failed to load"},
        {"about:blank", 0, "about:blank"},
    };
    for (const auto& c : cases) {
        CefRefPtr<RecordingClient> client = new RecordingClient();
        CefRefPtr<CefBrowser> browser = Open(client, c.url);
        auto page = CefTestPage::Of(browser);
        ASSERT_TRUE(page->WaitForLoads(1)) << c.url;
        ASSERT_TRUE(page->Loads()[0].ok) << c.url;
        EXPECT_EQ(c.status, page->Loads()[0].httpStatus) << c.url;
        EXPECT_EQ(c.title, page->Title()) << c.url;
    }
}

TEST_F(Loads, FailuresAreRealErrors) {
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", ERR_CONNECTION_REFUSED},
        {"http://nohost.invalid/", ERR_NAME_NOT_RESOLVED},
        {"http://", ERR_INVALID_URL},
        {"not an address", ERR_INVALID_URL},
        {"http://exa mple.com/", ERR_INVALID_URL},
        {"spotify:track:1", ERR_UNKNOWN_URL_SCHEME},
        {"data:no-comma", ERR_INVALID_URL},
    };
    for (const auto& c : cases) {
        CefRefPtr<RecordingClient> client = new RecordingClient();
        CefRefPtr<CefBrowser> browser = Open(client, c.url);
        auto page = CefTestPage::Of(browser);
        ASSERT_TRUE(page->WaitForLoads(1)) << c.url;
        EXPECT_FALSE(page->Loads()[0].ok) << c.url;
        EXPECT_EQ(c.code, page->Loads()[0].errorCode) << c.url;
        EXPECT_TRUE(client->Has(std::string("LoadError ") + std::to_string(c.code) + " net::" + CefGetErrorName(c.code)))
            << c.url;
        EXPECT_EQ((std::vector<std::string>{"Loading 1", "Loading 0"}), client->Only({"Loading"})) << c.url;
        EXPECT_EQ(0u, client->Count("LoadStart")) << c.url;
    }
}

// A client tells failures apart by the frame's address during OnLoadError
// (an unhandled "spotify:" address is left alone) and may load an error page
// into the failing frame from there.
TEST_F(Loads, FailingFrameShowsTheFailedAddressOnlyDuringTheError) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    const std::string errorPage = "data:text/html,%3Ctitle%3Efailed%3C/title%3E";
    client->onLoadError = [&](CefRefPtr<CefFrame> frame, int code) {
        if (code == ERR_UNKNOWN_URL_SCHEME && frame->GetURL().ToString().rfind("spotify:", 0) == 0) return;
        frame->LoadURL(errorPage);
    };
    const std::string hello = server.Url("/hello");
    CefRefPtr<CefBrowser> browser = Open(client, hello);
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));

    browser->GetMainFrame()->LoadURL("spotify:track:1");
    ASSERT_TRUE(page->WaitForLoads(2));
    EXPECT_EQ(hello, browser->GetMainFrame()->GetURL().ToString());   // the page stays as it was
    EXPECT_EQ("Hello & welcome", page->Title());

    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    browser->GetMainFrame()->LoadURL(refused);
    ASSERT_TRUE(page->WaitForLoadEnd(2));
    EXPECT_EQ((std::vector<std::string>{"spotify:track:1", refused}), client->errorFrameUrls);
    EXPECT_EQ(errorPage, browser->GetMainFrame()->GetURL().ToString());
    EXPECT_EQ("failed", page->Title());
}

TEST_F(Loads, SelfSignedCertificateAsksTheClientThenFails) {
    LoopbackHttpServer tls(LoopbackHttpServer::Scheme::Https);
    ServePages(tls);
    tls.Start();
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, tls.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoads(1));
    EXPECT_EQ(ERR_CERT_AUTHORITY_INVALID, page->Loads()[0].errorCode);
    EXPECT_EQ((std::vector<std::string>{"CertificateError -202", "LoadError -202 net::ERR_CERT_AUTHORITY_INVALID"}),
              client->Only({"CertificateError", "LoadError"}));

    // A handler that shows its own page instead: the failed load is aborted.
    CefRefPtr<RecordingClient> second = new RecordingClient();
    second->onCertificateError = [](CefRefPtr<CefBrowser> b) {
        b->GetMainFrame()->LoadURL("data:text/html,<title>Certificate Error!</title>");
    };
    auto page2 = CefTestPage::Of(Open(second, tls.Url("/hello")));
    ASSERT_TRUE(page2->WaitForLoadEnd(1));
    EXPECT_EQ("Certificate Error!", page2->Title());
    EXPECT_EQ(ERR_ABORTED, page2->Loads()[0].errorCode);
}

TEST_F(Loads, TrustedCertificateLoads) {
    LoopbackHttpServer tls(LoopbackHttpServer::Scheme::Https);
    ServePages(tls);
    tls.Start();
    ::setenv("JOV_HTTP_CA_FILE", tls.CaFile().c_str(), 1);
    CefRefPtr<RecordingClient> client = new RecordingClient();
    auto page = CefTestPage::Of(Open(client, tls.Url("/hello")));
    const bool loaded = page->WaitForLoadEnd(1);
    ::unsetenv("JOV_HTTP_CA_FILE");
    ASSERT_TRUE(loaded);
    EXPECT_EQ("Hello & welcome", page->Title());
}

TEST_F(Loads, NavigationHistoryStopAndBlockedNavigation) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    page->ClickLink(server.Url("/plain"));
    ASSERT_TRUE(page->WaitForLoadEnd(2));
    EXPECT_TRUE(browser->CanGoBack());
    browser->GoBack();
    ASSERT_TRUE(page->WaitForLoadEnd(3));
    EXPECT_EQ(server.Url("/hello"), page->Url());
    EXPECT_TRUE(browser->CanGoForward());
    browser->Reload();
    ASSERT_TRUE(page->WaitForLoadEnd(4));
    EXPECT_EQ(server.Url("/hello"), page->Url());

    // A navigation started while another runs ends that one with ERR_ABORTED.
    browser->GetMainFrame()->LoadURL(server.Url("/held"));
    ASSERT_TRUE(WaitFor([&] { return server.WaitForHeld(1, 0); }));
    browser->GetMainFrame()->LoadURL(server.Url("/plain"));
    ASSERT_TRUE(page->WaitForLoadEnd(5));
    server.ReleaseGate();
    EXPECT_TRUE(client->Has("LoadError -3 net::ERR_ABORTED"));
    EXPECT_EQ(server.Url("/plain"), page->Url());

    // The client refuses a navigation.
    client->blockNavigation = true;
    const size_t loads = page->Loads().size();
    page->ClickLink(server.Url("/hello"));
    ASSERT_TRUE(page->WaitForLoads(loads + 1));
    EXPECT_EQ(ERR_ABORTED, page->Loads().back().errorCode);
    EXPECT_EQ(server.Url("/plain"), page->Url());
}

TEST_F(Loads, ARefusedNavigationEndsTheLoadingItStopped) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    browser->GetMainFrame()->LoadURL(server.Url("/held"));
    ASSERT_TRUE(WaitFor([&] { return server.WaitForHeld(1, 0); }));
    ASSERT_TRUE(browser->IsLoading());
    // The refused navigation stops the held one; the client must hear that
    // loading is over, not wait for a load that will never end.
    client->blockNavigation = true;
    page->ClickLink(server.Url("/plain"));
    ASSERT_TRUE(WaitFor([&] { return !browser->IsLoading(); }));
    auto states = client->Only({"Loading "});
    ASSERT_FALSE(states.empty());
    EXPECT_EQ("Loading 0", states.back());
    server.ReleaseGate();
}

TEST_F(Loads, ResultsAfterCloseAreIgnored) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/held"));
    ASSERT_TRUE(WaitFor([&] { return server.WaitForHeld(1, 0); }));
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor([&] { return client->closed.size() == 1; }));
    server.ReleaseGate();
    // Serve the loop long enough for the released reply to come back as a
    // result, which must then be dropped.
    CefTestPage::WaitUntil([] { return false; }, 500);
    EXPECT_EQ(0u, client->Count("LoadEnd"));
    EXPECT_EQ(0u, client->Count("LoadError"));
}

TEST_F(Loads, SubFramesHaveTheirOwnLoads) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    page->AddFrame("side", server.Url("/plain"));
    ASSERT_TRUE(WaitFor([&] { return client->Has("LoadEnd[side] 200"); }));
    EXPECT_EQ(2u, browser->GetFrameCount());
    EXPECT_EQ(server.Url("/plain"), browser->GetFrameByName("side")->GetURL().ToString());
    EXPECT_EQ(1u, client->Count("Title"));   // a sub-frame does not retitle the page
}
