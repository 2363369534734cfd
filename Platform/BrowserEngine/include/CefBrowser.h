// Browsers and their hosts.
//
// Creation is asynchronous: CefBrowserHost::CreateBrowser returns at once and
// the browser arrives later, on the UI thread, through the client's
// CefLifeSpanHandler::OnAfterCreated; then its first address loads.
//
// Closing (CefBrowserHost::CloseBrowser, the browser window's WM_CLOSE, or
// the browser's window destroyed with its parent) runs once, in this order
// on the UI thread: the page's before-unload question when the page has one
// and the close is not forced (CefJSDialogHandler::OnBeforeUnloadDialog);
// CefLifeSpanHandler::DoClose; when DoClose returns false the engine
// destroys the browser's window itself, when true it waits until the client
// destroys it (normally with its parent); then pending page queries are
// cancelled, the page's script context is released and
// CefLifeSpanHandler::OnBeforeClose runs. After that the browser is invalid:
// its calls do nothing (a log line says so), GetWindowHandle is null and the
// engine has let go of the client. A browser without a window (windowless)
// goes straight from DoClose to OnBeforeClose.
//
// Every method may be called from any thread; what changes state is carried
// out on the UI thread.
#pragma once

#include <vector>

#include "CefBase.h"
#include "CefFrame.h"
#include "CefTypes.h"
#include "CefValues.h"

class CefBrowserHost;
class CefClient;
class CefRequestContext;

class CEF_EXPORT CefBrowser : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual bool CanGoBack() = 0;
    virtual void GoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual void GoForward() = 0;
    virtual bool IsLoading() = 0;
    virtual void Reload() = 0;
    virtual void ReloadIgnoreCache() = 0;
    virtual void StopLoad() = 0;
    // Unique in the process, from 1 on.
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    virtual bool HasDocument() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) = 0;
    virtual CefRefPtr<CefFrame> GetFrameByName(const CefString& name) = 0;
    virtual size_t GetFrameCount() = 0;
    virtual void GetFrameIdentifiers(std::vector<CefString>& identifiers) = 0;
    virtual void GetFrameNames(std::vector<CefString>& names) = 0;
};

class CEF_EXPORT CefBrowserHost : public virtual CefBaseRefCounted {
public:
    // Asks for a browser (see above). `requestContext` null: the global
    // context. False when the engine does not run or `client` is null; a
    // parent window that no longer exists when the UI thread gets to it makes
    // creation fail later (a log line, no OnAfterCreated).
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                              const CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue> extraInfo,
                              CefRefPtr<CefRequestContext> requestContext);
    // The same, on the UI thread only, returning the browser (null on failure).
    static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                   const CefString& url, const CefBrowserSettings& settings,
                                                   CefRefPtr<CefDictionaryValue> extraInfo,
                                                   CefRefPtr<CefRequestContext> requestContext);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Starts the close sequence (see above); a second call while closing is
    // ignored. `forceClose` skips the page's before-unload question.
    virtual void CloseBrowser(bool forceClose) = 0;
    // Starts a close when none runs; true once the browser has closed.
    virtual bool TryCloseBrowser() = 0;
    virtual bool IsReadyToBeClosed() = 0;
    virtual void SetFocus(bool focus) = 0;
    // The browser's window (class "CefBrowserWindow"), null when windowless
    // or closed.
    virtual HWND GetWindowHandle() = 0;
    virtual HWND GetOpenerWindowHandle() = 0;
    virtual bool HasView() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
    virtual bool CanZoom(int command) = 0;
    virtual double GetZoomLevel() = 0;
    virtual void SetZoomLevel(double zoomLevel) = 0;
    // Downloads `url` through the client's download handler.
    virtual void StartDownload(const CefString& url) = 0;
    virtual void Print() = 0;
    virtual void Find(const CefString& searchText, bool forward, bool matchCase, bool findNext) = 0;
    virtual void StopFinding(bool clearSelection) = 0;
    virtual bool IsWindowRenderingDisabled() = 0;
    virtual void WasResized() = 0;
    virtual void WasHidden(bool hidden) = 0;
    virtual void NotifyScreenInfoChanged() = 0;
    virtual void Invalidate(int type) = 0;
    virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
    virtual void NotifyMoveOrResizeStarted() = 0;
    virtual int GetWindowlessFrameRate() = 0;
    virtual void SetWindowlessFrameRate(int frameRate) = 0;
    virtual void SetAudioMuted(bool mute) = 0;
    virtual bool IsAudioMuted() = 0;
    virtual bool IsFullscreen() = 0;
    // Leaves the page's full-screen mode (OnFullscreenModeChange false).
    virtual void ExitFullscreen(bool willCauseResize) = 0;
    virtual bool IsRenderProcessUnresponsive() = 0;
};
