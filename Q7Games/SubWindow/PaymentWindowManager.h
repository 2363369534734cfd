// The manager of the client's one payment window: a request while the
// window is open loads the new address into it under the request's login
// and brings it to the front; otherwise a new window opens.
#pragma once

#include "BrowserManager/SubWindowOpener.h"
#include "SubWindow/PaymentWindow.h"
#include "SubWindow/SubWindowManager.h"

namespace Browser {

class PaymentWindowManager : public SubWindowManager<PaymentWindow>, public SubWindowOpener {
public:
    // The process-wide manager, made on first use (thread-safe).
    static PaymentWindowManager* GetInstance();

    void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                        const std::wstring& loginId, const std::wstring& cookieText) override;

private:
    PaymentWindowManager() = default;
    ~PaymentWindowManager() override = default;
};

}  // namespace Browser
