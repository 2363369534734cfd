// Whether this process shows itself on a desktop, and what kind. The tray,
// hot keys and dialogs ask here before they go past the headless model, so
// one rule decides for all of them.
#pragma once

namespace platform_display {

// DISPLAY or WAYLAND_DISPLAY names a display and JOV_HEADLESS is not "1".
bool DisplayNamed();
// An X display without Wayland: global key grabs mean something there.
bool X11Session();
// A display is named and GTK could open it (gtk_init_check, once per process,
// on the first thread that asks: the UI thread in practice).
bool OnDesktop();

}  // namespace platform_display
