// The page engine module's entry (PageEngine.h): the WebKit backend behind
// the engine's one seam to it.
#include "PageEngine.h"
#include "WebKitContexts.h"

namespace cefimpl {
namespace {

using jov::http::CookieData;

// Holds no state of its own: each override hands its arguments straight to CreateWebKitView, the
// webkitcookies functions or the WebKit download functions. JovPageEngine gives out the single
// instance, and callers reach it through the PageEngine interface. Cookie calls name a storage
// folder instead of a view.
class WebKitEngine final : public PageEngine {
public:
    // Comes back null when there is no window, the thread is not the desktop's, the sandbox cannot
    // start or the view cannot be placed in its window.
    std::unique_ptr<PageView> CreateView(BrowserImpl* browser, HWND hwnd, CefRefPtr<CefRequestContext> context,
                                         const CefBrowserSettings& settings) override {
        return CreateWebKitView(browser, hwnd, context, settings);
    }
    bool AddCookie(const std::string& folder, const std::string& url, const CookieData& cookie,
                   cef_cookie_same_site_t sameSite) override {
        return webkitcookies::Add(folder, url, cookie, sameSite);
    }
    std::optional<std::vector<CookieData>> ReadCookies(const std::string& folder, const std::string& url) override {
        return webkitcookies::Read(folder, url);
    }
    void RemoveCookies(const std::string& folder, const std::vector<CookieData>& cookies) override {
        webkitcookies::Remove(folder, cookies);
    }
    void RemoveMatchingCookies(const std::string& folder, const std::string& url, const std::string& name,
                               std::function<void(std::vector<CookieData>)> then) override {
        webkitcookies::RemoveMatching(folder, url, name, std::move(then));
    }
    void SettleCookies(const std::string& folder, std::function<void()> then) override {
        webkitcookies::Settle(folder, std::move(then));
    }
    void Release() override { webkitcookies::Release(); }
    size_t CancelDownloads() override { return CancelWebKitDownloads(); }
    bool DownloadsRunning() override { return WebKitDownloadsRunning(); }
};

}  // namespace
}  // namespace cefimpl

// C linkage and default visibility keep the name unmangled and exported, so it can be looked up in
// the built library.
extern "C" __attribute__((visibility("default"))) cefimpl::PageEngine* JovPageEngine() {
    // Made on the first call and never deleted, so no destructor runs at exit; callers share the
    // pointer and must not delete it.
    static auto* engine = new cefimpl::WebKitEngine;   // for the process's life
    return engine;
}
