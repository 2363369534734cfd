// The page's script side as the renderer-process handler sees it. Scripts do
// not run here (the engine is headless): a script context stands for one
// loaded document of one frame, and what the page does is driven through
// CefTestPage. The message router installs its page functions ("cefQuery",
// "cefQueryCancel") into contexts; CefTestPage can only call functions that
// were installed.
#pragma once

#include "CefBase.h"

class CefBrowser;
class CefFrame;

class CEF_EXPORT CefV8Context : public virtual CefBaseRefCounted {
public:
    // The context of the script now running (null outside of one).
    static CefRefPtr<CefV8Context> GetCurrentContext();
    static CefRefPtr<CefV8Context> GetEnteredContext();
    static bool InContext();

    // False once its document has gone (navigation, frame or browser closed).
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
    // Page functions present on the window object.
    virtual bool HasFunction(const CefString& name) = 0;
};

class CEF_EXPORT CefV8Exception : public virtual CefBaseRefCounted {
public:
    virtual CefString GetMessage() = 0;
    virtual CefString GetSourceLine() = 0;
    virtual CefString GetScriptResourceName() = 0;
    virtual int GetLineNumber() = 0;
};

class CEF_EXPORT CefV8StackTrace : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual int GetFrameCount() = 0;
};

class CEF_EXPORT CefDOMNode : public virtual CefBaseRefCounted {
public:
    virtual bool IsEditable() = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetValue() = 0;
};
