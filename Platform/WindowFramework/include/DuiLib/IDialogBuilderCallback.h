// Asked by CDialogBuilder for skin elements it does not know itself; a
// window returns its own control classes here (null: not mine).
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class CControlUI;

class DUILIB_API IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

}  // namespace DuiLib
