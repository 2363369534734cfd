// The renderer delegate that gives every script context of every frame the
// page functions "cefQuery" and "cefQueryCancel": it installs the renderer
// side of the message router once the script engine has started and passes
// it the events it needs.
#pragma once

#include "ClientAppRenderer.h"

namespace Browser {
namespace Renderer {

class ClientRenderDelegate : public ClientAppRenderer::Delegate {
public:
    ClientRenderDelegate() = default;

    void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientAppRenderer> app) override { return nullptr; }
    void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
    // The router's answer; false before the script engine has started.
    bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;

    bool HasRouter() const { return static_cast<bool>(messageRouter_); }

private:
    CefRefPtr<CefMessageRouterRendererSide> messageRouter_;

    IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
};

}  // namespace Renderer
}  // namespace Browser
