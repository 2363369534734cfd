// Child windows that show a widget of another layer: the calling thread's
// backend does the work (the headless one shows none).
#include "NativeView.h"

#include "DisplayBackend.h"

BOOL JovAttachNativeView(HWND hwnd, void* widget) {
    if (!hwnd || !widget || !platform_display::IsUiThread()) return FALSE;
    return platform_display::ThreadBackend().AttachView(hwnd, widget) ? TRUE : FALSE;
}

void JovDetachNativeView(HWND hwnd) {
    if (!hwnd || !platform_display::IsUiThread()) return;
    platform_display::ThreadBackend().DetachView(hwnd);
}

BOOL JovOnDesktopThread() { return platform_display::IsUiThread() ? TRUE : FALSE; }
