/*
 * Hosts the embedded browsers of one window and sets the login cookies they need. The constructor
 * makes a client handler that reports back to this object, and its notifications pass straight
 * through to the owner. Browser creation and the id-based window calls depend on that same
 * handler, so they fail or do nothing once OnBrowserWindowDestroyed has released it. The cookie
 * path is separate: SetCookies converts the text, SetCookiesFromJson picks values and target
 * hosts, and SetCookie writes to the engine's global cookie store.
 */
#include "BrowserWindow.h"

#include "BindingHandler.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "JsonCppText.h"

#include <jsoncpp/json/json.h>

#include <list>

namespace Browser {

namespace {

// The login cookies outlive any session: they are replaced at each login.
const CefTime kCookieExpiry(2200, 4, 11, 0, 0, 0);

}  // namespace

std::wstring extractDomain(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    if (url.size() < 3 || scheme == std::wstring::npos) {
        LOG_WARN(CLogger::getOutPutMsg("Get Domain failed, url={}"), "Q7Games", url);
        return url;
    }
    const std::wstring rest = url.substr(scheme + 3);
    const size_t slash = rest.find(L'/');
    if (rest.empty() || slash == std::wstring::npos)
        return rest;
    std::wstring host = rest.substr(0, slash);
    const size_t colon = host.find(L':');
    if (colon != std::wstring::npos)
        host.erase(colon);
    return host;
}

// The handler receives this object as its delegate while construction is still running. The site
// address and its host are read from the settings once, so a later change of "PlatformSite" does
// not reach an existing object.
BrowserWindow::BrowserWindow(Delegate* owner, const std::wstring& startUrl)
    : owner_(owner), clientHandler_(new ClientHandler(this, startUrl)) {
    const std::wstring siteUrl = CSettings::GetW(L"PlatformSite");
    siteHost_ = extractDomain(siteUrl);
    siteUrl_ = siteUrl;
}

BrowserWindow::~BrowserWindow() {
    // Browsers may still be closing: their later notifications must not reach
    // this object once it is gone.
    if (clientHandler_) {
        clientHandler_->DetachDelegate();
        // Drops only this object's reference: the handler is reference counted, and browsers that
        // are still closing keep it alive.
        clientHandler_ = nullptr;
    }
}

// ---- notifications, forwarded to the owner ------------------------------------------------

void BrowserWindow::OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) {
    // A null owner is accepted and the notification is then dropped; the other forwarders follow
    // the same pattern.
    if (owner_)
        owner_->OnLinkDragged(browser, url);
}

void BrowserWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    if (owner_)
        owner_->OnBrowserCreated(browser);
}

void BrowserWindow::OnBrowserClosing(CefRefPtr<CefBrowser> browser) {
    if (owner_)
        owner_->OnBrowserClosing(browser);
}

void BrowserWindow::OnBrowserClosed(CefRefPtr<CefBrowser> browser) {
    if (owner_)
        owner_->OnBrowserClosed(browser);
}

void BrowserWindow::OnBrowserWindowDestroyed() {
    // Releasing the handler before telling the owner means that a call the owner makes from its
    // notification already finds no browsers, and that the destructor has nothing left to detach.
    if (clientHandler_) {
        clientHandler_->DetachDelegate();
        clientHandler_ = nullptr;
    }
    // The owner may delete this object here: nothing of it is used afterwards.
    if (owner_)
        owner_->OnBrowserWindowDestroyed();
}

void BrowserWindow::OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) {
    if (owner_)
        owner_->OnSetAddress(browser, url);
}

void BrowserWindow::OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
    if (owner_)
        owner_->OnSetTitle(browser, title);
}

void BrowserWindow::OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) {
    if (owner_)
        owner_->OnSetFullscreen(browser, fullscreen);
}

void BrowserWindow::OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {
    if (owner_)
        owner_->OnSetLoadingState(browser, isLoading, canGoBack, canGoForward);
}

void BrowserWindow::OnReservedNotification9(CefRefPtr<CefBrowser> browser, int value) {
    if (owner_)
        owner_->OnReservedNotification9(browser, value);
}

void BrowserWindow::OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) {
    if (owner_)
        owner_->OnNewTab(browser, url);
}

void BrowserWindow::OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) {
    if (owner_)
        owner_->OnBrowserKeyEvent(browser, event);
}

void BrowserWindow::OnReservedNotification12(CefRefPtr<CefBrowser> browser, int value) {
    if (owner_)
        owner_->OnReservedNotification12(browser, value);
}

void BrowserWindow::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                TransitionType transitionType) {
    if (owner_)
        owner_->OnLoadStart(browser, frame, transitionType);
}

// ---- browsers ------------------------------------------------------------------------------

bool BrowserWindow::CreateBrowser(HWND parent, const std::wstring& url, const CefRect& rect,
                                  const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> requestContext) {
    if (!clientHandler_) {
        LOG_WARN(CLogger::getOutPutMsg("no browser created: the browser window has already closed"), "BrowserWindow");
        return false;
    }
    CefWindowInfo windowInfo;
    windowInfo.SetAsChild(parent, rect);
    // An empty address falls back to the start address held by the client handler.
    const CefString address = url.empty() ? CefString(clientHandler_->GetStartUrl()) : CefString(url);
    // The browser arrives through the client handler's OnAfterCreated. The
    // address is not logged: it may carry the login's auth text.
    if (!CefBrowserHost::CreateBrowser(windowInfo, clientHandler_.get(), address, settings, nullptr, requestContext)) {
        LOG_ERROR(CLogger::getOutPutMsg("the engine refused to create a browser"), "BrowserWindow");
        return false;
    }
    return true;
}

void BrowserWindow::GetPopupConfig(HWND parent, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                                   CefBrowserSettings& settings) {
    // Only the window info and the client are filled in; `settings` keeps what the caller put
    // there.
    windowInfo.SetAsChild(parent, CefRect());
    client = clientHandler_.get();
}

void BrowserWindow::ShowPopup(int browserId, HWND parent, int x, int y, int width, int height) {
    CefRefPtr<CefBrowser> browser = GetBrowserById(browserId);
    if (!browser)
        return;
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    HWND window = host->GetWindowHandle();
    if (!window)
        return;
    // The new parent comes first because a child window's position is relative to its parent;
    // placing it earlier would use the old parent's coordinates.
    SetParent(window, parent);
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
    ShowWindow(window, SW_SHOW);
    host->SetFocus(true);
}

void BrowserWindow::ShowBrowser(int browserId, int x, int y, int width, int height) {
    if (!clientHandler_)
        return;
    // May be null for an unknown id; the loop then takes the hiding branch for each browser. With
    // browsers 1, 2 and 3 and id 2, browser 2 is placed and focused while 1 and 3 are hidden.
    CefRefPtr<CefBrowser> target = GetBrowserById(browserId);
    // A copy: showing and focusing must not disturb the walk.
    const std::list<CefRefPtr<CefBrowser>> browsers = clientHandler_->GetBrowserList();
    for (const CefRefPtr<CefBrowser>& browser : browsers) {
        CefRefPtr<CefBrowserHost> host = browser->GetHost();
        HWND window = host->GetWindowHandle();
        // A browser without a native window can be neither shown nor hidden, so it is passed over.
        if (!window)
            continue;
        if (target && browser->IsSame(target)) {
            SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
            ShowWindow(window, SW_SHOW);
            host->SetFocus(true);
        } else {
            ShowWindow(window, SW_HIDE);
        }
    }
}

HWND BrowserWindow::GetWindowHandle(int browserId) {
    CefRefPtr<CefBrowser> browser = GetBrowserById(browserId);
    return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
}

CefRefPtr<CefBrowser> BrowserWindow::GetBrowserById(int browserId) {
    return clientHandler_ ? clientHandler_->GetBrowserById(browserId) : nullptr;
}

// ---- login cookies -------------------------------------------------------------------------

bool BrowserWindow::SetCookies(const std::wstring& url, const std::wstring& cookieText) {
    std::string cookieJson;
    if (!CCharacterConversion::UnicodeToUtf8(cookieText, cookieJson))
        return false;
    return SetCookiesFromJson(url, cookieJson);
}

namespace {

// The origin ("scheme://host/") of `url` when it lies on one of the
// operator's hosts, else empty. An address without a scheme is read as
// http; an https address stays https.
std::wstring OperatorOrigin(const std::wstring& url) {
    std::wstring address = url;
    if (address.find(L"://") == std::wstring::npos) {
        if (address.empty()) return {};
        address = L"http://" + (address.rfind(L"//", 0) == 0 ? address.substr(2) : address);
    }
    const std::string narrow = CCharacterConversion::GetUtf8FromeUnicode(address);
    if (!ClientRunner::Binding::IsOperatorUrl(narrow)) return {};
    const size_t scheme = address.find(L"://");
    const size_t end = address.find_first_of(L"/?#", scheme + 3);
    return address.substr(0, end) + L"/";
}

}  // namespace

bool BrowserWindow::SetCookiesFromJson(const std::wstring& url, const std::string& cookieJson) {
    // The cookies go to the platform site, and to the page about to load
    // when it lies on one of the operator's hosts: never to anyone else.
    const std::wstring origin = OperatorOrigin(url);
    const std::wstring host = origin.empty() ? std::wstring() : extractDomain(origin);
    // When the page is on the platform site itself, one set of cookies is enough.
    const bool alsoPage = !host.empty() && host != siteHost_;
    if (cookieJson.empty())
        return false;

    // Also false for a text nested too deeply; the text is never logged (it
    // holds the login token).
    Json::Value root;
    if (!JsonCppText::Parse(cookieJson.data(), cookieJson.data() + cookieJson.size(), root))
        return false;

    // The object test must come first, since isMember may only be asked of an object or null. A
    // root of another kind skips the token but still gets "clientType" and returns true.
    if (root.isObject() && root.isMember("jov_token")) {
        const Json::Value& value = root["jov_token"];
        bool hasToken = true;
        std::string token;
        if (value.isString())
            token = value.asString();
        else if (value.isBool())
            token = value.asBool() ? "true" : "false";
        else
            hasToken = false;  // null, number, array or object: no token
        // Without a usable token, a "jov_token" cookie set earlier stays as it is. A JSON true is
        // stored as the text "true".
        if (hasToken) {
            std::wstring tokenW;
            // Returning here leaves both cookies unset, "clientType" included.
            if (!CCharacterConversion::Utf8ToUnicode(token, tokenW))
                return false;
            SetCookie(L"jov_token", tokenW, siteUrl_, siteHost_);
            if (alsoPage) SetCookie(L"jov_token", tokenW, origin, host);
        }
    }
    SetCookie(L"clientType", L"pcClient", siteUrl_, siteHost_);
    if (alsoPage) SetCookie(L"clientType", L"pcClient", origin, host);
    // Means that the text was read, not that the engine stored the cookies.
    return true;
}

void BrowserWindow::SetCookie(const std::wstring& name, const std::wstring& value, const std::wstring& url,
                              const std::wstring& host) {
    // This is the store of the global request context; a browser created with a context that has
    // its own storage does not see these cookies.
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
    if (!manager)
        return;
    CefCookie cookie;
    cookie.name = name;
    cookie.value = value;
    // A cookie with an explicit domain is also sent to the sub-domains of that host.
    cookie.domain = host;
    cookie.path = L"/";
    cookie.secure = 0;
    cookie.httponly = 0;
    // Without this flag the engine ignores the expiry and keeps a session cookie.
    cookie.has_expires = 1;
    kCookieExpiry.GetBaseTime(cookie.expires);
    cookie.same_site = CEF_COOKIE_SAME_SITE_UNSPECIFIED;
    cookie.priority = CEF_COOKIE_PRIORITY_MEDIUM;
    // The outcome is not examined: a page without its cookies asks to log in.
    manager->SetCookie(url, cookie, nullptr);
}

}  // namespace Browser
