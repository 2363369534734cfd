// Where a display backend takes over painting: each hook is optional, and
// without one the calls behave as they do with no display.
#pragma once

#include "windows.h"

#include <functional>

namespace platform_paint {

struct PaintHooks {
    // True when the backend is painting `hwnd` now and has filled `paint`
    // (its hdc and rcPaint).
    std::function<bool(HWND, PAINTSTRUCT*)> beginPaint;
    std::function<void(HWND, const PAINTSTRUCT*)> endPaint;
    std::function<void(HWND, const RECT*, BOOL)> invalidate;
    std::function<void(HWND)> update;
    std::function<void(HWND, bool)> capture;
    std::function<UINT(HWND)> dpi;
};

PaintHooks& Hooks();

}  // namespace platform_paint
