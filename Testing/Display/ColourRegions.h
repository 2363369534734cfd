// Where a colour stands on the screen: the separate regions of one colour in
// a screenshot of `area`, top to bottom (then left to right), in screen
// coordinates. Pixels of the colour that touch each other (in a row, or one
// row above the other) make one region, so two buttons side by side, or a
// button beside a mark of the same colour, stay apart; regions smaller than
// a button are left out. Window tests find a page's buttons this way, since
// a page's layout is the page engine's.
#pragma once

#include "Rgba.h"
#include "ScreenRect.h"
#include "Screenshot.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace jov::testing {

inline std::vector<ScreenRect> ColourRegions(const Screenshot& shot, const ScreenRect& area, Rgba colour,
                                             int minWidth = 20, int minHeight = 10) {
    struct Box {
        int left, top, right, bottom;
    };
    struct Run {
        int left, right, region;
    };
    std::vector<Box> boxes;
    std::vector<int> parent;
    const auto root = [&](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<Run> above;
    for (int y = 0; y < area.height; ++y) {
        std::vector<Run> row;
        for (int x = 0; x < area.width; ++x) {
            if (!shot.Pixel(x, y).Near(colour, 6)) continue;
            if (!row.empty() && row.back().right == x - 1)
                row.back().right = x;
            else
                row.push_back({x, x, -1});
        }
        for (Run& run : row) {
            for (const Run& up : above) {
                if (up.left > run.right || run.left > up.right) continue;
                const int region = root(up.region);
                if (run.region < 0) {
                    run.region = region;
                } else if (region != run.region) {
                    // Two regions meet here: one from now on.
                    parent[region] = run.region;
                    Box& into = boxes[run.region];
                    const Box& from = boxes[region];
                    into = {std::min(into.left, from.left), std::min(into.top, from.top),
                            std::max(into.right, from.right), std::max(into.bottom, from.bottom)};
                }
            }
            if (run.region < 0) {
                run.region = static_cast<int>(boxes.size());
                boxes.push_back({run.left, y, run.right, y});
                parent.push_back(run.region);
            }
            Box& box = boxes[run.region];
            box = {std::min(box.left, run.left), std::min(box.top, y), std::max(box.right, run.right), y};
        }
        above = std::move(row);
    }
    std::vector<ScreenRect> found;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
        if (root(i) != i) continue;
        const Box& b = boxes[i];
        const ScreenRect r{area.x + b.left, area.y + b.top, b.right - b.left + 1, b.bottom - b.top + 1};
        if (r.width > minWidth && r.height > minHeight) found.push_back(r);
    }
    std::sort(found.begin(), found.end(),
              [](const ScreenRect& a, const ScreenRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return found;
}

}  // namespace jov::testing
