// What the browser facade needs of an embedded browser window (the host
// object through which a window of the client embeds its browsers). The
// embedded browser window derives from this class.
//
// The facade keeps a plain pointer to the main window's browser window; the
// lifetime token below lets it notice that the object is gone instead of
// calling through a dangling pointer.
#pragma once

#include "BrowserEngine.h"
#include "windows.h"

#include <memory>
#include <string>

namespace Browser {

class BrowserWindow {
public:
    BrowserWindow() = default;
    virtual ~BrowserWindow() = default;
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // Creates a browser as a child of `parent` in `rect`, asynchronously.
    virtual void CreateBrowser(HWND parent, const std::wstring& url, const CefRect& rect,
                               const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> requestContext) = 0;
    // Sets the login cookies of `cookieText` (the account's cookie JSON) for
    // the platform's site; false when the text cannot be read.
    virtual bool SetCookies(const std::wstring& url, const std::wstring& cookieText) = 0;
    // The browser of `id` (0 or less: the main browser), or null.
    virtual CefRefPtr<CefBrowser> GetBrowserById(int id) = 0;

    // Expires when this object is destroyed.
    std::weak_ptr<void> GetLifetime() const { return lifetime_; }

private:
    std::shared_ptr<char> lifetime_ = std::make_shared<char>(0);
};

}  // namespace Browser
