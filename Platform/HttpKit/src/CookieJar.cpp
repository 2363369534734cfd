/*
 * Wraps a cookie set in one mutex, so that several threads can share a jar. Calls that take a URL
 * parse it first and answer false or an empty result when that fails; storing and matching are
 * left to the set. The time handed to the set comes from a replaceable clock, read under the same
 * mutex.
 */
#include "CCookieJar.h"

#include <mutex>

#include "CookieCore.h"

namespace jov::http {

using detail::CookieUrl;

struct CCookieJar::Impl {
    mutable std::mutex lock;
    detail::CookieSet cookies;
    std::function<int64_t()> now;

    // Call with the lock held, since SetClock swaps the function under it. The clock must not call
    // back into the jar: the mutex is not recursive.
    int64_t Now() const { return now ? now() : detail::UnixNow(); }
};

CCookieJar::CCookieJar() : m_impl(std::make_unique<Impl>()) {}
CCookieJar::~CCookieJar() = default;

bool CCookieJar::Set(const std::string& url, const CookieData& cookie) {
    CookieUrl parsed;
    CookieData stored;
    if (!detail::ParseCookieUrl(url, parsed) || !detail::CookieFromFields(parsed, cookie, stored)) return false;
    std::lock_guard guard(m_impl->lock);
    return m_impl->cookies.StoreFrom(parsed, stored, m_impl->Now());
}

bool CCookieJar::SetFromHeader(const std::string& url, const std::string& setCookie) {
    // Taken before parsing here, because the header parser needs the time.
    std::lock_guard guard(m_impl->lock);
    CookieUrl parsed;
    CookieData stored;
    int64_t now = m_impl->Now();
    if (!detail::ParseCookieUrl(url, parsed) || !detail::CookieFromHeader(parsed, setCookie, now, stored)) {
        return false;
    }
    return m_impl->cookies.StoreFrom(parsed, stored, now);
}

std::vector<CookieData> CCookieJar::CookiesFor(const std::string& url) const {
    CookieUrl parsed;
    if (!detail::ParseCookieUrl(url, parsed)) return {};
    std::lock_guard guard(m_impl->lock);
    return m_impl->cookies.For(parsed, m_impl->Now(), true);
}

std::string CCookieJar::CookieHeaderFor(const std::string& url) const {
    // CookiesFor takes the lock, so taking it here too would deadlock.
    return detail::JoinCookieHeader(CookiesFor(url));
}

bool CCookieJar::Delete(const std::string& url, const std::string& name) {
    CookieUrl parsed;
    if (!detail::ParseCookieUrl(url, parsed)) return false;
    std::lock_guard guard(m_impl->lock);
    return m_impl->cookies.Remove(parsed, name, m_impl->Now());
}

bool CCookieJar::Remove(const CookieData& cookie) {
    std::lock_guard guard(m_impl->lock);
    return m_impl->cookies.RemoveKey(cookie);
}

void CCookieJar::Clear() {
    std::lock_guard guard(m_impl->lock);
    m_impl->cookies.Clear();
}

std::vector<CookieData> CCookieJar::All() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->cookies.All(m_impl->Now());
}

void CCookieJar::Replace(const std::vector<CookieData>& cookies) {
    // One lock spans clearing and refilling, so no reader sees a half-filled jar.
    std::lock_guard guard(m_impl->lock);
    int64_t now = m_impl->Now();
    m_impl->cookies.Clear();
    for (CookieData cookie : cookies) {
        // Entries without a name or a domain could never be sent anywhere.
        if (cookie.name.empty()) continue;
        // A view into cookie.domain, not to be used after the assignment below. ".Example.COM" is
        // stored as "example.com".
        std::string_view domain = cookie.domain;
        if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
        if (domain.empty()) continue;
        cookie.domain = detail::ToLowerAscii(domain);
        if (cookie.path.empty() || cookie.path.front() != '/') cookie.path.assign(1, '/');
        m_impl->cookies.Store(cookie, now);
    }
}

void CCookieJar::SetClock(std::function<int64_t()> now) {
    std::lock_guard guard(m_impl->lock);
    m_impl->now = std::move(now);
}

}  // namespace jov::http
