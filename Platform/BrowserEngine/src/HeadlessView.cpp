// The view of a browser with no window on the desktop: documents are really
// fetched over the HTTP kit (so load errors are real) and no script runs;
// tests play the page through CefTestPage.
#include "PageView.h"
#include "TestPageImpl.h"

namespace cefimpl {

namespace {
// Load answers "about:blank" and "data:" addresses on the spot, and hands http(s) ones to a job
// thread after the client's resource handler has had its say. The job fetches the document and
// posts the outcome to the UI thread, where the browser receives it with the navigation's sequence
// number. Stop cancels through the job handle kept in the frame. Scripts and keys go to the
// browser's test page, while history, zoom, focus and closing have no effect here.
constexpr size_t kMaxDocumentBytes = 32u * 1024u * 1024u;
}  // namespace

class HeadlessView final : public PageView {
public:
    explicit HeadlessView(BrowserImpl* browser) : m_browser(browser) {}

    void Load(CefRefPtr<FrameImpl> frame, uint64_t seq, const std::string& url,
              CefRefPtr<CefRequest> request) override {
        BrowserImpl* b = m_browser;
        CefURLParts parts;
        if (!CefParseURL(url, parts)) {
            Log()->warn("[cef]: a malformed address was not loaded");
            b->Fail(frame, ERR_INVALID_URL, url);
            return;
        }
        const std::string scheme = parts.scheme.ToString();
        if (scheme == "about") {
            // Compared without regard to case, and committed in the lower-case form: "about:Blank"
            // loads as "about:blank", while "about:version" fails.
            if (Lower(url) != "about:blank") {
                b->Fail(frame, ERR_INVALID_URL, url);
                return;
            }
            b->Commit(frame, "about:blank", 0, std::string(), "text/html");
            return;
        }
        if (scheme == "data") {
            std::string mime, content;
            if (!DecodeDataUrl(url, mime, content)) {
                Log()->warn("[cef]: a malformed data address was not loaded");
                b->Fail(frame, ERR_INVALID_URL, url);
                return;
            }
            b->Commit(frame, url, 200, content, mime);
            return;
        }
        if (scheme != "http" && scheme != "https") {
            b->Fail(frame, ERR_UNKNOWN_URL_SCHEME, url);
            return;
        }
        CefRefPtr<CefClient> client = b->Client();
        CefRefPtr<CefRequestHandler> requestHandler = client ? client->GetRequestHandler() : nullptr;
        if (requestHandler) {
            bool disableDefault = false;
            if (auto resource = requestHandler->GetResourceRequestHandler(b, frame.get(), request, true, false,
                                                                          CefString(), disableDefault)) {
                CefRefPtr<CefCallback> ignored = MakeCallback([](bool) {});
                // RV_CANCEL ends the navigation as aborted before anything has been sent.
                if (resource->OnBeforeResourceLoad(b, frame.get(), request, ignored) == RV_CANCEL) {
                    b->Fail(frame, ERR_ABORTED, url);
                    return;
                }
            }
        }
        // The handlers are client code and may have closed the browser or started another
        // navigation in this frame. The load then ends without a failure, as it is no longer the
        // frame's current one.
        if (!b->IsOpen() || frame->navSeq != seq) return;
        // What goes out is the request as the handlers left it.
        FetchRequest fetch = FetchRequestOf(request);
        if (fetch.method != "GET" && fetch.method != "POST") {
            Log()->warn("[cef]: a navigation with a method other than GET or POST was not loaded");
            b->Fail(frame, ERR_METHOD_NOT_SUPPORTED, url);
            return;
        }
        auto jar = b->Jar();
        // Keeps the browser, and with it this view, alive while the transfer runs.
        CefRefPtr<BrowserImpl> self(b);
        std::string target;
        for (char c : request->GetURL().ToString()) {
            if (c == ' ') target += "%20";
            else target += c;
        }
        // The lambda has to be mutable: with const captures the moves below would quietly copy,
        // and this thread would keep references of its own. The returned handle goes into the
        // frame so that Stop can reach the job.
        frame->navJob = Jobs().Start([self, frame, seq, target, fetch = std::move(fetch),
                                      jar](const std::shared_ptr<JobSet::Job>& job) mutable {
            FetchResult r = FetchUrl(target, fetch, jar, job, kMaxDocumentBytes);
            // The browser and frame references move into the UI task, so the last
            // one is never dropped on this transfer thread.
            PostUi([self = std::move(self), frame = std::move(frame), seq, r] {
                if (r.ok) self->OnFetchDone(frame, seq, r.finalUrl, r.status, r.content, r.mime);
                else self->OnFetchFailed(frame, seq, r.error, r.errorText);
            });
        });
    }

    void Stop(CefRefPtr<FrameImpl> frame) override {
        // Cancelling does not wait for the thread. The job still posts its outcome, which carries
        // the old sequence number. Without a fetch under way the handle is null.
        if (frame->navJob) frame->navJob->Cancel();
        frame->navJob.reset();
    }
    void RunScript(CefRefPtr<FrameImpl> frame, const std::string& code, const std::string&, int) override {
        // Scripts of the main frame are recorded under an empty name, those of other frames under
        // the frame's name.
        m_browser->Page()->RecordScript(frame->IsMain() ? std::string() : frame->Name(), code);
    }
    // No history is kept in this view, so a move is refused and both queries below answer false.
    bool MoveInHistory(HistoryAction) override { return false; }
    bool CanGoBack(bool*) override { return false; }
    bool CanGoForward(bool*) override { return false; }
    void SetZoomLevel(double) override {}
    void SetFocus(bool) override {}
    bool SendKey(const CefKeyEvent& event) override { return m_browser->Page()->DoPressKey(event); }
    void Close() override {}

private:
    BrowserImpl* m_browser;   // owns the view
};

std::unique_ptr<PageView> CreateHeadlessView(BrowserImpl* browser) { return std::make_unique<HeadlessView>(browser); }

}  // namespace cefimpl
