// The client's own exit-full-screen bar over a game window in full screen:
// the message-box library's bar under the client's name. A click on
// "exitfullbtn" sends 1158 to the owner and hides the bar; losing the
// keyboard focus hides it too. Its creator owns it.
#pragma once

#include "CExitFullScreenWindow.h"

class CSubExitFullScreenWindow : public CExitFullScreenWindow {
public:
    using CExitFullScreenWindow::CExitFullScreenWindow;
};
