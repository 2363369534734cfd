// Request contexts, their shared storage (cookie jar, preferences) and the
// cookie managers over the jar and, on the desktop, the pages' own cookie
// store of the same folder (PageCookies.h).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "AtomicFile.h"
#include "CCookieJar.h"
#include "Internal.h"
#include "PageCookies.h"
#include "StateDir.h"

using namespace cefimpl;

namespace {

// What contexts that share storage share.
struct Storage {
    std::string cachePath;   // normalised; empty: in memory
    // Settled by whichever context creates the storage. StorageFor hands later contexts of the
    // same folder this object unchanged, so their own setting has no effect while it lives.
    bool persistSessionCookies = false;
    // Shared on its own because GetCookieJar and JarOf hand it out: a holder can keep the jar
    // beyond the life of this storage.
    std::shared_ptr<jov::http::CCookieJar> jar = std::make_shared<jov::http::CCookieJar>();
    std::mutex prefMutex;
    std::mutex flushMutex;
    // Guarded by prefMutex and kept in memory alone: Load and Flush deal with cookies, so
    // preferences end with the storage.
    std::map<std::string, CefRefPtr<CefValue>> prefs;

    // The last context of a storage with a folder writes it on its way out.
    ~Storage() { Flush(); }

    std::string CookieFile() const { return cachePath.empty() ? std::string() : cachePath + "/Cookies"; }

    // Called by StorageFor before any other thread can reach the storage. The jar is filled in one
    // step at the end, so a file that fails halfway leaves it as it was rather than half loaded.
    void Load() {
        const std::string file = CookieFile();
        if (file.empty()) return;
        std::ifstream in(file, std::ios::binary);
        // A folder used for the first time has no cookie file yet; that is no error and goes
        // unlogged.
        if (!in) return;
        try {
            nlohmann::json doc = nlohmann::json::parse(in);
            std::vector<jov::http::CookieData> cookies;
            for (const auto& c : doc.at("cookies")) {
                jov::http::CookieData d;
                // A missing field takes its default, but one of the wrong type throws: a single
                // entry with text for "expires" makes the whole file count as unreadable.
                d.name = c.value("name", "");
                d.value = c.value("value", "");
                d.domain = c.value("domain", "");
                d.path = c.value("path", "/");
                d.secure = c.value("secure", false);
                d.httpOnly = c.value("httpOnly", false);
                d.expires = c.value("expires", int64_t{0});
                // Without the flag the narrower reading applies: the cookie goes to its own host
                // and not to subdomains.
                d.hostOnly = c.value("hostOnly", true);
                if (!d.name.empty() && !d.domain.empty()) cookies.push_back(d);
            }
            jar->Replace(cookies);
        } catch (const std::exception& e) {
            Log()->warn("[cef]: the cookie file of a request context could not be read: {}", e.what());
        }
    }

    // True also for storage in memory, which has nothing to write. False means the folder or the
    // file could not be written, and the log then has the reason.
    bool Flush() {
        const std::string file = CookieFile();
        if (file.empty()) return true;
        nlohmann::json list = nlohmann::json::array();
        for (const auto& c : jar->All()) {
            // An expiry of 0 marks a session cookie, which reaches the file only when the storage
            // was made to keep such cookies.
            if (c.expires == 0 && !persistSessionCookies) continue;
            list.push_back({{"name", c.name}, {"value", c.value}, {"domain", c.domain}, {"path", c.path},
                            {"secure", c.secure}, {"httpOnly", c.httpOnly}, {"expires", c.expires},
                            {"hostOnly", c.hostOnly}});
        }
        nlohmann::json doc = {{"version", 1}, {"cookies", list}};
        // Flushes may come from several threads (an explicit flush on the file
        // thread, the last context going, shut-down): one at a time.
        std::lock_guard l(flushMutex);
        int error = 0;
        if (!jov::platform::MakeDirs(cachePath) ||
            !jov::platform::WriteFileAtomically(file, doc.dump(), 0600, error)) {  // cookies are secrets
            // When MakeDirs fails, the write is never tried and `error` is still 0, so the reason
            // is taken from errno instead.
            Log()->warn("[cef]: the cookie file of a request context could not be written: {}",
                        std::strerror(error ? error : errno));
            return false;
        }
        return true;
    }
};

// Guards both collections below. StorageFor holds it while it loads a cookie file, so code that
// runs under Load must not ask for a storage.
std::mutex g_storageMutex;
// Weak, so the contexts and their managers alone decide how long a storage lives. An entry whose
// storage has gone stays until the same folder is asked for again and is then replaced.
std::map<std::string, std::weak_ptr<Storage>> g_storageByPath;
// Every storage made, those in memory too, for FlushAllStores to walk. ResetRequestContexts sweeps
// out the expired entries.
std::vector<std::weak_ptr<Storage>> g_allStorages;

// One folder gives one live storage, however many contexts name it; an empty path gives a new,
// separate storage on each call. The lock spans lookup, load and entry in the map, so two threads
// asking for the same folder cannot each make one.
std::shared_ptr<Storage> StorageFor(const CefString& cachePath, bool persistSession) {
    std::string path = NormalisePath(cachePath.ToString());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::lock_guard l(g_storageMutex);
    if (!path.empty()) {
        auto it = g_storageByPath.find(path);
        if (it != g_storageByPath.end()) {
            if (auto existing = it->second.lock()) return existing;
        }
    }
    auto storage = std::make_shared<Storage>();
    storage->cachePath = path;
    storage->persistSessionCookies = persistSession;
    storage->Load();
    if (!path.empty()) g_storageByPath[path] = storage;
    g_allStorages.push_back(storage);
    return storage;
}

CefCookie ToCefCookie(const jov::http::CookieData& c) {
    CefCookie out;
    out.name = c.name;
    out.value = c.value;
    // The leading dot tells the client which kind it has: a host-only cookie shows "example.com",
    // one that covers subdomains ".example.com". A dot already there is not doubled.
    out.domain = c.hostOnly ? c.domain : (c.domain.empty() || c.domain[0] == '.' ? c.domain : "." + c.domain);
    out.path = c.path;
    out.secure = c.secure;
    out.httponly = c.httpOnly;
    out.has_expires = c.expires != 0;
    if (c.expires != 0) out.expires = CefBaseTime::FromTimeT(c.expires);
    return out;
}

// What tells one cookie from another, as the jar sees it: name, domain and
// path.
std::string KeyOf(const jov::http::CookieData& c) {
    // The dot and the letter case of the domain do not count: ".Example.com" and "example.com"
    // give the same key. The path is compared as it stands.
    const std::string domain = !c.domain.empty() && c.domain.front() == '.' ? c.domain.substr(1) : c.domain;
    // The line breaks keep the parts apart; without them, name "ab" with domain "c" would match
    // name "a" with domain "bc".
    return c.name + '\n' + Lower(domain) + '\n' + c.path;
}

// A cookie of the union of both stores, and where it lies.
struct Held {
    jov::http::CookieData cookie;
    // Visit reads these to delete a cookie from just the stores that hold it.
    bool inJar = false, inPages = false;
};

// The jar's cookies and the page engine's, each once. Where both have it the
// page engine's copy wins: pages change theirs there.
std::vector<Held> Union(const std::vector<jov::http::CookieData>& jar,
                        const std::optional<std::vector<jov::http::CookieData>>& pages) {
    std::vector<Held> all;
    // Key to index in `all`. The indexes hold only while nothing is reordered, which is why
    // sorting waits until both lists are merged.
    std::map<std::string, size_t> at;
    for (const auto& c : jar) {
        if (at.emplace(KeyOf(c), all.size()).second) all.push_back({c, true, false});
    }
    // No page store answered: the jar's cookies go out in the jar's own order.
    if (!pages) return all;
    bool added = false;
    for (const auto& c : *pages) {
        auto [it, isNew] = at.emplace(KeyOf(c), all.size());
        if (isNew) {
            all.push_back({c, false, true});
            added = true;
        } else {
            // Overwritten in place. The path is part of the key, so the new copy has the same path
            // and the order by path length is not disturbed.
            all[it->second].cookie = c;
            all[it->second].inPages = true;
        }
    }
    if (added) {
        // Cookies found only in the pages' store were appended at the end, so longer paths are
        // brought to the front again: "/a/b" and "/" from the jar plus "/a" from the pages become
        // "/a/b", "/a", "/". Being stable, the sort leaves the jar's cookies ahead of added ones
        // with paths of equal length.
        std::stable_sort(all.begin(), all.end(),
                         [](const Held& a, const Held& b) { return a.cookie.path.size() > b.cookie.path.size(); });
    }
    return all;
}

// A manager has no state but the storage, which it keeps alive even after its context has gone.
// Reads merge the jar with the pages' store; changes go to the jar first and then to the pages'
// store.
class CookieManagerImpl : public CefCookieManager {
public:
    explicit CookieManagerImpl(std::shared_ptr<Storage> storage) : m_storage(std::move(storage)) {}

    // The visitor runs on the calling thread, before this returns. With no cookies it is not
    // called at all, and the result is still true. On the UI thread the read runs the thread's
    // loop, so other tasks may run in between.
    bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
        if (!visitor) return false;
        Visit(Union(m_storage->jar->All(), pagecookies::Read(m_storage->cachePath, std::string())), visitor);
        return true;
    }
    bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override {
        if (!visitor) return false;
        const std::string address = url.ToString();
        auto cookies = Union(m_storage->jar->CookiesFor(address), pagecookies::Read(m_storage->cachePath, address));
        if (!includeHttpOnly) {
            // Filtered after the merge, so the page engine's copy decides where the two differ,
            // and the total given to the visitor counts only what it will be offered.
            cookies.erase(std::remove_if(cookies.begin(), cookies.end(), [](auto& c) { return c.cookie.httpOnly; }),
                          cookies.end());
        }
        Visit(cookies, visitor);
        return true;
    }
    bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
        jov::http::CookieData d;
        d.name = cookie.name.ToString();
        d.value = cookie.value.ToString();
        d.domain = cookie.domain.ToString();
        d.path = cookie.path.ToString();
        d.secure = cookie.secure != 0;
        d.httpOnly = cookie.httponly != 0;
        d.expires = cookie.has_expires ? cookie.expires.ToTimeT() : 0;
        // A cookie that expires in the same second it is set would be a
        // session cookie by accident: keep a past expiry as a removal.
        if (cookie.has_expires && d.expires == 0) d.expires = -1;
        // The jar judges the cookie (the public suffixes among its rules);
        // the pages' store takes only what the jar took.
        const bool ok = m_storage->jar->Set(url.ToString(), d);
        if (!ok) Log()->warn("[cef]: a cookie was refused for its address or domain");
        if (ok) pagecookies::Add(m_storage->cachePath, url.ToString(), d, cookie.same_site);
        // The callback hears the jar's verdict; whether the pages' store took the cookie does not
        // change it. If the UI thread takes no more tasks, the callback runs here, so it is
        // answered either way.
        if (callback) {
            if (!PostUi([callback, ok] { callback->OnComplete(ok); })) callback->OnComplete(ok);
        }
        return ok;
    }
    bool DeleteCookies(const CefString& url, const CefString& cookieName,
                       CefRefPtr<CefDeleteCookiesCallback> callback) override {
        auto& jar = *m_storage->jar;
        // Refused before anything is touched: the result is false and the callback is not called.
        if (url.empty() && !cookieName.empty()) {
            Log()->warn("[cef]: DeleteCookies needs an address when a name is given");
            return false;
        }
        // Exactly the cookies a request to the address carries (of that name,
        // when one is given): same-named cookies of other paths or domains
        // stay. No address and no name: every cookie.
        const std::string address = url.ToString();
        const std::string name = cookieName.ToString();
        // Keys rather than a running count, since one cookie may lie in both stores: three removed
        // from the jar and two from the pages' store, one of them the same, make four.
        std::set<std::string> gone;
        if (address.empty()) {
            // The keys must be taken before Clear, which leaves nothing to count.
            for (const auto& c : jar.All()) gone.insert(KeyOf(c));
            jar.Clear();
        } else {
            for (const auto& c : jar.CookiesFor(address)) {
                // The name is tested first, so Remove runs on matching cookies alone; one that the
                // jar no longer has is not counted.
                if ((name.empty() || c.name == name) && jar.Remove(c)) gone.insert(KeyOf(c));
            }
        }
        // The pages' store answers later; the count is of both, each cookie
        // once.
        pagecookies::RemoveMatching(m_storage->cachePath, address, name,
                                    [gone = std::move(gone), callback](std::vector<jov::http::CookieData> pages) mutable {
                                        for (const auto& c : pages) gone.insert(KeyOf(c));
                                        if (!callback) return;
                                        const int deleted = static_cast<int>(gone.size());
                                        if (!PostUi([callback, deleted] { callback->OnComplete(deleted); })) {
                                            callback->OnComplete(deleted);
                                        }
                                    });
        return true;
    }
    bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
        // The jar's file is written on the file thread, off the UI thread;
        // then the pages' store has done what it was asked; the callback
        // comes on the UI thread.
        auto flush = [storage = m_storage, callback] {
            storage->Flush();
            pagecookies::Settle(storage->cachePath, [callback] {
                if (callback) callback->OnComplete();
            });
        };
        // When the file thread takes no task, the same work is done on the calling thread.
        if (!CefPostTask(TID_FILE_USER_VISIBLE, flush)) flush();
        return true;
    }
    std::shared_ptr<jov::http::CCookieJar> GetCookieJar() override { return m_storage->jar; }

private:
    // Works on a copy of the cookies, so removing from the jar during the loop shifts no index.
    // Removals from the pages' store are gathered and sent in one call at the end.
    void Visit(const std::vector<Held>& cookies, CefRefPtr<CefCookieVisitor> visitor) {
        const int total = static_cast<int>(cookies.size());
        std::vector<jov::http::CookieData> pages;
        for (int i = 0; i < total; ++i) {
            bool del = false;
            bool more = visitor->Visit(ToCefCookie(cookies[i].cookie), i, total, del);
            // Looked at before `more`: a visitor that deletes a cookie and stops at the same visit
            // still has it deleted.
            if (del && cookies[i].inJar) m_storage->jar->Remove(cookies[i].cookie);
            if (del && cookies[i].inPages) pages.push_back(cookies[i].cookie);
            if (!more) break;
        }
        pagecookies::Remove(m_storage->cachePath, pages);
    }
    std::shared_ptr<Storage> m_storage;
};

// A client's view of a storage: its own handler and cookie manager over a jar and preferences that
// other contexts may share. It keeps the storage alive.
class RequestContextImpl : public CefRequestContext {
public:
    RequestContextImpl(std::shared_ptr<Storage> storage, CefRefPtr<CefRequestContextHandler> handler, bool global)
        : m_storage(std::move(storage)), m_handler(handler), m_global(global),
          m_cookies(new CookieManagerImpl(m_storage)) {}

    const std::shared_ptr<Storage>& GetStorage() const { return m_storage; }

    bool IsSame(CefRefPtr<CefRequestContext> other) override { return other.get() == this; }
    bool IsSharingWith(CefRefPtr<CefRequestContext> other) override {
        auto* o = dynamic_cast<RequestContextImpl*>(other.get());
        // True for contexts made separately with the same folder, as StorageFor gave both one
        // object. Two made separately in memory do not share. A null `other` gives false.
        return o && o->m_storage == m_storage;
    }
    bool IsGlobal() override { return m_global; }
    CefRefPtr<CefRequestContextHandler> GetHandler() override { return m_handler; }
    CefString GetCachePath() override { return m_storage->cachePath; }
    CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) override {
        if (callback) {
            if (!PostUi([callback] { callback->OnComplete(); })) callback->OnComplete();
        }
        return m_cookies;
    }
    bool HasPreference(const CefString& name) override {
        std::lock_guard l(m_storage->prefMutex);
        return m_storage->prefs.count(name.ToString()) > 0;
    }
    CefRefPtr<CefValue> GetPreference(const CefString& name) override {
        std::lock_guard l(m_storage->prefMutex);
        auto it = m_storage->prefs.find(name.ToString());
        // A copy, so that what the caller does to the value leaves the stored one alone.
        return it == m_storage->prefs.end() ? nullptr : it->second->Copy();
    }
    CefRefPtr<CefDictionaryValue> GetAllPreferences(bool includeDefaults) override {
        CefRefPtr<CefDictionaryValue> all = CefDictionaryValue::Create();
        std::lock_guard l(m_storage->prefMutex);
        for (auto& [k, v] : m_storage->prefs) all->SetValue(k, v);
        return all;
    }
    bool CanSetPreference(const CefString& name) override { return !name.empty(); }
    bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) override {
        if (name.empty()) {
            error = "A preference needs a name";
            return false;
        }
        std::lock_guard l(m_storage->prefMutex);
        // Setting no value, or a null one, removes the preference: HasPreference is false from
        // then on, for every context on this storage.
        if (!value || value->GetType() == VTYPE_NULL || value->GetType() == VTYPE_INVALID) {
            m_storage->prefs.erase(name.ToString());
        } else {
            m_storage->prefs[name.ToString()] = value->Copy();
        }
        return true;
    }
    void ClearCertificateExceptions(CefRefPtr<CefCompletionCallback> callback) override { Complete(callback); }
    void ClearHttpAuthCredentials(CefRefPtr<CefCompletionCallback> callback) override { Complete(callback); }
    void CloseAllConnections(CefRefPtr<CefCompletionCallback> callback) override { Complete(callback); }

private:
    static void Complete(CefRefPtr<CefCompletionCallback> callback) {
        if (callback && !PostUi([callback] { callback->OnComplete(); })) callback->OnComplete();
    }
    // Must stay declared before m_cookies: members are initialised in this order, and the manager
    // is built from m_storage after the constructor's argument has been moved from.
    std::shared_ptr<Storage> m_storage;
    CefRefPtr<CefRequestContextHandler> m_handler;
    bool m_global;
    CefRefPtr<CefCookieManager> m_cookies;
};

std::mutex g_globalContextMutex;
// This reference keeps the global context and its storage alive until ResetRequestContexts drops
// it.
CefRefPtr<RequestContextImpl> g_globalContext;

void AnnounceInitialized(CefRefPtr<CefRequestContext> context, CefRefPtr<CefRequestContextHandler> handler) {
    if (!handler) return;
    if (!PostUi([context, handler] { handler->OnRequestContextInitialized(context); })) {
        handler->OnRequestContextInitialized(context);
    }
}

}  // namespace

namespace cefimpl {

void CreateGlobalRequestContext(const CefSettings& settings) {
    // Done before the lock below is taken, so reading the cookie file does not hold up callers of
    // GetGlobalContext.
    auto storage = StorageFor(settings.cache_path, settings.persist_session_cookies != 0);
    std::lock_guard l(g_globalContextMutex);
    g_globalContext = new RequestContextImpl(storage, nullptr, true);
}

void FlushAllStores() {
    // Strong references are taken under the lock and the files written after it is released: no
    // storage can go away in the middle, and slow disk work does not block StorageFor.
    std::vector<std::shared_ptr<Storage>> alive;
    {
        std::lock_guard l(g_storageMutex);
        for (auto& w : g_allStorages) {
            if (auto s = w.lock()) alive.push_back(s);
        }
    }
    for (auto& s : alive) s->Flush();
}

void ResetRequestContexts() {
    {
        std::lock_guard l(g_globalContextMutex);
        // If this was the last reference, the context takes its storage with it, whose destructor
        // writes the cookie file. Contexts the client still holds keep theirs.
        g_globalContext = nullptr;
    }
    pagecookies::Release();
    std::lock_guard l(g_storageMutex);
    g_allStorages.erase(std::remove_if(g_allStorages.begin(), g_allStorages.end(),
                                       [](auto& w) { return w.expired(); }),
                        g_allStorages.end());
}

std::shared_ptr<jov::http::CCookieJar> JarOf(CefRefPtr<CefRequestContext> context) {
    // Null for a null context, and for one that is not this engine's own class.
    auto* impl = dynamic_cast<RequestContextImpl*>(context.get());
    return impl ? impl->GetStorage()->jar : nullptr;
}

}  // namespace cefimpl

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
    std::lock_guard l(g_globalContextMutex);
    // Null until CreateGlobalRequestContext has run, and again after ResetRequestContexts.
    return g_globalContext.get();
}

CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler> handler) {
    if (!CefIsInitialized()) {
        Log()->error("[cef]: a request context was asked for before CefInitialize");
        return nullptr;
    }
    CefRefPtr<CefRequestContext> context =
        new RequestContextImpl(StorageFor(settings.cache_path, settings.persist_session_cookies != 0), handler, false);
    AnnounceInitialized(context, handler);
    return context;
}

// The new context uses the very storage of `other`, so cookies, preferences and the choice about
// session cookies are common to both; only the handler is its own. This is the way to share
// storage kept in memory.
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(CefRefPtr<CefRequestContext> other,
                                                              CefRefPtr<CefRequestContextHandler> handler) {
    auto* impl = dynamic_cast<RequestContextImpl*>(other.get());
    if (!impl) {
        Log()->error("[cef]: a request context was asked for without a context to share with");
        return nullptr;
    }
    CefRefPtr<CefRequestContext> context = new RequestContextImpl(impl->GetStorage(), handler, false);
    AnnounceInitialized(context, handler);
    return context;
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
    CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
    if (!global) {
        Log()->warn("[cef]: the global cookie manager was asked for before CefInitialize");
        // The callback is not called in this case; the null result is the whole answer.
        return nullptr;
    }
    return global->GetCookieManager(callback);
}
