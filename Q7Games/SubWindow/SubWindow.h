// What the root window manager needs of a browser sub-window (tabbed, game
// and payment windows): a thread-safe reference count whose last release
// deletes the window on the engine's UI thread. The sub-window base class
// with its window and browser derives from this class.
#pragma once

#include "BrowserEngine.h"

namespace Browser {

class SubWindow : public CefRefCountedThreadSafe<SubWindow, CefDeleteOnUIThread> {
public:
    // Public for the engine's deleter; only the last release deletes a window.
    virtual ~SubWindow() = default;

protected:
    SubWindow() = default;
};

}  // namespace Browser
