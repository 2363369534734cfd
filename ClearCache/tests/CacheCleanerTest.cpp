// The cache cleaner on a program folder of its own: what it clears and what
// it keeps, that a cache folder whose client still runs is left alone until
// the client lets it go, and that the player is told what was left and gets
// the client back.
#include "CCacheCleaner.h"
#include "ClearCacheApp.h"
#include "ChildProcessLines.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::Write;

class CacheCleanerTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        program_ = P("program");
        fs::create_directories(program_);
    }
    // A file at `relative` below the program folder, with its folders.
    std::string Put(const std::string& relative, const std::string& text = "x") {
        const std::string path = program_ + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        Write(path, text);
        return path;
    }
    // A cache folder as a client on a desktop leaves it: the HTTP kit's
    // cookies, and the page engine's data folder with its cookie store, the
    // pages' stored data and its cache.
    void FillCache(int number) {
        const std::string data = "Cache/" + std::to_string(number) + "/Data/";
        Put(data + "Cookies", "{\"cookies\":[]}");
        Put(data + "WebKit/cookies.sqlite", "SQLite format 3");
        Put(data + "WebKit/localstorage/http_jovgames.test_0.localstorage", "choices");
        Put(data + "WebKit/databases/indexeddb/v1/http_jovgames.test_0/IndexedDB.sqlite3", "saves");
        Put(data + "WebKit/storage/salt", "salt");
        Put(data + "WebKit/cache/hsts-storage.sqlite", "HTTPS only");
        Put(data + "WebKit/cache/WebKitCache/Version 17/Records/0/Resource/1", "cached page");
        Put(data + "WebKit/cache/CacheStorage/salt", "cache storage");
        Put(data + "WebKit/cache/cached-page", "a page");
    }
    // What the player keeps of a cache folder.
    std::vector<std::string> State(int number) const {
        const std::string data = "Cache/" + std::to_string(number) + "/Data/";
        return {data + "Cookies", data + "WebKit/cookies.sqlite",
                data + "WebKit/localstorage/http_jovgames.test_0.localstorage",
                data + "WebKit/databases/indexeddb/v1/http_jovgames.test_0/IndexedDB.sqlite3",
                data + "WebKit/storage/salt", data + "WebKit/cache/hsts-storage.sqlite"};
    }
    bool Cleared(int number) const {
        for (const std::string& kept : State(number))
            if (!Exists(program_ + "/" + kept)) return false;
        const std::string cache = program_ + "/Cache/" + std::to_string(number) + "/Data/WebKit/cache/";
        return !Exists(cache + "WebKitCache") && !Exists(cache + "CacheStorage") && !Exists(cache + "cached-page");
    }
    std::wstring Folder() const { return fs::path(program_).wstring(); }
    // A client in the program folder that tells each start ("start " and its
    // arguments) on a FIFO. The FIFO open for reading and writing (so the
    // script never blocks on opening it), or -1.
    int PutClientTellingStarts() {
        const std::string fifo = P("starts");
        if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
        Put("JOVClient", "#!/bin/sh\necho \"start $*\" > '" + fifo + "'\n");
        fs::permissions(program_ + "/JOVClient", fs::perms::owner_all);
        return ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    }

    std::string program_;
};

TEST_F(CacheCleanerTest, RemovesTheEnginesCacheOfEveryClientFolderAndKeepsThePlayersState) {
    FillCache(1);
    FillCache(2);
    FillCache(99);
    // A browser with a storage folder of its own keeps it beside "Data".
    Put("Cache/2/Data1734000000/WebKit/cache/WebKitCache/x");
    const std::string ownCookies = Put("Cache/2/Data1734000000/WebKit/cookies.sqlite");
    // A folder named "cache" that is not the engine's stays.
    const std::string notTheEngines = Put("Cache/1/Data/cache/keep");
    // Not a client's cache folder: left alone.
    const std::vector<std::string> others = {"Cache/0/Data/WebKit/cache/x", "Cache/100/Data/WebKit/cache/x",
                                             "Cache/01/Data/WebKit/cache/x", "Cache/abc/Data/WebKit/cache/x",
                                             "Cache/notes.txt"};
    for (const std::string& other : others) Put(other);
    // A link inside is removed as a link (what it points to stays), and a
    // link named as the cache is never followed.
    const std::string outside = Put("outside/keep.txt");
    fs::create_directory_symlink(program_ + "/outside", program_ + "/Cache/1/Data/WebKit/cache/linked");
    fs::create_directories(program_ + "/Cache/3/Data/WebKit");
    fs::create_directory_symlink(program_ + "/outside", program_ + "/Cache/3/Data/WebKit/cache");

    CCacheCleaner cleaner(Folder(), 1000);
    EXPECT_EQ(0, cleaner.Run());
    EXPECT_EQ(0, cleaner.InUse());
    EXPECT_EQ(0, cleaner.Failed());

    for (int number : {1, 2, 99}) EXPECT_TRUE(Cleared(number)) << number;
    EXPECT_FALSE(Exists(program_ + "/Cache/2/Data1734000000/WebKit/cache/WebKitCache"));
    EXPECT_TRUE(Exists(ownCookies));
    EXPECT_TRUE(Exists(notTheEngines));
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(Exists(program_ + "/Cache/3/Data/WebKit/cache")) << "a link is not the engine's folder";
    for (const std::string& other : others) EXPECT_TRUE(Exists(program_ + "/" + other)) << other;
    // Nothing to clear is no failure.
    EXPECT_EQ(0, CCacheCleaner(Folder(), 1000).Run());
    fs::remove_all(program_ + "/Cache");
    EXPECT_EQ(0, CCacheCleaner(Folder(), 1000).Run());
}

// A client holds its folder's mutex while it runs (here a thread of the
// test): the folder is left while it is held, the others are cleared, and
// once the client lets it go the folder is cleared too.
TEST_F(CacheCleanerTest, AFolderWhoseClientRunsIsLeftUntilTheClientEnds) {
    FillCache(1);
    FillCache(2);
    std::latch held(1), ended(1);
    std::thread client([&] {
        HANDLE mutex = ::CreateMutexW(nullptr, TRUE, L"JOVGAMESCEFROOTCACHEPATH1");
        held.count_down();
        ended.wait();
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    });
    held.wait();

    CCacheCleaner busy(Folder(), 200);
    EXPECT_EQ(1, busy.Run());
    EXPECT_EQ(1, busy.InUse());
    EXPECT_TRUE(Exists(program_ + "/Cache/1/Data/WebKit/cache/WebKitCache")) << "in use: untouched";
    EXPECT_TRUE(Cleared(2));

    // The client ends while the cleaner waits for it (or before).
    int left = -1;
    std::thread cleaner([&] { left = CCacheCleaner(Folder(), 60000).Run(); });
    ended.count_down();
    client.join();
    cleaner.join();
    EXPECT_EQ(0, left);
    EXPECT_TRUE(Cleared(1));
}

// After clearing, the client the player's "Clear Cache" closed starts again
// (here a script that tells its start on a FIFO); what could not be cleared
// is told first, with the reason.
TEST_F(CacheCleanerTest, TheClientComesBackAndThePlayerIsToldWhatWasLeft) {
    const int starts = PutClientTellingStarts();
    ASSERT_GE(starts, 0);
    jov::testing::LineReader lines(starts);
    struct Case {
        const char* what;
        bool holdFolder;   // a client still runs on folder 1
        int exitCode;
        std::wstring told;  // the text id the player gets (no languages loaded)
    };
    const Case cases[] = {
        {"everything cleared", false, 0, L""},
        {"a client still runs", true, 1, L"id_clear_cache_in_use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(program_ + "/Cache");
        FillCache(1);
        std::latch held(1), done(1);
        std::thread client([&] {
            // That client holds its single-instance name too: the new one starts beside it.
            HANDLE mutex = c.holdFolder ? ::CreateMutexW(nullptr, TRUE, L"JOVGAMESCEFROOTCACHEPATH1") : nullptr;
            HANDLE instance = c.holdFolder ? ::CreateMutexW(nullptr, TRUE, L"JOVGAMES202412") : nullptr;
            held.count_down();
            done.wait();
            for (HANDLE handle : {mutex, instance}) {
                if (handle == nullptr) continue;
                ::ReleaseMutex(handle);
                ::CloseHandle(handle);
            }
        });
        held.wait();
        std::vector<std::wstring> told;
        const int code = jovclearcache::ClearAndRestart(Folder(), 100, [&](const std::wstring& text) {
            told.push_back(text);
            // The client comes only once the player has read the box.
            EXPECT_EQ("", lines.ReadLine(std::chrono::milliseconds(0)));
        });
        EXPECT_EQ("start ", lines.ReadLine(std::chrono::seconds(30))) << "started, without arguments";
        done.count_down();
        client.join();
        EXPECT_EQ(c.exitCode, code);
        EXPECT_EQ(c.told.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.told}, told);
        for (const std::string& kept : State(1)) EXPECT_TRUE(Exists(program_ + "/" + kept)) << kept;
        EXPECT_EQ(c.holdFolder, Exists(program_ + "/Cache/1/Data/WebKit/cache/WebKitCache"));
    }
    ::close(starts);
}

// The client that closed for the clearing lets its cache folder go before its
// process ends, and keeps its single-instance mutex until then. The cleaner
// starts the client again only after that, and without holding the name
// itself: otherwise the new client takes itself for a second one and does
// not log in by itself.
TEST_F(CacheCleanerTest, TheClientStartsAgainOnlyOnceTheClosingClientHasEnded) {
    const int starts = PutClientTellingStarts();
    ASSERT_GE(starts, 0);
    jov::testing::LineReader lines(starts);
    FillCache(1);

    std::latch held(1), cacheLetGo(1), ended(1);
    std::thread closing([&] {
        HANDLE instance = ::CreateMutexW(nullptr, TRUE, L"JOVGAMES202412");
        HANDLE cache = ::CreateMutexW(nullptr, TRUE, L"JOVGAMESCEFROOTCACHEPATH1");
        held.count_down();
        cacheLetGo.wait();
        ::ReleaseMutex(cache);
        ::CloseHandle(cache);
        ended.wait();
        ::ReleaseMutex(instance);
        ::CloseHandle(instance);
    });
    held.wait();
    int code = -1;
    std::thread cleaner([&] { code = jovclearcache::ClearAndRestart(Folder(), 60000, nullptr); });
    cacheLetGo.count_down();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Cleared(1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Cleared(1));
    EXPECT_EQ("", lines.ReadLine(std::chrono::milliseconds(300))) << "started while the closing client still ran";
    ended.count_down();
    closing.join();
    EXPECT_EQ("start ", lines.ReadLine(std::chrono::seconds(30)));
    cleaner.join();
    EXPECT_EQ(0, code);
    HANDLE left = ::OpenMutexW(SYNCHRONIZE, FALSE, L"JOVGAMES202412");
    EXPECT_EQ(nullptr, left) << "the cleaner let the name go";
    if (left != nullptr) ::CloseHandle(left);
    ::close(starts);
}

}  // namespace
