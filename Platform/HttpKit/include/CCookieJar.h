// A cookie store shared by the HTTP kit's WinInet calls and the browser
// engine: cookies by domain, path, secure flag and expiry, matched the way
// browsers match them (host-only cookies when no domain is given, a domain
// attribute must cover the host that set it, hosts compared without regard
// to case). No public-suffix list is consulted.
//
// Thread-safe: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpKitExport.h"

namespace jov::http {

struct CookieData {                // one cookie
    std::string name, value;
    std::string domain;            // empty = host-only for the setting address's host
    std::string path;              // empty = default path of the setting address
    bool secure = false, httpOnly = false;
    int64_t expires = 0;           // Unix seconds; 0 = session cookie
    // Set by the jar on what it hands out: true when `domain` was given by the
    // setter (the cookie also goes to subdomains), false for a host-only one.
    bool hostOnly = false;
};

class HTTPKIT_API CCookieJar {
public:
    CCookieJar();
    ~CCookieJar();
    CCookieJar(const CCookieJar&) = delete;
    CCookieJar& operator=(const CCookieJar&) = delete;

    // A cookie given by fields for `url` (http/https). False when refused (bad
    // address, domain that does not match the address's host or is a single
    // label other than the host, empty name, Secure from plain http, or a
    // plain http address that would replace, delete or shadow a stored
    // Secure cookie). A cookie whose expiry has passed removes the stored one
    // of that name.
    bool Set(const std::string& url, const CookieData& cookie);
    // A "Set-Cookie" header value received from `url`. False when refused (as
    // for Set) or malformed.
    bool SetFromHeader(const std::string& url, const std::string& setCookie);
    // Cookies to send with a request to `url`, longest path first; and the
    // "Cookie" header value ("a=1; b=2"), empty when none.
    std::vector<CookieData> CookiesFor(const std::string& url) const;
    std::string CookieHeaderFor(const std::string& url) const;
    // Removes the cookie `name` that a request to `url` would carry; false
    // when there is no such cookie.
    bool Delete(const std::string& url, const std::string& name);
    // Removes exactly `cookie` (the one stored with its name, domain and
    // path); false when there is no such cookie.
    bool Remove(const CookieData& cookie);
    void Clear();
    // Every live cookie (for persistence/inspection), with `domain` and `path`
    // filled in, and replacing the whole content. Replace keeps entries as
    // given: an entry with a `domain` and hostOnly false covers subdomains.
    std::vector<CookieData> All() const;
    void Replace(const std::vector<CookieData>& cookies);

    // The clock the jar judges expiry by (Unix seconds); the system clock by
    // default. Tests inject their own.
    void SetClock(std::function<int64_t()> now);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace jov::http
