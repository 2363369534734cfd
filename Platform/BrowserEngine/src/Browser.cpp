// Browsers: creation, frames, navigation, the close sequence and the
// browser window.
#include "Browser.h"

#include "CCookieJar.h"
#include "PageView.h"
#include "TestPageImpl.h"
#include "windows.h"

namespace cefimpl {

namespace {

const wchar_t kBrowserWindowClass[] = L"CefBrowserWindow";

// Guards g_live alone; the id counters are atomic. It is held just long enough to change, search
// or copy the list, so client callbacks do not run under it.
std::mutex g_browsersMutex;
// Holds one reference to each browser from AddLive in CreateBrowserNow until RemoveLive in
// FinishClose, so a browser lives on even if the client keeps no reference of its own.
std::vector<CefRefPtr<BrowserImpl>> g_live;
// Starts at 1, so 0 is no browser's id. A new window's user data is 0 until CreateBrowserNow
// stores the id, and messages that arrive during window creation therefore find no browser.
std::atomic<int> g_nextBrowserId{1};
std::atomic<int> g_nextFrameId{1};
std::atomic<int> g_nextPopupId{1};

void AddLive(CefRefPtr<BrowserImpl> b) {
    std::lock_guard l(g_browsersMutex);
    g_live.push_back(b);
}

void RemoveLive(BrowserImpl* b) {
    std::lock_guard l(g_browsersMutex);
    g_live.erase(std::remove_if(g_live.begin(), g_live.end(), [b](auto& x) { return x.get() == b; }), g_live.end());
}

// The window carries the browser's id, not a pointer. A message that comes after the browser left
// g_live finds nothing, where a stored pointer could dangle, and FindBrowser's reference keeps the
// browser alive while the message is handled.
LRESULT CALLBACK BrowserWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: {
            // Returning 0 without DefWindowProcW matters: the default handling would destroy the
            // window at once, before the page's before-unload question and DoClose. A browser that
            // is already closing is not asked again.
            if (auto b = FindBrowser(static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))) {
                if (b->IsOpen()) b->CloseBrowser(false);
            }
            return 0;   // the close sequence destroys the window
        }
        case WM_DESTROY: {
            if (auto b = FindBrowser(static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))) b->OnWindowDestroyed();
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A missing type counts as HTML, so a title is still looked for. The substring test also takes
// "application/xhtml+xml", while "text/plain" gives false and Commit falls back to the address as
// title.
bool IsHtml(const std::string& mime) {
    std::string m = Lower(mime);
    return m.empty() || m.find("html") != std::string::npos;
}

}  // namespace

// The once flag is spent even when registration fails, because the lambda returns normally; there
// is no second try. A class that already exists is accepted. After a real failure CreateWindowExW
// fails too, and CreateBrowserNow returns null.
void RegisterBrowserWindowClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = BrowserWindowProc;
        wc.lpszClassName = kBrowserWindowClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            Log()->error("[cef]: the browser window class could not be registered");
        }
    });
}

// Returns a counted reference, taken under the lock, so the browser cannot go away between the
// search and its use. FinishClose removes a browser before OnBeforeClose, so from that callback on
// its id gives null.
CefRefPtr<BrowserImpl> FindBrowser(int id) {
    std::lock_guard l(g_browsersMutex);
    for (auto& b : g_live) {
        if (b->GetIdentifier() == id) return b;
    }
    return nullptr;
}

// Returns a copy, so a caller can close browsers while walking the list. Closing calls RemoveLive,
// which takes the same mutex and would invalidate iterators into g_live.
std::vector<CefRefPtr<BrowserImpl>> LiveBrowsers() {
    std::lock_guard l(g_browsersMutex);
    return g_live;
}

// Uses ForceCloseNow rather than CloseBrowser because the latter only posts a task; at shutdown
// each browser must be finished before the loop goes on.
void CloseAllBrowsersForShutdown() {
    for (auto& b : LiveBrowsers()) {
        Log()->warn("[cef]: browser {} was still open at CefShutdown; closing it", b->GetIdentifier());
        b->ForceCloseNow();
    }
}

void ResetTaskState() {}

// ---- creation ------------------------------------------------------------------------

CefRefPtr<BrowserImpl> CreateBrowserNow(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                        const std::string& url, const CefBrowserSettings& settings,
                                        CefRefPtr<CefDictionaryValue> extraInfo, CefRefPtr<CefRequestContext> context,
                                        bool popup, HWND opener) {
    if (!client) {
        Log()->error("[cef]: a browser without a client cannot be created");
        return nullptr;
    }
    // A browser created without a context shares the global one, and with it that context's
    // cookies (see Jar).
    if (!context) context = CefRequestContext::GetGlobalContext();
    const bool windowless = windowInfo.windowless_rendering_enabled != 0;
    HWND hwnd = nullptr;
    if (!windowless) {
        HWND parent = windowInfo.parent_window;
        if (parent && !IsWindow(parent)) {
            Log()->error("[cef]: the parent window of a new browser no longer exists; no browser was created");
            return nullptr;
        }
        DWORD style = windowInfo.style;
        // A style of 0 means the caller left the choice open: with a parent the window becomes a
        // visible, clipped child, without one an overlapped window, which starts hidden because
        // WS_OVERLAPPEDWINDOW does not contain WS_VISIBLE.
        if (style == 0) style = parent ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
        // Windows refuses to create a WS_CHILD window that has no parent, so the bit is removed:
        // WS_CHILD | WS_VISIBLE without a parent becomes just WS_VISIBLE.
        if (!parent) style &= ~static_cast<DWORD>(WS_CHILD);
        const CefRect& r = windowInfo.bounds;
        hwnd = CreateWindowExW(windowInfo.ex_style, kBrowserWindowClass, windowInfo.window_name.c_str(), style, r.x, r.y,
                               r.width, r.height, parent, nullptr, nullptr, nullptr);
        if (!hwnd) {
            Log()->error("[cef]: the window of a new browser could not be created (error {})", GetLastError());
            return nullptr;
        }
    }
    // The id is taken only after the window exists, so a failed creation uses up no number.
    CefRefPtr<BrowserImpl> browser =
        new BrowserImpl(g_nextBrowserId++, client, context, settings, popup, opener);
    browser->SetWindow(hwnd, windowless);
    // A windowless browser has no hwnd and gets the headless view. The same view stands in when
    // CreateDesktopView returns null, so the browser has a view before anyone is told of it.
    std::unique_ptr<PageView> view = hwnd ? CreateDesktopView(browser.get(), hwnd, context, settings) : nullptr;
    browser->SetView(view ? std::move(view) : CreateHeadlessView(browser.get()));
    // The id goes into the window and the browser into g_live before the callbacks below, so that
    // FindBrowser and window messages already work inside OnBrowserCreated and OnAfterCreated.
    if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, browser->GetIdentifier());
    AddLive(browser);
    if (auto renderer = RendererHandler()) renderer->OnBrowserCreated(browser.get(), extraInfo);
    if (auto life = client->GetLifeSpanHandler()) life->OnAfterCreated(browser.get());
    NotifyEngineEvent();
    // The callbacks above run client code, so the open state is checked again before the first
    // load. With an empty address the browser stays without a document until someone navigates it.
    if (!url.empty() && browser->IsOpen()) {
        browser->Navigate(browser->MainFrameImpl(), url, TT_EXPLICIT, false, HistoryAction::New);
    }
    return browser;
}

// ---- frames ----------------------------------------------------------------------------

FrameImpl::FrameImpl(BrowserImpl* browser, bool main, const std::string& name, CefRefPtr<FrameImpl> parent)
    : m_browser(browser), m_main(main), m_name(name), m_parent(parent) {
    // The second number counts frames across all browsers, so ids never repeat: the first
    // browser's main frame is "1-1", a sub frame added next is "1-2", and a second browser's main
    // frame is then "2-3".
    m_id = std::to_string(browser->GetIdentifier()) + "-" + std::to_string(g_nextFrameId++);
}

// Null once the frame is invalidated. The pointer carries no reference, so callers put it into a
// CefRefPtr at once, before they post work that uses it.
BrowserImpl* FrameImpl::Owner() {
    std::lock_guard l(m_mutex);
    return m_valid ? m_browser : nullptr;
}

bool FrameImpl::IsValid() {
    std::lock_guard l(m_mutex);
    return m_valid;
}

// Works once; later calls return early. The browser moves from m_browser to m_browserRef, so Owner
// gives null and new work is refused while GetBrowser still answers. The context is invalidated
// after the lock is released, so it may call back into this frame.
void FrameImpl::Invalidate() {
    CefRefPtr<V8ContextImpl> context;
    {
        std::lock_guard l(m_mutex);
        if (!m_valid) return;
        m_valid = false;
        m_browserRef = m_browser;
        m_browser = nullptr;
        context = m_context;
    }
    if (context) context->Invalidate();
}

void FrameImpl::LoadURL(const CefString& url) {
    BrowserImpl* owner = Owner();
    if (!owner) {
        Log()->warn("[cef]: LoadURL on a frame whose browser has closed was ignored");
        return;
    }
    CefRefPtr<FrameImpl> self(this);
    CefRefPtr<BrowserImpl> browser(owner);
    // Counts loads that are asked for but not yet started. OnFetchFailed compares it before and
    // after the certificate question to see whether the client asked for another page meanwhile.
    // It must go up here, before the task is posted, since the task lowers it again.
    ++requestedNavigations;
    const std::string u = url.ToString();
    // Posted even when called on the UI thread, so a client that calls LoadURL from inside a
    // handler does not re-enter Navigate in the middle of another navigation.
    if (!PostUi([self, browser, u] {
            --self->requestedNavigations;
            browser->Navigate(self, u, TT_EXPLICIT, false, HistoryAction::New);
        })) {
        // The task that would have lowered the count will not run, so it is taken back here; a
        // count left too high would outlive the request it stood for.
        --requestedNavigations;
        Log()->warn("[cef]: LoadURL while the engine does not run was ignored");
    }
}

void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request) {
    if (!request) return;
    BrowserImpl* owner = Owner();
    if (!owner) {
        Log()->warn("[cef]: LoadRequest on a frame whose browser has closed was ignored");
        return;
    }
    // Taken as it is now; the navigation itself starts later.
    CefRefPtr<CefRequest> copy = CefRequest::Create();
    CopyRequestParts(request, copy);
    CefRefPtr<FrameImpl> self(this);
    CefRefPtr<BrowserImpl> browser(owner);
    ++requestedNavigations;
    const std::string u = request->GetURL().ToString();
    // Same scheme as LoadURL. Navigate builds a new request from the address and has
    // CopyRequestParts carry over the parts of the copy, so later changes by the caller to its own
    // request do not reach this load.
    if (!PostUi([self, browser, u, copy] {
            --self->requestedNavigations;
            browser->Navigate(self, u, TT_EXPLICIT, false, HistoryAction::New, copy);
        })) {
        --requestedNavigations;
        Log()->warn("[cef]: LoadRequest while the engine does not run was ignored");
    }
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) {
    BrowserImpl* owner = Owner();
    if (!owner) {
        Log()->warn("[cef]: a script for a frame whose browser has closed was dropped");
        return;
    }
    CefRefPtr<BrowserImpl> browser(owner);
    CefRefPtr<FrameImpl> self(this);
    const std::string c = code.ToString(), u = scriptUrl.ToString();
    RunOnUi([browser, self, c, u, startLine] {
        // Checked inside the task, not just before it, because the browser may close or the frame
        // may be dropped between the call and the run.
        if (!browser->IsOpen() || !self->IsValid()) return;
        if (PageView* view = browser->View()) view->RunScript(self, c, u, startLine);
    });
}

// The failing address takes precedence while it is set. With page A shown and a load of B failing,
// GetURL gives B during OnLoadError and A again afterwards, while Url gives A throughout.
CefString FrameImpl::GetURL() {
    std::lock_guard l(m_mutex);
    return m_failingUrl.empty() ? m_url : m_failingUrl;
}

void FrameImpl::SetFailingUrl(const std::string& url) {
    std::lock_guard l(m_mutex);
    m_failingUrl = url;
}

bool FrameImpl::ShowsFailingUrl() {
    std::lock_guard l(m_mutex);
    return !m_failingUrl.empty();
}

bool ShowsFailingUrl(CefRefPtr<CefFrame> frame) {
    auto* impl = dynamic_cast<FrameImpl*>(frame.get());
    return impl && impl->ShowsFailingUrl();
}

// Tells whether something that began in document contextId still concerns the frame. Each new
// document gets a new context, so after a navigation the ids differ and the answer is false, even
// though the frame object is the same.
bool IsCurrentDocument(CefRefPtr<CefFrame> frame, int contextId) {
    auto* impl = dynamic_cast<FrameImpl*>(frame.get());
    if (!impl || !impl->IsValid()) return false;
    CefRefPtr<V8ContextImpl> context = impl->Context();
    return context && context->IsValid() && context->Id() == contextId;
}

std::string FrameImpl::Url() {
    std::lock_guard l(m_mutex);
    return m_url;
}

void FrameImpl::SetUrl(const std::string& url) {
    std::lock_guard l(m_mutex);
    m_url = url;
    m_failingUrl.clear();   // a commit (e.g. an error page loaded from OnLoadError) ends the failed one
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
    std::lock_guard l(m_mutex);
    if (m_browser) return m_browser;
    return m_browserRef.get();
}

CefRefPtr<V8ContextImpl> FrameImpl::Context() {
    std::lock_guard l(m_mutex);
    return m_context;
}

CefRefPtr<CefV8Context> FrameImpl::GetV8Context() { return Context().get(); }

// Only swaps the pointer. Whoever replaces a document must first tell the render handler, then
// invalidate the old context, then set null here; Commit, PageContextCreated, DropSubFrames and
// ReleaseContexts all keep that order.
void FrameImpl::SetContext(CefRefPtr<V8ContextImpl> context) {
    std::lock_guard l(m_mutex);
    m_context = context;
}

// Carries messages both ways between the client and the page side. Delivery is posted, so the
// receiver runs after the sender has returned. The task shares the message object rather than a
// copy, so a sender should not change it after sending.
void FrameImpl::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
    BrowserImpl* owner = Owner();
    if (!owner || !message) {
        Log()->warn("[cef]: a process message for a frame that is gone was dropped");
        return;
    }
    CefRefPtr<BrowserImpl> browser(owner);
    CefRefPtr<FrameImpl> frame(this);
    bool posted;
    if (target == PID_BROWSER) {
        posted = PostUi([browser, frame, message] {
            CefRefPtr<CefClient> client = browser->Client();
            // The client is null after FinishClose, and a browser may also have begun to close
            // while the task waited; in both cases the message is dropped, not delivered late.
            if (!client || !browser->IsOpen()) {
                Log()->info("[cef]: a page message for a closed browser was dropped");
                return;
            }
            client->OnProcessMessageReceived(browser.get(), frame.get(), PID_RENDERER, message);
        });
    } else {
        posted = PostUi([browser, frame, message] {
            if (!frame->IsValid()) {
                Log()->info("[cef]: a message for a page that is gone was dropped");
                return;
            }
            CefRefPtr<CefRenderProcessHandler> handler = RendererHandler();
            if (!handler || !handler->OnProcessMessageReceived(browser.get(), frame.get(), PID_BROWSER, message)) {
                Log()->info("[cef]: a message to the page side was not handled");
            }
        });
    }
    if (!posted) Log()->warn("[cef]: a process message was dropped: the engine does not run");
}

// ---- browser ----------------------------------------------------------------------------

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
                         const CefBrowserSettings& settings, bool popup, HWND opener)
    : m_id(id), m_popup(popup), m_opener(opener), m_context(context), m_settings(settings), m_client(client) {
    // FrameImpl's constructor asks this browser for its identifier, so m_id must be set before
    // this line, as the initializer list does.
    m_mainFrame = new FrameImpl(this, true, std::string(), nullptr);
    m_page = new TestPageImpl(this);
    if (settings.windowless_frame_rate > 0) m_frameRate = settings.windowless_frame_rate;
}

BrowserImpl::~BrowserImpl() = default;

CefRefPtr<TestPageImpl> BrowserImpl::Page() { return m_page; }

// A browser that is closing still counts as valid; only State::Closed ends it. Code that wants to
// start new work needs IsOpen instead.
bool BrowserImpl::IsValid() { return GetState() != State::Closed; }

BrowserImpl::State BrowserImpl::GetState() {
    std::lock_guard l(m_mutex);
    return m_state;
}

CefRefPtr<CefClient> BrowserImpl::Client() {
    std::lock_guard l(m_mutex);
    return m_client;
}

CefRefPtr<CefClient> BrowserImpl::GetClient() { return Client(); }

CefRefPtr<FrameImpl> BrowserImpl::MainFrameImpl() {
    std::lock_guard l(m_mutex);
    return m_mainFrame;
}

// The empty name stands for the main frame, so an unnamed sub frame cannot be found this way. Null
// means no frame has the name.
CefRefPtr<FrameImpl> BrowserImpl::FindFrame(const std::string& name) {
    std::lock_guard l(m_mutex);
    if (name.empty()) return m_mainFrame;
    for (auto& f : m_subFrames) {
        if (f->Name() == name) return f;
    }
    return nullptr;
}

// A snapshot with the main frame first. Callers run client callbacks while they walk it, and those
// may add or drop frames; the references keep each frame alive meanwhile. Empty once FinishClose
// has cleared the members.
std::vector<CefRefPtr<FrameImpl>> BrowserImpl::Frames() {
    std::lock_guard l(m_mutex);
    std::vector<CefRefPtr<FrameImpl>> all;
    if (m_mainFrame) all.push_back(m_mainFrame);
    all.insert(all.end(), m_subFrames.begin(), m_subFrames.end());
    return all;
}

std::shared_ptr<jov::http::CCookieJar> BrowserImpl::Jar() {
    auto jar = JarOf(m_context);
    if (!jar) jar = JarOf(CefRequestContext::GetGlobalContext());
    return jar;
}

void BrowserImpl::SetWindow(HWND hwnd, bool windowless) {
    std::lock_guard l(m_mutex);
    m_hwnd = hwnd;
    m_windowless = windowless;
}

HWND BrowserImpl::GetWindowHandle() {
    std::lock_guard l(m_mutex);
    return m_state == State::Closed ? nullptr : m_hwnd;
}

// A view that keeps its own history returns true and fills in the answer; otherwise m_history
// decides. The view is asked before the lock is taken, because View locks m_mutex itself.
bool BrowserImpl::CanGoBack() {
    bool can = false;
    if (PageView* view = View(); view && view->CanGoBack(&can)) return can;
    std::lock_guard l(m_mutex);
    return m_historyIndex > 0;
}

bool BrowserImpl::CanGoForward() {
    bool can = false;
    if (PageView* view = View(); view && view->CanGoForward(&can)) return can;
    std::lock_guard l(m_mutex);
    // With three entries, index 1 gives 2 < 3 and true, index 2 gives 3 < 3 and false. The cast
    // keeps the comparison signed, and a negative index answers false.
    return m_historyIndex >= 0 && m_historyIndex + 1 < static_cast<int>(m_history.size());
}

void BrowserImpl::SetView(std::unique_ptr<PageView> view) {
    std::lock_guard l(m_mutex);
    m_view = std::move(view);
}

// The browser keeps ownership; the pointer is good only while the browser lives and no other view
// is set. FinishClose closes the view but leaves it in m_view, so a non-null result does not mean
// the browser is open.
PageView* BrowserImpl::View() {
    std::lock_guard l(m_mutex);
    return m_view.get();
}

void BrowserImpl::GoBack() {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self] {
        // A view with its own history does the move and reports back through the Page methods.
        // Only when it returns false is the address taken from m_history and loaded like any
        // other.
        if (PageView* view = self->View(); view && self->IsOpen() && view->MoveInHistory(HistoryAction::Back)) return;
        std::string url;
        {
            std::lock_guard l(self->m_mutex);
            if (self->m_historyIndex <= 0) return;
            // The index is read but not moved. Commit moves it once the page has arrived, so a
            // back step that fails or is stopped leaves the position as it was. The address is
            // copied so that Navigate can run without the lock.
            url = self->m_history[self->m_historyIndex - 1];
        }
        self->Navigate(self->MainFrameImpl(), url, static_cast<TransitionType>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG),
                       false, HistoryAction::Back);
    });
}

void BrowserImpl::GoForward() {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self] {
        if (PageView* view = self->View(); view && self->IsOpen() && view->MoveInHistory(HistoryAction::Forward)) return;
        std::string url;
        {
            std::lock_guard l(self->m_mutex);
            // Mirror of GoBack: at index 0 of two entries, entry 1 is loaded; at index 1 there is
            // nothing ahead and the call does nothing.
            if (self->m_historyIndex < 0 || self->m_historyIndex + 1 >= static_cast<int>(self->m_history.size())) return;
            url = self->m_history[self->m_historyIndex + 1];
        }
        self->Navigate(self->MainFrameImpl(), url, static_cast<TransitionType>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG),
                       false, HistoryAction::Forward);
    });
}

void BrowserImpl::Reload() {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self] {
        if (PageView* view = self->View(); view && self->IsOpen() && view->MoveInHistory(HistoryAction::Reload)) return;
        std::string url;
        {
            std::lock_guard l(self->m_mutex);
            // With nothing in the list there is no page to load again. Otherwise the same entry is
            // loaded, and Commit overwrites it in place, so a reload adds no history.
            if (self->m_historyIndex < 0) return;
            url = self->m_history[self->m_historyIndex];
        }
        self->Navigate(self->MainFrameImpl(), url, TT_RELOAD, false, HistoryAction::Reload);
    });
}

void BrowserImpl::StopLoad() {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self] {
        if (!self->IsOpen()) return;
        // Each loading frame reports ERR_ABORTED first; AbortNavigation does not report the
        // loading state, so that is done once, after the loop.
        for (auto& f : self->Frames()) self->AbortNavigation(f, true);
        self->ReportLoadingState();
    });
}

// Only the main frame counts; a sub frame that still loads does not make the browser loading.
bool BrowserImpl::IsLoading() {
    auto main = MainFrameImpl();
    return main && IsOpen() && main->navigating;
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) { return that && that->GetIdentifier() == m_id; }

bool BrowserImpl::HasDocument() {
    auto main = MainFrameImpl();
    return main && main->Context();
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return MainFrameImpl().get(); }

CefRefPtr<CefFrame> BrowserImpl::GetFrameByIdentifier(const CefString& identifier) {
    for (auto& f : Frames()) {
        if (f->GetIdentifier() == identifier) return f.get();
    }
    return nullptr;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrameByName(const CefString& name) { return FindFrame(name.ToString()).get(); }

size_t BrowserImpl::GetFrameCount() { return Frames().size(); }

void BrowserImpl::GetFrameIdentifiers(std::vector<CefString>& ids) {
    for (auto& f : Frames()) ids.push_back(f->GetIdentifier());
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
    for (auto& f : Frames()) names.push_back(f->GetName());
}

double BrowserImpl::GetZoomLevel() {
    std::lock_guard l(m_mutex);
    return m_zoom;
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
    {
        std::lock_guard l(m_mutex);
        // Stored at once, so GetZoomLevel gives the new value even before the view has received it
        // on the UI thread.
        m_zoom = zoomLevel;
    }
    CefRefPtr<BrowserImpl> self(this);
    RunOnUi([self, zoomLevel] {
        if (PageView* view = self->View(); view && self->IsOpen()) view->SetZoomLevel(zoomLevel);
    });
}

int BrowserImpl::GetWindowlessFrameRate() {
    std::lock_guard l(m_mutex);
    return m_frameRate;
}

void BrowserImpl::SetWindowlessFrameRate(int frameRate) {
    std::lock_guard l(m_mutex);
    // Keeps the rate within 1 to 60: 0 becomes 1 and 120 becomes 60.
    m_frameRate = frameRate < 1 ? 1 : (frameRate > 60 ? 60 : frameRate);
}

void BrowserImpl::SetAudioMuted(bool mute) {
    std::lock_guard l(m_mutex);
    m_muted = mute;
}

bool BrowserImpl::IsAudioMuted() {
    std::lock_guard l(m_mutex);
    return m_muted;
}

bool BrowserImpl::IsFullscreen() {
    std::lock_guard l(m_mutex);
    return m_fullscreen;
}

bool BrowserImpl::Focused() {
    std::lock_guard l(m_mutex);
    return m_focused;
}

bool BrowserImpl::UnloadPending() {
    std::lock_guard l(m_mutex);
    return m_unloadPending;
}

void BrowserImpl::SetFullscreen(bool fullscreen) {
    {
        std::lock_guard l(m_mutex);
        // Setting the same value again reports nothing. The lock ends before the display handler
        // is called, since a client may well ask IsFullscreen there, which takes the same mutex.
        if (m_fullscreen == fullscreen || m_state != State::Open) return;
        m_fullscreen = fullscreen;
    }
    if (auto client = Client()) {
        if (auto display = client->GetDisplayHandler()) display->OnFullscreenModeChange(this, fullscreen);
    }
}

void BrowserImpl::ExitFullscreen(bool willCauseResize) {
    CefRefPtr<BrowserImpl> self(this);
    RunOnUi([self] { self->SetFullscreen(false); });
}

void BrowserImpl::SetFocus(bool focus) {
    CefRefPtr<BrowserImpl> self(this);
    RunOnUi([self, focus] {
        if (!self->IsOpen()) return;
        CefRefPtr<CefClient> client = self->Client();
        CefRefPtr<CefFocusHandler> handler = client ? client->GetFocusHandler() : nullptr;
        // Losing the focus is only recorded; neither the handler nor the view is told.
        if (!focus) {
            std::lock_guard l(self->m_mutex);
            self->m_focused = false;
            return;
        }
        // True from OnSetFocus refuses the focus, and m_focused stays as it was. Otherwise the
        // flag is set before the view and OnGotFocus are called, so Focused is already true inside
        // them.
        if (handler && handler->OnSetFocus(self.get(), FOCUS_SOURCE_SYSTEM)) return;
        {
            std::lock_guard l(self->m_mutex);
            self->m_focused = true;
        }
        if (PageView* view = self->View()) view->SetFocus(true);
        if (handler) handler->OnGotFocus(self.get());
    });
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
    CefRefPtr<BrowserImpl> self(this);
    RunOnUi([self, event] {
        if (PageView* view = self->View(); view && self->IsOpen()) view->SendKey(event);
    });
}

void BrowserImpl::StartDownload(const CefString& url) {
    CefRefPtr<BrowserImpl> self(this);
    const std::string u = url.ToString();
    if (!PostUi([self, u] { StartDownloadFor(self, u); })) {
        Log()->warn("[cef]: a download while the engine does not run was ignored");
    }
}

void BrowserImpl::AddDownloadJob(const std::shared_ptr<JobSet::Job>& job) {
    std::lock_guard l(m_mutex);
    // Held weakly, as FinishClose's list shows: the browser does not keep a finished download
    // alive, it only cancels the ones that still exist when it closes.
    m_downloads.push_back(job);
}

// ---- navigation ----------------------------------------------------------------------------

void BrowserImpl::ReportLoadingState() {
    auto main = MainFrameImpl();
    if (!main || !IsOpen()) return;
    const bool loading = main->navigating;
    {
        std::lock_guard l(m_mutex);
        // Reports only changes against the last reported value. When Navigate replaces a running
        // load, navigating goes true, false, true without a report in between, so the client sees
        // no false "finished". The lock must end first, since CanGoBack and CanGoForward below
        // take it.
        if (loading == m_reportedLoading) return;
        m_reportedLoading = loading;
    }
    if (auto client = Client()) {
        if (auto load = client->GetLoadHandler()) load->OnLoadingStateChange(this, loading, CanGoBack(), CanGoForward());
    }
}

void BrowserImpl::AbortNavigation(CefRefPtr<FrameImpl> frame, bool report) {
    if (!frame || !frame->navigating) return;
    // Both marks change before the view or the client hears of it. The new sequence number makes a
    // late result of the old load fail the check in OnFetchDone, and the cleared flag makes a
    // nested call return at once.
    frame->navigating = false;
    ++frame->navSeq;
    if (PageView* view = View()) view->Stop(frame);
    const std::string url = frame->navUrl;
    if (!report) return;
    if (frame->IsMain()) m_page->RecordLoad({url, false, 0, ERR_ABORTED});
    if (auto client = Client()) {
        if (auto load = client->GetLoadHandler()) {
            load->OnLoadError(this, frame.get(), ERR_ABORTED, std::string("net::") + CefGetErrorName(ERR_ABORTED), url);
        }
    }
}

void BrowserImpl::Fail(CefRefPtr<FrameImpl> frame, int code, const std::string& url) {
    frame->navigating = false;
    frame->navJob.reset();
    if (frame->IsMain()) m_page->RecordLoad({url, false, 0, code});
    if (auto client = Client()) {
        if (auto load = client->GetLoadHandler()) {
            // Set just around the callback, so GetURL names the page that failed while the client
            // handles the error. The committed address and the history stay untouched, because a
            // failed load replaces no document.
            frame->SetFailingUrl(url);
            load->OnLoadError(this, frame.get(), static_cast<ErrorCode>(code),
                              std::string("net::") + CefGetErrorName(code), url);
            frame->SetFailingUrl(std::string());
        }
    }
    ReportLoadingState();
}

void BrowserImpl::Navigate(CefRefPtr<FrameImpl> frame, const std::string& url, TransitionType transition,
                           bool userGesture, HistoryAction history, CefRefPtr<CefRequest> source) {
    if (!frame || !frame->IsValid() || !IsOpen()) {
        Log()->info("[cef]: a navigation of a closed browser or frame was ignored");
        return;
    }
    // The running load ends before the client is asked about the new one, so it stays stopped even
    // if OnBeforeBrowse refuses the new address.
    AbortNavigation(frame, true);
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefRequestHandler> requestHandler = client ? client->GetRequestHandler() : nullptr;
    CefRefPtr<CefRequest> request =
        MakeRequest(url, transition, frame->IsMain() ? RT_MAIN_FRAME : RT_SUB_FRAME);
    CopyRequestParts(source, request);
    // Read after the abort, which may raise it, and before client code runs. If a load is aborted
    // at 5, this holds 6 and the new one normally becomes 7. A navigation begun inside
    // OnBeforeBrowse moves the number first, and this call then gives way to it.
    const uint64_t seqBefore = frame->navSeq;
    if (requestHandler && requestHandler->OnBeforeBrowse(this, frame.get(), request, userGesture, false)) {
        if (frame->IsMain()) m_page->RecordLoad({url, false, 0, ERR_ABORTED});
        if (auto load = client->GetLoadHandler()) {
            load->OnLoadError(this, frame.get(), ERR_ABORTED, std::string("net::") + CefGetErrorName(ERR_ABORTED), url);
        }
        // The navigation this one replaced was stopped: say loading is over.
        ReportLoadingState();
        return;
    }
    if (!IsOpen() || !frame->IsValid() || frame->navSeq != seqBefore) return;

    const uint64_t seq = ++frame->navSeq;
    frame->navigating = true;
    frame->navUrl = url;
    frame->navTransition = transition;
    frame->navHistory = history;
    ReportLoadingState();
    // OnLoadingStateChange may have closed the browser or started another navigation; loading now
    // would give the frame two loads at once.
    if (!IsOpen() || frame->navSeq != seq) return;

    // The sequence number goes along with the load. OnFetchDone and OnFetchFailed accept a result
    // only if it brings back the number the frame still has.
    if (PageView* view = View()) view->Load(frame, seq, url, request);
}

void BrowserImpl::OnFetchDone(CefRefPtr<FrameImpl> frame, uint64_t seq, const std::string& finalUrl, int status,
                              const std::string& content, const std::string& mime) {
    // All four must hold: the browser is open, the frame exists, the number is current and no one
    // has ended the load. A result that fails one of them must not replace the page shown now.
    if (!IsOpen() || !frame->IsValid() || frame->navSeq != seq || !frame->navigating) {
        Log()->info("[cef]: the result of a navigation that no longer counts was ignored");
        return;
    }
    Commit(frame, finalUrl, status, content, mime);
}

void BrowserImpl::OnFetchFailed(CefRefPtr<FrameImpl> frame, uint64_t seq, int code, const std::string& message) {
    if (!IsOpen() || !frame->IsValid() || frame->navSeq != seq || !frame->navigating) {
        Log()->info("[cef]: the failure of a navigation that no longer counts was ignored");
        return;
    }
    const std::string url = frame->navUrl;
    Log()->info("[cef]: a navigation failed: {} ({})", CefGetErrorName(code), message);
    // Error codes are negative, so the first certificate error is the upper bound:
    // ERR_CERT_AUTHORITY_INVALID, -202, lies inside the range, while ERR_NAME_NOT_RESOLVED, -105,
    // is above it and fails without a question.
    const bool certError = code <= ERR_CERT_COMMON_NAME_INVALID && code >= ERR_CERT_END;
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefRequestHandler> requestHandler = client ? client->GetRequestHandler() : nullptr;
    if (!certError || !requestHandler) {
        Fail(frame, code, url);
        return;
    }
    const int before = frame->requestedNavigations;
    CefRefPtr<BrowserImpl> self(this);
    // Ends the navigation whatever the answer: proceeding is only logged, never done. It may run
    // long after the question, so it checks again that this very load is still waiting.
    auto resolve = [self, frame, seq, code, url, before](bool proceed) {
        if (proceed) Log()->warn("[cef]: a certificate that does not verify cannot be accepted; the request is cancelled");
        if (!self->IsOpen() || frame->navSeq != seq || !frame->navigating) return;
        // The client asked for another page during the question, for example before was 0 and
        // LoadURL made it 1. The old load then ends as ERR_ABORTED, not as a certificate failure.
        // Once that new page has started, the sequence check above has already returned.
        if (frame->requestedNavigations > before) {
            self->AbortNavigation(frame, true);
            self->ReportLoadingState();
        } else {
            self->Fail(frame, code, url);
        }
    };
    CefRefPtr<CefCallback> callback = MakeCallback(resolve);
    // True means the client keeps the callback and answers later; until then the frame goes on
    // counting as loading. False means it does not want the question, which is cancelled here at
    // once.
    if (!requestHandler->OnCertificateError(this, static_cast<cef_errorcode_t>(code), url,
                                            MakeSslInfo(code, message), callback)) {
        callback->Cancel();
    }
}

// Replaces a frame's document in a fixed order: old sub frames and context go, address and history
// change, the new context is announced, then load start, title and load end, and last the loading
// state. Handlers rely on it, for example by finding the new address in OnContextCreated.
void BrowserImpl::Commit(CefRefPtr<FrameImpl> frame, const std::string& url, int status, const std::string& content,
                         const std::string& mime) {
    frame->navigating = false;
    frame->navJob.reset();
    // Copied before any callback runs, because a handler may start a navigation that overwrites
    // these fields.
    const TransitionType transition = frame->navTransition;
    const HistoryAction history = frame->navHistory;
    CefRefPtr<CefRenderProcessHandler> renderer = RendererHandler();

    if (frame->IsMain()) DropSubFrames();
    if (auto old = frame->Context()) {
        // The render handler is told while the old context still works, so it can drop what it
        // holds there; only then is the context invalidated.
        if (renderer) renderer->OnContextReleased(this, frame.get(), old.get());
        old->Invalidate();
        frame->SetContext(nullptr);
    }
    frame->SetUrl(url);
    if (frame->IsMain()) {
        std::lock_guard l(m_mutex);
        switch (history) {
            case HistoryAction::New:
                // A new page cuts off everything ahead of the current one. With a, b, c at index
                // 0, loading d shrinks the list to a, then gives a, d at index 1. At the end of
                // the list nothing is cut.
                if (m_historyIndex + 1 < static_cast<int>(m_history.size())) m_history.resize(m_historyIndex + 1);
                m_history.push_back(url);
                m_historyIndex = static_cast<int>(m_history.size()) - 1;
                break;
            case HistoryAction::Back:
                if (m_historyIndex > 0) --m_historyIndex;
                // The entry is rewritten with the address that really arrived, which may differ
                // from the stored one after a redirect.
                m_history[m_historyIndex] = url;
                break;
            case HistoryAction::Forward:
                if (m_historyIndex + 1 < static_cast<int>(m_history.size())) ++m_historyIndex;
                m_history[m_historyIndex] = url;
                break;
            case HistoryAction::Reload:
                if (m_historyIndex >= 0) m_history[m_historyIndex] = url;
                break;
        }
    }
    if (frame->IsMain()) m_page->SetDocument(url, content);
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr;
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    if (display) display->OnAddressChange(this, frame.get(), url);

    CefRefPtr<V8ContextImpl> context = new V8ContextImpl(this, frame.get());
    frame->SetContext(context);
    // OnAddressChange above may have led to the frame's end, so its validity is checked again
    // before scripts are offered a context.
    if (renderer && frame->IsValid()) renderer->OnContextCreated(this, frame.get(), context.get());

    if (load) load->OnLoadStart(this, frame.get(), transition);
    if (frame->IsMain()) {
        std::string title = IsHtml(mime) ? ExtractTitle(content) : std::string();
        // Content that is not HTML, or has no title of its own, shows its address as the title.
        if (title.empty()) title = url;
        m_page->SetTitleText(title);
        if (display) display->OnTitleChange(this, title);
    }
    if (load) load->OnLoadEnd(this, frame.get(), status);
    if (frame->IsMain()) m_page->RecordLoad({url, true, status, 0});
    ReportLoadingState();
}

void BrowserImpl::DropSubFrames() {
    CefRefPtr<CefRenderProcessHandler> renderer = RendererHandler();
    std::vector<CefRefPtr<FrameImpl>> subFrames;
    {
        std::lock_guard l(m_mutex);
        // The lists are emptied in one step, before any callback, so a handler that asks for
        // frames no longer sees the old ones. Clearing m_viewFrames makes PageSubFrame create new
        // frames for the next document even if a key comes again.
        subFrames.swap(m_subFrames);
        m_viewFrames.clear();
    }
    for (auto& f : subFrames) {
        // Without a report: the parent document is going away, so the client gets no error for
        // each of its frames.
        AbortNavigation(f, false);
        if (auto old = f->Context()) {
            if (renderer) renderer->OnContextReleased(this, f.get(), old.get());
            old->Invalidate();
            f->SetContext(nullptr);  // the context holds the frame: break the cycle
        }
        f->Invalidate();
    }
}

// ---- what a desktop view reports ---------------------------------------------------------

void BrowserImpl::PageStarted(const std::string& url) {
    auto main = MainFrameImpl();
    if (!main || !IsOpen()) return;
    // If Navigate began this load, navigating is already set, and the sequence number and
    // transition stay; only the address is updated, for instance on a redirect. Otherwise a load
    // is opened here so that PageFinished has something to end.
    if (!main->navigating) {
        // Started by the page itself (a link, a script, a redirect).
        ++main->navSeq;
        main->navigating = true;
        main->navTransition = TT_LINK;
    }
    main->navUrl = url;
    ReportLoadingState();
}

// Reports the address and the load start, but leaves the frame's own address to PageContextCreated
// and does not write m_history.
void BrowserImpl::PageCommitted(const std::string& url) {
    auto main = MainFrameImpl();
    if (!main || !IsOpen()) return;
    main->navUrl = url;
    CefRefPtr<CefClient> client = Client();
    if (auto display = client ? client->GetDisplayHandler() : nullptr) display->OnAddressChange(this, main.get(), url);
    if (auto load = client ? client->GetLoadHandler() : nullptr) load->OnLoadStart(this, main.get(), main->navTransition);
}

// The desktop view's counterpart to the middle of Commit, for any frame. It returns the context
// that now stands for the document, or null when the frame or browser is gone.
CefRefPtr<V8ContextImpl> BrowserImpl::PageContextCreated(CefRefPtr<FrameImpl> frame, const std::string& url) {
    if (!frame || !frame->IsValid() || !IsOpen()) return nullptr;
    CefRefPtr<CefRenderProcessHandler> renderer = RendererHandler();
    if (frame->IsMain()) DropSubFrames();   // a new document has none of the old one's frames
    if (auto old = frame->Context()) {
        if (renderer) renderer->OnContextReleased(this, frame.get(), old.get());
        old->Invalidate();
        frame->SetContext(nullptr);
    }
    // The document's own address: what the frame is judged by from now on.
    frame->SetUrl(url);
    CefRefPtr<V8ContextImpl> context = new V8ContextImpl(this, frame.get());
    frame->SetContext(context);
    if (renderer && frame->IsValid()) renderer->OnContextCreated(this, frame.get(), context.get());
    return context;
}

CefRefPtr<FrameImpl> BrowserImpl::PageSubFrame(const std::string& key, const std::string& name) {
    if (!IsOpen()) return nullptr;
    std::lock_guard l(m_mutex);
    auto it = m_viewFrames.find(key);
    // The view's key decides, not the name: a known key gives back the same frame, whatever name
    // comes with it.
    if (it != m_viewFrames.end()) return it->second;
    CefRefPtr<FrameImpl> frame = new FrameImpl(this, false, name, m_mainFrame);
    m_subFrames.push_back(frame);
    m_viewFrames[key] = frame;
    return frame;
}

void BrowserImpl::PageFinished(int httpStatus) {
    auto main = MainFrameImpl();
    // Ends a load just once. A finish that comes after a failure, a stop or an earlier finish
    // finds navigating cleared and is dropped, so OnLoadEnd does not follow OnLoadError for the
    // same load.
    if (!main || !IsOpen() || !main->navigating) return;
    main->navigating = false;
    const std::string url = main->Url();
    if (auto client = Client()) {
        if (auto load = client->GetLoadHandler()) load->OnLoadEnd(this, main.get(), httpStatus);
    }
    m_page->RecordLoad({url, true, httpStatus, 0});
    ReportLoadingState();
}

void BrowserImpl::PageFailed(int code, const std::string& url) {
    auto main = MainFrameImpl();
    if (!main || !IsOpen()) return;
    Log()->info("[cef]: a page failed to load: {}", CefGetErrorName(code));
    Fail(main, code, url);
}

void BrowserImpl::PageCertificateError(int code, const std::string& url, const std::string& text) {
    auto main = MainFrameImpl();
    if (!main || !IsOpen()) return;
    // OnFetchFailed ignores anything that is not a running load with the current number, so one is
    // opened here if the page started this itself. The shared path then puts the certificate
    // question to the client.
    if (!main->navigating) {
        ++main->navSeq;
        main->navigating = true;
        main->navUrl = url;
    }
    OnFetchFailed(main, main->navSeq, code, text);
}

void BrowserImpl::PageTitle(const std::string& title) {
    if (!IsOpen()) return;
    m_page->SetTitleText(title);
    if (auto client = Client()) {
        if (auto display = client->GetDisplayHandler()) display->OnTitleChange(this, title);
    }
}

// A name that already exists navigates the existing frame instead of adding a second one. The lock
// ends before Navigate, which takes it again and calls the client.
void BrowserImpl::AddSubFrame(const std::string& name, const std::string& url) {
    if (!IsOpen()) return;
    CefRefPtr<FrameImpl> frame;
    {
        std::lock_guard l(m_mutex);
        for (auto& f : m_subFrames) {
            if (f->Name() == name) frame = f;
        }
        if (!frame) {
            frame = new FrameImpl(this, false, name, m_mainFrame);
            m_subFrames.push_back(frame);
        }
    }
    Navigate(frame, url, TT_AUTO_SUBFRAME, false, HistoryAction::New);
}

// ---- popups ---------------------------------------------------------------------------------

void BrowserImpl::OpenPopup(CefRefPtr<FrameImpl> frame, const std::string& url, const std::string& name,
                            WindowOpenDisposition disposition, bool userGesture) {
    if (!IsOpen()) return;
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr;
    CefWindowInfo windowInfo;
    windowInfo.SetAsPopup(nullptr, CefString());
    CefBrowserSettings settings = m_settings;
    CefRefPtr<CefDictionaryValue> extraInfo;
    CefPopupFeatures features;
    features.isPopup = disposition == CEF_WOD_NEW_POPUP;
    bool noJavascriptAccess = false;
    // The client may change the window, settings, extra data and even the client of the new
    // browser through these references; settings is a copy, so the opener keeps its own. True
    // refuses the popup.
    if (life && life->OnBeforePopup(this, frame.get(), g_nextPopupId++, url, name, disposition, userGesture, features,
                                    windowInfo, client, settings, extraInfo, &noJavascriptAccess)) {
        return;
    }
    if (!client) {
        Log()->warn("[cef]: a popup without a client was not opened");
        return;
    }
    HWND opener = GetWindowHandle();
    // The popup shares this browser's request context, and so its cookies, and learns the window
    // it came from.
    CreateBrowserNow(windowInfo, client, url, settings, extraInfo, m_context, true, opener);
}

void BrowserImpl::OpenInNewTab(CefRefPtr<FrameImpl> frame, const std::string& url) {
    if (!IsOpen()) return;
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefRequestHandler> request = client ? client->GetRequestHandler() : nullptr;
    // True means the client dealt with the address itself. Otherwise it takes the popup path,
    // where this disposition leaves features.isPopup false.
    if (request && request->OnOpenURLFromTab(this, frame.get(), url, CEF_WOD_NEW_FOREGROUND_TAB, true)) return;
    OpenPopup(frame, url, std::string(), CEF_WOD_NEW_FOREGROUND_TAB, true);
}

// ---- closing ------------------------------------------------------------------------------

namespace {
// Answers the before-unload question exactly once, however the client behaves. The first of
// Continue, MarkAnswered and the destructor sets m_answered, and the others then do nothing.
class BeforeUnloadCallback : public CefJSDialogCallback {
public:
    explicit BeforeUnloadCallback(std::function<void(bool)> done) : m_done(std::move(done)) {}
    ~BeforeUnloadCallback() override {
        if (!m_answered.exchange(true)) {
            Log()->info("[cef]: a before-unload question was released unanswered; the close goes on");
            // The function is copied into the task, because this object is being destroyed and
            // will be gone when the task runs. Without this answer m_unloadPending would stay set
            // and block later close requests.
            auto done = m_done;
            RunOnUi([done] { done(true); });
        }
    }
    void Continue(bool success, const CefString&) override {
        if (m_answered.exchange(true)) return;
        auto done = m_done;
        RunOnUi([done, success] { done(success); });
    }
    void MarkAnswered() { m_answered = true; }

private:
    std::function<void(bool)> m_done;
    std::atomic<bool> m_answered{false};
};
}  // namespace

void BrowserImpl::CloseBrowser(bool forceClose) {
    CefRefPtr<BrowserImpl> self(this);
    // Posted, so the client's close handlers do not run inside the call that asked for the close.
    if (!PostUi([self, forceClose] { self->BeginClose(forceClose, false); })) {
        Log()->warn("[cef]: CloseBrowser while the engine does not run was ignored");
    }
}

// True only once the browser is fully closed. Otherwise it asks for a close and returns false, and
// the caller must try again or wait for OnBeforeClose.
bool BrowserImpl::TryCloseBrowser() {
    if (GetState() == State::Closed) return true;
    CloseBrowser(false);
    return false;
}

bool BrowserImpl::IsReadyToBeClosed() { return GetState() != State::Open; }

void BrowserImpl::BeginClose(bool force, bool windowGone) {
    {
        std::lock_guard l(m_mutex);
        if (m_closeStarted) return;
        // While a question is open, further requests to close are dropped, forced ones too, so the
        // page is not asked twice. Only the loss of the window gets past, since there is nothing
        // left to keep open.
        if (m_unloadPending && !windowGone) return;
    }
    const std::string question = m_page->BeforeUnloadMessage();
    if (force || windowGone || question.empty()) {
        ProceedClose();
        return;
    }
    {
        std::lock_guard l(m_mutex);
        // Set before the dialog handler runs, because the client may ask for a close again, or
        // answer, from inside it.
        m_unloadPending = true;
    }
    // The callback holds this reference, so the browser stays alive as long as the client keeps
    // the question unanswered.
    CefRefPtr<BrowserImpl> self(this);
    CefRefPtr<BeforeUnloadCallback> callback = new BeforeUnloadCallback([self](bool proceed) {
        {
            std::lock_guard l(self->m_mutex);
            self->m_unloadPending = false;
        }
        if (proceed) self->ProceedClose();
        else Log()->info("[cef]: the page kept the browser open");
    });
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefJSDialogHandler> dialogs = client ? client->GetJSDialogHandler() : nullptr;
    if (dialogs && dialogs->OnBeforeUnloadDialog(this, question, false, callback.get())) return;
    // The engine's own question, answered "leave" at once (headless).
    callback->MarkAnswered();
    {
        std::lock_guard l(m_mutex);
        m_unloadPending = false;
    }
    ProceedClose();
}

void BrowserImpl::ProceedClose() {
    HWND hwnd;
    bool windowless;
    {
        std::lock_guard l(m_mutex);
        // Several routes can arrive here, such as an answer and a destroyed window. The first one
        // claims the close under the lock, so DoClose is called once.
        if (m_closeStarted) return;
        m_closeStarted = true;
        m_state = State::Closing;
        hwnd = m_hwnd;
        windowless = m_windowless;
    }
    for (auto& f : Frames()) AbortNavigation(f, false);
    CefRefPtr<CefClient> client = Client();
    CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr;
    // Without a life span handler the engine destroys the window itself, as if DoClose had
    // returned false.
    const bool clientDestroys = life ? life->DoClose(this) : false;
    {
        std::lock_guard l(m_mutex);
        m_clientDestroysWindow = clientDestroys;
        hwnd = m_hwnd;   // the window may have gone inside DoClose
    }
    // With no window there is no WM_DESTROY to wait for, so the close ends here. If the client
    // said it destroys the window, nothing more happens until it does and OnWindowDestroyed
    // finishes the close.
    if (windowless || !hwnd || !IsWindow(hwnd)) {
        FinishClose();
        return;
    }
    if (!clientDestroys) DestroyWindow(hwnd);   // WM_DESTROY then finishes the close
}

void BrowserImpl::OnWindowDestroyed() {
    bool closeStarted;
    {
        std::lock_guard l(m_mutex);
        m_hwnd = nullptr;
        closeStarted = m_closeStarted;
    }
    CefRefPtr<BrowserImpl> self(this);
    // Later, outside the window's destruction.
    if (!closeStarted) {
        PostUi([self] { self->BeginClose(true, true); });
    } else {
        PostUi([self] { self->FinishClose(); });
    }
}

void BrowserImpl::ReleaseContexts(bool tellRenderer) {
    CefRefPtr<CefRenderProcessHandler> renderer = tellRenderer ? RendererHandler() : nullptr;
    for (auto& f : Frames()) {
        if (auto context = f->Context()) {
            if (renderer) renderer->OnContextReleased(this, f.get(), context.get());
            context->Invalidate();
            f->SetContext(nullptr);
        }
    }
}

void BrowserImpl::FinishClose() {
    std::vector<std::weak_ptr<JobSet::Job>> downloads;
    {
        std::lock_guard l(m_mutex);
        // Makes the last step happen once. ForceCloseNow calls it directly, and the task posted
        // from WM_DESTROY arrives later and stops here.
        if (m_state == State::Closed) return;
        m_closeStarted = true;
        downloads.swap(m_downloads);
    }
    for (auto& f : Frames()) AbortNavigation(f, false);
    if (PageView* view = View()) view->Close();
    for (auto& w : downloads) {
        if (auto job = w.lock()) job->Cancel();
    }
    // Contexts go before OnBrowserDestroyed, while the frames and the client are still in place,
    // so the render side can let go of each document first.
    ReleaseContexts(true);
    if (auto renderer = RendererHandler()) renderer->OnBrowserDestroyed(this);
    // Kept aside because the frames are invalidated only after OnBeforeClose; in that last
    // callback the client can still use them.
    std::vector<CefRefPtr<FrameImpl>> frames = Frames();
    CefRefPtr<CefClient> client;
    {
        std::lock_guard l(m_mutex);
        m_state = State::Closed;
        m_hwnd = nullptr;
        client = m_client;
    }
    // The list's reference may be the last one apart from the caller's, and the rest of this
    // method still uses the browser. Callers must therefore hold a reference across the call, as
    // the posted tasks and CloseAllBrowsersForShutdown do.
    RemoveLive(this);
    if (client) {
        if (auto life = client->GetLifeSpanHandler()) life->OnBeforeClose(this);
    }
    for (auto& f : frames) f->Invalidate();
    {
        std::lock_guard l(m_mutex);
        // Dropped last. A client commonly keeps a reference to its browser, and the two would
        // otherwise keep each other alive.
        m_client = nullptr;
        m_mainFrame = nullptr;
        m_subFrames.clear();
    }
    m_page->OnBrowserClosed();
    NotifyEngineEvent();
}

// Closes without asking the page and without waiting for posted tasks. DoClose is called only if
// no close had begun, and its result is not used: the window goes either way.
void BrowserImpl::ForceCloseNow() {
    HWND hwnd = nullptr;
    bool started;
    {
        std::lock_guard l(m_mutex);
        started = m_closeStarted;
        m_closeStarted = true;
        if (m_state == State::Open) m_state = State::Closing;
        hwnd = m_hwnd;
    }
    if (!started) {
        CefRefPtr<CefClient> client = Client();
        if (auto life = client ? client->GetLifeSpanHandler() : nullptr) life->DoClose(this);
    }
    // DestroyWindow runs WM_DESTROY before it returns, but OnWindowDestroyed only posts the final
    // step. Calling FinishClose directly completes the close now, even if that task never gets to
    // run.
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    FinishClose();
}

}  // namespace cefimpl

using namespace cefimpl;

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue> extraInfo,
                                   CefRefPtr<CefRequestContext> requestContext) {
    if (!CefIsInitialized()) {
        Log()->error("[cef]: CreateBrowser before CefInitialize");
        return false;
    }
    if (!client) {
        Log()->error("[cef]: CreateBrowser without a client");
        return false;
    }
    const std::string u = url.ToString();
    // True means that the creation is queued, not that a browser exists. A parent window that has
    // gone by then is only logged; success shows itself through OnAfterCreated.
    return PostUi([windowInfo, client, u, settings, extraInfo, requestContext] {
        CreateBrowserNow(windowInfo, client, u, settings, extraInfo, requestContext, false, nullptr);
    });
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings,
                                                        CefRefPtr<CefDictionaryValue> extraInfo,
                                                        CefRefPtr<CefRequestContext> requestContext) {
    // Creation calls the client's handlers and makes a window whose messages go to the creating
    // thread, so it must run on the UI thread. Other threads get null and can use CreateBrowser,
    // which posts.
    if (!OnUiThread()) {
        Log()->error("[cef]: CreateBrowserSync outside the UI thread");
        return nullptr;
    }
    return CreateBrowserNow(windowInfo, client, url.ToString(), settings, extraInfo, requestContext, false, nullptr).get();
}
