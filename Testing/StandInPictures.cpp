/*
 * Paints a one-colour image in memory with cairo, writes the mark straight into its last pixel
 * row, then encodes it as PNG into a string.
 */
#include "StandInPictures.h"

#include <cairo.h>

#include <algorithm>

namespace jov::testing {

std::string SolidPicture(int width, int height, uint32_t rgb, const std::string& mark) {
    // Widened so each mark byte gets its own pixel: a 5-byte mark turns width 1 into 5.
    width = std::max(width, static_cast<int>(mark.size()));
    // With a mark, at least one row above it keeps the pure colour.
    height = std::max(height, mark.empty() ? 1 : 2);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo must finish its drawing before the pixels are touched directly.
    cairo_surface_flush(surface);
    unsigned char* bottom =
        cairo_image_surface_get_data(surface) + static_cast<size_t>(height - 1) * cairo_image_surface_get_stride(surface);
    for (size_t i = 0; i < mark.size(); ++i) {
        // Replaces only bits 16-23, the red: 0xC2185B marked with 'A' (0x41) becomes 0x41185B.
        auto* pixel = reinterpret_cast<uint32_t*>(bottom) + i;
        *pixel = (*pixel & 0xFF00FFFFu) | (static_cast<uint32_t>(static_cast<unsigned char>(mark[i])) << 16);
    }
    cairo_surface_mark_dirty(surface);
    std::string png;
    // Cairo may deliver the PNG in several chunks, so each is appended.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace jov::testing
