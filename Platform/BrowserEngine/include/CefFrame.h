// A frame of a browser. Each browser has a main frame; CefTestPage can add
// named sub-frames. Frame identifiers are texts, unique in the process.
#pragma once

#include "CefBase.h"
#include "CefRequest.h"
#include "CefValues.h"
#include "CefV8Context.h"

class CefBrowser;

class CEF_EXPORT CefFrame : public virtual CefBaseRefCounted {
public:
    // False once the frame is gone (its browser closed).
    virtual bool IsValid() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    virtual void SelectAll() = 0;
    // Starts a navigation of this frame (asynchronous; any thread).
    virtual void LoadURL(const CefString& url) = 0;
    virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
    // Runs script in the frame's current document. Headless: the script is
    // recorded for the document (CefTestPage::ExecutedScripts), nothing runs.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetIdentifier() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    // The address of the document the frame shows (empty before the first).
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // The script context of the current document (renderer side; null when
    // the frame has no document).
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
    // To the other side: PID_BROWSER from the renderer side (reaches the
    // client's OnProcessMessageReceived), PID_RENDERER from the browser side
    // (reaches the renderer app's OnProcessMessageReceived). Delivered later,
    // on the UI thread, in the order sent.
    virtual void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) = 0;
};
