// Shell calls of the Windows API subset: command-line splitting, opening a
// program, document or address, file operations and notification-area icons.
#pragma once

#include "ObjBase.h"
#include "WinDef.h"

#include <string>
#include <vector>

#ifndef HLOCAL_DEFINED_BY_SUBSET
#define HLOCAL_DEFINED_BY_SUBSET
typedef HANDLE HLOCAL;
#endif

// Frees what CommandLineToArgvW returned; returns null.
WINBASEAPI HLOCAL LocalFree(HLOCAL memory);

// Splits a Windows command line. The first item ends at the next blank, or
// at the closing quote when it starts with one (backslashes are plain there;
// this subset only: "" there is a literal quote, for the names of this file
// system, which may hold one).
// In the other items blanks outside quotes separate items, quotes group,
// 2n backslashes before a quote give n backslashes and the quote groups,
// 2n+1 give n backslashes and a literal quote, "" inside quotes is a literal
// quote, other backslashes are plain. An empty line gives the running
// program's path as the only item. One block: free it with LocalFree.
// A quote that is never closed gives null with ERROR_INVALID_PARAMETER.
WINBASEAPI LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

// This subset only (the writers of command lines share it): `argument`
// quoted so that CommandLineToArgvW gives it back unchanged as an item
// after the first.
WINBASEAPI std::wstring JovQuoteCommandLineArgument(const std::wstring& argument);
// This subset only: `program` between double quotes, a quote in it doubled,
// so that CommandLineToArgvW gives it back unchanged as the first item.
WINBASEAPI std::wstring JovQuoteCommandLineProgram(const std::wstring& program);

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
// that file instead (tests record what would have been opened). Otherwise,
// when JOV_SHELL_OPENER names a program, that program is started with the
// target as its one argument in place of xdg-open (tests play the browser). Verb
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

// ---- notification-area ("tray") icons ----------------------------------------------
// The icons of the process are kept in a table keyed by (hWnd, uID) that
// tests read with JovTrayIcons. On a desktop with a session bus each icon is
// also a StatusNotifierItem in the desktop's status area, titled with the tip
// and hidden (status Passive) under NIS_HIDDEN; its picture is the theme's
// program icon, as the subset makes no icon images. A StatusNotifier host
// shows an item's menu on a click, so the item's menu stands for the mouse:
// its first entry (labelled with the tip; also what the middle button does)
// posts a left double-click, its "Menu" entry a right click, after which the
// owner shows its own menu at the pointer. The callback message goes to hWnd
// as on Windows: wParam = uID and lParam = the mouse message, or with
// NOTIFYICON_VERSION_4, wParam = the pointer's screen position and lParam =
// MAKELPARAM(mouse message, uID), a right click ending in WM_CONTEXTMENU.
// No balloon (NIF_INFO) is shown. Headless, nothing is shown and no callback
// message is ever sent. Without a StatusNotifier host (said once as a
// platform notice) the item waits for one, or appears in an XEmbed tray.
#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIM_SETFOCUS 0x00000003u
#define NIM_SETVERSION 0x00000004u

#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u
#define NIF_STATE 0x00000008u
#define NIF_INFO 0x00000010u
#define NIF_GUID 0x00000020u
#define NIF_REALTIME 0x00000040u
#define NIF_SHOWTIP 0x00000080u

#define NIIF_NONE 0x00000000u
#define NIIF_INFO 0x00000001u
#define NIIF_WARNING 0x00000002u
#define NIIF_ERROR 0x00000003u
#define NIIF_USER 0x00000004u
#define NIIF_ICON_MASK 0x0000000Fu
#define NIIF_NOSOUND 0x00000010u
#define NIIF_LARGE_ICON 0x00000020u
#define NIIF_RESPECT_QUIET_TIME 0x00000080u

#define NIS_HIDDEN 0x00000001u
#define NIS_SHAREDICON 0x00000002u

#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
typedef NOTIFYICONDATAW* PNOTIFYICONDATAW;

// NIM_ADD fails for a (hWnd, uID) already present, NIM_MODIFY, NIM_DELETE,
// NIM_SETFOCUS and NIM_SETVERSION for one that is not. ADD and MODIFY take
// the members uFlags names (NIF_MESSAGE, NIF_ICON, NIF_TIP, NIF_INFO,
// NIF_STATE under dwStateMask); texts are cut to their arrays' sizes.
// FALSE with ERROR_INVALID_PARAMETER for null data or an unknown message,
// ERROR_ALREADY_EXISTS or ERROR_NOT_FOUND for the key conditions above.
WINBASEAPI BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

// Test interface: the icons present, in the order they were added.
struct JovTrayIcon {
    HWND hWnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    std::wstring tip;
    std::wstring info;
    std::wstring infoTitle;
    DWORD infoFlags = 0;
    HICON icon = nullptr;
    DWORD state = 0;
    UINT version = 0;
};
WINBASEAPI std::vector<JovTrayIcon> JovTrayIcons();
