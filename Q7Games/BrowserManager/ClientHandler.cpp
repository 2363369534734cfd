#include "ClientHandler.h"

#include "NoCase.h"
#include "BinaryResourceProvider.h"
#include "BindingHandler.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "ClientRunner.h"
#include "MainContext.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace Browser {

namespace {

const char kCursorChangeDisabledSwitch[] = "mouse-cursor-change-disabled";
// The platform site's resources are looked at before any later provider.
constexpr int kPlatformSiteProviderOrder = 100;

// Runs `fn` with the handler on the UI thread later. The task holds its own
// reference, so it stays safe when the window has let go of the handler.
// False when there is no UI thread to run it (the engine is not running).
template <class Fn>
bool TryPostToUi(CefRefPtr<ClientHandler> self, Fn fn) {
    return CefPostTask(TID_UI, [self, fn]() mutable { fn(self.get()); });
}

template <class Fn>
void PostToUi(CefRefPtr<ClientHandler> self, Fn fn) {
    if (!TryPostToUi(self, fn))
        LOG_WARN(CLogger::getOutPutMsg("a notification could not be passed to the UI thread"), "ClientHandler");
}

// Names chosen for downloads that are still running. The engine creates
// "<path>.part" only later, on its download thread, so two downloads of one
// name decided together would otherwise both get the same free name and
// write into one file.
std::mutex g_downloadNamesLock;
std::set<std::string> g_reservedDownloadPaths;

// A file name holds at most this many bytes; the engine adds ".part" while
// it writes.
constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kPartSuffixBytes = 5;
// Room for " (NNNNN)".
constexpr size_t kCounterBytes = 8;

enum class NameState { Free, Taken, Unusable };

// Anything at all under that name (a dangling link too) is taken; a name the
// file system cannot even look up is unusable.
NameState StateOf(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::symlink_status(path, error).type();
    if (type == std::filesystem::file_type::not_found)
        return NameState::Free;
    if (type == std::filesystem::file_type::none)
        return NameState::Unusable;
    return NameState::Taken;
}

// `text` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The engine writes "<path>.part" and then moves it to `path`, and it asks
// no question; it interrupts a download whose names are taken rather than
// write over anything. So a name already used in the folder (or chosen for a
// running download) becomes "name (1).ext", "name (2).ext", ... and no two
// downloads share a file. A long name
// is shortened so that the numbered name and ".part" still fit. The chosen
// path is reserved until ReleaseDownloadPath. Empty when no usable name was
// found.
std::string ReserveFreeDownloadPath(const std::string& wanted) {
    constexpr int kMaxAttempts = 10000;
    const std::filesystem::path path(wanted);
    std::string stem = path.stem().string();
    std::string extension = path.extension().string();
    if (extension.size() > kMaxFileNameBytes / 4) {
        stem += extension;
        extension.clear();
    }
    stem = CutUtf8(stem, kMaxFileNameBytes - kPartSuffixBytes - kCounterBytes - extension.size());
    if (stem.empty())
        return std::string();

    std::lock_guard<std::mutex> lock(g_downloadNamesLock);
    for (int i = 0; i <= kMaxAttempts; ++i) {
        const std::string name = i == 0 ? stem + extension : stem + " (" + std::to_string(i) + ")" + extension;
        const std::filesystem::path candidate = path.parent_path() / name;
        const NameState state = StateOf(candidate);
        const NameState partState = StateOf(std::filesystem::path(candidate.string() + ".part"));
        if (state == NameState::Unusable || partState == NameState::Unusable)
            return std::string();
        if (state == NameState::Free && partState == NameState::Free &&
            g_reservedDownloadPaths.insert(candidate.string()).second)
            return candidate.string();
    }
    return std::string();
}

void ReleaseDownloadPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_downloadNamesLock);
    g_reservedDownloadPaths.erase(path);
}

}  // namespace

ClientHandler::ClientHandler(Delegate* delegate, const std::wstring& startUrl) : delegate_(delegate) {
    if (!CCharacterConversion::UnicodeToUtf8(startUrl, startUrl_))
        startUrl_.clear();
    mouseCursorChangeDisabled_ = CefCommandLine::GetGlobalCommandLine()->HasSwitch(kCursorChangeDisabledSwitch);
    // The engine never asks this manager (no resource-request handler is
    // handed out); it only holds the platform site's provider.
    resourceManager_ = new CefResourceManager();
    resourceManager_->AddProvider(new BinaryResourceProvider(CSettings::Get("PlatformSite")),
                                  kPlatformSiteProviderOrder, std::string());
}

ClientHandler::~ClientHandler() {
    // Normally gone with the last browser; a router left behind (the engine
    // ended without closing) must not keep pointers to deleted bridges.
    for (ClientRunner::Binding::BindingHandler* handler : messageHandlerSet_) {
        if (messageRouter_)
            messageRouter_->RemoveHandler(handler);
        delete handler;
    }
    messageHandlerSet_.clear();
    messageRouter_ = nullptr;
}

CefRefPtr<CefBrowser> ClientHandler::GetBrowserById(int browserId) {
    const int id = browserId <= 0 ? mainBrowserId_ : browserId;
    for (const CefRefPtr<CefBrowser>& browser : browserList_) {
        if (browser->GetIdentifier() == id)
            return browser;
    }
    return nullptr;
}

void ClientHandler::DetachDelegate() {
    if (!CefCurrentlyOn(TID_UI)) {
        // Without a UI thread (engine not started or shut down) no
        // notification can run any more, so the detach happens here.
        if (TryPostToUi(this, [](ClientHandler* self) { self->DetachDelegate(); }))
            return;
    }
    delegate_ = nullptr;
}

// ---- notifications --------------------------------------------------------------------

void ClientHandler::NotifyBrowserCreated(CefRefPtr<CefBrowser> browser) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser](ClientHandler* self) { self->NotifyBrowserCreated(browser); });
        return;
    }
    if (delegate_)
        delegate_->OnBrowserCreated(browser);
}

void ClientHandler::NotifyBrowserClosing(CefRefPtr<CefBrowser> browser) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser](ClientHandler* self) { self->NotifyBrowserClosing(browser); });
        return;
    }
    if (delegate_)
        delegate_->OnBrowserClosing(browser);
}

void ClientHandler::NotifyBrowserClosed(CefRefPtr<CefBrowser> browser) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser](ClientHandler* self) { self->NotifyBrowserClosed(browser); });
        return;
    }
    if (delegate_)
        delegate_->OnBrowserClosed(browser);
}

void ClientHandler::NotifyBrowserWindowDestroyed() {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [](ClientHandler* self) { self->NotifyBrowserWindowDestroyed(); });
        return;
    }
    if (delegate_)
        delegate_->OnBrowserWindowDestroyed();
}

void ClientHandler::NotifyAddress(CefRefPtr<CefBrowser> browser, const CefString& url) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, url = CefString(url)](ClientHandler* self) { self->NotifyAddress(browser, url); });
        return;
    }
    if (delegate_)
        delegate_->OnSetAddress(browser, url);
}

void ClientHandler::NotifyTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, title = CefString(title)](ClientHandler* self) { self->NotifyTitle(browser, title); });
        return;
    }
    if (delegate_)
        delegate_->OnSetTitle(browser, title);
}

void ClientHandler::NotifyFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, fullscreen](ClientHandler* self) { self->NotifyFullscreen(browser, fullscreen); });
        return;
    }
    if (delegate_)
        delegate_->OnSetFullscreen(browser, fullscreen);
}

void ClientHandler::NotifyLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                       bool canGoForward) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, isLoading, canGoBack, canGoForward](ClientHandler* self) {
            self->NotifyLoadingState(browser, isLoading, canGoBack, canGoForward);
        });
        return;
    }
    if (delegate_)
        delegate_->OnSetLoadingState(browser, isLoading, canGoBack, canGoForward);
}

void ClientHandler::NotifyNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, url = CefString(url)](ClientHandler* self) { self->NotifyNewTab(browser, url); });
        return;
    }
    if (delegate_)
        delegate_->OnNewTab(browser, url);
}

void ClientHandler::NotifyLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, url = CefString(url)](ClientHandler* self) { self->NotifyLinkDragged(browser, url); });
        return;
    }
    if (delegate_)
        delegate_->OnLinkDragged(browser, url);
}

// ---- client ------------------------------------------------------------------------------

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) {
    if (!messageRouter_)
        return false;
    return messageRouter_->OnProcessMessageReceived(browser, frame, sourceProcess, message);
}

// ---- context menu, display -----------------------------------------------------------------

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
    // The client shows no context menu at all.
    if (model)
        model->Clear();
}

void ClientHandler::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    const CefString& url) {
    if (frame && frame->IsMain())
        NotifyAddress(browser, url);
}

void ClientHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
    NotifyTitle(browser, title);
}

void ClientHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
    NotifyFullscreen(browser, fullscreen);
}

bool ClientHandler::OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) { return false; }

bool ClientHandler::OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                     const CefString& message, const CefString& source, int line) {
    return false;
}

bool ClientHandler::OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, cef_cursor_type_t type,
                                   const CefCursorInfo& customCursorInfo) {
    return mouseCursorChangeDisabled_;
}

// ---- downloads ---------------------------------------------------------------------------

bool ClientHandler::CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url,
                                const CefString& requestMethod) {
    return true;
}

bool ClientHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                     const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) {
    MainContext* context = MainContext::Get();
    // The browser context keeps only the base name of the server's suggestion.
    const std::string path = context ? context->GetDownloadPath(suggestedName.ToString()) : std::string();
    if (path.empty() || !callback) {
        // Without a path the engine cancels the download.
        LOG_WARN(CLogger::getOutPutMsg("no download path; the download is cancelled"), "ClientHandler");
        return false;
    }
    const std::string freePath = ReserveFreeDownloadPath(path);
    if (freePath.empty()) {
        LOG_WARN(CLogger::getOutPutMsg("no usable download file name; the download is cancelled"), "ClientHandler");
        return false;
    }
    callback->Continue(freePath, true);
    return true;
}

void ClientHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                      CefRefPtr<CefDownloadItemCallback> callback) {
    if (!downloadItem)
        return;
    if (downloadItem->IsComplete() || downloadItem->IsCanceled() || downloadItem->IsInterrupted())
        ReleaseDownloadPath(downloadItem->GetFullPath().ToString());
    if (!downloadItem->IsComplete())
        return;
    ClientRunner::Alert(browser, "文件【" + downloadItem->GetFullPath().ToString() + "】 下载完成！");
}

// ---- drag, dialogs, keys -------------------------------------------------------------------

bool ClientHandler::OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                                DragOperationsMask mask) {
    if (!(mask & DRAG_OPERATION_LINK) || !dragData || !dragData->IsLink())
        return false;
    const CefString url = dragData->GetLinkURL();
    if (!url.empty())
        NotifyLinkDragged(browser, url);
    // A dragged link is the owner's to open, never a navigation of this browser.
    return true;
}

bool ClientHandler::OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl,
                               JSDialogType dialogType, const CefString& messageText,
                               const CefString& defaultPromptText, CefRefPtr<CefJSDialogCallback> callback,
                               bool& suppressMessage) {
    return false;
}

bool ClientHandler::OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& messageText,
                                         bool isReload, CefRefPtr<CefJSDialogCallback> callback) {
    // No question is put to the user; the callback is released unanswered.
    return true;
}

bool ClientHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent,
                                  bool* isKeyboardShortcut) {
    return false;
}

bool ClientHandler::OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostToUi(this, [browser, event](ClientHandler* self) {
            if (self->delegate_) self->delegate_->OnBrowserKeyEvent(browser, event);
        });
        return false;
    }
    if (delegate_)
        delegate_->OnBrowserKeyEvent(browser, event);
    // The page keeps the key: the owner only looks at it.
    return false;
}

// ---- life span ---------------------------------------------------------------------------

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popupId,
                                  const CefString& targetUrl, const CefString& targetFrameName,
                                  WindowOpenDisposition targetDisposition, bool userGesture,
                                  const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                  CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                  CefRefPtr<CefDictionaryValue>& extraInfo, bool* noJavascriptAccess) {
    // Popups become tabs of the owner; the engine makes none.
    if (!targetUrl.empty())
        NotifyNewTab(browser, targetUrl);
    return true;
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    if (!messageRouter_) {
        messageRouter_ = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
        // The bridge keeps the main window and registry of this moment.
        MainContext* context = MainContext::Get();
        messageHandlerSet_.insert(new ClientRunner::Binding::BindingHandler(context ? context->mainWindow : nullptr,
                                                                             context ? context->registry : nullptr));
        for (ClientRunner::Binding::BindingHandler* handler : messageHandlerSet_)
            messageRouter_->AddHandler(handler, false);
    }
    if (mainBrowserId_ == -1)
        mainBrowserId_ = browser->GetIdentifier();
    browserList_.push_back(browser);
    NotifyBrowserCreated(browser);
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser) {
    NotifyBrowserClosing(browser);
    // The engine destroys the window right after this returns, so the posted
    // close finds no window and is dropped; a close already under way ignores
    // it anyway.
    if (HWND window = browser->GetHost()->GetWindowHandle())
        PostMessageW(window, WM_CLOSE, 0, 0);
    return false;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    if (messageRouter_)
        messageRouter_->OnBeforeClose(browser);
    for (auto it = browserList_.begin(); it != browserList_.end(); ++it) {
        if ((*it)->IsSame(browser)) {
            browserList_.erase(it);
            break;
        }
    }
    NotifyBrowserClosed(browser);
    if (!browserList_.empty())
        return;

    mainBrowserId_ = -1;
    for (ClientRunner::Binding::BindingHandler* handler : messageHandlerSet_) {
        if (messageRouter_)
            messageRouter_->RemoveHandler(handler);
        delete handler;
    }
    messageHandlerSet_.clear();
    messageRouter_ = nullptr;
    NotifyBrowserWindowDestroyed();
}

// ---- load --------------------------------------------------------------------------------

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                         bool canGoForward) {
    NotifyLoadingState(browser, isLoading, canGoBack, canGoForward);
}

void ClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                TransitionType transitionType) {
    if (delegate_)
        delegate_->OnLoadStart(browser, frame, transitionType);
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString& errorText, const CefString& failedUrl) {
    if (!frame || errorCode == ERR_ABORTED)
        return;
    const std::string failed = failedUrl.ToString();
    if (errorCode == ERR_UNKNOWN_URL_SCHEME) {
        // An address for another program (a music player's link): the page
        // stays. While a navigation fails the frame may still show the old
        // page, so the failed address decides.
        if (jov::text::StartsWithNoCase(failed, "spotify:") || jov::text::StartsWithNoCase(frame->GetURL().ToString(), "spotify:"))
            return;
    }
    ClientRunner::LoadErrorPage(frame, failed, errorCode, errorText.ToString());
}

// ---- request -----------------------------------------------------------------------------

bool ClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect) {
    if (messageRouter_)
        messageRouter_->OnBeforeBrowse(browser, frame);
    return false;
}

bool ClientHandler::OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString& targetUrl, WindowOpenDisposition targetDisposition,
                                     bool userGesture) {
    if (!targetUrl.empty())
        NotifyNewTab(browser, targetUrl);
    return true;
}

CefRefPtr<CefResourceRequestHandler> ClientHandler::GetResourceRequestHandler(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool isNavigation,
    bool isDownload, const CefString& requestInitiator, bool& disableDefaultHandling) {
    // Called on the network thread: touches nothing.
    return nullptr;
}

bool ClientHandler::GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& originUrl, bool isProxy,
                                       const CefString& host, int port, const CefString& realm,
                                       const CefString& scheme, CefRefPtr<CefAuthCallback> callback) {
    return false;
}

bool ClientHandler::OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t certError,
                                       const CefString& requestUrl, CefRefPtr<CefSSLInfo> sslInfo,
                                       CefRefPtr<CefCallback> callback) {
    // The callback is not run: returning false cancels the request.
    if (CefRefPtr<CefFrame> mainFrame = browser ? browser->GetMainFrame() : nullptr)
        ClientRunner::LoadErrorPage(mainFrame, requestUrl.ToString(), certError, "Certificate Error!");
    return false;
}

bool ClientHandler::OnSelectClientCertificate(CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host,
                                              int port, const std::vector<CefRefPtr<CefX509Certificate>>& certificates,
                                              CefRefPtr<CefSelectClientCertificateCallback> callback) {
    return false;
}

bool ClientHandler::OnRenderProcessUnresponsive(CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefUnresponsiveProcessCallback> callback) {
    return false;
}

void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status,
                                              int errorCode, const CefString& errorString) {
    if (messageRouter_)
        messageRouter_->OnRenderProcessTerminated(browser);
}

}  // namespace Browser
