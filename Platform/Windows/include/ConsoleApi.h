// Console control events: what Windows tells a process at a console
// interrupt, when its console is closed, or at log-off and shut-down.
//
// Here they come from signals: SIGINT is CTRL_C_EVENT (Ctrl+C in the
// terminal), SIGHUP is CTRL_CLOSE_EVENT (the terminal went away), SIGTERM is
// CTRL_LOGOFF_EVENT (the session or the system ends the process). As on
// Windows, the handlers run on a thread of their own, never inside a signal
// handler: a handler may lock, log and post to any thread's queue (to ask
// the UI thread to close, PostMessageW to one of its windows).
//
// The handlers are called last added first, until one returns TRUE. When
// none does, the default handling ends the process (here: by the signal
// itself, as if it had never been caught). Unlike Windows, a process that
// handled CTRL_CLOSE_EVENT or CTRL_LOGOFF_EVENT is not ended when the
// handler returns: it ends itself once it has closed.
#pragma once

#include "WinDef.h"

#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u
#define CTRL_LOGOFF_EVENT 5u
#define CTRL_SHUTDOWN_EVENT 6u

typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD ctrlType);

// Adds (`add` TRUE) or removes `handler`. A null handler with TRUE makes the
// process ignore CTRL_C_EVENT (FALSE restores it); the other events still
// reach the handlers. Removing a handler that was not added fails with
// ERROR_INVALID_PARAMETER. The first call takes SIGINT, SIGTERM and SIGHUP
// over; programs that never call it keep the signals' own handling.
WINBASEAPI BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
