// Path helpers of the shell's light-weight library. Both '\' and '/' are
// separators (paths of this subset may be written either way); the text is
// only edited, never looked up, except by PathFileExistsW.
#pragma once

#include "WinDef.h"

// Removes the last element and the separator before it, keeping a root:
// "C:\a\b.exe" -> "C:\a", "C:\a" -> "C:\", "/a/b" -> "/a", "/a" -> "/",
// "b.exe" -> "", "C:\a\" -> "C:\a". TRUE when something was removed (FALSE
// for a root, an empty or a null path).
WINBASEAPI BOOL PathRemoveFileSpecW(LPWSTR path);
// TRUE when a file or folder exists at the path (GetFileAttributesW's rules).
WINBASEAPI BOOL PathFileExistsW(LPCWSTR path);
