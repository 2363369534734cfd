// Children stacked top to bottom: fixed heights first, the rest shared.
#pragma once

#include "CContainerUI.h"

namespace DuiLib {

class DUILIB_API CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

}  // namespace DuiLib
