// The manager of the client's one tabbed web window: a request while the
// window is open adds the address to it as a new tab (with the request's
// login) and brings it to the front; otherwise a new window opens.
#pragma once

#include "BrowserManager/SubWindowOpener.h"
#include "SubWindow/CommonTabWindow.h"
#include "SubWindow/SubWindowManager.h"

namespace Browser {

class CommonTabWindowManager : public SubWindowManager<CommonTabWindow>, public SubWindowOpener {
public:
    // The process-wide manager, made on first use (thread-safe).
    static CommonTabWindowManager* GetInstance();

    void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                        const std::wstring& loginId, const std::wstring& cookieText) override;

private:
    CommonTabWindowManager() = default;
    ~CommonTabWindowManager() override = default;
};

}  // namespace Browser
