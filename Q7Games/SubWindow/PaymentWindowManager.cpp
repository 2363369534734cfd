#include "SubWindow/PaymentWindowManager.h"

namespace Browser {

PaymentWindowManager* PaymentWindowManager::GetInstance() {
    // Never deleted: windows and queued tasks may still reach it while the
    // process ends.
    static PaymentWindowManager* const instance = new PaymentWindowManager();
    return instance;
}

void PaymentWindowManager::doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                          const std::wstring& loginId, const std::wstring& cookieText) {
    if (url.empty())
        return;
    // One payment window: a further payment loads into it under the new login.
    // A window on its way out would lose the request with it: then a new
    // window opens beside it.
    CefRefPtr<PaymentWindow> open;
    for (const CefRefPtr<PaymentWindow>& window : m_windows) {
        if (!window->IsClosing()) {
            open = window;
            break;
        }
    }
    if (open) {
        open->NavigateTo(url, loginId, cookieText);
        open->BringToFront();
        return;
    }
    NewWindow(registry, mainWindow, url, loginId, cookieText);
}

}  // namespace Browser
