// Processes of the Windows API subset: start from a Windows command line,
// wait, exit code, open by id, end.
//
// A process handle is a kernel handle: WaitForSingleObject/Multiple wait for
// the process to end, CloseHandle releases it. Children are always reaped
// (a thread of this process waits for each one), so none is left as a
// zombie whether or not the caller keeps its handle.
//
// Command lines follow the Windows rules (see CommandLineToArgvW in
// ShellAPI.h); a quote that is never closed makes the call fail with
// ERROR_INVALID_PARAMETER. Backslashes in the program path and the working
// folder are taken as folder separators. When the program "X.exe" does not
// exist but "X" does, "X" is started: programs of this platform have no
// ".exe" suffix, and command lines written the Windows way keep working.
#pragma once

#include "WinDef.h"

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif
#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18L
#endif

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x1FFFFFu

// Creation flags that are understood; others are accepted and ignored.
#define CREATE_NO_WINDOW 0x08000000u
#define CREATE_NEW_CONSOLE 0x00000010u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define NORMAL_PRIORITY_CLASS 0x00000020u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;   // the process's main thread: waits end with the process
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Starts a program. `applicationName` (may be null) names the program file;
// otherwise it is the first item of `commandLine`. The program gets the
// items of `commandLine` as its arguments (argv[0] included). `environment`
// is a block of "name=value" strings ending in an empty one (wide with
// CREATE_UNICODE_ENVIRONMENT, else UTF-8), null for this process's. Handles
// (file descriptors) are not inherited unless `inheritHandles` is set.
// Failure: FALSE with ERROR_FILE_NOT_FOUND (no such program),
// ERROR_ACCESS_DENIED (not executable), ERROR_DIRECTORY (bad working folder),
// ERROR_INVALID_PARAMETER (no program named, unbalanced quotes).
WINBASEAPI BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                               LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                               DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                               LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);

// Opens a running process of the current user. Another user's process can
// only be opened for query/synchronize rights (ERROR_ACCESS_DENIED
// otherwise); a process that does not exist gives ERROR_INVALID_PARAMETER.
WINBASEAPI HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Ends the process at once (needs PROCESS_TERMINATE); its exit code becomes
// `exitCode`. Ending a process that has already ended succeeds.
WINBASEAPI BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while the process runs. The exit code of a process started
// here is its real one (128 + signal number when a signal ended it); for a
// process opened by id that was not started here it is known only when
// TerminateProcess ended it, else 0.
WINBASEAPI BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
WINBASEAPI DWORD GetProcessId(HANDLE process);
// The full path of the process's program (needs a query right). `size` is in:
// the buffer's characters, out: the path's length without the NUL;
// ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_ACCESS_DENIED when
// the program cannot be read (another user's process, one that has ended).
// `flags` is ignored.
WINBASEAPI BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, LPDWORD size);
