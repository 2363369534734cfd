#include "SubWindow/CommonTabWindowManager.h"

namespace Browser {

CommonTabWindowManager* CommonTabWindowManager::GetInstance() {
    // Never deleted: windows and queued tasks may still reach it while the
    // process ends.
    static CommonTabWindowManager* const instance = new CommonTabWindowManager();
    return instance;
}

void CommonTabWindowManager::doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                            const std::wstring& loginId, const std::wstring& cookieText) {
    if (url.empty())
        return;
    // One tabbed window: a further page becomes a tab of it, with its own login.
    // A window on its way out would lose the request with it: then a new
    // window opens beside it.
    CefRefPtr<CommonTabWindow> open;
    for (const CefRefPtr<CommonTabWindow>& window : m_windows) {
        if (!window->IsClosing()) {
            open = window;
            break;
        }
    }
    if (open) {
        open->AddTab(url, loginId, cookieText);
        open->BringToFront();
        return;
    }
    NewWindow(registry, mainWindow, url, loginId, cookieText);
}

}  // namespace Browser
