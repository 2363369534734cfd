// Unpacking a downloaded package: from a registered game in state 2 to an
// installed game in state 5, and every failure the window must hear of.
#include "CCharacterConversion.h"
#include "FileOps.h"
#include "Q7ZlibHelper.h"

#include "CSettings.h"
#include "CLogger.h"
#include "LogCapture.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "TempFolder.h"
#include "TestZip.h"
#include "utility.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>
#include <string>
#include <vector>

using jov::testing::Exists;
using jov::testing::IsDirectory;
using jov::testing::Read;
using test_zip::Entry;

namespace {

// Runs the unpacker on packages the tests build themselves and judges it by the game's state in
// the list, the files in the game folder and the failure messages posted to a window. The fixture
// moves the program folder into a temporary one and creates the window; Register then enters the
// game, writes its package and sets the state. StartUnzip does its work before it returns, so the
// tests look at the results right after the call. A success ends in the installed state, while a
// failure is a posted message that carries the game id.
constexpr int32_t kGameId = 42;
// Goes enciphered into the manifests and must come back unchanged when the installed game's key is
// deciphered.
const std::string kGameKey = "0123456789abcdef0123456789abcdef";

// Two hex digits make one byte: "0a1f" gives 10 and 31. The condition i + 1 < size leaves out a
// single digit at the end, and stoi throws where it finds no hex digit.
std::vector<unsigned char> ManifestKeyBytes() {
    std::string hex = CSettings::Get("ManifestKey");
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The result is base64 text in memory that the caller owns and gives back with free, so it is
// copied into a string first. A null result becomes an empty string.
std::string EncipherWithManifestKey(const std::string& text) {
    std::vector<unsigned char> key = ManifestKeyBytes();
    int length = 0;
    char* cipher = utility::AES_CBC_BASE64_Encrypt(reinterpret_cast<const unsigned char*>(text.data()),
                                                   static_cast<int>(text.size()), key.data(),
                                                   static_cast<int>(key.size()), &length, key.data());
    std::string result = cipher ? cipher : "";
    std::free(cipher);
    return result;
}

// A program this system runs: packages for it carry "#!" scripts or ELF files.
std::string Program(const std::string& body) { return "#!/bin/sh\n" + body; }

// The path goes into the JSON text as it is, so a caller escapes backslashes itself: the C++
// literal "bin\\\\game" is bin\\game in the manifest and bin\game once parsed.
std::string Manifest(const std::string& exe) {
    return "{\"ExeRelativePath\":\"" + exe + "\",\"SecretKey\":\"" + EncipherWithManifestKey(kGameKey) + "\"}";
}

LRESULT CALLBACK Receiver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Q7ZlibHelperTest : public jov::testing::TempFolderTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(P("program/")));
        // Ends in a slash because the tests append names to it directly.
        root_games_ = P("games/");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Receiver;
        wc.lpszClassName = L"Q7ZlibHelperTestReceiver";
        // The result is not checked, as the class may still be registered from an earlier test.
        // What counts is that the window can be created.
        RegisterClassExW(&wc);
        // A message-only window: it is never shown and exists to have messages posted to it.
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window_);
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }

    // Registers "Dragon" as one package file and puts `entries` there as the
    // downloaded package; the game is then in `state`.
    std::string Register(const std::vector<Entry>& entries, int32_t state = Q7_GAME_STATE_DOWNLOADED,
                         int32_t version = 1) {
        GameInfo info;
        info.game_id = kGameId;
        info.game_name = "Dragon";
        info.url = "http://127.0.0.1:9/packages/Dragon.zip";
        info.url_type = Q7_GAME_URL_SINGLE_FILE;
        // Version 1 becomes "1.0" and a first install; version 2 becomes "2.0" and is marked as an
        // update.
        info.version = std::to_string(version) + ".0";
        info.version_code = version;
        info.is_update = version > 1 ? 1 : 0;
        info.user_select_path = root_games_;
        EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(info));
        GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(kGameId);
        EXPECT_EQ(record.data.size(), 1u);
        // The expectation above does not end the function, so this guard keeps data[0] from being
        // read in an empty list. The caller then gets an empty path.
        if (record.data.empty()) return {};
        const std::string package = record.data[0].savepath;
        EXPECT_EQ(package, root_games_ + "Q7Games/Dragon/q7download/Dragon.zip");
        // Without entries no file is written, so that a test can leave the package missing or put
        // something else at the returned path.
        if (!entries.empty()) test_zip::Write(package, entries);
        SetState(state);
        return package;
    }
    // Reads the whole entry and writes it back with the new state, so its other fields keep their
    // values.
    void SetState(int32_t state) {
        AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(kGameId);
        entry.state = state;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(entry);
    }
    int32_t State() { return Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(kGameId).state; }
    std::string GameFolder() const { return root_games_ + "Q7Games/Dragon"; }

    // The failures posted to the window: the game ids they carried.
    std::vector<WPARAM> PostedFailures() {
        std::vector<WPARAM> ids;
        MSG msg;
        // The same message as lower and upper bound picks out this one kind. PM_REMOVE empties the
        // queue, so a second call reports just the failures since the first. A window's messages
        // wait in the queue of the thread that created it, so this has to run on the test's own
        // thread.
        while (PeekMessageW(&msg, window_, WM_DOWNLOAD_UNZIP_ERROR, WM_DOWNLOAD_UNZIP_ERROR, PM_REMOVE)) {
            EXPECT_EQ(msg.lParam, 0);
            ids.push_back(msg.wParam);
        }
        return ids;
    }

    std::string root_games_;
    HWND window_ = nullptr;
};

TEST_F(Q7ZlibHelperTest, APackageUnpacksWithRisingProgressAndTheGameEndsInstalledWithItsKey) {
    std::string package = Register({{"q7manifest.data", Manifest("bin\\\\game")},
                                    {"bin/", "", Entry::Folder},
                                    {"bin/game", Program(std::string(300000, 'g'))},
                                    {"data/levels/1.dat", std::string(70000, '1')},
                                    {"readme.txt", "hello"}});
    ASSERT_FALSE(package.empty());

    std::vector<double> ratios;
    std::vector<std::string> files;
    std::vector<int32_t> statesSeen;
    Q7ZlibHelper helper(kGameId, window_);
    // The state is read while the unpacking is under way, which shows what others looking at the
    // list would see at that moment.
    helper.SetProgressCallback([&](double ratio) {
        ratios.push_back(ratio);
        statesSeen.push_back(State());
    });
    helper.SetUnzipFileProgressCallback([&](std::string name) { files.push_back(std::move(name)); });
    helper.StartUnzip();

    EXPECT_TRUE(PostedFailures().empty());
    ASSERT_FALSE(ratios.empty());
    // Neighbours may be equal: progress may pause, but it must not fall back.
    for (size_t i = 1; i < ratios.size(); ++i) EXPECT_LE(ratios[i - 1], ratios[i]) << "at " << i;
    EXPECT_EQ(ratios.back(), 1.0);
    EXPECT_GE(ratios.front(), 0.0);
    // This includes the report of 1.0: the game counts as installed only after the last progress
    // call, once the steps that follow the unpacking have succeeded.
    for (int32_t state : statesSeen) EXPECT_EQ(state, Q7_GAME_STATE_UNPACKING);
    EXPECT_NE(std::find(files.begin(), files.end(), "bin/game"), files.end());

    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(kGameId);
    EXPECT_EQ(entry.state, Q7_GAME_STATE_INSTALLED);
    // The manifest wrote the path with a backslash; the list holds the full path with forward
    // slashes.
    EXPECT_EQ(entry.local_path, GameFolder() + "/bin/game");
    EXPECT_EQ(Read(GameFolder() + "/readme.txt"), "hello");
    EXPECT_EQ(Read(GameFolder() + "/bin/game"), Program(std::string(300000, 'g')));
    EXPECT_FALSE(Exists(GameFolder() + "/q7download")) << "the download leftovers are removed";

    // The manifest must still be found after the install, and its key must decipher to the one it
    // was made from.
    Q7manifestModel manifest = Q7DownConfigUtils::GetGameMainifestModel(kGameId);
    EXPECT_EQ(Q7DownConfigUtils::AesDecrptyKey(manifest.SecretKey), kGameKey);
}

TEST_F(Q7ZlibHelperTest, AnUpdateReplacesFilesOfTheSameNamesAndKeepsTheOthers) {
    Register({{"q7manifest.data", Manifest("game")}, {"game", Program("version 1")}, {"old.dat", "old"}});
    Q7ZlibHelper(kGameId, window_).StartUnzip();
    ASSERT_EQ(State(), Q7_GAME_STATE_INSTALLED);
    jov::testing::Write(GameFolder() + "/saves.dat", "mine");

    // The second package lacks old.dat, and saves.dat was in neither. Both surviving shows that an
    // update writes over the folder rather than emptying it first.
    Register({{"q7manifest.data", Manifest("game")}, {"game", Program("version 2")}}, Q7_GAME_STATE_DOWNLOADED, 2);
    Q7ZlibHelper(kGameId, window_).StartUnzip();

    EXPECT_TRUE(PostedFailures().empty());
    EXPECT_EQ(State(), Q7_GAME_STATE_INSTALLED);
    EXPECT_EQ(Read(GameFolder() + "/game"), Program("version 2"));
    EXPECT_EQ(Read(GameFolder() + "/old.dat"), "old");
    EXPECT_EQ(Read(GameFolder() + "/saves.dat"), "mine");
}

TEST_F(Q7ZlibHelperTest, FailuresArePostedWithTheGameIdAndLeaveNothingInstalled) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;         // empty: no package file at all
        int32_t state;
        bool posted;
        int32_t stateAfter;
        bool unpacked;                      // the package itself was sound
        std::string garbage;                // written as the package when set
    };
    // The state afterwards tells how far a case got. A game still downloading is turned away
    // before its state changes; the others had already entered unpacking and stay there. A missing
    // manifest is noticed only after the files are out, so in that case alone "game" exists.
    const std::vector<Case> cases = {
        {"still downloading", {{"q7manifest.data", Manifest("game")}, {"game", "x"}}, Q7_GAME_STATE_DOWNLOADING, true,
         Q7_GAME_STATE_DOWNLOADING, false, ""},
        {"not an archive", {}, Q7_GAME_STATE_DOWNLOADED, true, Q7_GAME_STATE_UNPACKING, false, "this is not a zip file"},
        {"package missing", {}, Q7_GAME_STATE_DOWNLOADED, true, Q7_GAME_STATE_UNPACKING, false, ""},
        {"no manifest", {{"game", "x"}}, Q7_GAME_STATE_DOWNLOADED, true, Q7_GAME_STATE_UNPACKING, true, ""},
        {"entry climbing out", {{"q7manifest.data", Manifest("game")}, {"../../escaped.txt", "bad"}},
         Q7_GAME_STATE_DOWNLOADED, true, Q7_GAME_STATE_UNPACKING, false, ""},
        {"absolute entry", {{"q7manifest.data", Manifest("game")}, {"/tmp/jov-absolute-escape.txt", "bad"}},
         Q7_GAME_STATE_DOWNLOADED, true, Q7_GAME_STATE_UNPACKING, false, ""},
        {"link pointing out", {{"q7manifest.data", Manifest("game")}, {"out", "../../..", Entry::Symlink}},
         Q7_GAME_STATE_DOWNLOADED, true, Q7_GAME_STATE_UNPACKING, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework runs SetUp and TearDown once per test, not per case, so they are called by
        // hand to give each case an empty folder, a new window and an empty list.
        TearDown();
        SetUp();
        std::string package = Register(c.entries, c.state);
        if (!c.garbage.empty()) jov::testing::Write(package, c.garbage);
        Q7ZlibHelper(kGameId, window_).StartUnzip();
        std::vector<WPARAM> posted = PostedFailures();
        if (c.posted) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0], static_cast<WPARAM>(kGameId));
        } else {
            EXPECT_TRUE(posted.empty());
        }
        EXPECT_EQ(State(), c.stateAfter);
        // From the game folder games/Q7Games/Dragon the entry "../../escaped.txt" leads to
        // games/escaped.txt. The next line looks one level higher as well.
        EXPECT_FALSE(Exists(P("games/escaped.txt")));
        EXPECT_FALSE(Exists(P("escaped.txt")));
        EXPECT_FALSE(Exists("/tmp/jov-absolute-escape.txt"));
        EXPECT_EQ(Exists(GameFolder() + "/game"), c.unpacked) << "nothing is unpacked from a refused package";
        // The case without a package has no file that could have stayed.
        if (c.entries.empty() && c.garbage.empty()) continue;
        EXPECT_TRUE(Exists(package)) << "the package stays for another try";
    }
}

TEST_F(Q7ZlibHelperTest, AGameFolderChangedInTheListIsNotUnpackedInto) {
    Register({{"q7manifest.data", Manifest("game")}, {"game", "x"}});
    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(kGameId);
    // The list now names another folder than the one the download was registered with. The
    // unpacker must write to neither, so both are checked below.
    entry.game_folder = P("elsewhere");
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(entry);

    Q7ZlibHelper(kGameId, window_).StartUnzip();

    EXPECT_EQ(PostedFailures().size(), 1u);
    EXPECT_FALSE(Exists(P("elsewhere/game")));
    EXPECT_FALSE(Exists(GameFolder() + "/game"));
}

TEST_F(Q7ZlibHelperTest, ALinkedGameFolderIsNotUnpackedInto) {
    std::string package = Register({{"q7manifest.data", Manifest("game")}, {"game", "x"}});
    // The package moves out of the way, and the game folder becomes a link.
    const std::string kept = P("Dragon.zip");
    // Moved out first because RemoveTree deletes the game folder with the package in it.
    ASSERT_EQ(0, std::rename(package.c_str(), kept.c_str()));
    jov::testing::RemoveTree(GameFolder());
    ASSERT_EQ(0, ::mkdir(P("outside").c_str(), 0755));
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), GameFolder().c_str()));
    ASSERT_EQ(0, ::mkdir(P("outside/q7download").c_str(), 0755));
    // Through the link the package is again found at its registered path, so the refusal cannot
    // come from a missing file.
    ASSERT_EQ(0, std::rename(kept.c_str(), P("outside/q7download/Dragon.zip").c_str()));

    Q7ZlibHelper(kGameId, window_).StartUnzip();

    EXPECT_EQ(PostedFailures().size(), 1u);
    EXPECT_FALSE(Exists(P("outside/game")));
}

TEST_F(Q7ZlibHelperTest, APackageOfOneExecutableIsNeitherUnpackedNorReported) {
    std::string package = Register({{"game", "x"}});
    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(kGameId);
    // A file type of 1 marks the package as a single executable. StartUnzip then has nothing to
    // do: it posts no failure and leaves the state as it was.
    record.filetype = 1;
    Q7DownConfigUtils::UpdateGameDownInfo(record);

    Q7ZlibHelper(kGameId, window_).StartUnzip();

    EXPECT_TRUE(PostedFailures().empty());
    EXPECT_EQ(State(), Q7_GAME_STATE_DOWNLOADED);
    EXPECT_FALSE(Exists(GameFolder() + "/game"));
}

TEST_F(Q7ZlibHelperTest, APackageThatDoesNotMatchItsChecksumIsNotUnpacked) {
    std::string package = Register({{"q7manifest.data", Manifest("game")}, {"game", Program("x")}});
    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(kGameId);
    record.data[0].md5 = "00000000000000000000000000000000";
    Q7DownConfigUtils::UpdateGameDownInfo(record);

    Q7ZlibHelper(kGameId, window_).StartUnzip();
    // Reading the messages also removes them, so the empty result further down speaks for the
    // second try alone.
    EXPECT_EQ(PostedFailures().size(), 1u);
    EXPECT_FALSE(Exists(GameFolder() + "/game"));

    // With the right checksum (in either case) the same package installs.
    record.data[0].md5 = Q7DownConfigUtils::md5(package);
    std::transform(record.data[0].md5.begin(), record.data[0].md5.end(), record.data[0].md5.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    Q7DownConfigUtils::UpdateGameDownInfo(record);
    // Unpacking starts only from the downloaded state, and the failed try may have left another
    // one behind.
    SetState(Q7_GAME_STATE_DOWNLOADED);
    Q7ZlibHelper(kGameId, window_).StartUnzip();
    EXPECT_TRUE(PostedFailures().empty());
    EXPECT_EQ(State(), Q7_GAME_STATE_INSTALLED);
}

TEST_F(Q7ZlibHelperTest, APackageOfNothingStillEndsOnOneExactlyOnce) {
    // An empty manifest and a folder add up to zero bytes, so there is no total to divide by. The
    // progress must still reach its end.
    Register({{"q7manifest.data", ""}, {"empty/", "", Entry::Folder}});
    std::vector<double> ratios;
    Q7ZlibHelper helper(kGameId, window_);
    helper.SetProgressCallback([&](double ratio) { ratios.push_back(ratio); });
    helper.StartUnzip();
    ASSERT_FALSE(ratios.empty());
    EXPECT_EQ(ratios.back(), 1.0);
    // The comparison is exact: the final report must be 1.0 itself, not a value near it, and must
    // not be repeated.
    EXPECT_EQ(std::count(ratios.begin(), ratios.end(), 1.0), 1);
    // An empty manifest names no executable: the install cannot finish.
    EXPECT_EQ(PostedFailures().size(), 1u);
    // The folder is there although the install failed, because the manifest is judged after the
    // package has been unpacked.
    EXPECT_TRUE(IsDirectory(GameFolder() + "/empty"));
}

// A package zipped on Windows carries no Unix modes: what is a program by
// its content is made executable (the program its manifest names in any
// case), data stays plain, and the game starts.
TEST_F(Q7ZlibHelperTest, APackageMadeOnWindowsInstallsAndItsGameStarts) {
    // Registers the game without writing a package, just to learn the path where the next call
    // puts its own.
    const std::string package = Register({});
    ASSERT_FALSE(package.empty());
    // The manifest names bin\game.exe while the package holds bin/game, so the install must match
    // the two despite the backslash and the ending.
    test_zip::WriteWindowsMade(package, {{"q7manifest.data", Manifest("bin\\\\game.exe")},
                                         {"bin/", "", Entry::Folder},
                                         {"bin/game", Program("exit 0\n")},
                                         {"bin/helper.sh", Program("exit 0\n")},
                                         {"data/level.dat", "level"}});
    Q7ZlibHelper(kGameId, window_).StartUnzip();
    EXPECT_TRUE(PostedFailures().empty());
    ASSERT_EQ(State(), Q7_GAME_STATE_INSTALLED);
    // A path that cannot be read gives mode 0, which has no execute bit, so a missing program
    // fails the checks below.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    };
    EXPECT_TRUE(mode(GameFolder() + "/bin/game") & S_IXUSR);
    EXPECT_TRUE(mode(GameFolder() + "/bin/helper.sh") & S_IXUSR) << "a program by its content";
    EXPECT_FALSE(mode(GameFolder() + "/data/level.dat") & S_IXUSR);

    GameRunConfig run;
    run.game_id = kGameId;
    run.port = 50123;
    run.action_id = "0123456789abcdef0123456789abcdef";
    run.language = "en";
    // The script ends at once with exit code 0; success here means that the system accepted it as
    // a program and started it.
    EXPECT_EQ(GAME_START_SUCCESS, Q7GameManager::getInstance().StartGame(run));
    // The manager is one object for the whole process, so the game is ended and closed here rather
    // than left to later tests.
    Q7GameManager::getInstance().TerminateGameProcess(kGameId);
    Q7GameManager::getInstance().CloseGame(kGameId);
}

// A program this system cannot run (a Windows program, a folder, a link out of
// the game) fails the install with the reason, and the package stays.
TEST_F(Q7ZlibHelperTest, AGameWhoseProgramCannotRunIsNotInstalled) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        const char* reason;
    };
    // The length of 5 is given because the bytes contain a NUL; the bare literal would end after
    // three. "MZ" is how Windows programs begin, and the ending .exe alone would not decide, as
    // the test above installs a game whose manifest names one.
    const std::vector<Case> cases = {
        {"a Windows program", {{"q7manifest.data", Manifest("game.exe")}, {"game.exe", std::string("MZ\x90\0\x03", 5)}},
         "not a program this system can run"},
        {"a folder", {{"q7manifest.data", Manifest("bin")}, {"bin/", "", Entry::Folder}}, "not a plain file"},
        {"missing", {{"q7manifest.data", Manifest("game")}}, "is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string package = Register(c.entries);
        // Created before the unpacking so that it hears the reason. The posted message is the same
        // for the three cases, and only the log tells them apart.
        jov::testing::LogCapture log(CLogger::get());
        Q7ZlibHelper(kGameId, window_).StartUnzip();
        EXPECT_EQ(PostedFailures().size(), 1u);
        EXPECT_NE(State(), Q7_GAME_STATE_INSTALLED);
        EXPECT_TRUE(log.Contains(c.reason));
        EXPECT_TRUE(Exists(package)) << "the package stays";
    }
}

// The state is read and changed under the list's lock: of two unpackers of
// one game started at once, one unpacks and the other is told it cannot.
TEST_F(Q7ZlibHelperTest, TwoUnpackersOfOneGameDoNotBothUnpack) {
    Register({{"q7manifest.data", Manifest("game")}, {"game", Program("x")}, {"data.bin", std::string(1 << 20, 'd')}});
    // The latch lets both start together, yet the result does not depend on how they meet: the
    // later one finds the game unpacking or already installed, in either case no longer
    // downloaded, and is refused.
    std::latch start(2);
    // Each thread adds to its own list, and they are read after both have ended, so they need no
    // lock.
    std::vector<std::string> names[2];
    std::vector<std::thread> unpackers;
    for (int i = 0; i < 2; ++i) {
        unpackers.emplace_back([&, i] {
            Q7ZlibHelper helper(kGameId, window_);
            helper.SetUnzipFileProgressCallback([&, i](std::string name) { names[i].push_back(std::move(name)); });
            start.arrive_and_wait();
            helper.StartUnzip();
        });
    }
    // Both must have ended before the messages are counted. They were posted from the other
    // threads but wait in this thread's queue, since the window was created here.
    for (auto& t : unpackers) t.join();
    EXPECT_EQ(PostedFailures(), std::vector<WPARAM>{static_cast<WPARAM>(kGameId)});
    // Comparing the two answers with != is true when exactly one list is empty.
    EXPECT_TRUE(names[0].empty() != names[1].empty()) << "exactly one of them unpacked";
    EXPECT_EQ(State(), Q7_GAME_STATE_INSTALLED);
}

}  // namespace
