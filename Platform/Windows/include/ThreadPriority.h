// Thread priorities of the Windows API subset (declared apart from
// windows.h, which the whole suite includes; include this where a thread's
// priority is set).
//
// The processor share of a thread never changes here (no thread of a user
// process may take more than its share on this system); what a level above
// normal changes is how soon the thread runs once woken on a busy machine:
// it asks the scheduler for shorter turns, so a thread that wakes for short
// work (a reply, a message) does not wait for a busy thread's turn to end.
// THREAD_PRIORITY_NORMAL returns to the default. Levels below normal fail
// with ERROR_INVALID_PARAMETER, as does any other value. The thread must be
// one of this process (a handle of CreateThread or GetCurrentThread).
#pragma once

#include "WinDef.h"

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

WINBASEAPI BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN on failure.
WINBASEAPI int GetThreadPriority(HANDLE thread);
