// Path text helpers (Shlwapi.h).
#include "Shlwapi.h"

#include "FileAPI.h"

#include <cwchar>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Characters that stay whatever is removed: "C:\" (or "C:/"), "C:", or one
// leading separator.
size_t RootLength(const wchar_t* path, size_t length) {
    bool drive = length >= 2 && path[1] == L':' &&
                 ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (drive) return length >= 3 && IsSeparator(path[2]) ? 3 : 2;
    return length >= 1 && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (path == nullptr) return FALSE;
    size_t length = std::wcslen(path);
    if (length == 0) return FALSE;
    size_t root = RootLength(path, length);
    size_t cut = root;
    for (size_t i = length; i > root; --i) {
        if (IsSeparator(path[i - 1])) {
            cut = i - 1;
            break;
        }
    }
    // A separator at the root's end is part of the root, not a cut point.
    if (cut < root) cut = root;
    if (cut >= length) return FALSE;
    path[cut] = L'\0';
    return TRUE;
}

BOOL PathFileExistsW(LPCWSTR path) {
    if (path == nullptr) return FALSE;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}
