// Where a colour stands on the screen: the separate regions of one colour in
// a screenshot of `area`, top to bottom, in screen coordinates. Rows holding
// the colour that touch each other make one region; regions smaller than a
// button are left out. Window tests find a page's buttons this way, since a
// page's layout is the page engine's.
#pragma once

#include "Rgba.h"
#include "ScreenRect.h"
#include "Screenshot.h"

#include <vector>

namespace jov::testing {

inline std::vector<ScreenRect> ColourRegions(const Screenshot& shot, const ScreenRect& area, Rgba colour,
                                             int minWidth = 20, int minHeight = 10) {
    std::vector<ScreenRect> found;
    ScreenRect current;
    bool open = false;
    const auto close = [&] {
        if (open && current.width > minWidth && current.height > minHeight) found.push_back(current);
        open = false;
    };
    for (int y = 0; y < area.height; ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < area.width; ++x) {
            if (shot.Pixel(x, y).Near(colour, 6)) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left < 0) {
            close();
        } else if (!open) {
            current = {area.x + left, area.y + y, right - left + 1, 1};
            open = true;
        } else {
            current.height = area.y + y - current.y + 1;
        }
    }
    close();
    return found;
}

}  // namespace jov::testing
