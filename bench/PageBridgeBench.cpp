// The page bridge's round trip as a page's script sees it: a page served on
// loopback sends N queries one after another, each when the last was
// answered, and times each in the page (performance.now()); it sends its
// figures back through one more query. The engine's browser sits in a
// window on the display (so the page runs in WebKit and its queries go
// through the page bridge and the router), with a router handler that
// answers at once. Beside it, from the same run, the floor: PageFloor, a
// bare WebKit window whose script message handler with a reply answers the
// same page's messages at once (window.webkit.messageHandlers.ping). Rounds
// alternate; each starts from a fresh document, after 200 queries it does
// not count. The page is served cross-origin isolated (its opener and
// embedder policies), else WebKit coarsens its clock to 1 ms; isolated it
// steps by 20 us.
//
//   PageBridgeBench [queries a round, default 2000] [rounds, default 5]
//
// Needs a display (e.g. xvfb-run -a -s "-screen 0 1920x1080x24" ...).
#include "BenchFolder.h"
#include "BrowserEngine.h"
#include "RouterPageApp.h"
#include "LoopbackHttpServer.h"
#include "windows.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The page: "ask" goes through whichever bridge the page has. Its figures,
// in milliseconds: total for the counted queries, the median, p99 and the
// largest of one, and the finest step the page's clock showed.
const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>ping</title></head>
<body style="margin:0;background:#ffffff"><script>
var n = {{N}}, warm = 200, sent = 0, times = [], begun = 0, last = 0;
function ask(text, done) {
  if (typeof window.cefQuery === 'function')
    window.cefQuery({request: text, persistent: false, onSuccess: done,
                     onFailure: function (code, message) { document.title = 'fail ' + code + ' ' + message; }});
  else
    window.webkit.messageHandlers.ping.postMessage(text).then(done, function (e) { document.title = 'fail ' + e; });
}
function finish(now) {
  var total = now - begun;
  var sorted = times.slice().sort(function (a, b) { return a - b; });
  var step = Infinity;
  for (var i = 1; i < sorted.length; ++i) {
    var d = Math.round((sorted[i] - sorted[i - 1]) * 1000) / 1000;
    if (d > 0) step = Math.min(step, d);
  }
  ask('result:' + JSON.stringify({count: times.length, totalMs: total,
      p50Ms: sorted[Math.floor(sorted.length * 0.5)], p99Ms: sorted[Math.floor(sorted.length * 0.99)],
      maxMs: sorted[sorted.length - 1], clockStepMs: step === Infinity ? 0 : step}), function () {});
}
function step() {
  var now = performance.now();
  if (sent > warm) times.push(now - last);
  if (sent === warm) begun = now;
  if (sent === warm + n) { finish(now); return; }
  ++sent;
  last = performance.now();
  ask('ping', step);
}
step();
</script></body></html>)";

struct Figures {
    double perSecond = 0, p50Ms = 0, p99Ms = 0, maxMs = 0, clockStepMs = 0;
};

bool Parse(const std::string& text, Figures& f) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.contains("totalMs")) return false;
    const double total = json["totalMs"].get<double>();
    f.perSecond = total > 0 ? json["count"].get<double>() * 1000.0 / total : 0;
    f.p50Ms = json["p50Ms"].get<double>();
    f.p99Ms = json["p99Ms"].get<double>();
    f.maxMs = json["maxMs"].get<double>();
    f.clockStepMs = json["clockStepMs"].get<double>();
    return true;
}


// Answers "ping" at once and keeps the page's figures.
class Handler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t, const CefString& request, bool,
                 CefRefPtr<Callback> callback) override {
        const std::string text = request.ToString();
        if (text.rfind("result:", 0) == 0) result = text.substr(7);
        callback->Success("pong");
        return true;
    }
    std::string result;
};

class Client : public CefClient, public CefLifeSpanHandler, public CefRequestHandler {
public:
    Client() {
        router = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
        router->AddHandler(&handler, false);
    }
    ~Client() override { router->RemoveHandler(&handler); }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        return router->OnProcessMessageReceived(browser, frame, source, message);
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest>, bool,
                        bool) override {
        router->OnBeforeBrowse(browser, frame);
        return false;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
    void OnBeforeClose(CefRefPtr<CefBrowser> b) override { router->OnBeforeClose(b); }
    CefRefPtr<CefMessageRouterBrowserSide> router;
    Handler handler;
    CefRefPtr<CefBrowser> browser;
    IMPLEMENT_REFCOUNTING(Client);
};

HWND MakeParentWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PageBridgeBench";
    RegisterClassExW(&wc);
    // The main window's size; the browser at its browser's place.
    return CreateWindowExW(0, L"PageBridgeBench", L"PageBridgeBench", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 760, nullptr,
                           nullptr, nullptr, nullptr);
}

bool EngineRound(CefRefPtr<Client> client, const std::string& address, Figures& f) {
    client->handler.result.clear();
    client->browser->GetMainFrame()->LoadURL(address);
    if (!CefTestPage::WaitUntil([&] { return !client->handler.result.empty(); }, 300000)) return false;
    return Parse(client->handler.result, f);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// PageFloor with the page; it exits once it has printed the figures.
bool FloorRound(const std::string& floor, const std::string& address, const std::string& out, Figures& f) {
    std::string program = floor, mode = "--bridge", page = address;
    char* argv[] = {program.data(), mode.data(), page.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, floor.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300000 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    const std::string text = ReadAll(out);
    const size_t at = text.find("result=");
    if (at == std::string::npos) return false;
    return Parse(text.substr(at + 7, text.find('\n', at) - at - 7), f);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<double> perSecond, p50, p99, max, clockStep;
    void Add(const Figures& f) {
        perSecond.push_back(f.perSecond);
        p50.push_back(f.p50Ms);
        p99.push_back(f.p99Ms);
        max.push_back(f.maxMs);
        clockStep.push_back(f.clockStepMs);
    }
};

void Print(const char* name, const Series& s) {
    std::printf("  %-46s %9.0f queries/s   p50 %6.3f ms   p99 %6.3f ms   max %7.3f ms\n", name, Median(s.perSecond),
                Median(s.p50), Median(s.p99), Median(s.max));
}

}  // namespace

int main(int argc, char** argv) {
    const int queries = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "PageBridgeBench: no display (run it under xvfb-run or on a desktop)\n");
        return 1;
    }
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("JOV_HEADLESS");
    setenv("GDK_BACKEND", "x11", 1);
    const std::string floor = (fs::canonical("/proc/self/exe").parent_path() / "PageFloor").string();
    const std::string root = MakeBenchFolder("jov-page-bridge-bench");
    if (root.empty()) return 1;
    const RemovedAtEnd removed{root};
    // A home of its own: WebKit keeps its caches and data there.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const std::string dir = root + "/" + name;
        fs::create_directories(dir);
        setenv(name, dir.c_str(), 1);
    }

    std::string page = kPage;
    page.replace(page.find("{{N}}"), 5, std::to_string(queries));
    LoopbackHttpServer server;
    server.Http().Get("/ping", [&page](const httplib::Request&, httplib::Response& res) {
        // Isolated, for the page's finer clock.
        res.set_header("Cross-Origin-Opener-Policy", "same-origin");
        res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
        res.set_content(page, "text/html");
    });
    server.Start();

    CefRegisterRendererApp(new RouterPageApp());
    CefSettings settings;
    settings.log_severity = LOGSEVERITY_DISABLE;
    if (!CefInitialize(CefMainArgs(nullptr, L"PageBridgeBench"), settings, nullptr, nullptr)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    HWND parent = MakeParentWindow();
    ShowWindow(parent, SW_SHOW);
    CefRefPtr<Client> client = new Client();
    {
        CefWindowInfo info;
        info.SetAsChild(parent, CefRect(3, 50, 1194, 707));
        CefBrowserHost::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings(), nullptr, nullptr);
    }
    if (!CefTestPage::WaitUntil([&] { return client->browser != nullptr; }, 10000)) return 1;

    // One round of each first (not counted): web processes started, caches warm.
    Figures f;
    int round = 0;
    const auto address = [&] { return server.Url("/ping?round=" + std::to_string(round++)); };
    if (!EngineRound(client, address(), f)) {
        std::fprintf(stderr, "the engine's page never sent its figures\n");
        return 1;
    }
    if (!FloorRound(floor, address(), root + "/floor.out", f)) {
        std::fprintf(stderr, "PageFloor never printed its figures\n");
        return 1;
    }
    Series engine, bare;
    for (int i = 0; i < rounds; ++i) {
        if (!EngineRound(client, address(), f)) {
            std::fprintf(stderr, "round %d: the engine's page never sent its figures\n", i);
            return 1;
        }
        engine.Add(f);
        if (!FloorRound(floor, address(), root + "/floor.out", f)) {
            std::fprintf(stderr, "round %d: PageFloor never printed its figures\n", i);
            return 1;
        }
        bare.Add(f);
    }

    std::printf("Page-bridge round trip from page script (%d sequential queries a round, median of %d rounds each,\n"
                "alternating; timed in the page, whose clock steps by %.3f ms here and %.3f ms in the floor):\n",
                queries, rounds, Median(engine.clockStep), Median(bare.clockStep));
    Print("engine: cefQuery, page bridge, router", engine);
    Print("floor: bare WebKit message handler with reply", bare);
    std::printf("  ratio engine/floor: queries/s %.2fx, p50 %.1fx, p99 %.1fx\n",
                Median(engine.perSecond) / Median(bare.perSecond), Median(engine.p50) / Median(bare.p50),
                Median(engine.p99) / Median(bare.p99));

    client->browser->GetHost()->CloseBrowser(true);
    CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
    client->browser = nullptr;
    DestroyWindow(parent);
    CefShutdown();
    return 0;
}
