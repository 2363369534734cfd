// A rectangle on the X screen, in the screen's pixels.
#pragma once

#include <ostream>

namespace jov::testing {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;

    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const ScreenRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ScreenRect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

}  // namespace jov::testing
