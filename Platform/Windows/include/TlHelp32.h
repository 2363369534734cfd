// Process snapshots of the Windows API subset, read from /proc.
//
// szExeFile is the file name of the process's executable (from its exe link;
// the kernel's short command name when the link cannot be read). Processes
// that have ended but are not yet reaped are not listed. Compare image names
// without regard to case.
#pragma once

#include "WinDef.h"

#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u

struct PROCESSENTRY32W {
    DWORD dwSize;   // set to sizeof(PROCESSENTRY32W) before Process32FirstW
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
typedef PROCESSENTRY32W* LPPROCESSENTRY32W;

// Only TH32CS_SNAPPROCESS is supported (ERROR_NOT_SUPPORTED otherwise).
// Returns INVALID_HANDLE_VALUE on failure. Close with CloseHandle.
WINBASEAPI HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// FALSE with ERROR_NO_MORE_FILES after the last entry, ERROR_BAD_LENGTH when
// dwSize is too small.
WINBASEAPI BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
WINBASEAPI BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
