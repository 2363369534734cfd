// Receiver of control notifications (CPaintManagerUI::AddNotifier).
#pragma once

#include "TNotifyUI.h"

namespace DuiLib {

class DUILIB_API INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

}  // namespace DuiLib
