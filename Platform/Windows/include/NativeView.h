// A child window whose inside is drawn by a widget of another platform layer
// (the browser engine's page view), placed and shown as the window is. No
// Windows namesake: on Windows the other layer would make its own child
// window; here the desktop's toolkit owns the windows, so it lends them.
#pragma once

#include "WinDef.h"

// A child window whose inside a widget of another layer draws (a page view).
// `widget` is a GtkWidget* (void* keeps toolkit headers out of callers).
// TRUE when the window now shows the widget: the widget is placed in the
// desktop window of the child's top-level window, at the child's place and
// size, shown while the child and all its ancestors are visible. FALSE
// headless, off the UI thread, when hwnd is not a child window, or when it
// already shows a widget. The backend takes its own reference.
WINBASEAPI BOOL JovAttachNativeView(HWND hwnd, void* widget);
// The widget leaves the desktop window (done by itself when the window is
// destroyed); the caller's reference stays.
WINBASEAPI void JovDetachNativeView(HWND hwnd);
// TRUE on the thread whose windows are shown on the desktop (the UI thread
// of a display); FALSE headless and on every other thread.
WINBASEAPI BOOL JovOnDesktopThread();
