// Draws every image of the shipped skins and writes them as PNG files below
// the skin folder given on the command line (Skin/). The PNGs are committed,
// so the build never needs this program; run Skin/tools/make-art.sh after
// changing the art here.
//
// One visual language for all of it: dark surfaces (#1D1D1D title bars,
// #232323 panels, #2E2E2E fields), light grey glyphs that turn white when hot,
// and one accent, the brand's orange #DE3F05 (lighter and darker shades of
// it), for the actions a window is about, the items of menus under the
// pointer, badges, bars and the guide. Glyphs are drawn on a 14-unit grid and
// scaled, so the same icon reads alike in a menu, a tool bar and a dialog.
//
// Images with at most 256 distinct colours (most of them) are written with a
// palette; the rest as 8-bit RGBA. No time stamps: the same code gives the
// same bytes.
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Components run from 0 to 1 and the colour is straight, not multiplied by its alpha, which is the
// form cairo_set_source_rgba and the gradient stops take.
struct Rgba {
    double r, g, b, a;
};

// Splits a 0xAARRGGBB number: 0xFFDE3F05 gives a = 1, r = 222/255, g = 63/255 and b = 5/255. The
// alpha byte has to be written out, since 0xDE3F05 alone has alpha 0 and would draw nothing.
constexpr Rgba Hex(uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            ((argb >> 24) & 0xFF) / 255.0};
}

// Replaces the alpha rather than scaling it, so the alpha the colour had before does not matter.
constexpr Rgba WithAlpha(Rgba c, double a) { return {c.r, c.g, c.b, a}; }

// The palette (ARGB).
namespace colour {
constexpr Rgba kTitle = Hex(0xFF1D1D1D);
constexpr Rgba kPanel = Hex(0xFF232323);
constexpr Rgba kField = Hex(0xFF2B2B2B);
constexpr Rgba kRaised = Hex(0xFF2E2E2E);
constexpr Rgba kHover = Hex(0xFF3A3A3A);
constexpr Rgba kHoverStrong = Hex(0xFF4A4A4A);
// The same value as kHover, but used for borders where kHover is used for fills; changing one does
// not move the other.
constexpr Rgba kLine = Hex(0xFF3A3A3A);
constexpr Rgba kBorder = Hex(0xFF565656);
constexpr Rgba kBorderHot = Hex(0xFF7A7A7A);
constexpr Rgba kMuted = Hex(0xFF8A8A8A);
constexpr Rgba kDim = Hex(0xFF5A5A5A);
constexpr Rgba kText = Hex(0xFFCFCFCF);
constexpr Rgba kWhite = Hex(0xFFFFFFFF);
constexpr Rgba kAccent = Hex(0xFFDE3F05);
constexpr Rgba kAccentLight = Hex(0xFFF0561C);
constexpr Rgba kAccentDark = Hex(0xFFB83302);
constexpr Rgba kGreen = Hex(0xFF22AC38);
constexpr Rgba kRed = Hex(0xFFE5484D);
constexpr Rgba kAmber = Hex(0xFFF2A024);
constexpr Rgba kBlack = Hex(0xFF000000);
}  // namespace colour

// The source stays set until the next Set, pattern or cairo_restore, so several shapes can follow
// one call.
void Set(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds the outline to the path and leaves filling or stroking to the caller. The radius is cut to
// half the shorter side, so a radius that is too large gives a pill instead of crossing arcs.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    // cairo_arc first draws a line from the current point to its start. That joins the four
    // corners below, but a point left over from an earlier path would be joined as well, so a new
    // sub-path is begun. With y pointing down, -pi/2 is the top, and the corners run clockwise
    // from the top right.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Makes the gradient the current source; y0 and y1 are in the coordinates in force at the call, so
// translate first. Above y0 and below y1 the end colours carry on.
void VerticalGradient(cairo_t* cr, double y0, double y1, Rgba top, Rgba bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    // Drops only this function's reference; the context holds its own for as long as the pattern
    // is its source.
    cairo_pattern_destroy(p);
}

// ---- Writing -------------------------------------------------------------------------------

struct Pixel {
    uint8_t r, g, b, a;
    // Makes Pixel usable as a key of WritePng's map. The order by red, green, blue and alpha is
    // fixed, which is part of why the palette comes out the same on each run.
    bool operator<(const Pixel& o) const {
        return std::tie(r, g, b, a) < std::tie(o.r, o.g, o.b, o.a);
    }
};

// Copies the surface into a row-by-row array without padding: the pixel at (x, y) is element y * w
// + x, the layout WritePng reads.
std::vector<Pixel> StraightPixels(cairo_surface_t* surface) {
    // Drawing may still be pending inside cairo; it has to be finished before the memory is read
    // directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<Pixel> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // The stride is in bytes and may exceed w * 4, so rows are found through it and not
        // through the width. An ARGB32 pixel is one 32-bit word in the machine's byte order, which
        // is why the channels are taken by shifts and not by byte position.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = row[x];
            const uint8_t a = v >> 24;
            // A fully transparent pixel stays 0,0,0,0. That avoids a division by zero and gives
            // clear pixels a single palette entry.
            Pixel p{0, 0, 0, a};
            if (a != 0) {
                // Cairo keeps premultiplied colour; PNG wants it straight.
                p.r = static_cast<uint8_t>(std::min(255u, (((v >> 16) & 0xFF) * 255u + a / 2) / a));
                // Adding a / 2 rounds to the nearest value: a stored 64 under alpha 128 gives (64
                // * 255 + 64) / 128 = 128. The limit of 255 keeps a result that is too large from
                // wrapping round in the 8-bit cast.
                p.g = static_cast<uint8_t>(std::min(255u, (((v >> 8) & 0xFF) * 255u + a / 2) / a));
                p.b = static_cast<uint8_t>(std::min(255u, ((v & 0xFF) * 255u + a / 2) / a));
            }
            out[static_cast<size_t>(y) * w + x] = p;
        }
    }
    return out;
}

// Expects w * h pixels in rows from the top. Returns false when the file cannot be opened, when
// libpng reports an error or when closing fails; a partly written file is left in place. Missing
// parent folders are created first.
bool WritePng(const fs::path& path, int w, int h, const std::vector<Pixel>& pixels) {
    fs::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handlers were given above, so libpng reports a fatal error by jumping back to this
    // point with a nonzero value. The branch then releases the write struct and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // The highest deflate level, trading time for size.
    png_set_compression_level(png, 9);

    // Collects the distinct colours. The stored 0 is a placeholder until the palette order is
    // known.
    std::map<Pixel, int> index;
    for (const Pixel& p : pixels) {
        // Stops at the 257th colour: the answer is already RGBA by then, and a picture with many
        // colours need not be counted to its end.
        if (index.size() > 256) break;
        index.emplace(p, 0);
    }
    std::vector<std::vector<png_byte>> rows(h);
    if (index.size() <= 256) {
        // Opaque entries last, so the transparency chunk stays short.
        std::vector<Pixel> order;
        // Walking the map gives the colours in Pixel order, whatever order they have in the
        // picture.
        for (auto& [p, i] : index) order.push_back(p);
        // Being stable, the sort keeps Pixel order among entries of equal alpha, so the palette
        // depends on the set of colours alone.
        std::stable_sort(order.begin(), order.end(), [](const Pixel& a, const Pixel& b) { return a.a < b.a; });
        std::vector<png_color> palette;
        std::vector<png_byte> alpha;
        for (size_t i = 0; i < order.size(); ++i) {
            index[order[i]] = static_cast<int>(i);
            palette.push_back({order[i].r, order[i].g, order[i].b});
            // Right only because of the sort: the entries that are not opaque come first, so
            // alpha[i] belongs to palette[i]. PNG takes palette entries beyond the end of this
            // chunk as opaque. With alphas 0, 128 and 255 the chunk has two bytes.
            if (order[i].a != 255) alpha.push_back(order[i].a);
        }
        // The smallest bit depth PNG allows that can hold the highest index: 2 colours take 1 bit,
        // 3 take 2, 16 take 4 and 17 already take 8.
        const int depth = order.size() <= 2 ? 1 : order.size() <= 4 ? 2 : order.size() <= 16 ? 4 : 8;
        png_set_IHDR(png, info, w, h, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        for (int y = 0; y < h; ++y) {
            // Rounded up to whole bytes: 15 pixels of 4 bits are 60 bits, so (60 + 7) / 8 = 8
            // bytes. The row must start at zero because the indexes are combined into it with OR;
            // the spare bits at its end stay 0.
            rows[y].assign((static_cast<size_t>(w) * depth + 7) / 8, 0);
            for (int x = 0; x < w; ++x) {
                // The lookup finds an existing entry for each pixel: on this branch the collecting
                // loop above ran to its end without breaking off.
                const int i = index[pixels[static_cast<size_t>(y) * w + x]];
                const int bit = x * depth;
                // Packs from the high bits down, as PNG wants. At depth 4, pixel 2 has bit 8 and
                // goes into byte 1 shifted by 8 - 4 - 0 = 4, the upper half; pixel 3 has bit 12
                // and goes into the same byte shifted by 0. At depth 8 the shift is 0 throughout.
                rows[y][bit / 8] |= static_cast<png_byte>(i << (8 - depth - bit % 8));
            }
        }
    } else {
        // Too many colours for a palette: four bytes a pixel, in the order red, green, blue, alpha
        // that this colour type prescribes.
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        for (int y = 0; y < h; ++y) {
            rows[y].resize(static_cast<size_t>(w) * 4);
            for (int x = 0; x < w; ++x) {
                const Pixel& p = pixels[static_cast<size_t>(y) * w + x];
                png_byte* q = &rows[y][static_cast<size_t>(x) * 4];
                q[0] = p.r;
                q[1] = p.g;
                q[2] = p.b;
                q[3] = p.a;
            }
        }
    }
    // The header, palette and transparency must be set by now, since this call writes them out.
    // The rows that follow have to match the depth and colour type given there.
    png_write_info(png, info);
    for (auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a disk that fills up at the very end is noticed
    // here and counts as a failure.
    return std::fclose(file) == 0;
}

// Set once in main before the first drawing; Image puts it in front of each relative path.
fs::path g_root;
// Image counts its failures here, and main turns a count above zero into exit code 1.
int g_failures = 0;
int g_written = 0;

// Draws one image of w x h and writes it to root/relative.
void Image(const std::string& relative, int w, int h, const std::function<void(cairo_t*)>& draw) {
    // A new ARGB32 surface is fully transparent, so whatever a drawing leaves untouched is clear
    // in the PNG.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // Round caps and joins are the starting state of each drawing, and the open strokes of the
    // glyphs rely on them for their ends. cairo_restore brings them back only if they were changed
    // after the matching cairo_save.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    cairo_destroy(cr);
    // The context is gone by now, but the surface has its own reference and still holds the
    // picture. A failure is reported and counted, and the program goes on with the next image.
    if (!WritePng(g_root / relative, w, h, StraightPixels(surface))) {
        std::fprintf(stderr, "cannot write %s\n", (g_root / relative).c_str());
        ++g_failures;
    } else {
        ++g_written;
    }
    cairo_surface_destroy(surface);
}

// A strip of frames side by side, each fw x fh; draw gets the frame's index
// with the origin moved to the frame.
void Strip(const std::string& relative, int fw, int fh, int frames, const std::function<void(cairo_t*, int)>& draw) {
    // The frames are laid out in one image: four frames of 30 x 26 make a picture of 120 x 26.
    Image(relative, fw * frames, fh, [&](cairo_t* cr) {
        for (int i = 0; i < frames; ++i) {
            // The save and restore pair undoes the translation and the clip, and also the colour,
            // line width or font a frame has set, so no frame starts with the settings of the one
            // before.
            cairo_save(cr);
            // Moved before the clip is set, so the clip rectangle is in the frame's own
            // coordinates: frame 2 of a strip of 30-pixel frames starts at x = 60.
            cairo_translate(cr, fw * i, 0);
            cairo_rectangle(cr, 0, 0, fw, fh);
            // Keeps a frame from spilling into its neighbour, and lets a frame fill just itself
            // with cairo_paint.
            cairo_clip(cr);
            draw(cr, i);
            cairo_restore(cr);
        }
    });
}

// ---- Glyphs (14 x 14 units) -----------------------------------------------------------------

enum class Glyph {
    // A new name needs its own case in DrawGlyph; the switch there has no default, so without one
    // nothing is drawn.
    Close, Minimise, Maximise, Restore, Gear, Broom, ArrowUp, Bubble, Globe, Info, Power, Person, Envelope,
    List, External, Trash, Folder, Back, Forward, Refresh, SpeakerOn, SpeakerOff, FullScreen, ExitFullScreen,
    Camera, Wallet, Flask, FlaskFilled, Calendar, Check, Question, Exclamation, Smile, Search, Download,
    ChevronDown,
};

// Only adds to the path, so several lines can share one stroke. The move_to begins a new sub-path,
// which keeps the line apart from what came before.
void Line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

// Draws a glyph into the 14-unit box at (x, y), scaled by s; w is the stroke
// width in units.
void DrawGlyph(cairo_t* cr, Glyph g, double x, double y, double s, Rgba c, double w = 1.4) {
    // Scale, colour, line width and fill rule are changed below; saving here keeps them from
    // reaching the caller.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    // Set under the scale, so the pen shrinks with the glyph: 1.4 units at a scale of 10/14 are 1
    // pixel. Callers that draw small pass a larger width to keep the lines visible.
    cairo_set_line_width(cr, w);
    Set(cr, c);
    auto stroke = [&] { cairo_stroke(cr); };
    auto fill = [&] { cairo_fill(cr); };
    switch (g) {
        case Glyph::Close:
            Line(cr, 2.5, 2.5, 11.5, 11.5);
            Line(cr, 11.5, 2.5, 2.5, 11.5);
            stroke();
            break;
        case Glyph::Minimise:
            Line(cr, 2, 7.5, 12, 7.5);
            stroke();
            break;
        case Glyph::Maximise:
            cairo_rectangle(cr, 2.5, 2.5, 9, 9);
            stroke();
            break;
        case Glyph::Restore:
            cairo_rectangle(cr, 2.5, 4.5, 7, 7);
            stroke();
            // The window behind: an open line that starts on the front square's top edge and ends
            // on its right edge, so no line crosses the front square.
            cairo_move_to(cr, 4.5, 4.5);
            cairo_line_to(cr, 4.5, 2.5);
            cairo_line_to(cr, 11.5, 2.5);
            cairo_line_to(cr, 11.5, 9.5);
            cairo_line_to(cr, 9.5, 9.5);
            stroke();
            break;
        case Glyph::Gear: {
            const int teeth = 8;
            // Sixteen steps of 22.5 degrees, even ones at radius 6.6 for a tooth and odd ones at
            // 5.0 for a gap. Step 0 runs from -11.25 to +11.25 degrees. The sides of the teeth are
            // the lines cairo_arc adds from the end of one arc to the start of the next.
            for (int i = 0; i < teeth * 2; ++i) {
                const double a0 = (i - 0.5) * kPi / teeth, a1 = (i + 0.5) * kPi / teeth;
                const double r = (i % 2 == 0) ? 6.6 : 5.0;
                if (i == 0) cairo_move_to(cr, 7 + r * std::cos(a0), 7 + r * std::sin(a0));
                cairo_arc(cr, 7, 7, r, a0, a1);
            }
            cairo_close_path(cr);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 7, 7, 2.2, 0, 2 * kPi);
            // Both outlines run the same way round, so under the default winding rule the hub
            // would be filled; even-odd leaves it as a hole. The closing cairo_restore puts the
            // old rule back.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            fill();
            break;
        }
        case Glyph::Broom:
            Line(cr, 13, 1, 7.5, 6.5);
            stroke();
            cairo_move_to(cr, 5.5, 5);
            cairo_line_to(cr, 9, 8.5);
            cairo_line_to(cr, 6.5, 13);
            cairo_line_to(cr, 1, 7.5);
            cairo_close_path(cr);
            fill();
            break;
        case Glyph::ArrowUp:
            Line(cr, 7, 12, 7, 2.5);
            stroke();
            cairo_move_to(cr, 3, 6.5);
            cairo_line_to(cr, 7, 2.5);
            cairo_line_to(cr, 11, 6.5);
            stroke();
            break;
        case Glyph::Bubble:
            RoundedRect(cr, 1.5, 2, 11, 8, 2);
            stroke();
            cairo_move_to(cr, 4, 10);
            cairo_line_to(cr, 3.5, 12.5);
            cairo_line_to(cr, 7, 10);
            stroke();
            break;
        case Glyph::Globe:
            cairo_arc(cr, 7, 7, 5.5, 0, 2 * kPi);
            stroke();
            // Squeezes a circle to 2.4 by 5.5 units for the meridian. The scale is undone before
            // the stroke, since otherwise the pen would be squeezed as well; the path survives
            // because cairo_restore does not touch it.
            cairo_save(cr);
            cairo_translate(cr, 7, 7);
            cairo_scale(cr, 2.4 / 5.5, 1);
            cairo_arc(cr, 0, 0, 5.5, 0, 2 * kPi);
            cairo_restore(cr);
            stroke();
            Line(cr, 1.5, 7, 12.5, 7);
            stroke();
            break;
        case Glyph::Info:
            cairo_arc(cr, 7, 7, 5.8, 0, 2 * kPi);
            stroke();
            cairo_arc(cr, 7, 4.3, 0.95, 0, 2 * kPi);
            fill();
            Line(cr, 7, 6.6, 7, 10.2);
            stroke();
            break;
        case Glyph::Power:
            // Angles grow clockwise here, as y points down. From -55 to 235 degrees is a sweep of
            // 290, which leaves a gap of 70 degrees centred on the top for the vertical bar.
            cairo_arc(cr, 7, 7.6, 5, -55 * kPi / 180, 235 * kPi / 180);
            stroke();
            Line(cr, 7, 1.5, 7, 7);
            stroke();
            break;
        case Glyph::Person:
            cairo_arc(cr, 7, 4.5, 2.6, 0, 2 * kPi);
            stroke();
            // From pi to 2 pi is the upper half of the circle, which gives the shoulders.
            cairo_arc(cr, 7, 13, 5, kPi, 2 * kPi);
            stroke();
            break;
        case Glyph::Envelope:
            cairo_rectangle(cr, 1.5, 3, 11, 8);
            stroke();
            cairo_move_to(cr, 1.5, 3.5);
            cairo_line_to(cr, 7, 7.8);
            cairo_line_to(cr, 12.5, 3.5);
            stroke();
            break;
        case Glyph::List:
            RoundedRect(cr, 2.5, 1.5, 9, 11, 1);
            stroke();
            for (double ly : {4.8, 7.3, 9.8}) Line(cr, 4.8, ly, 9.2, ly);
            stroke();
            break;
        case Glyph::External:
            cairo_move_to(cr, 6, 3);
            cairo_line_to(cr, 2, 3);
            cairo_line_to(cr, 2, 12);
            cairo_line_to(cr, 11, 12);
            cairo_line_to(cr, 11, 8);
            stroke();
            Line(cr, 6.5, 7.5, 12, 2);
            stroke();
            cairo_move_to(cr, 8, 2);
            cairo_line_to(cr, 12, 2);
            cairo_line_to(cr, 12, 6);
            stroke();
            break;
        case Glyph::Trash:
            Line(cr, 1.5, 3.5, 12.5, 3.5);
            stroke();
            cairo_move_to(cr, 5.2, 3.5);
            cairo_line_to(cr, 5.2, 1.6);
            cairo_line_to(cr, 8.8, 1.6);
            cairo_line_to(cr, 8.8, 3.5);
            stroke();
            cairo_move_to(cr, 3, 3.5);
            cairo_line_to(cr, 3.8, 12.5);
            cairo_line_to(cr, 10.2, 12.5);
            cairo_line_to(cr, 11, 3.5);
            stroke();
            Line(cr, 5.8, 5.8, 6, 10.2);
            Line(cr, 8.2, 5.8, 8, 10.2);
            stroke();
            break;
        case Glyph::Folder:
            cairo_move_to(cr, 1.2, 2.8);
            cairo_line_to(cr, 5.3, 2.8);
            cairo_line_to(cr, 6.8, 4.4);
            cairo_line_to(cr, 12.8, 4.4);
            cairo_line_to(cr, 12.8, 11.8);
            cairo_line_to(cr, 1.2, 11.8);
            cairo_close_path(cr);
            stroke();
            Line(cr, 1.2, 6.3, 12.8, 6.3);
            stroke();
            break;
        case Glyph::Back:
            cairo_move_to(cr, 9, 2.5);
            cairo_line_to(cr, 4.5, 7);
            cairo_line_to(cr, 9, 11.5);
            stroke();
            break;
        case Glyph::Forward:
            cairo_move_to(cr, 5, 2.5);
            cairo_line_to(cr, 9.5, 7);
            cairo_line_to(cr, 5, 11.5);
            stroke();
            break;
        case Glyph::Refresh: {
            // The arc covers 270 degrees and leaves the quarter between 290 and 20 degrees open
            // for the arrow head.
            const double a0 = 20 * kPi / 180, a1 = 290 * kPi / 180;
            cairo_arc(cr, 7, 7, 4.8, a0, a1);
            stroke();
            // The arc's end, about (8.64, 2.49). The head's corners are given relative to it, so
            // it follows if the end angle changes, though its direction does not turn with it.
            const double ex = 7 + 4.8 * std::cos(a1), ey = 7 + 4.8 * std::sin(a1);
            cairo_move_to(cr, ex + 3.2, ey + 0.6);
            cairo_line_to(cr, ex - 0.6, ey - 2.4);
            cairo_line_to(cr, ex - 0.2, ey + 2.6);
            cairo_close_path(cr);
            fill();
            break;
        }
        case Glyph::SpeakerOn:
        case Glyph::SpeakerOff:
            cairo_move_to(cr, 1.5, 5);
            cairo_line_to(cr, 4, 5);
            cairo_line_to(cr, 7, 2);
            cairo_line_to(cr, 7, 12);
            cairo_line_to(cr, 4, 9);
            cairo_line_to(cr, 1.5, 9);
            cairo_close_path(cr);
            fill();
            // The body is shared; only the right side differs, two arcs of 90 degrees facing right
            // or a small cross.
            if (g == Glyph::SpeakerOn) {
                cairo_arc(cr, 7, 7, 2.6, -kPi / 4, kPi / 4);
                stroke();
                cairo_arc(cr, 7, 7, 5, -kPi / 4, kPi / 4);
                stroke();
            } else {
                Line(cr, 9, 5, 12.5, 8.5);
                Line(cr, 12.5, 5, 9, 8.5);
                stroke();
            }
            break;
        case Glyph::FullScreen:
            // Four corners as separate sub-paths, drawn by the single stroke at the end; the
            // commas only put one corner on a line.
            cairo_move_to(cr, 2, 5.5), cairo_line_to(cr, 2, 2), cairo_line_to(cr, 5.5, 2);
            cairo_move_to(cr, 8.5, 2), cairo_line_to(cr, 12, 2), cairo_line_to(cr, 12, 5.5);
            cairo_move_to(cr, 12, 8.5), cairo_line_to(cr, 12, 12), cairo_line_to(cr, 8.5, 12);
            cairo_move_to(cr, 5.5, 12), cairo_line_to(cr, 2, 12), cairo_line_to(cr, 2, 8.5);
            stroke();
            break;
        case Glyph::ExitFullScreen:
            cairo_move_to(cr, 5, 1.5), cairo_line_to(cr, 5, 5), cairo_line_to(cr, 1.5, 5);
            cairo_move_to(cr, 9, 1.5), cairo_line_to(cr, 9, 5), cairo_line_to(cr, 12.5, 5);
            cairo_move_to(cr, 12.5, 9), cairo_line_to(cr, 9, 9), cairo_line_to(cr, 9, 12.5);
            cairo_move_to(cr, 5, 12.5), cairo_line_to(cr, 5, 9), cairo_line_to(cr, 1.5, 9);
            stroke();
            break;
        case Glyph::Camera:
            RoundedRect(cr, 1.5, 4, 11, 8, 1.5);
            stroke();
            cairo_arc(cr, 7, 8, 2.3, 0, 2 * kPi);
            stroke();
            cairo_move_to(cr, 4.5, 4);
            cairo_line_to(cr, 5.5, 2.3);
            cairo_line_to(cr, 8.5, 2.3);
            cairo_line_to(cr, 9.5, 4);
            stroke();
            break;
        case Glyph::Wallet:
            RoundedRect(cr, 1.5, 3, 11, 9, 1.5);
            stroke();
            RoundedRect(cr, 8, 6, 4.5, 3, 1);
            fill();
            break;
        case Glyph::Flask:
        case Glyph::FlaskFilled:
            cairo_move_to(cr, 5.2, 1.8);
            cairo_line_to(cr, 5.2, 5.8);
            cairo_line_to(cr, 2, 12.2);
            cairo_line_to(cr, 12, 12.2);
            cairo_line_to(cr, 8.8, 5.8);
            cairo_line_to(cr, 8.8, 1.8);
            stroke();
            Line(cr, 4, 1.8, 10, 1.8);
            stroke();
            // The liquid is added inside the outline, so both flasks have the same shape and size.
            if (g == Glyph::FlaskFilled) {
                cairo_move_to(cr, 3.8, 9);
                cairo_line_to(cr, 10.2, 9);
                cairo_line_to(cr, 11.4, 11.6);
                cairo_line_to(cr, 2.6, 11.6);
                cairo_close_path(cr);
                fill();
            }
            break;
        case Glyph::Calendar:
            RoundedRect(cr, 1.5, 2.8, 11, 9.7, 1.2);
            stroke();
            Line(cr, 1.5, 5.6, 12.5, 5.6);
            Line(cr, 4.5, 1.2, 4.5, 3.8);
            Line(cr, 9.5, 1.2, 9.5, 3.8);
            stroke();
            for (double dy : {7.9, 10.2})
                for (double dx : {4.5, 7.0, 9.5}) {
                    // Filled one at a time: without that, cairo_arc would join each dot to the one
                    // before and the six would become one shape.
                    cairo_arc(cr, dx, dy, 0.75, 0, 2 * kPi);
                    fill();
                }
            break;
        case Glyph::Check:
            cairo_move_to(cr, 2.5, 7.5);
            cairo_line_to(cr, 5.7, 10.5);
            cairo_line_to(cr, 11.5, 3.8);
            stroke();
            break;
        case Glyph::Question:
            // The hook starts at the left, goes over the top and 0.35 radians past the right side;
            // the curve then leads it down to the middle at 8.8, above the dot.
            cairo_arc(cr, 7, 5, 2.9, kPi, 2 * kPi + 0.35);
            cairo_curve_to(cr, 9.6, 6.8, 7, 7.2, 7, 8.8);
            stroke();
            cairo_arc(cr, 7, 11.6, 0.95, 0, 2 * kPi);
            fill();
            break;
        case Glyph::Exclamation:
            Line(cr, 7, 2.4, 7, 8.4);
            stroke();
            cairo_arc(cr, 7, 11.4, 1.0, 0, 2 * kPi);
            fill();
            break;
        case Glyph::Smile:
            cairo_arc(cr, 4.8, 5.2, 1.0, 0, 2 * kPi);
            fill();
            cairo_arc(cr, 9.2, 5.2, 1.0, 0, 2 * kPi);
            fill();
            // From 45 to 135 degrees is the bottom of the circle, as y points down, so the mouth
            // curves upwards at its ends.
            cairo_arc(cr, 7, 6.8, 3.6, 0.25 * kPi, 0.75 * kPi);
            stroke();
            break;
        case Glyph::Search:
            cairo_arc(cr, 6, 6, 4, 0, 2 * kPi);
            stroke();
            Line(cr, 9, 9, 12.5, 12.5);
            stroke();
            break;
        case Glyph::Download:
            Line(cr, 7, 1.5, 7, 8.8);
            stroke();
            cairo_move_to(cr, 3.8, 5.8);
            cairo_line_to(cr, 7, 9);
            cairo_line_to(cr, 10.2, 5.8);
            stroke();
            cairo_move_to(cr, 1.8, 9);
            cairo_line_to(cr, 1.8, 12.2);
            cairo_line_to(cr, 12.2, 12.2);
            cairo_line_to(cr, 12.2, 9);
            stroke();
            break;
        case Glyph::ChevronDown:
            cairo_move_to(cr, 3, 5);
            cairo_line_to(cr, 7, 9);
            cairo_line_to(cr, 11, 5);
            stroke();
            break;
    }
    cairo_restore(cr);
}

// A glyph centred in a w x h area at the origin, at its 14-unit size times s.
void CentredGlyph(cairo_t* cr, Glyph g, double w, double h, double s, Rgba c, double lw = 1.4) {
    // At s = 0.9 in a 22 x 22 area the glyph is 12.6 wide and starts at (22 - 12.6) / 2 = 4.7.
    // What is centred is the 14-unit box, not the ink, so a glyph that sits off the middle of its
    // box stays off it here.
    DrawGlyph(cr, g, (w - 14 * s) / 2, (h - 14 * s) / 2, s, c, lw);
}

// ---- Shared pieces --------------------------------------------------------------------------

// The mark: a rounded square in the accent with a white "J" and a spark.
void Mark(cairo_t* cr, double x, double y, double n) {
    // The measures below are fractions of n, so one drawing serves sizes from 16 to 256 pixels.
    // The letter is a path and not text, which keeps it independent of the fonts installed.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    RoundedRect(cr, 0, 0, n, n, n * 0.24);
    VerticalGradient(cr, 0, n, colour::kAccentLight, colour::kAccentDark);
    cairo_fill(cr);
    Set(cr, colour::kWhite);
    // At n = 16 the stroke is 2.16 pixels; the lower limit of 1.6 takes effect only below n = 12.
    cairo_set_line_width(cr, std::max(1.6, n * 0.135));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, n * 0.60, n * 0.24);
    cairo_line_to(cr, n * 0.60, n * 0.58);
    // Centre 0.45 and radius 0.15 put the start at 0.60, just where the stem ends, so the hook
    // continues it without a corner and comes up at 0.30.
    cairo_arc(cr, n * 0.45, n * 0.58, n * 0.15, 0, kPi);
    cairo_stroke(cr);
    // Below 20 pixels the spark is left out: the 16-pixel logo and icon have none, the 24-pixel
    // ones do.
    if (n >= 20) {
        cairo_arc(cr, n * 0.33, n * 0.30, n * 0.075, 0, 2 * kPi);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The second argument pair is the start of the text and its baseline, not its top. The letters
// come from an installed font, so a machine without this face draws with a substitute and writes
// different pixels.
void Wordmark(cairo_t* cr, double x, double baseline, double size, Rgba c) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    Set(cr, c);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, "JOV");
    Set(cr, colour::kAccentLight);
    // cairo_show_text leaves the current point behind the last letter, so this part follows the
    // first without measuring it.
    cairo_show_text(cr, "Games");
}

// A soft drop shadow around a window for the shadow image of a window: the
// corners are left, top, right and bottom margins; the inner area (the
// window) stays clear.
void Shadow(const std::string& relative, int left, int top, int right, int bottom) {
    // The side of the clear area in the middle. Margins of 8, 6, 12 and 13 give an image of 8 + 24
    // + 12 = 44 by 6 + 24 + 13 = 43.
    const int inner = 24;
    const int w = left + inner + right, h = top + inner + bottom;
    Image(relative, w, h, [&](cairo_t* cr) {
        // The window's shape, moved towards the larger margins, blurred by a
        // few passes of a box filter over its alpha.
        std::vector<double> a(static_cast<size_t>(w) * h, 0.0);
        // With margins of 8, 6, 12 and 13 the shape moves by 2 to the right and 3.5 down. It is
        // also grown by one pixel on each side, so it fills columns 9 to 34 and rows 9 to 34 of
        // the 44 x 43 image.
        const double dx = (right - left) / 2.0, dy = (bottom - top) / 2.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x >= left + dx - 1 && x < w - right + dx + 1 && y >= top + dy - 1 && y < h - bottom + dy + 1)
                    a[static_cast<size_t>(y) * w + x] = 1.0;
        // Half the smaller of the left and top margins, at least 2. Margins of 8 and 6 give 3, an
        // average over 7 pixels, and three passes carry the shadow 9 pixels beyond the shape.
        const int radius = std::max(2, std::min(left, top) / 2);
        // Three box averages in a row come close to a Gaussian blur. Each pass goes across from a
        // into b and then down from b back into a, so the result is in a again for the next pass
        // and for the drawing below.
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<double> b(a.size(), 0.0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double sum = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        const int xx = x + k;
                        // Pixels beyond the edge count as clear, yet the sum is still divided by
                        // the full width, so the shadow fades towards the border of the image.
                        if (xx >= 0 && xx < w) sum += a[static_cast<size_t>(y) * w + xx];
                    }
                    b[static_cast<size_t>(y) * w + x] = sum / (2 * radius + 1);
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double sum = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        const int yy = y + k;
                        if (yy >= 0 && yy < h) sum += b[static_cast<size_t>(yy) * w + x];
                    }
                    a[static_cast<size_t>(y) * w + x] = sum / (2 * radius + 1);
                }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool window = x >= left && x < w - right && y >= top && y < h - bottom;
                // The window's own area stays clear although the shifted shape covers part of it.
                if (window) continue;
                // Quantised so the image keeps a palette.
                const double alpha = std::round(a[static_cast<size_t>(y) * w + x] * 0.5 * 64) / 64;
                // The alpha is a multiple of 1/64 and at most 32/64, so with the clear pixels
                // there are no more than 33 colours, well within a palette. A blur value below
                // 1/64 rounds to nothing and is skipped.
                if (alpha <= 0) continue;
                cairo_set_source_rgba(cr, 0, 0, 0, alpha);
                // Aligned to whole pixels, so the alpha is stored without any smoothing that would
                // add further shades.
                cairo_rectangle(cr, x, y, 1, 1);
                cairo_fill(cr);
            }
    });
}

// Button frames: normal, hot, pushed, disabled.
void ButtonFrames(const std::string& relative, int fw, int fh, bool primary) {
    Strip(relative, fw, fh, 4, [&](cairo_t* cr, int i) {
        // The half-pixel inset puts a stroke of width 1 exactly on the outermost row and column;
        // on whole coordinates it would be smeared over two.
        RoundedRect(cr, 0.5, 0.5, fw - 1, fh - 1, 4);
        if (primary) {
            // Indexed by the frame number; a further frame would need an entry in each of these
            // tables.
            const Rgba tops[] = {colour::kAccentLight, Hex(0xFFFF6A30), colour::kAccentDark, Hex(0xFF4A4A4A)};
            const Rgba bottoms[] = {colour::kAccent, colour::kAccentLight, Hex(0xFFC23804), Hex(0xFF424242)};
            VerticalGradient(cr, 0, fh, tops[i], bottoms[i]);
            cairo_fill(cr);
            if (i != 3) {
                // A faint highlight along the top edge.
                Set(cr, WithAlpha(colour::kWhite, i == 2 ? 0.06 : 0.18));
                cairo_set_line_width(cr, 1);
                // At y = 1.5 with width 1 the line covers just the second row, and it stops 4
                // pixels short of the sides to stay clear of the rounded corners.
                Line(cr, 4, 1.5, fw - 4, 1.5);
                cairo_stroke(cr);
            }
        } else {
            // The normal and disabled frames have a transparent inside, so the window's surface
            // shows through and only the border is seen.
            const Rgba fills[] = {WithAlpha(colour::kBlack, 0), colour::kHover, colour::kRaised,
                                  WithAlpha(colour::kBlack, 0)};
            const Rgba borders[] = {colour::kBorder, colour::kBorderHot, colour::kBorder, colour::kLine};
            Set(cr, fills[i]);
            // Keeps the path, so the border below follows the same outline as the fill.
            cairo_fill_preserve(cr);
            Set(cr, borders[i]);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    });
}

// Field frames (edits, rich edits, combos): normal, hot, focused, disabled.
void FieldFrame(cairo_t* cr, int fw, int fh, int i) {
    // i must be 0 to 3, as it indexes both tables. Focus shows in the border alone: its fill is
    // the same as in the normal and hot frames.
    const Rgba fills[] = {colour::kField, colour::kField, colour::kField, Hex(0xFF262626)};
    const Rgba borders[] = {colour::kLine, colour::kBorder, colour::kAccent, colour::kRaised};
    RoundedRect(cr, 0.5, 0.5, fw - 1, fh - 1, 3);
    Set(cr, fills[i]);
    cairo_fill_preserve(cr);
    Set(cr, borders[i]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Title-bar buttons: normal, hot, pushed, disabled; 30 x 26 frames with the
// glyph's 10-pixel box centred at (15, 13), so a 14 x 14 crop around the
// centre also makes a small close button.
void TitleButton(const std::string& relative, Glyph g, bool danger) {
    Strip(relative, 30, 26, 4, [&](cairo_t* cr, int i) {
        // Normal and disabled frames get no ground, so they take the colour of the title bar they
        // lie on.
        if (i == 1 || i == 2) {
            const Rgba hot = danger ? colour::kAccent : colour::kHover;
            const Rgba pushed = danger ? colour::kAccentDark : colour::kRaised;
            Set(cr, i == 1 ? hot : pushed);
            // Paints the whole frame and no more, because Strip has clipped to it.
            cairo_paint(cr);
        }
        const Rgba glyph = i == 0 ? colour::kText : i == 3 ? colour::kDim : colour::kWhite;
        DrawGlyph(cr, g, 10, 8, 10.0 / 14, glyph, g == Glyph::Close ? 1.7 : 1.45);
    });
}

// Menu icons: the normal frame, then the hot one right of it (frame width fw,
// hot frame at hotX).
void MenuIcon(const std::string& relative, Glyph g, int fw, int hotX, int width) {
    Image(relative, width, 14, [&](cairo_t* cr) {
        // Icons are shrunk to a narrow frame but not enlarged for a wide one: fw = 12 gives a
        // scale of 12/14, while fw = 15 keeps 1 and centres the icon with half a pixel on each
        // side. A shrunk icon keeps to the top of the 14 rows.
        const double s = std::min(fw, 14) / 14.0;
        DrawGlyph(cr, g, (fw - 14 * s) / 2, 0, s, colour::kText, 1.3);
        // hotX is given apart from fw because the two can differ: the feedback icon has frames of
        // 13 pixels with the hot one at 14, which leaves one empty column between them. Nothing
        // clips here, so both frames have to fit the width passed in.
        DrawGlyph(cr, g, hotX + (fw - 14 * s) / 2, 0, s, colour::kWhite, 1.3);
    });
}

// A round badge with a white glyph, the message boxes' pictures (68 x 67).
void Badge(const std::string& relative, int w, int h, Rgba fill, Glyph g, double glyphScale = 2.3) {
    Image(relative, w, h, [&](cairo_t* cr) {
        // Leaves a rim of 4 pixels, which also holds the dark disc drawn one pixel lower as a
        // shadow. For 68 x 67 the radius is 33.5 - 4 = 29.5.
        const double r = std::min(w, h) / 2.0 - 4;
        const double cx = w / 2.0, cy = h / 2.0;
        cairo_arc(cr, cx, cy + 1, r, 0, 2 * kPi);
        Set(cr, WithAlpha(colour::kBlack, 0.25));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
        // The light centre is moved up and to the left, so the disc looks lit from there. Its
        // colour is the fill raised by 0.12, held at 1 so that a bright channel stays in range.
        cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.4, r * 0.1, cx, cy, r);
        cairo_pattern_add_color_stop_rgba(p, 0, std::min(1.0, fill.r + 0.12), std::min(1.0, fill.g + 0.12),
                                          std::min(1.0, fill.b + 0.12), 1);
        cairo_pattern_add_color_stop_rgba(p, 1, fill.r, fill.g, fill.b, 1);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        cairo_fill(cr);
        CentredGlyph(cr, g, w, h, glyphScale, colour::kWhite, 1.9);
    });
}

// Tool-bar buttons of the sub-windows (27 x 27): normal, hot (and disabled);
// they sit on title bars of several greys, so hot is a white veil.
void ToolButton(const std::string& relative, Glyph g, int frames) {
    Strip(relative, 27, 27, frames, [&](cairo_t* cr, int i) {
        if (i == 1) {
            RoundedRect(cr, 2, 2, 23, 23, 3);
            Set(cr, WithAlpha(colour::kWhite, 0.12));
            cairo_fill(cr);
        }
        // The last colour is the disabled one and is reached only by strips of three frames; with
        // two, the strip has a normal and a hot frame.
        const Rgba c = i == 0 ? colour::kText : i == 1 ? colour::kWhite : WithAlpha(colour::kWhite, 0.3);
        CentredGlyph(cr, g, 27, 27, 1.0, c, 1.4);
    });
}

// A small round perk icon (22 x 22).
void Perk(const std::string& relative, Glyph g) {
    Image(relative, 22, 22, [&](cairo_t* cr) {
        cairo_arc(cr, 11, 11, 10.5, 0, 2 * kPi);
        Set(cr, colour::kHover);
        cairo_fill(cr);
        CentredGlyph(cr, g, 22, 22, 0.9, colour::kText, 1.4);
    });
}

// A round social-login button (40 x 40): normal, hot, pushed.
void SocialButton(const std::string& relative, const char* letter) {
    Strip(relative, 40, 40, 3, [&](cairo_t* cr, int i) {
        // Normal, hot, pushed: the pushed frame is darker than the normal one, so a press reads as
        // the button going in.
        const Rgba fills[] = {colour::kHover, colour::kHoverStrong, colour::kRaised};
        cairo_arc(cr, 20, 20, 19, 0, 2 * kPi);
        Set(cr, fills[i]);
        cairo_fill_preserve(cr);
        Set(cr, i == 1 ? colour::kBorderHot : colour::kBorder);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 18);
        cairo_text_extents_t e;
        cairo_text_extents(cr, letter, &e);
        Set(cr, i == 1 ? colour::kWhite : colour::kText);
        // Centres the ink, not the advance width. The bearings are the distance from the text's
        // origin to its ink: a letter 10 wide with a bearing of 1 starts at 20 - 5 - 1 = 14, so
        // its ink runs from 15 to 25. The vertical bearing is negative for ink above the baseline,
        // and subtracting it moves the baseline down.
        cairo_move_to(cr, 20 - e.width / 2 - e.x_bearing, 20 - e.height / 2 - e.y_bearing);
        cairo_show_text(cr, letter);
    });
}

// The arrow strip of the first-run guide (231 x 60): a curved arrow from the
// bubble to the corner where the guided control is.
void GuideArrow(const std::string& relative, bool top, bool left) {
    Image(relative, 231, 60, [&](cairo_t* cr) {
        // The arrow is drawn once, pointing to the top left, and the other three come from
        // mirroring. Mirrored left to right, x = 3 lands on 231 - 3 = 228; mirrored top to bottom,
        // y = 3 lands on 57. Both steps together give the bottom right.
        if (!left) {
            cairo_translate(cr, 231, 0);
            cairo_scale(cr, -1, 1);
        }
        if (!top) {
            cairo_translate(cr, 0, 60);
            cairo_scale(cr, 1, -1);
        }
        Set(cr, colour::kAccent);
        cairo_set_line_width(cr, 3);
        cairo_move_to(cr, 40, 60);
        // Starts at the lower edge, where the bubble joins on, and ends at (8, 8), inside the head
        // whose tip is at (3, 3), so the round end of the line is hidden.
        cairo_curve_to(cr, 38, 30, 20, 16, 8, 8);
        cairo_stroke(cr);
        cairo_move_to(cr, 3, 3);
        cairo_line_to(cr, 16, 6);
        cairo_line_to(cr, 6, 16);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

// A header picture (the setup programs', the install window's): a dark field
// with the accent's glow and the mark with the name.
void SetupHeader(const std::string& relative, int w, int h) {
    Image(relative, w, h, [&](cairo_t* cr) {
        VerticalGradient(cr, 0, h, Hex(0xFF262626), colour::kTitle);
        cairo_paint(cr);
        // The glow sits right of the middle, away from the name. Its two stops have the same
        // colour and differ only in alpha, and beyond the outer radius it adds nothing.
        cairo_pattern_t* glow = cairo_pattern_create_radial(w * 0.82, h * 0.35, 4, w * 0.82, h * 0.35, h * 0.95);
        cairo_pattern_add_color_stop_rgba(glow, 0, colour::kAccent.r, colour::kAccent.g, colour::kAccent.b, 0.30);
        cairo_pattern_add_color_stop_rgba(glow, 1, colour::kAccent.r, colour::kAccent.g, colour::kAccent.b, 0);
        cairo_set_source(cr, glow);
        cairo_paint(cr);
        cairo_pattern_destroy(glow);
        // Diagonal bands, faint.
        cairo_set_line_width(cr, 18);
        for (int i = 0; i < 5; ++i) {
            Set(cr, WithAlpha(colour::kWhite, 0.025));
            // The bands are 46 pixels apart and lean to the right by 0.8 of the height. They start
            // and end 10 pixels outside the picture, which puts the round caps, 9 pixels in
            // radius, out of sight.
            Line(cr, w * 0.55 + i * 46, h + 10, w * 0.55 + i * 46 + h * 0.8, -10);
            cairo_stroke(cr);
        }
        // A third of the height, roughly, up to 64 pixels: a height of 163 gives about 55.4, while
        // 200 and 270 both reach the limit.
        const double mark = std::min(64.0, h * 0.34);
        const double y = (h - mark) / 2 + h * 0.06;
        Mark(cr, 40, y, mark);
        // The name starts 16 pixels to the right of the mark and takes its size and baseline from
        // it, so the two keep their proportions at any height.
        Wordmark(cr, 40 + mark + 16, y + mark * 0.72, mark * 0.56, colour::kWhite);
        Set(cr, colour::kAccent);
        cairo_rectangle(cr, 0, h - 2, w, 2);
        cairo_fill(cr);
    });
}

// Each call writes a file of its own below g_root, so their order does not matter, and one that
// fails does not stop the rest.
void DrawClientSkin() {
    using namespace colour;

    // Common: the mark, title-bar buttons, marks of options and check boxes,
    // window shadows, the error badge shared with the exit prompt.
    Image("Resource/Common/logo.png", 24, 24, [](cairo_t* cr) { Mark(cr, 0, 0, 24); });
    Image("Resource/Common/logo_small.png", 16, 16, [](cairo_t* cr) { Mark(cr, 0, 0, 16); });
    TitleButton("Resource/Common/title_close.png", Glyph::Close, true);
    TitleButton("Resource/Common/title_min.png", Glyph::Minimise, false);
    TitleButton("Resource/Common/title_max.png", Glyph::Maximise, false);
    TitleButton("Resource/Common/title_restore.png", Glyph::Restore, false);
    // Check box: normal, selected, hot, selected and hot.
    Strip("Resource/Common/checked.png", 14, 14, 4, [](cairo_t* cr, int i) {
        RoundedRect(cr, 0.5, 0.5, 13, 13, 2.5);
        // Here the selected frames are 1 and 3, while in radiobtn.png they are 2 and 3; the two
        // strips cannot share one frame order.
        if (i == 1 || i == 3) {
            Set(cr, i == 1 ? kAccent : kAccentLight);
            cairo_fill(cr);
            // A 12-pixel box placed at 1, which centres it in the 14-pixel frame.
            DrawGlyph(cr, Glyph::Check, 1, 1, 12.0 / 14, kWhite, 2.0);
        } else {
            Set(cr, kField);
            cairo_fill_preserve(cr);
            Set(cr, i == 0 ? kMuted : kText);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    });
    // Option: normal, hot, selected, selected and hot.
    Strip("Resource/Common/radiobtn.png", 14, 14, 4, [](cairo_t* cr, int i) {
        cairo_arc(cr, 7, 7, 6.3, 0, 2 * kPi);
        Set(cr, kField);
        cairo_fill_preserve(cr);
        Set(cr, i == 0 ? kMuted : i == 1 ? kText : i == 2 ? kAccent : kAccentLight);
        cairo_set_line_width(cr, i >= 2 ? 1.5 : 1);
        cairo_stroke(cr);
        // The dot ends at 3.2 and the ring's inner edge lies at 6.3 - 0.75 = 5.55, so the field's
        // colour shows between them.
        if (i >= 2) {
            cairo_arc(cr, 7, 7, 3.2, 0, 2 * kPi);
            Set(cr, i == 2 ? kAccent : kAccentLight);
            cairo_fill(cr);
        }
    });
    Shadow("Resource/Common/shadow.png", 8, 6, 12, 13);
    Shadow("Resource/VYLLogin/loginshadow.png", 9, 7, 14, 16);
    // Buttons and fields, nine-sliced by the skins with corner 5 (fields 4).
    ButtonFrames("Resource/VYLLogin/loginbtn.png", 120, 35, true);
    ButtonFrames("Resource/Common/button_secondary.png", 120, 35, false);
    Strip("Resource/Common/edit.png", 40, 32, 4, [](cairo_t* cr, int i) { FieldFrame(cr, 40, 32, i); });
    Badge("Resource/Common/error.png", 68, 67, kRed, Glyph::Close, 1.9);
    // Tabs as options: a side tab (hot, selected: a raised field with the
    // accent along its left edge) and a top tab's selected underline; both
    // stretch (corner 4 at the accent's side).
    Strip("Resource/Common/tab_side.png", 20, 40, 2, [](cairo_t* cr, int i) {
        Set(cr, i == 0 ? Hex(0xFF262626) : kRaised);
        cairo_paint(cr);
        if (i == 1) {
            Set(cr, kAccent);
            // Three pixels wide, inside the corner of 4, so the bar keeps its width when the tab
            // is stretched.
            cairo_rectangle(cr, 0, 0, 3, 40);
            cairo_fill(cr);
        }
    });
    Image("Resource/Common/tab_under.png", 20, 40, [](cairo_t* cr) {
        Set(cr, kAccent);
        cairo_rectangle(cr, 0, 37, 20, 3);
        cairo_fill(cr);
    });

    // The framework's own parts: scroll bar thumbs (normal, hot, pushed) and
    // the drop-down field (normal, hot, pushed, disabled).
    Strip("sysbtn/scrollbar.png", 8, 32, 3, [](cairo_t* cr, int i) {
        const Rgba fills[] = {kHoverStrong, Hex(0xFF5E5E5E), Hex(0xFF707070)};
        // A radius of 3 on a width of 6 gives half-round ends, with one pixel left free all round.
        RoundedRect(cr, 1, 1, 6, 30, 3);
        Set(cr, fills[i]);
        cairo_fill(cr);
    });
    Strip("sysbtn/combo.png", 60, 30, 4, [](cairo_t* cr, int i) {
        FieldFrame(cr, 60, 30, i == 2 ? 2 : i == 3 ? 3 : i);
        // The arrow's box runs from 41 to 55 across and from 8 to 22 down, centred on the height
        // of 30 and 5 pixels from the right edge. For the pushed frame the field behind it is the
        // one edit.png uses for focus.
        DrawGlyph(cr, Glyph::ChevronDown, 41, 8, 1.0, i == 3 ? kDim : i == 0 ? kText : kWhite, 1.4);
    });

    // Login and its windows.
    Strip("Resource/VYLLogin/usersbtn.png", 30, 36, 3, [](cairo_t* cr, int i) {
        const Rgba c[] = {kMuted, kText, kWhite};
        CentredGlyph(cr, Glyph::ChevronDown, 30, 36, 0.9, c[i], 1.5);
    });
    SocialButton("Resource/VYLLogin/facebook.png", "f");
    SocialButton("Resource/VYLLogin/google.png", "G");
    SocialButton("Resource/VYLLogin/live.png", "M");
    SocialButton("Resource/VYLLogin/discord.png", "D");
    Image("Resource/VYLLogin/defaulthead.png", 40, 40, [](cairo_t* cr) {
        cairo_arc(cr, 20, 20, 19.5, 0, 2 * kPi);
        Set(cr, kHover);
        cairo_fill(cr);
        CentredGlyph(cr, Glyph::Person, 40, 40, 1.6, kText, 1.3);
    });

    // Main window: menu icons (normal frame, hot frame beside it).
    MenuIcon("Resource/GamesMainWindow/systemsetting.png", Glyph::Gear, 14, 14, 28);
    MenuIcon("Resource/GamesMainWindow/cleanache.png", Glyph::Broom, 15, 15, 30);
    MenuIcon("Resource/GamesMainWindow/update.png", Glyph::ArrowUp, 12, 12, 24);
    MenuIcon("Resource/GamesMainWindow/feedback.png", Glyph::Bubble, 13, 14, 27);
    MenuIcon("Resource/GamesMainWindow/visitwebsite.png", Glyph::Globe, 14, 14, 28);
    MenuIcon("Resource/GamesMainWindow/aboutq7.png", Glyph::Info, 14, 14, 28);
    MenuIcon("Resource/GamesMainWindow/titlemenuexit.png", Glyph::Power, 14, 14, 28);
    MenuIcon("Resource/GamesMainWindow/titlemenuaccount.png", Glyph::Person, 14, 14, 28);
    MenuIcon("Resource/GamesMainWindow/titlemenumessage.png", Glyph::Envelope, 14, 14, 28);
    MenuIcon("Resource/GamesMainWindow/titlemenuorder.png", Glyph::List, 14, 14, 28);
    // The client-game menu's icons: white, and the accent when hot.
    Image("Resource/GamesMainWindow/shortcut_ico.png", 28, 14, [](cairo_t* cr) {
        // Both states share one image here, the hot one at x = 14; the uninstall icon below has a
        // file for each state instead.
        DrawGlyph(cr, Glyph::External, 0, 0, 1, kWhite, 1.3);
        DrawGlyph(cr, Glyph::External, 14, 0, 1, kAccent, 1.3);
    });
    Image("Resource/GamesMainWindow/unistall_ico.png", 14, 14,
          [](cairo_t* cr) { DrawGlyph(cr, Glyph::Trash, 0, 0, 1, kWhite, 1.3); });
    Image("Resource/GamesMainWindow/hot_uninstall_ico.png", 14, 14,
          [](cairo_t* cr) { DrawGlyph(cr, Glyph::Trash, 0, 0, 1, kAccent, 1.3); });
    Image("Resource/GamesMainWindow/update_ico.png", 14, 14, [](cairo_t* cr) {
        cairo_arc(cr, 7, 7, 6.5, 0, 2 * kPi);
        Set(cr, kAccent);
        cairo_fill(cr);
        // The arrow's 9-pixel box at 2.5 is centred in the disc. At that scale the pen of 2.0
        // units comes to about 1.3 pixels.
        DrawGlyph(cr, Glyph::ArrowUp, 2.5, 2.5, 9.0 / 14, kWhite, 2.0);
    });
    // The install window's title area when the game brings no picture of its own.
    SetupHeader("Resource/GamesMainWindow/install_header.png", 534, 163);
    // Detail pane and install window: setting (normal, hot), folder
    // (normal, hot, pushed).
    Strip("Resource/GamesMainWindow/setting_ico.png", 24, 24, 2, [](cairo_t* cr, int i) {
        CentredGlyph(cr, Glyph::Gear, 24, 24, 1.2, i == 0 ? kMuted : kWhite);
    });
    Strip("Resource/GamesMainWindow/select_dir.png", 32, 32, 3, [](cairo_t* cr, int i) {
        // The normal frame has no ground, so only the folder is seen until the pointer is over it.
        if (i > 0) {
            RoundedRect(cr, 0, 0, 32, 32, 3);
            Set(cr, i == 1 ? kHover : kRaised);
            cairo_fill(cr);
        }
        CentredGlyph(cr, Glyph::Folder, 32, 32, 1.15, i == 0 ? kText : kWhite, 1.3);
    });
    // Web tab strip: normal, hot, selected (the accent underlines it).
    Strip("Resource/GamesMainWindow/webtabItem.png", 147, 33, 3, [](cairo_t* cr, int i) {
        if (i == 1) {
            Set(cr, kRaised);
            cairo_paint(cr);
        } else if (i == 2) {
            Set(cr, kTitle);
            cairo_paint(cr);
            Set(cr, kAccent);
            cairo_rectangle(cr, 0, 31, 147, 2);
            cairo_fill(cr);
        }
        Set(cr, kRaised);
        // The separator at the right edge is drawn in all three frames, after the ground, and
        // leaves 8 pixels free above and below. On the hot frame it has the ground's own colour
        // and so disappears.
        cairo_rectangle(cr, 146, 8, 1, 17);
        cairo_fill(cr);
    });
    // Sub-window tool bars.
    ToolButton("Resource/GamesMainWindow/subWebBack.png", Glyph::Back, 3);
    ToolButton("Resource/GamesMainWindow/subWebUp.png", Glyph::Forward, 3);
    ToolButton("Resource/GamesMainWindow/subWebUpdate.png", Glyph::Refresh, 2);
    Strip("Resource/GamesMainWindow/subWebtabClose.png", 13, 13, 2, [](cairo_t* cr, int i) {
        if (i == 1) {
            cairo_arc(cr, 6.5, 6.5, 6.5, 0, 2 * kPi);
            Set(cr, kAccent);
            cairo_fill(cr);
        }
        // At half size the pen of 2.2 units is 1.1 pixels, and the 7-pixel box at 3 is centred in
        // the frame of 13.
        DrawGlyph(cr, Glyph::Close, 3, 3, 7.0 / 14, i == 0 ? kMuted : kWhite, 2.2);
    });
    // The selected tab of a tabbed window: stretched to the tab's size, so it
    // varies only from top to bottom.
    Image("Resource/GamesMainWindow/subWebtabItem_l.png", 2, 25, [](cairo_t* cr) {
        Set(cr, Hex(0xFFE5E5E5));
        cairo_paint(cr);
        Set(cr, kAccent);
        cairo_rectangle(cr, 0, 0, 2, 2);
        cairo_fill(cr);
    });
    // The name becomes the file name below Resource/SubWindow/, and the number is the count of
    // frames; with 2 there is no disabled frame.
    for (const auto& [name, glyph, frames] : std::vector<std::tuple<const char*, Glyph, int>>{
             {"refresh", Glyph::Refresh, 2},
             {"account", Glyph::Person, 2},
             {"voice_on", Glyph::SpeakerOn, 2},
             {"voice_off", Glyph::SpeakerOff, 2},
             {"screencap", Glyph::Camera, 2},
             {"clearcache", Glyph::Broom, 2},
             {"fullscreen", Glyph::FullScreen, 2},
             {"exitfullscreen", Glyph::ExitFullScreen, 2}})
        ToolButton(std::string("Resource/SubWindow/") + name + ".png", glyph, frames);

    // Privilege window and title menu badge.
    Image("Resource/GamesMainWindow/level.png", 61, 24, [](cairo_t* cr) {
        // The radius is half of the height of 21, which makes the badge a pill.
        RoundedRect(cr, 0.5, 1.5, 60, 21, 10.5);
        VerticalGradient(cr, 0, 24, kAccentLight, kAccentDark);
        cairo_fill(cr);
    });
    Image("Resource/GamesMainWindow/messagecount.png", 15, 15, [](cairo_t* cr) {
        cairo_arc(cr, 7.5, 7.5, 7.5, 0, 2 * kPi);
        Set(cr, kAccent);
        cairo_fill(cr);
    });
    Image("Resource/GamesMainWindow/progress.png", 16, 6, [](cairo_t* cr) {
        // The colour changes only from top to bottom, so the bar can be stretched to any length
        // without showing it.
        VerticalGradient(cr, 0, 6, kAccentLight, kAccent);
        cairo_paint(cr);
    });
    Perk("Resource/GamesMainWindow/purse.png", Glyph::Wallet);
    Perk("Resource/GamesMainWindow/chat.png", Glyph::Bubble);
    Perk("Resource/GamesMainWindow/outtest.png", Glyph::Flask);
    Perk("Resource/GamesMainWindow/intest.png", Glyph::FlaskFilled);
    Perk("Resource/GamesMainWindow/actdate.png", Glyph::Calendar);

    // Feedback window: picture remove button, upload results.
    Image("Resource/GamesMainWindow/closepicture.png", 16, 16, [](cairo_t* cr) {
        cairo_arc(cr, 8, 8, 7.5, 0, 2 * kPi);
        Set(cr, WithAlpha(kBlack, 0.7));
        cairo_fill(cr);
        DrawGlyph(cr, Glyph::Close, 3.5, 3.5, 9.0 / 14, kWhite, 2.0);
    });
    Image("Resource/GamesMainWindow/uploadsuccess.png", 16, 16, [](cairo_t* cr) {
        cairo_arc(cr, 8, 8, 7.5, 0, 2 * kPi);
        Set(cr, kGreen);
        cairo_fill(cr);
        DrawGlyph(cr, Glyph::Check, 2, 2, 12.0 / 14, kWhite, 2.0);
    });
    Image("Resource/GamesMainWindow/uploadfail.png", 16, 16, [](cairo_t* cr) {
        cairo_arc(cr, 8, 8, 7.5, 0, 2 * kPi);
        Set(cr, kRed);
        cairo_fill(cr);
        DrawGlyph(cr, Glyph::Close, 3.5, 3.5, 9.0 / 14, kWhite, 2.0);
    });

    // Message boxes and the small windows of the message box library.
    Badge("Resource/VYLMessageBox/error.png", 68, 67, kRed, Glyph::Close, 1.9);
    Badge("Resource/VYLMessageBox/success.png", 68, 67, kGreen, Glyph::Check, 2.3);
    Badge("Resource/VYLMessageBox/warning.png", 68, 67, kAmber, Glyph::Exclamation, 2.3);
    Badge("Resource/VYLMessageBox/question.png", 68, 67, kAccent, Glyph::Question, 2.3);
    Image("Resource/VYLMessageBox/abouthead.png", 470, 50, [](cairo_t* cr) {
        Set(cr, kTitle);
        cairo_paint(cr);
        cairo_pattern_t* glow = cairo_pattern_create_linear(0, 0, 470, 0);
        // The glow runs from nothing at the left to 0.16 at the right edge, over the plain title
        // colour painted first.
        cairo_pattern_add_color_stop_rgba(glow, 0, kAccent.r, kAccent.g, kAccent.b, 0);
        cairo_pattern_add_color_stop_rgba(glow, 1, kAccent.r, kAccent.g, kAccent.b, 0.16);
        cairo_set_source(cr, glow);
        cairo_paint(cr);
        cairo_pattern_destroy(glow);
        Set(cr, WithAlpha(kAccent, 0.8));
        cairo_rectangle(cr, 0, 49, 470, 1);
        cairo_fill(cr);
    });
    Image("Resource/VYLMessageBox/aboutlogo.png", 141, 40, [](cairo_t* cr) {
        Mark(cr, 2, 4, 32);
        // The mark ends at x = 34, so the name at 41 leaves a gap of 7 pixels.
        Wordmark(cr, 41, 26, 16, kWhite);
    });
    Image("Resource/VYLMessageBox/clear.png", 16, 16,
          [](cairo_t* cr) { DrawGlyph(cr, Glyph::Broom, 1, 1, 1, kAccent, 1.4); });
    Badge("Resource/VYLMessageBox/clearache.png", 84, 85, kAccent, Glyph::Broom, 3.0);
    Image("Resource/VYLMessageBox/minwarming.png", 14, 14, [](cairo_t* cr) {
        cairo_move_to(cr, 7, 0.8);
        cairo_line_to(cr, 13.4, 12.8);
        cairo_line_to(cr, 0.6, 12.8);
        cairo_close_path(cr);
        Set(cr, kAmber);
        cairo_fill(cr);
        // At half size the pen of 2.6 units is 1.3 pixels; with the usual 1.4 it would be thinner
        // than a pixel.
        DrawGlyph(cr, Glyph::Exclamation, 3.5, 3.6, 0.5, kBlack, 2.6);
    });
    Image("Resource/VYLMessageBox/exitfullbtn.png", 100, 30, [](cairo_t* cr) {
        RoundedRect(cr, 0.5, 0.5, 99, 29, 4);
        Set(cr, WithAlpha(kBlack, 0.72));
        cairo_fill_preserve(cr);
        Set(cr, WithAlpha(kWhite, 0.25));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    Image("Resource/VYLMessageBox/guideedit.png", 231, 83, [](cairo_t* cr) {
        RoundedRect(cr, 0.5, 0.5, 230, 82, 6);
        Set(cr, kAccentDark);
        cairo_fill_preserve(cr);
        // The border has the accent that GuideArrow draws with, and both pictures are 231 wide.
        Set(cr, kAccent);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    // The flags are top, then left, the reverse of the order in the file names: guiderighttop.png
    // is top = true, left = false.
    GuideArrow("Resource/VYLMessageBox/guidelefttop.png", true, true);
    GuideArrow("Resource/VYLMessageBox/guiderighttop.png", true, false);
    GuideArrow("Resource/VYLMessageBox/guideleftbottom.png", false, true);
    GuideArrow("Resource/VYLMessageBox/guiderightbottom.png", false, false);

    // Update windows.
    Image("Resource/VYLUpdate/progress_fore.png", 16, 8, [](cairo_t* cr) {
        VerticalGradient(cr, 0, 8, kAccentLight, kAccent);
        cairo_paint(cr);
    });
    Badge("Resource/VYLUpdate/search.png", 68, 67, kAccent, Glyph::Search, 2.2);
    Badge("Resource/VYLUpdate/smile.png", 68, 67, kGreen, Glyph::Smile, 2.4);
    Badge("Resource/VYLUpdate/updateload.png", 68, 67, kAccent, Glyph::Download, 2.2);
}

// The setup programs' own images: the installer's header pictures (in the
// setup programs' resource zip, beside the client images they share) and the
// updater's numbered PNG resources.
void DrawSetupArt() {
    SetupHeader("Setup/Resource/Setup/header.png", 550, 200);
    SetupHeader("Setup/Resource/Setup/progress_header.png", 550, 270);
    // The updater's resources: close and minimise buttons (normal, hot,
    // pushed), the progress bar's foreground and the window shadow.
    const std::pair<Glyph, bool> buttons[] = {{Glyph::Close, true}, {Glyph::Minimise, false}};
    // The file names come from the order of the two loops: 129 to 131 are the close button's three
    // states, 132 to 134 the minimise button's. Reordering the table or adding a state would put
    // pictures under other numbers.
    int id = 129;
    for (const auto& [glyph, danger] : buttons) {
        for (int state = 0; state < 3; ++state, ++id) {
            Image("Setup/Updater/" + std::to_string(id) + ".png", 30, 26, [&](cairo_t* cr) {
                // The same look as the first three frames of TitleButton, but one file for each
                // state. The code is separate, so a change to the colours or the glyph's place
                // there has to be made here too.
                if (state > 0) {
                    const Rgba hot = danger ? colour::kAccent : colour::kHover;
                    const Rgba pushed = danger ? colour::kAccentDark : colour::kRaised;
                    Set(cr, state == 1 ? hot : pushed);
                    cairo_paint(cr);
                }
                DrawGlyph(cr, glyph, 10, 8, 10.0 / 14, state == 0 ? colour::kText : colour::kWhite,
                          glyph == Glyph::Close ? 1.7 : 1.45);
            });
        }
    }
    Image("Setup/Updater/136.png", 16, 5, [](cairo_t* cr) {
        VerticalGradient(cr, 0, 5, colour::kAccentLight, colour::kAccent);
        cairo_paint(cr);
    });
    Shadow("Setup/Updater/140.png", 10, 8, 14, 16);
}

// The program's icon at the sizes desktops ask for (also the tray icon).
void DrawIcons() {
    for (int n : {16, 24, 32, 48, 64, 128, 256})
        Image("Icons/jovgames-" + std::to_string(n) + ".png", n, n, [n](cairo_t* cr) {
            // From 32 pixels up the mark gets a margin of 1/32 of the size: 1 pixel at 32 and 8 at
            // 256, where the mark is 240 wide. Smaller icons use the whole area, since a margin
            // would cost too much of the drawing.
            const double inset = n >= 32 ? n / 32.0 : 0;
            Mark(cr, inset, inset, n - 2 * inset);
        });
}

}  // namespace

// Exit codes: 0 when each image was written, 1 when at least one failed, 2 when the argument is
// missing or is not the skin folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // WritePng creates the folders it needs, so a mistyped path would otherwise be filled with a
    // new tree of images. A path that does not exist ends here as well.
    if (!fs::is_directory(g_root / "SkinXml")) {
        std::fprintf(stderr, "%s is not the skin folder (no SkinXml)\n", argv[1]);
        return 2;
    }
    DrawClientSkin();
    DrawSetupArt();
    DrawIcons();
    // Printed after failures too; the number counts only the images that were written.
    std::printf("%d images written below %s\n", g_written, g_root.c_str());
    return g_failures == 0 ? 0 : 1;
}
