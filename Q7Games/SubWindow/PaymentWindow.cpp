#include "SubWindow/PaymentWindow.h"

#include "CLogger.h"
#include "SubWindow/CommonTabWindowManager.h"

namespace Browser {

PaymentWindow::PaymentWindow(CFacadeBase* registry) : SubWindow(registry) {}

LPCTSTR PaymentWindow::GetWindowClassName() const {
    return L"PaymentWindow";
}

DuiLib::CDuiString PaymentWindow::GetSkinFile() {
    return L"SkinXml\\SubWindow\\PaymentWindow.xml";
}

void PaymentWindow::NavigateTo(const std::wstring& url, const std::wstring& loginId, const std::wstring& cookieText) {
    // A window whose browser is already gone is closing: nothing to load into.
    if (m_bBrowserDestroyed)
        return;
    if (!loginId.empty())
        m_strLoginId = loginId;
    if (!cookieText.empty())
        m_strCookieText = cookieText;

    CefRefPtr<CefBrowser> browser = GetBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (!frame) {
        // The browser is still being made: the address waits for it, so the
        // request is not lost.
        m_strPendingUrl = url;
        LOG_TRACE(CLogger::getOutPutMsg("payment address kept until the browser exists"), "SUB_WIN");
        return;
    }
    m_strPendingUrl.clear();
    SetBrowserCookie();
    frame->LoadURL(url);
}

void PaymentWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    SubWindow::OnBrowserCreated(browser);
    if (m_strPendingUrl.empty() || !browser)
        return;
    const std::wstring url = std::move(m_strPendingUrl);
    m_strPendingUrl.clear();
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) {
        // The login that came with the address, then the address.
        SetBrowserCookie();
        frame->LoadURL(url);
    }
}

void PaymentWindow::OnSetTitle(CefRefPtr<CefBrowser>, const CefString& title) {
    const std::wstring text = title.ToWString();
    DuiLib::CControlUI* label = m_pm.FindControl(L"headTitleLabel");
    if (text.empty() || label == nullptr)
        return;
    label->SetText(text.c_str());
}

void PaymentWindow::OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) {
    if (url.empty())
        return;
    // For the client's current login, whichever account this window shows.
    CommonTabWindowManager::GetInstance()->createWindow(m_pRegistry, m_hMainWnd, url.ToWString());
}

void PaymentWindow::OnBrowserWindowDestroyed() {
    PostClosed();
    SubWindow::OnBrowserWindowDestroyed();
}

void PaymentWindow::OnFinalMessage(HWND hWnd) {
    // Without a browser (refused, or never asked for) no browser window will
    // report its end; the platform page still learns that the window went.
    // Before the base's handling, which may release the last reference.
    if (GetBrowserId() == 0)
        PostClosed();
    SubWindow::OnFinalMessage(hWnd);
}

void PaymentWindow::PostClosed() {
    if (m_bClosedPosted || m_hMainWnd == nullptr)
        return;
    m_bClosedPosted = true;
    ::PostMessageW(m_hMainWnd, WM_PAYMENT_WINDOW_CLOSED, 0, 0);
}

}  // namespace Browser
