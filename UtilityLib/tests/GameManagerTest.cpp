// The game manager: starting a client game (the stand-in GameStubPeer) with
// its arguments, following it through its process, ending it and its
// children, the games' bridge keys, the in-memory tables and their guard.
#include "ChildProcessLines.h"
#include "CCharacterConversion.h"
#include "CGameRecordsJson.h"
#include "CLogger.h"
#include "CSettings.h"
#include "FileOps.h"
#include "GameRecords.h"
#include "LogCapture.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "utility.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using jov::testing::Exists;
using jov::testing::LogCapture;
using jov::testing::ScopedEnv;

// The default action id of Start. It holds neither blank nor quote, so it passes the check on
// launch values that ALaunchValueWithABlankOrQuoteRefusesTheStart exercises; a replacement has to
// keep to that.
const std::string kActionId = "0123456789abcdef0123456789abcdef";

// The tests compare this exact text with the logged exePath and with the first line the stub
// writes, so the path handed to AddGame and the expected path both have to come from here.
std::string StubProgram() {
    return jov::testing::SiblingProgram("GameStubPeer");
}

// Polls until `done` holds; generous, since the suite runs under load.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    // The steady clock keeps the limit right when the system time is changed during a run.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the clock, so it is tried at least once even with a limit of
    // zero, and once more after the last sleep before the wait gives up.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gone, or ended and waiting only to be reaped.
bool ProcessGone(pid_t pid) {
    // The file disappears with the process, so failing to read a line from it already means the
    // process is gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    // The program name stands in parentheses and may itself contain blanks or a closing
    // parenthesis, so the last one is searched. In "42 (stub) S 1" it is at index 8 and the state
    // letter at index 10.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    // Z is a process that has ended but whose parent has not collected it yet. Counting it as gone
    // keeps a wait from depending on when, or whether, the parent reaps it.
    return state == 'Z' || state == 'X';
}

// A file that cannot be opened gives an empty vector, and a line break at the end of the file adds
// no empty last line. Callers check the size before they index.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A game key enciphered as a package's manifest carries it.
std::string Encipher(const std::string& plain) {
    const std::string hex = CSettings::Get("ManifestKey");
    // This has to be EXPECT rather than ASSERT, because ASSERT returns without a value and this
    // function returns a string. A wrong length is reported and the helper carries on.
    EXPECT_EQ(32u, hex.size());
    unsigned char key[16] = {};
    // Two hex digits make one byte: i = 15 reads digits 30 and 31. The second bound stops before
    // an incomplete pair, so a setting of 31 digits fills 15 bytes instead of handing a single
    // digit to the conversion.
    for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
        key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    // The buffer is sized for the padded result before encrypting. The number of bytes really
    // written comes back in length, and that number, not the buffer size, goes into the Base64
    // step.
    std::vector<unsigned char> cipher(utility::aes_encrypt_size(static_cast<int>(plain.size())));
    int length = 0;
    // The same 16 bytes serve as key and as initialization vector, so the manager can read the
    // manifest key back with nothing but the ManifestKey setting.
    EXPECT_TRUE(utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()), key, key, cipher.data(), &length));
    // The encoder returns a C buffer that belongs to the caller. Its text is copied into a string
    // before the buffer is freed, and a null result becomes an empty string.
    char* base64 = utility::Base64Encode(cipher.data(), static_cast<unsigned long>(length));
    std::string text = base64 ? base64 : "";
    std::free(base64);
    return text;
}

// One number goes into all fields but the id, so a model mixed from two writes can be recognized:
// Login(4, 12) has versionCode 12, gameStatus 12 and version "12". ThreadsSeeWholeTablesAndModels
// relies on this agreement.
GameLoginQ7InfoModel Login(int32_t gameId, int32_t value) {
    GameLoginQ7InfoModel m;
    m.game_id = gameId;
    m.gameStatus = value;
    m.userStatus = value;
    m.versionCode = value;
    m.version = std::to_string(value);
    m.loginParam = "{\"v\":" + std::to_string(value) + "}";
    m.url = "http://127.0.0.1/" + std::to_string(value);
    return m;
}

// state and version_code get the same number, so that the threaded tests can tell a torn entry by
// their difference. Those tests pass round numbers far outside the real states, which the table
// stores without checking.
AllGameConfigInfoModel Entry(int32_t gameId, int32_t state) {
    AllGameConfigInfoModel e;
    e.game_id = gameId;
    e.game_name = "game" + std::to_string(gameId);
    e.state = state;
    e.version_code = state;
    return e;
}

// ---- the tables alone, on a manager of its own ---------------------------------

TEST(GameManagerTables, LookupsAnswerDefaultsAndAddNothing) {
    Q7GameManager manager;
    EXPECT_FALSE(manager.IsGameRunning(0));
    EXPECT_FALSE(manager.IsGameRunning(9));
    EXPECT_FALSE(manager.TerminateGameProcess(9));
    EXPECT_EQ("", manager.GetGameAesKeyFromGameid(9));
    EXPECT_EQ("", manager.GetLatestGameAesKey());
    EXPECT_TRUE(manager.GetAllRunGameAesKeys().empty());
    EXPECT_EQ(GAME_RUN_STATE_NOT_RUNNING, manager.GetGameRunState(9));

    // An absent game is answered with a default entry whose game_id is -1, so callers have to test
    // the id and not expect an error.
    const AllGameConfigInfoModel entry = manager.GetGameConfigInfoModelFromGameid(9);
    EXPECT_EQ(-1, entry.game_id);
    EXPECT_EQ(-1, entry.state);
    // Game 9 has been asked for several times by now. A lookup that inserted a default on a miss,
    // as operator[] of a map does, would show up here as an entry.
    EXPECT_TRUE(manager.GetAllGameConfigMap().empty());
    EXPECT_TRUE(manager.GetAllGameConfigArray().empty());

    EXPECT_EQ(-1, manager.GetQ7LoginModelFromGameid(9).game_id);
    // False is no sign of failure for this call or the next one: GamesKeepTheKeysOfTheirManifests
    // and ExitOfTheClientEndsEveryRunningGame get false as well after the work has been done.
    EXPECT_FALSE(manager.CloseGame(9));
    EXPECT_FALSE(manager.TerminateAllRunningGameProcessWhenExitClient());
    EXPECT_TRUE(manager.DelegeAllGameConfigFromGameid(9));   // true even with nothing to remove
    EXPECT_TRUE(manager.GetAllGameConfigMap().empty());
}

TEST(GameManagerTables, RunStateTakesOnlyItsTwoValues) {
    Q7GameManager manager;
    manager.SetGameRunState(3, GAME_RUN_STATE_RUNNING);
    // The value 2 lies outside the enumeration. Setting it is ignored, so the state stored before
    // it stays.
    manager.SetGameRunState(3, static_cast<GameRunState>(2));
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, manager.GetGameRunState(3));
    // The same for a game that had no state yet: the refused value leaves it at the default, not
    // running.
    manager.SetGameRunState(4, static_cast<GameRunState>(2));
    EXPECT_EQ(GAME_RUN_STATE_NOT_RUNNING, manager.GetGameRunState(4));
    manager.SetGameRunState(3, GAME_RUN_STATE_NOT_RUNNING);
    EXPECT_EQ(GAME_RUN_STATE_NOT_RUNNING, manager.GetGameRunState(3));
}

TEST(GameManagerTables, LoginModelsAreKeptOnlyForPositiveIds) {
    Q7GameManager manager;
    manager.UpdateGameLoginQ7InfoModel(Login(4, 11));
    manager.UpdateGameLoginQ7InfoModel(Login(4, 12));   // replaces
    // The two refused models carry 13 and 14, so any trace of them would be visible in the checks
    // of ids 0 and -1 below.
    GameLoginQ7InfoModel negative = Login(-1, 13);
    manager.UpdateGameLoginQ7InfoModel(negative);
    manager.UpdateGameLoginQ7InfoModel(Login(0, 14));

    const GameLoginQ7InfoModel stored = manager.GetQ7LoginModelFromGameid(4);
    EXPECT_EQ(4, stored.game_id);
    EXPECT_EQ(12, stored.versionCode);
    EXPECT_EQ("12", stored.version);

    // The id alone would prove nothing for -1, since a model stored under -1 and the default one
    // both have that game_id. The other fields tell them apart: versionCode would be 13 rather
    // than -1, and gameStatus 13 rather than 0.
    for (int32_t id : {0, -1}) {
        const GameLoginQ7InfoModel model = manager.GetQ7LoginModelFromGameid(id);
        EXPECT_EQ(-1, model.game_id) << id;
        EXPECT_EQ(-1, model.versionCode) << id;
        EXPECT_EQ(0, model.gameStatus) << id;
        EXPECT_FALSE(model.isTestUser) << id;
        EXPECT_EQ("", model.loginParam) << id;
        EXPECT_EQ("", model.version) << id;
        EXPECT_EQ("", model.url) << id;
    }
    EXPECT_EQ(-1, manager.GetQ7LoginModelFromGameid(5).game_id);
}

TEST(GameManagerTables, GameTableFollowsTheLastListAndSingleUpdates) {
    Q7GameManager manager;
    // The list is unsorted and names game 5 twice. Four entries therefore become three, and the
    // array comes back ordered by id as 1, 5, 9, whatever order the list had.
    manager.UpdateAllGameConfigModel({Entry(9, 5), Entry(5, 2), Entry(1, 0), Entry(5, 4)});
    std::vector<AllGameConfigInfoModel> list = manager.GetAllGameConfigArray();
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(1, list[0].game_id);
    EXPECT_EQ(5, list[1].game_id);
    EXPECT_EQ(4, list[1].state);   // the later of the two entries of game 5
    EXPECT_EQ(9, list[2].game_id);
    EXPECT_EQ(4, manager.GetGameConfigInfoModelFromGameid(5).state);

    manager.UpdateAllGameConfigWithSimpleModel(Entry(7, 1));   // inserts
    manager.UpdateAllGameConfigWithSimpleModel(Entry(9, 3));   // replaces
    EXPECT_TRUE(manager.DelegeAllGameConfigFromGameid(1));
    // From games 1, 5 and 9 the insert adds 7, the replacement leaves the count alone and the
    // removal takes 1, which leaves 5, 7 and 9.
    const auto map = manager.GetAllGameConfigMap();
    ASSERT_EQ(3u, map.size());
    EXPECT_EQ(0u, map.count(1));
    EXPECT_EQ(1, map.at(7).state);
    EXPECT_EQ(3, map.at(9).state);

    manager.UpdateAllGameConfigModel({Entry(2, 5)});   // the whole table goes
    ASSERT_EQ(1u, manager.GetAllGameConfigArray().size());
    EXPECT_EQ(2, manager.GetAllGameConfigArray()[0].game_id);
    // An empty list is a valid table too: it clears the entries rather than being skipped as
    // nothing to do.
    manager.UpdateAllGameConfigModel({});
    EXPECT_TRUE(manager.GetAllGameConfigMap().empty());
}

TEST(GameManagerTables, SeveralClientsHideTheGameTab) {
    Q7GameManager manager;
    EXPECT_TRUE(manager.CanShowClientGameTab());
    // True means that more than one client is open, which hides the tab. The flag can be taken
    // back and is not latched.
    manager.UpdateMiniClienOverOpenStatus(true);
    EXPECT_FALSE(manager.CanShowClientGameTab());
    manager.UpdateMiniClienOverOpenStatus(false);
    EXPECT_TRUE(manager.CanShowClientGameTab());
}

TEST(GameManagerTables, CopiesAndMovesCarryTheTables) {
    Q7GameManager source;
    source.UpdateAllGameConfigModel({Entry(3, 5)});
    source.UpdateGameLoginQ7InfoModel(Login(3, 1));
    source.SetGameRunState(3, GAME_RUN_STATE_RUNNING);
    source.UpdateMiniClienOverOpenStatus(true);

    // Entries, login models, run states and the flag for several clients are carried over, and the
    // check of both sizes after the insert shows that the two managers share no table.
    Q7GameManager copy(source);
    copy.UpdateAllGameConfigWithSimpleModel(Entry(4, 1));   // the copy is its own
    EXPECT_EQ(1u, source.GetAllGameConfigMap().size());
    EXPECT_EQ(2u, copy.GetAllGameConfigMap().size());
    EXPECT_EQ(1, copy.GetQ7LoginModelFromGameid(3).versionCode);
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, copy.GetGameRunState(3));
    EXPECT_FALSE(copy.CanShowClientGameTab());

    Q7GameManager assigned;
    // Game 8 exists before the assignment so that a merge would be noticed: assigning has to
    // replace the old table, not add to it.
    assigned.UpdateAllGameConfigModel({Entry(8, 2)});
    assigned = copy;
    EXPECT_EQ(0u, assigned.GetAllGameConfigMap().count(8));
    EXPECT_EQ(2u, assigned.GetAllGameConfigMap().size());
    assigned = assigned;   // self-assignment keeps everything
    EXPECT_EQ(2u, assigned.GetAllGameConfigMap().size());

    Q7GameManager moved(std::move(copy));
    EXPECT_EQ(2u, moved.GetAllGameConfigMap().size());
    EXPECT_FALSE(moved.CanShowClientGameTab());
    // A moved-from manager is empty and still usable.
    EXPECT_TRUE(copy.GetAllGameConfigMap().empty());   // NOLINT(bugprone-use-after-move)
    // Moving also resets the flag for several clients in the source, not just its tables. The
    // source had it set, so without the reset the tab would stay hidden here.
    EXPECT_TRUE(copy.CanShowClientGameTab());
    copy.SetGameRunState(5, GAME_RUN_STATE_RUNNING);
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, copy.GetGameRunState(5));

    Q7GameManager target;
    // Move assignment has to leave its source as empty as the move constructor does, hence the
    // lookup in the moved-from manager that must answer with the default id -1.
    target = std::move(moved);
    EXPECT_EQ(1, target.GetQ7LoginModelFromGameid(3).versionCode);
    EXPECT_EQ(-1, moved.GetQ7LoginModelFromGameid(3).game_id);   // NOLINT(bugprone-use-after-move)
}

// Writers replace whole tables and models while readers check that they only
// ever see one writer's whole table or model, never a mix or a torn entry.
TEST(GameManagerTables, ThreadsSeeWholeTablesAndModels) {
    Q7GameManager manager;
    constexpr int kIds = 8;
    constexpr int kRounds = 1500;
    std::atomic<bool> stop{false};
    // The threads count what they find wrong instead of reporting it on the spot; one check after
    // the joins then decides, and a broken lock does not flood the output from three loops.
    std::atomic<int> faults{0};

    // Every entry of a list carries its generation in state, version_code and name, so a single
    // entry can be checked by itself and against its neighbours. Ids run from 8 down to 1, which
    // makes the ascending order seen by the readers the manager's doing.
    auto listOf = [](int generation) {
        std::vector<AllGameConfigInfoModel> list;
        for (int id = kIds; id >= 1; --id) {
            AllGameConfigInfoModel e = Entry(id, generation);
            e.game_name = "g" + std::to_string(generation);
            list.push_back(e);
        }
        return list;
    };

    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            // Writer 0 uses the even generations and writer 1 the odd ones. No number is produced
            // twice, so entries with equal generations come from one single write.
            for (int round = 0; round < kRounds; ++round) manager.UpdateAllGameConfigModel(listOf(round * 2 + w));
        });
    }
    // This writer works on the other tables and on game 9, which it adds and removes in turn. It
    // does not touch games 1 to 8, whose agreement the readers check.
    writers.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            manager.UpdateGameLoginQ7InfoModel(Login(1 + round % 4, round));
            manager.SetGameRunState(round % 4, round % 2 ? GAME_RUN_STATE_RUNNING : GAME_RUN_STATE_NOT_RUNNING);
            manager.UpdateMiniClienOverOpenStatus(round % 2 == 0);
            manager.UpdateAllGameConfigWithSimpleModel(Entry(kIds + 1, round));
            manager.DelegeAllGameConfigFromGameid(kIds + 1);
        }
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto list = manager.GetAllGameConfigArray();
                std::vector<AllGameConfigInfoModel> games;
                for (const auto& e : list) {
                    // Game 9 may or may not be there at the moment of the read and has a
                    // generation of its own, so it is left out before the list is compared.
                    if (e.game_id <= kIds) games.push_back(e);
                }
                // A reader may run before the first list is stored, so an empty table is accepted;
                // a partly filled one is not.
                if (!games.empty()) {
                    if (games.size() != kIds) ++faults;
                    for (size_t i = 0; i < games.size(); ++i) {
                        const auto& e = games[i];
                        // With the list sorted and complete, position i holds game i + 1. All
                        // states have to equal the first one, otherwise two generations were mixed
                        // in one answer.
                        if (e.game_id != static_cast<int>(i) + 1 || e.state != games[0].state ||
                            e.version_code != e.state || e.game_name != "g" + std::to_string(e.state)) {
                            ++faults;
                        }
                    }
                }
                const auto one = manager.GetGameConfigInfoModelFromGameid(3);
                if (one.game_id == 3 && one.version_code != one.state) ++faults;
                const auto login = manager.GetQ7LoginModelFromGameid(2);
                // Game 2 gets a new model in rounds 1, 5, 9 and so on. Until the first of them the
                // lookup answers with id -1, which the comparison of the id skips.
                if (login.game_id == 2 &&
                    (login.versionCode != login.gameStatus || login.version != std::to_string(login.versionCode)))
                    ++faults;
                const auto state = manager.GetGameRunState(1);
                if (state != GAME_RUN_STATE_RUNNING && state != GAME_RUN_STATE_NOT_RUNNING) ++faults;
                (void)manager.CanShowClientGameTab();
                // Copying reads the source while the writers change it, so the copy has to be
                // taken under the source's guard. The copy itself belongs to this thread, and its
                // table must again hold none or all eight of the games.
                Q7GameManager copy(manager);
                const auto copied = copy.GetAllGameConfigMap();
                int copiedGames = 0;
                for (const auto& [id, e] : copied) copiedGames += id <= kIds;
                if (copiedGames != 0 && copiedGames != kIds) ++faults;
            }
        });
    }
    // The writers are joined before stop is set, so the readers keep checking for as long as
    // anything is written. Setting it earlier would let them leave while writes are still going
    // on.
    for (auto& t : writers) t.join();
    stop = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(0, faults.load());
    // Game 9 was removed in the last round of its writer, so eight entries remain. Their state is
    // 2998 or 2999, from (1500 - 1) * 2 plus the number of whichever writer finished last.
    const auto last = manager.GetAllGameConfigArray();
    ASSERT_EQ(static_cast<size_t>(kIds), last.size());
    // The last round of one of the two writers.
    EXPECT_TRUE(last[0].state == (kRounds - 1) * 2 || last[0].state == (kRounds - 1) * 2 + 1) << last[0].state;
}

// ---- with the list file, the manifests and real game processes -------------------

class GameManagerTest : public jov::testing::TempFolderTest {
protected:
    // Kept because the program folder is a setting of the whole process; TearDown puts it back so
    // that later tests do not point into a deleted folder.
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root_ + "/"));
        // The tests with files use the one shared manager, which outlives them. Assigning a fresh
        // one drops the tables an earlier test left behind.
        Manager() = Q7GameManager();
        logger_ = CLogger::get();
        oldLevel_ = logger_->level();
        // Several tests look for lines in a LogCapture. At a higher level the logger would drop
        // some of them before the capture sees them.
        logger_->set_level(spdlog::level::trace);
    }
    void TearDown() override {
        // The games have to be ended before the manager is replaced, since the manager finds a
        // process by its own record of the start. With that record gone the stubs would run on
        // after the test.
        for (int32_t id : started_) Manager().TerminateGameProcess(id);
        Manager() = Q7GameManager();
        FileOps::SetProgramFolder(programBefore_);
        logger_->set_level(oldLevel_);
        TempFolderTest::TearDown();
    }

    static Q7GameManager& Manager() { return Q7GameManager::getInstance(); }

    std::string GameFolder(const std::string& name) const { return root_ + "/Q7Games/" + name; }

    // Adds a list entry (written through the list file, which also fills the
    // manager's game table).
    void AddGame(int32_t id, const std::string& name, const std::string& localPath,
                 int32_t state = Q7_GAME_STATE_INSTALLED) {
        // The whole of entries_ is written each time, with the states as they were added. A call
        // after the manager changed a state would undo that change in the file, so tests add their
        // games before they start or repair anything.
        AllGameConfigInfoModel e;
        e.game_id = id;
        e.game_name = name;
        e.local_path = localPath;
        e.user_select_path = root_ + "/";
        e.game_folder = GameFolder(name);
        e.state = state;
        e.version_code = 3;
        e.version = "1.0.3";
        std::filesystem::create_directories(e.game_folder);
        entries_.push_back(e);
        Q7DownConfigUtils::UpdateAllGameConfigModel(entries_);
    }

    // The game's folder comes from its name, not its id. A later call for the same name replaces
    // the manifest, which is how a test gives one game a new key between two starts.
    void WriteManifest(const std::string& name, const std::string& plainKey) {
        jov::testing::Write(GameFolder(name) + "/q7manifest.data",
                            "{\"ExeRelativePath\":\"GameStubPeer\",\"SecretKey\":\"" + Encipher(plainKey) + "\"}");
    }

    GameStartResult Start(int32_t id, int32_t port = 50123, const std::string& language = "en",
                          const std::string& actionId = kActionId) {
        GameRunConfig config;
        config.platform = "Q7";
        config.game_id = id;
        config.language = language;
        config.port = port;
        config.action_id = actionId;
        const GameStartResult result = Manager().StartGame(config);
        // Only games that really started are remembered for TearDown. A game started twice is
        // listed twice, which does no harm, because ending an ended game just returns true.
        if (result == GAME_START_SUCCESS) started_.push_back(id);
        return result;
    }

    // Writes the list file as another client process would: this process's
    // table does not follow it.
    static void WriteListAsAnotherClient(const std::vector<AllGameConfigInfoModel>& list) {
        WriteListText(CGameRecordsJson::GameListToText(list));
    }
    // The text is written as it stands, without passing through the list code, so a test can also
    // leave a damaged list here.
    static void WriteListText(const std::string& text) {
        const std::string path = Q7DownConfigUtils::GetAllGamesListConfigPath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        jov::testing::Write(path, text);
    }

    // -100 stands for a missing entry. It has to differ from -1, which is a state the manager
    // itself writes when the executable is not found.
    static int32_t ListState(int32_t id) {
        const AllGameConfigInfoModel e = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(id);
        return e.game_id == id ? e.state : -100;
    }

    std::vector<AllGameConfigInfoModel> entries_;
    std::vector<int32_t> started_;
    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum oldLevel_ = spdlog::level::warn;
};

TEST_F(GameManagerTest, StartsTheGameWithItsArgumentsAndFollowsItsProcess) {
    AddGame(21, "Stub", StubProgram());
    const std::string argsFile = P("args.txt");
    // The stub inherits the environment at the moment it is started, so its variables have to be
    // set before Start and cannot be changed for it afterwards.
    ScopedEnv args("JOV_STUB_ARGS_FILE", argsFile);
    LogCapture log(CLogger::get());

    ASSERT_EQ(GAME_START_SUCCESS, Start(21));

    const auto argLines = log.Matching("commandLineArgs=");
    ASSERT_EQ(1u, argLines.size());
    // The logged line ends with a blank, because a blank follows each argument. It adds no further
    // argument, as the four lines the stub writes show.
    EXPECT_EQ("[Q7_Download]: commandLineArgs=port_id=50123 action_id=" + kActionId + " language=en ", argLines[0]);
    const auto pathLines = log.Matching("exePath=");
    ASSERT_EQ(1u, pathLines.size());
    EXPECT_EQ("[Q7_Download]: exePath=" + StubProgram(), pathLines[0]);
    EXPECT_TRUE(log.Contains("Process started successfully."));

    // A successful start says only that the process exists. The stub writes its arguments in its
    // own time, so the file has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return Exists(argsFile); }));
    EXPECT_EQ((std::vector<std::string>{StubProgram(), "port_id=50123", "action_id=" + kActionId, "language=en"}),
              Lines(argsFile));
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, Manager().GetGameRunState(21));
    EXPECT_TRUE(Manager().IsGameRunning(21));
    EXPECT_EQ(5, ListState(21));   // a start leaves the list as it is

    ASSERT_TRUE(Manager().TerminateGameProcess(21));
    EXPECT_TRUE(WaitFor([&] { return !Manager().IsGameRunning(21); }));
    // Ending the game leaves its run state and its entry to the main window.
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, Manager().GetGameRunState(21));
    // No manifest was written, so the one key is an empty string. It still counts: a game keeps
    // its place among the keys after its process ended, until CloseGame removes it.
    EXPECT_EQ(1u, Manager().GetAllRunGameAesKeys().size());
}

TEST_F(GameManagerTest, AGameThatEndsByItselfIsSeenEnded) {
    AddGame(22, "Stub", StubProgram());
    ScopedEnv exitAtOnce("JOV_STUB_EXIT_AT_ONCE", "1");
    ASSERT_EQ(GAME_START_SUCCESS, Start(22, -7, "zh-cn"));
    EXPECT_TRUE(WaitFor([&] { return !Manager().IsGameRunning(22); }));
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, Manager().GetGameRunState(22));
    // An ended game is not ended again: nothing is looked up by its old id.
    LogCapture log(CLogger::get());
    EXPECT_TRUE(Manager().TerminateGameProcess(22));
    EXPECT_TRUE(log.Contains("already ended"));
}

TEST_F(GameManagerTest, ArgumentsKeepANegativePortAndAPathWithBackslashesStarts) {
    std::string windowsPath = StubProgram();
    // Turns every separator of the stub's path into a backslash, as in a Windows path. The start
    // then has to translate it back to find the program.
    for (char& c : windowsPath) c = c == '/' ? '\\' : c;
    AddGame(23, "Stub", windowsPath);
    const std::string argsFile = P("args.txt");
    ScopedEnv args("JOV_STUB_ARGS_FILE", argsFile);
    ScopedEnv exitAtOnce("JOV_STUB_EXIT_AT_ONCE", "1");
    LogCapture log(CLogger::get());

    // An empty language is no refused value. The argument is passed as "language=" with nothing
    // behind it, so the game still receives the program name and three arguments.
    ASSERT_EQ(GAME_START_SUCCESS, Start(23, -1, ""));
    EXPECT_TRUE(log.Contains("commandLineArgs=port_id=-1 action_id=" + kActionId + " language= "));
    ASSERT_TRUE(WaitFor([&] { return Exists(argsFile); }));
    const auto lines = Lines(argsFile);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("port_id=-1", lines[1]);
    EXPECT_EQ("language=", lines[3]);
}

TEST_F(GameManagerTest, AMissingExecutableSetsTheEntryBackAndStartsNothing) {
    struct Case {
        const char* what;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"missing file", P("nowhere/GameStubPeer")},
        {"empty path", ""},
        {"folder", root_},
        {"missing X.exe and X", P("nowhere/GameStubPeer.exe")},
        {"missing X.exe, X a folder", P("adir.exe")},
        {"only the suffix", P(".exe")},
    };
    // With this folder in place, "adir.exe" does not exist and the name without its suffix does,
    // but as a folder. The fallback has to look for a file and not just for something of that
    // name.
    std::filesystem::create_directories(P("adir"));
    const std::string argsFile = P("args.txt");
    ScopedEnv args("JOV_STUB_ARGS_FILE", argsFile);
    int32_t id = 30;
    // All games are added before the first start. Adding them in the loop below would rewrite the
    // list from entries_ and put the states already set to -1 back to installed.
    for (const Case& c : cases) {
        ++id;
        AddGame(id, "Game" + std::to_string(id), c.path);
    }

    id = 30;
    for (const Case& c : cases) {
        ++id;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GAME_START_EXE_NOT_EXIST, Start(id));
        // The state becomes -1 in the file and, since a list write also updates the manager, in
        // the table. Both are checked because they are read in different ways.
        EXPECT_EQ(-1, ListState(id));
        EXPECT_EQ(-1, Manager().GetGameConfigInfoModelFromGameid(id).state);
        EXPECT_FALSE(Manager().IsGameRunning(id));
        EXPECT_EQ(GAME_RUN_STATE_NOT_RUNNING, Manager().GetGameRunState(id));
    }
    EXPECT_TRUE(Manager().GetAllRunGameAesKeys().empty());
    // The stub would have written this file on any start, so its absence shows that no case ended
    // up running the stub by a detour.
    EXPECT_FALSE(Exists(argsFile));

    // A game the list does not know changes nothing in the list.
    EXPECT_EQ(GAME_START_EXE_NOT_EXIST, Start(99));
    EXPECT_EQ(cases.size(), Q7DownConfigUtils::GetAllGameConfigArray().size());
    EXPECT_EQ(-100, ListState(99));
}

// Only the state is set back: what another client wrote into the entry since
// this process last wrote the list stays.
TEST_F(GameManagerTest, AMissingExecutableChangesOnlyTheState) {
    AddGame(36, "Gone", P("nowhere/game.exe"));
    AddGame(37, "Other", P("nowhere/other"));
    // entries_ and the manager's table still have version 1.0.3 while the file gets 2.0.0. If the
    // start wrote its own copy of the entry back, the newer version and savebytes would be lost.
    std::vector<AllGameConfigInfoModel> newer = entries_;
    newer[0].version = "2.0.0";
    newer[0].version_code = 20;
    newer[0].savebytes = 1234;
    newer[1].version = "7.7.7";
    WriteListAsAnotherClient(newer);

    EXPECT_EQ(GAME_START_EXE_NOT_EXIST, Start(36));
    const auto list = Q7DownConfigUtils::GetAllGameConfigArray();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(-1, list[0].state);
    EXPECT_EQ("2.0.0", list[0].version);
    EXPECT_EQ(20, list[0].version_code);
    EXPECT_EQ(1234, list[0].savebytes);
    EXPECT_EQ(P("nowhere/game.exe"), list[0].local_path);
    // The neighbour's newer version has to survive as well, so the change must be applied to the
    // list as read from the file, not to the table in memory.
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, list[1].state);
    EXPECT_EQ("7.7.7", list[1].version);
    EXPECT_EQ("2.0.0", Manager().GetGameConfigInfoModelFromGameid(36).version);   // the table follows the write

    // A game the table does not know is left as the list has it.
    Manager() = Q7GameManager();
    // The whole text is compared, which also shows a rewrite that would merely change the
    // formatting or the order of the entries.
    const std::string before = jov::testing::Read(Q7DownConfigUtils::GetAllGamesListConfigPath());
    EXPECT_EQ(GAME_START_EXE_NOT_EXIST, Start(37));
    EXPECT_EQ(before, jov::testing::Read(Q7DownConfigUtils::GetAllGamesListConfigPath()));
}

// A path naming "X.exe" starts "X" when only that exists, as the process
// start itself does; the suffix is matched in any case.
TEST_F(GameManagerTest, APathWithTheExeSuffixStartsTheProgramWithout) {
    int32_t id = 24;
    for (const std::string suffix : {".exe", ".EXE", ".Exe"}) {
        SCOPED_TRACE(suffix);
        ++id;
        AddGame(id, "Stub" + std::to_string(id), StubProgram() + suffix);
        // Each round has its own file. With a shared one the file of the round before would end
        // the wait at once and its arguments would be checked instead.
        const std::string argsFile = P("args" + std::to_string(id) + ".txt");
        ScopedEnv args("JOV_STUB_ARGS_FILE", argsFile);
        ScopedEnv exitAtOnce("JOV_STUB_EXIT_AT_ONCE", "1");

        ASSERT_EQ(GAME_START_SUCCESS, Start(id));
        ASSERT_TRUE(WaitFor([&] { return Exists(argsFile); }));
        const auto lines = Lines(argsFile);
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ("port_id=50123", lines[1]);
        // The state stays at installed: a program found under the shorter name does not count as
        // missing, so the entry is not set back.
        EXPECT_EQ(5, ListState(id));
        EXPECT_EQ(GAME_RUN_STATE_RUNNING, Manager().GetGameRunState(id));
    }
}

// A value that would add or change arguments of the game (or unbalance the
// quoting) refuses the start; nothing is started and the list is untouched.
TEST_F(GameManagerTest, ALaunchValueWithABlankOrQuoteRefusesTheStart) {
    AddGame(38, "Stub", StubProgram());
    const std::string argsFile = P("args.txt");
    ScopedEnv args("JOV_STUB_ARGS_FILE", argsFile);
    struct Case {
        const char* what;
        std::string actionId;
        std::string language;
    };
    // In the first case the value would arrive at the game as a second port_id argument next to
    // the real one. The others cover the remaining separators and the quote, for both values that
    // are free text.
    const std::vector<Case> cases = {
        {"blank in the action id", kActionId + " port_id=1", "en"},
        {"tab in the action id", "a\tb", "en"},
        {"newline in the action id", "a\nb", "en"},
        {"quote in the action id", "a\"b", "en"},
        {"blank in the language", kActionId, "en us"},
        {"tab in the language", kActionId, "en\t"},
        {"newline in the language", kActionId, "\nen"},
        {"quote in the language", kActionId, "\"en\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(CLogger::get());
        // The result is the one for a failed start, not for a missing executable. The difference
        // matters for the list, where the state stays 5 instead of becoming -1.
        EXPECT_EQ(GAME_START_CREATE_FAILED, Start(38, 50123, c.language, c.actionId));
        EXPECT_TRUE(log.Contains("invalid launch argument"));
        EXPECT_FALSE(log.Contains("Process started successfully."));
        EXPECT_EQ(GAME_RUN_STATE_NOT_RUNNING, Manager().GetGameRunState(38));
        EXPECT_FALSE(Manager().IsGameRunning(38));
        EXPECT_TRUE(Manager().GetAllRunGameAesKeys().empty());
        EXPECT_EQ(5, ListState(38));
    }
    EXPECT_FALSE(Exists(argsFile));
    // The same game starts with clean values.
    ASSERT_EQ(GAME_START_SUCCESS, Start(38));
    EXPECT_TRUE(WaitFor([&] { return Exists(argsFile); }));
}

TEST_F(GameManagerTest, AFileThatCannotRunFailsTheStartWithItsError) {
    // The file exists, so it passes the check for the executable, but it has no execute
    // permission, so the failure comes from the process start itself. That path logs the error
    // code and leaves the entry installed.
    jov::testing::Write(P("plain"), "not a program");
    ::chmod(P("plain").c_str(), 0644);
    AddGame(35, "Plain", P("plain"));
    LogCapture log(CLogger::get());

    EXPECT_EQ(GAME_START_CREATE_FAILED, Start(35));
    EXPECT_TRUE(log.Contains("Error starting process. Error code:"));
    EXPECT_EQ(5, ListState(35));
    EXPECT_EQ(GAME_RUN_STATE_NOT_RUNNING, Manager().GetGameRunState(35));
    EXPECT_TRUE(Manager().GetAllRunGameAesKeys().empty());
    EXPECT_FALSE(Manager().IsGameRunning(35));
}

TEST_F(GameManagerTest, TerminateEndsTheGameAndItsChildren) {
    AddGame(41, "Stub", StubProgram());
    const std::string pidFile = P("child.pid");
    ScopedEnv spawn("JOV_STUB_SPAWN_CHILD", "1");
    ScopedEnv childPid("JOV_STUB_CHILD_PID_FILE", pidFile);
    ASSERT_EQ(GAME_START_SUCCESS, Start(41));
    ASSERT_TRUE(WaitFor([&] { return Exists(pidFile); }));
    // This is a process started by the stub, so the manager has no record of it by game id. It is
    // followed through its process id alone.
    const pid_t child = static_cast<pid_t>(std::stol(jov::testing::Read(pidFile)));
    ASSERT_GT(child, 0);
    // Without this check a child that had ended by itself would make the later wait succeed,
    // whether or not ending the game reaches the children.
    EXPECT_FALSE(ProcessGone(child));

    EXPECT_TRUE(Manager().TerminateGameProcess(41));
    EXPECT_TRUE(WaitFor([&] { return !Manager().IsGameRunning(41); }));
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(child); }));

    EXPECT_FALSE(Manager().TerminateGameProcess(0));
    EXPECT_FALSE(Manager().TerminateGameProcess(-5));
    // An unknown game gives false, whereas a game that was started and has ended gives true. The
    // count of keys below shows that asking did not create a record for 42.
    EXPECT_FALSE(Manager().TerminateGameProcess(42));   // never started
    EXPECT_FALSE(Manager().IsGameRunning(42));
    EXPECT_EQ(1u, Manager().GetAllRunGameAesKeys().size());   // nothing added
}

TEST_F(GameManagerTest, ExitOfTheClientEndsEveryRunningGame) {
    AddGame(43, "StubA", StubProgram());
    AddGame(44, "StubB", StubProgram());
    ASSERT_EQ(GAME_START_SUCCESS, Start(43));
    ASSERT_EQ(GAME_START_SUCCESS, Start(44));
    ASSERT_TRUE(Manager().IsGameRunning(43));
    ASSERT_TRUE(Manager().IsGameRunning(44));

    // The result is false although both games are ended, so the effect has to be checked through
    // the processes.
    EXPECT_FALSE(Manager().TerminateAllRunningGameProcessWhenExitClient());
    EXPECT_TRUE(WaitFor([&] { return !Manager().IsGameRunning(43) && !Manager().IsGameRunning(44); }));
}

TEST_F(GameManagerTest, GamesKeepTheKeysOfTheirManifests) {
    const std::string key12 = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa12";
    const std::string key7 = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb7";
    AddGame(12, "Twelve", StubProgram());
    AddGame(7, "Seven", StubProgram());
    WriteManifest("Twelve", key12);
    WriteManifest("Seven", key7);
    LogCapture log(CLogger::get());

    {
        // The variable is confined to this block so that just game 12 ends by itself. Game 7 is
        // started after it is gone and keeps running, which the checks after CloseGame need.
        ScopedEnv exitAtOnce("JOV_STUB_EXIT_AT_ONCE", "1");
        ASSERT_EQ(GAME_START_SUCCESS, Start(12));
    }
    EXPECT_EQ(key12, Manager().GetLatestGameAesKey());
    ASSERT_EQ(GAME_START_SUCCESS, Start(7));
    EXPECT_EQ(key7, Manager().GetLatestGameAesKey());
    EXPECT_EQ(key12, Manager().GetGameAesKeyFromGameid(12));
    EXPECT_EQ(key7, Manager().GetGameAesKeyFromGameid(7));
    // The keys are ordered by game id and not by start: 7 comes before 12 although 12 was started
    // first. The latest key follows the order of the starts instead.
    EXPECT_EQ((std::vector<std::string>{key7, key12}), Manager().GetAllRunGameAesKeys());

    ASSERT_TRUE(WaitFor([&] { return !Manager().IsGameRunning(12); }));
    // The end of the process does not take the key away. It goes with CloseGame below, which
    // leaves game 7 with its key, its process and its place as the latest.
    EXPECT_EQ((std::vector<std::string>{key7, key12}), Manager().GetAllRunGameAesKeys());

    EXPECT_FALSE(Manager().CloseGame(12));
    EXPECT_EQ((std::vector<std::string>{key7}), Manager().GetAllRunGameAesKeys());
    EXPECT_EQ("", Manager().GetGameAesKeyFromGameid(12));
    EXPECT_EQ(key7, Manager().GetLatestGameAesKey());
    EXPECT_TRUE(Manager().IsGameRunning(7));

    EXPECT_TRUE(log.Matching(key7).empty());   // keys are never logged
    EXPECT_TRUE(log.Matching(key12).empty());
}

TEST_F(GameManagerTest, AStartAgainDescribesTheNewerProcess) {
    AddGame(13, "Stub", StubProgram());
    WriteManifest("Stub", "11111111111111111111111111111111");
    LogCapture log(CLogger::get());
    ASSERT_EQ(GAME_START_SUCCESS, Start(13));
    const auto started = log.Matching("processInfo.dwProcessId==");
    ASSERT_EQ(1u, started.size());
    // Cuts the number out of the log line: everything after the two equals signs, so
    // "dwProcessId==4711" gives "4711". The log is used because the manager's calls in these tests
    // do not hand out a process id.
    const std::string idText = started[0].substr(started[0].find("==") + 2);
    const pid_t first = static_cast<pid_t>(std::stol(idText));
    ASSERT_GT(first, 0);

    // The key has to be read again at each start. A key remembered from the first start would
    // still be the one of ones.
    WriteManifest("Stub", "22222222222222222222222222222222");
    ASSERT_EQ(GAME_START_SUCCESS, Start(13));
    // The second start replaces the record of the game rather than adding one, so there is one key
    // for two running processes.
    EXPECT_EQ((std::vector<std::string>{"22222222222222222222222222222222"}), Manager().GetAllRunGameAesKeys());
    EXPECT_TRUE(Manager().IsGameRunning(13));

    // Ending the game ends the newer process; the older one is no longer
    // the manager's to end.
    EXPECT_TRUE(Manager().TerminateGameProcess(13));
    EXPECT_TRUE(WaitFor([&] { return !Manager().IsGameRunning(13); }));
    // The first process is still running and TearDown cannot reach it through the manager, so the
    // test ends it with a signal of its own. Without that the stub would outlive the suite.
    EXPECT_FALSE(ProcessGone(first));
    ::kill(first, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(first); }));
}

TEST_F(GameManagerTest, WithoutManifestTheKeyIsEmptyAndTheGameStarts) {
    AddGame(8, "Bare", StubProgram());
    ASSERT_EQ(GAME_START_SUCCESS, Start(8));
    EXPECT_TRUE(Manager().IsGameRunning(8));
    EXPECT_EQ("", Manager().GetLatestGameAesKey());
    // A list with one empty string differs from an empty list: the game has a record, just without
    // a key. Code that goes through the keys has to expect empty ones.
    EXPECT_EQ((std::vector<std::string>{""}), Manager().GetAllRunGameAesKeys());
}

TEST_F(GameManagerTest, GameStateIsReadFromTheListFile) {
    AddGame(51, "A", "", Q7_GAME_STATE_DOWNLOADED);
    AddGame(52, "B", "", Q7_GAME_STATE_INSTALLED);
    Manager() = Q7GameManager();   // the file, not the table, answers
    EXPECT_EQ(2, Manager().GetGameState(51));
    EXPECT_EQ(5, Manager().GetGameState(52));
    // A game without entry and the id 0 both give -1. That is also the state of a game whose
    // executable was missing, so this call alone cannot tell the two apart.
    EXPECT_EQ(-1, Manager().GetGameState(53));
    EXPECT_EQ(-1, Manager().GetGameState(0));
}

TEST_F(GameManagerTest, UninstallRemovesTheEntryAndTheFolder) {
    AddGame(61, "Gone", "");
    AddGame(62, "Kept", "");
    jov::testing::Write(GameFolder("Gone") + "/data.bin", "payload");
    // Set by hand, without any process, so that the check further down can show that uninstalling
    // leaves the run state as it was.
    Manager().SetGameRunState(61, GAME_RUN_STATE_RUNNING);
    LogCapture log(CLogger::get());

    Manager().UninstallGame(61);
    EXPECT_FALSE(Exists(GameFolder("Gone")));
    EXPECT_TRUE(Exists(GameFolder("Kept")));
    const auto list = Q7DownConfigUtils::GetAllGameConfigArray();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(62, list[0].game_id);
    EXPECT_EQ(0u, Manager().GetAllGameConfigMap().count(61));
    EXPECT_EQ(GAME_RUN_STATE_RUNNING, Manager().GetGameRunState(61));   // left to the main window
    EXPECT_TRUE(log.Contains("UninstallGame=61"));
    EXPECT_TRUE(log.Contains("UninstallGame 完成=61"));

    // A game without entry only logs.
    const std::string before = jov::testing::Read(Q7DownConfigUtils::GetAllGamesListConfigPath());
    // Both log lines appear for an unknown game too, so the closing one says that the call is
    // through and not that something was removed.
    Manager().UninstallGame(63);
    EXPECT_EQ(before, jov::testing::Read(Q7DownConfigUtils::GetAllGamesListConfigPath()));
    EXPECT_TRUE(log.Contains("UninstallGame 完成=63"));
}

TEST_F(GameManagerTest, InitGameDataMarksUnfinishedWorkInterruptedAndFillsTheTable) {
    // The seven states are put on games 1 to 7 in this order, and the expected values below match
    // them by position: 0, 3 and 4 become 1, while 1, 2, 5 and -1 stay.
    const int32_t states[] = {0, 1, 2, 3, 4, 5, -1};
    for (int32_t i = 0; i < 7; ++i) AddGame(i + 1, "G" + std::to_string(i + 1), "", states[i]);
    const std::string lock = Q7DownConfigUtils::GetAllGamesListConfigPath() + ".lock";
    jov::testing::Write(lock, "");   // left behind by a client that died while writing
    // Adding the games filled the table with the old states. It is emptied here so that what is
    // found afterwards must have come from InitGameData.
    Manager() = Q7GameManager();

    Manager().InitGameData();
    EXPECT_FALSE(Exists(lock));
    const int32_t expected[] = {1, 1, 2, 1, 1, 5, -1};
    const auto list = Q7DownConfigUtils::GetAllGameConfigArray();
    ASSERT_EQ(7u, list.size());
    const auto table = Manager().GetAllGameConfigMap();
    ASSERT_EQ(7u, table.size());
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(i + 1, list[i].game_id);
        EXPECT_EQ(expected[i], list[i].state) << "game " << i + 1;
        EXPECT_EQ(expected[i], table.at(i + 1).state) << "game " << i + 1;
    }
}

// An install ended between its "installed" record and the removal of its
// package (a kill, the machine turned off) leaves the package: the next
// start removes it. Games whose package is still needed keep it, and a game
// folder that is a link is never followed.
TEST_F(GameManagerTest, InitGameDataRemovesThePackageAFinishedInstallLeft) {
    struct Case {
        int32_t id;
        int32_t state;
        bool packageStays;
    };
    const Case cases[] = {
        {31, Q7_GAME_STATE_INSTALLED, false},     // the leftover
        {32, Q7_GAME_STATE_INTERRUPTED, true},    // a download to resume
        {33, Q7_GAME_STATE_DOWNLOADED, true},     // waiting to be unpacked
        {34, Q7_GAME_STATE_UPDATE_PENDING, true}, // an update on its way (interrupted at start)
    };
    for (const Case& c : cases) {
        const std::string name = "P" + std::to_string(c.id);
        // The game's file lies beside the package folder, not in it, so the test can tell the
        // removal of the package from a removal of the whole game folder.
        AddGame(c.id, name, GameFolder(name) + "/game", c.state);
        jov::testing::Write(GameFolder(name) + "/game", "the game");
        std::filesystem::create_directories(GameFolder(name) + "/q7download");
        jov::testing::Write(GameFolder(name) + "/q7download/package.zip", std::string(4096, 'p'));
    }
    // An installed game whose folder was replaced by a link to elsewhere.
    std::filesystem::create_directories(P("elsewhere/q7download"));
    jov::testing::Write(P("elsewhere/q7download/theirs"), "not ours");
    AddGame(35, "Linked", "", Q7_GAME_STATE_INSTALLED);
    // AddGame has created a real folder under this name. It has to go first, because a link cannot
    // be created where something already exists.
    std::filesystem::remove_all(GameFolder("Linked"));
    std::filesystem::create_directory_symlink(P("elsewhere"), GameFolder("Linked"));
    Manager() = Q7GameManager();

    Manager().InitGameData();
    for (const Case& c : cases) {
        const std::string name = "P" + std::to_string(c.id);
        EXPECT_EQ(c.packageStays, Exists(GameFolder(name) + "/q7download")) << "game " << c.id;
        EXPECT_EQ("the game", jov::testing::Read(GameFolder(name) + "/game")) << "game " << c.id;
    }
    // The entry is installed and its link leads to a folder called q7download, so it looks exactly
    // like a leftover. Only noticing that the game folder is a link keeps the file behind it.
    EXPECT_EQ("not ours", jov::testing::Read(P("elsewhere/q7download/theirs")));
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, ListState(31));
}

// A list damaged since it was last written (here an element lost a key) is
// kept aside and rebuilt from the game records; the repairs then apply to the
// whole list, not to what came before the damage.
TEST_F(GameManagerTest, InitGameDataRepairsADamagedListFromTheGameRecords) {
    // This proper write comes first because the repair later draws on the records it leaves. The
    // damaged text then replaces the list file alone.
    Q7DownConfigUtils::UpdateAllGameConfigModel(
        {Entry(1, Q7_GAME_STATE_UPDATE_PENDING), Entry(2, Q7_GAME_STATE_UNPACKING)});
    std::string lacking = CGameRecordsJson::GameEntryToJson(Entry(2, Q7_GAME_STATE_UNPACKING)).dump();
    // Removes one key with its value and comma, so the text stays valid JSON but the element is
    // incomplete. If the serialized form no longer contained this piece, replace would throw for
    // the position and the test would fail instead of checking an undamaged list.
    lacking.replace(lacking.find("\"md5\":\"\","), std::string("\"md5\":\"\",").size(), "");
    const std::string text =
        "[" + CGameRecordsJson::GameEntryToJson(Entry(1, Q7_GAME_STATE_UPDATE_PENDING)).dump() + "," + lacking + "]";
    WriteListText(text);
    Manager() = Q7GameManager();
    LogCapture log(CLogger::get());

    Manager().InitGameData();
    // The file set aside has to match the damaged text byte for byte, so nothing of it is lost by
    // the repair.
    EXPECT_EQ(text, jov::testing::Read(Q7DownConfigUtils::GetAllGamesListConfigPath() + ".damaged"));
    EXPECT_TRUE(log.Contains("kept aside"));
    const auto table = Manager().GetAllGameConfigMap();
    ASSERT_EQ(2u, table.size());
    // Pending and unpacking both turn into interrupted. Game 2, the damaged element, gets there
    // too, which shows that it was recovered first and then went through the same repair as game
    // 1.
    EXPECT_EQ(Q7_GAME_STATE_INTERRUPTED, table.at(1).state);
    EXPECT_EQ(Q7_GAME_STATE_INTERRUPTED, table.at(2).state);
    EXPECT_EQ(Q7_GAME_STATE_INTERRUPTED, ListState(2));
}

TEST_F(GameManagerTest, ClearingRemovesInterruptedDownloadsWhoseFilesWent) {
    // Games 71 (interrupted) and 72 (downloaded) both lost the first file of
    // their package; only a game in state 0 or 1 is checked.
    for (int32_t id : {71, 72}) {
        const std::string name = "D" + std::to_string(id);
        AddGame(id, name, "", id == 71 ? Q7_GAME_STATE_INTERRUPTED : Q7_GAME_STATE_DOWNLOADED);
        const std::string downFolder = GameFolder(name) + "/q7download";
        std::filesystem::create_directories(downFolder);
        GameDownInfoModel record;
        record.game_id = id;
        record.game_name = name;
        record.user_select_path = root_ + "/";
        record.down_folder = downFolder;
        // The download has moved on to index 1, so the file with index 0 should be there already.
        // Neither part is ever created, which makes the first one count as lost.
        record.currentDownIndex = 1;
        for (int i = 0; i < 2; ++i) {
            GameDownFileInfoModel file;
            file.index = i;
            file.savepath = downFolder + "/part" + std::to_string(i) + ".bin";
            file.totlebytes = 4;
            record.data.push_back(file);
        }
        Q7DownConfigUtils::UpdateGameDownInfo(record);
        // Makes sure that the record can be read back. If it could not, game 72 would be kept for
        // want of a record and the test would not show that its state protects it.
        ASSERT_EQ(id, Q7DownConfigUtils::GetGameDownInfoModel(id).game_id);
    }

    Manager().ClearGameDownLoadFileLock();
    const auto list = Q7DownConfigUtils::GetAllGameConfigArray();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(72, list[0].game_id);
    // The folder goes together with the entry, whereas game 72 keeps both in spite of the same
    // missing file.
    EXPECT_FALSE(Exists(GameFolder("D71")));
    EXPECT_TRUE(Exists(GameFolder("D72")));
}

// List writes call back into the manager's table: none of the manager's own
// calls into the list may hold its lock, and lookups go on while lists are
// written.
TEST_F(GameManagerTest, ListWritesAndLookupsRunSideBySide) {
    AddGame(81, "Missing", P("nowhere"));
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::thread writer([&] {
        for (int round = 0; round < 60; ++round) {
            // The threads share entries_ without a lock. That works because they just read it;
            // AddGame changes it and must not be called while they run.
            std::vector<AllGameConfigInfoModel> list = entries_;
            for (auto& e : list) e.version_code = round;
            // Game 82 carries the round in both state and version_code, so the reader can
            // recognize a torn entry and the end of the test can tell which round was stored last.
            list.push_back(Entry(82, round));
            Q7DownConfigUtils::UpdateAllGameConfigModel(list);
        }
    });
    std::thread starter([&] {
        for (int round = 0; round < 20; ++round) {
            // The path leads nowhere, so each start sets the state in the list back and thereby
            // writes the list, which calls into the manager again. A lock held across that call
            // would block this thread for good.
            if (Manager().StartGame([] {
                    GameRunConfig c;
                    c.game_id = 81;
                    return c;
                }()) != GAME_START_EXE_NOT_EXIST)
                ++faults;
        }
    });
    std::thread reader([&] {
        while (!stop.load()) {
            const auto table = Manager().GetAllGameConfigMap();
            auto it = table.find(82);
            if (it != table.end() && it->second.state != it->second.version_code) ++faults;
            (void)Manager().GetGameState(81);
            (void)Manager().IsGameRunning(81);
        }
    });
    // Both writing threads are finished before the reader is told to stop, so lookups run beside
    // them to the end. A deadlock would show as a test that hangs here rather than as a count.
    writer.join();
    starter.join();
    stop = true;
    reader.join();
    EXPECT_EQ(0, faults.load());
    // The last of the 60 rounds is 59. The starter changes the same file for game 81, so its read
    // and write have to be one step; otherwise it could put back an older list and with it an
    // earlier round of game 82.
    EXPECT_EQ(59, ListState(82));
}

}  // namespace
