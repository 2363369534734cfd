// What the root window manager needs of a sub-window manager: closing every
// window it holds. The payment, game and tabbed window managers implement it
// and are handed to the root window manager in that order
// (BrowserWindowManager::SetSubWindowManagers).
#pragma once

namespace Browser {

class SubWindowCloser {
public:
    // Closes the native window of every window of the manager; `force` is
    // the close result (true: forced). Posts itself to the UI thread when
    // called elsewhere.
    virtual void CloseAllWindows(bool force) = 0;

protected:
    virtual ~SubWindowCloser() = default;
};

}  // namespace Browser
