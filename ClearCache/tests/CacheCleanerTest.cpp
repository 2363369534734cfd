// The cache cleaner on a program folder of its own: what it clears and what
// it keeps, and that a cache folder whose client still runs is left alone
// until the client lets it go.
#include "CCacheCleaner.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using jov::testing::Exists;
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
    // A cache folder as a client leaves it: cookies, the engine's cache and
    // stored page data.
    void FillCache(int number) {
        const std::string data = "Cache/" + std::to_string(number) + "/Data/";
        Put(data + "Cookies", "{\"cookies\":[]}");
        Put(data + "Cache/data_0");
        Put(data + "Local Storage/leveldb/000003.log");
        Put(data + "IndexedDB/https_jovgames.test_0.indexeddb.leveldb/CURRENT");
        Put("Cache/" + std::to_string(number) + "/GPUCache/index");
    }
    bool Cleared(int number) {
        const std::string root = program_ + "/Cache/" + std::to_string(number);
        return Exists(root + "/Data/Cookies") && !Exists(root + "/Data/Cache") && !Exists(root + "/Data/Local Storage") &&
               !Exists(root + "/Data/IndexedDB") && !Exists(root + "/GPUCache") && Exists(root);
    }
    std::wstring Folder() const { return fs::path(program_).wstring(); }

    std::string program_;
};

TEST_F(CacheCleanerTest, ClearsTheCacheAndPageDataOfEveryClientFolderButKeepsTheCookies) {
    FillCache(1);
    FillCache(2);
    FillCache(99);
    // Not a client's cache folder: left alone.
    for (const char* other : {"Cache/0/Data/Cache/data_0", "Cache/100/x", "Cache/01/x", "Cache/abc/x", "Cache/notes.txt"})
        Put(other);
    // A link inside is removed as a link; what it points to stays.
    const std::string outside = Put("outside/keep.txt");
    fs::create_directory_symlink(program_ + "/outside", program_ + "/Cache/1/Data/linked");
    const std::string cookieFolder = Put("Cache/2/Data/Partitions/site/Cookies");

    EXPECT_EQ(0, CCacheCleaner(Folder(), 1000).Run());

    for (int number : {1, 2, 99}) EXPECT_TRUE(Cleared(number)) << number;
    EXPECT_FALSE(Exists(program_ + "/Cache/1/Data/linked"));
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(Exists(cookieFolder)) << "cookies below the data folder stay too";
    for (const char* other : {"Cache/0/Data/Cache/data_0", "Cache/100/x", "Cache/01/x", "Cache/abc/x", "Cache/notes.txt"})
        EXPECT_TRUE(Exists(program_ + "/" + other)) << other;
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

    EXPECT_EQ(1, CCacheCleaner(Folder(), 200).Run());
    EXPECT_TRUE(Exists(program_ + "/Cache/1/Data/Cache/data_0")) << "in use: untouched";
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

}  // namespace
