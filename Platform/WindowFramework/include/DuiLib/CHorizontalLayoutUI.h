// Children placed left to right: fixed widths first, the rest shared.
#pragma once

#include "CContainerUI.h"

namespace DuiLib {

class DUILIB_API CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

}  // namespace DuiLib
