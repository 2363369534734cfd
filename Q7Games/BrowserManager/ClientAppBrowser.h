// The engine application object of the main (browser) process: adds the
// client's switches to the engine command line and sets up the cookie store
// once the engine's context exists.
#pragma once

#include "ClientApp.h"

#include "RefPtrOrder.h"

#include <set>

namespace Browser {

class ClientAppBrowser : public ClientApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    // Hooks into the browser process; the client adds none, the loops below
    // exist so that some can be added.
    class Delegate : public virtual CefBaseRefCounted {
    public:
        virtual void OnBeforeCommandLineProcessing(CefRefPtr<ClientAppBrowser> app,
                                                   CefRefPtr<CefCommandLine> commandLine) {}
        virtual void OnContextInitialized(CefRefPtr<ClientAppBrowser> app) {}
        virtual void OnBeforeChildProcessLaunch(CefRefPtr<ClientAppBrowser> app,
                                                CefRefPtr<CefCommandLine> commandLine) {}
    };
    using DelegateSet = std::set<CefRefPtr<Delegate>, RefPtrOrder>;

    ClientAppBrowser();

    // CefApp
    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
    void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override {}
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return nullptr; }

    // CefBrowserProcessHandler
    void OnContextInitialized() override;
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;
    bool OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine> commandLine, const CefString& currentDirectory) override;

private:
    static void CreateDelegates(DelegateSet& delegates);

    DelegateSet delegates_;

    IMPLEMENT_REFCOUNTING(ClientAppBrowser);
};

}  // namespace Browser
