// Shell calls of the Windows API subset: command-line splitting, opening a
// program, document or address, and file operations.
#pragma once

#include "WinDef.h"

#ifndef HLOCAL_DEFINED_BY_SUBSET
#define HLOCAL_DEFINED_BY_SUBSET
typedef HANDLE HLOCAL;
#endif

// Frees what CommandLineToArgvW returned; returns null.
WINBASEAPI HLOCAL LocalFree(HLOCAL memory);

// Splits a Windows command line. The first item ends at the next blank, or
// at the closing quote when it starts with one (backslashes are plain there).
// In the other items blanks outside quotes separate items, quotes group,
// 2n backslashes before a quote give n backslashes and the quote groups,
// 2n+1 give n backslashes and a literal quote, "" inside quotes is a literal
// quote, other backslashes are plain. An empty line gives the running
// program's path as the only item. One block: free it with LocalFree.
// A quote that is never closed gives null with ERROR_INVALID_PARAMETER.
WINBASEAPI LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

// ShellExecute results at or below 32 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Verb "open" (or null): a program file is started with `parameters` as its
// command-line arguments (same rules and ".exe" fallback as CreateProcessW),
// in `directory` when given. An address ("scheme:..." such as http, https,
// mailto) or a document or folder goes to the desktop's default opener
// (xdg-open). When the environment variable JOV_SHELL_OPEN_LOG names a file,
// the opener is not run: one line "<target>\t<parameters>\n" is appended to
// that file instead (tests record what would have been opened). Verb
// "explore" opens a folder the same way.
// Returns a value above 32 when the start happened; otherwise SE_ERR_FNF
// (no such file), SE_ERR_ACCESSDENIED, SE_ERR_NOASSOC (unknown verb, no
// opener), or 0 with ERROR_INVALID_PARAMETER for a null file or parameters
// with an unbalanced quote. `hwnd` and `showCmd` have no effect.
WINBASEAPI HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                   LPCWSTR directory, INT showCmd);
// The same with UTF-8 text.
WINBASEAPI HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                   LPCSTR directory, INT showCmd);

// File operations. Only FO_DELETE is supported: every path of the
// double-NUL-terminated list `pFrom` is deleted, a folder with its content
// (links are removed, never followed). There are no dialogs; the FOF_ flags
// are accepted. Returns 0 on success, else an error code (ERROR_FILE_NOT_FOUND
// when a path does not exist, ERROR_ACCESS_DENIED when something could not be
// deleted); fAnyOperationsAborted tells whether anything was left.
#define FO_MOVE 0x0001u
#define FO_COPY 0x0002u
#define FO_DELETE 0x0003u
#define FO_RENAME 0x0004u

#define FOF_MULTIDESTFILES 0x0001u
#define FOF_SILENT 0x0004u
#define FOF_RENAMEONCOLLISION 0x0008u
#define FOF_NOCONFIRMATION 0x0010u
#define FOF_ALLOWUNDO 0x0040u
#define FOF_FILESONLY 0x0080u
#define FOF_SIMPLEPROGRESS 0x0100u
#define FOF_NOCONFIRMMKDIR 0x0200u
#define FOF_NOERRORUI 0x0400u

typedef WORD FILEOP_FLAGS;

struct SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom;
    LPCWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
};
typedef SHFILEOPSTRUCTW* LPSHFILEOPSTRUCTW;

WINBASEAPI int SHFileOperationW(LPSHFILEOPSTRUCTW operation);
