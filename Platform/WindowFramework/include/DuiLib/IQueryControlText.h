// Lets a window supply the text of a text id itself before the language
// file is asked (a null or empty answer falls back to the language file).
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class DUILIB_API IQueryControlText {
public:
    virtual ~IQueryControlText() = default;
    virtual LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) = 0;
};

}  // namespace DuiLib
