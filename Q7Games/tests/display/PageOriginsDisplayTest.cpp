// The page bridge's rules with the real page engine: the client's browser
// side (a browser window, its client handler, router and bridge) runs pages
// of a loopback operator site in a window on the display, with frames and
// links of a foreign site (another loopback server, named "localhost" where
// the operator is "127.0.0.1"). Each page's script reports in the title what
// its queries got; the main window notes what the bridge posted to it, and
// the foreign server notes every request it received.
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/MainContext.h"
#include "BrowserTestSupport.h"
#include "CSettings.h"
#include "EngineFixture.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "LoopbackHttpServer.h"
#include "OperatorStandIn.h"
#include "TempFolder.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Browser::BrowserWindow;
using Browser::MainContext;
namespace Binding = Browser::ClientRunner::Binding;

constexpr UINT kMarker = WM_APP + 11;

struct Posted {
    UINT message;
    LPARAM lParam;
};
std::vector<Posted>* g_posted = nullptr;

// The main window's stand-in: notes the bridge's messages and frees their
// texts as the real one does.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (((message >= WM_USER + 100 && message <= WM_USER + 200) || message == kMarker) && g_posted) {
        jov::client::testing::TakeBridgeText(message, lParam);
        g_posted->push_back({message, lParam});
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Owner : public jov::client::testing::QuietBrowserOwner {
public:
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { created.push_back(browser); }
    void OnBrowserWindowDestroyed() override { destroyed = true; }
    std::vector<CefRefPtr<CefBrowser>> created;
    bool destroyed = false;
};

// One request as the foreign server received it.
struct Seen {
    std::string target;   // path and query as sent
    httplib::Headers headers;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Shared by the pages: note(text) appends to the title; ask(request, tag)
// sends a query and notes "<tag> ok <answer>" or "<tag> fail <code>"; a
// message from a frame is noted as it comes.
const char kPageScript[] = R"(
var notes = [];
function note(text) { notes.push(text); document.title = notes.join(' | '); }
function ask(request, tag) {
  return window.cefQuery({request: request, persistent: false,
    onSuccess: function(r) { note(tag + ' ok ' + r); },
    onFailure: function(c, m) { note(tag + ' fail ' + c); }});
}
window.addEventListener('message', function(e) { note(String(e.data)); });
)";

std::string Page(const std::string& script, const std::string& body = std::string()) {
    return std::string("<html><head><title>loading</title><script>") + kPageScript + script +
           "</script></head><body>" + body + "</body></html>";
}

class PageOriginsDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        folder_ = jov::client::testing::NewTempFolder("jov-page-origins-");
        ASSERT_FALSE(folder_.empty());

        foreign_.Http().set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(seenMutex_);
            seen_.push_back({req.target, req.headers});
        });
        foreign_.Http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::string html;
            {
                std::lock_guard lock(seenMutex_);
                const auto found = foreignPages_.find(req.path);
                if (found != foreignPages_.end()) html = found->second;
            }
            // Anything else (an image, a script's fetch) gets an empty answer.
            if (html.empty()) res.set_content("", "image/png");
            else res.set_content(Pages(html), "text/html");
        });
        foreign_.Start();
        standIn_.Start();
        standIn_.WriteSettingsFile(folder_, "OperatorWebHosts=127.0.0.1\n");
        programBefore_ = FileOps::SetProgramFolder(CefString(folder_).ToWString());
        operator_ = "http://127.0.0.1:" + std::to_string(standIn_.Port());
        foreignBase_ = "http://localhost:" + std::to_string(foreign_.Port());

        CefSettings settings;
        settings.log_severity = LOGSEVERITY_DISABLE;
        renderer_ = new Browser::ClientAppRenderer();
        CefRegisterRendererApp(renderer_.get());
        ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"JOVClient.exe"), settings, nullptr, nullptr));

        g_posted = &posted_;
        mainWindow_ = jov::client::testing::CreateTestWindow(L"JOVPageOriginsMain", MainWindowProc, WS_POPUP, 100,
                                                             100, L"main");
        parent_ = jov::client::testing::CreateTestWindow(L"JOVPageOriginsParent", DefWindowProcW,
                                                         WS_OVERLAPPEDWINDOW, 800, 600, L"operator pages");
        ASSERT_NE(nullptr, mainWindow_);
        ASSERT_NE(nullptr, parent_);
        // On the desktop, so the browser gets the page engine's view.
        ShowWindow(parent_, SW_SHOW);

        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        commandLine->InitFromString(L"JOVClient.exe");
        context_ = std::make_unique<MainContext>(commandLine, &registry_, false);
        context_->mainWindow = mainWindow_;
        window_ = std::make_unique<BrowserWindow>(&owner_, L"");
    }

    void TearDown() override {
        if (CefIsInitialized()) {
            for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
                browser->GetHost()->CloseBrowser(true);
            CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
            CefTestPage::WaitUntil([&] { return owner_.destroyed || owner_.created.empty(); }, 10000);
            jov::client::testing::FlushUiTasks();
            owner_.created.clear();
            window_.reset();
            context_.reset();
            jov::client::testing::FlushUiTasks();
        }
        for (HWND window : {mainWindow_, parent_})
            if (window && IsWindow(window))
                DestroyWindow(window);
        g_posted = nullptr;
        if (CefIsInitialized())
            CefShutdown();
        CefRegisterRendererApp(nullptr);
        standIn_.Stop();
        if (!programBefore_.empty() || !folder_.empty())
            FileOps::SetProgramFolder(programBefore_);
        if (!folder_.empty())
            jov::testing::RemoveTree(folder_);
    }

    // The pages' texts with the servers' addresses put in.
    std::string Pages(const std::string& text) const {
        return Replace(Replace(text, "{OPERATOR}", operator_), "{FOREIGN}", foreignBase_);
    }
    void OperatorPage(const std::string& path, const std::string& html) {
        standIn_.SetRoute("GET", path, false, [this, html](const jov::testing::StandInRequest&, httplib::Response& res) {
            res.set_content(Pages(html), "text/html");
        });
    }
    // The foreign site's pages by path.
    void ForeignPage(const std::string& path, const std::string& html) {
        std::lock_guard lock(seenMutex_);
        foreignPages_[path] = html;
    }

    CefRefPtr<CefTestPage> Open(const std::string& url) {
        window_->CreateBrowser(parent_, CefString(url).ToWString(), CefRect(0, 0, 780, 560), CefBrowserSettings(),
                               nullptr);
        if (!CefTestPage::WaitUntil([&] { return !owner_.created.empty(); }, 20000))
            return nullptr;
        return CefTestPage::Of(owner_.created.front());
    }

    // Until the title holds every one of `parts` (the page's own order
    // between frames is not fixed); the last title seen otherwise.
    bool WaitForTitle(CefRefPtr<CefTestPage> page, const std::vector<std::string>& parts) {
        return CefTestPage::WaitUntil(
            [&] {
                const std::string title = page->Title();
                return std::all_of(parts.begin(), parts.end(),
                                   [&](const std::string& p) { return title.find(p) != std::string::npos; });
            },
            30000);
    }

    // What the bridge posted to the main window so far: everything posted
    // before this call has arrived once the marker posted after it has.
    std::vector<Posted> PostedSoFar() {
        EXPECT_TRUE(PostMessageW(mainWindow_, kMarker, 0, 0));
        EXPECT_TRUE(CefTestPage::WaitUntil(
            [&] { return !posted_.empty() && posted_.back().message == kMarker; }, 10000));
        std::vector<Posted> out;
        for (const Posted& p : posted_)
            if (p.message != kMarker)
                out.push_back(p);
        return out;
    }
    static std::vector<LPARAM> GameDetails(const std::vector<Posted>& posted) {
        std::vector<LPARAM> ids;
        for (const Posted& p : posted)
            if (p.message == Binding::WM_BRIDGE_GAME_DETAIL)
                ids.push_back(p.lParam);
        return ids;
    }

    std::vector<Seen> ForeignRequests() {
        std::lock_guard lock(seenMutex_);
        return seen_;
    }

    std::string folder_;
    std::wstring programBefore_;
    LoopbackHttpServer foreign_;
    std::mutex seenMutex_;   // guards the two below, shared with the server's threads
    std::vector<Seen> seen_;
    std::map<std::string, std::string> foreignPages_;
    jov::testing::OperatorStandIn standIn_{"test-secret"};
    std::string operator_, foreignBase_;
    CefRefPtr<Browser::ClientAppRenderer> renderer_;
    std::vector<Posted> posted_;
    HWND mainWindow_ = nullptr;
    HWND parent_ = nullptr;
    jov::testing::TestRegistry registry_;
    std::unique_ptr<MainContext> context_;
    Owner owner_;   // outlives the window's browsers
    std::unique_ptr<BrowserWindow> window_;
};

// The operator's page acts; a frame of a foreign site inside it, also one
// that the operator's own address redirected there, is refused every request
// that changes the client's state and cannot borrow the operator page's
// functions, while the bridge itself answers it.
TEST_F(PageOriginsDisplayTest, TheFrameThatSentAQueryIsJudgedByItsOwnSite) {
    OperatorPage("/bridge/top", Page(R"(
ask('{"type":"to_client_game_detail","gameId":7}', 'top');
)",
                                     R"(<iframe src="{FOREIGN}/frame?direct"></iframe>
<iframe src="{OPERATOR}/bridge/bounce"></iframe>)"));
    standIn_.SetRoute("GET", "/bridge/bounce", false, [this](const jov::testing::StandInRequest&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", foreignBase_ + "/frame?redirected");
    });
    // Taken from any page: on_load_start. The others change state.
    ForeignPage("/frame", R"(<html><script>
var tag = location.search.substring(1), codes = [], left = 4;
function done(text) { codes.push(text); if (--left == 0) finish(); }
function send(request) {
  window.cefQuery({request: request,
    onSuccess: function(r) { done('ok'); }, onFailure: function(c, m) { done(String(c)); }});
}
function finish() {
  var borrowed;
  try { window.top.cefQuery({request: '{"type":"to_client_game_detail","gameId":68}'}); borrowed = 'sent'; }
  catch (e) { borrowed = e.name; }
  window.top.postMessage(tag + ' ' + codes.join(',') + ' borrow ' + borrowed, '*');
}
window.cefQuery({request: '{"type":"on_load_start"}'});
send('{"type":"to_client_game_detail","gameId":66}');
send('q7_msg_relogin');
send('q7_msg_open_url {OPERATOR}/shop?x=1');
send('{"type":"open_client_page","page":"store"}');
</script></html>)");

    CefRefPtr<CefTestPage> page = Open(operator_ + "/bridge/top");
    ASSERT_TRUE(page);
    const std::string refused = " -1,-1,-1,-1 borrow SecurityError";
    ASSERT_TRUE(WaitForTitle(page, {"direct" + refused, "redirected" + refused})) << page->Title();

    const std::vector<Posted> posted = PostedSoFar();
    // The operator page's request, and the one every page may send from
    // each foreign frame; nothing of what the frames were refused.
    EXPECT_EQ(GameDetails(posted), std::vector<LPARAM>{7});
    std::vector<UINT> messages;
    for (const Posted& p : posted) messages.push_back(p.message);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<UINT>{Binding::WM_BRIDGE_GAME_DETAIL, Binding::WM_BRIDGE_LOAD_START,
                                           Binding::WM_BRIDGE_LOAD_START}));
    EXPECT_EQ(page->Title().find("top "), std::string::npos) << "taken requests stay unanswered: " << page->Title();
}

// A document that is gone no longer acts, whatever its frame shows now: a
// request held when the operator page navigated away is never answered into
// the next page, a foreign frame's request from its last moment (leaving for
// an operator page) is not taken, and a foreign page that kept a frame's
// query function cannot use it once that frame shows an operator page.
TEST_F(PageOriginsDisplayTest, ADocumentThatIsGoneNoLongerActs) {
    OperatorPage("/bridge/leave", Page(R"(
sessionStorage.removeItem('old');
window.cefQuery({request: '{"type":"to_client_game_detail","gameId":7}',
  onSuccess: function() { sessionStorage.setItem('old', 'answered'); },
  onFailure: function(c) { sessionStorage.setItem('old', 'failed ' + c); }});
location.replace('/bridge/arrive');
)"));
    // The new document's first request has the old one's number in the page.
    OperatorPage("/bridge/arrive", Page(R"(
note('old ' + (sessionStorage.getItem('old') || 'silent'));
ask('{"type":"to_client_game_detail","gameId":8}', 'held');
window.addEventListener('message', function(e) {
  if (String(e.data).indexOf('left') == 0) ask('q7_msg_open_url {OPERATOR}/sync', 'sync');
});
)",
                                         R"(<iframe src="{FOREIGN}/nest"></iframe>)"));
    OperatorPage("/bridge/landed", Page(R"(
ask('{"type":"to_client_game_detail","gameId":9}', 'landed');
window.top.postMessage('landed', '*');
)"));
    ForeignPage("/nest", R"(<html><body><iframe id="inner" src="/inner"></iframe><script>
var inner = document.getElementById('inner'), kept = null, loads = 0;
inner.addEventListener('load', function() {
  if (++loads == 1) {
    kept = inner.contentWindow.cefQuery;
    inner.src = '{OPERATOR}/bridge/landed';
    return;
  }
  var id = kept({request: '{"type":"to_client_game_detail","gameId":99}',
    onSuccess: function() { window.top.postMessage('stale answered', '*'); },
    onFailure: function(c) { window.top.postMessage('stale failed ' + c, '*'); }});
  window.top.postMessage('stale ' + id, '*');
  window.top.postMessage('left ' + sessionStorage.getItem('pagehide') + ',' + sessionStorage.getItem('unload'), '*');
});
</script></body></html>)");
    ForeignPage("/inner", R"(<html><script>
window.addEventListener('pagehide', function() {
  sessionStorage.setItem('pagehide', window.cefQuery({request: '{"type":"to_client_game_detail","gameId":97}'}));
});
window.addEventListener('unload', function() {
  sessionStorage.setItem('unload', window.cefQuery({request: '{"type":"to_client_game_detail","gameId":98}'}));
});
</script></html>)");

    CefRefPtr<CefTestPage> page = Open(operator_ + "/bridge/leave");
    ASSERT_TRUE(page);
    const std::string sync = "sync ok " + [&] {
        const std::string address = operator_ + "/sync";
        return std::string(address.rbegin(), address.rend());
    }();
    // "left 1,2": the foreign frame's last requests did reach the client
    // (the page's ids are not 0); "stale 0": the kept function no longer
    // sends anything.
    ASSERT_TRUE(WaitForTitle(page, {"old silent", "landed", "stale 0", "left 1,2", sync})) << page->Title();

    // The held requests and the landed operator page acted, in order; the
    // foreign documents' last and kept requests did not.
    EXPECT_EQ(GameDetails(PostedSoFar()), (std::vector<LPARAM>{7, 8, 9}));
    const std::string title = page->Title();
    EXPECT_EQ(title.find("held "), std::string::npos) << title;
    EXPECT_EQ(title.find("stale answered"), std::string::npos) << title;
    EXPECT_EQ(title.find("stale failed"), std::string::npos) << title;
}

// The client page's address carries the login token. Nothing the foreign
// site receives from that page, its frame, a script's fetch, or the links
// followed from them carries it, while the operator got it.
TEST_F(PageOriginsDisplayTest, TheLoginTokenNeverReachesAForeignSite) {
    const std::string token = "T0kenQ9zSecret";
    OperatorPage("/client/index.action", Page(R"(
fetch('{FOREIGN}/api?from=script', {mode: 'no-cors'}).then(function() { note('fetched'); },
                                                          function() { note('fetch failed'); });
window.addEventListener('message', function(e) {
  if (e.data == 'frame done') document.getElementById('away').click();
});
)",
                                               R"(<img src="{FOREIGN}/pixel.png">
<iframe src="{FOREIGN}/framed"></iframe>
<a id="away" href="{FOREIGN}/away">away</a>)"));
    // Each foreign page tells its server what it was told it came from.
    const char kReport[] = R"(
function report(then) {
  var image = new Image();
  image.onload = image.onerror = then;
  image.src = '/report?page=' + encodeURIComponent(location.pathname) +
              '&referrer=' + encodeURIComponent(document.referrer);
}
)";
    ForeignPage("/framed", std::string("<html><body><a id=\"next\" href=\"/framed-next\">next</a><script>") +
                               kReport + "report(function() { document.getElementById('next').click(); });" +
                               "</script></body></html>");
    ForeignPage("/framed-next", std::string("<html><script>") + kReport +
                                    "report(function() { window.top.postMessage('frame done', '*'); });" +
                                    "</script></html>");
    ForeignPage("/away", std::string("<html><head><title>away</title><script>") + kReport +
                             "report(function() { document.title = 'away reported'; });" +
                             "</script></head></html>");

    const std::wstring address = Browser::CGamesManagerWindow::StartPageAddress(CefString(token).ToWString(), L"en");
    ASSERT_EQ(0u, CefString(address).ToString().rfind(operator_ + "/client/index.action?token=", 0));
    CefRefPtr<CefTestPage> page = Open(CefString(address).ToString());
    ASSERT_TRUE(page);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return page->Title() == "away reported"; }, 30000)) << page->Title();

    // The operator's page was asked for with the token.
    const auto asked = standIn_.RequestsTo("/client/index.action");
    ASSERT_EQ(1u, asked.size());
    EXPECT_NE(std::find(asked[0].query.begin(), asked[0].query.end(), std::make_pair(std::string("token"), token)),
              asked[0].query.end());

    const std::vector<Seen> requests = ForeignRequests();
    std::vector<std::string> paths;
    for (const Seen& r : requests) {
        paths.push_back(r.target.substr(0, r.target.find('?')));
        EXPECT_EQ(r.target.find(token), std::string::npos) << r.target;
        for (const auto& [name, value] : r.headers)
            EXPECT_EQ(value.find(token), std::string::npos) << r.target << " " << name << ": " << value;
    }
    for (const char* expected : {"/pixel.png", "/api", "/framed", "/framed-next", "/away", "/report"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
}

}  // namespace
