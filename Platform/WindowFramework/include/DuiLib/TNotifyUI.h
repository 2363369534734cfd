// One notification of a control event, handed to INotifyUI::Notify on the
// thread of the control's window.
#pragma once

#include "CDuiString.h"

namespace DuiLib {

class CControlUI;

struct TNotifyUI {
    CDuiString sType;        // "click", "selectchanged", ...
    CDuiString sVirtualWnd;  // unused: no virtual windows in skins here
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

}  // namespace DuiLib
