// A multi-line text.
#pragma once

#include "CLabelUI.h"

namespace DuiLib {

class DUILIB_API CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
};

}  // namespace DuiLib
