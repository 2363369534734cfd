// Unpacks the installer's payload with the archive kit: an archive whose
// entries would land outside the destination is refused whole before
// anything is written; folders missing for a file are made; entries are
// unpacked whatever attribute bits they carry (archives made on Linux carry
// none of the DOS ones); an existing file of an entry's name is replaced.
#pragma once

#include "windows.h"

#include <atomic>
#include <string>

// Posted to the window that follows an installation (WM_USER based).
#define WM_INSTALL_RANGE (WM_USER + 100)     // wParam: the archive's entry count
#define WM_INSTALL_PROGRESS (WM_USER + 101)  // wParam: entries handled so far (1 for the first)
#define WM_INSTALL_SUCCESS (WM_USER + 102)
#define WM_INSTALL_FAILED (WM_USER + 103)

class CVYLZip {
public:
    // 1 when every entry of `archive` was unpacked below `destination`, else 0.
    // Posts WM_INSTALL_RANGE, then WM_INSTALL_PROGRESS per entry, to `window`.
    // `cancel`, when given, stops the extraction between entries (result 0).
    static int UnZipFile(HWND window, const wchar_t* archive, const wchar_t* destination,
                         const std::atomic<bool>* cancel = nullptr);
    // The same without messages.
    static int UnZipFile(const wchar_t* archive, const wchar_t* destination);
};
