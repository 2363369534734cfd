// Start-up hand-over of the sub-window managers to the code that reaches
// them only through a seam.
#pragma once

namespace Browser {

// The root window manager closes the managers when the main window goes
// (payment, game, then tabbed windows), and the page bridge opens payment
// and tabbed windows through them. Called once at start-up, before the
// engine runs.
void RegisterSubWindowManagers();

}  // namespace Browser
