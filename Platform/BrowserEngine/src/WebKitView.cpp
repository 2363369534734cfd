// Pages on the desktop: a WebKitWebView in the browser's window.
//
// WebKit runs the pages in its own sandboxed web processes. What the engine's
// renderer side needs of a page (its frames, their script contexts, the
// router's page functions) comes from the page bridge, a web-process
// extension (pagebridge/PageBridge.cpp) that installs the page functions in
// every frame and speaks with the view (pagebridge/PageBridgeProtocol.h).
// The renderer side itself (the client's render-process handler and its
// router) runs here, on the UI thread, against a context object standing for
// the page's: a query is judged by the frame and the document that really
// sent it, as the extension reports them.
#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <optional>

#include "DesktopKeys.h"
#include "NativeView.h"
#include "PageBridgeProtocol.h"
#include "PageView.h"
#include "TestPageImpl.h"
#include "WebKitContexts.h"
#include "WebKitErrors.h"
#include "windows.h"

namespace cefimpl {

namespace {

namespace protocol = pagebridge;

constexpr char kBridgeFolder[] = "pagebridge";

// Where the page bridge lies: beside this library, in its own folder (WebKit
// loads every module of the folder it is given).
std::string BridgeFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&BridgeFolder), &info) || !info.dli_fname) return std::string();
    return (std::filesystem::path(info.dli_fname).parent_path() / kBridgeFolder).string();
}

// One WebKit context per storage folder of a request context, so cookies,
// caches and local storage stay apart as the request contexts are. Made on the
// UI thread; the set of folders is read by the cookie managers from any.
std::mutex g_contextsMutex;
std::map<std::string, WebKitWebContext*> g_contexts;

WebKitWebContext* NewWebContext(const std::string& folder) {
    WebKitWebsiteDataManager* data;
    if (folder.empty()) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        const std::string base = (std::filesystem::path(folder) / "WebKit").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               (base + "/cache").c_str(), nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     (base + "/cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Pages run in bubblewrap's sandbox; only WebKit's own switch for test
    // machines (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS) turns it off.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    const auto [query, cancel] = PageFunctionNames();
    webkit_web_context_set_web_extensions_directory(context, BridgeFolder().c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, protocol::Parameters(protocol::PageFunctions{query, cancel}));
    // WebKit's own downloads never choose a file: the browser's handler does.
    RouteDownloads(context);
    return context;
}

WebKitWebContext* WebContextFor(CefRefPtr<CefRequestContext> requestContext) {
    if (!requestContext) requestContext = CefRequestContext::GetGlobalContext();
    return WebContextForFolder(requestContext ? requestContext->GetCachePath().ToString() : std::string());
}

// The answer to a script dialog the client took: given once, on the UI
// thread; a callback released unanswered answers as the engine's own dialog
// would have been dismissed (a before-unload question: leave).
class DialogCallback : public CefJSDialogCallback {
public:
    // Holds the dialog open (WebKit's asynchronous answer) until answered.
    explicit DialogCallback(WebKitScriptDialog* dialog) : m_dialog(webkit_script_dialog_ref(dialog)) {}
    ~DialogCallback() override {
        const bool leave = webkit_script_dialog_get_dialog_type(m_dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
        Answer(leave, std::string());
    }
    void Continue(bool success, const CefString& userInput) override { Answer(success, userInput.ToString()); }

private:
    void Answer(bool success, const std::string& input) {
        if (m_answered.exchange(true)) return;
        WebKitScriptDialog* dialog = m_dialog;
        // Always later: closed inside its own signal, WebKit would lose the
        // dialog it is still emitting.
        PostUi([dialog, success, input] {
            switch (webkit_script_dialog_get_dialog_type(dialog)) {
                case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                    webkit_script_dialog_confirm_set_confirmed(dialog, success);
                    break;
                case WEBKIT_SCRIPT_DIALOG_PROMPT:
                    if (success) webkit_script_dialog_prompt_set_text(dialog, input.c_str());
                    break;
                default:
                    break;
            }
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
        });
    }
    WebKitScriptDialog* m_dialog;
    std::atomic<bool> m_answered{false};
};

template <class M>
void SendToPage(WebKitWebView* view, const M& m) {
    WebKitUserMessage* message = webkit_user_message_new(M::kName, protocol::Parameters(m));
    webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
}

class WebKitView final : public PageView {
public:
    WebKitView(BrowserImpl* browser, HWND hwnd, WebKitWebView* view)
        : m_browser(browser), m_hwnd(hwnd), m_live(std::make_shared<WebKitWebView*>(view)) {
        SetViewBrowser(view, browser);
        g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
        g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
        g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), this);
        g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
        g_signal_connect(view, "user-message-received", G_CALLBACK(OnPageMessage), this);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessGone), this);
        g_signal_connect(view, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
        g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), this);
        g_signal_connect(view, "key-release-event", G_CALLBACK(OnKey), this);
        g_signal_connect(view, "button-press-event", G_CALLBACK(OnSideButton), this);
        g_signal_connect(view, "button-release-event", G_CALLBACK(OnSideButton), this);
    }
    ~WebKitView() override { Close(); }

    void Load(CefRefPtr<FrameImpl> frame, uint64_t, const std::string& url, CefRefPtr<CefRequest> request) override {
        WebKitWebView* view = View();
        if (!view) return;
        if (!frame->IsMain()) {
            // A frame's own load goes through its document.
            RunScript(frame, "window.location.assign(" + JsonString(url) + ");", std::string(), 0);
            return;
        }
        const FetchRequest fetch = FetchRequestOf(request);
        if (fetch.method != "GET") {
            Log()->warn("[cef]: the page engine loads addresses with GET only; a {} navigation was not loaded",
                        fetch.method);
            m_browser->PageFailed(ERR_METHOD_NOT_SUPPORTED, url);
            return;
        }
        WebKitURIRequest* uriRequest = webkit_uri_request_new(url.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
            for (const auto& [name, value] : fetch.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        m_ownLoad = url;   // already let through by OnBeforeBrowse
        m_quietLoad = false;
        webkit_web_view_load_request(view, uriRequest);
        g_object_unref(uriRequest);
    }

    void Stop(CefRefPtr<FrameImpl> frame) override {
        WebKitWebView* view = View();
        if (view && frame->IsMain() && webkit_web_view_is_loading(view)) webkit_web_view_stop_loading(view);
    }

    void RunScript(CefRefPtr<FrameImpl> frame, const std::string& code, const std::string& scriptUrl,
                   int startLine) override {
        WebKitWebView* view = View();
        if (!view) return;
        if (frame->IsMain()) {
            webkit_web_view_evaluate_javascript(view, code.c_str(), static_cast<gssize>(code.size()), nullptr,
                                                scriptUrl.empty() ? nullptr : scriptUrl.c_str(), nullptr, nullptr,
                                                nullptr);
            return;
        }
        const guint64 key = FrameKeyOf(frame);
        if (!key) {
            Log()->info("[cef]: a script for a frame the page no longer has was dropped");
            return;
        }
        SendToPage(view, protocol::Script{key, code, scriptUrl, startLine});
    }

    bool MoveInHistory(HistoryAction action) override {
        WebKitWebView* view = View();
        if (!view) return true;
        m_quietLoad = false;
        switch (action) {
            case HistoryAction::Back: webkit_web_view_go_back(view); break;
            case HistoryAction::Forward: webkit_web_view_go_forward(view); break;
            case HistoryAction::Reload: webkit_web_view_reload(view); break;
            case HistoryAction::New: return false;
        }
        return true;
    }
    bool CanGoBack(bool* can) override {
        *can = m_canGoBack;
        return true;
    }
    bool CanGoForward(bool* can) override {
        *can = m_canGoForward;
        return true;
    }
    void SetZoomLevel(double level) override {
        // The engine's levels are steps of 20 %.
        if (WebKitWebView* view = View()) webkit_web_view_set_zoom_level(view, std::pow(1.2, level));
    }
    void SetFocus(bool focus) override {
        // The window focus decides the toolkit focus: the page gets the keys
        // while its window has the focus.
        if (View() && focus) ::SetFocus(m_hwnd);
    }
    bool SendKey(const CefKeyEvent&) override {
        Log()->info("[cef]: keys sent by the client do not reach a page on the desktop; the person's keys do");
        return false;
    }

    void Close() override {
        WebKitWebView* view = View();
        if (!view) return;
        *m_live = nullptr;
        g_signal_handlers_disconnect_by_data(view, this);
        SetViewBrowser(view, nullptr);
        JovDetachNativeView(m_hwnd);
        m_contexts.clear();
        gtk_widget_destroy(GTK_WIDGET(view));
        g_object_unref(view);
    }

private:
    struct Document {
        CefRefPtr<V8ContextImpl> context;
        CefRefPtr<FrameImpl> frame;
        guint64 frameKey = 0;
        std::map<guint64, int> requests;   // the page's request id -> the router's
    };

    WebKitWebView* View() const { return *m_live; }

    static std::string JsonString(const std::string& text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }

    guint64 FrameKeyOf(const CefRefPtr<FrameImpl>& frame) {
        for (auto& [id, doc] : m_contexts) {
            if (doc.frame == frame) return doc.frameKey;
        }
        return 0;
    }

    void UpdateHistory() {
        if (WebKitWebView* view = View()) {
            m_canGoBack = webkit_web_view_can_go_back(view);
            m_canGoForward = webkit_web_view_can_go_forward(view);
        }
    }

    // ---- signals ----

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, WebKitView* self) {
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri ? uri : "";
        if (self->m_quietLoad) {
            // The engine's page for a page whose process ended.
            if (event == WEBKIT_LOAD_FINISHED) self->m_quietLoad = false;
            self->UpdateHistory();
            return;
        }
        switch (event) {
            case WEBKIT_LOAD_STARTED: {
                self->m_failed = false;
                const bool own = !self->m_ownLoad.empty() && self->m_ownLoad == url;
                self->m_ownLoad.clear();   // asked through the engine: the handlers already agreed
                if (!own && self->StoppedBeforeBrowse(url, false)) break;
                self->m_browser->PageStarted(url);
                break;
            }
            case WEBKIT_LOAD_REDIRECTED:
                self->StoppedBeforeBrowse(url, true);
                break;
            case WEBKIT_LOAD_COMMITTED:
                self->UpdateHistory();
                self->m_browser->PageCommitted(url);
                break;
            case WEBKIT_LOAD_FINISHED: {
                self->UpdateHistory();
                if (self->m_failed) break;   // reported as an error
                int status = 200;
                if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
                    if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
                        status = static_cast<int>(webkit_uri_response_get_status_code(response));
                    }
                }
                self->m_browser->PageFinished(status);
                break;
            }
            default:
                break;
        }
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, WebKitView* self) {
        if (self->m_quietLoad) {
            self->m_quietLoad = false;
            return TRUE;
        }
        self->m_failed = true;
        const int code = ErrorCodeOf(error);
        Log()->info("[cef]: a load failed ({} {}: {}): {}", error ? g_quark_to_string(error->domain) : "",
                    error ? error->code : 0, error && error->message ? error->message : "", CefGetErrorName(code));
        const std::string url = uri ? uri : "";
        // A load the engine replaced or stopped was reported when it did;
        // one stopped otherwise still ends the navigation.
        CefRefPtr<FrameImpl> main = self->m_browser->MainFrameImpl();
        if (code == ERR_ABORTED && !(main && main->navigating && main->navUrl == url)) return TRUE;
        self->m_browser->PageFailed(code, url);
        return TRUE;   // the client shows its own error page
    }

    static gboolean OnTlsErrors(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                WebKitView* self) {
        self->m_failed = true;
        self->m_browser->PageCertificateError(CertificateErrorOf(flags), uri ? uri : "",
                                              "the server's certificate does not verify");
        return TRUE;
    }

    static void OnTitle(WebKitWebView* view, GParamSpec*, WebKitView* self) {
        const char* title = webkit_web_view_get_title(view);
        if (title && *title) self->m_browser->PageTitle(title);
    }

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   WebKitView* self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string url = webkit_uri_request_get_uri(request);
        const bool gesture = webkit_navigation_action_is_user_gesture(action);
        CefRefPtr<FrameImpl> main = self->m_browser->MainFrameImpl();
        if (!main) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // New windows are the client's to open (tabs or windows of its own).
            const char* target = webkit_navigation_action_get_frame_name(action);
            const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
            webkit_policy_decision_ignore(decision);
            self->m_browser->OpenPopup(main, url, target ? target : "",
                                       link ? CEF_WOD_NEW_FOREGROUND_TAB : CEF_WOD_NEW_POPUP, gesture);
            return TRUE;
        }
        // The page's own navigations are asked about when the main frame
        // starts or is redirected (load-changed): WebKit does not tell a
        // frame's navigation from the main frame's here.
        return FALSE;
    }

    // A main-frame navigation the engine did not start (a link, a script, a
    // redirect): the request handler may stop it; false when it goes on.
    bool StoppedBeforeBrowse(const std::string& url, bool redirect) {
        CefRefPtr<CefFrame> main = m_browser->GetMainFrame();
        CefRefPtr<CefClient> client = m_browser->Client();
        CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr;
        if (!handler || !main) return false;
        if (!handler->OnBeforeBrowse(m_browser, main, MakeRequest(url, TT_LINK, RT_MAIN_FRAME), false, redirect)) {
            return false;
        }
        if (WebKitWebView* view = View()) webkit_web_view_stop_loading(view);
        if (auto load = client->GetLoadHandler()) {
            load->OnLoadError(m_browser, main, ERR_ABORTED, std::string("net::") + CefGetErrorName(ERR_ABORTED), url);
        }
        return true;
    }

    // What the main frame cannot show, or the server says to keep, is
    // downloaded by the engine's own downloads; an address only the page
    // engine can read (blob:) by the page engine's. Both go through the
    // client's download handler, as every frame's downloads do.
    gboolean DecideResponse(WebKitResponsePolicyDecision* decision) {
        if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
        const char* uri = webkit_uri_response_get_uri(response);
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        const bool attachment = disposition && Lower(disposition).rfind("attachment", 0) == 0;
        if (!uri || (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision))) return FALSE;
        const std::string scheme = Lower(std::string(uri).substr(0, std::string(uri).find(':')));
        if (scheme != "http" && scheme != "https" && scheme != "data") {
            webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
            return TRUE;
        }
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        CefRefPtr<BrowserImpl> browser(m_browser);
        // The navigation ends here, as one that became a download does.
        m_browser->PageFailed(ERR_ABORTED, uri);
        StartDownloadFor(browser, uri);
        return TRUE;
    }

    // alert, confirm, prompt and before-unload go to the client's dialog
    // handler first; what it does not take, WebKit shows itself.
    static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, WebKitView* self) {
        CefRefPtr<CefClient> client = self->m_browser->Client();
        CefRefPtr<CefJSDialogHandler> handler = client ? client->GetJSDialogHandler() : nullptr;
        if (!handler) return FALSE;
        const char* message = webkit_script_dialog_get_message(dialog);
        CefRefPtr<CefBrowser> browser(self->m_browser);
        const WebKitScriptDialogType kind = webkit_script_dialog_get_dialog_type(dialog);
        if (kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            CefRefPtr<DialogCallback> callback = new DialogCallback(dialog);
            return handler->OnBeforeUnloadDialog(browser, message ? message : "", false, callback.get()) ? TRUE : FALSE;
        }
        JSDialogType type = JSDIALOGTYPE_ALERT;
        if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM) type = JSDIALOGTYPE_CONFIRM;
        if (kind == WEBKIT_SCRIPT_DIALOG_PROMPT) type = JSDIALOGTYPE_PROMPT;
        const char* prompt = kind == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
        const char* uri = webkit_web_view_get_uri(view);
        bool suppress = false;
        CefRefPtr<DialogCallback> callback = new DialogCallback(dialog);
        if (handler->OnJSDialog(browser, uri ? uri : "", type, message ? message : "", prompt ? prompt : "",
                                callback.get(), suppress)) {
            return TRUE;
        }
        if (suppress) {
            callback->Continue(false, CefString());
            return TRUE;
        }
        return FALSE;
    }

    // The client edits the menu as the engine offers it; an emptied menu is
    // not shown.
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, WebKitView* self) {
        CefRefPtr<CefClient> client = self->m_browser->Client();
        CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
        if (!handler) return FALSE;
        CefRefPtr<CefMenuModel> model = MakeMenuModel();
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
            auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
            if (webkit_context_menu_item_is_separator(entry)) {
                model->AddSeparator();
                continue;
            }
            GtkAction* action = nullptr;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            action = webkit_context_menu_item_get_action(entry);
            const char* label = action ? gtk_action_get_label(action) : nullptr;
            G_GNUC_END_IGNORE_DEPRECATIONS
            model->AddItem(MENU_ID_USER_FIRST + static_cast<int>(webkit_context_menu_item_get_stock_action(entry)),
                           label ? label : "");
        }
        gdouble x = 0, y = 0;
        if (event) gdk_event_get_coords(event, &x, &y);
        const char* link = hit && webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit)
                                                                                : nullptr;
        const char* uri = webkit_web_view_get_uri(view);
        handler->OnBeforeContextMenu(self->m_browser, self->m_browser->GetMainFrame(),
                                     MakeContextMenuParams(static_cast<int>(x), static_cast<int>(y), link ? link : "",
                                                           uri ? uri : ""),
                                     model);
        return model->GetCount() == 0 ? TRUE : FALSE;
    }

    static void OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, WebKitView* self) {
        Log()->warn("[cef]: a page's web process ended ({})",
                    reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "ended by the client");
        self->m_contexts.clear();
        self->m_quietLoad = false;
        self->m_browser->ReleaseContexts(true);
        CefRefPtr<CefClient> client = self->m_browser->Client();
        if (auto request = client ? client->GetRequestHandler() : nullptr) {
            request->OnRenderProcessTerminated(self->m_browser, TS_PROCESS_CRASHED, -1, "the page's process ended");
        }
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) self->BringBack();
    }

    // Without its process the page is a picture: it is loaded again (in a
    // new process) once; when it ends again soon after, a page saying so is
    // shown instead, so a page that ends its process every time never loops.
    void BringBack() {
        WebKitWebView* view = View();
        if (!view) return;
        const auto now = std::chrono::steady_clock::now();
        const bool again = m_lastBroughtBack && now - *m_lastBroughtBack < kGoneAgainWithin;
        m_lastBroughtBack = now;
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri ? uri : "";
        std::weak_ptr<WebKitWebView*> live = m_live;
        WebKitView* self = this;
        // Not inside WebKit's own signal.
        PostUi([live, self, again, url] {
            auto view = live.lock();
            if (!view || !*view) return;
            if (!again && !url.empty()) {
                Log()->info("[cef]: the page is loaded again in a new web process");
                webkit_web_view_reload(*view);
                return;
            }
            self->ShowProcessGonePage(*view, url);
        });
    }

    // The engine's own page, in a new process; its load is not the client's
    // (no load events), as the page it stands for is still the address.
    void ShowProcessGonePage(WebKitWebView* view, const std::string& url) {
        Log()->warn("[cef]: the page's web process ended again; the page is not loaded again by itself");
        const std::string link = HtmlText(url);
        const std::string html =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(kProcessGoneTitle) +
            "</title></head><body style=\"font-family:sans-serif;margin:40px\"><h3>" + kProcessGoneTitle +
            "</h3><p>The page ended unexpectedly.</p>" +
            (url.empty() ? std::string() : "<p><a href=\"" + link + "\">Load the page again</a></p>") +
            "</body></html>";
        m_quietLoad = true;
        webkit_web_view_load_alternate_html(view, html.c_str(), url.empty() ? "about:blank" : url.c_str(), nullptr);
    }

    static std::string HtmlText(const std::string& text) {
        std::string out;
        for (char c : text) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default: out += c;
            }
        }
        return out;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* key, WebKitView* self) {
        CefRefPtr<CefClient> client = self->m_browser->Client();
        CefRefPtr<CefKeyboardHandler> keyboard = client ? client->GetKeyboardHandler() : nullptr;
        if (!keyboard) return FALSE;
        CefKeyEvent event;
        event.type = key->type == GDK_KEY_RELEASE ? KEYEVENT_KEYUP : KEYEVENT_RAWKEYDOWN;
        event.windows_key_code = static_cast<int>(platform_keys::VirtualKeyOfKeyEvent(key));
        event.native_key_code = static_cast<int>(key->hardware_keycode);
        event.character = static_cast<char16_t>(gdk_keyval_to_unicode(key->keyval));
        event.unmodified_character = event.character;
        uint32_t modifiers = 0;
        if (key->state & GDK_SHIFT_MASK) modifiers |= EVENTFLAG_SHIFT_DOWN;
        if (key->state & GDK_CONTROL_MASK) modifiers |= EVENTFLAG_CONTROL_DOWN;
        if (key->state & GDK_MOD1_MASK) modifiers |= EVENTFLAG_ALT_DOWN;
        event.modifiers = modifiers;
        MSG msg{};
        msg.hwnd = self->m_hwnd;
        msg.message = event.type == KEYEVENT_KEYUP ? WM_KEYUP : WM_KEYDOWN;
        msg.wParam = static_cast<WPARAM>(event.windows_key_code);
        bool shortcut = false;
        CefRefPtr<CefBrowser> browser(self->m_browser);
        if (keyboard->OnPreKeyEvent(browser, event, &msg, &shortcut)) return TRUE;
        keyboard->OnKeyEvent(browser, event, &msg);
        return FALSE;   // the page gets the key
    }

    // The mouse's side buttons (back 8, forward 9) move in the page's
    // history on their release, as a browser's do; WebKit leaves them unused.
    static gboolean OnSideButton(GtkWidget*, GdkEventButton* event, WebKitView* self) {
        if (event->button != 8 && event->button != 9) return FALSE;
        if (event->type == GDK_BUTTON_RELEASE) {
            if (event->button == 8)
                self->m_browser->GoBack();
            else
                self->m_browser->GoForward();
        }
        return TRUE;
    }

    // ---- the page bridge ----

    static gboolean OnPageMessage(WebKitWebView*, WebKitUserMessage* message, WebKitView* self) {
        const char* name = webkit_user_message_get_name(message);
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (!name || !parameters) return FALSE;
        if (protocol::Context m; protocol::Read(name, parameters, m)) {
            self->OnDocument(m.frame, m.context, m.url, m.main, m.frameName);
        } else if (protocol::Query m; protocol::Read(name, parameters, m)) {
            self->OnQuery(m.context, m.request, m.persistent, m.function, m.text);
        } else if (protocol::Cancel m; protocol::Read(name, parameters, m)) {
            self->OnCancel(m.context, m.request, m.function);
        } else {
            Log()->warn("[cef]: a page sent a message the engine does not know; it was dropped");
        }
        return TRUE;
    }

    void OnDocument(guint64 frameKey, guint64 contextKey, const std::string& url, bool main, const std::string& name) {
        if (!main && m_contexts.size() >= kMaxDocuments) {
            // A page making frames without end: later ones get no bridge.
            if (!m_saidTooManyFrames) Log()->warn("[cef]: a page has more than {} frames; later ones get no page functions", kMaxDocuments);
            m_saidTooManyFrames = true;
            return;
        }
        CefRefPtr<FrameImpl> frame =
            main ? m_browser->MainFrameImpl() : m_browser->PageSubFrame(std::to_string(frameKey), name);
        if (!frame) return;
        // The frame's earlier document (and, for the main frame, every other
        // frame's) is gone.
        for (auto it = m_contexts.begin(); it != m_contexts.end();) {
            if (it->second.frame == frame || (main && !it->second.frame->IsMain())) it = m_contexts.erase(it);
            else ++it;
        }
        CefRefPtr<V8ContextImpl> context = m_browser->PageContextCreated(frame, url);
        if (!context) return;
        Document& doc = m_contexts[contextKey];
        doc.context = context;
        doc.frame = frame;
        doc.frameKey = frameKey;
    }

    void OnQuery(guint64 contextKey, guint64 requestKey, bool persistent, const std::string& function,
                 const std::string& text) {
        auto it = m_contexts.find(contextKey);
        if (it == m_contexts.end() || !IsCurrentDocument(it->second.frame.get(), it->second.context->Id())) {
            Log()->info("[cef]: a query of a document that is gone was dropped");
            return;
        }
        if (it->second.requests.size() >= protocol::kMaxPendingQueries) {
            Answer(m_live, contextKey, requestKey, false, std::string(), protocol::kCodeTooLarge,
                   protocol::kTooManyWaitingText);
            return;
        }
        PageQueryFunction query = it->second.context->FindQuery(function);
        std::weak_ptr<WebKitWebView*> live = m_live;
        if (!query) {
            Answer(live, contextKey, requestKey, false, std::string(), protocol::kCodeNotTaken,
                   protocol::kNotTakenText);
            return;
        }
        WebKitView* self = this;
        QueryAnswer answer = [live, self, contextKey, requestKey, persistent](int, bool success,
                                                                             const std::string& response, int code,
                                                                             const std::string& message) {
            if (!Answer(live, contextKey, requestKey, success, response, code, message)) return;
            if (!success || !persistent) {
                auto doc = self->m_contexts.find(contextKey);
                if (doc != self->m_contexts.end()) doc->second.requests.erase(requestKey);
            }
        };
        const int routerId = query(text, persistent, answer);
        it = m_contexts.find(contextKey);   // the handlers may have navigated meanwhile
        if (routerId > 0 && it != m_contexts.end()) it->second.requests[requestKey] = routerId;
    }

    void OnCancel(guint64 contextKey, guint64 requestKey, const std::string& function) {
        auto it = m_contexts.find(contextKey);
        if (it == m_contexts.end()) return;
        auto request = it->second.requests.find(requestKey);
        if (request == it->second.requests.end()) return;
        const int routerId = request->second;
        it->second.requests.erase(request);
        if (PageCancelFunction cancel = it->second.context->FindCancel(function)) cancel(routerId);
    }

    // Sends an answer to the page; false once the view is gone.
    static bool Answer(const std::weak_ptr<WebKitWebView*>& live, guint64 contextKey, guint64 requestKey, bool success,
                       const std::string& response, int code, const std::string& message) {
        auto view = live.lock();
        if (!view || !*view) return false;
        SendToPage(*view, protocol::Answer{contextKey, requestKey, success, response, code, message});
        return true;
    }

    // Frames of one page that get the page functions (waiting queries are
    // bounded by the protocol).
    static constexpr size_t kMaxDocuments = 1024;
    // A page whose process ends again this soon after it was brought back
    // is not loaded again by itself.
    static constexpr std::chrono::seconds kGoneAgainWithin{30};
    static constexpr char kProcessGoneTitle[] = "This page stopped working";

    BrowserImpl* m_browser;   // owns the view
    HWND m_hwnd;
    bool m_saidTooManyFrames = false;
    std::shared_ptr<WebKitWebView*> m_live;   // null once closed
    std::string m_ownLoad;
    bool m_failed = false;
    bool m_quietLoad = false;   // the engine's own page is loading
    std::optional<std::chrono::steady_clock::time_point> m_lastBroughtBack;
    std::atomic<bool> m_canGoBack{false}, m_canGoForward{false};
    std::map<guint64, Document> m_contexts;   // the page's live documents by context key
};

}  // namespace

WebKitWebContext* WebContextForFolder(const std::string& folder) {
    std::lock_guard l(g_contextsMutex);
    auto it = g_contexts.find(folder);
    if (it != g_contexts.end()) return it->second;
    return g_contexts[folder] = NewWebContext(folder);
}

bool HasWebContextFor(const std::string& folder) {
    std::lock_guard l(g_contextsMutex);
    return g_contexts.count(folder) > 0;
}

void ReleaseWebContexts() {
    std::map<std::string, WebKitWebContext*> contexts;
    {
        std::lock_guard l(g_contextsMutex);
        contexts.swap(g_contexts);
    }
    // Views still open hold their own reference.
    for (auto& [folder, context] : contexts) g_object_unref(context);
}

// Whether WebKit can start its web processes in their sandbox here. Where
// bubblewrap cannot start at all (a chroot, some containers) WebKit would end
// the whole program at the first page; the pages are not shown instead.
bool SandboxCanStart() {
    // Asked once for each bubblewrap found (the UI thread waits for it).
    static std::map<std::string, bool> known;
    const auto probe = [] {
        gchar* bwrap = g_find_program_in_path("bwrap");
        if (!bwrap) return true;   // WebKit says itself what it misses
        const gchar* argv[] = {bwrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                               "--unshare-pid", "--die-with-parent", "true", nullptr};
        gint status = -1;
        GError* error = nullptr;
        const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                          static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                          nullptr, nullptr, nullptr, nullptr, &status, &error);
        g_free(bwrap);
        if (error) g_error_free(error);
        return ran && g_spawn_check_wait_status(status, nullptr);
    };
    // The machine's owner turned it off for WebKit itself.
    if (const char* off = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"); off && *off) return true;
    gchar* found = g_find_program_in_path("bwrap");
    const std::string key = found ? found : "";
    g_free(found);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, probe()).first;
    return it->second;
}

std::unique_ptr<PageView> CreateWebKitView(BrowserImpl* browser, HWND hwnd, CefRefPtr<CefRequestContext> context,
                                          const CefBrowserSettings&) {
    if (!JovOnDesktopThread() || !hwnd) return nullptr;
    if (!SandboxCanStart()) {
        static std::once_flag said;
        std::call_once(said, [] {
            std::fprintf(stderr, "pages: the page engine's sandbox (bubblewrap) cannot start on this machine; "
                                 "pages are fetched but not shown\n");
            Log()->error("[cef]: the page engine's sandbox (bubblewrap) cannot start on this machine; pages are "
                         "fetched but not shown");
        });
        return nullptr;
    }
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(WebContextFor(context)));
    g_object_ref_sink(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    const std::string agent = UserAgent().ToString();
    if (!agent.empty()) webkit_settings_set_user_agent(settings, agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Back and forward load a page afresh: a document restored from the
    // back-forward cache would keep page functions whose document the
    // router let go when the page was left, so its queries reach nobody.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (!JovAttachNativeView(hwnd, view)) {
        Log()->warn("[cef]: the page view could not be placed in its window; the browser stays headless");
        gtk_widget_destroy(GTK_WIDGET(view));
        g_object_unref(view);
        return nullptr;
    }
    gtk_widget_show(GTK_WIDGET(view));
    return std::make_unique<WebKitView>(browser, hwnd, view);
}

}  // namespace cefimpl
