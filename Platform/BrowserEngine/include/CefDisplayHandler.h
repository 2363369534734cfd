// Display changes, on the UI thread. After a page loads: OnAddressChange
// (before OnLoadStart), then OnTitleChange with the document's <title> (the
// address when it has none).
#pragma once

#include <vector>

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

enum cef_log_severity_console_t { CONSOLE_LEVEL_DEFAULT = 0 };

class CEF_EXPORT CefDisplayHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {}
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
    virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& iconUrls) {}
    virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {}
    virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) { return false; }
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) {}
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                                  const CefString& source, int line) {
        return false;
    }
    virtual bool OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize& newSize) { return false; }
    virtual void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) {}
    // Return true when the client takes care of the cursor (the engine then
    // leaves it).
    virtual bool OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, cef_cursor_type_t type,
                                const CefCursorInfo& customCursorInfo) {
        return false;
    }
};
