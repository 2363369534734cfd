// The page engine: what shows pages on the desktop (WebKit views, WebKit's
// cookie stores and downloads). It is a module of its own beside this
// library, loaded when first needed: WebKit and the libraries it brings are
// more than half of what a program links, and the dynamic loader would load
// and bind them all before main, also for a program that shows a window of
// its own first (the client's login window).
//
// The module links this library's internals at load (they are the engine's
// own, exported for it alone: EngineInternal.h) and hands back one object
// through its entry point.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CCookieJar.h"
#include "CefCookieManager.h"
#include "CefRequestContext.h"
#include "PageView.h"

namespace cefimpl {

class PageEngine {
public:
    virtual ~PageEngine() = default;

    // CreateDesktopView's work (PageView.h).
    virtual std::unique_ptr<PageView> CreateView(BrowserImpl* browser, HWND hwnd,
                                                 CefRefPtr<CefRequestContext> context,
                                                 const CefBrowserSettings& settings) = 0;
    // WebKit's cookie stores (PageCookies.h says what each call does).
    virtual bool AddCookie(const std::string& folder, const std::string& url, const jov::http::CookieData& cookie,
                           cef_cookie_same_site_t sameSite) = 0;
    virtual std::optional<std::vector<jov::http::CookieData>> ReadCookies(const std::string& folder,
                                                                          const std::string& url) = 0;
    virtual void RemoveCookies(const std::string& folder, const std::vector<jov::http::CookieData>& cookies) = 0;
    virtual void RemoveMatchingCookies(const std::string& folder, const std::string& url, const std::string& name,
                                       std::function<void(std::vector<jov::http::CookieData>)> then) = 0;
    virtual void SettleCookies(const std::string& folder, std::function<void()> then) = 0;
    // Lets go of the WebKit contexts at shut-down.
    virtual void Release() = 0;
    // The downloads WebKit runs (UI thread): cancelled at shut-down, which
    // waits for their ends.
    virtual size_t CancelDownloads() = 0;
    virtual bool DownloadsRunning() = 0;
};

// The module's file, beside this library, and its one exported function,
// which gives the process's one PageEngine (never null).
inline constexpr char kPageEngineFile[] = "libPlatformPageEngine.so";
inline constexpr char kPageEngineEntry[] = "JovPageEngine";
using PageEngineEntry = PageEngine* (*)();

// The page engine, loaded now if it is not yet (waiting for a load under
// way on another thread). Null when it cannot be loaded: the loader's reason
// is logged once and the browsers stay headless. Any thread.
PageEngine* LoadPageEngine();
// The page engine if it is loaded, else null; never loads. Any thread.
PageEngine* LoadedPageEngine();

}  // namespace cefimpl
