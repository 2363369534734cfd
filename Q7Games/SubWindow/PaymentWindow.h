// The sub-window of the operator's payment pages. The client keeps at most
// one (PaymentWindowManager reuses it). Pages it opens in a new window go to
// the tabbed window for the client's current login. When its browser is
// gone, the main window is told with 1193 so the platform page can react to
// the end of a payment.
#pragma once

#include "SubWindow/SubWindow.h"

#include <string>

namespace Browser {

class PaymentWindow : public SubWindow {
public:
    // Posted to the main window (wParam 0, lParam 0) when the browser is gone.
    static constexpr UINT WM_PAYMENT_WINDOW_CLOSED = 1193;  // WM_USER + 169

    explicit PaymentWindow(CFacadeBase* registry);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;

    // Loads `url` under the given login (an empty login id or cookie text
    // keeps the window's own). An address that arrives before the browser
    // exists is kept and loaded once the browser is there.
    void NavigateTo(const std::wstring& url, const std::wstring& loginId, const std::wstring& cookieText);

    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    // The page's title goes into the title bar ("headTitleLabel").
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnBrowserWindowDestroyed() override;
    // A window that never got a browser tells the main window too, once.
    void OnFinalMessage(HWND hWnd) override;

private:
    // Posts 1193 to the main window, once per window.
    void PostClosed();

    bool m_bClosedPosted = false;
    // A NavigateTo address waiting for the browser (empty: none).
    std::wstring m_strPendingUrl;
};

}  // namespace Browser
