// Shared pieces of the engine's tests: an engine started on the test's
// thread (which becomes the UI thread), a page side with the message
// router, a client that records every callback in order, and parent windows.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BrowserEngine.h"
#include "LoopbackHttpServer.h"
#include "TempFolder.h"
#include "windows.h"

namespace engine_test {

// The page side the client program would give the engine: the router's
// renderer half, told of every script context and message.
class PageApp : public CefApp, public CefRenderProcessHandler {
public:
    // The app is its own render process handler, so one object receives the page side's calls and
    // shares one reference count.
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnWebKitInitialized() override {
        // Goes up by one at each start of the engine's page side, so a test can tell how often
        // that happened.
        ++webkitStarts;
        // The default configuration matches the one RecordingClient gives the browser half. The
        // two must agree, because it names the query functions that pages call and the messages
        // that pass between the halves.
        router = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
    }
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        // Here the router adds its query functions to the new context, before the page's scripts
        // run.
        router->OnContextCreated(browser, frame, context);
    }
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override {
        // The page's last moment: its functions still work here.
        if (beforeRelease) beforeRelease(frame);
        // The router comes after the hook because it lets go of the context's queries here; a
        // query sent from the hook still needs it.
        router->OnContextReleased(browser, frame, context);
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        // The result tells the engine whether the message was one of the router's.
        return router->OnProcessMessageReceived(browser, frame, source, message);
    }
    int webkitStarts = 0;
    CefRefPtr<CefMessageRouterRendererSide> router;
    // Left empty, it is skipped; a test sets it to run something in a frame just before its
    // context goes.
    std::function<void(CefRefPtr<CefFrame>)> beforeRelease;
};

// A query handler answering by a table: "ok:<text>" succeeds with <text>
// reversed (character by character), "fail:<code>" fails, "hold" is kept unanswered, "stream" is a
// persistent query answered twice; anything else is not taken.
class QueryHandler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId, const CefString& request,
                 bool persistent, CefRefPtr<Callback> callback) override {
        // Returning true takes the query, which may be answered now or later through the callback;
        // false leaves it to other handlers, and the router fails a query that nobody takes. For
        // example "ok:abc" succeeds with "cba", and "fail:7" fails with code 7 and the text
        // "refused".
        const std::string r = request.ToString();
        // Noted before the text is looked at, so queries that are not taken are listed too.
        requests.push_back(r);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (r.rfind("ok:", 0) == 0) {
            // Reversed as wide characters, since reversing UTF-8 bytes would tear a letter such as
            // "ä" apart.
            std::wstring text = CefString(r.substr(3)).ToWString();
            callback->Success(std::wstring(text.rbegin(), text.rend()));
            return true;
        }
        if (r.rfind("fail:", 0) == 0) {
            // stoi throws when no number follows "fail:", so a test has to give one.
            callback->Failure(std::stoi(r.substr(5)), "refused");
            return true;
        }
        if (r == "hold") {
            // Keeping the callback keeps the query open: the test can answer it later by its id,
            // or leave it to be canceled.
            held[queryId] = callback;
            return true;
        }
        if (r == "stream") {
            callback->Success("one");
            // A second Success is possible because the query is persistent; an ordinary one ends
            // with its first answer.
            callback->Success("two");
            // Kept after two answers so that the stream stays open until the page or the router
            // cancels it.
            held[queryId] = callback;
            return true;
        }
        return false;
    }
    void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId) override {
        canceled.push_back(queryId);
        // A canceled query can no longer be answered, so its callback is let go. Erasing an id
        // that is not held does nothing.
        held.erase(queryId);
    }
    std::vector<std::string> requests;
    std::vector<int64_t> canceled;
    std::map<int64_t, CefRefPtr<Callback>> held;
};

// Records every callback, in order, as short texts ("LoadEnd 200", ...).
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefDisplayHandler,
                        public CefRequestHandler,
                        public CefKeyboardHandler,
                        public CefContextMenuHandler,
                        public CefDragHandler,
                        public CefDownloadHandler,
                        public CefJSDialogHandler,
                        public CefFocusHandler {
public:
    RecordingClient() {
        router = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
        // The router keeps the bare pointer to the member, so the handler has to be taken out
        // again before this object goes.
        router->AddHandler(&queries, false);
    }
    // `queries` is declared after `router` and so is destroyed before it. Removing the handler
    // here, while both still exist, lets the router cancel open queries through it and leaves no
    // pointer to a dead member.
    ~RecordingClient() override { router->RemoveHandler(&queries); }

    // This and the getters below return the same object, so the callbacks of different handlers
    // land in one list and their order can be compared.
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefFocusHandler> GetFocusHandler() override { return this; }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        return router->OnProcessMessageReceived(browser, frame, source, message);
    }

    // Life span
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popupId,
                       const CefString& targetUrl, const CefString& targetFrameName, WindowOpenDisposition disposition,
                       bool userGesture, const CefPopupFeatures& features, CefWindowInfo& windowInfo,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       CefRefPtr<CefDictionaryValue>& extraInfo, bool* noJavascriptAccess) override {
        Add("BeforePopup " + targetUrl.ToString());
        // True cancels the popup. With the default setting an attempt is recorded but no further
        // window opens.
        return cancelPopups;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        EXPECT_TRUE(CefCurrentlyOn(TID_UI));
        // Open and the tests wait for this list to grow, and it keeps a reference to the browser
        // beyond its close.
        browsers.push_back(browser);
        Add("AfterCreated " + std::to_string(browser->GetIdentifier()));
    }
    bool DoClose(CefRefPtr<CefBrowser> browser) override {
        Add("DoClose " + std::to_string(browser->GetIdentifier()));
        // False lets the engine destroy the window itself; true leaves that to the client, and the
        // close waits until the window is gone.
        return clientDestroysWindow;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
        // The router cancels the browser's open queries first, so `canceled` is already filled
        // when BeforeClose appears in the list.
        router->OnBeforeClose(browser);
        Add("BeforeClose " + std::to_string(browser->GetIdentifier()));
        // Added last, so a test that waits for `closed` finds the BeforeClose event already
        // recorded.
        closed.push_back(browser);
    }

    // Load
    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
        Add(std::string("Loading ") + (isLoading ? "1" : "0"));
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override {
        Add("LoadStart" + FrameTag(frame));
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        Add("LoadEnd" + FrameTag(frame) + " " + std::to_string(status));
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString& text,
                     const CefString& url) override {
        Add("LoadError" + FrameTag(frame) + " " + std::to_string(code) + " " + text.ToString());
        errorFrameUrls.push_back(frame->GetURL().ToString());
        // Runs after the error is recorded, so events caused by the hook, such as a new load, come
        // later in the list.
        if (onLoadError) onLoadError(frame, code);
    }
    std::vector<std::string> errorFrameUrls;   // the frame's address as OnLoadError saw it
    std::function<void(CefRefPtr<CefFrame>, int)> onLoadError;

    // Display
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& url) override {
        Add("Address" + FrameTag(frame) + " " + url.ToString());
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { Add("Title " + title.ToString()); }
    void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) override {
        Add(std::string("Fullscreen ") + (fullscreen ? "1" : "0"));
    }

    // Request
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool userGesture, bool isRedirect) override {
        // The router has to hear of a navigation before it happens, so that it can cancel the
        // queries of the page being left.
        router->OnBeforeBrowse(browser, frame);
        Add("BeforeBrowse " + request->GetURL().ToString());
        // True stops the navigation; the attempt has been recorded either way.
        return blockNavigation;
    }
    bool OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, WindowOpenDisposition,
                          bool) override {
        Add("OpenFromTab " + url.ToString());
        // Uses the same flag as popups, so one setting covers both ways a page can ask for another
        // window.
        return cancelPopups;
    }
    bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t code, const CefString& url,
                            CefRefPtr<CefSSLInfo>, CefRefPtr<CefCallback>) override {
        Add("CertificateError " + std::to_string(code));
        // Called from inside the callback, so a test can act on the browser while the engine is
        // still waiting for the answer.
        if (onCertificateError) onCertificateError(browser);
        // False refuses the certificate, and the request is canceled.
        return false;
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus, int,
                                   const CefString&) override {
        // Queries of the ended page process can never be answered, so the router drops them.
        router->OnRenderProcessTerminated(browser);
        Add("RendererEnded");
    }

    // Keyboard, menu, drag
    bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) override {
        Add("PreKey " + std::to_string(event.windows_key_code));
        // True swallows the key before the page sees it. The default of -1 is no key code, so
        // every key passes.
        return event.windows_key_code == consumeKey;
    }
    void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                             CefRefPtr<CefMenuModel> model) override {
        // An emptied model means that no menu is shown.
        if (clearMenu) model->Clear();
    }
    bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> data, DragOperationsMask mask) override {
        Add("DragEnter " + data->GetLinkURL().ToString());
        // True cancels the drag, so this blocks links that are offered with the link operation and
        // lets other drags go on.
        return (mask & DRAG_OPERATION_LINK) && data->IsLink();
    }

    // Downloads
    bool OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& suggestedName,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override {
        Add("BeforeDownload " + suggestedName.ToString());
        // With no folder set the callback stays unused, and false leaves the download to the
        // engine's default handling.
        if (downloadFolder.empty()) return false;
        // Joined with a backslash, the client's way of writing paths. The second argument asks for
        // the save dialog to be shown.
        callback->Continue(downloadFolder + "\\" + suggestedName.ToString(), true);
        return true;
    }
    void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback>) override {
        // Updates arrive repeatedly while data comes in. Those in progress add nothing, so the
        // list holds just how a download ended.
        if (item->IsComplete()) Add("DownloadComplete " + item->GetFullPath().ToString());
        else if (item->IsCanceled()) Add("DownloadCanceled");
        else if (item->IsInterrupted()) Add("DownloadInterrupted");
    }

    // Dialogs and focus
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& message, bool,
                              CefRefPtr<CefJSDialogCallback> callback) override {
        Add("BeforeUnload " + message.ToString());
        if (!answerUnload) return false;
        // Kept so that the test decides when and how to answer; until then the close stays
        // undecided.
        unloadCallback = callback;
        return true;
    }
    // True keeps the browser from taking the focus.
    bool OnSetFocus(CefRefPtr<CefBrowser>, cef_focus_source_t) override { return refuseFocus; }

    // Helpers for tests.
    void Add(const std::string& e) { events.push_back(e); }
    // Gives "[name]" for a subframe and nothing for the main frame or a null one, so a load reads
    // "LoadEnd 200" in the main frame and "LoadEnd[child] 200" in a frame named child.
    static std::string FrameTag(CefRefPtr<CefFrame> frame) {
        return frame && !frame->IsMain() ? "[" + frame->GetName().ToString() + "]" : std::string();
    }
    // Compares the whole text, unlike Count and Only, which take prefixes.
    bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    // Because prefixes are compared, "LoadEnd" counts subframes too, while "LoadEnd 200" leaves
    // them out, as their tag comes before the status.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (auto& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Events that start with one of the prefixes, in order.
    std::vector<std::string> Only(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (auto& e : events) {
            for (auto& p : prefixes) {
                if (e.rfind(p, 0) == 0) {
                    out.push_back(e);
                    // An event that fits two prefixes is listed once.
                    break;
                }
            }
        }
        return out;
    }

    std::vector<std::string> events;
    std::vector<CefRefPtr<CefBrowser>> browsers, closed;
    CefRefPtr<CefMessageRouterBrowserSide> router;
    QueryHandler queries;
    bool cancelPopups = true;
    bool clientDestroysWindow = false;
    bool blockNavigation = false;
    bool clearMenu = false;
    bool refuseFocus = false;
    bool answerUnload = false;
    int consumeKey = -1;
    std::string downloadFolder;
    CefRefPtr<CefJSDialogCallback> unloadCallback;
    std::function<void(CefRefPtr<CefBrowser>)> onCertificateError;
};

inline HWND MakeParentWindow() {
    // A static initializer runs once in the process, however many windows are made; registering
    // the same class name a second time would fail.
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"EngineTestParent";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // The window is created hidden and belongs to the caller, who destroys it.
    return CreateWindowExW(0, L"EngineTestParent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                           nullptr, nullptr);
}

// Settings with the engine's own log off (as the client program runs it), so
// that test output stays clean.
inline CefSettings QuietSettings() {
    CefSettings settings;
    settings.log_severity = LOGSEVERITY_DISABLE;
    return settings;
}

// Whether a process this one started, at any depth, is one of WebKit's.
inline bool WebKitProcessesOfOursRun() {
    // Works in two passes: first it notes every process with its parent, then it climbs from each
    // WebKit process towards this one. The climb needs the finished table, because a parent may be
    // listed after its child.
    std::map<int, int> parents;
    std::vector<int> webkit;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            // /proc also holds entries that are not processes; atoi gives 0 for a name such as
            // "self".
            if (pid <= 0) continue;
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const std::string stat = jov::testing::Read("/proc/" + std::string(entry->d_name) + "/stat");
            const size_t open = stat.find('('), close = stat.rfind(')');
            // A process may end between the listing and the read, so text without both parentheses
            // or without anything after the state is skipped.
            if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
            // From the closing parenthesis, 4 characters on lies the parent's id: in "42
            // (WebKitWebProces) S 17 1" they pass over ")", a space, "S" and a space, and atoi
            // reads 17.
            parents[pid] = std::atoi(stat.c_str() + close + 4);
            // A prefix is enough, and needed: the kernel cuts process names to 15 characters.
            if (stat.compare(open + 1, 6, "WebKit") == 0) webkit.push_back(pid);
        }
        ::closedir(proc);
    }
    for (int pid : webkit) {
        // Stops at process 1. The table is not read in one instant and ids are used again, so
        // parents could seem to form a ring; 64 steps end the climb then.
        for (int up = pid, depth = 0; up > 1 && depth < 64; ++depth) {
            const auto parent = parents.find(up);
            // The parent was not in the table, for example because it had ended, so the chain
            // cannot be followed further.
            if (parent == parents.end()) break;
            if (parent->second == ::getpid()) return true;
            up = parent->second;
        }
    }
    return false;
}

// Serves the UI thread's loop until WebKit's processes have ended (at most
// `timeoutMs`): after the engine is shut down they still write their caches
// into the profile folder as they end, which would make a removed folder
// again. False when they are still running.
inline bool WaitForWebKitProcessesToEnd(int timeoutMs = 30000) {
    // The steady clock is not moved when the system time is set, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The timer wakes the wait: the processes end without a message to us.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    bool ended = false;
    MSG msg;
    // The processes are checked first, so nothing is waited for when they have already ended.
    // GetMessageW then sleeps until a message or the next timer tick. It gives 0 for a quit
    // message and -1 for an error; both end the loop with `ended` still false.
    while (!(ended = !WebKitProcessesOfOursRun()) && std::chrono::steady_clock::now() < deadline &&
           GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A timer message without window or callback does nothing here; its arrival alone brings
        // the next check. Other messages reach their windows as usual.
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    return ended;
}

// The engine started on the test's thread with the page side registered.
class EngineTest : public jov::testing::TempFolderTest {
protected:
    // The order matters: the temporary folder comes first, the page side is registered before
    // CefInitialize so that it hears of the start, and CefInitialize makes this thread the UI
    // thread.
    void SetUp() override {
        TempFolderTest::SetUp();
        pageApp = new PageApp();
        CefRegisterRendererApp(pageApp.get());
        ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), Settings(), nullptr, nullptr));
        parent = MakeParentWindow();
        ASSERT_NE(nullptr, parent);
    }
    void TearDown() override {
        // Some tests shut the engine down themselves, so this happens only if it still runs. It
        // comes before the folder is removed, because shutdown writes the cookie store there.
        if (CefIsInitialized()) CefShutdown();
        // A test may have destroyed the parent already, and after a failed SetUp it is still null;
        // IsWindow is false for both.
        if (IsWindow(parent)) DestroyWindow(parent);
        TempFolderTest::TearDown();
    }
    // Virtual so that a derived fixture can start the engine with other settings; SetUp calls it
    // before CefInitialize.
    virtual CefSettings Settings() { return QuietSettings(); }

    // Creates a browser in `parent` and waits for OnAfterCreated.
    CefRefPtr<CefBrowser> Open(CefRefPtr<RecordingClient> client, const std::string& url,
                               CefRefPtr<CefRequestContext> context = nullptr) {
        CefWindowInfo info;
        info.SetAsChild(parent, CefRect(3, 40, 640, 480));
        // The client may already have browsers from earlier calls, so growth of the list is what
        // shows the new one. With one browser before, the wait ends at two and back() is the new
        // one.
        const size_t before = client->browsers.size();
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(), nullptr, context));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(CefTestPage::WaitUntil([&] { return client->browsers.size() > before; }));
        // Null when no browser came in time, which is why callers check the result before they use
        // it.
        return client->browsers.size() > before ? client->browsers.back() : nullptr;
    }
    // Serves the loop while it waits and returns false when the condition does not come true in
    // time, so callers wrap it in ASSERT_TRUE.
    static bool WaitFor(const std::function<bool()>& condition) { return CefTestPage::WaitUntil(condition, 10000); }

    CefRefPtr<PageApp> pageApp;
    HWND parent = nullptr;
};

// A page with a title and a cookie, and a page that shows the cookies it got.
inline void ServePages(LoopbackHttpServer& server) {
    server.Http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        // The title holds an escaped ampersand, so the page's title must come out as "Hello &
        // welcome".
        res.set_content("<html><head><title>Hello &amp; welcome</title></head><body>hi</body></html>", "text/html");
    });
    server.Http().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>no title</body></html>", "text/html");
    });
    server.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        // An error status with a body of its own: the page still loads, and its end is reported
        // with 404.
        res.status = 404;
        res.set_content("<title>Not here</title>", "text/html");
    });
    server.Http().Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
        // No expiry makes this a session cookie, and "Path=/" lets it go to the other pages, /echo
        // among them.
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("<title>set</title>", "text/html");
    });
    server.Http().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        // Without a Cookie header the value is an empty string, and so is the title.
        res.set_content("<title>" + req.get_header_value("Cookie") + "</title>", "text/html");
    });
    server.Http().Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/hello");
        // The cookie comes with the redirect itself, not with the page it leads to, so it must be
        // stored before the next request is made.
        res.set_header("Set-Cookie", "hop=1; Path=/");
    });
    server.Http().Get("/held", [&server](const httplib::Request&, httplib::Response& res) {
        // Holds the reply back until the test opens the gate, so the page can be examined while
        // its load is pending.
        server.HoldAtGate();
        res.set_content("<title>held</title>", "text/html");
    });
    // What a request carried: method, body, Content-Type, X-Custom and Cookie.
    const auto echoRequest = [](const httplib::Request& req, httplib::Response& res) {
        const auto header = [&](const char* name) {
            // The dash tells a missing header from an empty one: a GET without body and with none
            // of these headers gives "GET||-|-|-".
            return req.has_header(name) ? req.get_header_value(name) : std::string("-");
        };
        res.set_content("<title>" + req.method + "|" + req.body + "|" + header("Content-Type") + "|" +
                            header("X-Custom") + "|" + header("Cookie") + "</title>",
                        "text/html");
    };
    server.Http().Get("/echo-request", echoRequest);
    // Served for both methods, so the title shows which one arrived after a redirect.
    server.Http().Post("/echo-request", echoRequest);
    server.Http().Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
        // 303 turns the POST into a GET without its body, so the title at the end begins with
        // "GET||".
        res.status = 303;
        res.set_header("Location", "/echo-request");
    });
    server.Http().Post("/temporary", [](const httplib::Request&, httplib::Response& res) {
        // 307 repeats the request as it was, so the method stays POST and the body is sent again.
        res.status = 307;
        res.set_header("Location", "/echo-request");
    });
    // A download that sends its first bytes, then stalls until the gate opens.
    server.Http().Get("/stalled.bin", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"stalled.bin\"");
        res.set_chunked_content_provider("application/octet-stream", [&server](size_t offset, httplib::DataSink& sink) {
            // The provider is called again after each piece. The first call sends 5 bytes, so the
            // next comes with offset 5 and goes on to the gate.
            if (offset == 0) return sink.write("first", 5);
            server.HoldAtGate();
            // False breaks the transfer off, so even with the gate open this download does not
            // complete.
            return false;
        });
    });
    server.Http().Get("/file.bin", [](const httplib::Request&, httplib::Response& res) {
        // The name differs from the one in the address, so a test can see that the suggested name
        // comes from this header.
        res.set_header("Content-Disposition", "attachment; filename=\"report.bin\"");
        res.set_content(std::string(200000, 'z'), "application/octet-stream");
    });
}

// One browser in `parent` with the "/hello" page loaded.
class LoadedPageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ServePages(server);
        server.Start();
        client = new RecordingClient();
        browser = Open(client, server.Url("/hello"));
        ASSERT_TRUE(browser);
        page = CefTestPage::Of(browser);
        // Waits for the first load, so the client's list already holds that load's events when a
        // test body begins.
        ASSERT_TRUE(page->WaitForLoadEnd(1));
    }
    // Declared first and so destroyed last, after the references to the page, the browser and the
    // client.
    LoopbackHttpServer server;
    CefRefPtr<RecordingClient> client;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefTestPage> page;
};

}  // namespace engine_test
