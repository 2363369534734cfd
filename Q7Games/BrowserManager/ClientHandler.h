// The client object the browser engine calls for everything that happens in
// the browsers of one BrowserWindow: creation and closing, address, title,
// loading and full-screen changes, popups (they become new tabs), downloads
// (to the user's Documents folder), dragged links, dialogs, load and
// certificate errors (the load-error page), and the process messages that
// carry page requests to the message router and its page bridge.
//
// It keeps the list of its browsers and which one is the main one (the
// first created while the list was empty), and passes notifications to its
// delegate (the BrowserWindow) always on the UI thread.
#pragma once

#include "BrowserEngine.h"

#include <list>
#include <memory>
#include <set>
#include <string>

namespace Browser {

namespace ClientRunner::Binding {
class BindingHandler;
}

class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDisplayHandler,
                      public CefDownloadHandler,
                      public CefDragHandler,
                      public CefJSDialogHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRequestHandler,
                      public CefResourceRequestHandler {
public:
    // Implemented by BrowserWindow. Called on the UI thread only.
    class Delegate {
    public:
        virtual void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) = 0;
        virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
        virtual void OnBrowserClosing(CefRefPtr<CefBrowser> browser) = 0;
        virtual void OnBrowserClosed(CefRefPtr<CefBrowser> browser) = 0;
        virtual void OnBrowserWindowDestroyed() = 0;
        virtual void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) = 0;
        virtual void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) = 0;
        virtual void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) = 0;
        virtual void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                       bool canGoForward) = 0;
        // Slots kept for notifications this handler does not raise.
        virtual void OnReservedNotification9(CefRefPtr<CefBrowser> browser, int value) = 0;
        virtual void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) = 0;
        // A key event that the page has seen (the client's hot keys act on it).
        virtual void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) = 0;
        virtual void OnReservedNotification12(CefRefPtr<CefBrowser> browser, int value) = 0;
        virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 TransitionType transitionType) = 0;

    protected:
        virtual ~Delegate() = default;
    };

    // Reads the switch "mouse-cursor-change-disabled" of the process's
    // command line. `startUrl` is UTF-16 here and kept as UTF-8.
    ClientHandler(Delegate* delegate, const std::wstring& startUrl);
    ~ClientHandler() override;

    ClientHandler(const ClientHandler&) = delete;
    ClientHandler& operator=(const ClientHandler&) = delete;

    // The browser of `browserId` (0 or less: the main browser), or null.
    CefRefPtr<CefBrowser> GetBrowserById(int browserId);
    // Every browser of this handler, in creation order.
    const std::list<CefRefPtr<CefBrowser>>& GetBrowserList() const { return browserList_; }
    int GetMainBrowserId() const { return mainBrowserId_; }
    const std::string& GetStartUrl() const { return startUrl_; }
    // Later notifications no longer reach the delegate. Posts itself to the
    // UI thread when called elsewhere.
    void DetachDelegate();

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

    // CefContextMenuHandler
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;

    // CefDisplayHandler
    void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) override;
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                          const CefString& source, int line) override;
    bool OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, cef_cursor_type_t type,
                        const CefCursorInfo& customCursorInfo) override;

    // CefDownloadHandler
    bool CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& requestMethod) override;
    bool OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                          const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                           CefRefPtr<CefDownloadItemCallback> callback) override;

    // CefDragHandler
    bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                     DragOperationsMask mask) override;

    // CefJSDialogHandler
    bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl, JSDialogType dialogType,
                    const CefString& messageText, const CefString& defaultPromptText,
                    CefRefPtr<CefJSDialogCallback> callback, bool& suppressMessage) override;
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& messageText, bool isReload,
                              CefRefPtr<CefJSDialogCallback> callback) override;

    // CefKeyboardHandler
    bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent,
                       bool* isKeyboardShortcut) override;
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent) override;

    // CefLifeSpanHandler
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popupId,
                       const CefString& targetUrl, const CefString& targetFrameName,
                       WindowOpenDisposition targetDisposition, bool userGesture,
                       const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       CefRefPtr<CefDictionaryValue>& extraInfo, bool* noJavascriptAccess) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transitionType) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    // CefRequestHandler
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool userGesture, bool isRedirect) override;
    bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                          WindowOpenDisposition targetDisposition, bool userGesture) override;
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
        CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool isNavigation,
        bool isDownload, const CefString& requestInitiator, bool& disableDefaultHandling) override;
    bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& originUrl, bool isProxy,
                            const CefString& host, int port, const CefString& realm, const CefString& scheme,
                            CefRefPtr<CefAuthCallback> callback) override;
    bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t certError, const CefString& requestUrl,
                            CefRefPtr<CefSSLInfo> sslInfo, CefRefPtr<CefCallback> callback) override;
    bool OnSelectClientCertificate(CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host, int port,
                                   const std::vector<CefRefPtr<CefX509Certificate>>& certificates,
                                   CefRefPtr<CefSelectClientCertificateCallback> callback) override;
    bool OnRenderProcessUnresponsive(CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefUnresponsiveProcessCallback> callback) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status, int errorCode,
                                   const CefString& errorString) override;

private:
    // Each notification runs on the UI thread (posted there when raised
    // elsewhere) and reaches the delegate only while one is attached.
    void NotifyBrowserCreated(CefRefPtr<CefBrowser> browser);
    void NotifyBrowserClosing(CefRefPtr<CefBrowser> browser);
    void NotifyBrowserClosed(CefRefPtr<CefBrowser> browser);
    void NotifyBrowserWindowDestroyed();
    void NotifyAddress(CefRefPtr<CefBrowser> browser, const CefString& url);
    void NotifyTitle(CefRefPtr<CefBrowser> browser, const CefString& title);
    void NotifyFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen);
    void NotifyLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack, bool canGoForward);
    void NotifyNewTab(CefRefPtr<CefBrowser> browser, const CefString& url);
    void NotifyLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url);

    Delegate* delegate_;
    std::list<CefRefPtr<CefBrowser>> browserList_;
    int mainBrowserId_ = -1;
    CefRefPtr<CefMessageRouterBrowserSide> messageRouter_;
    std::set<ClientRunner::Binding::BindingHandler*> messageHandlerSet_;
    std::string startUrl_;
    bool mouseCursorChangeDisabled_ = false;
    // Built with the handler; the engine is never asked to consult it (no
    // resource-request handler is given), so every request loads normally.
    CefRefPtr<CefResourceManager> resourceManager_;

    IMPLEMENT_REFCOUNTING(ClientHandler);
};

}  // namespace Browser
