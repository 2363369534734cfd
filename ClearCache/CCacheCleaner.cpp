#include "CCacheCleaner.h"

#include "CLogger.h"

#include <chrono>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kTag = "CCacheCleaner";
// The page engine's cache: this folder of its data folder.
constexpr const char* kEngineFolder = "WebKit";
constexpr const char* kEngineCache = "cache";
// What the engine keeps among its caches but is no cache: the sites' HSTS
// list ("use only HTTPS"), with its journal files. Forgetting it would let
// the next visit go out in plain HTTP.
constexpr const char* kKeptInEngineCache = "hsts-storage.sqlite";

std::shared_ptr<spdlog::logger> Log() { return CLogger::get("JOVClearCache"); }

// The number of a folder named "1" to "99"; 0 for any other name.
int CacheNumber(const std::string& name) {
    if (name.empty() || name.size() > 2 || name[0] == '0') return 0;
    int number = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number <= CCacheCleaner::kLastCacheNumber ? number : 0;
}

// Removes `path` and all below it, links as links. True when it is gone.
bool RemoveWhole(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        LOGGER_WARN(Log(), CLogger::getOutPutMsg("cannot remove {}: {}"), kTag, path.string(), error.message());
        return false;
    }
    return true;
}

// Empties the engine's cache folder but for what is kept. True when nothing failed.
bool ClearEngineCache(const std::filesystem::path& cache) {
    bool whole = true;
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(cache, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) {
        LOGGER_WARN(Log(), CLogger::getOutPutMsg("cannot read {}: {}"), kTag, cache.string(), error.message());
        return false;
    }
    for (const std::filesystem::path& entry : entries) {
        if (entry.filename().string().rfind(kKeptInEngineCache, 0) == 0) continue;
        if (!RemoveWhole(entry)) whole = false;
    }
    return whole;
}

// Looks for the engine's cache below `folder` (real folders only: links are
// never followed) and empties it. True when nothing failed.
bool ClearBelow(const std::filesystem::path& folder) {
    bool whole = true;
    std::error_code error;
    std::vector<std::filesystem::path> folders;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (std::filesystem::is_directory(it->symlink_status(statusError)) && !statusError) folders.push_back(it->path());
    }
    if (error) {
        LOGGER_WARN(Log(), CLogger::getOutPutMsg("cannot read {}: {}"), kTag, folder.string(), error.message());
        return false;
    }
    for (const std::filesystem::path& child : folders) {
        if (child.filename() == kEngineCache && folder.filename() == kEngineFolder) {
            if (!ClearEngineCache(child)) whole = false;
        } else if (!ClearBelow(child)) {
            whole = false;
        }
    }
    return whole;
}

}  // namespace

CCacheCleaner::CCacheCleaner(std::wstring programFolder, DWORD waitMs)
    : m_cacheRoot(std::filesystem::path(programFolder) / "Cache"), m_waitMs(waitMs) {}

bool CCacheCleaner::ClearFolder(const std::filesystem::path& folder) { return ClearBelow(folder); }

int CCacheCleaner::Run() {
    m_inUse = 0;
    m_failed = 0;
    std::error_code error;
    std::vector<int> numbers;
    for (std::filesystem::directory_iterator it(m_cacheRoot, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::file_status status = it->symlink_status(error);
        if (error || !std::filesystem::is_directory(status)) continue;
        if (const int number = CacheNumber(it->path().filename().string())) numbers.push_back(number);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitMs);
    int left = 0;
    for (int number : numbers) {
        const std::wstring name = kCacheMutexPrefix + std::to_wstring(number);
        HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex == nullptr) {
            LOGGER_WARN(Log(), CLogger::getOutPutMsg("the mutex of cache folder {} cannot be had: error {}"), kTag,
                        number, ::GetLastError());
            ++left;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const DWORD wait =
            now >= deadline ? 0
                            : static_cast<DWORD>(
                                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        const DWORD waited = ::WaitForSingleObject(mutex, wait);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            LOGGER_WARN(Log(), CLogger::getOutPutMsg("cache folder {} is still in use: left as it is"), kTag, number);
            ::CloseHandle(mutex);
            ++left;
            ++m_inUse;
            continue;
        }
        if (ClearFolder(m_cacheRoot / std::to_string(number))) {
            LOGGER_INFO(Log(), CLogger::getOutPutMsg("cache folder {} cleared"), kTag, number);
        } else {
            ++left;
            ++m_failed;
        }
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    return left;
}
