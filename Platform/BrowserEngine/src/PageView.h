// The one seam between a browser and what shows its pages. The browser keeps
// the engine's side (handlers, frames, script contexts, the close sequence);
// a view loads documents and runs their scripts.
//
// Headless, the view fetches documents over the HTTP kit and runs no script
// (tests play the page through CefTestPage). A browser whose window is on the
// desktop gets a WebKit view: real pages, real scripts, drawn in the window.
// Every call comes on the UI thread; a view reports back through the
// browser's Page* methods on the UI thread too.
#pragma once

#include "Browser.h"

namespace cefimpl {

class PageView {
public:
    virtual ~PageView() = default;

    // Loads `url` in `frame`: the navigation numbered `seq` that the handlers
    // let through (OnBeforeBrowse has run).
    virtual void Load(CefRefPtr<FrameImpl> frame, uint64_t seq, const std::string& url,
                      CefRefPtr<CefRequest> request) = 0;
    // Stops what `frame` is loading (its navigation was aborted or replaced).
    virtual void Stop(CefRefPtr<FrameImpl> frame) = 0;
    // Runs a script of the client in the frame's current document.
    virtual void RunScript(CefRefPtr<FrameImpl> frame, const std::string& code, const std::string& scriptUrl,
                           int startLine) = 0;
    // Back, forward and reload: true when the view moves through its own
    // history (the browser's list is then the view's business).
    virtual bool MoveInHistory(HistoryAction action) = 0;
    virtual bool CanGoBack(bool* can) = 0;
    virtual bool CanGoForward(bool* can) = 0;
    virtual void SetZoomLevel(double level) = 0;
    virtual void SetFocus(bool focus) = 0;
    // A key the client sends to the page (CefBrowserHost::SendKeyEvent).
    virtual bool SendKey(const CefKeyEvent& event) = 0;
    // The browser is closing: nothing more is reported after this.
    virtual void Close() = 0;
};

// The view of a browser with no window on the desktop.
std::unique_ptr<PageView> CreateHeadlessView(BrowserImpl* browser);
// The view of a browser whose window `hwnd` is on the desktop; null when the
// page engine cannot show it there, or its module cannot be loaded
// (PageEngine.h): the browser then stays headless.
std::unique_ptr<PageView> CreateDesktopView(BrowserImpl* browser, HWND hwnd, CefRefPtr<CefRequestContext> context,
                                            const CefBrowserSettings& settings);

}  // namespace cefimpl
