// The system's folder browser (SHBrowseForFolderW) as a window of the
// framework, so that automation answers it as a user would.
//
// It differs from its Windows namesake in what is shown: the browser is a
// headless modal window of class "#32770" titled "Browse For Folder", with the
// label "title" (lpszTitle), the label "status" (shown with BIF_STATUSTEXT),
// the edit "folder" (the folder typed by the user, proposed from lParam when
// it names one), the label "error" and the buttons "okbtn" and "cancelbtn";
// there is no tree to browse. "okbtn" refuses a path that is not an existing
// folder (the browser stays and "error" says why). The item list it returns
// is the chosen path itself: read it with SHGetPathFromIDListW and free it
// with CoTaskMemFree, as on Windows. pidlRoot and lpfn are not used.
//
// On a desktop (called on its UI thread) a person gets the desktop's own
// folder chooser instead, modal over hwndOwner, titled lpszTitle and open
// at the proposed folder. The browser above still exists, out of sight, for
// automation: whichever is answered first decides and the other goes.
#pragma once

#include "DuiLib/UIDefine.h"
#include "ObjBase.h"
#include "windows.h"

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_STATUSTEXT 0x00000004
#define BIF_NEWDIALOGSTYLE 0x00000040

struct JovItemIdList;  // opaque: a chosen folder
typedef JovItemIdList* PIDLIST_ABSOLUTE;
typedef const JovItemIdList* PCIDLIST_ABSOLUTE;
typedef PIDLIST_ABSOLUTE LPITEMIDLIST;

typedef struct _browseinfoW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;  // MAX_PATH characters: the chosen folder's own name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    void* lpfn;
    LPARAM lParam;  // here: the proposed folder (LPCWSTR), or 0
    int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;

// Modal over hwndOwner (may be null). The chosen folder after "okbtn";
// null when the browser is cancelled or closed, or the argument is unusable.
DUILIB_API PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi);
// Copies the folder of `pidl` into `path` (MAX_PATH characters). FALSE
// for a null list or a folder too long for the buffer.
DUILIB_API BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path);
