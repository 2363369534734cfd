// A chain of resource providers for a browser's requests. The client asks it
// from its resource-request handler (OnBeforeResourceLoad, then
// GetResourceHandler); providers are asked in ascending order (equal orders
// in the order added). A provider's OnRequest returns false to decline, or
// true and later calls request->Continue(handler) (a null handler passes the
// request on to the next provider) or request->Stop() (no provider handles it).
// Must be used on one thread (normally the IO thread; any single thread here).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefRequest.h"

// Supplies a response to a request (reading is up to the implementer here:
// this engine only records which handler was chosen).
class CEF_EXPORT CefResourceHandler : public virtual CefBaseRefCounted {
public:
    virtual void Cancel() {}
};

class CEF_EXPORT CefResourceManager : public virtual CefBaseRefCounted {
public:
    class Provider;

    // One request travelling along the providers.
    class CEF_EXPORT Request : public virtual CefBaseRefCounted {
    public:
        virtual CefString url() const = 0;
        virtual CefRefPtr<CefRequest> request() const = 0;
        // Passes the request on (null handler) or answers it (handler).
        virtual void Continue(CefRefPtr<CefResourceHandler> handler) = 0;
        // No provider answers the request.
        virtual void Stop() = 0;
    };

    class CEF_EXPORT Provider {
    public:
        virtual bool OnRequest(CefRefPtr<Request> request) = 0;
        virtual void OnRequestCanceled(CefRefPtr<Request> request) {}
        virtual ~Provider() = default;
    };

    CefResourceManager();
    ~CefResourceManager() override;

    // Takes ownership of `provider`.
    void AddProvider(Provider* provider, int order, const std::string& identifier);
    void RemoveProviders(const std::string& identifier);
    void RemoveAllProviders();
    size_t ProviderCount() const;

    // RV_CONTINUE when the providers settled at once (the chosen handler, if
    // any, comes from GetResourceHandler); RV_CONTINUE_ASYNC when a provider
    // answers later (callback->Continue() then follows); RV_CANCEL when the
    // request is refused.
    cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request);

    struct State;   // inside the engine

private:
    std::shared_ptr<State> m_state;
};
