// Internals of skin drawing: images of the skin decoded once and kept, the
// image description syntax of the skins, and drawing of text and images on
// the cairo context behind a device context.
#pragma once

#include "Internal.h"

#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace DuiLib::detail {

// An image of the skin as a premultiplied ARGB surface, decoded from the
// skin resources (png, jpeg, bmp, gif: first frame) on first use and kept
// until the skin source changes. A name that is an absolute path
// (IsDiskImageName) is a file on disk instead, a picture the program
// downloaded: kept while the file stays the same and read again once it
// changes; only regular files of at most 32 MiB are read. Pixels of colour
// `mask` (when non-zero) become transparent. Null when the file is missing
// or not an image; otherwise the caller owns one reference to the surface.
cairo_surface_t* SkinImage(const std::wstring& file, DWORD mask = 0);
bool IsDiskImageName(const std::wstring& file);
// Drops every cached image (the skin source changed).
void ClearSkinImages();
size_t SkinImageCount();

// An image description of a skin: a plain file name, or
// file='x.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b' fade='0-255' mask='#..'.
struct ImageAttributes {
    std::wstring file;
    RECT source{};  // empty: the whole image
    RECT dest{};    // relative to the control; empty: the whole control
    RECT corner{};  // nine-slice borders kept unscaled
    int fade = 255;
    DWORD mask = 0;
    bool hole = false;  // the centre of a nine-slice is left out
    bool xtiled = false;
    bool ytiled = false;
};
bool ParseImageAttributes(const std::wstring& text, ImageAttributes& look);

// The width and height in pixels of one line of text in a font of the window.
int TextWidth(CPaintManagerUI* pm, int font, const std::wstring& text);
int TextHeight(CPaintManagerUI* pm, int font, const std::wstring& text);

// The caret's place for a point of the window, in characters of the text:
// before the character whose left half the point is over, as the edit draws
// its text (scrolled, a password as its characters).
long EditCharAt(CEditUI* edit, POINT pt);
long RichEditCharAt(CRichEditUI* rich, POINT pt);

// Draws an image description into rcItem; false when it names no image.
bool DrawSkinImage(cairo_t* cr, const RECT& rcItem, const std::wstring& description);

}  // namespace DuiLib::detail
