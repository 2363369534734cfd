// Unhandled exceptions: the process-wide filter a crash goes to.
//
// Here a "crash" is one of the signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT. SetUnhandledExceptionFilter installs handlers for them (on an
// alternate stack, so a stack overflow of the installing thread still
// reaches the filter). The filter runs inside the signal handler, on the
// crashing thread: it may only do async-signal-safe work (the DbgHelp.h
// dump calls and OutputDebugStringW are such work).
//
// What the filter returns decides the end:
// - EXCEPTION_EXECUTE_HANDLER: the process ends at once with the exception
//   code as its exit code (as on Windows; Linux keeps its low byte, which is
//   never 0 for the codes below);
// - EXCEPTION_CONTINUE_SEARCH (and no filter at all): the signal's default
//   action, the process dies of the signal;
// - EXCEPTION_CONTINUE_EXECUTION: the crashed code is resumed (a fault then
//   repeats; an abort ends with SIGABRT).
// A crash inside the filter itself ends the process by the signal's default
// action.
#pragma once

#include "WinDef.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15

#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005L)      // SIGSEGV
#define EXCEPTION_IN_PAGE_ERROR ((DWORD)0xC0000006L)         // SIGBUS
#define EXCEPTION_ILLEGAL_INSTRUCTION ((DWORD)0xC000001DL)   // SIGILL
#define EXCEPTION_INT_DIVIDE_BY_ZERO ((DWORD)0xC0000094L)    // SIGFPE
#define STATUS_FATAL_APP_EXIT ((DWORD)0x40000015L)           // SIGABRT (abort)

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;  // the faulting address (si_addr), else null
    DWORD NumberParameters;  // 2
    // [0] the signal number, [1] the faulting address.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;

// The crashed thread's machine state: the signal's ucontext_t.
struct CONTEXT;
typedef CONTEXT* PCONTEXT;

struct EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;
typedef EXCEPTION_POINTERS* LPEXCEPTION_POINTERS;

typedef LONG(WINAPI* LPTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS exceptionInfo);

// Returns the previous filter (null at first).
WINBASEAPI LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
