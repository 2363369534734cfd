// Pixels taken from the X server: a rectangle of the screen, read back at
// positions relative to that rectangle (a window's own coordinates when the
// rectangle is the window's), and kept as a PNG under the build tree's
// screenshots folder for a person to look at.
#pragma once

#include "Rgba.h"
#include "ScreenRect.h"

#include <string>
#include <vector>

namespace jov::testing {

class Screenshot {
public:
    Screenshot() = default;
    Screenshot(ScreenRect rect, std::vector<Rgba> pixels) : m_rect(rect), m_pixels(std::move(pixels)) {}

    const ScreenRect& Rect() const { return m_rect; }
    bool Empty() const { return m_pixels.empty(); }

    // The pixel at (x, y) of the rectangle; transparent black outside it.
    Rgba Pixel(int x, int y) const;

    // Writes "<screenshots folder>/<name>.png" and returns its path (empty
    // when it could not be written). The folder is JOV_SCREENSHOT_DIR when
    // set, else build/screenshots.
    std::string Save(const std::string& name) const;

    static std::string Folder();

private:
    ScreenRect m_rect;
    std::vector<Rgba> m_pixels;
};

}  // namespace jov::testing
