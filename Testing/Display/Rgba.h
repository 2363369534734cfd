// A colour as the screen or a skin image holds it, and the comparisons the
// window tests make: within a tolerance, and an image's pixel as it shows
// over the background it is drawn on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace jov::testing {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    // From a skin's "#AARRGGBB" or "#RRGGBB" text.
    static Rgba FromSkin(const std::string& text) {
        const std::string hex = text.size() > 0 && text[0] == '#' ? text.substr(1) : text;
        const uint32_t v = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        if (hex.size() <= 6) return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
        return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 24)};
    }

    // This colour drawn over an opaque background.
    Rgba Over(Rgba background) const {
        auto mix = [&](uint8_t f, uint8_t b) { return static_cast<uint8_t>((f * a + b * (255 - a) + 127) / 255); };
        return {mix(r, background.r), mix(g, background.g), mix(b, background.b), 255};
    }

    // The largest difference of one colour channel (alpha left out: the
    // screen is opaque).
    int Distance(Rgba o) const {
        return std::max({std::abs(r - o.r), std::abs(g - o.g), std::abs(b - o.b)});
    }
    bool Near(Rgba o, int tolerance) const { return Distance(o) <= tolerance; }

    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }

    std::string Text() const {
        char text[16];
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", a, r, g, b);
        return text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) { return out << c.Text(); }

}  // namespace jov::testing
