// The X server as a window test sees it, through a connection of its own (so
// it can be used from a test's thread while the program under test runs
// its own toolkit loop): top-level windows found by title with their screen
// rectangles, the pointer's place, and screenshots of any rectangle.
#pragma once

#include "Screenshot.h"
#include "ScreenRect.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's connection, named without its header (whose macros clash with
// names test code uses).
struct _XDisplay;

namespace jov::testing {

class XScreen {
public:
    // Connects to $DISPLAY; Connected() is false when there is no server.
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Connected() const { return m_display != nullptr; }
    ScreenRect Bounds() const;

    // The screen rectangle of the viewable top-level window whose title
    // (_NET_WM_NAME, else WM_NAME) is exactly `title`; the first found.
    std::optional<ScreenRect> FindWindow(const std::string& title) const;

    // The viewable top-level windows that have a title, topmost first.
    std::vector<std::pair<std::string, ScreenRect>> Windows() const;

    // The pointer's position on the screen.
    std::optional<std::pair<int, int>> Pointer() const;

    // The pixels of `rect` (clipped to the screen) as the screen shows them.
    Screenshot Capture(ScreenRect rect) const;

private:
    ::_XDisplay* m_display = nullptr;
};

}  // namespace jov::testing
