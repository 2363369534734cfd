/*
 * Forwards browser operations to the main window's BrowserWindow, which it does not own. Each
 * operation first asks GetMainBrowserWindow, which checks a weak lifetime token beside the raw
 * pointer, and stops when the window is gone. CreateChildBrowser prepares settings and passes them
 * to CreateBrowser, while LoadUrl and SetBrowserFocus find their browser by id through
 * FindBrowser.
 */
#include "CBrowserFacade.h"

#include "BrowserWindow.h"
#include "CLogger.h"
#include "MainContext.h"

#include <algorithm>

namespace {

// The main window's title bar lies above the browser: 50 pixels in its
// skin, which has no tab bar under it (a skin with one would leave an empty
// band there).
constexpr int kBrowserLeft = 3;
constexpr int kBrowserTop = 50;
constexpr int kBrowserRightMargin = 3;
constexpr int kBrowserBottomMargin = 3;

}  // namespace

CBrowserFacade::CBrowserFacade(CFacadeBase* registry) : m_pRegistry(registry) {}

CBrowserFacade::~CBrowserFacade() = default;

Browser::BrowserWindow* CBrowserFacade::GetMainBrowserWindow() const {
    // The raw pointer alone cannot show that the window was destroyed; the expired token does.
    if (!m_pMainBrowserWindow || m_mainBrowserWindowLifetime.expired())
        return nullptr;
    return m_pMainBrowserWindow;
}

void CBrowserFacade::SetMainBrowserWindow(Browser::BrowserWindow* window) {
    m_pMainBrowserWindow = window;
    // Pointer and token must change together, or the check would judge one window by the lifetime
    // of another.
    m_mainBrowserWindowLifetime = window ? window->GetLifetime() : std::weak_ptr<void>();
}

CefRect CBrowserFacade::BrowserRect(int clientWidth, int clientHeight) {
    // An 800 by 600 client area gives position 3, 50 and size 794 by 547. A parent narrower than 6
    // pixels gives width 0, not a negative one.
    return CefRect(kBrowserLeft, kBrowserTop, std::max(0, clientWidth - kBrowserLeft - kBrowserRightMargin),
                   std::max(0, clientHeight - kBrowserTop - kBrowserBottomMargin));
}

void CBrowserFacade::CreateBrowser(HWND parent, const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> requestContext, const std::wstring& cookieText) {
    Browser::BrowserWindow* window = GetMainBrowserWindow();
    if (!window)
        return;

    RECT client = {};
    if (!::GetClientRect(parent, &client)) {
        LOG_WARN(CLogger::getOutPutMsg("no browser created: the parent is not a window"), "CBrowserFacade");
        return;
    }
    const CefRect rect = BrowserRect(client.right - client.left, client.bottom - client.top);
    window->CreateBrowser(parent, url.ToWString(), rect, settings, requestContext);
    // The cookies are set after the browser has been requested, unlike in LoadUrl, where they
    // precede the load.
    window->SetCookies(url.ToWString(), cookieText);
}

void CBrowserFacade::CreateChildBrowser(const CefString& url, int unused, HWND parent,
                                        const std::wstring& cookieText, CefRefPtr<CefRequestContext> requestContext) {
    if (!GetMainBrowserWindow())
        return;
    CefBrowserSettings settings;
    if (Browser::MainContext* context = Browser::MainContext::Get())
        context->PopulateBrowserSettings(&settings);
    CreateBrowser(parent, url, settings, requestContext, cookieText);
}

CefRefPtr<CefBrowser> CBrowserFacade::FindBrowser(int browserId) const {
    Browser::BrowserWindow* window = GetMainBrowserWindow();
    if (!window)
        return nullptr;
    return window->GetBrowserById(browserId);
}

void CBrowserFacade::LoadUrl(const std::wstring& url, int browserId) {
    // Tested apart from the lookup so that a missing main window passes silently and only an
    // unknown id is logged.
    if (!GetMainBrowserWindow())
        return;
    CefRefPtr<CefBrowser> browser = FindBrowser(browserId);
    if (!browser) {
        LOG_WARN(CLogger::getOutPutMsg("no browser {} to load an address into"), "CBrowserFacade", browserId);
        return;
    }
    // The page finds the login's cookies when it lies on an operator host.
    if (Browser::BrowserWindow* window = GetMainBrowserWindow(); window && !m_strLoginCookie.empty())
        window->SetCookies(url, m_strLoginCookie);
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
        frame->LoadURL(url);
}

void CBrowserFacade::SetBrowserFocus(int browserId) {
    // An unknown id is ignored here without a log line.
    CefRefPtr<CefBrowser> browser = FindBrowser(browserId);
    if (!browser)
        return;
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
        host->SetFocus(true);
}
