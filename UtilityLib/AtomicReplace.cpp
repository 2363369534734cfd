#include "AtomicReplace.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace jovfiles {

bool ReplaceFileContent(const std::wstring& path, const std::string& content, bool flush) {
    static std::atomic<unsigned> s_counter{0};
    const std::wstring temp = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(s_counter.fetch_add(1)) + L".tmp";
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
        DWORD written = 0;
        ok = ::WriteFile(file, content.data() + done, chunk, &written, nullptr) != FALSE && written == chunk;
        done += written;
    }
    if (flush) ok = ::FlushFileBuffers(file) != FALSE && ok;
    ok = ::CloseHandle(file) != FALSE && ok;
    ok = ok && ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace jovfiles
