// Application objects: what a process gives the engine (CefApp) and the
// process-level handlers it hands out.
#pragma once

#include "CefBase.h"
#include "CefCommandLine.h"
#include "CefTypes.h"
#include "CefValues.h"
#include "CefV8Context.h"

class CefBrowser;
class CefClient;
class CefFrame;
class CefLoadHandler;
class CefRequestContextHandler;

class CEF_EXPORT CefSchemeRegistrar : public virtual CefBaseRefCounted {
public:
    virtual bool AddCustomScheme(const CefString& schemeName, int options) = 0;
};

enum cef_preferences_type_t { CEF_PREFERENCES_TYPE_GLOBAL, CEF_PREFERENCES_TYPE_REQUEST_CONTEXT };

class CEF_EXPORT CefPreferenceRegistrar : public virtual CefBaseRefCounted {
public:
    virtual bool AddPreference(const CefString& name, CefRefPtr<CefValue> defaultValue) = 0;
};

class CEF_EXPORT CefResourceBundleHandler : public virtual CefBaseRefCounted {
public:
    virtual bool GetLocalizedString(int stringId, CefString& string) = 0;
};

// Browser-process handler. Every callback runs on the UI thread.
class CEF_EXPORT CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnRegisterCustomPreferences(cef_preferences_type_t type, CefRawPtr<CefPreferenceRegistrar> registrar) {}
    // After CefInitialize, as the first task of the UI thread's loop.
    virtual void OnContextInitialized() {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {}
    virtual bool OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine> commandLine, const CefString& currentDirectory) {
        return false;
    }
    virtual void OnScheduleMessagePumpWork(int64_t delayMs) {}
    virtual CefRefPtr<CefClient> GetDefaultClient() { return nullptr; }
    virtual CefRefPtr<CefRequestContextHandler> GetDefaultRequestContextHandler() { return nullptr; }
};

// Renderer-process handler. The renderer runs inside the browser process
// here (see CefRegisterRendererApp in CefProcess.h); its callbacks run on the
// UI thread, which is also TID_RENDERER.
class CEF_EXPORT CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    // Once, before the first browser's page exists.
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extraInfo) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    // A new document's script context (each load of each frame).
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {}
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {}
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stackTrace) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node) {}
    // A message the browser side sent to this frame (CefFrame::SendProcessMessage
    // with PID_RENDERER). Return true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) {
        return false;
    }
};

class CEF_EXPORT CefApp : public virtual CefBaseRefCounted {
public:
    // Before the engine reads its command line; `processType` is empty in
    // the browser process. Switches appended here land in the global command
    // line.
    virtual void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) {}
    virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {}
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};
