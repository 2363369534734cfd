// What a list item needs of the list (or combo) that holds it.
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class CControlUI;

class DUILIB_API IListOwnerUI {
public:
    virtual ~IListOwnerUI() = default;
    virtual int GetCurSel() const = 0;
    // Selects item iIndex (-1: none); "itemselect" (wParam new, lParam old)
    // from the owner when bTriggerEvent and the selection changed.
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
};

}  // namespace DuiLib
