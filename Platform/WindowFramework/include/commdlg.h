// The system's file-open dialog (GetOpenFileNameW) as a window of the
// framework, so that automation answers it as a user would.
//
// It differs from its Windows namesake in what is shown: the dialog is a
// headless modal window of class "#32770" titled with lpstrTitle ("Open"
// when none), with the edit "filename" (the path typed by the user), the
// label "filter" (lpstrFilter's first description) and the buttons "okbtn"
// and "cancelbtn"; there is no folder browsing. "okbtn" with
// OFN_FILEMUSTEXIST refuses a path that is not an existing file (the
// dialog stays and "error" shows why), OFN_PATHMUSTEXIST one whose folder
// does not exist; a path longer than nMaxFile - 1 is refused as well.
// OFN_ALLOWMULTISELECT is not offered.
//
// On a desktop (called on its UI thread) a person gets the desktop's own
// file chooser instead, modal over hwndOwner, with lpstrFilter's filters
// (nFilterIndex the first one shown), lpstrFile's folder or else
// lpstrInitialDir, and lpstrTitle. The dialog above still exists, out of
// sight, for automation: whichever is answered first decides and the other
// goes. A file chosen there meets the same rules as a typed one (a path the
// rules refuse leaves the chooser open, with the desktop's bell).
#pragma once

#include "DuiLib/UIDefine.h"
#include "windows.h"

#define OFN_READONLY 0x00000001
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of description and pattern, each NUL-ended, then a NUL
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;     // in: the proposed name; out: the chosen path
    DWORD nMaxFile;       // characters of lpstrFile, its NUL included
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW;

// Modal over hwndOwner (may be null). TRUE with the chosen path in
// lpstrFile (and nFileOffset / nFileExtension set) after "okbtn"; FALSE
// when the dialog is cancelled or closed, or the arguments are unusable.
DUILIB_API BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
