// Cookies of a request context. Each context's cookie manager works over a
// jov::http::CCookieJar (RFC 6265 matching); contexts that share storage
// share the jar. Loads send the jar's cookies for each address and store the
// "Set-Cookie" headers of each reply.
//
// On the desktop the pages' engine keeps cookies of its own, per storage
// folder: the manager sets and deletes there too (what the jar refuses goes
// nowhere), visits both (each cookie once, the pages' copy where both have
// it) and flushes both. Those calls wait for the pages' engine: on the UI
// thread they run its loop meanwhile, as a modal wait does.
#pragma once

#include <memory>

#include "CefBase.h"
#include "CefRequest.h"
#include "CefTypes.h"

namespace jov::http {
class CCookieJar;
}

enum cef_cookie_same_site_t {
    CEF_COOKIE_SAME_SITE_UNSPECIFIED,
    CEF_COOKIE_SAME_SITE_NO_RESTRICTION,
    CEF_COOKIE_SAME_SITE_LAX_MODE,
    CEF_COOKIE_SAME_SITE_STRICT_MODE,
};
enum cef_cookie_priority_t {
    CEF_COOKIE_PRIORITY_LOW = -1,
    CEF_COOKIE_PRIORITY_MEDIUM = 0,
    CEF_COOKIE_PRIORITY_HIGH = 1,
};

struct CefCookie {
    CefString name;
    CefString value;
    // Empty: a host-only cookie of the address it is set for. Given: must
    // cover that address's host (a leading "." is allowed).
    CefString domain;
    CefString path;   // empty: the address's default path
    int secure = 0;
    int httponly = 0;
    CefBaseTime creation;
    CefBaseTime last_access;
    int has_expires = 0;
    CefBaseTime expires;
    cef_cookie_same_site_t same_site = CEF_COOKIE_SAME_SITE_UNSPECIFIED;
    cef_cookie_priority_t priority = CEF_COOKIE_PRIORITY_MEDIUM;
};

class CEF_EXPORT CefCookieVisitor : public virtual CefBaseRefCounted {
public:
    // Return false to stop; set deleteCookie to remove the visited cookie.
    virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

class CEF_EXPORT CefSetCookieCallback : public virtual CefBaseRefCounted {
public:
    virtual void OnComplete(bool success) = 0;
};

class CEF_EXPORT CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
public:
    virtual void OnComplete(int numDeleted) = 0;
};

class CEF_EXPORT CefCookieManager : public virtual CefBaseRefCounted {
public:
    // The global request context's manager (null before CefInitialize). The
    // callback, when given, runs on the UI thread once the store is ready.
    static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

    // Visits every cookie (sorted by longest path, then creation), on the
    // calling thread here. False when there is nothing to visit with.
    virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
    virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
    // Sets a cookie for `url` (http or https). The cookie is in the store when
    // this returns; the result is also given to `callback` (may be null) on
    // the UI thread. False when the address or the cookie is refused (bad
    // address, empty name, a domain that does not cover the host).
    virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
    // Deletes the cookies `url` would carry named `cookieName` (every one
    // when empty); both empty: every cookie of the store.
    virtual bool DeleteCookies(const CefString& url, const CefString& cookieName,
                               CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
    // Writes the store to its cache folder (when it has one).
    virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;

    // This platform: the jar behind this manager (shared, thread-safe).
    virtual std::shared_ptr<jov::http::CCookieJar> GetCookieJar() = 0;
};
