// The host object through which a window of the client embeds browsers: the
// main window and every sub-window own one. It owns the window's client
// handler, creates browsers as child windows of its owner, shows one of them
// at a time in a given rectangle (one window may hold several browsers, one
// per tab), forwards every notification of the client handler to its owner
// through BrowserWindow::Delegate, and sets the two login cookies that the
// operator's pages read ("jov_token" and "clientType") on the platform site.
//
// The browser facade keeps a plain pointer to the main window's object; the
// lifetime token lets it notice that the object is gone instead of calling
// through a dangling pointer.
//
// UI thread only; the client handler delivers its notifications there.
#pragma once

#include "BrowserEngine.h"
#include "BrowserManager/ClientHandler.h"
#include "windows.h"

#include <memory>
#include <string>

namespace Browser {

// The host part of `url`: the text between "://" and the next "/", without
// a port ("https://a.b:8080/x" gives "a.b"). A text without a "/" after the
// host comes back whole ("https://a.b:8080" gives "a.b:8080"); a text
// without "://" comes back unchanged, with a warning in the log.
std::wstring extractDomain(const std::wstring& url);

class BrowserWindow : public ClientHandler::Delegate {
public:
    // The owner's side: the fourteen notifications of the client handler,
    // forwarded unchanged (OnBrowserWindowDestroyed after this object has let
    // go of its client handler).
    class Delegate {
    public:
        virtual void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) = 0;
        virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
        virtual void OnBrowserClosing(CefRefPtr<CefBrowser> browser) = 0;
        virtual void OnBrowserClosed(CefRefPtr<CefBrowser> browser) = 0;
        // The last browser has closed; the owner may now delete this object.
        virtual void OnBrowserWindowDestroyed() = 0;
        virtual void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) = 0;
        virtual void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) = 0;
        virtual void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) = 0;
        virtual void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                       bool canGoForward) = 0;
        // Slots kept for notifications the client handler does not raise.
        virtual void OnReservedNotification9(CefRefPtr<CefBrowser> browser, int value) {}
        // A page asked for a new window or tab on `url` (never empty).
        virtual void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) = 0;
        // A key event that the page has seen.
        virtual void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) {}
        virtual void OnReservedNotification12(CefRefPtr<CefBrowser> browser, int value) {}
        virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 TransitionType transitionType) = 0;

    protected:
        virtual ~Delegate() = default;
    };

    // `owner` is not owned and must outlive the browsers of this object (or
    // the object itself). `startUrl` (may be empty) is the address of
    // CreateBrowser calls that give none.
    BrowserWindow(Delegate* owner, const std::wstring& startUrl);
    ~BrowserWindow() override;

    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // ClientHandler::Delegate: forwarded to the owner.
    void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override;
    // Detaches from the client handler and drops it, then forwards.
    void OnBrowserWindowDestroyed() override;
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                           bool canGoForward) override;
    void OnReservedNotification9(CefRefPtr<CefBrowser> browser, int value) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) override;
    void OnReservedNotification12(CefRefPtr<CefBrowser> browser, int value) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transitionType) override;

    // Creates a browser as a visible child of `parent` in `rect` on `url`
    // (empty: the start address), asynchronously; it arrives through
    // OnBrowserCreated. False when the request is refused at once (no client
    // handler any more, or the engine refuses); a browser that fails later
    // is not reported.
    virtual bool CreateBrowser(HWND parent, const std::wstring& url, const CefRect& rect,
                               const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> requestContext);
    // Fills `windowInfo` as a visible child of `parent` with an empty
    // rectangle and hands out the client handler (popups are cancelled by
    // the handler, so none is ever made from this).
    virtual void GetPopupConfig(HWND parent, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                                CefBrowserSettings& settings);
    // Moves the browser `browserId` under `parent` at the given place, shows
    // it and gives it the keyboard focus.
    virtual void ShowPopup(int browserId, HWND parent, int x, int y, int width, int height);
    // Shows the browser `browserId` at the given place with the keyboard
    // focus and hides every other browser of this object; an id that
    // matches none hides them all.
    virtual void ShowBrowser(int browserId, int x, int y, int width, int height);
    // The native window of the browser `browserId`, or null.
    virtual HWND GetWindowHandle(int browserId);

    // The browser of `browserId` (0 or less: the main browser), or null.
    CefRefPtr<CefBrowser> GetBrowserById(int browserId);
    // Sets "jov_token" (from the cookie JSON `cookieText`) and "clientType"
    // on the platform site, and on the host of `url` (the page about to
    // load) when that host is one of the operator's (keeping the address's
    // scheme; none reads as http). No other host ever gets them. False when
    // the text cannot be read.
    bool SetCookies(const std::wstring& url, const std::wstring& cookieText);

    // Null once the last browser has closed.
    CefRefPtr<ClientHandler> GetClientHandler() const { return clientHandler_; }
    const std::wstring& GetSiteHost() const { return siteHost_; }
    const std::wstring& GetSiteUrl() const { return siteUrl_; }

    // Expires when this object is destroyed.
    std::weak_ptr<void> GetLifetime() const { return lifetime_; }

private:
    bool SetCookiesFromJson(const std::wstring& url, const std::string& cookieJson);
    void SetCookie(const std::wstring& name, const std::wstring& value, const std::wstring& url,
                   const std::wstring& host);

    Delegate* owner_;
    CefRefPtr<ClientHandler> clientHandler_;
    std::wstring siteHost_;
    std::wstring siteUrl_;
    std::shared_ptr<char> lifetime_ = std::make_shared<char>(0);
};

}  // namespace Browser
