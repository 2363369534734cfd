// Windows of another process come and go while a test looks at the X
// server (a start-up window closes between listing the windows and reading
// one): asking about a window that has just gone is no fault of the test.
// Xlib's default handler ends the process on any error; this one lets
// errors about vanished windows pass (the query then reports nothing) and
// still ends the process on any other.
#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace jov::testing {

inline void LetVanishedWindowsPass() {
    XSetErrorHandler([](Display* display, XErrorEvent* error) -> int {
        if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
            return 0;
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
        std::abort();
    });
}

}  // namespace jov::testing
