// Problems of the platform layer that the program should put in its log
// (for example a runtime folder that cannot be used, which silently ends
// every named object and cross-process window). No Windows namesake: on
// Windows such things are the system's; here the layer reports them itself.
//
// Each notice also goes to standard error when it is raised, except details
// meant for the log alone (a document or address the desktop's opener could
// not open). A handler set later still receives the notices raised before
// it (once each).
#pragma once

#include "WinDef.h"

typedef void (*PLATFORM_NOTICE_HANDLER)(const char* text);

// Sets (or, with null, removes) the handler. Called on the thread that
// raises a notice, with no lock of the layer held.
WINBASEAPI void SetPlatformNoticeHandler(PLATFORM_NOTICE_HANDLER handler);
