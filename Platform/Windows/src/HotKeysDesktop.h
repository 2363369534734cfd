// The seam between the hot-key registry (HotKeys.cpp) and a desktop that
// delivers key combinations to a program globally. The registry stays the
// one judge of who owns a combination inside the process; the desktop adds
// the other programs' claims and the real key presses.
#pragma once

#include "WinDef.h"

namespace platform_hotkeys {

// Called from the desktop's own thread for a press of a grabbed combination
// (modifiers as MOD_*, without MOD_NOREPEAT).
using PressHandler = void (*)(UINT modifiers, UINT virtualKey);

class DesktopKeys {
public:
    virtual ~DesktopKeys() = default;
    // Claims the combination for this process. False when another program
    // holds it. A key the desktop has no name for is claimed in the process
    // only (true).
    virtual bool Grab(UINT modifiers, UINT virtualKey) = 0;
    virtual void Release(UINT modifiers, UINT virtualKey) = 0;
};

// The desktop's global keys, made on the first call; null when there are
// none (headless, or a Wayland session, which lets no client grab keys: that
// is said once as a platform notice).
DesktopKeys* TheDesktopKeys(PressHandler onPress);

}  // namespace platform_hotkeys
