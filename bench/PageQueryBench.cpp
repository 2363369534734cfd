// How long one page query holds the UI thread, from the page's cefQuery to
// the answer the page receives: a 50 MB query (refused by the router before
// it is converted), and a query just under the 1 MiB bound that reaches a
// handler doing what the page bridge does first (the text as UTF-8). Beside
// them, the peer figures of the same run: copying the 50 MB once into fresh
// memory and scanning them once (memchr), the least any handling of such a
// text costs.
// The goal for the 50 MB query is under 50 ms.
// Run: build/bench-bin/PageQueryBench [megabytes, default 50] [rounds, default 5]
#include "BrowserEngine.h"
#include "RouterPageApp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}


// The handler reads the request as the bridge does and answers at once.
class Handler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t, const CefString& request, bool,
                 CefRefPtr<Callback> callback) override {
        const std::string text = request.ToString();
        seenBytes = text.size();
        callback->Success("ok");
        return true;
    }
    size_t seenBytes = 0;
};

class Client : public CefClient, public CefLifeSpanHandler {
public:
    Client() {
        router = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
        router->AddHandler(&handler, false);
    }
    ~Client() override { router->RemoveHandler(&handler); }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        return router->OnProcessMessageReceived(browser, frame, source, message);
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
    void OnBeforeClose(CefRefPtr<CefBrowser> b) override { router->OnBeforeClose(b); }
    CefRefPtr<CefMessageRouterBrowserSide> router;
    Handler handler;
    CefRefPtr<CefBrowser> browser;
    IMPLEMENT_REFCOUNTING(Client);
};

// The UI thread's time for one query: it runs cefQuery at once (this is the
// UI thread) and then serves its queue until the answer is in.
double TimeQuery(CefRefPtr<CefTestPage> page, const std::string& text, bool& success, int& code) {
    const size_t answers = page->Answers().size();
    const auto start = Clock::now();
    page->Query(text);
    if (!page->WaitForAnswers(answers + 1, 60000)) {
        std::fprintf(stderr, "no answer\n");
        std::exit(1);
    }
    const double ms = MsSince(start);
    const CefTestQueryAnswer answer = page->Answers().back();
    success = answer.success;
    code = answer.errorCode;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const size_t bytes = megabytes * 1000 * 1000;

    CefRegisterRendererApp(new RouterPageApp());
    CefSettings settings;
    settings.log_severity = LOGSEVERITY_DISABLE;
    if (!CefInitialize(CefMainArgs(nullptr, L"PageQueryBench"), settings, nullptr, nullptr)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    CefRefPtr<Client> client = new Client();
    {
        CefWindowInfo info;
        info.SetAsWindowless(nullptr);
        CefBrowserHost::CreateBrowser(info, client.get(), "data:text/html,<title>bench</title>", CefBrowserSettings(),
                                      nullptr, nullptr);
    }
    if (!CefTestPage::WaitUntil([&] { return client->browser != nullptr; }, 10000)) return 1;
    CefRefPtr<CefTestPage> page = CefTestPage::Of(client->browser);
    if (!page->WaitForLoadEnd(1)) return 1;

    const std::string big(bytes, 'q');
    const std::string bound(1024 * 1024, 'b');
    std::vector<double> refused, taken, copies, scans;
    bool success = false;
    int code = 0;
    for (int i = 0; i < rounds; ++i) {
        refused.push_back(TimeQuery(page, big, success, code));
        if (success || code != -3) {
            std::fprintf(stderr, "the %zu MB query was not refused as too large (code %d)\n", megabytes, code);
            return 1;
        }
        taken.push_back(TimeQuery(page, bound, success, code));
        if (!success || client->handler.seenBytes != bound.size()) {
            std::fprintf(stderr, "the 1 MiB query did not reach the handler\n");
            return 1;
        }
        auto start = Clock::now();
        std::string copy(big);   // a fresh copy: allocated, touched and filled once
        copies.push_back(MsSince(start));
        start = Clock::now();
        const void* found = std::memchr(copy.data(), 'x', bytes);
        scans.push_back(MsSince(start));
        if (found) return 1;
    }

    std::printf("UI thread held by one page query (median of %d):\n", rounds);
    std::printf("  %zu MB query, refused by the router:      %8.2f ms  (goal: under 50 ms)\n", megabytes,
                Median(refused));
    std::printf("  1 MiB query, taken by a handler:         %8.2f ms\n", Median(taken));
    std::printf("Peer figures for the same %zu MB, this run:\n", megabytes);
    std::printf("  one copy into fresh memory:              %8.2f ms\n", Median(copies));
    std::printf("  memchr scan once:                        %8.2f ms\n", Median(scans));

    client->browser->GetHost()->CloseBrowser(true);
    CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
    client->browser = nullptr;
    CefShutdown();
    return Median(refused) < 50.0 ? 0 : 2;
}
