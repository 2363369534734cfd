/*
 * Builds the new content in a uniquely named file next to the target and then renames it over the
 * target, so the rename stays within one folder. The first failing step clears `ok` and fixes
 * `error`, and the steps after it are skipped. Once the temporary file is open, its handle is
 * closed on every path before the rename or the clean-up.
 */
#include "AtomicReplace.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace jovfiles {

namespace {

// The rename lives in the folder's own data: without flushing it a power
// loss can bring the old file back.
bool FlushFolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    // A bare file name means the current folder. A slash at index 0 means the root, where substr
    // would give an empty name.
    const std::wstring folder = slash == std::wstring::npos ? L"." : slash == 0 ? L"/" : path.substr(0, slash);
    // Opening a folder rather than a file needs FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = ::CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::FlushFileBuffers(h) != FALSE;
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(h);
    if (!ok) ::SetLastError(error);
    return ok;
}

}  // namespace

bool ReplaceFileContent(const std::wstring& path, const std::string& content, bool flush) {
    static std::atomic<unsigned> s_counter{0};
    // The process id keeps processes apart and the counter keeps calls within one process apart:
    // the first call in process 812 for "a.txt" uses "a.txt.812-0.tmp".
    const std::wstring temp = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(s_counter.fetch_add(1)) + L".tmp";
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, ::OwnerOnlySecurity(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        // WriteFile takes a 32-bit length, so 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
        DWORD written = 0;
        ok = ::WriteFile(file, content.data() + done, chunk, &written, nullptr) != FALSE && written == chunk;
        done += written;
    }
    if (flush) ok = ok && ::FlushFileBuffers(file) != FALSE;
    DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(file) && ok) {
        ok = false;
        error = ::GetLastError();
    }
    if (ok && !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        error = ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        ::SetLastError(error);  // the caller reports why, not the clean-up's result
        return false;
    }
    if (flush && !FlushFolderOf(path)) return false;
    return true;
}

}  // namespace jovfiles
