/*
 * Returns the override folder when one is set and otherwise asks FileOps, with a mutex guarding
 * the override.
 */
#include "UsersProgramFolder.h"

#include "FileOps.h"

#include <mutex>

namespace UsersProgramFolder {

namespace {
std::mutex g_mutex;
std::wstring g_override;
}  // namespace

std::wstring Get() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    return FileOps::GetCurrentDir();
}

void SetForTesting(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = folder;
    // "/tmp/a" becomes "/tmp/a/", while "" stays empty, which Get reads as no override.
    if (!g_override.empty() && g_override.back() != L'/' && g_override.back() != L'\\') g_override += L'/';
}

}  // namespace UsersProgramFolder
