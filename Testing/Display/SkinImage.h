// A skin image's pixels, read from its PNG, so a test can compare what the
// screen shows at a control's place with what the skin asked to draw there.
#pragma once

#include "Rgba.h"

#include <string>
#include <vector>

namespace jov::testing {

class SkinImage {
public:
    // From a PNG file, or from a PNG's bytes (an entry of a skin zip);
    // Loaded() is false when they are not a PNG.
    static SkinImage FromFile(const std::string& path);
    static SkinImage FromBytes(const std::string& bytes);

    bool Loaded() const { return !m_pixels.empty(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The pixel at (x, y) with its own alpha; transparent outside.
    Rgba Pixel(int x, int y) const;

private:
    int m_width = 0, m_height = 0;
    std::vector<Rgba> m_pixels;
};

}  // namespace jov::testing
