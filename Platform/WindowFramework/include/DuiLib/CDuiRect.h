// A RECT with the usual helpers.
#pragma once

#include "UIDefine.h"

namespace DuiLib {

// Adds size, move, shrink and hit-test helpers to a plain RECT whose edges are never normalised,
// so crossed edges give a negative width or height.
class CDuiRect : public RECT {
public:
    CDuiRect() : RECT{0, 0, 0, 0} {}
    CDuiRect(const RECT& src) : RECT(src) {}
    CDuiRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom - top; }
    bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    void Empty() { left = top = right = bottom = 0; }
    void Offset(int cx, int cy) {
        left += cx;
        right += cx;
        top += cy;
        bottom += cy;
    }
    // Insets are not clamped: {0,0,10,10} deflated by 6 on each side becomes {6,6,4,4}, width -2.
    void Deflate(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    // Right and bottom are exclusive: {0,0,10,10} contains x = 9 but not x = 10, so adjoining
    // rectangles never both claim a point.
    bool PtInRect(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
};

}  // namespace DuiLib
