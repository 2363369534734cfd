// The item list of a popup menu ("Menu" element).
#pragma once

#include "CListUI.h"

namespace DuiLib {

class DUILIB_API CMenuUI : public CListUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
};

}  // namespace DuiLib
