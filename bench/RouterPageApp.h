// The page side the client program gives the engine, for benchmarks: the
// router's renderer half in every script context.
#pragma once

#include "BrowserEngine.h"

// Gives each script context the query router's page half: one object acts as both the application
// and its render process handler, returning itself for the latter, and hands contexts and process
// messages to a single router.
class RouterPageApp : public CefApp, public CefRenderProcessHandler {
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    // The callbacks below use the router unchecked, so this must run first. The browser side's
    // router needs the same configuration, here the default.
    void OnWebKitInitialized() override { router = CefMessageRouterRendererSide::Create(CefMessageRouterConfig()); }
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        router->OnContextCreated(browser, frame, context);
    }
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override {
        router->OnContextReleased(browser, frame, context);
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        return router->OnProcessMessageReceived(browser, frame, source, message);
    }
    CefRefPtr<CefMessageRouterRendererSide> router;
    IMPLEMENT_REFCOUNTING(RouterPageApp);
};
