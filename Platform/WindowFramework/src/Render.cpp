// Drawing of the control tree with cairo and pango, as the skin describes it:
// colours, images with their source/dest/corner/fade/mask, borders and text
// in the skin's fonts, with the states of buttons, options, edits, lists and
// progress bars. A control draws through its hooks (PaintBkColor,
// PaintBkImage, PaintStatusImage, PaintText, PaintBorder), then its children;
// a device context with no cairo context (no display) draws nothing.
#include "Render.h"

#include "WinGdiCairo.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <initializer_list>
#include <memory>

namespace DuiLib {

namespace detail {

namespace {

// A width or height of zero or less counts as empty. That covers both a rectangle left at its zero
// default, which DrawSkinImage reads as "not given", and one that Deflate turned inside out.
bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give crossed edges, so the result is reset to zeros. For example
    // 0..10 and 20..30 give left 20 and right 10, and callers get an empty rectangle instead of a
    // negative width.
    if (EmptyRect(r)) r = RECT{};
    return r;
}

// Reads name='value' pairs; the quote may be ' or ".
bool NextPair(const std::wstring& s, size_t& i, std::wstring& name, std::wstring& value) {
    while (i < s.size() && std::iswspace(s[i])) ++i;
    // The name is whatever stands between the current position and the next equals sign. In
    // file='a.png' fade='128' the first call finds the sign at 4, reads the value between the
    // quotes at 5 and 11 and leaves i at 12 for the next call.
    size_t eq = s.find(L'=', i);
    if (eq == std::wstring::npos) return false;
    name = ToLowerAscii(s.substr(i, eq - i));
    while (!name.empty() && std::iswspace(name.back())) name.pop_back();
    size_t q = eq + 1;
    while (q < s.size() && std::iswspace(s[q])) ++q;
    if (q >= s.size()) return false;
    wchar_t quote = s[q];
    // A value without quotes runs to the next space or tab, or to the end of the text. The index
    // stays on that blank, which the next call skips.
    if (quote != L'\'' && quote != L'"') {
        size_t end = s.find_first_of(L" \t", q);
        value = s.substr(q, end == std::wstring::npos ? std::wstring::npos : end - q);
        i = end == std::wstring::npos ? s.size() : end;
        return true;
    }
    size_t end = s.find(quote, q + 1);
    // A quote that is not closed ends the reading here. Pairs returned by earlier calls keep their
    // effect in ParseImageAttributes.
    if (end == std::wstring::npos) return false;
    value = s.substr(q + 1, end - q - 1);
    i = end + 1;
    return true;
}

void SetColor(cairo_t* cr, DWORD c) {
    // Colours are packed as alpha, red, green, blue from the high byte down, while cairo takes
    // fractions: 0x80FF0000 becomes red 1.0 at alpha 128/255, about half transparent.
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

// Adds a closed path in clockwise order and leaves filling or stroking to the caller. The two
// radii may differ, which gives elliptical corners.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
    // Radii are capped at half the side so that opposite corners cannot overlap: a box 10 wide
    // asked for a radius of 8 gets 5.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    // Without a radius a plain rectangle is enough. The test also keeps a zero out of cairo_scale
    // below, since a matrix that cannot be inverted puts the context into an error state.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Starts a fresh sub-path; otherwise cairo_arc would first draw a line from the current point
    // to the start of the first corner.
    cairo_new_sub_path(cr);
    // A unit arc under a scaled matrix gives the elliptical corner. The matrix is restored after
    // the arc, so the next corner starts from the caller's coordinates and a later stroke keeps an
    // even width; the path itself survives the restore.
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI, 1.5 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + ry);
    cairo_scale(cr, rx, ry);
    // cairo joins the end of the previous arc to the start of this one with a straight line, and
    // that line is the top edge. The right and bottom edges come about the same way, the left one
    // from closing the path.
    cairo_arc(cr, 0, 0, 1, 1.5 * M_PI, 2 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 0.5 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0.5 * M_PI, M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
}

// One slice of an image (source rectangle) scaled into a destination rectangle.
void DrawSlice(cairo_t* cr, cairo_surface_t* img, double sx, double sy, double sw, double sh, double dx, double dy,
               double dw, double dh, double alpha, bool tiled) {
    // Zero corners and targets smaller than their corners produce slices with no or negative size.
    // They are dropped here, which also keeps the scale below from dividing by zero.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr);
    // Painting covers the whole clip and the patterns extend beyond their slice, so this clip is
    // what confines the result to the destination.
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    if (tiled) {
        // Repeat the slice unscaled: cut it out first so only it repeats.
        cairo_surface_t* slice = cairo_surface_create_for_rectangle(img, sx, sy, sw, sh);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(slice);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // A pattern matrix maps drawing coordinates to pattern coordinates, hence the negative
        // offset: the point dx, dy lands on 0, 0 of the slice, so the first tile starts at the
        // destination's corner.
        cairo_matrix_init_translate(&m, -dx, -dy);
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, alpha);
        // The context holds its own reference to the source, so the pattern and the slice can be
        // released here.
        cairo_pattern_destroy(p);
        cairo_surface_destroy(slice);
    } else {
        // Moving before scaling keeps dx and dy in unscaled units. A slice 10 wide for a target 30
        // wide is then scaled by 3 from that corner.
        cairo_translate(cr, dx, dy);
        cairo_scale(cr, dw / sw, dh / sh);
        cairo_surface_t* slice = cairo_surface_create_for_rectangle(img, sx, sy, sw, sh);
        cairo_set_source_surface(cr, slice, 0, 0);
        // Scaled slices take their edge pixels, never their neighbours'.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // At equal sizes the nearest filter copies pixels without blurring them; other sizes are
        // smoothed.
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 (dw == sw && dh == sh) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(cr, alpha);
        cairo_surface_destroy(slice);
    }
    cairo_restore(cr);
}

}  // namespace

bool ParseImageAttributes(const std::wstring& text, ImageAttributes& look) {
    // Resets the result first, so values from an earlier use of the same structure cannot leak
    // into this description.
    look = ImageAttributes{};
    std::wstring trimmed = text;
    while (!trimmed.empty() && std::iswspace(trimmed.front())) trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && std::iswspace(trimmed.back())) trimmed.pop_back();
    if (trimmed.empty()) return false;
    // A plain file name: the whole image over the whole control. A path on
    // disk is always one, whatever its folders' names hold.
    if (trimmed.find(L'=') == std::wstring::npos || IsDiskImageName(trimmed)) {
        look.file = trimmed;
        return true;
    }
    size_t i = 0;
    std::wstring name, value;
    // Unknown names are skipped, and when a name is repeated the later value wins. The loop stops
    // at the first pair that cannot be read and keeps what came before it.
    while (NextPair(trimmed, i, name, value)) {
        // Both names fill the same field, so whichever stands last in the description decides the
        // image.
        if (name == L"file" || name == L"res")
            look.file = value;
        else if (name == L"source")
            look.source = CControlUI::ParseRect(value.c_str());
        else if (name == L"dest")
            look.dest = CControlUI::ParseRect(value.c_str());
        else if (name == L"corner")
            look.corner = CControlUI::ParseRect(value.c_str());
        else if (name == L"fade")
            look.fade = std::clamp(ToInt(value.c_str()), 0, 255);
        else if (name == L"mask")
            look.mask = CControlUI::ParseColor(value.c_str());
        else if (name == L"hole")
            look.hole = CControlUI::ParseBool(value.c_str());
        else if (name == L"xtiled")
            look.xtiled = CControlUI::ParseBool(value.c_str());
        else if (name == L"ytiled")
            look.ytiled = CControlUI::ParseBool(value.c_str());
    }
    // Attributes without a file name leave nothing to draw, so the description counts as invalid.
    return !look.file.empty();
}

// The result says whether there was a context, a valid description and an image. It is also true
// when nothing becomes visible, such as with a fade of 0 or an empty target.
bool DrawSkinImage(cairo_t* cr, const RECT& rcItem, const std::wstring& description) {
    ImageAttributes look;
    if (!cr || !ParseImageAttributes(description, look)) return false;
    // The mask is part of the request, so the surface comes back for this file and mask together.
    // The reference is given back by the holder below on whichever return is taken.
    cairo_surface_t* img = SkinImage(look.file, look.mask);
    if (!img) return false;
    // The cache may replace the image (its file changed) while it is drawn.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> hold(img, cairo_surface_destroy);
    const int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
    RECT src = look.source;
    // No source rectangle means the whole image. A given one is then cut to the image: 0..50 on an
    // image 40 wide becomes 0..40.
    if (EmptyRect(src)) src = {0, 0, iw, ih};
    src = Intersect(src, RECT{0, 0, iw, ih});
    if (EmptyRect(src) || look.fade == 0) return true;
    RECT dst = rcItem;
    // The destination is relative to the control's top left corner. With the control at 100, a
    // dest from 5 to 25 is drawn from 105 to 125.
    if (!EmptyRect(look.dest))
        dst = {rcItem.left + look.dest.left, rcItem.top + look.dest.top, rcItem.left + look.dest.right,
               rcItem.top + look.dest.bottom};
    if (EmptyRect(dst)) return true;
    const double alpha = look.fade / 255.0;
    const bool tiled = look.xtiled || look.ytiled;
    const RECT& c = look.corner;
    const double sl = src.left, st = src.top, sr = src.right, sb = src.bottom;
    const double dl = dst.left, dt = dst.top, dr = dst.right, db = dst.bottom;
    // Without corners the image is one slice, so the nine-part split is not needed.
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        DrawSlice(cr, img, sl, st, sr - sl, sb - st, dl, dt, dr - dl, db - dt, alpha, tiled);
        return true;
    }
    // Nine slices: corners keep their size, edges stretch one way, the centre both.
    const double xs[4] = {sl, sl + c.left, sr - c.right, sr};
    const double ys[4] = {st, st + c.top, sb - c.bottom, sb};
    const double xd[4] = {dl, dl + c.left, dr - c.right, dr};
    const double yd[4] = {dt, dt + c.top, db - c.bottom, db};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // A hole leaves the centre slice out, so whatever was painted beneath stays visible
            // inside the frame.
            if (look.hole && row == 1 && col == 1) continue;
            // Tiling applies to the centre slice; the edges are stretched even then. On a target
            // narrower than its two corners the middle column has a negative width and DrawSlice
            // skips it.
            DrawSlice(cr, img, xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row], xd[col], yd[row],
                      xd[col + 1] - xd[col], yd[row + 1] - yd[row], alpha, tiled && row == 1 && col == 1);
        }
    return true;
}

namespace {

// Builds a new description that the caller must free. An index without a font falls back to font
// 0, and without that, or without a manager, to Sans at 12 pixels.
PangoFontDescription* FontOf(CPaintManagerUI* pm, int font) {
    const TFontInfo* info = pm ? pm->GetFontInfo(font) : nullptr;
    if (!info && pm) info = pm->GetFontInfo(0);  // the skin's first font stands for "the default"
    PangoFontDescription* desc = pango_font_description_new();
    // The UTF-8 string is a temporary that lives until the end of this statement. That is long
    // enough, because pango copies the family name.
    pango_font_description_set_family(desc, info && !info->sFontName.IsEmpty() ? ToUtf8(info->sFontName.str()).c_str()
                                                                               : "Sans");
    // Skin font sizes are pixels.
    pango_font_description_set_absolute_size(desc, (info && info->iSize > 0 ? info->iSize : 12) * PANGO_SCALE);
    pango_font_description_set_weight(desc, info && info->bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, info && info->bItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

// Common base for drawing and measuring, so both see the same font and text. The caller owns the
// returned layout and must unref it.
PangoLayout* MakeLayout(cairo_t* cr, CPaintManagerUI* pm, int font, const std::string& utf8) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = FontOf(pm, font);
    pango_layout_set_font_description(layout, desc);
    // The layout took a copy of the description, so this one can be freed at once.
    pango_font_description_free(desc);
    const TFontInfo* info = pm ? pm->GetFontInfo(font) : nullptr;
    // Pango treats underlining as an attribute of the text, not of the font, so it cannot go into
    // the description. A new attribute covers the whole text by default, and the layout keeps its
    // own reference to the list.
    if (info && info->bUnderline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // The length is given in bytes of UTF-8, not in characters.
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    return layout;
}

// DT_SINGLELINE wins over DT_WORDBREAK, and a format with neither flag is a single line as well.
// Code that wants wrapping therefore has to clear DT_SINGLELINE.
bool SingleLine(UINT format) { return (format & DT_SINGLELINE) || !(format & DT_WORDBREAK); }

// Text laid out in a rectangle with DT_* alignment, as it is drawn: the
// layout (the caller unrefs it) and where its origin goes.
PangoLayout* PlaceText(cairo_t* cr, CPaintManagerUI* pm, const RECT& rc, const std::wstring& text, int font,
                       UINT format, double& x, double& y) {
    PangoLayout* layout = MakeLayout(cr, pm, font, ToUtf8(text));
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    const bool single = SingleLine(format);
    if (single) {
        // Line breaks within the text no longer start a new paragraph, so the result stays one
        // line high.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (format & DT_END_ELLIPSIS) {
            // Pango shortens text with an ellipsis when the layout has a width. Without
            // DT_END_ELLIPSIS the line keeps its natural width and DrawTextIn clips what sticks
            // out.
            pango_layout_set_width(layout, width * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        // Lines break between words where possible, and inside a word when that word alone is
        // wider than the box.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                           : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
        if (format & DT_END_ELLIPSIS) {
            // A positive height limits the wrapped text to the lines that fit, and the ellipsis
            // then goes into the last of them.
            pango_layout_set_height(layout, height * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    }
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    x = rc.left;
    y = rc.top;
    if (single) {
        // Single lines are aligned by hand from their measured width; wrapped text was aligned by
        // pango above. Text 40 wide in a box of 100 starts 30 in; text 120 wide starts at -10 and
        // loses the same amount on both sides.
        if (format & DT_CENTER)
            x += (width - logical.width) / 2.0;
        else if (format & DT_RIGHT)
            x += width - logical.width;
        // The measured box may begin away from the layout's origin. Taking its offset off puts the
        // box, not the origin, at the computed place.
        x -= logical.x;
    }
    if (format & DT_VCENTER)
        y += (height - logical.height) / 2.0;
    else if (format & DT_BOTTOM)
        y += height - logical.height;
    // Whole pixels keep the glyphs crisp, and they let GetTextPlacement turn the position into
    // integers without loss.
    x = std::round(x);
    y = std::round(y);
    return layout;
}

// Text in a rectangle with DT_* alignment, clipped to the rectangle.
void DrawTextIn(cairo_t* cr, CPaintManagerUI* pm, const RECT& rc, const std::wstring& text, DWORD color, int font,
                UINT format) {
    // A colour with zero alpha is invisible, so the layout work is skipped as well.
    if (text.empty() || EmptyRect(rc) || (color >> 24) == 0) return;
    double x = 0, y = 0;
    PangoLayout* layout = PlaceText(cr, pm, rc, text, font, format, x, y);
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_clip(cr);
    SetColor(cr, color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Padding larger than the rectangle turns it inside out: a width of 10 with 6 on either side ends
// at -2. The result is not corrected, so callers test it with EmptyRect.
RECT Deflate(const RECT& rc, const RECT& pad) {
    return {rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
}

std::wstring AttrOf(const CControlUI* c, const wchar_t* name) { return c->GetAttribute(name).str(); }

// Zero stands for "no colour given" throughout the painting code, which is why callers can test
// the result and move on to the next fallback.
DWORD ColorAttr(const CControlUI* c, const wchar_t* name) {
    return c->HasAttribute(name) ? CControlUI::ParseColor(c->GetAttribute(name).GetData()) : 0;
}

DWORD WindowColor(CPaintManagerUI* pm, const wchar_t* name) {
    // A control outside a window has no manager; it gets zero and the caller's built-in colour
    // applies.
    if (!pm) return 0;
    CDuiString v = pm->GetWindowAttribute(name);
    return v.IsEmpty() ? 0 : CControlUI::ParseColor(v.GetData());
}

// The list a list item belongs to, as a control (its item colours), or null.
CControlUI* ListOwnerOf(CControlUI* c) {
    auto* item = dynamic_cast<IListItemUI*>(c);
    // Null comes back both for a control that is not a list item and for an item without an owner,
    // because a dynamic_cast of a null pointer gives null.
    return item ? dynamic_cast<CControlUI*>(item->GetOwner()) : nullptr;
}

// Asks the control first and then the button class for its own hot state; either is enough.
bool IsHotNow(CControlUI* c) {
    if (c->IsHot()) return true;
    auto* button = dynamic_cast<CButtonUI*>(c);
    return button && button->IsHot();
}

bool IsSelectedNow(CControlUI* c) {
    if (auto* option = dynamic_cast<COptionUI*>(c)) return option->IsSelected();
    if (auto* item = dynamic_cast<IListItemUI*>(c)) return item->IsSelected();
    return false;
}

// The image a state attribute names; buttons keep theirs in members (set
// from code as well as from the skin).
std::wstring StateImage(CControlUI* c, const std::wstring& attr) {
    // For buttons these names are answered from the members even when the member is empty. Names
    // not listed here, such as focusedimage, fall through to the attribute below.
    if (auto* button = dynamic_cast<CButtonUI*>(c)) {
        if (attr == L"normalimage") return button->GetNormalImage().str();
        if (attr == L"hotimage") return button->GetHotImage().str();
        if (attr == L"pushedimage") return button->GetPushedImage().str();
        if (attr == L"disabledimage") return button->GetDisabledImage().str();
        if (auto* option = dynamic_cast<COptionUI*>(c); option && attr == L"selectedimage")
            return option->GetSelectedImage().str();
    }
    return AttrOf(c, attr.c_str());
}

// The first image of `chain` that the control has.
std::wstring FirstImage(CControlUI* c, std::initializer_list<const wchar_t*> chain) {
    // The order of the chain is the order of preference: with pushed, hot, normal, a control that
    // has no pushed image shows its hot one.
    for (const wchar_t* name : chain) {
        std::wstring image = StateImage(c, name);
        if (!image.empty()) return image;
    }
    return {};
}

// Caret and selection of an edit are in characters; pango counts bytes.
int ByteIndex(const std::wstring& text, long chars) {
    // Positions outside the text are pulled to its ends. Converting the part before the position
    // gives its length in bytes: for "é1" position 1 becomes byte 2, as é takes two bytes.
    chars = std::clamp<long>(chars, 0, static_cast<long>(text.size()));
    return static_cast<int>(ToUtf8(text.substr(0, static_cast<size_t>(chars))).size());
}

// The character nearest to a pixel offset of a layout's byte index, in
// characters: the caret stands before the character whose left half was hit.
long CharAt(PangoLayout* layout, const std::wstring& text, double x, double y) {
    int index = 0, trailing = 0;
    // Pango reports the byte index of the character hit, and in trailing how many characters to
    // step over when its far half was hit. A point outside the text gives the nearest position.
    pango_layout_xy_to_index(layout, static_cast<int>(std::lround(x * PANGO_SCALE)),
                             static_cast<int>(std::lround(y * PANGO_SCALE)), &index, &trailing);
    const std::string utf8 = ToUtf8(text);
    index = std::clamp(index, 0, static_cast<int>(utf8.size()));
    // Bytes before the index, as characters (continuation bytes do not count).
    long chars = 0;
    // With "aé" in UTF-8, three bytes long, an index of 3 counts the a and the first byte of é,
    // which makes 2 characters.
    for (int i = 0; i < index; ++i)
        if ((static_cast<unsigned char>(utf8[static_cast<size_t>(i)]) & 0xC0) != 0x80) ++chars;
    return std::min(chars + trailing, static_cast<long>(text.size()));
}

// An edit's one line as it is drawn: the text (a password's shown as its
// characters), its layout and where it stands in the box, scrolled so the
// caret shows when the text is wider than the box.
struct EditLine {
    // A password is replaced by the same number of password characters, so caret and selection
    // positions still fit this text.
    std::wstring text;
    RECT rc{};
    PangoLayout* layout = nullptr;
    PangoRectangle logical{};
    // The y value is the line's top in window coordinates. The shift is how many pixels the text
    // is moved left, 0 when it is not scrolled.
    double y = 0, shift = 0;

    EditLine(cairo_t* cr, CEditUI* edit) {
        text = edit->GetText().str();
        if (edit->IsPasswordMode()) text.assign(text.size(), edit->GetPasswordChar());
        rc = Deflate(edit->GetPos(), edit->GetTextPadding());
        const std::string utf8 = ToUtf8(text);
        // An empty edit is laid out as one space, so that the caret has a line height to take. The
        // text member stays empty and nothing is drawn for it.
        layout = MakeLayout(cr, edit->GetManager(), edit->GetFont(), utf8.empty() ? std::string(" ") : utf8);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        y = rc.top + std::round((rc.bottom - rc.top - logical.height) / 2.0);
        // An edit without focus shows no caret and therefore displays its text from the start.
        if (edit->IsFocused() && edit->IsEnabled()) {
            const double caretX = XAt(edit->GetCaret());
            // Puts the caret on the last pixel column of the box. In a box 100 wide with the caret
            // at 130 the shift is 31, so the caret is drawn at 99.
            if (caretX > Width() - 1) shift = caretX - (Width() - 1);
        }
    }
    ~EditLine() { g_object_unref(layout); }
    // The object owns one reference to its layout; a copy would release it a second time.
    EditLine(const EditLine&) = delete;
    EditLine& operator=(const EditLine&) = delete;

    int Width() const { return rc.right - rc.left; }
    // Gives the left edge of a character in pixels from the start of the text, before scrolling.
    // Drawing code has to take off the shift itself.
    double XAt(long chars) const {
        PangoRectangle pos;
        pango_layout_index_to_pos(layout, ByteIndex(text, chars), &pos);
        return pos.x / static_cast<double>(PANGO_SCALE);
    }
    long CharAt(POINT pt) const {
        if (text.empty()) return 0;
        // Reverses the drawing step: with the box at 10 and a shift of 31, a click at x 30 is at
        // 51 in the text. The middle of the line serves as height, so a click above or below the
        // text still finds its character.
        return detail::CharAt(layout, text, pt.x - rc.left + shift, logical.height / 2.0);
    }
};

// A scratch cairo context for measuring: the fonts are the same as on screen.
struct Scratch {
    // The surface must be declared before the context, because members are initialised in that
    // order and the context is created on it. One pixel is enough, as nothing is drawn to it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void DrawEdit(cairo_t* cr, CEditUI* edit) {
    CPaintManagerUI* pm = edit->GetManager();
    EditLine line(cr, edit);
    const RECT& rc = line.rc;
    // The line object frees its layout on this return too.
    if (EmptyRect(rc)) return;
    // A colour of zero means none is set, so the window's default for the same state is tried
    // next, and opaque black last.
    DWORD color = edit->IsEnabled() ? edit->GetTextColor() : edit->GetDisabledTextColor();
    if (!color) color = WindowColor(pm, edit->IsEnabled() ? L"defaultfontcolor" : L"disabledfontcolor");
    if (!color) color = 0xFF000000u;
    const bool showCaret = edit->IsFocused() && edit->IsEnabled();
    const double y = line.y, shift = line.shift;
    cairo_save(cr);
    // The clip holds back the part of a scrolled line that lies outside the padded box. Selection,
    // text and caret are all drawn under it.
    cairo_rectangle(cr, rc.left, rc.top, line.Width(), rc.bottom - rc.top);
    cairo_clip(cr);
    long selStart = 0, selEnd = 0;
    edit->GetSel(selStart, selEnd);
    // The two ends may come in reverse order; the width computed below must not be negative.
    if (selStart > selEnd) std::swap(selStart, selEnd);
    if (selEnd > selStart && !line.text.empty()) {
        double x0 = line.XAt(selStart), x1 = line.XAt(selEnd);
        DWORD sel = ColorAttr(edit, L"selectedbkcolor");
        SetColor(cr, sel ? sel : 0xFF3D6FD6u);
        // The selection is filled before the text so that the glyphs stay on top of it, and both
        // are moved by the same shift.
        cairo_rectangle(cr, rc.left + x0 - shift, y, x1 - x0, line.logical.height);
        cairo_fill(cr);
    }
    if (!line.text.empty()) {
        SetColor(cr, color);
        cairo_move_to(cr, rc.left - shift, y);
        pango_cairo_show_layout(cr, line.layout);
    }
    if (showCaret) {
        // A line one pixel wide is sharp when its centre lies on a half pixel: a caret at 42.3
        // moves to 42.5 and fills the column from 42 to 43.
        double cx = std::floor(rc.left + line.XAt(edit->GetCaret()) - shift) + 0.5;
        SetColor(cr, color);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, cx, y);
        cairo_line_to(cr, cx, y + line.logical.height);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// A rich edit's text as it is drawn: wrapped at its box's width.
PangoLayout* RichLayout(cairo_t* cr, CRichEditUI* rich, RECT& rc) {
    // Sets the padded box for the caller along with the layout. Painting and RichEditCharAt both
    // come through here, so a click is looked up in the same line breaks as are drawn.
    rc = Deflate(rich->GetPos(), CControlUI::ParseRect(rich->GetAttribute(L"textpadding").GetData()));
    PangoLayout* layout = MakeLayout(cr, rich->GetManager(), rich->GetFont(), ToUtf8(rich->GetText().str()));
    // The width is kept at zero or above because pango reads -1 as "do not wrap".
    pango_layout_set_width(layout, std::max<LONG>(0, rc.right - rc.left) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    return layout;
}

// A rich edit: its wrapped text, and while it has the focus its selection
// and caret.
void DrawRichEdit(cairo_t* cr, CRichEditUI* rich) {
    CPaintManagerUI* pm = rich->GetManager();
    RECT rc{};
    PangoLayout* layout = RichLayout(cr, rich, rc);
    // The layout exists by now even if the box has no room, so it must be released before leaving.
    if (EmptyRect(rc)) {
        g_object_unref(layout);
        return;
    }
    DWORD color = rich->GetTextColor() ? rich->GetTextColor() : WindowColor(pm, L"defaultfontcolor");
    if (!color) color = 0xFF000000u;
    const std::wstring text = rich->GetText().str();
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_clip(cr);
    const bool focused = rich->IsFocused() && rich->IsEnabled();
    long selStart = 0, selEnd = 0;
    rich->GetSel(selStart, selEnd);
    if (focused && selEnd > selStart) {
        // The selection arrives in characters, while pango's line ranges are asked for in bytes.
        const int from = ByteIndex(text, selStart), to = ByteIndex(text, selEnd);
        DWORD sel = ColorAttr(rich, L"selectedbkcolor");
        SetColor(cr, sel ? sel : 0xFF3D6FD6u);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        // A layout has at least one line and the iterator starts on it, so the body runs before
        // the first step forward.
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            int* ranges = nullptr;
            int count = 0;
            // The array holds pairs of start and end in pango units. One line can yield several
            // pairs when it mixes writing directions, and lines outside the selection yield none.
            // The array belongs to the caller, hence the free below.
            pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
            PangoRectangle extents;
            pango_layout_iter_get_line_extents(iter, nullptr, &extents);
            for (int i = 0; i < count; ++i)
                cairo_rectangle(cr, rc.left + ranges[2 * i] / double(PANGO_SCALE), rc.top + extents.y / double(PANGO_SCALE),
                                (ranges[2 * i + 1] - ranges[2 * i]) / double(PANGO_SCALE),
                                extents.height / double(PANGO_SCALE));
            g_free(ranges);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        // The rectangles of the lines were collected in one path and are filled together, before
        // the text is drawn over them.
        cairo_fill(cr);
    }
    if (!text.empty() && (color >> 24) != 0) {
        SetColor(cr, color);
        cairo_move_to(cr, rc.left, rc.top);
        pango_cairo_show_layout(cr, layout);
    }
    if (focused && !rich->IsReadOnly()) {  // a read-only text shows no caret
        PangoRectangle caret;
        // The cursor position includes the wrapped line the caret stands on, so its y and height
        // come from the layout too. As in an edit, the x is moved to a half pixel for a sharp
        // line.
        pango_layout_get_cursor_pos(layout, ByteIndex(text, rich->GetCaret()), &caret, nullptr);
        const double cx = std::floor(rc.left + caret.x / double(PANGO_SCALE)) + 0.5;
        const double cy = rc.top + caret.y / double(PANGO_SCALE);
        SetColor(cr, color);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx, cy + caret.height / double(PANGO_SCALE));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    g_object_unref(layout);
}

// The DT_* format of a control's text: its style, with the skin's words
// for multi-line text, and buttons centred unless the skin aligns them.
UINT TextFormat(CControlUI* c, UINT style) {
    if (dynamic_cast<CButtonUI*>(c) && !c->HasAttribute(L"align")) style = (style & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
    // Either word switches wrapping on. The single-line flag has to be cleared with it, since
    // SingleLine gives that flag precedence.
    if (CControlUI::ParseBool(c->GetAttribute(L"multiline").GetData()) ||
        CControlUI::ParseBool(c->GetAttribute(L"wordbreak").GetData()))
        style = (style & ~static_cast<UINT>(DT_SINGLELINE)) | DT_WORDBREAK;
    // Text controls wrap; the skins place them like labels, centred in height unless told.
    if (dynamic_cast<CTextUI*>(c)) {
        style |= DT_WORDBREAK;
        if (!c->HasAttribute(L"valign")) style |= DT_VCENTER;
    }
    return style;
}

// The text a control draws of its own, where and how: the one place that
// says it, for drawing and for measuring.
struct TextBox {
    RECT rc{};
    std::wstring text;
    DWORD color = 0;
    // A font index of -1 is the value before TextBoxOf fills in the control's own font or its
    // list's.
    int font = -1;
    UINT format = 0;
};

// False when the control draws no text of its own (edits draw their typed
// text themselves).
bool TextBoxOf(CControlUI* c, TextBox& box) {
    // Edits are turned away before the tests below; DrawEdit handles their text, caret and
    // scrolling.
    if (dynamic_cast<CEditUI*>(c)) return false;
    CPaintManagerUI* pm = c->GetManager();
    const bool enabled = c->IsEnabled();
    if (auto* combo = dynamic_cast<CComboUI*>(c)) {
        // The box shows the chosen item's text.
        CControlUI* item = combo->GetCurSel() >= 0 ? combo->GetItemAt(combo->GetCurSel()) : nullptr;
        // A combo with nothing chosen, or whose chosen item has no text, shows an empty box.
        if (!item || item->GetText().IsEmpty()) return false;
        box.rc = Deflate(c->GetPos(), CControlUI::ParseRect(c->GetAttribute(L"textpadding").GetData()));
        box.text = item->GetText().str();
        DWORD color = ColorAttr(c, enabled ? L"textcolor" : L"disabledtextcolor");
        if (!color) color = WindowColor(pm, enabled ? L"defaultfontcolor" : L"disabledfontcolor");
        box.color = color ? color : 0xFF000000u;
        box.font = c->GetFont();
        box.format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        return true;
    }
    // This test comes after the combo, whose text belongs to its chosen item and not to the combo
    // itself.
    if (c->GetText().IsEmpty()) return false;
    box.text = c->GetText().str();
    box.font = c->GetFont();
    // Painting sends rich edits to DrawRichEdit, so this branch serves GetTextPlacement. It
    // repeats the same padding, colour and wrapping.
    if (auto* rich = dynamic_cast<CRichEditUI*>(c)) {
        box.rc = Deflate(c->GetPos(), CControlUI::ParseRect(c->GetAttribute(L"textpadding").GetData()));
        DWORD color = rich->GetTextColor() ? rich->GetTextColor() : WindowColor(pm, L"defaultfontcolor");
        box.color = color ? color : 0xFF000000u;
        box.format = DT_WORDBREAK;
        return true;
    }
    if (auto* label = dynamic_cast<CLabelUI*>(c)) {
        DWORD color = 0;
        // The states are tried from strongest to weakest: disabled, selected, pushed, hot,
        // focused. Apart from disabled, a state counts when it also has a colour, so a pushed
        // button without a pushed colour can still take its hot colour.
        if (!enabled)
            color = label->GetDisabledTextColor() ? label->GetDisabledTextColor()
                                                  : WindowColor(pm, L"disabledfontcolor");
        else if (auto* option = dynamic_cast<COptionUI*>(c); option && option->IsSelected() &&
                                                               option->GetSelectedTextColor())
            color = option->GetSelectedTextColor();
        else if (c->IsPushed() && ColorAttr(c, L"pushedtextcolor"))
            color = ColorAttr(c, L"pushedtextcolor");
        else if (IsHotNow(c) && ColorAttr(c, L"hottextcolor"))
            color = ColorAttr(c, L"hottextcolor");
        else if (c->IsFocused() && ColorAttr(c, L"focusedtextcolor"))
            color = ColorAttr(c, L"focusedtextcolor");
        // Whatever the state left open falls back to the label's own colour, then the window's
        // default, then opaque black.
        if (!color) color = label->GetTextColor();
        if (!color) color = WindowColor(pm, L"defaultfontcolor");
        box.color = color ? color : 0xFF000000u;
        box.rc = Deflate(c->GetPos(), label->GetTextPadding());
        box.format = TextFormat(c, label->GetTextStyle());
        return true;
    }
    if (CControlUI* list = ListOwnerOf(c)) {
        // A label row draws its text as its list says.
        DWORD color = ColorAttr(list, L"itemtextcolor");
        // The same principle for list rows: a state without a colour in the list leaves the
        // decision to the next one, and finally to the list's normal item colour.
        if (!enabled && ColorAttr(list, L"itemdisabledtextcolor"))
            color = ColorAttr(list, L"itemdisabledtextcolor");
        else if (IsSelectedNow(c) && ColorAttr(list, L"itemselectedtextcolor"))
            color = ColorAttr(list, L"itemselectedtextcolor");
        else if (IsHotNow(c) && ColorAttr(list, L"itemhottextcolor"))
            color = ColorAttr(list, L"itemhottextcolor");
        if (!color) color = WindowColor(pm, L"defaultfontcolor");
        box.color = color ? color : 0xFF000000u;
        UINT format = DT_SINGLELINE | DT_VCENTER;
        std::wstring align = AttrOf(list, L"itemalign");
        if (EqualsNoCase(align.c_str(), L"center")) format |= DT_CENTER;
        if (EqualsNoCase(align.c_str(), L"right")) format |= DT_RIGHT;
        if (CControlUI::ParseBool(list->GetAttribute(L"itemendellipsis").GetData())) format |= DT_END_ELLIPSIS;
        box.format = format;
        // The list's item font replaces the row's own font index when the list names one.
        if (list->HasAttribute(L"itemfont")) box.font = ToInt(list->GetAttribute(L"itemfont").GetData());
        box.rc = Deflate(c->GetPos(), CControlUI::ParseRect(list->GetAttribute(L"itemtextpadding").GetData()));
        return true;
    }
    return false;
}

}  // namespace

// Null means there is nothing to draw on, either because the device context is null or because it
// has no cairo context. The hooks below test for it.
cairo_t* PaintContext(HDC hDC) { return hDC ? CairoFromDC(hDC) : nullptr; }

namespace {
// A context for measuring (the caller destroys it): the fonts are the same as on screen.
cairo_t* ScratchContext() {
    struct Scratch {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        ~Scratch() { cairo_surface_destroy(surface); }
    };
    // The surface is made once per thread and reused without locking. The context is new on each
    // call, so no state carries over from an earlier measurement.
    static thread_local Scratch scratch;
    return cairo_create(scratch.surface);
}

// One line of text as laid out for drawing.
PangoRectangle LineExtents(CPaintManagerUI* pm, int font, const std::wstring& text) {
    cairo_t* cr = ScratchContext();
    PangoLayout* layout = MakeLayout(cr, pm, font, ToUtf8(text));
    // Breaks in the text do not add lines here, so the height is that of a single line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    return logical;
}
}  // namespace

int TextWidth(CPaintManagerUI* pm, int font, const std::wstring& text) {
    return text.empty() ? 0 : LineExtents(pm, font, text).width;
}

int TextHeight(CPaintManagerUI* pm, int font, const std::wstring& text) {
    return text.empty() ? 0 : LineExtents(pm, font, text).height;
}

long EditCharAt(CEditUI* edit, POINT pt) {
    static thread_local Scratch scratch;
    // Builds the line exactly as DrawEdit does, with padding, password characters and scrolling,
    // so the click matches what is on screen. The temporary is released at the end of the
    // statement.
    return EditLine(scratch.cr, edit).CharAt(pt);
}

long RichEditCharAt(CRichEditUI* rich, POINT pt) {
    static thread_local Scratch scratch;
    RECT rc{};
    PangoLayout* layout = RichLayout(scratch.cr, rich, rc);
    // An empty text has one position. Clicks above the box are moved to its top edge and so hit
    // the first line.
    const long at = rich->GetText().IsEmpty()
                        ? 0
                        : CharAt(layout, rich->GetText().str(), pt.x - rc.left, std::max<LONG>(0, pt.y - rc.top));
    g_object_unref(layout);
    return at;
}

}  // namespace detail

using detail::PaintContext;

// ---- measuring ------------------------------------------------------------------------

bool CRenderEngine::TextPlacement::FitsAcross() const {
    if (sText.IsEmpty()) return true;
    // With an ellipsis the text was already shortened to its rectangle, so the question is whether
    // that rectangle shows. Otherwise the drawn extent is compared.
    const RECT& r = bEllipsis ? rcText : rcDrawn;
    return r.left >= rcVisible.left && r.right <= rcVisible.right;
}

bool CRenderEngine::TextPlacement::FitsDown() const {
    if (sText.IsEmpty() || rcDrawn.bottom <= rcDrawn.top) return true;  // nothing inked
    return rcDrawn.top >= rcVisible.top && rcDrawn.bottom <= rcVisible.bottom;
}

SIZE CRenderEngine::GetTextSize(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont) {
    // Null and empty text have a size of 0 by 0, without a line height.
    if (!pstrText || !*pstrText) return SIZE{};
    return SIZE{detail::TextWidth(pManager, iFont, pstrText), detail::TextHeight(pManager, iFont, pstrText)};
}

// Answers from the same TextBoxOf and PlaceText that painting uses, so the numbers describe what
// is really drawn. False means the control is missing or hidden, or has no text of its own; the
// placement is then left blank.
bool CRenderEngine::GetTextPlacement(CControlUI* pControl, TextPlacement& placement) {
    placement = TextPlacement{};
    if (!pControl || !pControl->IsVisible()) return false;
    detail::TextBox box;
    if (!detail::TextBoxOf(pControl, box)) return false;
    placement.sText = box.text.c_str();
    placement.rcText = box.rc;
    placement.bWraps = !detail::SingleLine(box.format);
    placement.bEllipsis = (box.format & DT_END_ELLIPSIS) != 0;
    // What shows of it: drawing clips to the text's rectangle, the control
    // and every container around it.
    RECT visible = detail::Intersect(box.rc, pControl->GetPos());
    // Walks up to the root and narrows the rectangle at each parent. Once it is empty it stays
    // empty, so text scrolled out of view ends with no visible part.
    for (CControlUI* c = pControl->GetParent(); c; c = c->GetParent()) visible = detail::Intersect(visible, c->GetPos());
    placement.rcVisible = visible;
    // Padding left no room for the text. One pixel is reported as drawn, because FitsDown takes a
    // drawn height of zero as nothing inked and would call that a fit.
    if (detail::EmptyRect(box.rc)) {
        placement.rcDrawn = RECT{box.rc.left, box.rc.top, box.rc.left + 1, box.rc.top + 1};
        return true;
    }
    cairo_t* cr = detail::ScratchContext();
    double x = 0, y = 0;
    PangoLayout* layout = detail::PlaceText(cr, pControl->GetManager(), box.rc, box.text, box.font, box.format, x, y);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Across, the layout's advance (what a line needs); down, the glyphs
    // themselves (line spacing above and below may be cut unseen).
    const LONG left = static_cast<LONG>(x) + logical.x;
    // The start column of the layout plus its width: text 40 wide that starts at 30 spans 30 to
    // 70. The vertical span uses the ink box, counted from the same origin.
    placement.rcDrawn = RECT{left, static_cast<LONG>(y) + ink.y, left + logical.width,
                             static_cast<LONG>(y) + ink.y + ink.height};
    placement.nLines = pango_layout_get_line_count(layout);
    placement.bMissingGlyphs = pango_layout_get_unknown_glyphs_count(layout) > 0;
    if (placement.bWraps && placement.nLines > 1) {
        // A line that starts where no line break is allowed began inside a word.
        int count = 0;
        // The attributes are stored per character and say whether a line may break before it. In
        // "abcdef" cut after "abcd", character 4 carries no such permission, so the word counts as
        // broken.
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
        const char* text = pango_layout_get_text(layout);
        for (int i = 1; i < placement.nLines && !placement.bWordBroken; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
            // A line's start is a byte offset, while the attributes are counted in characters, so
            // it is converted first.
            const long at = g_utf8_pointer_to_offset(text, text + line->start_index);
            if (at > 0 && at < count && !attrs[at].is_line_break) placement.bWordBroken = true;
        }
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    return true;
}

// ---- the control's hooks --------------------------------------------------------------

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    cairo_t* cr = PaintContext(hDC);
    if (!cr || !IsVisible()) return;
    // A control outside the area to repaint is left here together with its whole subtree.
    RECT clip = detail::Intersect(rcPaint, m_rcItem);
    if (detail::EmptyRect(clip)) return;
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    // The order is from back to front: each step paints over the one before, so the border ends up
    // on top of the images and the text.
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
    cairo_restore(cr);
    // Children draw inside their parent (floating ones too); a combo's
    // items belong to its drop-down list, not to the box.
    if (dynamic_cast<CComboUI*>(this)) return;
    if (auto* box = dynamic_cast<CContainerUI*>(this)) {
        // Children outside their container's rectangle (scrolled out of
        // view, or larger than it) are cut at its edges; the layout has
        // already moved them by the scroll position.
        cairo_save(cr);
        // The clip set for the control itself was dropped by the restore above, so it is set again
        // for the children.
        cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        cairo_clip(cr);
        // Later children are painted over earlier ones where they overlap. Each receives this
        // control's clip as its area to repaint, so the limits narrow from level to level.
        for (int i = 0; i < box->GetCount(); ++i) {
            CControlUI* child = box->GetItemAt(i);
            if (child && child->IsVisible()) child->DoPaint(hDC, clip);
        }
        cairo_restore(cr);
    }
}

void CControlUI::PaintBkColor(HDC hDC) {
    cairo_t* cr = PaintContext(hDC);
    if (!cr) return;
    DWORD color = m_dwBackColor;
    DWORD color2 = detail::ColorAttr(this, L"bkcolor2");
    if (CControlUI* list = detail::ListOwnerOf(this)) {
        // List rows take the colours their list gives its items.
        DWORD item = detail::ColorAttr(list, L"itembkcolor");
        // A selected row takes the list's selected colour and does not look at the hot one. If the
        // list has none, the row keeps its own background.
        if (detail::IsSelectedNow(this))
            item = detail::ColorAttr(list, L"itemselectedbkcolor");
        else if (detail::IsHotNow(this) && detail::ColorAttr(list, L"itemhotbkcolor"))
            item = detail::ColorAttr(list, L"itemhotbkcolor");
        if (item) color = item, color2 = 0;
    }
    // The control's own state colours are looked at after the list's and replace them. A state
    // colour also clears the second colour, so it is painted flat without the gradient.
    if (!IsEnabled() && detail::ColorAttr(this, L"disabledbkcolor"))
        color = detail::ColorAttr(this, L"disabledbkcolor"), color2 = 0;
    else if (detail::IsSelectedNow(this) && detail::ColorAttr(this, L"selectedbkcolor"))
        color = detail::ColorAttr(this, L"selectedbkcolor"), color2 = 0;
    else if (detail::IsHotNow(this) && IsEnabled()) {
        DWORD hot = detail::ColorAttr(this, L"hotbkcolor");
        // A hot colour held by the button itself wins over the attribute.
        if (auto* button = dynamic_cast<CButtonUI*>(this); button && button->GetHotBkColor()) hot = button->GetHotBkColor();
        if (hot) color = hot, color2 = 0;
    }
    if (!color && !color2) return;
    const RECT& rc = m_rcItem;
    SIZE round{};
    if (HasAttribute(L"borderround")) {
        RECT r = ParseRect(GetAttribute(L"borderround").GetData());
        // The attribute gives the width and height of the corner's ellipse, so half of each is
        // passed as radius: 8 and 8 make corners with a radius of 4.
        round = {r.left, r.top};
    }
    detail::RoundedRect(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, round.cx / 2.0, round.cy / 2.0);
    if (color2) {
        // Two colours: a vertical gradient from the first to the second.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, rc.top, 0, rc.bottom);
        auto stop = [&](double at, DWORD c) {
            cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                              (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
        };
        // If just the second colour is set, it serves for both ends and the gradient becomes a
        // plain fill.
        stop(0, color ? color : color2);
        stop(1, color2);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    } else {
        detail::SetColor(cr, color);
        cairo_fill(cr);
    }
}

void CControlUI::PaintBkImage(HDC hDC) {
    if (m_sBkImage.IsEmpty()) return;
    detail::DrawSkinImage(PaintContext(hDC), m_rcItem, m_sBkImage.str());
}

void CControlUI::PaintStatusImage(HDC hDC) {
    cairo_t* cr = PaintContext(hDC);
    if (!cr) return;
    const bool hot = detail::IsHotNow(this), pushed = IsPushed(), focused = IsFocused(), enabled = IsEnabled();
    const bool edit = dynamic_cast<CEditUI*>(this) != nullptr;
    std::wstring image;
    // A selected option first looks among its selected images. If none of them is set, the result
    // stays empty and the ordinary chain below decides.
    if (detail::IsSelectedNow(this) && dynamic_cast<COptionUI*>(this)) {
        if (!enabled) image = detail::FirstImage(this, {L"selecteddisabledimage", L"selectedimage"});
        else if (pushed) image = detail::FirstImage(this, {L"selectedpushedimage", L"selectedhotimage", L"selectedimage"});
        else if (hot) image = detail::FirstImage(this, {L"selectedhotimage", L"selectedimage"});
        else image = detail::FirstImage(this, {L"selectedimage"});
    }
    if (image.empty()) {
        // Disabled comes before pushed, and pushed before the rest. In edits the focus outranks
        // the mouse, while in other controls the hot image outranks the focused one.
        if (!enabled) image = detail::FirstImage(this, {L"disabledimage", L"normalimage"});
        else if (pushed) image = detail::FirstImage(this, {L"pushedimage", L"hotimage", L"normalimage"});
        else if (edit && focused) image = detail::FirstImage(this, {L"focusedimage", L"hotimage", L"normalimage"});
        else if (hot) image = detail::FirstImage(this, {L"hotimage", L"normalimage"});
        else if (focused) image = detail::FirstImage(this, {L"focusedimage", L"normalimage"});
        else image = detail::FirstImage(this, {L"normalimage"});
    }
    if (!image.empty()) detail::DrawSkinImage(cr, m_rcItem, image);
    if (auto* progress = dynamic_cast<CProgressUI*>(this)) {
        // The part of the bar the value has reached shows the fore image, or
        // without one the fore colour (in the bar's round corners).
        const DWORD fore = m_sForeImage.IsEmpty() ? detail::ColorAttr(this, L"forecolor") : 0;
        // With neither a fore image nor a fore colour there is no bar to show.
        if (m_sForeImage.IsEmpty() && !fore) return;
        const int range = progress->GetMaxValue() - progress->GetMinValue();
        // An empty or reversed range counts as no progress, which avoids a division by zero. With
        // limits 0 and 200 a value of 50 gives 0.25, so 30 pixels of a bar 120 wide.
        const double done = range > 0 ? double(progress->GetValue() - progress->GetMinValue()) / range : 0;
        RECT part = m_rcItem;
        // A horizontal bar grows from the left edge, a vertical one from the bottom upwards.
        if (progress->IsHorizontal())
            part.right = part.left + static_cast<LONG>(std::lround((m_rcItem.right - m_rcItem.left) * done));
        else
            part.top = part.bottom - static_cast<LONG>(std::lround((m_rcItem.bottom - m_rcItem.top) * done));
        if (detail::EmptyRect(part)) return;
        cairo_save(cr);
        // The reached part is a clip, while the shape or image is drawn at the size of the whole
        // bar. This way the image is uncovered as the value rises instead of being squeezed, and
        // the round corners stay those of the full bar.
        cairo_rectangle(cr, part.left, part.top, part.right - part.left, part.bottom - part.top);
        cairo_clip(cr);
        if (fore) {
            SIZE round{};
            if (HasAttribute(L"borderround")) {
                const RECT r = ParseRect(GetAttribute(L"borderround").GetData());
                round = {r.left, r.top};
            }
            const RECT& rc = m_rcItem;
            detail::RoundedRect(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, round.cx / 2.0,
                                round.cy / 2.0);
            detail::SetColor(cr, fore);
            cairo_fill(cr);
        } else {
            detail::DrawSkinImage(cr, m_rcItem, m_sForeImage.str());
        }
        cairo_restore(cr);
        return;
    }
    // Other controls show their fore image over the whole rectangle, on top of the state image
    // drawn above.
    if (m_sForeImage.IsEmpty()) return;
    detail::DrawSkinImage(cr, m_rcItem, m_sForeImage.str());
}

void CControlUI::PaintText(HDC hDC) {
    cairo_t* cr = PaintContext(hDC);
    if (!cr) return;
    // Edits are drawn even when empty, because a focused one still needs its caret.
    if (auto* edit = dynamic_cast<CEditUI*>(this)) {
        detail::DrawEdit(cr, edit);
        return;
    }
    if (auto* rich = dynamic_cast<CRichEditUI*>(this)) {
        // An empty rich edit has nothing to show but its caret, so it is drawn only while it has
        // the focus.
        if (!m_sText.IsEmpty() || rich->IsFocused()) detail::DrawRichEdit(cr, rich);
        return;
    }
    detail::TextBox box;
    if (detail::TextBoxOf(this, box)) detail::DrawTextIn(cr, m_pManager, box.rc, box.text, box.color, box.font, box.format);
}

void CControlUI::PaintBorder(HDC hDC) {
    cairo_t* cr = PaintContext(hDC);
    if (!cr) return;
    DWORD color = m_dwBorderColor;
    if (IsFocused() && detail::ColorAttr(this, L"focusbordercolor")) color = detail::ColorAttr(this, L"focusbordercolor");
    // A border colour of zero means no border, whatever its size says.
    if (!color) return;
    const std::wstring sizes = detail::AttrOf(this, L"bordersize");
    if (sizes.find(L',') != std::wstring::npos) {
        // "l,t,r,b": a line of its own width on each side.
        RECT w = ParseRect(sizes.c_str());
        const RECT& rc = m_rcItem;
        detail::SetColor(cr, color);
        // The four bars overlap at the corners. They form one path and are filled once, so a half
        // transparent colour is not laid down twice there.
        cairo_rectangle(cr, rc.left, rc.top, w.left, rc.bottom - rc.top);
        cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, w.top);
        cairo_rectangle(cr, rc.right - w.right, rc.top, w.right, rc.bottom - rc.top);
        cairo_rectangle(cr, rc.left, rc.bottom - w.bottom, rc.right - rc.left, w.bottom);
        cairo_fill(cr);
        return;
    }
    if (m_nBorderSize <= 0) return;
    SIZE round{};
    if (HasAttribute(L"borderround")) {
        RECT r = ParseRect(GetAttribute(L"borderround").GetData());
        round = {r.left, r.top};
    }
    // A stroke lies half on each side of its path. Moving the path in by half the width keeps the
    // line inside the control: a border of 2 is drawn along 1 and covers 0 to 2.
    const double inset = m_nBorderSize / 2.0;
    const RECT& rc = m_rcItem;
    detail::RoundedRect(cr, rc.left + inset, rc.top + inset, rc.right - rc.left - 2 * inset,
                        rc.bottom - rc.top - 2 * inset, round.cx / 2.0, round.cy / 2.0);
    detail::SetColor(cr, color);
    cairo_set_line_width(cr, m_nBorderSize);
    cairo_stroke(cr);
}

// ---- repaint requests -------------------------------------------------------------------

void CControlUI::Invalidate() {
    // A control without a manager has no window to repaint, and one with an empty rectangle
    // occupies no pixels.
    if (m_pManager && !detail::EmptyRect(m_rcItem)) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
    if (m_pManager)
        m_pManager->NeedUpdate();
    else
        Invalidate();
}

// A control that appears or goes changes its parent's layout.
void CControlUI::NeedParentUpdate() { NeedUpdate(); }

// ---- the paint manager ---------------------------------------------------------------------

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
    // FALSE asks Windows-style painting not to erase the background first; the tree paints its
    // own.
    if (m_hWndPaint && !detail::EmptyRect(rcItem)) InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

void CPaintManagerUI::NeedUpdate() {
    // Marks the layout as out of date until the next PaintWindow clears the flag. The whole window
    // is repainted, since a new layout may move controls other than the one that asked.
    m_bUpdateNeeded = true;
    Invalidate();
}

void CPaintManagerUI::Invalidate() {
    // A null rectangle stands for the entire client area.
    if (m_hWndPaint) InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

// Draws with the positions the controls have now; the layout is done beforehand in PaintWindow.
void CPaintManagerUI::Render(HDC hDC, const RECT& rcPaint) {
    if (m_pRoot && PaintContext(hDC) && m_pRoot->IsVisible()) m_pRoot->DoPaint(hDC, rcPaint);
}

bool CPaintManagerUI::PaintWindow() {
    if (!m_hWndPaint) return false;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWndPaint, &ps);
    // Without a device context painting did not begin, so EndPaint must not be called either.
    if (!dc) return false;
    // The tree is laid out before every paint: controls shown, hidden or
    // added since (even before they had a window) take their places, and a
    // layout that did not change costs little beside the drawing.
    if (m_pRoot) {
        // The flag is cleared before the layout runs, so a request made during SetPos stays
        // recorded.
        m_bUpdateNeeded = false;
        RECT client{};
        GetClientRect(m_hWndPaint, &client);
        // A window with no client area keeps its last layout instead of squeezing the tree to
        // nothing.
        if (client.right > 0 && client.bottom > 0) m_pRoot->SetPos(client, false);
    }
    // Without a display the context has nothing behind it: nothing to draw.
    if (PaintContext(dc)) Render(dc, ps.rcPaint);
    // Closes the BeginPaint above and is reached whether or not something was drawn, as the two
    // calls must come in pairs.
    EndPaint(m_hWndPaint, &ps);
    return true;
}

}  // namespace DuiLib
