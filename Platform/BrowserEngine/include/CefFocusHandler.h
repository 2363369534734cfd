// Focus events, on the UI thread.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

class CEF_EXPORT CefFocusHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {}
    // Return true to refuse the focus.
    virtual bool OnSetFocus(CefRefPtr<CefBrowser> browser, cef_focus_source_t source) { return false; }
    virtual void OnGotFocus(CefRefPtr<CefBrowser> browser) {}
};
