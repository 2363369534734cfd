// Windows and controls of the program under test, placed through the Windows
// subset and the framework's automation: where the program believes they
// are on the screen, to sample the screen there and to set beside what the X
// server shows.
#pragma once

#include "ScreenRect.h"

#include <UIlib.h>
#include <windows.h>

namespace jov::testing {

// The window's screen rectangle (GetWindowRect).
inline ScreenRect ScreenRectOf(HWND window) {
    RECT rc{};
    if (!::GetWindowRect(window, &rc)) return {};
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

// The screen rectangle of the named control of a framework window, read on
// the window's thread; empty when there is no such control.
inline ScreenRect ControlScreenRect(HWND window, LPCTSTR name) {
    RECT rc{};
    bool found = false;
    DuiLib::CUIAutomation::Run(window, [&](DuiLib::CPaintManagerUI& pm) {
        DuiLib::CControlUI* control = pm.FindControl(name);
        if (!control) return true;
        rc = control->GetPos();
        found = true;
        return true;
    });
    if (!found) return {};
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    return {rc.left + origin.x, rc.top + origin.y, rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace jov::testing
