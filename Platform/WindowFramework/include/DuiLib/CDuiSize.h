// A SIZE with constructors.
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class CDuiSize : public SIZE {
public:
    CDuiSize() : SIZE{0, 0} {}
    CDuiSize(const SIZE& src) : SIZE(src) {}
    CDuiSize(LONG cx, LONG cy) : SIZE{cx, cy} {}
};

}  // namespace DuiLib
