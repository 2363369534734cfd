// A window of the program under test, found through the Windows subset: its
// screen rectangle as the program believes it is (GetWindowRect), to set
// beside what the X server shows.
#pragma once

#include "ScreenRect.h"

#include <windows.h>

namespace jov::testing {

inline ScreenRect ScreenRectOf(HWND window) {
    RECT rc{};
    if (!::GetWindowRect(window, &rc)) return {};
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace jov::testing
