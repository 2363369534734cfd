// The main menu's "feedback" command.
#include "GamesMainWindow/CAttitudeBackWindow.h"
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "CLogger.h"

namespace Browser {

// Main menu item 2 calls this after RestoreWindow(); a null from Open is only logged, and the
// caller gets no failure result.
void CGamesManagerWindow::ShowFeedbackWindow() {
    if (CAttitudeBackWindow::Open(GetRegistry(), GetHWND()) == nullptr)
        LOG_WARN(CLogger::getOutPutMsg("the feedback window could not be opened"), "CGamesManagerWindow");
}

}  // namespace Browser
