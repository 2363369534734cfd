// The facade registry's browser entry: publishes the main window's embedded
// browser window and the login state that the browser pages need. Through it
// the main window and its popups create further browsers inside a window,
// load an address into a browser chosen by its id and give a browser the
// keyboard focus; the page bridge and the sub-windows read the login id and
// login cookie kept here.
//
// Every operation does nothing while no main browser window is set (or after
// the one that was set has been destroyed). UI thread only.
#pragma once

#include "BrowserEngine.h"
#include "windows.h"

#include <memory>
#include <string>

class CFacadeBase;

namespace Browser {
class BrowserWindow;
}

class CBrowserFacade {
public:
    explicit CBrowserFacade(CFacadeBase* registry);
    ~CBrowserFacade();

    CBrowserFacade(const CBrowserFacade&) = delete;
    CBrowserFacade& operator=(const CBrowserFacade&) = delete;

    // Creates a browser inside `parent`, 3 pixels from its left, right and
    // bottom edges and 105 from its top, then sets the login cookies of
    // `cookieText` for `url`.
    void CreateBrowser(HWND parent, const CefString& url, const CefBrowserSettings& settings,
                       CefRefPtr<CefRequestContext> requestContext, const std::wstring& cookieText);
    // The same with browser settings made from the browser context.
    void CreateChildBrowser(const CefString& url, int unused, HWND parent, const std::wstring& cookieText,
                            CefRefPtr<CefRequestContext> requestContext);
    // Loads `url` into the main frame of the browser `browserId` (0 or less:
    // the main browser), after setting the login cookies kept here for it
    // (BrowserWindow::SetCookies: only operator hosts get them).
    void LoadUrl(const std::wstring& url, int browserId);
    // Gives the browser `browserId` the keyboard focus.
    void SetBrowserFocus(int browserId);

    // The main window's browser window (not owned; the latest one set wins),
    // or null when none is set or it has been destroyed since.
    Browser::BrowserWindow* GetMainBrowserWindow() const;
    void SetMainBrowserWindow(Browser::BrowserWindow* window);

    HINSTANCE GetInstance() const { return m_hInstance; }
    void SetInstance(HINSTANCE instance) { m_hInstance = instance; }
    CFacadeBase* GetRegistry() const { return m_pRegistry; }

    // Written by the main window and the sub-windows while a main browser
    // window is set; read by the page bridge.
    const std::wstring& GetLoginId() const { return m_strLoginId; }
    void SetLoginId(const std::wstring& loginId) { m_strLoginId = loginId; }
    const std::wstring& GetLoginCookie() const { return m_strLoginCookie; }
    void SetLoginCookie(const std::wstring& cookie) { m_strLoginCookie = cookie; }

    // A window the main window's tab strip may hand data to; the registry's
    // Release asks it to close.
    HWND GetHandOffWindow() const { return m_hHandOffWnd; }
    void SetHandOffWindow(HWND window) { m_hHandOffWnd = window; }

    // The rectangle of a browser inside a parent whose client area is
    // `clientWidth` by `clientHeight` (sizes never below 0).
    static CefRect BrowserRect(int clientWidth, int clientHeight);

private:
    CefRefPtr<CefBrowser> FindBrowser(int browserId) const;

    HINSTANCE m_hInstance = nullptr;
    CFacadeBase* m_pRegistry;
    Browser::BrowserWindow* m_pMainBrowserWindow = nullptr;
    std::weak_ptr<void> m_mainBrowserWindowLifetime;
    std::wstring m_strLoginId;
    std::wstring m_strLoginCookie;
    HWND m_hHandOffWnd = nullptr;
};
