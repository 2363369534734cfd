// The pages' own cookies on the desktop: WebKit's cookie manager of the
// storage folder's WebKit context (its sqlite file beside the folder's other
// WebKit data). WebKit answers asynchronously on the UI thread; the cookie
// managers promise answers when their calls return, so each call here waits.
#include <ctime>

#include "Internal.h"
#include "NativeView.h"
#include "CCookieJar.h"
#include "CefCookieManager.h"
#include "WebKitContexts.h"

namespace cefimpl::webkitcookies {

namespace {

using jov::http::CookieData;

// Long enough for a network process that is still starting.
constexpr guint kAnswerMs = 10000;

// One call's answer, filled on the UI thread.
struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool noStore = false;
    bool ok = false;
    int count = 0;
    int outstanding = 0;
    std::vector<CookieData> cookies;

    void Finish() {
        {
            std::lock_guard l(mutex);
            done = true;
        }
        cv.notify_all();
        g_main_context_wakeup(nullptr);
    }
    bool Done() {
        std::lock_guard l(mutex);
        return done;
    }
};
using AnswerPtr = std::shared_ptr<Answer>;

// WebKit's callbacks get their answer through a heap copy of the pointer.
gpointer Hold(const AnswerPtr& answer) { return new AnswerPtr(answer); }
AnswerPtr Take(gpointer data) {
    auto* held = static_cast<AnswerPtr*>(data);
    AnswerPtr answer = *held;
    delete held;
    return answer;
}

// The cookie store of the folder's WebKit context; made here when the UI
// thread is on the desktop, null headless. UI thread.
WebKitCookieManager* StoreOf(const std::string& folder) {
    if (!HasWebContextFor(folder) && !JovOnDesktopThread()) return nullptr;
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(WebContextForFolder(folder));
    return data ? webkit_website_data_manager_get_cookie_manager(data) : nullptr;
}

// Runs `start` with the folder's store on the UI thread. Reads wait until it
// calls the answer's Finish; changes asked for on the UI thread do not (WebKit
// takes the UI process's requests in order, so a later read or load sees
// them, and the caller is not re-entered from a loop run meanwhile). False
// when there is no store or no answer in time.
bool Ask(const std::string& folder, const AnswerPtr& answer, bool read,
         std::function<void(WebKitCookieManager*, const AnswerPtr&)> start) {
    auto task = [folder, answer, start] {
        WebKitCookieManager* store = StoreOf(folder);
        if (!store) {
            answer->noStore = true;
            answer->Finish();
            return;
        }
        start(store, answer);
    };
    if (OnUiThread()) {
        task();
        if (!read) return !answer->noStore;
        // WebKit answers through this thread's loop: run it until the answer
        // is in (other sources run meanwhile, as in any modal wait).
        if (!answer->Done()) {
            bool late = false;
            const guint timer = g_timeout_add(kAnswerMs, +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            }, &late);
            while (!answer->Done() && !late) g_main_context_iteration(nullptr, TRUE);
            if (!late) g_source_remove(timer);
        }
    } else {
        // Until a page view or a call on the UI thread made the store, pages
        // have not used the folder and the jar alone has its cookies.
        if (!HasWebContextFor(folder) || !PostUi(task)) return false;
        std::unique_lock l(answer->mutex);
        answer->cv.wait_for(l, std::chrono::milliseconds(kAnswerMs), [&] { return answer->done; });
    }
    if (!answer->Done()) {
        Log()->warn("[cef]: the page engine's cookie store did not answer in time");
        return false;
    }
    return !answer->noStore;
}

std::string WithoutDot(std::string domain) {
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    return domain;
}

CookieData FromSoup(SoupCookie* cookie) {
    CookieData d;
    d.name = soup_cookie_get_name(cookie);
    d.value = soup_cookie_get_value(cookie);
    const char* domain = soup_cookie_get_domain(cookie);
    d.hostOnly = !domain || domain[0] != '.';
    d.domain = WithoutDot(domain ? domain : "");
    const char* path = soup_cookie_get_path(cookie);
    d.path = path ? path : "/";
    d.secure = soup_cookie_get_secure(cookie);
    d.httpOnly = soup_cookie_get_http_only(cookie);
    if (GDateTime* expires = soup_cookie_get_expires(cookie)) d.expires = g_date_time_to_unix(expires);
    return d;
}

// `d` as the store keeps it: a domain cookie's domain starts with a dot.
SoupCookie* ToSoup(const CookieData& d) {
    const std::string domain = d.hostOnly ? WithoutDot(d.domain) : "." + WithoutDot(d.domain);
    SoupCookie* cookie = soup_cookie_new(d.name.c_str(), d.value.c_str(), domain.c_str(),
                                         d.path.empty() ? "/" : d.path.c_str(), -1);
    soup_cookie_set_secure(cookie, d.secure);
    soup_cookie_set_http_only(cookie, d.httpOnly);
    if (d.expires > 0) {
        GDateTime* expires = g_date_time_new_from_unix_utc(d.expires);
        if (expires) {
            soup_cookie_set_expires(cookie, expires);
            g_date_time_unref(expires);
        }
    }
    return cookie;
}

// Fills in what the manager leaves to the address, the way the jar does
// (RFC 6265 5.3): the host for a host-only cookie, the default path. False
// for an address without a host.
bool CompleteFor(const std::string& url, CookieData& d) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* hostText = g_uri_get_host(uri);
    std::string host = Lower(hostText ? hostText : "");
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    g_uri_unref(uri);
    if (host.empty()) return false;
    const std::string domain = Lower(WithoutDot(d.domain));
    if (domain.empty()) {
        d.domain = host;
        d.hostOnly = true;
    } else {
        d.domain = domain;
        // A domain that is the host itself stays host-only for an address by
        // number or a public suffix, as in the jar.
        d.hostOnly = domain == host && (g_hostname_is_ip_address(host.c_str()) ||
                                        soup_tld_domain_is_public_suffix(domain.c_str()));
    }
    if (d.path.empty() || d.path.front() != '/') {
        const size_t slash = path.rfind('/');
        d.path = path.empty() || path.front() != '/' || slash == 0 ? "/" : path.substr(0, slash);
    }
    return true;
}

void ReadInto(GObject* source, GAsyncResult* result, gpointer data, bool all) {
    AnswerPtr answer = Take(data);
    GError* error = nullptr;
    auto* store = WEBKIT_COOKIE_MANAGER(source);
    GList* list = all ? webkit_cookie_manager_get_all_cookies_finish(store, result, &error)
                      : webkit_cookie_manager_get_cookies_finish(store, result, &error);
    if (error) {
        Log()->warn("[cef]: the page engine's cookies could not be read: {}", error->message);
        g_error_free(error);
    } else {
        answer->ok = true;
    }
    for (GList* item = list; item; item = item->next) answer->cookies.push_back(FromSoup(static_cast<SoupCookie*>(item->data)));
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    answer->Finish();
}

void Delete(WebKitCookieManager* store, const CookieData& cookie, const AnswerPtr& answer) {
    SoupCookie* soup = ToSoup(cookie);
    ++answer->outstanding;
    webkit_cookie_manager_delete_cookie(store, soup, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
        AnswerPtr answer = Take(data);
        GError* error = nullptr;
        if (webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
            ++answer->count;
        } else if (error) {
            Log()->warn("[cef]: a cookie of the page engine could not be deleted: {}", error->message);
            g_error_free(error);
        }
        if (--answer->outstanding == 0) answer->Finish();
    }, Hold(answer));
    soup_cookie_free(soup);
}

}  // namespace

bool Add(const std::string& folder, const std::string& url, const CookieData& given, cef_cookie_same_site_t sameSite) {
    CookieData cookie = given;
    if (!CompleteFor(url, cookie)) return false;
    auto answer = std::make_shared<Answer>();
    // An expiry that has passed takes the stored cookie away.
    const bool removal = cookie.expires != 0 && cookie.expires <= static_cast<int64_t>(std::time(nullptr));
    return Ask(folder, answer, false, [cookie, sameSite, removal](WebKitCookieManager* store, const AnswerPtr& answer) {
        if (removal) {
            answer->ok = true;
            Delete(store, cookie, answer);
            return;
        }
        SoupCookie* soup = ToSoup(cookie);
        switch (sameSite) {
            case CEF_COOKIE_SAME_SITE_NO_RESTRICTION: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE); break;
            case CEF_COOKIE_SAME_SITE_LAX_MODE: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX); break;
            case CEF_COOKIE_SAME_SITE_STRICT_MODE: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT); break;
            case CEF_COOKIE_SAME_SITE_UNSPECIFIED: break;
        }
        webkit_cookie_manager_add_cookie(store, soup, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
            AnswerPtr answer = Take(data);
            GError* error = nullptr;
            answer->ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
                Log()->warn("[cef]: the page engine refused a cookie: {}", error->message);
                g_error_free(error);
            }
            answer->Finish();
        }, Hold(answer));
        soup_cookie_free(soup);
    });
}

std::optional<std::vector<CookieData>> Read(const std::string& folder, const std::string& url) {
    auto answer = std::make_shared<Answer>();
    const bool asked = Ask(folder, answer, true, [url](WebKitCookieManager* store, const AnswerPtr& answer) {
        if (url.empty()) {
            webkit_cookie_manager_get_all_cookies(store, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
                ReadInto(source, result, data, true);
            }, Hold(answer));
        } else {
            webkit_cookie_manager_get_cookies(store, url.c_str(), nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
                ReadInto(source, result, data, false);
            }, Hold(answer));
        }
    });
    if (!asked || !answer->ok) return std::nullopt;
    return std::move(answer->cookies);
}

void Remove(const std::string& folder, const std::vector<CookieData>& cookies) {
    if (cookies.empty()) return;
    Ask(folder, std::make_shared<Answer>(), false, [cookies](WebKitCookieManager* store, const AnswerPtr& answer) {
        ++answer->outstanding;   // none finishes the answer before all are asked
        for (const CookieData& c : cookies) Delete(store, c, answer);
        if (--answer->outstanding == 0) answer->Finish();
    });
}

namespace {

// What RemoveMatching reads with, until WebKit answers.
struct Matching {
    std::string name;
    std::function<void(std::vector<CookieData>)> then;
};

void RemoveRead(GObject* source, GAsyncResult* result, gpointer data, bool all) {
    std::unique_ptr<Matching> job(static_cast<Matching*>(data));
    auto* store = WEBKIT_COOKIE_MANAGER(source);
    GError* error = nullptr;
    GList* list = all ? webkit_cookie_manager_get_all_cookies_finish(store, result, &error)
                      : webkit_cookie_manager_get_cookies_finish(store, result, &error);
    if (error) {
        Log()->warn("[cef]: the page engine's cookies could not be read: {}", error->message);
        g_error_free(error);
    }
    std::vector<CookieData> removed;
    auto answer = std::make_shared<Answer>();
    for (GList* item = list; item; item = item->next) {
        CookieData c = FromSoup(static_cast<SoupCookie*>(item->data));
        if (!job->name.empty() && c.name != job->name) continue;
        Delete(store, c, answer);
        removed.push_back(std::move(c));
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    job->then(std::move(removed));
}

}  // namespace

void RemoveMatching(const std::string& folder, const std::string& url, const std::string& name,
                    std::function<void(std::vector<CookieData>)> then) {
    auto task = [folder, url, name, then] {
        WebKitCookieManager* store = HasWebContextFor(folder) ? StoreOf(folder) : nullptr;
        if (!store) {
            then({});
            return;
        }
        auto* job = new Matching{name, then};
        if (url.empty()) {
            webkit_cookie_manager_get_all_cookies(store, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
                RemoveRead(source, result, data, true);
            }, job);
        } else {
            webkit_cookie_manager_get_cookies(store, url.c_str(), nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
                RemoveRead(source, result, data, false);
            }, job);
        }
    };
    if (OnUiThread()) task();
    else if (!PostUi(task)) then({});
}

void Settle(const std::string& folder, std::function<void()> then) {
    auto task = [folder, then] {
        if (!HasWebContextFor(folder)) {
            then();
            return;
        }
        // WebKit's cookie store writes its file as each change comes; an
        // answer to a read means every earlier change was made.
        WebKitCookieManager* store = StoreOf(folder);
        webkit_cookie_manager_get_all_cookies(store, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* done = static_cast<std::function<void()>*>(data);
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*done)();
            delete done;
        }, new std::function<void()>(then));
    };
    if (OnUiThread()) task();
    else if (!PostUi(task)) then();
}

void Release() { ReleaseWebContexts(); }

}  // namespace cefimpl::webkitcookies
