// Downloads the page engine starts itself: a frame's attachment, a link with
// "download", blob: and data: addresses, from any frame. Each goes through the
// browser's download handler as the engine's own downloads do (CanDownload,
// OnBeforeDownload for the path, OnDownloadUpdated while it runs and once at
// its end); WebKit's own choice of folder and name is never used.
//
// WebKit writes only inside a folder made for the download where nothing was
// ("<path>.part/"); the finished file is moved to the path only while nothing
// is there, and only that folder is removed afterwards. So no file already on
// the disk is replaced, truncated or removed, whatever the page names. A
// download stopped while WebKit waits for its path gets a scratch folder in
// the temporary folder instead (WebKit breaks when cancelled then), removed
// with it.
//
// Everything here runs on the UI thread (WebKit's signals come there).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "Browser.h"
#include "DownloadItem.h"
#include "WebKitContexts.h"

namespace cefimpl {
namespace {

constexpr char kBrowserKey[] = "jov-browser";

class PageDownload;
// The downloads under way, until WebKit says they finished.
std::set<std::shared_ptr<PageDownload>> g_live;

class PageDownload : public std::enable_shared_from_this<PageDownload> {
public:
    explicit PageDownload(WebKitDownload* download)
        : m_download(WEBKIT_DOWNLOAD(g_object_ref(download))), m_id(NextDownloadId()), m_start(CefBaseTime::Now()) {
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        m_url = uri ? uri : "";
        const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
        m_method = method && *method ? method : "GET";
    }
    ~PageDownload() {
        if (m_limitTimer) g_source_remove(m_limitTimer);
        g_object_unref(m_download);
    }

    void Begin() {
        g_signal_connect(m_download, "decide-destination", G_CALLBACK(OnDecide), this);
        g_signal_connect(m_download, "received-data", G_CALLBACK(OnData), this);
        g_signal_connect(m_download, "failed", G_CALLBACK(OnFailed), this);
        g_signal_connect(m_download, "finished", G_CALLBACK(OnFinished), this);

        WebKitWebView* view = webkit_download_get_web_view(m_download);
        if (view) m_browser = static_cast<BrowserImpl*>(g_object_get_data(G_OBJECT(view), kBrowserKey));
        CefRefPtr<CefDownloadHandler> handler = Handler();
        if (!handler) {
            Refuse("it comes from no open browser with a download handler");
            return;
        }
        if (!handler->CanDownload(m_browser.get(), m_url, m_method)) {
            Refuse(nullptr);
            return;
        }
        // The browser's downloads end when it closes.
        m_closeHook = std::make_shared<JobSet::Job>();
        std::weak_ptr<PageDownload> weak = weak_from_this();
        m_closeHook->onCancel = [weak] {
            // Later: the hook runs under the browser's close, and a cancel may
            // be answered at once.
            PostUi([weak] {
                if (auto self = weak.lock()) self->CancelByClient();
            });
        };
        m_browser->AddDownloadJob(m_closeHook);
    }

    // The handler's path (any thread).
    void Continue(const std::string& path) {
        std::weak_ptr<PageDownload> weak = weak_from_this();
        RunOnUi([weak, path] {
            if (auto self = weak.lock()) self->SetDestination(path);
        });
    }
    // The handler let go of the choice without a path.
    void Abandon() {
        std::weak_ptr<PageDownload> weak = weak_from_this();
        RunOnUi([weak] {
            if (auto self = weak.lock(); self && self->m_awaitingPath) self->CancelByClient();
        });
    }
    void CancelByClient() {
        if (m_ended) return;
        m_cancelRequested = true;
        CancelLater();
    }
    // Ends the download at shut-down; false when it already ended.
    bool CancelForShutdown() {
        if (m_ended) return false;
        CancelByClient();
        return true;
    }

private:
    CefRefPtr<CefDownloadHandler> Handler() {
        if (!m_browser || !m_browser->IsOpen()) return nullptr;
        CefRefPtr<CefClient> client = m_browser->Client();
        return client ? client->GetDownloadHandler() : nullptr;
    }

    // Stops a download that never gets a path of the handler's.
    void Refuse(const char* why) {
        if (why) Log()->warn("[cef]: a download of the page engine was refused: {}", why);
        m_refused = true;
        CancelLater();
    }
    // Ends a download the engine gives up on (its file, its speed, its time).
    void Interrupt(const std::string& why) {
        if (m_ended) return;
        Log()->warn("[cef]: a download was interrupted: {}", why);
        m_interruptedByEngine = true;
        CancelLater();
    }
    // Never inside WebKit's own signals of the download: WebKit is still
    // using it there.
    void CancelLater() {
        std::weak_ptr<PageDownload> weak = weak_from_this();
        PostUi([weak] {
            if (auto self = weak.lock()) self->CancelNow();
        });
    }
    void CancelNow() {
        // Once: WebKit does not take a second cancel of a download well.
        if (m_ended || m_cancelSent) return;
        m_cancelSent = true;
        // WebKit cannot be cancelled while it waits for a path (it breaks): it
        // is given one of ours, far from the user's files, first.
        if (m_awaitingPath) WriteToScratch();
        webkit_download_cancel(m_download);
    }
    void WriteToScratch() {
        std::string pattern = std::string(g_get_tmp_dir()) + "/jov-download-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            Log()->error("[cef]: no scratch folder for a download that is stopped: {}", std::strerror(errno));
            return;
        }
        m_scratch = true;
        m_partFolder = pattern;
        m_partFile = pattern + "/unwanted";
        Write(m_partFile);
    }
    // Tells WebKit where to write: a file that does not exist yet, in a
    // folder of this download's own.
    bool Write(const std::string& file) {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
        if (!uri) {
            Log()->warn("[cef]: a download's path is not usable: {}", error ? error->message : "");
            if (error) g_error_free(error);
            return false;
        }
        webkit_download_set_allow_overwrite(m_download, FALSE);
        webkit_download_set_destination(m_download, uri);
        g_free(uri);
        m_awaitingPath = false;
        return true;
    }

    CefRefPtr<DownloadItemImpl> Snapshot(bool inProgress) {
        CefRefPtr<DownloadItemImpl> item = new DownloadItemImpl();
        item->id = m_id;
        item->url = m_url;
        item->suggested = m_suggested;
        item->mime = m_mime;
        item->disposition = m_disposition;
        item->startTime = m_start;
        item->inProgress = inProgress;
        item->total = m_total;
        item->received = m_received;
        item->fullPath = m_path;
        return item;
    }

    gboolean Decide(const char* suggested) {
        // From here WebKit waits for webkit_download_set_destination.
        m_awaitingPath = true;
        if (m_refused || m_ended) return TRUE;
        m_suggested = SafeFileName(suggested ? suggested : "");
        if (WebKitURIResponse* response = webkit_download_get_response(m_download)) {
            const char* mime = webkit_uri_response_get_mime_type(response);
            m_mime = mime ? mime : "";
            const guint64 length = webkit_uri_response_get_content_length(response);
            m_total = length > 0 ? static_cast<int64_t>(length) : -1;
            if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
                const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
                m_disposition = disposition ? disposition : "";
            }
        }
        CefRefPtr<CefDownloadHandler> handler = Handler();
        if (!handler) {
            Refuse("its browser closed before a path was chosen");
            return TRUE;
        }
        CefRefPtr<CefBeforeDownloadCallback> callback = new Choice(shared_from_this());
        if (!handler->OnBeforeDownload(m_browser.get(), Snapshot(true).get(), m_suggested, callback)) {
            Refuse(nullptr);
            return TRUE;
        }
        m_acceptedBy = handler;
        // The handler's path comes now or later.
        return TRUE;
    }

    void SetDestination(std::string path) {
        if (m_ended || m_refused || !m_awaitingPath || !m_path.empty()) return;
        path = NormalisePath(path);
        // The end names the path, also when nothing was written there (the
        // handler may hold it until then).
        m_path = path;
        if (m_cancelRequested || m_interruptedByEngine) return;
        if (path.empty() || path.back() == '/') {
            Interrupt("the download handler gave no file path");
            return;
        }
        const std::string folder = path + ".part";
        if (::mkdir(folder.c_str(), 0700) != 0) {
            Interrupt("its folder \"" + folder + "\" could not be made: " + std::strerror(errno));
            return;
        }
        m_partFolder = folder;
        m_partFile = folder + "/" + std::filesystem::path(path).filename().string();
        if (!Write(m_partFile)) {
            Interrupt("its path is not usable");
            return;
        }
        m_limits = DownloadLimits();
        m_transferStart = std::chrono::steady_clock::now();
        m_limitTimer = g_timeout_add_seconds(1, OnLimitTimer, this);
    }

    void Received(guint64 length) {
        m_received += static_cast<int64_t>(length);
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastReport < std::chrono::milliseconds(100) || !m_acceptedBy) return;
        m_lastReport = now;
        if (CefRefPtr<CefDownloadHandler> handler = Handler()) {
            handler->OnDownloadUpdated(m_browser.get(), Snapshot(true).get(), new Control(shared_from_this()));
        }
    }

    // The engine's limits, as for its own downloads: the whole time, and the
    // slowest speed for so many seconds in a row.
    void CheckLimits() {
        const auto now = std::chrono::steady_clock::now();
        if (m_limits.totalMs > 0 && now - m_transferStart > std::chrono::milliseconds(m_limits.totalMs)) {
            Interrupt("it took longer than " + std::to_string(m_limits.totalMs / 1000) + " s");
            return;
        }
        if (m_limits.lowSpeedBytes == 0 || m_limits.lowSpeedSeconds == 0) return;
        m_samples.emplace_back(now, m_received);
        const auto window = std::chrono::seconds(m_limits.lowSpeedSeconds);
        while (m_samples.size() > 1 && now - m_samples[1].first >= window) m_samples.pop_front();
        const auto& [since, bytes] = m_samples.front();
        if (now - since >= window &&
            m_received - bytes < static_cast<int64_t>(m_limits.lowSpeedBytes) * m_limits.lowSpeedSeconds) {
            Interrupt("it stayed under " + std::to_string(m_limits.lowSpeedBytes) + " bytes a second for " +
                      std::to_string(m_limits.lowSpeedSeconds) + " s");
        }
    }

    void Failed(GError* error) {
        m_failed = true;
        const bool cancelled = error && error->domain == WEBKIT_DOWNLOAD_ERROR &&
                               error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
        if (!cancelled && !m_interruptedByEngine) {
            Log()->warn("[cef]: a download broke off: {}", error && error->message ? error->message : "");
        }
    }

    void Finished() {
        if (m_ended) return;
        m_ended = true;
        g_signal_handlers_disconnect_by_data(m_download, this);
        if (m_limitTimer) {
            g_source_remove(m_limitTimer);
            m_limitTimer = 0;
        }
        bool complete = false;
        if (!m_failed && !m_scratch && !m_refused && !m_cancelRequested && !m_interruptedByEngine &&
            !m_partFile.empty()) {
            std::string why;
            complete = MoveToFreeName(m_partFile, m_path, &why);
            if (!complete) Log()->warn("[cef]: a finished download could not be moved to its path: {}", why);
        }
        if (!m_partFolder.empty()) {
            // The folder this download made, with whatever WebKit left in it.
            std::error_code ignored;
            std::filesystem::remove_all(m_partFolder, ignored);
        }
        if (m_closeHook) {
            std::lock_guard l(m_closeHook->mutex);
            m_closeHook->onCancel = nullptr;
        }
        CefRefPtr<DownloadItemImpl> item = Snapshot(false);
        item->endTime = CefBaseTime::Now();
        item->complete = complete;
        item->canceled = !complete && m_cancelRequested && !m_interruptedByEngine;
        item->interrupted = !complete && !item->canceled;
        if (m_refused || !m_acceptedBy) {
            RecordDownloadEnd(m_browser, item.get(), "refused");
        } else {
            // The end goes to the handler that took the download, also once
            // its browser has closed.
            CefRefPtr<CefDownloadHandler> handler = m_acceptedBy;
            m_acceptedBy = nullptr;
            handler->OnDownloadUpdated(m_browser.get(), item.get(), new Control(shared_from_this()));
            RecordDownloadEnd(m_browser, item.get());
        }
        NotifyEngineEvent();
        // Last: this may be the last reference.
        g_live.erase(shared_from_this());
    }

    static gboolean OnDecide(WebKitDownload*, gchar* suggested, PageDownload* self) { return self->Decide(suggested); }
    static void OnData(WebKitDownload*, guint64 length, PageDownload* self) { self->Received(length); }
    static void OnFailed(WebKitDownload*, GError* error, PageDownload* self) { self->Failed(error); }
    static void OnFinished(WebKitDownload*, PageDownload* self) { self->Finished(); }
    static gboolean OnLimitTimer(gpointer data) {
        auto* self = static_cast<PageDownload*>(data);
        self->CheckLimits();
        return G_SOURCE_CONTINUE;
    }

    // The handler's answer to OnBeforeDownload; released unanswered, it
    // cancels the download.
    class Choice : public CefBeforeDownloadCallback {
    public:
        explicit Choice(std::shared_ptr<PageDownload> download) : m_download(std::move(download)) {}
        ~Choice() override {
            if (!m_answered.exchange(true)) m_download->Abandon();
        }
        void Continue(const CefString& downloadPath, bool) override {
            if (!m_answered.exchange(true)) m_download->Continue(downloadPath.ToString());
        }

    private:
        std::shared_ptr<PageDownload> m_download;
        std::atomic<bool> m_answered{false};
    };

    // The handler's hold on a running download. WebKit cannot pause one.
    class Control : public CefDownloadItemCallback {
    public:
        explicit Control(std::weak_ptr<PageDownload> download) : m_download(std::move(download)) {}
        void Cancel() override {
            std::weak_ptr<PageDownload> weak = m_download;
            RunOnUi([weak] {
                if (auto self = weak.lock()) self->CancelByClient();
            });
        }
        void Pause() override { Log()->info("[cef]: the page engine's downloads cannot be paused"); }
        void Resume() override {}

    private:
        std::weak_ptr<PageDownload> m_download;
    };

    WebKitDownload* m_download;
    const uint32_t m_id;
    const CefBaseTime m_start;
    std::string m_url, m_method;
    CefRefPtr<BrowserImpl> m_browser;
    std::string m_suggested, m_mime, m_disposition;
    int64_t m_total = -1, m_received = 0;
    std::string m_path, m_partFolder, m_partFile;
    CefRefPtr<CefDownloadHandler> m_acceptedBy;
    std::shared_ptr<JobSet::Job> m_closeHook;
    bool m_refused = false, m_cancelRequested = false, m_interruptedByEngine = false;
    bool m_awaitingPath = false;   // WebKit waits for a path
    bool m_scratch = false;        // written where the user never looks, to be thrown away
    bool m_cancelSent = false;
    bool m_failed = false, m_ended = false;
    TransferLimits m_limits;
    std::chrono::steady_clock::time_point m_transferStart, m_lastReport;
    std::deque<std::pair<std::chrono::steady_clock::time_point, int64_t>> m_samples;
    guint m_limitTimer = 0;
};

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    auto pageDownload = std::make_shared<PageDownload>(download);
    g_live.insert(pageDownload);
    pageDownload->Begin();
}

}  // namespace

void RouteDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

void SetViewBrowser(WebKitWebView* view, BrowserImpl* browser) {
    g_object_set_data(G_OBJECT(view), kBrowserKey, browser);
}

size_t CancelWebKitDownloads() {
    size_t cancelled = 0;
    const auto live = g_live;   // a cancel may end one at once
    for (const auto& download : live) cancelled += download->CancelForShutdown() ? 1 : 0;
    return cancelled;
}

bool WebKitDownloadsRunning() { return !g_live.empty(); }

}  // namespace cefimpl
