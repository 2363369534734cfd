// A POINT with constructors.
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class CDuiPoint : public POINT {
public:
    CDuiPoint() : POINT{0, 0} {}
    CDuiPoint(const POINT& src) : POINT(src) {}
    CDuiPoint(LONG x, LONG y) : POINT{x, y} {}
    // From an LPARAM of a mouse message (signed 16-bit halves).
    explicit CDuiPoint(LPARAM lParam)
        : POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))} {}
};

}  // namespace DuiLib
