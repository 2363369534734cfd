// Request contexts: cookies, cache folder and preferences, shared by the
// browsers created with them. The global context is made by CefInitialize
// from CefSettings::cache_path. A context created from another shares that
// one's storage (cookies and preferences); contexts created with the same
// non-empty cache path share their cookie store too. A context with a cache
// path keeps its cookies in the file "Cookies" of that folder: read when the
// context is made, written by FlushStore and at CefShutdown.
#pragma once

#include <map>

#include "CefBase.h"
#include "CefCookieManager.h"
#include "CefTypes.h"
#include "CefValues.h"

class CefRequestContext;
class CefResourceRequestHandler;

class CEF_EXPORT CefRequestContextHandler : public virtual CefBaseRefCounted {
public:
    // Once the context is ready, on the UI thread.
    virtual void OnRequestContextInitialized(CefRefPtr<CefRequestContext> requestContext) {}
};

class CEF_EXPORT CefRequestContext : public virtual CefBaseRefCounted {
public:
    // Null before CefInitialize and after CefShutdown.
    static CefRefPtr<CefRequestContext> GetGlobalContext();
    static CefRefPtr<CefRequestContext> CreateContext(const CefRequestContextSettings& settings,
                                                      CefRefPtr<CefRequestContextHandler> handler);
    static CefRefPtr<CefRequestContext> CreateContext(CefRefPtr<CefRequestContext> other,
                                                      CefRefPtr<CefRequestContextHandler> handler);

    virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
    virtual bool IsSharingWith(CefRefPtr<CefRequestContext> other) = 0;
    virtual bool IsGlobal() = 0;
    virtual CefRefPtr<CefRequestContextHandler> GetHandler() = 0;
    virtual CefString GetCachePath() = 0;
    virtual CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) = 0;

    // Preferences by dotted name. SetPreference with a null value restores
    // the default (removes it); an empty name is refused with an error text.
    // Contexts that share storage share preferences.
    virtual bool HasPreference(const CefString& name) = 0;
    virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetAllPreferences(bool includeDefaults) = 0;
    virtual bool CanSetPreference(const CefString& name) = 0;
    virtual bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) = 0;

    virtual void ClearCertificateExceptions(CefRefPtr<CefCompletionCallback> callback) = 0;
    virtual void ClearHttpAuthCredentials(CefRefPtr<CefCompletionCallback> callback) = 0;
    virtual void CloseAllConnections(CefRefPtr<CefCompletionCallback> callback) = 0;
};
