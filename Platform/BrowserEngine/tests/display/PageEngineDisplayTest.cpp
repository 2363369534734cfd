// Browsers in a window on a real desktop: pages run their scripts in the page
// engine, call the client through the router's page functions from every
// frame, and are judged by the frame and document that really sent a query;
// the client's scripts run in the page, load errors carry the engine's codes,
// a page whose process ends comes back or says so, and the page is drawn in
// the browser's window.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "Rgba.h"
#include "VirtualDisplay.h"
#include "XScreen.h"

namespace engine_test {
namespace {

using jov::testing::Rgba;

// Which frame each query came from, as the handlers see it.
class FrameRecorder : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int64_t, const CefString& request, bool,
                 CefRefPtr<Callback> callback) override {
        if (request.ToString() != "where") return false;
        seen.push_back((frame->IsMain() ? "main " : "sub ") + frame->GetURL().ToString());
        callback->Success("here");
        return true;
    }
    std::vector<std::string> seen;
};

// The page reports what its query got in its title:
//   "ok <response>" or "fail <code> <message>".
const char kQueryPage[] = R"(<html><head><title>loading</title><script>
function ask(text) {
  window.cefQuery({request: text, persistent: false,
    onSuccess: function(r) { document.title = 'ok ' + r; },
    onFailure: function(c, m) { document.title = 'fail ' + c + ' ' + m; }});
}
ask(decodeURIComponent(location.hash.substring(1)));
</script></head><body style="margin:0;background:#d02020"></body></html>)";

// The page engine's web processes this test program started (below it, in
// its sandbox or not).
std::vector<pid_t> OwnWebProcesses() {
    const auto parentOf = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
        return static_cast<pid_t>(0);
    };
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.rfind("WebKitWebProces", 0) != 0) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == ::getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// Answers large queries with their size, keeping nothing of them.
class SizeAnswerer : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t, const CefString& request, bool,
                 CefRefPtr<Callback> callback) override {
        if (request.length() < 1000) return false;
        callback->Success(std::to_string(request.length()));
        return true;
    }
};

// The most memory this process has held since the last call (kB).
long PeakSinceLastCall() {
    long peak = -1;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak;
}

// Answers every script dialog: confirms, and types "typed" into prompts.
class DialogClient : public RecordingClient {
public:
    bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, JSDialogType, const CefString& message,
                    const CefString&, CefRefPtr<CefJSDialogCallback> callback, bool&) override {
        Add("Dialog " + message.ToString());
        callback->Continue(true, "typed");
        return true;
    }
};

class PageEngineTest : public EngineTest {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        EngineTest::SetUp();
        ShowWindow(parent, SW_SHOW);
        server.Http().Get("/query", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kQueryPage, "text/html");
        });
        server.Http().Get("/framed", [this](const httplib::Request&, httplib::Response& res) {
            // The frame comes from another origin (another host name of the
            // same loopback server).
            const std::string frame = "http://localhost:" + std::to_string(server.Port()) + "/inner";
            res.set_content("<html><head><title>outer</title></head><body><iframe src=\"" + frame +
                                "\"></iframe></body></html>",
                            "text/html");
        });
        server.Http().Get("/inner", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><script>window.cefQuery({request: 'where', onSuccess: function(r) {"
                            " window.top.postMessage('frame ' + r, '*'); }});</script></html>",
                            "text/html");
        });
        // A held query, then a frame that loads while it is held.
        server.Http().Get("/hold-then-frame", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><script>window.cefQuery({request: 'hold'});"
                            "var f = document.createElement('iframe'); f.src = '/inner-plain';"
                            "f.onload = function() { document.title = 'framed'; };"
                            "document.body.appendChild(f);</script></body></html>",
                            "text/html");
        });
        // More waiting queries than a page may keep: the one past the bound fails.
        server.Http().Get("/flood", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><script>for (var i = 0; i < 16384; ++i) window.cefQuery({request: 'hold'});"
                            "window.cefQuery({request: 'hold', onFailure: function(c, m) {"
                            " document.title = 'fail ' + c + ' ' + m; }});</script></html>",
                            "text/html");
        });
        // 200 queries of just under 1 MiB at once; the title counts the
        // answers and failures and the first failure's text.
        server.Http().Get("/large", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><script>var big = 'q'.repeat(1024 * 1024 - 64), ok = 0, failed = 0, first = '';"
                            "function settle() { if (ok + failed == 200) document.title = 'done ' + ok + ' ' + failed +"
                            " ' ' + first; }"
                            "for (var i = 0; i < 200; ++i) window.cefQuery({request: big + i,"
                            " onSuccess: function() { ++ok; settle(); },"
                            " onFailure: function(c, m) { if (!failed++) first = c + ' ' + m; settle(); }});"
                            "</script></html>",
                            "text/html");
        });
        server.Http().Get("/inner-plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>inner</body></html>", "text/html");
        });
        server.Http().Get("/report.bin", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"report.bin\"");
            res.set_content(std::string(300000, 'z'), "application/octet-stream");
        });
        server.Http().Get("/dialogs", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><script>document.title = confirm('sure?') + ' ' + prompt('name?', 'x');"
                            "</script></html>",
                            "text/html");
        });
        server.Start();
        client = new DialogClient();
        client->router->AddHandler(&frames, true);
    }
    void TearDown() override {
        if (client) client->router->RemoveHandler(&frames);
        EngineTest::TearDown();
    }

    std::string Title() { return page ? page->Title() : std::string(); }
    bool WaitForTitle(const std::string& title) {
        return CefTestPage::WaitUntil([&] { return Title() == title; }, 20000);
    }

    LoopbackHttpServer server;
    CefRefPtr<RecordingClient> client;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefTestPage> page;
    FrameRecorder frames;
};

TEST_F(PageEngineTest, ScriptsGetTheRoutersAnswers) {
    struct Case {
        std::string request, title;
    };
    const std::vector<Case> cases = {
        {"ok:abc", "ok cba"},              // answered
        {"fail:7", "fail 7 refused"},      // refused with the handler's code and text
        {"nobody", "fail -1 The query has been canceled"},   // no handler takes it
    };
    browser = Open(client, "about:blank");
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    int n = 0;
    for (const Case& c : cases) {
        // A new document each time (a changed fragment alone reloads nothing).
        browser->GetMainFrame()->LoadURL(server.Url("/query") + "?" + std::to_string(++n) + "#" + c.request);
        EXPECT_TRUE(WaitForTitle(c.title)) << c.request << " gave \"" << Title() << "\"";
    }
    EXPECT_EQ(client->queries.requests, (std::vector<std::string>{"ok:abc", "fail:7", "nobody"}));
}

TEST_F(PageEngineTest, AQueryIsJudgedByTheFrameThatSentIt) {
    browser = Open(client, server.Url("/framed"));
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !frames.seen.empty(); }, 20000));
    const std::string inner = "http://localhost:" + std::to_string(server.Port()) + "/inner";
    EXPECT_EQ(frames.seen, (std::vector<std::string>{"sub " + inner}));
}

TEST_F(PageEngineTest, AFramesNavigationLeavesTheMainDocumentsQueriesAlone) {
    browser = Open(client, server.Url("/hold-then-frame"));
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(WaitForTitle("framed"));
    EXPECT_EQ(1u, client->queries.held.size());
    EXPECT_TRUE(client->queries.canceled.empty());
}

TEST_F(PageEngineTest, APagesDownloadGoesThroughTheDownloadHandlerToAFile) {
    client->downloadFolder = P("downloads");
    std::filesystem::create_directories(client->downloadFolder);
    browser = Open(client, server.Url("/query") + "#ok:x");
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(WaitForTitle("ok x"));
    browser->GetMainFrame()->ExecuteJavaScript("location.href = '/report.bin';", "", 0);
    const std::string file = client->downloadFolder + "/report.bin";
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return client->Count("DownloadComplete") > 0; }, 20000))
        << ::testing::PrintToString(client->events);
    EXPECT_TRUE(client->Has("BeforeDownload report.bin"));
    EXPECT_EQ(300000u, std::filesystem::file_size(file));
    // The page that started it stays.
    EXPECT_EQ("ok x", Title());
}

TEST_F(PageEngineTest, APageCannotKeepQueriesWaitingWithoutEnd) {
    browser = Open(client, server.Url("/flood"));
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return Title() == "fail -3 Too many queries are waiting for the client"; },
                                       60000))
        << Title();
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return client->queries.held.size() == 16384; }, 60000))
        << client->queries.held.size();
}

// A page whose web process is killed comes back in a new one (its scripts
// run and reach the client again); killed again soon after, it shows the
// engine's page saying so. Each time the client hears of it, and the browser
// goes on loading pages.
TEST_F(PageEngineTest, APageWhoseProcessIsKilledComesBackOrSaysSo) {
    const std::string gone = "This page stopped working";
    browser = Open(client, server.Url("/query") + "#ok:x");
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(WaitForTitle("ok x"));
    const char* expected[] = {"ok x", gone.c_str(), gone.c_str()};
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1));
        // The title now is the live document's; a page that comes back sets its own.
        browser->GetMainFrame()->ExecuteJavaScript("document.title = 'before kill';", "", 0);
        ASSERT_TRUE(WaitForTitle("before kill"));
        const std::vector<pid_t> processes = OwnWebProcesses();
        ASSERT_FALSE(processes.empty());
        for (pid_t pid : processes) ASSERT_EQ(0, ::kill(pid, SIGKILL));
        ASSERT_TRUE(CefTestPage::WaitUntil([&] { return client->Count("RendererEnded") > static_cast<size_t>(kill); },
                                           20000));
        EXPECT_TRUE(WaitForTitle(expected[kill])) << Title();
    }
    // The page came back once: its query reached the client twice.
    EXPECT_EQ(client->queries.requests, (std::vector<std::string>{"ok:x", "ok:x"}));
    browser->GetMainFrame()->LoadURL(server.Url("/query") + "?after#ok:y");
    EXPECT_TRUE(WaitForTitle("ok y"));
}

// Large queries sent faster than the client takes them: past a bound of the
// bytes waiting, they are refused as too many waiting queries are, and the
// client's memory stays far below what 200 MiB of queries held as wide text
// would take.
TEST_F(PageEngineTest, TheBytesOfWaitingQueriesAreBounded) {
    SizeAnswerer answerer;
    client->router->AddHandler(&answerer, true);
    browser = Open(client, server.Url("/query") + "#ok:x");
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(WaitForTitle("ok x"));
    const long before = PeakSinceLastCall();
    browser->GetMainFrame()->LoadURL(server.Url("/large"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return Title().rfind("done ", 0) == 0; }, 120000)) << Title();
    const long peak = PeakSinceLastCall();
    client->router->RemoveHandler(&answerer);
    std::istringstream title(Title());
    std::string done, first;
    int ok = 0, failed = 0;
    title >> done >> ok >> failed;
    std::getline(title >> std::ws, first);
    EXPECT_GT(ok, 0);
    EXPECT_GT(failed, 0);
    EXPECT_EQ("-3 Too many queries are waiting for the client", first);
    EXPECT_LT(peak - before, 300 * 1024) << "kB more at the peak";
}

TEST_F(PageEngineTest, ClientScriptsRunInThePage) {
    browser = Open(client, server.Url("/query") + "#ok:x");
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(WaitForTitle("ok x"));
    browser->GetMainFrame()->ExecuteJavaScript("document.title = 'from ' + 'the client';", "", 0);
    EXPECT_TRUE(WaitForTitle("from the client"));
}

TEST_F(PageEngineTest, ScriptDialogsAreTheClientsToAnswer) {
    browser = Open(client, server.Url("/dialogs"));
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    EXPECT_TRUE(WaitForTitle("true typed"));
    EXPECT_TRUE(client->Has("Dialog sure?"));
    EXPECT_TRUE(client->Has("Dialog name?"));
}

// A machine where bubblewrap cannot start: the browser stays headless (its
// page is fetched, no script runs) instead of WebKit ending the program.
TEST_F(PageEngineTest, WhereTheSandboxCannotStartPagesAreFetchedButNotShown) {
    if (const char* off = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"); off && *off)
        GTEST_SKIP() << "the sandbox is off for these tests here";
    const std::string bin = P("bin");
    std::filesystem::create_directories(bin);
    File("bin/bwrap", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(bin + "/bwrap", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    browser = Open(client, server.Url("/query") + "#ok:x");
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    EXPECT_EQ("loading", Title());   // the document's own title: its script did not run
    EXPECT_TRUE(client->queries.requests.empty());
}

TEST_F(PageEngineTest, LoadErrorsCarryTheEngineCodes) {
    // A port nobody listens on: bound, then closed.
    std::string url;
    {
        LoopbackHttpServer closed;
        closed.Start();
        url = closed.Url("/gone");
    }
    browser = Open(client, url);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return client->Count("LoadError") > 0; }, 20000));
    EXPECT_TRUE(client->Has("LoadError " + std::to_string(ERR_CONNECTION_REFUSED) + " net::ERR_CONNECTION_REFUSED"))
        << ::testing::PrintToString(client->events);
}

TEST_F(PageEngineTest, ThePageIsDrawnInTheBrowsersWindow) {
    browser = Open(client, server.Url("/query") + "#ok:drawn");
    ASSERT_TRUE(browser);
    page = CefTestPage::Of(browser);
    ASSERT_TRUE(WaitForTitle("ok nward"));
    jov::testing::XScreen screen;
    ASSERT_TRUE(screen.Connected());
    RECT r{};
    GetWindowRect(browser->GetHost()->GetWindowHandle(), &r);
    const jov::testing::ScreenRect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    // The page's red background, once the engine has drawn it.
    Rgba centre{};
    const bool red = CefTestPage::WaitUntil(
        [&] {
            centre = screen.Capture(rect).Pixel(rect.width / 2, rect.height / 2);
            return centre.r > 180 && centre.g < 60 && centre.b < 60;
        },
        20000);
    screen.Capture(rect).Save("page-engine-drawn");
    EXPECT_TRUE(red) << "the browser's centre shows " << int(centre.r) << "," << int(centre.g) << "," << int(centre.b);
}

}  // namespace
}  // namespace engine_test
