/*
 * Passes the script-context and message events of the renderer process on to one CEF message
 * router, shared by all frames and contexts. The router exists only once the script engine has
 * started, so the other handlers test for it first and an earlier event is dropped.
 */
#include "ClientRenderDelegate.h"

namespace Browser {
namespace Renderer {

void ClientRenderDelegate::OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) {
    // The default configuration names the page functions "cefQuery" and
    // "cefQueryCancel", which the pages call.
    CefMessageRouterConfig config;
    // The browser-side router must be created with the same configuration, or the two sides cannot
    // match each other's messages.
    messageRouter_ = CefMessageRouterRendererSide::Create(config);
}

void ClientRenderDelegate::OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
    // The router adds its query functions to the new context here.
    if (messageRouter_)
        messageRouter_->OnContextCreated(browser, frame, context);
}

void ClientRenderDelegate::OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
    // Lets the router drop queries still pending for a context that is going away.
    if (messageRouter_)
        messageRouter_->OnContextReleased(browser, frame, context);
}

bool ClientRenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                                    CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                                    CefRefPtr<CefProcessMessage> message) {
    if (!messageRouter_)
        return false;
    return messageRouter_->OnProcessMessageReceived(browser, frame, sourceProcess, message);
}

}  // namespace Renderer
}  // namespace Browser
