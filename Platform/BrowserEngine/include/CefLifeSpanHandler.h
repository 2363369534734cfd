// Browser life span: popups, creation and the close sequence (see
// CefBrowser.h for the order). Every callback runs on the UI thread.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"
#include "CefValues.h"

class CefClient;

class CEF_EXPORT CefLifeSpanHandler : public virtual CefBaseRefCounted {
public:
    // A page asked for a new window (window.open, a link with a target).
    // Return true to cancel it. Otherwise a popup browser is made with
    // `windowInfo` (a top-level popup by default), `client` (the opener's by
    // default) and `settings`, and it arrives through OnAfterCreated.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popupId,
                               const CefString& targetUrl, const CefString& targetFrameName,
                               WindowOpenDisposition targetDisposition, bool userGesture,
                               const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                               CefRefPtr<CefDictionaryValue>& extraInfo, bool* noJavascriptAccess) {
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
    // Return true when the client destroys the browser's window itself.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};
