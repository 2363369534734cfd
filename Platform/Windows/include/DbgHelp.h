// Crash dump files (the role of DbgHelp's MiniDumpWriteDump).
//
// Dumps are written from inside a crash filter (ErrHandlingAPI.h), so the
// calls here are async-signal-safe: no allocation, no lock, plain system
// calls. Since CreateFileW is not (it allocates), a dump file is created
// with MiniDumpCreateFileW and closed with MiniDumpCloseFile; its handle
// serves MiniDumpWriteDump only.
//
// A dump is a small text file: the process and thread ids, the exception
// code, signal and address, the dump type, and a backtrace of the crashing
// thread (one frame a line, with symbols where the program exports them);
// with MiniDumpWithFullMemory also the process's memory map, which turns the
// backtrace's addresses into places in the loaded files.
#pragma once

#include "ErrHandlingAPI.h"
#include "WinDef.h"

enum MINIDUMP_TYPE {
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
    MiniDumpWithHandleData = 0x00000004,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
};
typedef MINIDUMP_EXCEPTION_INFORMATION* PMINIDUMP_EXCEPTION_INFORMATION;

// Creates (or replaces) the dump file for writing, readable by the user
// only (mode 0600), never following a link. INVALID_HANDLE_VALUE and the
// last error on failure.
WINBASEAPI HANDLE MiniDumpCreateFileW(LPCWSTR path);
// Writes the dump of the current process into `file`. `process` must be
// GetCurrentProcess() and `processId` this process's id; `exceptionParam`
// may be null (no exception part). The two stream parameters are not used.
// FALSE with the last error when a write fails.
WINBASEAPI BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                                  PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PVOID userStreamParam,
                                  PVOID callbackParam);
WINBASEAPI BOOL MiniDumpCloseFile(HANDLE file);
// Makes `folder` (and missing parents) a folder only the user can enter:
// created with mode 0700, or, when it exists, checked to be a real folder of
// this user and narrowed to 0700. Not for crash filters: call it before.
WINBASEAPI BOOL MiniDumpPrepareFolderW(LPCWSTR folder);
