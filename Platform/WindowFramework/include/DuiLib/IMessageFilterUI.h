// A window message filter that runs before the paint manager handles a
// message (CPaintManagerUI::AddPreMessageFilter / AddMessageFilter).
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class DUILIB_API IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

}  // namespace DuiLib
