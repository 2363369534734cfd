// Device contexts, WM_PAINT and pointer capture, as far as they hold without
// a display: a window paints with a context that has nothing behind it, an
// invalid part is forgotten (nothing shows it), capture is per process.
#include "windows.h"
#include "WinGdiCairo.h"

#include "PaintHooks.h"

#include <cairo.h>

#include <mutex>
#include <unordered_set>

// A null `cr` marks the context with no display behind it, so CairoFromDC() gives null for it. Any
// other `cr` is a reference this context owns until DeleteDC().
struct HDC__ {
    cairo_t* cr = nullptr;
};

namespace {

// Guards both g_dcs and g_capture. It is not recursive, so no message or hook may run under it: a
// window procedure that calls GetCapture() would deadlock.
std::mutex g_dcMutex;
std::unordered_set<HDC> g_dcs;  // made by CreateDCForCairo
HDC__ g_blank;                  // the context of a paint with no display
HWND g_capture = nullptr;

}  // namespace

namespace platform_paint {

PaintHooks& Hooks() {
    static PaintHooks hooks;
    return hooks;
}

}  // namespace platform_paint

HDC CreateDCForCairo(cairo_t* cr) {
    if (cr == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Takes its own cairo reference, so the caller may drop theirs at once; DeleteDC() gives it
    // back.
    auto* dc = new HDC__{cairo_reference(cr)};
    std::lock_guard<std::mutex> lock(g_dcMutex);
    g_dcs.insert(dc);
    return dc;
}

cairo_t* CairoFromDC(HDC dc) {
    if (dc == nullptr) return nullptr;
    return dc->cr;
}

BOOL DeleteDC(HDC dc) {
    {
        std::lock_guard<std::mutex> lock(g_dcMutex);
        // Erasing first makes a second delete of the same handle fail without touching freed
        // memory. The shared g_blank was never inserted, so it is refused too.
        if (g_dcs.erase(dc) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    cairo_destroy(dc->cr);
    delete dc;
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (paint == nullptr || !IsWindow(hwnd)) {
        SetLastError(paint == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    auto& hooks = platform_paint::Hooks();
    // A hook that declines falls through to the blank context, with the whole client area as the
    // part to paint.
    if (hooks.beginPaint && hooks.beginPaint(hwnd, paint)) return paint->hdc;
    GetClientRect(hwnd, &paint->rcPaint);
    paint->hdc = &g_blank;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    auto& hooks = platform_paint::Hooks();
    // The blank context was never begun by the backend, so its end is not reported there.
    if (hooks.endPaint && paint->hdc != &g_blank) hooks.endPaint(hwnd, paint);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& hooks = platform_paint::Hooks();
    if (hooks.invalidate) hooks.invalidate(hwnd, rect, erase);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& hooks = platform_paint::Hooks();
    if (hooks.update) hooks.update(hwnd);
    return TRUE;
}

HWND SetCapture(HWND hwnd) {
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_dcMutex);
        previous = g_capture;
        g_capture = IsWindow(hwnd) ? hwnd : nullptr;
    }
    // Sent after the lock is released. Capturing the same window again sends nothing.
    if (previous && previous != hwnd) SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    auto& hooks = platform_paint::Hooks();
    if (hooks.capture) hooks.capture(hwnd, true);
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_dcMutex);
        previous = g_capture;
        g_capture = nullptr;
    }
    if (previous) {
        auto& hooks = platform_paint::Hooks();
        if (hooks.capture) hooks.capture(previous, false);
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> lock(g_dcMutex);
    // A window destroyed while it had the capture is noticed here, on the next query.
    if (g_capture && !IsWindow(g_capture)) g_capture = nullptr;
    return g_capture;
}

UINT GetDpiForWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    auto& hooks = platform_paint::Hooks();
    // 0 means a bad window; 96 is the answer when no backend supplies a value.
    return hooks.dpi ? hooks.dpi(hwnd) : 96;
}
