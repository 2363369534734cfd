/*
 * Fans the engine's render-process callbacks out to a set of delegates that is filled once, during
 * construction, and not changed afterwards, so the loops can iterate it without a lock or a copy.
 * Plain notifications reach every delegate. The load-handler query and the process-message
 * callback instead stop at the first delegate that gives an answer, so for these two the set's
 * order decides who wins.
 */
#include "ClientAppRenderer.h"

#include "ClientRenderDelegate.h"

namespace Browser {

ClientAppRenderer::ClientAppRenderer() {
    // Only the set is passed on, not this object: its reference count is still zero here, and a
    // temporary CefRefPtr to it would delete it on release.
    CreateDelegates(delegates_);
}

// CreateDelegates is not run here, so the default delegate is absent unless the caller put it in
// the set. With an empty set, events do nothing and messages stay unhandled.
ClientAppRenderer::ClientAppRenderer(DelegateSet delegates) : delegates_(std::move(delegates)) {}

void ClientAppRenderer::CreateDelegates(DelegateSet& delegates) {
    // The set's reference keeps the delegate alive as long as this object.
    delegates.insert(new Renderer::ClientRenderDelegate());
}

void ClientAppRenderer::OnWebKitInitialized() {
    for (const auto& delegate : delegates_)
        delegate->OnWebKitInitialized(this);
}

void ClientAppRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extraInfo) {
    for (const auto& delegate : delegates_)
        delegate->OnBrowserCreated(this, browser, extraInfo);
}

void ClientAppRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
    for (const auto& delegate : delegates_)
        delegate->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> ClientAppRenderer::GetLoadHandler() {
    for (const auto& delegate : delegates_) {
        // If the first delegate gives null and the second a handler, the second's is returned and
        // a third is not asked.
        CefRefPtr<CefLoadHandler> handler = delegate->GetLoadHandler(this);
        if (handler)
            return handler;
    }
    return nullptr;
}

void ClientAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {
    for (const auto& delegate : delegates_)
        delegate->OnContextCreated(this, browser, frame, context);
}

void ClientAppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
    // Release runs in the same order as creation, not in reverse.
    for (const auto& delegate : delegates_)
        delegate->OnContextReleased(this, browser, frame, context);
}

void ClientAppRenderer::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                            CefRefPtr<CefV8StackTrace> stackTrace) {
    for (const auto& delegate : delegates_)
        delegate->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void ClientAppRenderer::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefDOMNode> node) {
    for (const auto& delegate : delegates_)
        delegate->OnFocusedNodeChanged(this, browser, frame, node);
}

bool ClientAppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) {
    for (const auto& delegate : delegates_) {
        // A delegate that only watches messages must return false, or it hides them from those
        // after it.
        if (delegate->OnProcessMessageReceived(this, browser, frame, sourceProcess, message))
            return true;
    }
    return false;
}

}  // namespace Browser
