// Private link between the drawing objects and the window part: a window that
// is given a region owns it until it gets another one or is destroyed.
#pragma once

#include "WinGDI.h"

namespace platform_gdi {

// Marks a live, unowned region as owned by a window. False (nothing changed)
// for anything else.
bool AdoptRegion(HRGN region);
// Deletes a region a window owned.
void ReleaseOwnedRegion(HRGN region);
// Copies the shape of `from` into the caller's region `to`; the kind of the
// copy, or RGN_ERROR when either handle is wrong or `to` is owned by a window.
int CopyRegion(HRGN from, HRGN to);

}  // namespace platform_gdi
