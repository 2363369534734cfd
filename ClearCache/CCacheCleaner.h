// What JOVClearCache does: clears the browser engine's cache and page data
// in the program folder's "Cache/" once the clients that use them have
// ended.
//
// A client takes the folder "Cache/<n>" (n from 1 to 99) together with the
// named mutex "JOVGAMESCEFROOTCACHEPATH<n>" and keeps both until it ends. The
// cleaner waits for that mutex (a client that dies leaves it abandoned, which
// counts as ended), clears the folder while it owns it - a client starting
// meanwhile sees the name taken and uses the next folder - and lets it go.
// The overflow folder "Cache/0", which clients share without a mutex, and
// anything in "Cache/" that is not such a folder are left alone.
//
// Clearing removes the page engine's cache, what the engine fetches again
// by itself: what the folder "cache" of each "WebKit" data folder holds (its
// HTTP cache, the pages' cache storage, and what else the engine keeps as
// cache), but the sites' HSTS list there, which is no cache. Everything else
// stays, since it is the player's state rather than cache: the cookie stores
// (the engine's "WebKit/cookies.sqlite", the HTTP kit's "Cookies"), so the
// operator's pages stay logged in and keep the player's choices; the pages'
// local storage and IndexedDB ("WebKit/storage"), and the like. Links are
// removed as links, never followed.
#pragma once

#include "windows.h"

#include <filesystem>
#include <string>

class CCacheCleaner {
public:
    // The argument the client starts the cleaner with.
    static constexpr const wchar_t* kClientArgument = L"Q7gamesClient";
    // The client's name for the mutex of its cache folder, followed by the number.
    static constexpr const wchar_t* kCacheMutexPrefix = L"JOVGAMESCEFROOTCACHEPATH";
    static constexpr int kLastCacheNumber = 99;
    // How long the clients are waited for, all folders together.
    static constexpr DWORD kDefaultWaitMs = 60000;

    // `programFolder` ends with a separator or not.
    explicit CCacheCleaner(std::wstring programFolder, DWORD waitMs = kDefaultWaitMs);

    // Clears every cache folder once its client has ended. The number of
    // folders left as they were: still in use when the wait ran out, or not
    // wholly cleared.
    int Run();
    // Of the last Run: the folders left because their client still ran, and
    // those whose cache could not all be removed.
    int InUse() const { return m_inUse; }
    int Failed() const { return m_failed; }

    // Removes the engine's cache below `folder` (a client's cache folder)
    // and keeps the rest; false when something could not be removed.
    static bool ClearFolder(const std::filesystem::path& folder);

private:
    std::filesystem::path m_cacheRoot;
    DWORD m_waitMs;
    int m_inUse = 0;
    int m_failed = 0;
};
