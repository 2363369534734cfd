// On the desktop the pages' engine keeps cookies of its own, one store per
// storage folder of the request contexts ("" for storage kept in memory). A
// request context's cookie manager keeps it in step with its jar through
// these calls (WebKitCookies.cpp).
//
// Any thread. The work runs on the UI thread. Off it, each call waits for the
// store's answer (a bounded wait); on it, only a read does, by running the
// thread's loop until the answer comes: changes are sent without waiting, as
// WebKit takes them in order. Headless, and off the UI thread while the
// folder has no page-engine store yet, there is no such store: the calls do
// nothing (Read gives nullopt).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CCookieJar.h"
#include "CefCookieManager.h"

namespace cefimpl::pagecookies {

// Adds `cookie` as the manager was given it for `url` (empty domain: host-only;
// empty path: the address's default path; an expiry that has passed removes
// the stored one). False when there is no store to take it.
bool Add(const std::string& folder, const std::string& url, const jov::http::CookieData& cookie,
         cef_cookie_same_site_t sameSite);
// The store's cookies for `url` (every one when empty), with `domain` without
// its leading dot and `hostOnly` set as the jar hands them out. The one call
// that waits for the store on the UI thread too.
std::optional<std::vector<jov::http::CookieData>> Read(const std::string& folder, const std::string& url);
// Removes exactly these cookies (by name, domain and path).
void Remove(const std::string& folder, const std::vector<jov::http::CookieData>& cookies);
// Removes the cookies `url` gets (every one when empty) named `name` (any
// when empty) and gives them to `then` on the UI thread (none when there is
// no store). Nothing waits.
void RemoveMatching(const std::string& folder, const std::string& url, const std::string& name,
                    std::function<void(std::vector<jov::http::CookieData>)> then);
// Calls `then` on the UI thread once the store has done all it was asked
// before (at once when there is no store).
void Settle(const std::string& folder, std::function<void()> then);
// Shut-down: the stores go with the engine's life.
void Release();

}  // namespace cefimpl::pagecookies
