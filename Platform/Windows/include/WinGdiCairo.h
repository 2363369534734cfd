// Device contexts over cairo: the one way the window framework draws. A
// window's WM_PAINT hands out (through BeginPaint) a device context whose
// cairo context draws into the window on the desktop; an off-screen context
// (a skin preview, a test) comes from CreateDCForCairo over any surface.
#pragma once

#include "WinDef.h"

typedef struct _cairo cairo_t;

// A device context over `cr` (the context is referenced until DeleteDC).
WINBASEAPI HDC CreateDCForCairo(cairo_t* cr);
// The cairo context of a device context; null when the context has nothing
// to draw on (a window painted without a display).
WINBASEAPI cairo_t* CairoFromDC(HDC dc);
// Frees a context made by CreateDCForCairo; FALSE for any other handle.
WINBASEAPI BOOL DeleteDC(HDC dc);
