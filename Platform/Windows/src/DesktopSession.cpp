#include "DesktopSession.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform_display {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The window backend's rule: any value but "0" keeps the process headless.
bool ForcedHeadless() {
    const char* value = std::getenv("JOV_HEADLESS");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

bool DisplayNamed() { return !ForcedHeadless() && (Set("DISPLAY") || Set("WAYLAND_DISPLAY")); }

bool X11Session() { return !ForcedHeadless() && Set("DISPLAY") && !Set("WAYLAND_DISPLAY"); }

bool OnDesktop() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // gtk_init_check is a no-op that answers TRUE once GTK is up, so the
        // window backend and this may both ask.
        ready = DisplayNamed() && gtk_init_check(nullptr, nullptr);
    });
    return ready;
}

}  // namespace platform_display
