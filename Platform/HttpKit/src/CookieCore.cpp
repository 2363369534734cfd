/*
 * Turns addresses and Set-Cookie values into cookie records, and keeps, selects and writes out
 * sets of them. An address first goes through ParseCookieUrl; CookieFromHeader or CookieFromFields
 * then checks a cookie against that result and fills in its domain and path, after which CookieSet
 * can store it. Requests go the other way: For picks the matching cookies and JoinCookieHeader
 * makes one header value. Both ways rest on lower-case hosts, the same matching rules, and an
 * expiry in Unix seconds where 0 means none.
 */
#include "CookieCore.h"
#include "NoCase.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

namespace jov::http::detail {

namespace {

// Expiry times are kept within year 9999 so that arithmetic never overflows.
constexpr int64_t kLatest = 253402300799;
// Any time before the clock's: a cookie that deletes its namesake.
constexpr int64_t kEarliest = -1;

bool IsWsp(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCtl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsWsp(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsWsp(s.back())) s.remove_suffix(1);
    return s;
}

bool HasCtl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return IsCtl(static_cast<unsigned char>(c)); });
}

// Accepts exactly four dotted parts, each of one to three digits and at most 255. "10.0.0" ends
// with three parts, and "10.0.0.1." fails on its empty last part.
bool IsIpv4(std::string_view host) {
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit)) return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool HostCharOk(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '.' || c == '_';
}

// Days from 1970-01-01 to a Gregorian date, negative before it. The year is counted from March so
// that the leap day falls at its end, and blocks of 400 years have 146097 days each. For
// 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// ':' (0x3A) is no delimiter, so "08:49:37" stays one token for ParseTime, while '-' is one, so
// "06-Nov-94" splits into three.
bool IsDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// 1*max DIGIT at the start of `s`, followed by the end or a non-digit.
bool LeadingNumber(std::string_view s, size_t minDigits, size_t maxDigits, int& value, size_t& used) {
    // The whole run of digits is counted before the limit is applied, so "1994" with a maximum of
    // 2 fails instead of giving 19.
    size_t n = 0;
    while (n < s.size() && IsDigit(s[n])) ++n;
    if (n < minDigits || n > maxDigits) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (s[i] - '0');
    used = n;
    return true;
}

// Ranges are left to the caller. A token such as "10:20" fails after h and m have been written, so
// the outputs count only when this returns true.
bool ParseTime(std::string_view token, int& h, int& m, int& s) {
    size_t used = 0;
    if (!LeadingNumber(token, 1, 2, h, used) || used >= token.size() || token[used] != ':') return false;
    token.remove_prefix(used + 1);
    if (!LeadingNumber(token, 1, 2, m, used) || used >= token.size() || token[used] != ':') return false;
    token.remove_prefix(used + 1);
    return LeadingNumber(token, 1, 2, s, used);
}

int64_t Clamp(int64_t t) { return t > kLatest ? kLatest : t; }

// Escapes '%' and the control characters, among them tab and newline, so that no field can break
// the line format of the store file. "a%b" becomes "a%25b".
std::string Escape(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '%' || c == '\t' || u < 0x20 || u == 0x7F) {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses Escape. On false, out holds the part decoded so far, so the caller must drop it.
bool Unescape(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int hi = nib(s[i + 1]), lo = nib(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Gives one part more than there are separators, so an empty text yields one empty part and "a;;b"
// yields three. The parts are views into s and must not outlive its characters.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// ParseCookieFile compares this with the whole first line, so a change to it makes existing store
// files read as empty.
constexpr const char* kFileHeader = "JOVCookies 1";

}  // namespace

std::string ToLowerAscii(std::string_view text) { return jov::text::ToLowerAscii(std::string(text)); }

// Cuts the address into scheme, authority (up to the first of "/?#") and path. The result is built
// in a local, so out stays untouched on false.
bool ParseCookieUrl(std::string_view url, CookieUrl& out) {
    size_t sep = url.find("://");
    if (sep == std::string_view::npos) return false;
    std::string scheme = ToLowerAscii(url.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = url.substr(sep + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User info ends at the last '@'. Without this cut its text would be read as part of the host.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    CookieUrl result;
    std::string_view host, port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
        for (char c : host) {
            if (!(IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
        }
        result.hostIsIp = true;
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    // The port is only checked for form and then dropped, because cookies are shared across the
    // ports of a host. An empty port, as in "host:", passes.
    if (!std::all_of(port.begin(), port.end(), IsDigit) || port.size() > 5) return false;
    result.host = ToLowerAscii(host);
    if (!result.hostIsIp) {
        if (!std::all_of(result.host.begin(), result.host.end(), HostCharOk)) return false;
        result.hostIsIp = IsIpv4(result.host);
    }
    std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    if (path.empty() || path.front() != '/') path = "/";
    if (HasCtl(path)) return false;
    result.path = std::string(path);
    result.secure = scheme == "https";
    out = std::move(result);
    return true;
}

bool DomainMatch(const CookieUrl& url, std::string_view domain) {
    if (domain.empty()) return false;
    if (url.host == domain) return true;
    if (url.hostIsIp) return false;
    // The dot test keeps "notexample.com" out of "example.com". For host "a.b.com" and domain
    // "b.com" the sizes are 7 and 5, and index 7 - 5 - 1 = 1 holds the dot.
    return url.host.size() > domain.size() + 1 &&
           url.host.compare(url.host.size() - domain.size(), domain.size(), domain) == 0 &&
           url.host[url.host.size() - domain.size() - 1] == '.';
}

bool IsPublicSuffix(std::string_view domain) {
    // The newest of the list file the system ships and the list built into
    // the library; both hold the private suffixes ("github.io") as well.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    if (domain.empty()) return true;
    if (!list) return domain.find('.') == std::string_view::npos;   // at least no whole top-level domain
    return psl_is_public_suffix(list, std::string(domain).c_str()) != 0;
}

bool DomainAllowed(const CookieUrl& url, std::string_view domain) {
    if (!DomainMatch(url, domain)) return false;
    // The suffix list is asked only when domain is a parent of the host, as a host may set cookies
    // for itself even when it is a suffix.
    return url.host == domain || url.hostIsIp || !IsPublicSuffix(domain);
}

namespace {

// The Domain attribute's part of RFC 6265 5.3 (steps 5 and 6): a domain
// cookie, a host-only cookie when the domain is a public suffix that is the
// host itself, or false (refused).
bool ApplyDomain(const CookieUrl& url, const std::string& domain, CookieData& cookie) {
    if (domain.empty()) {
        cookie.domain = url.host;
        cookie.hostOnly = true;
        return true;
    }
    if (!DomainAllowed(url, domain)) return false;
    cookie.domain = domain;
    // DomainAllowed lets a public suffix through only when it is the host itself. Without the
    // narrowing here, such a site could set cookies for every name below it.
    cookie.hostOnly = !url.hostIsIp && IsPublicSuffix(domain);
    return true;
}

}  // namespace

bool PathMatch(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (cookiePath.empty() || requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    // The prefix is equal and the paths differ, so requestPath is longer and the index is in
    // range. "/foo" covers "/foo/bar", where index 4 is '/', but not "/foobar", where it is 'b'.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Drops the last '/' and what follows: "/a/b" and "/a/" both give "/a", while "/a" gives "/".
std::string DefaultPath(std::string_view uriPath) {
    if (uriPath.empty() || uriPath.front() != '/') return "/";
    size_t last = uriPath.rfind('/');
    if (last == 0) return "/";
    return std::string(uriPath.substr(0, last));
}

bool ParseCookieDate(std::string_view text, int64_t& out) {
    static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    size_t i = 0;
    // Each token fills the first field still missing that it fits, tried in the order time, day,
    // month, year; tokens that fit none are skipped. In "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and
    // "GMT" fit nothing, "06" is the day and "1994" the year, and the result is 784111777.
    while (i < text.size()) {
        while (i < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;
        size_t used = 0;
        int value = 0;
        if (!haveTime && ParseTime(token, hour, minute, second)) {
            haveTime = true;
        } else if (!haveDay && LeadingNumber(token, 1, 2, value, used)) {
            haveDay = true;
            day = value;
        } else if (!haveMonth && token.size() >= 3 &&
                   std::find_if(kMonths.begin(), kMonths.end(), [&](const char* m) {
                       return jov::text::EqualsNoCase(token.substr(0, 3), m);
                   }) != kMonths.end()) {
            haveMonth = true;
            std::string lower = ToLowerAscii(token.substr(0, 3));
            month = static_cast<int>(std::find_if(kMonths.begin(), kMonths.end(),
                                                  [&](const char* m) { return lower == m; }) -
                                     kMonths.begin()) +
                    1;
        } else if (!haveYear && LeadingNumber(token, 2, 4, value, used)) {
            haveYear = true;
            year = value;
        }
    }
    if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
    // Two-digit years: 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069. Three-digit
    // years stay as they are and fail the 1601 check.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // haveMonth guarantees a month from 1 to 12, so the index into kDays is in range. The table
    // allows 29 days in February; the leap-year test below handles the rest.
    if (year < 1601 || hour > 23 || minute > 59 || second > 59 || day < 1 || day > kDays[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    out = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
          minute * 60 + second;
    return true;
}

// Cuts the header at the first ';' into the name=value pair and the attributes. The attributes are
// collected first and applied after the loop, since expiry, domain and path depend on which of
// them were present. Unknown ones are ignored, and out is written only on success.
bool CookieFromHeader(const CookieUrl& url, std::string_view header, int64_t now, CookieData& out) {
    size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    std::string_view attributes = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = Trim(pair.substr(0, eq));
    std::string_view value = Trim(pair.substr(eq + 1));
    if (name.empty() || HasCtl(name) || HasCtl(value) || HasCtl(attributes)) return false;

    CookieData cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(value);
    bool haveMaxAge = false, haveExpires = false;
    int64_t maxAgeTime = 0, expiresTime = 0;
    std::string domain, path;
    bool havePath = false;
    if (!attributes.empty()) {
        for (std::string_view attribute : Split(attributes, ';')) {
            size_t aeq = attribute.find('=');
            std::string_view key = Trim(attribute.substr(0, aeq));
            std::string_view avalue = aeq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(aeq + 1));
            if (jov::text::EqualsNoCase(key, "expires")) {
                int64_t t = 0;
                if (ParseCookieDate(avalue, t)) {
                    haveExpires = true;
                    expiresTime = t;
                }
            } else if (jov::text::EqualsNoCase(key, "max-age")) {
                std::string_view digits = avalue;
                bool negative = !digits.empty() && digits.front() == '-';
                if (negative) digits.remove_prefix(1);
                if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
                int64_t delta = 0;
                for (char c : digits) {
                    // Stops adding digits once past kLatest, so delta stays within about ten times
                    // that value and cannot overflow however many digits arrive.
                    delta = delta > kLatest ? delta : delta * 10 + (c - '0');
                }
                haveMaxAge = true;
                // With now at 1000, "3600" gives 4600, while "0" and negative numbers give
                // kEarliest, which CookieSet::Store treats as a deletion.
                maxAgeTime = (negative || delta == 0) ? kEarliest : Clamp(now + std::min(delta, kLatest));
            } else if (jov::text::EqualsNoCase(key, "domain")) {
                if (avalue.empty()) continue;
                // ".example.com" and "example.com" mean the same domain. A lone "." leaves an
                // empty string, which ApplyDomain takes as no domain.
                if (avalue.front() == '.') avalue.remove_prefix(1);
                domain = ToLowerAscii(avalue);
            } else if (jov::text::EqualsNoCase(key, "path")) {
                havePath = !avalue.empty() && avalue.front() == '/';
                path = havePath ? std::string(avalue) : std::string();
            } else if (jov::text::EqualsNoCase(key, "secure")) {
                cookie.secure = true;
            } else if (jov::text::EqualsNoCase(key, "httponly")) {
                cookie.httpOnly = true;
            }
        }
    }
    // Max-Age wins over Expires, whatever their order in the header.
    if (haveMaxAge) {
        cookie.expires = maxAgeTime;
    } else if (haveExpires) {
        // 0 stands for no expiry, so a cookie dated exactly 1970-01-01 00:00:00 is moved to
        // kEarliest; otherwise it would live on instead of being deleted.
        cookie.expires = expiresTime == 0 ? kEarliest : Clamp(expiresTime);
    }
    if (cookie.secure && !url.secure) return false;
    if (!ApplyDomain(url, domain, cookie)) return false;
    cookie.path = havePath ? path : DefaultPath(url.path);
    out = std::move(cookie);
    return true;
}

// Refuses ';' in each text field and '=' or blanks in the name, since JoinCookieHeader writes
// names and values without escaping. It takes no current time: expires must already be absolute,
// and an expired cookie passes and then deletes its namesake in Store.
bool CookieFromFields(const CookieUrl& url, const CookieData& in, CookieData& out) {
    if (in.name.empty() || HasCtl(in.name) || in.name.find_first_of(";= \t") != std::string::npos) return false;
    if (HasCtl(in.value) || in.value.find(';') != std::string::npos) return false;
    if (HasCtl(in.path) || in.path.find(';') != std::string::npos) return false;
    if (in.secure && !url.secure) return false;
    CookieData cookie = in;
    std::string_view domain = in.domain;
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (!ApplyDomain(url, ToLowerAscii(domain), cookie)) return false;
    if (cookie.path.empty() || cookie.path.front() != '/') cookie.path = DefaultPath(url.path);
    cookie.expires = Clamp(cookie.expires);
    out = std::move(cookie);
    return true;
}

bool CookieMatches(const CookieData& c, const CookieUrl& url, int64_t now) {
    if (IsExpired(c, now)) return false;
    if (c.hostOnly ? url.host != c.domain : !DomainMatch(url, c.domain)) return false;
    if (!PathMatch(url.path, c.path)) return false;
    return !c.secure || url.secure;
}

// Keeps at most one entry for each name, domain and path; RemoveKey relies on that when it stops
// at the first hit.
void CookieSet::Store(const CookieData& cookie, int64_t now) {
    auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                           [&](const Entry& e) { return SameKey(e.data, cookie); });
    if (IsExpired(cookie, now)) {
        if (it != m_cookies.end()) m_cookies.erase(it);
        return;
    }
    if (it != m_cookies.end()) {
        it->data = cookie;   // a replaced cookie keeps its age (RFC 6265 5.3 step 11)
    } else {
        m_cookies.push_back(Entry{cookie, m_next++});
    }
}

bool CookieSet::KeepsSecureFrom(const CookieUrl& from, const CookieData& cookie) const {
    if (from.secure || cookie.secure) return false;
    // RFC 6265 5.1.3 on two domains: `host` is `domain` or ends in "." + it.
    auto covers = [](std::string_view host, std::string_view domain) {
        if (host == domain) return true;
        return host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
               host[host.size() - domain.size() - 1] == '.' && !IsIpv4(host) &&
               host.find(':') == std::string_view::npos;
    };
    // Domains are compared both ways, because a cookie for a parent domain and one for a host
    // below it can reach the same request. Paths are compared one way: with a stored Secure cookie
    // at "/app", a plain one at "/app/x" is refused, but one at "/" is let in.
    return std::any_of(m_cookies.begin(), m_cookies.end(), [&](const Entry& e) {
        const CookieData& old = e.data;
        return old.secure && old.name == cookie.name &&
               (covers(old.domain, cookie.domain) || covers(cookie.domain, old.domain)) &&
               PathMatch(cookie.path, old.path);
    });
}

bool CookieSet::StoreFrom(const CookieUrl& from, const CookieData& cookie, int64_t now) {
    // The check must come before Store and covers expired cookies too; otherwise a plain http
    // answer could delete a Secure cookie by sending a past date.
    if (KeepsSecureFrom(from, cookie)) return false;
    Store(cookie, now);
    return true;
}

bool CookieSet::RemoveKey(const CookieData& cookie) {
    auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                           [&](const Entry& e) { return SameKey(e.data, cookie); });
    if (it == m_cookies.end()) return false;
    m_cookies.erase(it);
    return true;
}

bool CookieSet::Contains(const CookieData& cookie) const {
    return std::any_of(m_cookies.begin(), m_cookies.end(), [&](const Entry& e) { return SameKey(e.data, cookie); });
}

std::vector<CookieData> CookieSet::For(const CookieUrl& url, int64_t now, bool includeHttpOnly) const {
    // Pointers are sorted and the cookies copied only at the end, so m_cookies must not change in
    // between.
    std::vector<const Entry*> hits;
    for (const Entry& e : m_cookies) {
        if ((includeHttpOnly || !e.data.httpOnly) && CookieMatches(e.data, url, now)) hits.push_back(&e);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Entry* a, const Entry* b) {
        if (a->data.path.size() != b->data.path.size()) return a->data.path.size() > b->data.path.size();
        return a->created < b->created;
    });
    std::vector<CookieData> result;
    result.reserve(hits.size());
    for (const Entry* e : hits) result.push_back(e->data);
    return result;
}

bool CookieSet::Remove(const CookieUrl& url, std::string_view name, int64_t now) {
    size_t before = m_cookies.size();
    // Uses the test for requests, so an expired entry or one under another path stays. HttpOnly
    // cookies are removed as well.
    std::erase_if(m_cookies, [&](const Entry& e) { return e.data.name == name && CookieMatches(e.data, url, now); });
    return m_cookies.size() != before;
}

// Skips expired entries without erasing them, so Empty can be false while this returns nothing.
std::vector<CookieData> CookieSet::All(int64_t now) const {
    std::vector<CookieData> result;
    for (const Entry& e : m_cookies) {
        if (!IsExpired(e.data, now)) result.push_back(e.data);
    }
    return result;
}

void SortForSending(std::vector<CookieData>& cookies) {
    std::stable_sort(cookies.begin(), cookies.end(),
                     [](const CookieData& a, const CookieData& b) { return a.path.size() > b.path.size(); });
}

std::string JoinCookieHeader(const std::vector<CookieData>& cookies) {
    std::string header;
    for (const CookieData& c : cookies) {
        // Each cookie adds at least '=', so an empty header means the first one. Two cookies give
        // "a=1; b=2".
        if (!header.empty()) header += "; ";
        header += c.name;
        header += '=';
        header += c.value;
    }
    return header;
}

std::string SerializeCookies(const std::vector<CookieData>& cookies) {
    std::string text = kFileHeader;
    text += '\n';
    for (const CookieData& c : cookies) {
        // ParseCookieFile reads the eight fields by position, so their order here and there must
        // change together.
        text += Escape(c.name) + '\t' + Escape(c.value) + '\t' + Escape(c.domain) + '\t' + Escape(c.path) + '\t';
        text += c.hostOnly ? '1' : '0';
        text += '\t';
        text += c.secure ? '1' : '0';
        text += '\t';
        text += c.httpOnly ? '1' : '0';
        text += '\t' + std::to_string(c.expires) + '\n';
    }
    return text;
}

std::vector<CookieData> ParseCookieFile(std::string_view text) {
    std::vector<CookieData> cookies;
    std::vector<std::string_view> lines = Split(text, '\n');
    if (lines.empty() || lines.front() != kFileHeader) return cookies;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string_view> f = Split(lines[i], '\t');
        // The newline after the last cookie leaves an empty last line, which has one field and is
        // dropped here.
        if (f.size() != 8) continue;
        CookieData c;
        if (!Unescape(f[0], c.name) || !Unescape(f[1], c.value) || !Unescape(f[2], c.domain) ||
            !Unescape(f[3], c.path)) {
            continue;
        }
        auto flag = [](std::string_view s, bool& v) {
            if (s != "0" && s != "1") return false;
            v = s == "1";
            return true;
        };
        if (!flag(f[4], c.hostOnly) || !flag(f[5], c.secure) || !flag(f[6], c.httpOnly)) continue;
        std::string_view e = f[7];
        bool negative = !e.empty() && e.front() == '-';
        if (negative) e.remove_prefix(1);
        // Up to 18 digits fit in int64_t, so std::stoll cannot throw.
        if (e.empty() || e.size() > 18 || !std::all_of(e.begin(), e.end(), IsDigit)) continue;
        c.expires = std::stoll(std::string(e)) * (negative ? -1 : 1);
        if (c.name.empty() || c.domain.empty() || c.path.empty() || c.path.front() != '/') continue;
        // Written before public suffixes were refused: such a cookie would
        // reach every site under the suffix.
        if (!c.hostOnly && !IsIpv4(c.domain) && c.domain.find(':') == std::string::npos && IsPublicSuffix(c.domain))
            continue;
        cookies.push_back(std::move(c));
    }
    return cookies;
}

// Whole seconds on the scale ParseCookieDate produces. The system clock can be set back, which
// makes an expired cookie still held in a set live again.
int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace jov::http::detail
