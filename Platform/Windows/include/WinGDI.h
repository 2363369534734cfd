// Drawing objects of the Windows API subset: regions, the one kind of object
// a headless build needs (window shapes). A region keeps its exact shape
// (rectangle, rounded rectangle or polygon), so hit tests (PtInRegion) and
// bounding boxes (GetRgnBox) answer as the drawn shape would.
//
// Handles are never reused while the process lives; a deleted handle is
// refused by every call (GetObjectType gives 0). A region a window owns
// (SetWindowRgn) cannot be deleted by its former owner.
//
// The region kind "error" is RGN_ERROR only: a macro named ERROR would clash
// with ordinary identifiers in portable code.
#pragma once

#include "WinDef.h"

// Region kinds (results of GetRgnBox, GetWindowRgn).
#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// Polygon fill modes.
#define ALTERNATE 1
#define WINDING 2

// Object types (GetObjectType).
#define OBJ_REGION 8

// Empty (null-area) rectangles give an empty region. Corners may come in any
// order.
WINBASEAPI HRGN CreateRectRgn(int left, int top, int right, int bottom);
WINBASEAPI HRGN CreateRectRgnIndirect(const RECT* rect);
// Corners rounded by an ellipse `ellipseWidth` x `ellipseHeight` (clamped to
// the rectangle; 0 gives a plain rectangle).
WINBASEAPI HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                                   int ellipseHeight);
// At least two points; fillMode ALTERNATE (even-odd) or WINDING (non-zero).
// Null with ERROR_INVALID_PARAMETER otherwise.
WINBASEAPI HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);

// FALSE with ERROR_INVALID_HANDLE for a handle that is not a live object,
// and for a region a window owns.
WINBASEAPI BOOL DeleteObject(HGDIOBJ object);
WINBASEAPI DWORD GetObjectType(HGDIOBJ object);

// Bounding box and kind; RGN_ERROR for a bad handle.
WINBASEAPI int GetRgnBox(HRGN region, LPRECT rect);
WINBASEAPI BOOL PtInRegion(HRGN region, int x, int y);
// Moves the region; its kind, RGN_ERROR for a bad handle.
WINBASEAPI int OffsetRgn(HRGN region, int dx, int dy);
