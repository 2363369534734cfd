// The engine application object of renderer processes: hands every event of
// the render-process handler to its renderer delegates, in the order of the
// delegates' addresses. The client has exactly one delegate, the one that
// installs the renderer side of the message router.
#pragma once

#include "ClientApp.h"
#include "RefPtrOrder.h"

#include <set>

namespace Browser {

class ClientAppRenderer : public ClientApp, public CefRenderProcessHandler {
public:
    // One renderer hook; every operation has a do-nothing default.
    class Delegate : public virtual CefBaseRefCounted {
    public:
        virtual void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) {}
        virtual void OnBrowserCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDictionaryValue> extraInfo) {}
        virtual void OnBrowserDestroyed(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser) {}
        virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientAppRenderer> app) { return nullptr; }
        virtual void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
        virtual void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
        virtual void OnUncaughtException(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                         CefRefPtr<CefV8Exception> exception,
                                         CefRefPtr<CefV8StackTrace> stackTrace) {}
        virtual void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {}
        // True when the delegate handled the message.
        virtual bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                              CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                              CefRefPtr<CefProcessMessage> message) {
            return false;
        }
    };
    using DelegateSet = std::set<CefRefPtr<Delegate>, RefPtrOrder>;

    // With the client's one delegate.
    ClientAppRenderer();

    // CefApp
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefRenderProcessHandler
    void OnWebKitInitialized() override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extraInfo) override;
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    // The first load handler a delegate gives.
    CefRefPtr<CefLoadHandler> GetLoadHandler() override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                             CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    // True as soon as one delegate handled the message; later ones are not asked.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

    const DelegateSet& GetDelegates() const { return delegates_; }

protected:
    // With the given delegates in place of the client's one.
    explicit ClientAppRenderer(DelegateSet delegates);

private:
    static void CreateDelegates(DelegateSet& delegates);

    DelegateSet delegates_;

    IMPLEMENT_REFCOUNTING(ClientAppRenderer);
};

}  // namespace Browser
