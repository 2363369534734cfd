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

