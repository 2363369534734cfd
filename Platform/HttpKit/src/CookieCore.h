// What the cookie jar and the WinInet cookie store share inside the kit:
// reading addresses and "Set-Cookie" values, the domain and path rules, a set
// of cookies keyed by name, domain and path, and the text form of the
// persistent store. Not thread-safe; the owners lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CCookieJar.h"

namespace jov::http::detail {

// The parts of an http/https address that cookies depend on.
struct CookieUrl {
    std::string host;      // lower case, no port, IPv6 without brackets
    std::string path;      // starts with "/", no query or fragment
    bool secure = false;   // https
    bool hostIsIp = false;
};
bool ParseCookieUrl(std::string_view url, CookieUrl& out);

std::string ToLowerAscii(std::string_view text);
// RFC 6265 5.1.3: `domain` (lower case) covers `host`. An IP address is
// covered only by itself.
bool DomainMatch(const CookieUrl& url, std::string_view domain);
// Whether `domain` (lower case) is a public suffix, one under which anybody
// may register names ("com", "co.uk", and private ones such as "github.io"),
// by the public suffix list (libpsl).
bool IsPublicSuffix(std::string_view domain);
// Whether a response from `url` may set a cookie for `domain` (lower case):
// it covers the host, and it is the host itself or no public suffix (so
// "evil.co.uk" can set no cookie that "operator.co.uk" would receive). A
// public suffix that is the host itself gives a host-only cookie.
bool DomainAllowed(const CookieUrl& url, std::string_view domain);
// RFC 6265 5.1.4.
bool PathMatch(std::string_view requestPath, std::string_view cookiePath);
// RFC 6265 5.1.4: the folder of the address's path.
std::string DefaultPath(std::string_view uriPath);
// RFC 6265 5.1.1 cookie-date to Unix seconds; false when it is no date.
bool ParseCookieDate(std::string_view text, int64_t& out);

// A cookie as the store keeps it: `domain` and `path` filled, `hostOnly` set,
// `expires` absolute (a past time for a cookie that deletes). False when the
// cookie must be refused (among others: a Secure cookie from an http address).
bool CookieFromHeader(const CookieUrl& url, std::string_view header, int64_t now, CookieData& out);
bool CookieFromFields(const CookieUrl& url, const CookieData& in, CookieData& out);

inline bool IsExpired(const CookieData& c, int64_t now) { return c.expires != 0 && c.expires <= now; }
inline bool SameKey(const CookieData& a, const CookieData& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}
// Whether a request to `url` carries the cookie.
bool CookieMatches(const CookieData& c, const CookieUrl& url, int64_t now);

class CookieSet {
public:
    // Replaces the cookie of the same name, domain and path (keeping its
    // place in the order); an expired cookie only removes that one.
    void Store(const CookieData& cookie, int64_t now);
    // RFC 6265bis 5.7 step 16: whether `cookie`, set from `from`, must be
    // ignored because a plain http address would replace, delete or shadow a
    // stored Secure cookie (same name, one domain covers the other, the new
    // path lies within the stored one).
    bool KeepsSecureFrom(const CookieUrl& from, const CookieData& cookie) const;
    // Store for a cookie set from `from`; false, storing nothing, when
    // KeepsSecureFrom refuses it.
    bool StoreFrom(const CookieUrl& from, const CookieData& cookie, int64_t now);
    bool RemoveKey(const CookieData& cookie);
    bool Contains(const CookieData& cookie) const;
    // Cookies for a request, longest path first, older first among equals.
    std::vector<CookieData> For(const CookieUrl& url, int64_t now, bool includeHttpOnly) const;
    // Removes the cookies `name` a request to `url` would carry.
    bool Remove(const CookieUrl& url, std::string_view name, int64_t now);
    // Live cookies in the order they were first stored.
    std::vector<CookieData> All(int64_t now) const;
    void Clear() { m_cookies.clear(); }
    bool Empty() const { return m_cookies.empty(); }

private:
    struct Entry {
        CookieData data;
        uint64_t created;
    };
    std::vector<Entry> m_cookies;
    uint64_t m_next = 0;
};

// Cookies sorted for sending: longest path first, the given order otherwise.
void SortForSending(std::vector<CookieData>& cookies);
std::string JoinCookieHeader(const std::vector<CookieData>& cookies);

// The persistent store's file: a first line naming the format, then one
// cookie a line, fields separated by tabs and percent-escaped. Lines that do
// not read as a cookie are skipped.
std::string SerializeCookies(const std::vector<CookieData>& cookies);
std::vector<CookieData> ParseCookieFile(std::string_view text);

int64_t UnixNow();

}  // namespace jov::http::detail
