// Loads: events in order, titles, history, and real load errors.
#include <chrono>
#include <thread>

#include "EngineTestSupport.h"

using namespace engine_test;

namespace {

// A port on loopback that nothing listens on.
int RefusedPort() {
    // A port that a server has just held and given up is free at that moment, whereas a fixed
    // number might be in use on the machine running the tests.
    LoopbackHttpServer probe;
    probe.Start();
    return probe.Port();   // closed when probe goes
}

}  // namespace

class Loads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Pages are registered before the server starts, so no request can arrive ahead of its
        // route.
        ServePages(server);
        server.Start();
    }
    // Each test gets its own fixture and so its own server; a gate released in one test does not
    // affect "/held" in the next.
    LoopbackHttpServer server;
};

TEST_F(Loads, SuccessfulLoadReportsInOrder) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    // WaitForLoadEnd counts successful loads of the page since it was opened, while WaitForLoads
    // counts failed ones as well. Both totals are cumulative, so later waits in a test use rising
    // numbers.
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    const std::string url = server.Url("/hello");
    // The order is part of what clients rely on: the navigation is offered for refusal first, the
    // address is known before LoadStart, the title arrives before LoadEnd, and "Loading 0" closes
    // the sequence. LoadError is in the filter so that a stray error would break the comparison.
    EXPECT_EQ((std::vector<std::string>{"BeforeBrowse " + url, "Loading 1", "Address " + url, "LoadStart",
                                        "Title Hello & welcome", "LoadEnd 200", "Loading 0"}),
              client->Only({"BeforeBrowse", "Loading", "Address", "LoadStart", "Title", "LoadEnd", "LoadError"}));
    EXPECT_EQ("Hello & welcome", page->Title());
    EXPECT_EQ(url, browser->GetMainFrame()->GetURL().ToString());
    EXPECT_NE(std::string::npos, page->Content().find("<body>hi</body>"));
    EXPECT_FALSE(browser->IsLoading());
}

// An HTTP error status is still a successful load: 404 arrives with ok set and the server's page
// shown. A page without a title uses its address as title, a redirect ends with the title of its
// target, data addresses report 200 and "about:blank" reports 0.
TEST_F(Loads, StatusTitlesAndLocalAddresses) {
    // For this form the engine must undo the percent-encoding before the Base64. Left as they are,
    // "%2B", "%2F" and "%3D" contain a character that Base64 does not have, and the page would
    // fail to decode.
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

// The cases fail at different stages: nothing listening, a name that cannot resolve (".invalid" is
// reserved for that), an address that does not parse, a scheme the engine does not handle, and a
// data address without its comma. Each must keep its own code and not collapse into a general
// failure.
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
        // The event carries both number and name, for example "LoadError -102
        // net::ERR_CONNECTION_REFUSED".
        EXPECT_TRUE(client->Has(std::string("LoadError ") + std::to_string(c.code) + " net::" + CefGetErrorName(c.code)))
            << c.url;
        // Even an address that never reaches the network switches loading on and off once, so a
        // client's busy display is cleared. LoadStart is absent because no document began.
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
        // The code and the address are tested together, and the address check works only because
        // the frame reports the failed address during this call. Returning without a load leaves
        // the current page in place.
        if (code == ERR_UNKNOWN_URL_SCHEME && frame->GetURL().ToString().rfind("spotify:", 0) == 0) return;
        frame->LoadURL(errorPage);
    };
    const std::string hello = server.Url("/hello");
    CefRefPtr<CefBrowser> browser = Open(client, hello);
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));

    browser->GetMainFrame()->LoadURL("spotify:track:1");
    // The failed load counts here as the second after "/hello". It produces no LoadEnd, so waiting
    // for one would run into the time limit.
    ASSERT_TRUE(page->WaitForLoads(2));
    EXPECT_EQ(hello, browser->GetMainFrame()->GetURL().ToString());   // the page stays as it was
    EXPECT_EQ("Hello & welcome", page->Title());

    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    browser->GetMainFrame()->LoadURL(refused);
    // The second successful load is the error page started from the handler; the two failures
    // before it are not counted.
    ASSERT_TRUE(page->WaitForLoadEnd(2));
    // These addresses were read from the frame inside the callback. The first one shows the failed
    // address although the frame was back at "/hello" as soon as the error was over.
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
    // The client is asked first, and the load fails only after it has declined to do anything. An
    // error without the question, or in front of it, would break this list.
    EXPECT_EQ((std::vector<std::string>{"CertificateError -202", "LoadError -202 net::ERR_CERT_AUTHORITY_INVALID"}),
              client->Only({"CertificateError", "LoadError"}));

    // A handler that shows its own page instead: the failed load is aborted.
    CefRefPtr<RecordingClient> second = new RecordingClient();
    // Navigating from inside the callback replaces the load that is waiting for an answer. That
    // load therefore ends as ERR_ABORTED, not with the certificate code, and stands first in the
    // list ahead of the replacement.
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
    // The result is kept instead of asserted at once, because a failed ASSERT returns from the
    // test and would skip the unsetenv below. The variable would then stay set for the rest of the
    // process and change how later tests judge certificates.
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
    // Going back and reloading are full loads with a LoadEnd of their own, hence the counts 3 and
    // 4. Going back also leaves the page just left as a forward entry.
    browser->GoBack();
    ASSERT_TRUE(page->WaitForLoadEnd(3));
    EXPECT_EQ(server.Url("/hello"), page->Url());
    EXPECT_TRUE(browser->CanGoForward());
    browser->Reload();
    ASSERT_TRUE(page->WaitForLoadEnd(4));
    EXPECT_EQ(server.Url("/hello"), page->Url());

    // A navigation started while another runs ends that one with ERR_ABORTED.
    browser->GetMainFrame()->LoadURL(server.Url("/held"));
    // The request must have reached the server before the next LoadURL, otherwise there might be
    // no running load to abort.
    ASSERT_TRUE(WaitFor([&] { return server.WaitForHeld(1, 0); }));
    browser->GetMainFrame()->LoadURL(server.Url("/plain"));
    ASSERT_TRUE(page->WaitForLoadEnd(5));
    // The gate opens only after "/plain" has finished, so the ERR_ABORTED checked next cannot have
    // come from a reply to the held request.
    server.ReleaseGate();
    EXPECT_TRUE(client->Has("LoadError -3 net::ERR_ABORTED"));
    EXPECT_EQ(server.Url("/plain"), page->Url());

    // The client refuses a navigation.
    client->blockNavigation = true;
    // The aborted load is in this list but not among the load ends, so the two counts have drifted
    // apart. Taking the size now keeps the wait below independent of how many loads came before.
    const size_t loads = page->Loads().size();
    page->ClickLink(server.Url("/hello"));
    ASSERT_TRUE(page->WaitForLoads(loads + 1));
    // A refusal is recorded as an aborted load, and the page and its address stay as they were.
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
    // Without a load in progress the refusal would have nothing to stop, and the check for the
    // final "Loading 0" would prove nothing.
    ASSERT_TRUE(browser->IsLoading());
    // The refused navigation stops the held one; the client must hear that
    // loading is over, not wait for a load that will never end.
    client->blockNavigation = true;
    page->ClickLink(server.Url("/plain"));
    ASSERT_TRUE(WaitFor([&] { return !browser->IsLoading(); }));
    auto states = client->Only({"Loading "});
    ASSERT_FALSE(states.empty());
    // Only the last state matters: a "Loading 1" left at the end would keep the client waiting for
    // good.
    EXPECT_EQ("Loading 0", states.back());
    server.ReleaseGate();
}

TEST_F(Loads, ResultsAfterCloseAreIgnored) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/held"));
    ASSERT_TRUE(WaitFor([&] { return server.WaitForHeld(1, 0); }));
    browser->GetHost()->CloseBrowser(true);
    // The close has to be complete before the gate opens. Released earlier, the reply might be
    // delivered to a browser that is still open, and the test would no longer cover a late result.
    ASSERT_TRUE(WaitFor([&] { return client->closed.size() == 1; }));
    server.ReleaseGate();
    // Serve the loop long enough for the released reply to come back as a
    // result, which must then be dropped.
    CefTestPage::WaitUntil([] { return false; }, 500);
    // Both outcomes are counted, since a late reply could surface as a success or as an error.
    EXPECT_EQ(0u, client->Count("LoadEnd"));
    EXPECT_EQ(0u, client->Count("LoadError"));
}

// LoadRequest sends the request's method, headers and body as they were at
// the call; a 303 redirect goes on with a GET without body, a 307 keeps both.
TEST_F(Loads, RequestsCarryTheirMethodHeadersAndBody) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    // This first load leaves the session cookie behind. The cases below expect it joined to the
    // caller's own Cookie header as "pre=1; session=abc".
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/setcookie"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    const std::string form = "application/x-www-form-urlencoded";
    struct Case {
        std::string path;
        std::string method;
        // The echo page puts what the server received into its title: method, body, Content-Type,
        // X-Custom and Cookie, split by "|", with "-" for a missing header. After the 303 the
        // title starts "GET||-|yes": body and Content-Type are gone but the custom header stays. A
        // plain GET keeps the Content-Type the caller set.
        std::string title;
    } cases[] = {
        {"/echo-request", "POST", "POST|one,two|" + form + "|yes|pre=1; session=abc"},
        {"/echo-request", "post", "POST|one,two|" + form + "|yes|pre=1; session=abc"},
        {"/temporary", "POST", "POST|one,two|" + form + "|yes|pre=1; session=abc"},
        {"/see-other", "POST", "GET||-|yes|pre=1; session=abc"},
        {"/echo-request", "GET", "GET||" + form + "|yes|pre=1; session=abc"},
    };
    // Starts at 1 for the "/setcookie" load; it is raised before each wait, so the five cases wait
    // for load ends 2 to 6.
    int loaded = 1;
    for (const Case& c : cases) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(server.Url(c.path));
        request->SetMethod(c.method);
        CefRequest::HeaderMap headers;
        headers.emplace("Content-Type", form);
        headers.emplace("X-Custom", "yes");
        headers.emplace("Cookie", "pre=1");
        request->SetHeaderMap(headers);
        // The lower-case "post" also gets a body here, and the engine has to send it as POST.
        if (c.method != "GET") {
            CefRefPtr<CefPostData> body = CefPostData::Create();
            // Elements are sent in the order added with nothing between them; the comma in
            // "one,two" comes from the first piece.
            for (const std::string piece : {"one,", "two"}) {
                CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
                element->SetToBytes(piece.size(), piece.data());
                body->AddElement(element);
            }
            request->SetPostData(body);
        }
        browser->GetMainFrame()->LoadRequest(request);
        // What the caller does with its request later changes nothing.
        request->SetMethod("GET");
        // The request is changed before the wait. An engine that went back to the caller's object
        // later would send a GET without body, and the title would not match.
        request->SetPostData(nullptr);
        ASSERT_TRUE(page->WaitForLoadEnd(++loaded)) << c.path << " " << c.method;
        EXPECT_EQ(c.title, page->Title()) << c.path << " " << c.method;
    }

    // Only GET and POST are sent.
    CefRefPtr<CefRequest> put = CefRequest::Create();
    put->SetURL(server.Url("/echo-request"));
    put->SetMethod("PUT");
    const size_t before = page->Loads().size();
    browser->GetMainFrame()->LoadRequest(put);
    ASSERT_TRUE(page->WaitForLoads(before + 1));
    // The load fails with a code of its own; the method is not quietly replaced by GET or POST.
    EXPECT_EQ(ERR_METHOD_NOT_SUPPORTED, page->Loads().back().errorCode);
}

TEST_F(Loads, SubFramesHaveTheirOwnLoads) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, server.Url("/hello"));
    auto page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    page->AddFrame("side", server.Url("/plain"));
    // The frame's name is part of its events, which lets the client tell this load from the page's
    // own.
    ASSERT_TRUE(WaitFor([&] { return client->Has("LoadEnd[side] 200"); }));
    // The main frame counts too, so one added frame makes two.
    EXPECT_EQ(2u, browser->GetFrameCount());
    EXPECT_EQ(server.Url("/plain"), browser->GetFrameByName("side")->GetURL().ToString());
    EXPECT_EQ(1u, client->Count("Title"));   // a sub-frame does not retitle the page
}

// Servers that never finish, against the engine's limits (small ones, so
// that the test takes seconds): a load has a total time, a download a
// low-speed floor, and a download may take longer than a load.
class SlowServers : public EngineTest {
protected:
    CefSettings Settings() override {
        CefSettings settings = QuietSettings();
        // Loads: 2 s in all; their floor is out of reach here.
        settings.load_timeout_ms = 2000;
        // At one byte a second over 600 seconds this floor cannot act within the two-second total,
        // so a timed-out load can only have met the total.
        settings.load_low_speed_bytes_per_second = 1;
        settings.load_low_speed_seconds = 600;
        // Downloads: their total is out of reach; 64 bytes a second at least.
        settings.download_timeout_ms = 600000;
        // "/drip" sends about 1 byte a second and falls below this floor, while "/slow" sends 100
        // bytes every 250 ms, about 400 a second, and stays above it.
        settings.download_low_speed_bytes_per_second = 64;
        settings.download_low_speed_seconds = 1;
        return settings;
    }
    void SetUp() override {
        EngineTest::SetUp();
        ServePages(server);
        // Lets one route serve both uses: "/drip" is a page load, "/drip?file=drip.bin" a
        // download. The handlers capture it by copy because they run after SetUp has returned.
        const auto attach = [](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("file")) res.set_header("Content-Disposition", "attachment; filename=\"" + req.get_param_value("file") + "\"");
        };
        // One byte a second, for ever.
        server.Http().Get("/drip", [attach](const httplib::Request& req, httplib::Response& res) {
            attach(req, res);
            res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
                // The first byte goes out at once, so the response has begun and only its body is
                // slow.
                if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
                return sink.write("x", 1);
            });
        });
        // Fast, but without end.
        server.Http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
                // 1024 bytes every 50 ms is about 20 KB a second, far above either floor, so
                // nothing but the total time can end this load.
                static const std::string block(1024, 'e');
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write(block.data(), block.size());
            });
        });
        // 1200 bytes in 3 s: slower than a load may take, fast enough for a download.
        server.Http().Get("/slow", [attach](const httplib::Request& req, httplib::Response& res) {
            attach(req, res);
            res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
                // Twelve blocks of 100 bytes make 1200, with eleven pauses of 250 ms between them:
                // about 2.75 s, which is over the 2 s a load may take. Calling done ends the
                // chunked body properly, so the download counts as complete and not as cut off.
                if (offset >= 1200) {
                    sink.done();
                    return true;
                }
                if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return sink.write(std::string(100, 's').data(), 100);
            });
        });
        server.Start();
    }
    LoopbackHttpServer server;
};

TEST_F(SlowServers, LoadsAndDownloadsEndAtTheirLimits) {
    // Loads, all at once: each ends at the total time.
    const std::string loads[] = {"/drip", "/endless", "/held", "/slow"};
    std::vector<CefRefPtr<RecordingClient>> clients;
    std::vector<CefRefPtr<CefTestPage>> pages;
    for (const std::string& path : loads) {
        clients.push_back(new RecordingClient());
        CefRefPtr<CefBrowser> browser = Open(clients.back(), server.Url(path));
        ASSERT_TRUE(browser) << path;
        pages.push_back(CefTestPage::Of(browser));
    }
    // Downloads: the one-byte-a-second one is interrupted by the floor, the
    // slow one completes although it takes longer than a load may.
    CefRefPtr<RecordingClient> downloader = new RecordingClient();
    downloader->downloadFolder = root_;
    CefRefPtr<CefTestPage> page = CefTestPage::Of(Open(downloader, server.Url("/hello")));
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    page->StartDownload(server.Url("/drip?file=drip.bin"));
    page->StartDownload(server.Url("/slow?file=slow.bin"));

    // Pages were added in the order of the paths, so index i names the same load in both.
    for (size_t i = 0; i < std::size(loads); ++i) {
        ASSERT_TRUE(pages[i]->WaitForLoads(1)) << loads[i];
        EXPECT_FALSE(pages[i]->Loads()[0].ok) << loads[i];
        EXPECT_EQ(ERR_TIMED_OUT, pages[i]->Loads()[0].errorCode) << loads[i];
    }
    // The two downloads end independently, so each is waited for by its own event and no order
    // between them is assumed.
    ASSERT_TRUE(WaitFor([&] { return downloader->Has("DownloadInterrupted"); }));
    ASSERT_TRUE(WaitFor([&] { return downloader->Has("DownloadComplete " + root_ + "/slow.bin"); }));
    EXPECT_EQ(std::string(1200, 's'), jov::testing::Read(root_ + "/slow.bin"));
    // An interrupted download must leave neither the final file nor its ".part" file behind.
    EXPECT_FALSE(jov::testing::Exists(root_ + "/drip.bin"));
    EXPECT_FALSE(jov::testing::Exists(root_ + "/drip.bin.part"));
}
