// Script dialogs (alert, confirm, prompt, before-unload), on the UI thread.
// Headless: the engine's own dialog answers at once (alert: OK; confirm and
// before-unload: yes; prompt: its default text), and CefTestPage records it.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"

enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };
typedef cef_jsdialog_type_t JSDialogType;

class CEF_EXPORT CefJSDialogCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(bool success, const CefString& userInput) = 0;
};

class CEF_EXPORT CefJSDialogHandler : public virtual CefBaseRefCounted {
public:
    // Return true when the client shows the dialog itself (it answers through
    // the callback, now or later); `suppressMessage` true (with false
    // returned) answers "cancel" at once without a dialog.
    virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl, JSDialogType dialogType,
                            const CefString& messageText, const CefString& defaultPromptText,
                            CefRefPtr<CefJSDialogCallback> callback, bool& suppressMessage) {
        return false;
    }
    // Return true when the client answers through the callback. A callback
    // released without an answer lets the close go on.
    virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& messageText, bool isReload,
                                      CefRefPtr<CefJSDialogCallback> callback) {
        return false;
    }
    virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) {}
    virtual void OnDialogClosed(CefRefPtr<CefBrowser> browser) {}
};
