// Kernel part of the Windows API subset: errors, ticks, threads, kernel
// objects (events, mutexes) and waits, the module path and code pages.
//
// Handles are never reused while the process lives. Named events and named
// mutexes are shared between the processes of one user: a second CreateXxxW
// of an existing name succeeds and sets ERROR_ALREADY_EXISTS, and a name is
// free again once no live process holds a handle to it (a crashed holder's
// handles die with it).
#pragma once

#include "WinDef.h"

// ---- errors, ids, time ----------------------------------------------------
WINBASEAPI DWORD GetLastError();
WINBASEAPI void SetLastError(DWORD code);
WINBASEAPI DWORD GetCurrentThreadId();   // the kernel thread id (as logs show it)
WINBASEAPI DWORD GetCurrentProcessId();
WINBASEAPI DWORD GetTickCount();          // milliseconds, wraps after 49.7 days

// Movable memory as the clipboard passes it: GlobalAlloc gives a handle
// (GMEM_ZEROINIT zeroes it), GlobalLock its bytes (null for a handle that is
// not one), GlobalSize its size, GlobalFree frees it (null on success, the
// handle when it was none).
typedef HANDLE HGLOBAL;
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
WINBASEAPI HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI LPVOID GlobalLock(HGLOBAL memory);
WINBASEAPI BOOL GlobalUnlock(HGLOBAL memory);
WINBASEAPI SIZE_T GlobalSize(HGLOBAL memory);
WINBASEAPI HGLOBAL GlobalFree(HGLOBAL memory);

WINBASEAPI ULONGLONG GetTickCount64();
WINBASEAPI void Sleep(DWORD milliseconds);

// ---- threads ----------------------------------------------------------------
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
#define CREATE_SUSPENDED 0x00000004u

// Starts a thread at `start` (param). The handle can be waited on and gives
// the exit code. Threads are never terminated from outside: there is no
// TerminateThread in this subset.
WINBASEAPI HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                               LPDWORD threadId);
WINBASEAPI DWORD ResumeThread(HANDLE thread);
WINBASEAPI BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
WINBASEAPI DWORD GetThreadId(HANDLE thread);
WINBASEAPI HANDLE GetCurrentThread();   // pseudo handle, as on Windows
WINBASEAPI HANDLE GetCurrentProcess();  // pseudo handle, as on Windows

// ---- kernel objects -----------------------------------------------------------
#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_ALL_ACCESS 0x1F0001u
#define MUTEX_MODIFY_STATE 0x0001u

WINBASEAPI BOOL CloseHandle(HANDLE handle);
WINBASEAPI BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                                LPHANDLE target, DWORD access, BOOL inherit, DWORD options);
#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

// Events. A null or empty name gives a private event of this process.
WINBASEAPI HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                               BOOL initialState, LPCWSTR name);
WINBASEAPI HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
WINBASEAPI BOOL SetEvent(HANDLE event);
WINBASEAPI BOOL ResetEvent(HANDLE event);

// Mutexes: recursive for the owning thread; ReleaseMutex from another thread
// fails with ERROR_NOT_OWNER. A holder that dies releases its ownership.
WINBASEAPI HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                               LPCWSTR name);
WINBASEAPI HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
WINBASEAPI BOOL ReleaseMutex(HANDLE mutex);

// Waits on a thread, event or mutex (later: process) handle. A wait that gets
// a mutex whose owner thread ended (or whose owner process died) without
// releasing it owns the mutex and returns WAIT_ABANDONED (+ index).
WINBASEAPI DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_ABANDONED_0 WAIT_ABANDONED
WINBASEAPI DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                        DWORD milliseconds);

// ---- modules ---------------------------------------------------------------
// A null module is the process's executable, from whichever library the call
// comes: the program folder of the suite is the executable's folder.
WINBASEAPI DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
WINBASEAPI HMODULE GetModuleHandleW(LPCWSTR moduleName);

// ---- code pages ---------------------------------------------------------------
// The "ANSI" code page of this platform is UTF-8 (as for a Windows program
// whose manifest selects UTF-8). Invalid UTF-8 becomes U+FFFD; characters
// that cannot be encoded do not exist, so no default character is ever used.
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
WINBASEAPI UINT GetACP();
// Windows contract: `length` -1 converts up to and including the terminating
// NUL (which is counted in the result); a zero-size output asks for the size;
// 0 is a failure (GetLastError tells which).
WINBASEAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int length,
                                   LPWSTR wide, int wideSize);
WINBASEAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length,
                                   LPSTR multiByte, int multiByteSize, LPCSTR defaultChar,
                                   LPBOOL usedDefaultChar);


// ---- initialisation files ------------------------------------------------------
// Windows' "private profile" files: "[section]" lines, then "key=value" lines.
// Section and key names compare without regard to case; names and values
// lose their surrounding blanks, and a value wrapped in matching quotes
// loses them. Lines starting with ';' are comments. The file is UTF-8 (with
// or without a byte-order mark) or UTF-16 LE with its byte-order mark; lines
// end at CR LF, LF or a CR alone, as Windows reads them. A write keeps the
// file's encoding, every line it does not change with its own line end, and
// gives new lines the file's first line end (CR LF in a new file); a new
// section follows the last line with no blank line between, as Windows
// writes it. The path is taken as given ('\' is a separator, a relative path
// is relative to the working folder, not to a Windows folder). Calls of one
// process are serialised; a write replaces the whole file by a temporary
// file and a rename, so another process reads the old file or the new one;
// a symbolic link in the file's place is replaced by the file, never written
// through (Windows would follow it: here a link planted in a folder of the
// program's is not allowed to choose what gets overwritten). A read-only
// file is refused with ERROR_ACCESS_DENIED, whoever the caller is. A written
// file is private to its owner (0600 when new; group and others lose what
// an existing one gave them), as profiles hold the user's settings.
// Copies the value (or `defaultValue`, null meaning "", trailing blanks
// removed) into `returned` of `size` characters and returns its length
// without the NUL; a value that does not fit is cut and size - 1 returned.
// A null key lists the section's keys and a null section the sections'
// names, each NUL-terminated, the list ending with a second NUL (cut lists
// return size - 2). A missing file or key gives the default with
// ERROR_FILE_NOT_FOUND.
WINBASEAPI DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                                          LPWSTR returned, DWORD size, LPCWSTR fileName);
WINBASEAPI DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                                          LPSTR returned, DWORD size, LPCSTR fileName);
// The value's leading integer (decimal, or hexadecimal after "0x"; a sign
// allowed); 0 for a value that does not start with one; `defaultValue`
// when the key or file is missing.
WINBASEAPI UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue,
                                      LPCWSTR fileName);
WINBASEAPI UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue,
                                      LPCSTR fileName);
// Sets key = value in the section (added at the end of the section, the
// section added at the end of the file; the file is created when missing).
// A null value deletes the key, a null key deletes the whole section. FALSE
// with the error of the file system (ERROR_PATH_NOT_FOUND for a missing
// folder, ERROR_ACCESS_DENIED, ...) or ERROR_INVALID_PARAMETER for a null
// section or file name.
WINBASEAPI BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                           LPCWSTR fileName);
WINBASEAPI BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                           LPCSTR fileName);

// ---- command line and environment -------------------------------------------------
// The process's command line as Windows would give it, built once from the
// real argument vector: an argument holding blanks, tabs or quotes (or an
// empty one) is quoted by the rules CommandLineToArgvW undoes (backslashes
// before a quote doubled, the quote escaped), the program's own token only
// wrapped in quotes; arguments are joined by one blank. The text lives as
// long as the process.
WINBASEAPI LPWSTR GetCommandLineW();

#ifndef ERROR_ENVVAR_NOT_FOUND
#define ERROR_ENVVAR_NOT_FOUND 203L
#endif
// The process environment. Names are case-sensitive here (as on Linux).
// Returns the value's length without the NUL when it fits into `size`
// characters, else the size needed including the NUL (the buffer is left
// alone); 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set (0 with
// ERROR_SUCCESS for an empty value).
WINBASEAPI DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable. FALSE with ERROR_INVALID_PARAMETER for
// a null or empty name or one holding '='. Both calls hold one lock, as the
// C library's environment is not safe against concurrent changes; other
// readers of the environment (getenv) should not run while a thread sets it.
WINBASEAPI BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// ---- loading libraries --------------------------------------------------------------
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
typedef INT_PTR(WINAPI* FARPROC)();

// Loads a shared library by its Windows name, as GetModuleHandleExW finds a
// loaded one: "X.dll" (a name without extension means ".dll") is libX.so or
// X.so (also in lower case) in the executable's folder, else on the loader's
// search path; a name with a folder is looked for in that folder ('\' is a
// separator); the executable's own ".exe" name gives the executable. The
// handle is the library's load address, the HMODULE the resource calls take.
// Every successful call must be matched by FreeLibrary. Null with
// ERROR_MOD_NOT_FOUND when there is no such library (a Windows-only library
// such as "Riched20.dll" has none) or it does not load.
WINBASEAPI HMODULE LoadLibraryW(LPCWSTR fileName);
// Drops one LoadLibraryW reference; the library is unloaded with its last.
// TRUE for the executable (nothing to drop); FALSE with ERROR_INVALID_HANDLE
// for a handle LoadLibraryW did not give (or gave and took back).
WINBASEAPI BOOL FreeLibrary(HMODULE module);
// An exported function or variable of a loaded module (null: the
// executable) by name; ordinals do not exist here. Null with
// ERROR_PROC_NOT_FOUND when it has no such export, ERROR_MOD_NOT_FOUND when
// the handle is not a loaded module.
WINBASEAPI FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// ---- the GUI entry point --------------------------------------------------------------
// A program written with the Windows entry links the static library
// PlatformWinMain, whose main() calls wWinMain with GetModuleHandleW(nullptr),
// a null previous instance, the command line after the program's own token
// (and the blanks that follow it) and SW_SHOWDEFAULT, and returns its result.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
