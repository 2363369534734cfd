// The shared game list file: first use, its forms on disk, the single-entry
// operations, and the lock that lets threads and processes update it at once
// without losing a write.
#include "FileOps.h"
#include "CGameRecordsJson.h"
#include "CLogger.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "Q7DownConfigUtils.h"
#include "TempFolder.h"

#include <windows.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jov::testing;
using Clock = std::chrono::steady_clock;

// Builds a list entry whose text fields derive from its arguments, so Entry(3, "A") called twice
// gives equal entries. State 2 is the baseline: tests set it to 5 to see which entry a write
// reached. Fields not set here, md5 among them, keep their defaults, and one damage case below
// relies on md5 being empty.
AllGameConfigInfoModel Entry(int32_t id, const std::string& name) {
    AllGameConfigInfoModel e;
    e.game_id = id;
    e.game_name = name;
    e.state = 2;
    e.version_code = 3;
    e.version = "1.0." + std::to_string(id);
    e.user_select_path = "/games/";
    e.game_folder = "/games/Q7Games/" + name;
    return e;
}

// Points the process-wide program folder at a test folder, so the list, its lock and the game
// records are created there. The tests act through Q7DownConfigUtils and check through helpers
// that read the disk directly. That separation matters because a read through Q7DownConfigUtils
// can itself create or repair the list.
class GameStoreListTest : public TempFolderTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        // The trailing slash is needed because paths are built by plain concatenation, as in
        // program_ + "Users/shared/list.data".
        program_ = P("prog") + "/";
        // SetProgramFolder hands back the folder it replaces; it is kept because the setting
        // outlives this test and TearDown must restore it.
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(program_));
        // Several tests wait for or count log messages, so no level may be filtered out. The level
        // belongs to the shared logger, which is why TearDown raises it again.
        CLogger::get()->set_level(spdlog::level::trace);
    }
    void TearDown() override {
        CLogger::get()->set_level(spdlog::level::warn);
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    std::string ListPath() const { return program_ + "Users/shared/list.data"; }
    std::string LockPath() const { return ListPath() + ".lock"; }
    // Puts raw text in place without the list code, so no records or lock come with it. It must
    // return void because of ASSERT_TRUE, and a failure there leaves only this helper, not the
    // calling test.
    void WriteList(const std::string& text) {
        ASSERT_TRUE(Q7DownConfigUtils::CreateDirectoryRecursive(std::wstring(W(program_ + "Users/shared"))));
        Write(ListPath(), text);
    }
    // Widens byte by byte, without decoding UTF-8, so it is right for ASCII paths only. SetUp uses
    // the real converter for the program folder.
    static std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
    // The list file as it is now; it must parse whole.
    std::vector<AllGameConfigInfoModel> ParsedFile() const {
        // Reads the bytes on disk without the lock and without triggering a repair. A parse
        // failure is recorded but does not stop the caller, so tests assert the size before they
        // index into the result.
        std::vector<AllGameConfigInfoModel> list;
        std::string error;
        EXPECT_TRUE(CGameRecordsJson::GameListFromText(Read(ListPath()), list, &error)) << error;
        return list;
    }

    // The path relative to the test folder, for the folder's helpers.
    std::string Rel(const std::string& path) const { return path.substr(P("").size()); }
    // Removes the list file and puts something else in its place.
    static void Replace(const std::string& path, const std::function<void()>& make) {
        // The old entry must go first, since mkfifo, mkdir and symlink fail on a path that exists.
        // remove_all also handles a folder, and removes a link rather than its target.
        std::filesystem::remove_all(path);
        make();
    }
    // Returns bare file names as a set, so the order of the directory listing does not matter.
    // With the error code overload a folder that cannot be opened gives an empty set, so an empty
    // result alone does not prove that the folder exists.
    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
        return names;
    }

    // A folder where the lock file belongs.
    void MakeFolderForLock() { ASSERT_EQ(0, ::mkdir(LockPath().c_str(), 0755)); }

    std::string program_;
};

// A first read creates the folders and a file of zero bytes, and that file counts as an empty
// list. Compare the "cut to nothing" case below, where game records exist and the same empty file
// is treated as damage.
TEST_F(GameStoreListTest, FreshInstallCreatesAnEmptyList) {
    EXPECT_EQ(program_ + "Users/shared/list.data", Q7DownConfigUtils::GetAllGamesListConfigPath());
    // Asking for the path has created nothing yet; the read on the next line does.
    EXPECT_FALSE(Exists(ListPath()));
    EXPECT_TRUE(Q7DownConfigUtils::GetAllGameConfigArray().empty());
    ASSERT_TRUE(IsDirectory(program_ + "Users/shared"));
    ASSERT_TRUE(Exists(ListPath()));
    EXPECT_EQ("", Read(ListPath()));
    // An id that is not listed yields a model with game_id -1, not an error. Callers therefore
    // have to compare the id before using the other fields.
    EXPECT_EQ(-1, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(3).game_id);
}

TEST_F(GameStoreListTest, WritesAndReadsTheList) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({});
    // An empty list is stored as an empty object, not as an empty array, and must still read back
    // as no games.
    EXPECT_EQ("{}", Read(ListPath()));
    EXPECT_TRUE(Q7DownConfigUtils::GetAllGameConfigArray().empty());

    AllGameConfigInfoModel a = Entry(3, "Dragon");
    // Larger than 32 bits can hold (4294967295 at most), so a narrowing anywhere on the way to
    // disk and back would change the value.
    a.savebytes = 5000000000LL;
    a.local_path = "/games/Q7Games/Dragon/bin/game.exe";
    Q7DownConfigUtils::UpdateAllGameConfigModel({a, Entry(4, "Tiger")});
    EXPECT_EQ(CGameRecordsJson::GameListToText({a, Entry(4, "Tiger")}), Read(ListPath()));
    auto list = Q7DownConfigUtils::GetAllGameConfigArray();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(5000000000LL, list[0].savebytes);
    EXPECT_EQ(a.local_path, list[0].local_path);
    EXPECT_EQ("Tiger", list[1].game_name);
    EXPECT_EQ("Tiger", Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(4).game_name);
    EXPECT_FALSE(Exists(LockPath())) << "the lock goes with its writer";
    // Nothing but the list and the game records is left beside it (no
    // temporary file); a record per game.
    EXPECT_EQ((std::set<std::string>{"games", "list.data"}), Names(program_ + "Users/shared"));
    EXPECT_EQ((std::set<std::string>{"3.json", "4.json"}), Names(program_ + "Users/shared/games"));
}

// Pins down the small helpers, including their less obvious results: readFile ends each line with
// a newline even where the file had none, so "a\nb" comes back as "a\nb\n", and a missing file
// reads as empty text.
TEST_F(GameStoreListTest, FileRoutines) {
    File("two", "a\nb");
    EXPECT_EQ("a\nb\n", Q7DownConfigUtils::readFile(P("two")));
    EXPECT_EQ("", Q7DownConfigUtils::readFile(P("missing")));
    EXPECT_TRUE(Q7DownConfigUtils::writeFile(P("w"), "x\ny"));
    EXPECT_EQ("x\ny", Read(P("w")));
    // The second text is shorter than the first, so leftover bytes would show if the file were not
    // truncated.
    EXPECT_TRUE(Q7DownConfigUtils::writeFile(P("w"), "z"));
    EXPECT_EQ("z", Read(P("w")));
    // writeFile does not create missing folders; callers have to create them first.
    EXPECT_FALSE(Q7DownConfigUtils::writeFile(P("no/such/w"), "x"));

    EXPECT_TRUE(Q7DownConfigUtils::CreateDirectoryRecursive(W(P("d1/d2/d3"))));
    EXPECT_TRUE(IsDirectory(P("d1/d2/d3")));
    // Backslashes count as separators too, and a folder that already exists is a success.
    EXPECT_TRUE(Q7DownConfigUtils::CreateDirectoryRecursive(W(P("d1\\d2"))));
    // "two" is a regular file, so no folder can be created beneath it.
    EXPECT_FALSE(Q7DownConfigUtils::CreateDirectoryRecursive(W(P("two/sub"))));

    EXPECT_EQ(7, Q7DownConfigUtils::GetJsonFromAnsi("{\"a\":7}")["a"].get<int>());
    // Text that does not parse raises an exception instead of giving an empty value, so callers
    // must be ready to catch it.
    EXPECT_THROW(Q7DownConfigUtils::GetJsonFromAnsi("{\"a\":"), nlohmann::json::parse_error);
}

TEST_F(GameStoreListTest, UpdateOneReplacesOnlyAnEntryThatIsThere) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(4, "B")});
    AllGameConfigInfoModel changed = Entry(4, "B");
    changed.state = 5;
    changed.local_path = "/x";
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(changed);
    auto list = ParsedFile();
    ASSERT_EQ(2u, list.size());
    // The position is checked as well as the value: the entry is replaced in place, so game 4
    // stays second and game 3 keeps its state of 2.
    EXPECT_EQ(5, list[1].state);
    EXPECT_EQ("/x", list[1].local_path);
    EXPECT_EQ(2, list[0].state);

    const std::string before = Read(ListPath());
    // An update for an unlisted id adds nothing and leaves the bytes unchanged. New games enter
    // through CheckExisDownConfigFile or a write of the whole list.
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(Entry(9, "Nine"));
    EXPECT_EQ(before, Read(ListPath()));
}

// Whatever became of the list file, the next operation keeps it aside,
// rebuilds the list from the per-game records and goes on.
TEST_F(GameStoreListTest, ADamagedListIsKeptAsideAndRebuiltFromTheRecords) {
    const std::string outside = P("elsewhere.data");
    struct Case {
        const char* label;
        std::function<void()> damage;
        // Whether the ".damaged" path must be a link afterwards. When a link stood in for the
        // list, the link itself is set aside, not a copy of what it points to.
        bool asideIsLink;
    };
    const std::vector<Case> cases = {
        {"garbage", [&] { Write(ListPath(), "\x01\x02 not a list at all"); }, false},
        {"cut short", [&] { Write(ListPath(), Read(ListPath()).substr(0, Read(ListPath()).size() / 2)); }, false},
        {"an element without a key",
         [&] {
             // Well-formed JSON that lacks one expected key, which shows that parsing as JSON is
             // not enough. Were the md5 text not found, replace would throw instead of quietly
             // leaving the entry whole.
             std::string lacking = CGameRecordsJson::GameEntryToJson(Entry(4, "B")).dump();
             lacking.replace(lacking.find("\"md5\":\"\","), std::string("\"md5\":\"\",").size(), "");
             Write(ListPath(), "[" + lacking + "]");
         },
         false},
        {"cut to nothing", [&] { Write(ListPath(), ""); }, false},
        {"a link to a device", [&] { Replace(ListPath(), [&] { Link("/dev/zero", Rel(ListPath())); }); }, true},
        {"a link to another list",
         [&] {
             // The target is a valid list, so it can be refused only for being reached through a
             // link. Game 8 turning up in the result would show that the link was read.
             Write(outside, CGameRecordsJson::GameListToText({Entry(8, "Foreign")}));
             Replace(ListPath(), [&] { Link(outside, Rel(ListPath())); });
         },
         true},
        {"a FIFO", [&] { Replace(ListPath(), [&] { ASSERT_EQ(0, ::mkfifo(ListPath().c_str(), 0600)); }); }, false},
        {"a folder", [&] { Replace(ListPath(), [&] { Dir(Rel(ListPath())); }); }, false},
        {"over 16 MiB",
         [&] {
             Write(ListPath(), "[");
             // Extends the file to 16777217 bytes, one more than 16 MiB, without the test having
             // to write them.
             std::filesystem::resize_file(ListPath(), (16u << 20) + 1);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the list, the records and the ".damaged" file of the previous case, so each case
        // is judged on its own leftovers.
        std::filesystem::remove_all(program_ + "Users");
        // Writes 3.json and 4.json along with the list. The damage touches only the list, so these
        // records are what the rebuild works from.
        Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(4, "B")});
        c.damage();
        LogCapture log(CLogger::get());
        GameInfo info;
        info.game_id = 9;
        info.game_name = "Nine";
        info.user_select_path = P("games") + "/";
        info.url_type = Q7_GAME_URL_SINGLE_FILE;
        info.url = "http://127.0.0.1:9/Nine.zip";
        // Registering a game drives the repair from the writing side: the rebuilt games 3 and 4
        // come first and the new game 9 follows them. Had the damaged list simply been taken as
        // empty, only 9 would remain.
        ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(info));
        std::vector<int32_t> ids;
        for (const auto& e : ParsedFile()) ids.push_back(e.game_id);
        EXPECT_EQ((std::vector<int32_t>{3, 4, 9}), ids);
        EXPECT_EQ(9, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(9).game_id);
        EXPECT_EQ(c.asideIsLink, IsLink(ListPath() + ".damaged"));
        EXPECT_TRUE(Exists(ListPath() + ".damaged"));
        EXPECT_EQ(1, static_cast<int>(log.Matching("kept aside as").size()));
        // A further read finds a whole file and must not set anything aside again, so the count of
        // log messages stays at 1.
        EXPECT_EQ(3u, Q7DownConfigUtils::GetAllGameConfigArray().size());
        EXPECT_EQ(1, static_cast<int>(log.Matching("kept aside as").size())) << "logged once";
        // In the device case, which runs earlier, the outside file does not exist yet, so there is
        // nothing to compare.
        if (c.asideIsLink && Exists(outside)) {
            EXPECT_EQ(CGameRecordsJson::GameListToText({Entry(8, "Foreign")}), Read(outside)) << "never followed";
        }
    }
}

// A reader meets the damage first: it gets the rebuilt list, and the file is
// repaired for everyone.
TEST_F(GameStoreListTest, AReaderRepairsADamagedList) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(4, "B")});
    Write(ListPath(), "[{\"game_id\":3,");
    auto list = Q7DownConfigUtils::GetAllGameConfigArray();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("B", list[1].game_name);
    // Checks the disk, not just the returned list: a reader that rebuilt only in memory would pass
    // the lines above and fail here.
    EXPECT_EQ(2u, ParsedFile().size());
    // The broken text is kept byte for byte, so whatever it still holds can be recovered by hand.
    EXPECT_EQ("[{\"game_id\":3,", Read(ListPath() + ".damaged"));
}

// Records follow the list: one per game, gone with the game.
TEST_F(GameStoreListTest, TheGameRecordsFollowTheList) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(4, "B")});
    AllGameConfigInfoModel changed = Entry(4, "B");
    changed.state = 5;
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(changed);
    EXPECT_TRUE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(3));
    EXPECT_EQ(std::set<std::string>{"4.json"}, Names(program_ + "Users/shared/games"));
    std::vector<AllGameConfigInfoModel> record;
    // A record has the same form as the list with a single element, so the list parser reads it.
    // State 5 shows that updating one entry rewrites its record too, without which a later rebuild
    // would bring back old data.
    ASSERT_TRUE(CGameRecordsJson::GameListFromText(Read(program_ + "Users/shared/games/4.json"), record));
    ASSERT_EQ(1u, record.size());
    EXPECT_EQ(5, record[0].state);
    Q7DownConfigUtils::UpdateAllGameConfigModel({});
    EXPECT_TRUE(Names(program_ + "Users/shared/games").empty());
}

// Temporary files of writers killed in the middle are removed by the next
// holder of the lock; other programs' files beside the list are left alone.
TEST_F(GameStoreListTest, TemporaryFilesOfKilledWritersAreRemoved) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A")});
    File("prog/Users/shared/list.data.4242-0.tmp", "[");
    File("prog/Users/shared/list.data.4243-17.tmp", "");
    File("prog/Users/shared/games/3.json.4242-1.tmp", "[");
    // Has the same kind of ending as the files above but another base name. The sweep must match
    // the list's own name, not merely ".tmp".
    File("prog/Users/shared/settings.ini.4242-2.tmp", "keep");
    // The entry is unchanged, so the only effect of interest is that a writer takes the lock and
    // sweeps both folders.
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(Entry(3, "A"));
    EXPECT_EQ((std::set<std::string>{"games", "list.data", "settings.ini.4242-2.tmp"}), Names(program_ + "Users/shared"));
    EXPECT_EQ(std::set<std::string>{"3.json"}, Names(program_ + "Users/shared/games"));
}

TEST_F(GameStoreListTest, DeletingAGameRemovesItsEntriesAndFolder) {
    const std::string root = P("games") + "/";
    AllGameConfigInfoModel a = Entry(3, "A");
    a.user_select_path = root;
    a.game_folder = root + "Q7Games/A";
    ASSERT_TRUE(Q7DownConfigUtils::CreateDirectoryRecursive(W(root + "Q7Games/A/bin")));
    File("games/Q7Games/A/bin/game.exe");
    AllGameConfigInfoModel gone = Entry(4, "B");  // its folder was deleted by hand
    // Game 3 is listed twice on purpose: deleting it must drop both entries, leaving 4 and 5.
    Q7DownConfigUtils::UpdateAllGameConfigModel({a, gone, Entry(5, "C"), a});

    LogCapture log(CLogger::get());
    EXPECT_TRUE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(3));
    EXPECT_FALSE(Exists(root + "Q7Games/A"));
    // Only the game's own folder goes; the Q7Games folder above it may hold other games and must
    // stay.
    EXPECT_TRUE(IsDirectory(root + "Q7Games"));
    EXPECT_TRUE(log.Contains("卸载完成"));
    // A folder that is already gone does not make the deletion fail; otherwise the entry could
    // never be removed from the list.
    EXPECT_TRUE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(4));
    auto list = ParsedFile();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(5, list[0].game_id);

    log.Clear();
    // An unknown id is reported as false and logged; the message says that the game does not
    // exist.
    EXPECT_FALSE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(77));
    EXPECT_TRUE(log.Contains("游戏不存在=77"));
}

// The existence of the lock file does not mean that the lock is held; what counts is the lock on
// its contents, which ends with its process. A writer must therefore be able to take over an
// orphaned file and remove it when done.
TEST_F(GameStoreListTest, ALeftOverLockFileDoesNotBlockTheNextWriter) {
    WriteList("");
    File("prog/Users/shared/list.data.lock", "");  // a writer that crashed
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A")});
    ASSERT_EQ(1u, ParsedFile().size());
    EXPECT_FALSE(Exists(LockPath()));

    File("prog/Users/shared/list.data.lock", "");
    Q7DownConfigUtils::RemoveConfigLockFile();
    EXPECT_FALSE(Exists(LockPath()));
    Q7DownConfigUtils::RemoveConfigLockFile();  // none: no error
}

TEST_F(GameStoreListTest, AHeldLockMakesTheWriterWaitAndWriteAfterwards) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A")});
    const std::wstring lockPath = W(LockPath());
    // Opened with read and write sharing so that the writer under test can open the same file and
    // is stopped by the lock, not by the open. OPEN_ALWAYS creates the file, as the previous write
    // removed it.
    HANDLE held = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    OVERLAPPED ov{};
    // Locks one byte at offset 0, taken from the zeroed OVERLAPPED. The unlock further down has to
    // name the same range.
    ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov));

    LogCapture log(CLogger::get());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(7, "Seven")});
        done = true;
    });
    auto until = Clock::now() + std::chrono::seconds(20);
    // Waits for the message saying that the file is being written, which proves that the writer
    // has reached the lock. Checking done without it could pass merely because the thread had not
    // started. The 20 seconds only bound a failing run.
    while (!log.Contains("配置文件正在写入") && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(log.Contains("配置文件正在写入"));
    EXPECT_FALSE(done.load());
    // Reading needs no lock, so the old list with one game can be read while the lock is held.
    EXPECT_EQ(1u, ParsedFile().size()) << "written while the lock was held";
    Q7DownConfigUtils::RemoveConfigLockFile();
    EXPECT_TRUE(Exists(LockPath())) << "a held lock belongs to its holder";

    // Released as a writer releases it: path first, then the lock.
    ASSERT_TRUE(DeleteFileW(lockPath.c_str()));
    // With the opposite order, a waiting writer could lock the file just before its path vanished;
    // a third could then create and lock a new file at that path, and two writers would be at work
    // at once.
    ASSERT_TRUE(UnlockFileEx(held, 0, 1, 0, &ov));
    CloseHandle(held);
    writer.join();
    EXPECT_EQ(2u, ParsedFile().size()) << "the waiting write was dropped";
    EXPECT_FALSE(Exists(LockPath()));
}

TEST_F(GameStoreListTest, ALockThatCanNeverBeTakenFailsTheWriteAtOnce) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A")});
    MakeFolderForLock();
    LogCapture log(CLogger::get());
    // Taken after the folder is in place, so only the attempt that cannot succeed is timed.
    auto start = Clock::now();
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(7, "Seven")});
    // No waiting for a lock that no holder will ever release (the list is
    // written from the UI thread).
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(log.Contains("lock file cannot be opened"));
    // The write is given up, not carried out without the lock, so game 7 must be absent.
    EXPECT_EQ(1u, ParsedFile().size());
}

TEST_F(GameStoreListTest, ALinkAtTheLockPathIsRemovedNotFollowed) {
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A")});
    File("elsewhere", "keep");
    // The two targets catch different mistakes: opening through the first link would touch a file
    // that belongs to someone else, and through the second would create one that did not exist.
    for (const std::string& target : {P("elsewhere"), P("missing")}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(0, ::symlink(target.c_str(), LockPath().c_str()));
        Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A"), Entry(7, "Seven")});
        EXPECT_EQ(2u, ParsedFile().size());
        EXPECT_FALSE(Exists(LockPath()));
        EXPECT_EQ("keep", Read(P("elsewhere")));
        EXPECT_FALSE(Exists(P("missing")));
        // Back to one game, so that finding two in the next pass proves a new write.
        Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(3, "A")});
    }
}

// Rounds of "read the list, update my entry" from several writers at once
// must leave every writer's last value.
TEST_F(GameStoreListTest, ThreadsUpdatingTheirOwnEntriesLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<AllGameConfigInfoModel> start;
    for (int t = 1; t <= kThreads; ++t) start.push_back(Entry(t, "G" + std::to_string(t)));
    Q7DownConfigUtils::UpdateAllGameConfigModel(start);
    // Keeps the log quiet during the 400 updates that follow.
    CLogger::get()->set_level(spdlog::level::warn);

    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= kRounds; ++i) {
                std::vector<AllGameConfigInfoModel> seen;
                // Reads without the lock while others write. The list must be seen either before
                // or after a write, with 4 games each time; a file rewritten in place could be
                // caught half done.
                if (!CGameRecordsJson::GameListFromText(Read(ListPath()), seen) || seen.size() != kThreads) ++badReads;
                AllGameConfigInfoModel mine = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(t);
                if (mine.game_id != t) {
                    ++badReads;
                    continue;
                }
                mine.savebytes = i;
                // Each thread changes only its own entry, so reading it before the lock is taken
                // does no harm. The other entries must come from the list as it stands under the
                // lock: if thread 1 wrote back an older copy, thread 2's savebytes could fall from
                // 100 to 99.
                Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(mine);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, badReads.load());
    auto list = ParsedFile();
    ASSERT_EQ(static_cast<size_t>(kThreads), list.size());
    for (const auto& e : list) EXPECT_EQ(kRounds, e.savebytes) << "game " << e.game_id;
}

TEST_F(GameStoreListTest, TwoProcessesUpdatingTheirOwnEntriesLoseNothing) {
    constexpr int kRounds = 200;
    Q7DownConfigUtils::UpdateAllGameConfigModel({Entry(1, "One"), Entry(2, "Two")});
    CLogger::get()->set_level(spdlog::level::warn);
    {
        // Each peer gets a different game id, so the two contend for the file but not for an
        // entry. Locking that worked only between threads of one process would pass the previous
        // test and fail this one.
        peer_process::Peer first("GameStoreListPeer", {program_, "1", std::to_string(kRounds)});
        peer_process::Peer second("GameStoreListPeer", {program_, "2", std::to_string(kRounds)});
        // This process reads along all the time.
        int reads = 0;
        int firstStatus = peer_process::Peer::kStillRunning;
        int secondStatus = peer_process::Peer::kStillRunning;
        auto until = Clock::now() + std::chrono::seconds(240);
        while ((firstStatus == peer_process::Peer::kStillRunning ||
                secondStatus == peer_process::Peer::kStillRunning) &&
               Clock::now() < until) {
            std::vector<AllGameConfigInfoModel> seen;
            std::string error;
            ASSERT_TRUE(CGameRecordsJson::GameListFromText(Read(ListPath()), seen, &error)) << error;
            ASSERT_EQ(2u, seen.size());
            ++reads;
            // Wait gives the peer up to a second to end. Once a status has arrived it is kept and
            // that peer is not waited for again.
            if (firstStatus == peer_process::Peer::kStillRunning)
                firstStatus = first.Wait(std::chrono::seconds(1));
            if (secondStatus == peer_process::Peer::kStillRunning)
                secondStatus = second.Wait(std::chrono::seconds(1));
        }
        // The exit code has a meaning only for a process that ended by itself, so that is asserted
        // before WEXITSTATUS is used.
        ASSERT_TRUE(WIFEXITED(firstStatus)) << firstStatus;
        ASSERT_TRUE(WIFEXITED(secondStatus)) << secondStatus;
        EXPECT_EQ(0, WEXITSTATUS(firstStatus)) << "a peer read a list that did not parse";
        EXPECT_EQ(0, WEXITSTATUS(secondStatus)) << "a peer read a list that did not parse";
        EXPECT_GT(reads, 0);
    }
    auto list = ParsedFile();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(kRounds, list[0].savebytes);
    EXPECT_EQ(kRounds, list[1].savebytes);
    EXPECT_FALSE(Exists(LockPath()));
}

// kill -9 at random moments of two writers at once, again and again: the list
// always parses, holds every game whose registration returned, and the
// temporary files of the killed writers do not pile up.
TEST_F(GameStoreListTest, WritersKilledAtRandomMomentsLoseNoReturnedRegistration) {
    CLogger::get()->set_level(spdlog::level::warn);
    const unsigned seed = std::random_device{}();
    // Attaches the seed to any failure. It fixes how many returns precede each kill, though not
    // the exact moment the kill lands.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kRounds = 8;      // two kills each
    constexpr int kPerPeer = 1000;  // far more than a peer gets through
    const std::string root = P("games") + "/";
    // Collects ids over the whole test, so each round also checks that the kills of this round did
    // not lose games from earlier ones.
    std::set<int32_t> returned;
    // Reads a peer's output and notes the ids it reports as registered. A positive count stops
    // after that many and treats an early end as a failure; 0 drains the output until it ends.
    auto collect = [&](peer_process::Peer& peer, int wanted) {
        // Lines up to the wanted count of returns; with 0, all until the end.
        for (int got = 0; wanted == 0 || got < wanted;) {
            const std::string line = peer.ReadLine();
            if (line.empty()) {
                if (wanted != 0) ADD_FAILURE() << "the writer ended early";
                return;
            }
            if (line.rfind("registered ", 0) == 0) {
                returned.insert(std::stoi(line.substr(11)));
                ++got;
            } else if (line.rfind("failed ", 0) == 0) {
                ADD_FAILURE() << line;
            }
        }
    };
    auto temporaries = [&] {
        int n = 0;
        for (const auto& folder : {program_ + "Users/shared", program_ + "Users/shared/games"})
            for (const auto& name : Names(folder)) n += name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
        return n;
    };
    for (int round = 0; round < kRounds; ++round) {
        // Gives the writers separate id ranges: 1000 to 1999 and 2000 to 2999 in round 0, then
        // from 3000 in round 1. No id is registered twice, so a missing one is a real loss.
        const int first = 1000 + round * 2 * kPerPeer;
        peer_process::Peer a("GameStoreListPeer",
                             {program_, "register", root, std::to_string(first), std::to_string(kPerPeer)});
        peer_process::Peer b("GameStoreListPeer",
                             {program_, "register", root, std::to_string(first + kPerPeer), std::to_string(kPerPeer)});
        // Between 1 and 5 returns, so the kill comes while the peer is busy with further
        // registrations.
        collect(a, static_cast<int>(random() % 5) + 1);
        a.Kill();  // b goes on, and may find a's lock or temporary file
        collect(b, static_cast<int>(random() % 5) + 1);
        b.Kill();
        collect(a, 0);  // what they printed before they died had returned
        collect(b, 0);
        std::vector<int32_t> missing;
        std::set<int32_t> listed;
        for (const auto& e : ParsedFile()) listed.insert(e.game_id);
        for (int32_t id : returned)
            if (!listed.count(id)) missing.push_back(id);
        ASSERT_EQ(std::vector<int32_t>{}, missing) << "round " << round;
        // The bound is the same for each round, so it holds only if later writers clear away what
        // earlier ones left.
        EXPECT_LE(temporaries(), 4) << "round " << round;
    }
    // The next writer clears what the last ones left.
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(Entry(1, "none"));
    // Game 1 was never registered, so that update changes no entry, yet taking the lock is enough
    // to clear the leftovers.
    EXPECT_EQ(0, temporaries());
    // Guards against a run that passes because nothing was registered and so nothing could go
    // missing.
    EXPECT_GE(returned.size(), static_cast<size_t>(kRounds));
}

// The list names the user's games and where they lie: its folders and file
// are the user's alone under the usual umask, and open ones are narrowed.
TEST_F(GameStoreListTest, TheListAndItsFoldersArePrivateWhateverTheUmask) {
    // Uses lstat so that a link is not followed, and masks off the file type. The value for a
    // failed call lies above 07777, so it cannot equal a real mode and the comparison fails
    // visibly.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000u;
    };
    // Under 022, default creation would give folders 0755 and files 0644, so the modes expected
    // below must come from the code itself. The umask belongs to the whole process, hence the
    // saved value.
    const mode_t old = ::umask(022);
    EXPECT_TRUE(Q7DownConfigUtils::GetAllGameConfigArray().empty());
    EXPECT_EQ(0700u, mode(program_ + "Users"));
    EXPECT_EQ(0700u, mode(program_ + "Users/shared"));
    EXPECT_EQ(0600u, mode(ListPath()));
    Q7DownConfigUtils::UpdateAllGameConfigModel({});
    EXPECT_EQ(0600u, mode(ListPath())) << "a rewrite stays private";

    ::chmod((program_ + "Users").c_str(), 0755);
    ::chmod((program_ + "Users/shared").c_str(), 0755);
    // A plain read is enough to narrow folders that were opened up to 0755; no write is needed.
    Q7DownConfigUtils::GetAllGameConfigArray();
    ::umask(old);
    EXPECT_EQ(0700u, mode(program_ + "Users"));
    EXPECT_EQ(0700u, mode(program_ + "Users/shared"));
}

}  // namespace
