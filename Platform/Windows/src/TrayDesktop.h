// The seam between the tray icon table (TrayIcons.cpp) and a desktop's
// status area. The table stays the record of what the process asked for;
// the desktop shows it and turns the user's clicks into the icon's callback
// message, posted to its window as Windows would.
#pragma once

#include "WinDef.h"

#include <string>

namespace platform_tray {

struct IconState {
    HWND hWnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;  // 0: clicks are not reported
    UINT version = 0;          // NOTIFYICON_VERSION_4 changes the callback's form
    std::wstring tip;
    HICON icon = nullptr;
    bool hidden = false;       // NIS_HIDDEN
};

class DesktopTray {
public:
    virtual ~DesktopTray() = default;
    // Shows the icon, or brings the one shown for (hWnd, id) up to date.
    virtual void Show(const IconState& state) = 0;
    virtual void Remove(HWND hWnd, UINT id) = 0;
};

// The desktop's status area, made on the first call; null when there is no
// desktop (headless) or no session bus to reach it by.
DesktopTray* TheDesktopTray();

}  // namespace platform_tray
