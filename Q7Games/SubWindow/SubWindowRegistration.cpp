/*
 * Gives the root window manager and the page bridge's opener seam small functions that fetch the
 * sub-window managers, instead of the managers themselves; GetInstance runs only when one of these
 * functions is called.
 */
#include "SubWindow/SubWindowRegistration.h"

#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/SubWindowOpener.h"
#include "SubWindow/CommonTabWindowManager.h"
#include "SubWindow/GameWindowManager.h"
#include "SubWindow/PaymentWindowManager.h"

namespace Browser {

void RegisterSubWindowManagers() {
    BrowserWindowManager::SetSubWindowManagers({
        [] { return static_cast<SubWindowCloser*>(PaymentWindowManager::GetInstance()); },
        [] { return static_cast<SubWindowCloser*>(GameWindowManager::GetInstance()); },
        [] { return static_cast<SubWindowCloser*>(CommonTabWindowManager::GetInstance()); },
    });
    // The game manager is in the closing list above but gets no opener here.
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::Payment,
                                 [] { return static_cast<SubWindowOpener*>(PaymentWindowManager::GetInstance()); });
    SubWindowOpener::SetInstance(SubWindowOpener::Kind::CommonTab,
                                 [] { return static_cast<SubWindowOpener*>(CommonTabWindowManager::GetInstance()); });
}

}  // namespace Browser
