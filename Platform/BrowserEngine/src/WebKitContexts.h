// Inside the page engine's module (PageEngine.h): the WebKit contexts of the
// request contexts' storage folders, shared by the page views and the cookie
// stores (WebKitView.cpp keeps them), and what the module's entry hands on.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CCookieJar.h"
#include "CefCookieManager.h"
#include "PageView.h"

namespace cefimpl {

class BrowserImpl;

// The view of a browser whose window is on the desktop (CreateDesktopView).
std::unique_ptr<PageView> CreateWebKitView(BrowserImpl* browser, HWND hwnd, CefRefPtr<CefRequestContext> context,
                                          const CefBrowserSettings& settings);

// The WebKit context of a storage folder ("" for storage kept in memory),
// made on first use. UI thread only.
WebKitWebContext* WebContextForFolder(const std::string& folder);
// Whether the folder has one yet (any thread).
bool HasWebContextFor(const std::string& folder);
// Lets go of them all at shut-down: a new engine life makes new ones, which
// read what the last one left in the folders.
void ReleaseWebContexts();

// Downloads of the page engine (WebKitDownloads.cpp): every download a page
// of `context` starts goes through its browser's download handler.
void RouteDownloads(WebKitWebContext* context);
// Whose downloads a view's are (null: nobody's, they are refused).
void SetViewBrowser(WebKitWebView* view, BrowserImpl* browser);
// The downloads still running: cancelled at shut-down, which waits for them.
size_t CancelWebKitDownloads();
bool WebKitDownloadsRunning();

// WebKit's cookie stores (WebKitCookies.cpp); PageCookies.h says what each
// call does.
namespace webkitcookies {
bool Add(const std::string& folder, const std::string& url, const jov::http::CookieData& cookie,
         cef_cookie_same_site_t sameSite);
std::optional<std::vector<jov::http::CookieData>> Read(const std::string& folder, const std::string& url);
void Remove(const std::string& folder, const std::vector<jov::http::CookieData>& cookies);
void RemoveMatching(const std::string& folder, const std::string& url, const std::string& name,
                    std::function<void(std::vector<jov::http::CookieData>)> then);
void Settle(const std::string& folder, std::function<void()> then);
void Release();
}  // namespace webkitcookies

}  // namespace cefimpl
