// Browsers, frames and pages inside the engine. Everything that changes a
// browser's state runs on the UI thread; what other threads read is guarded
// by the browser's mutex.
#pragma once

#include "Internal.h"

namespace jov::http {
class CCookieJar;
}

namespace cefimpl {

class BrowserImpl;
class TestPageImpl;
class PageView;
class HeadlessView;

enum class HistoryAction { New, Back, Forward, Reload };

class FrameImpl : public CefFrame {
public:
    FrameImpl(BrowserImpl* browser, bool main, const std::string& name, CefRefPtr<FrameImpl> parent);

    // CefFrame
    bool IsValid() override;
    void Undo() override {}
    void Redo() override {}
    void Cut() override {}
    void Copy() override {}
    void Paste() override {}
    void SelectAll() override {}
    void LoadURL(const CefString& url) override;
    void LoadRequest(CefRefPtr<CefRequest> request) override;
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) override;
    bool IsMain() override { return m_main; }
    bool IsFocused() override { return m_main; }
    CefString GetName() override { return m_name; }
    CefString GetIdentifier() override { return m_id; }
    CefRefPtr<CefFrame> GetParent() override { return m_parent.get(); }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override;
    void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) override;

    // Engine side (UI thread unless said otherwise).
    const std::string& Name() const { return m_name; }
    std::string Url();                       // any thread
    void SetUrl(const std::string& url);
    // While OnLoadError of a navigation that never committed runs, GetURL
    // gives the failed address (clients tell failed schemes apart by it);
    // the committed address stays in place. Empty: none.
    void SetFailingUrl(const std::string& url);
    bool ShowsFailingUrl();
    CefRefPtr<V8ContextImpl> Context();      // any thread
    void SetContext(CefRefPtr<V8ContextImpl> context);
    void Invalidate();                       // the browser closed
    // Navigations asked for and not started yet (LoadURL is asynchronous).
    std::atomic<int> requestedNavigations{0};
    // The navigation under way.
    uint64_t navSeq = 0;
    std::atomic<bool> navigating{false};  // written on the UI thread, read from any (IsLoading)
    std::string navUrl;
    std::shared_ptr<JobSet::Job> navJob;
    TransitionType navTransition = TT_EXPLICIT;
    HistoryAction navHistory = HistoryAction::New;

private:
    BrowserImpl* Owner();
    std::mutex m_mutex;
    BrowserImpl* m_browser;   // cleared by Invalidate; the browser outlives it while valid
    CefRefPtr<BrowserImpl> m_browserRef;   // kept once invalid, so GetBrowser keeps working
    bool m_main;
    std::string m_name;
    std::string m_id;
    CefRefPtr<FrameImpl> m_parent;
    std::string m_url;
    std::string m_failingUrl;
    CefRefPtr<V8ContextImpl> m_context;
    bool m_valid = true;
};

class CEFIMPL_SHARED BrowserImpl : public CefBrowser, public CefBrowserHost {
public:
    enum class State { Open, Closing, Closed };

    BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
                const CefBrowserSettings& settings, bool popup, HWND opener);

    // CefBrowser
    bool IsValid() override;
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    bool CanGoBack() override;
    void GoBack() override;
    bool CanGoForward() override;
    void GoForward() override;
    bool IsLoading() override;
    void Reload() override;
    void ReloadIgnoreCache() override { Reload(); }
    void StopLoad() override;
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override;
    bool IsPopup() override { return m_popup; }
    bool HasDocument() override;
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) override;
    CefRefPtr<CefFrame> GetFrameByName(const CefString& name) override;
    size_t GetFrameCount() override;
    void GetFrameIdentifiers(std::vector<CefString>& identifiers) override;
    void GetFrameNames(std::vector<CefString>& names) override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void CloseBrowser(bool forceClose) override;
    bool TryCloseBrowser() override;
    bool IsReadyToBeClosed() override;
    void SetFocus(bool focus) override;
    HWND GetWindowHandle() override;
    HWND GetOpenerWindowHandle() override { return m_opener; }
    bool HasView() override { return false; }
    CefRefPtr<CefClient> GetClient() override;
    CefRefPtr<CefRequestContext> GetRequestContext() override { return m_context; }
    bool CanZoom(int command) override { return true; }
    double GetZoomLevel() override;
    void SetZoomLevel(double zoomLevel) override;
    void StartDownload(const CefString& url) override;
    void Print() override {}
    void Find(const CefString&, bool, bool, bool) override {}
    void StopFinding(bool) override {}
    bool IsWindowRenderingDisabled() override { return m_windowless; }
    void WasResized() override {}
    void WasHidden(bool) override {}
    void NotifyScreenInfoChanged() override {}
    void Invalidate(int) override {}
    void SendKeyEvent(const CefKeyEvent& event) override;
    void NotifyMoveOrResizeStarted() override {}
    int GetWindowlessFrameRate() override;
    void SetWindowlessFrameRate(int frameRate) override;
    void SetAudioMuted(bool mute) override;
    bool IsAudioMuted() override;
    bool IsFullscreen() override;
    void ExitFullscreen(bool willCauseResize) override;
    bool IsRenderProcessUnresponsive() override { return false; }

    // ---- engine side ----
    State GetState();
    bool IsOpen() { return GetState() == State::Open; }
    CefRefPtr<CefClient> Client();   // null once closed
    CefRefPtr<FrameImpl> MainFrameImpl();
    CefRefPtr<FrameImpl> FindFrame(const std::string& name);   // empty: main
    std::vector<CefRefPtr<FrameImpl>> Frames();
    CefRefPtr<TestPageImpl> Page();
    ~BrowserImpl() override;
    std::shared_ptr<jov::http::CCookieJar> Jar();
    void SetWindow(HWND hwnd, bool windowless);
    bool IsWindowless() const { return m_windowless; }
    void SetFullscreen(bool fullscreen);   // from the page
    bool Focused();

    // Navigation (UI thread).
    // `source`: a request whose method, headers and body the navigation
    // carries (null: a plain GET).
    void Navigate(CefRefPtr<FrameImpl> frame, const std::string& url, TransitionType transition, bool userGesture,
                  HistoryAction history, CefRefPtr<CefRequest> source = nullptr);
    void AddSubFrame(const std::string& name, const std::string& url);
    void OnFetchDone(CefRefPtr<FrameImpl> frame, uint64_t seq, const std::string& finalUrl, int status,
                     const std::string& content, const std::string& mime);
    void OnFetchFailed(CefRefPtr<FrameImpl> frame, uint64_t seq, int code, const std::string& message);
    void ReportLoadingState();

    // Closing (UI thread).
    void BeginClose(bool force, bool windowGone);
    void OnWindowDestroyed();
    void FinishClose();

    // Downloads
    void AddDownloadJob(const std::shared_ptr<JobSet::Job>& job);

    void ReleaseContexts(bool tellRenderer);
    void ForceCloseNow();
    // What shows the pages (set once, right after creation).
    void SetView(std::unique_ptr<PageView> view);
    PageView* View();

    // What a desktop view reports of its page (UI thread).
    void PageStarted(const std::string& url);
    void PageCommitted(const std::string& url);
    // A document's script context came to be in `frame` (its address `url`):
    // the previous one of the frame is released first.
    CefRefPtr<V8ContextImpl> PageContextCreated(CefRefPtr<FrameImpl> frame, const std::string& url);
    // The sub-frame the view knows as `key`, made on first sight.
    CefRefPtr<FrameImpl> PageSubFrame(const std::string& key, const std::string& name);
    void PageFinished(int httpStatus);
    void PageFailed(int code, const std::string& url);
    void PageTitle(const std::string& title);
    void PageCertificateError(int code, const std::string& url, const std::string& text);
    void OpenPopup(CefRefPtr<FrameImpl> frame, const std::string& url, const std::string& name,
                   WindowOpenDisposition disposition, bool userGesture);
    void OpenInNewTab(CefRefPtr<FrameImpl> frame, const std::string& url);
    bool UnloadPending();

private:
    friend class HeadlessView;
    void DropSubFrames();
    void Commit(CefRefPtr<FrameImpl> frame, const std::string& url, int status, const std::string& content,
                const std::string& mime);
    void Fail(CefRefPtr<FrameImpl> frame, int code, const std::string& url);
    void AbortNavigation(CefRefPtr<FrameImpl> frame, bool report);
    void ProceedClose();

    const int m_id;
    const bool m_popup;
    const HWND m_opener;
    CefRefPtr<CefRequestContext> m_context;
    CefBrowserSettings m_settings;
    CefRefPtr<TestPageImpl> m_page;

    std::mutex m_mutex;
    State m_state = State::Open;
    bool m_closeStarted = false;
    bool m_clientDestroysWindow = false;
    CefRefPtr<CefClient> m_client;
    HWND m_hwnd = nullptr;
    bool m_windowless = false;
    CefRefPtr<FrameImpl> m_mainFrame;
    std::vector<CefRefPtr<FrameImpl>> m_subFrames;
    std::vector<std::string> m_history;
    int m_historyIndex = -1;
    bool m_unloadPending = false;
    bool m_reportedLoading = false;
    double m_zoom = 0.0;
    bool m_muted = false;
    bool m_fullscreen = false;
    bool m_focused = false;
    int m_frameRate = 30;
    std::vector<std::weak_ptr<JobSet::Job>> m_downloads;
    std::unique_ptr<PageView> m_view;
    std::map<std::string, CefRefPtr<FrameImpl>> m_viewFrames;   // sub-frames by the view's key
};

// Whether the script context `contextId` is the live document of `frame`:
// false once the frame committed another document (or the browser closed).
CEFIMPL_SHARED bool IsCurrentDocument(CefRefPtr<CefFrame> frame, int contextId);
// Whether GetURL of `frame` gives a failed navigation's address rather than
// its document's (while OnLoadError runs).
bool ShowsFailingUrl(CefRefPtr<CefFrame> frame);

CefRefPtr<BrowserImpl> CreateBrowserNow(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                        const std::string& url, const CefBrowserSettings& settings,
                                        CefRefPtr<CefDictionaryValue> extraInfo,
                                        CefRefPtr<CefRequestContext> context, bool popup, HWND opener);
CEFIMPL_SHARED CefRefPtr<CefRequest> MakeRequest(const std::string& url, TransitionType transition, ResourceType type);
CefRefPtr<CefCallback> MakeCallback(std::function<void(bool proceed)> done);
CefRefPtr<CefSSLInfo> MakeSslInfo(int code, const std::string& text);

// The registry of live browsers.
CefRefPtr<BrowserImpl> FindBrowser(int id);
std::vector<CefRefPtr<BrowserImpl>> LiveBrowsers();

// Fetching (Loader.cpp), on a job thread.
// What a navigation sends beyond its address.
struct FetchRequest {
    std::string method = "GET";   // "GET" or "POST"
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
// The method, headers and body of a request object (the method upper-cased;
// the body is the bytes of its elements, in order).
CEFIMPL_SHARED FetchRequest FetchRequestOf(CefRefPtr<CefRequest> request);
// A copy of `request` for a navigation to `url`.
void CopyRequestParts(CefRefPtr<CefRequest> from, CefRefPtr<CefRequest> to);

struct FetchResult {
    bool ok = false;
    int error = 0;
    std::string errorText;
    int status = 0;
    std::string finalUrl;
    std::string mime;
    std::string content;
    std::vector<std::pair<std::string, std::string>> headers;
};
FetchResult FetchUrl(const std::string& url, const FetchRequest& request,
                     const std::shared_ptr<jov::http::CCookieJar>& jar, const std::shared_ptr<JobSet::Job>& job,
                     size_t maxBytes);
// "data:" addresses: false when malformed.
bool DecodeDataUrl(const std::string& url, std::string& mime, std::string& content);
std::string ExtractTitle(const std::string& html);

// Downloads (Download.cpp).
CEFIMPL_SHARED void StartDownloadFor(CefRefPtr<BrowserImpl> browser, const std::string& url);
// A name a server or a page suggests, as a plain file name: its last
// component, no hidden file, no control characters, at most 200 bytes;
// "download" when nothing is left.
CEFIMPL_SHARED std::string SafeFileName(std::string name);
// Moves a finished download from `from` to `to` only while nothing at all is
// at `to`; false (with the reason) when something is, or the move failed.
CEFIMPL_SHARED bool MoveToFreeName(const std::string& from, const std::string& to, std::string* why);
// The end of a download as the page side records it for tests: `outcome`
// null takes the item's state.
CEFIMPL_SHARED void RecordDownloadEnd(CefRefPtr<BrowserImpl> browser, CefDownloadItem* item,
                                      const char* outcome = nullptr);
// A download that never reached the handler's choice of a path.
void RecordDownloadRefused(CefRefPtr<BrowserImpl> browser, const std::string& url);

// Base64 and escapes (Encoding.cpp).
bool Base64Decode(const std::string& text, std::string& out);
std::string PercentDecode(const std::string& text, bool plusAsSpace);

std::shared_ptr<jov::http::CCookieJar> JarOf(CefRefPtr<CefRequestContext> context);

}  // namespace cefimpl
