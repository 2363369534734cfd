// The game bridge with a real game: the sample game program is started by the
// game manager from a game folder of its own (its key in the folder's
// manifest), talks to the bridge over loopback, and is watched through the
// lines it writes to its output file.
#include "ChildProcessLines.h"
#include "BridgeTestSupport.h"

#include <fstream>
#include <set>

using namespace bridge_test;

namespace {

// The complete lines of a file (a line still being written is left out).
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string InitReply(int32_t gameId) {
    return "recv {\"code\":0,\"data\":{\"login_param\":\"{\\\"token\\\":\\\"t" + std::to_string(gameId) +
           "\\\"}\"},\"msg\":\"Success\",\"return_action\":\"init\"}";
}

std::string GameIdData(int32_t gameId) { return "{\"game_id\":" + std::to_string(gameId) + "}\n"; }

class SampleGameTest : public BridgeTest {
protected:
    struct Game {
        int32_t id = 0;
        std::string actionId;
        std::string out;        // the game's output lines
        std::string commands;   // followed by the game: each appended line is a command
    };

    static std::string SampleProgram() {
        return jov::testing::SiblingProgram("JovSampleGame");
    }

    // Installs a copy of the sample game in a game folder with a manifest
    // carrying the game's key and starts it as the main window would. The
    // game gets its extra options through the environment, which it inherits.
    Game StartSampleGame(int32_t gameId, const std::string& options = std::string()) {
        Game game;
        game.id = gameId;
        game.out = root_ + "/game" + std::to_string(gameId) + ".out";
        game.commands = root_ + "/game" + std::to_string(gameId) + ".commands";
        jov::testing::Write(game.commands, "");

        AllGameConfigInfoModel e;
        e.game_id = gameId;
        e.game_name = "game" + std::to_string(gameId);
        e.user_select_path = root_ + "/";
        e.game_folder = root_ + "/Q7Games/" + e.game_name;
        e.local_path = e.game_folder + "/JovSampleGame";
        e.state = Q7_GAME_STATE_INSTALLED;
        e.version_code = 1;
        e.version = "1.0.1";
        std::filesystem::create_directories(e.game_folder);
        std::filesystem::copy_file(SampleProgram(), e.local_path);
        jov::testing::Write(e.game_folder + "/q7manifest.data",
                            "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\"" + Encipher(KeyText(gameId)) +
                                "\"}");
        entries_.push_back(e);
        Q7DownConfigUtils::UpdateAllGameConfigModel(entries_);
        GameLoginQ7InfoModel login;
        login.game_id = gameId;
        login.loginParam = "{\"token\":\"t" + std::to_string(gameId) + "\"}";
        Games().UpdateGameLoginQ7InfoModel(login);

        // The timeout only ends a game that a failed test left behind.
        jov::testing::ScopedEnv env("JOV_SAMPLE_GAME_OPTIONS", "--no-stdin --heartbeat=1 --timeout=300 --out=" +
                                                                   game.out + " --commands=" + game.commands + " " +
                                                                   options);
        game.actionId = Bridge().GenerateActionIdAndInsert(std::to_string(gameId), "1001");
        GameRunConfig config;
        config.platform = "Q7";
        config.game_id = gameId;
        config.language = "en";
        config.port = Bridge().GetPort();
        config.action_id = game.actionId;
        EXPECT_EQ(GAME_START_SUCCESS, Games().StartGame(config));
        started_.push_back(gameId);
        return game;
    }

    static std::vector<std::string> Lines(const Game& game) { return ReadLines(game.out); }
    static bool HasLine(const Game& game, const std::string& line) {
        const auto lines = Lines(game);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static bool WaitForLine(const Game& game, const std::string& line) {
        return WaitFor([&] { return HasLine(game, line); });
    }
    static void Command(const Game& game, const std::string& line) {
        std::ofstream(game.commands, std::ios::binary | std::ios::app) << line << '\n';
    }
    static std::string Dump(const Game& game) {
        std::string text;
        for (const auto& line : Lines(game)) text += "  " + line + "\n";
        return "game " + std::to_string(game.id) + " wrote:\n" + text;
    }
};

}  // namespace

TEST_F(SampleGameTest, AStartedGameInitsWithItsManifestKeyAndTheWindowLearnsOfIt) {
    const Game game = StartSampleGame(51);
    ASSERT_TRUE(WaitForLine(game, "init-ok")) << Dump(game);
    // Key from the manifest on both sides: the reply decrypts with the
    // game's key (not the zero key) and carries the login data.
    const auto lines = Lines(game);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("connected", lines[0]);
    EXPECT_EQ(InitReply(51), lines[1]);
    EXPECT_EQ("init-ok", lines[2]);
    EXPECT_EQ(KeyText(51), Games().GetGameAesKeyFromGameid(51));

    ASSERT_TRUE(ui_->WaitForCount(1));
    const auto inits = ui_->Actions("init");
    ASSERT_EQ(1u, inits.size());
    EXPECT_EQ(GameIdData(51), inits[0].data);

    // The game's heartbeats are echoed.
    EXPECT_TRUE(WaitForLine(game, "recv h")) << Dump(game);
}

TEST_F(SampleGameTest, TwoGamesWithTheirOwnKeysBothInit) {
    // Whichever game's key is the latest, each init finds its own key.
    const Game first = StartSampleGame(52);
    const Game second = StartSampleGame(53);
    ASSERT_TRUE(WaitForLine(first, "init-ok")) << Dump(first);
    ASSERT_TRUE(WaitForLine(second, "init-ok")) << Dump(second);
    EXPECT_TRUE(HasLine(first, InitReply(52)));
    EXPECT_TRUE(HasLine(second, InitReply(53)));
    ASSERT_TRUE(ui_->WaitForCount(2));
    std::set<std::string> data;
    for (const auto& m : ui_->Actions("init")) data.insert(m.data);
    EXPECT_EQ((std::set<std::string>{GameIdData(52), GameIdData(53)}), data);
}

TEST_F(SampleGameTest, ActionsAndDeliveriesReachTheRunningGame) {
    const Game game = StartSampleGame(61);
    ASSERT_TRUE(WaitForLine(game, "init-ok")) << Dump(game);

    // Pushed by the main window, by game id and by action id.
    EXPECT_TRUE(Bridge().deliver(61, "{\"notice\":\"by game id\"}", true));
    EXPECT_TRUE(WaitForLine(game, "recv {\"notice\":\"by game id\"}")) << Dump(game);
    EXPECT_TRUE(Bridge().deliver(game.actionId, "{\"notice\":\"by action id\"}\n", true));
    EXPECT_TRUE(WaitForLine(game, "recv {\"notice\":\"by action id\"}")) << Dump(game);
    // Not enciphered: the frame arrives as it is.
    EXPECT_TRUE(Bridge().deliver(game.actionId, "plain", false));
    EXPECT_TRUE(WaitForLine(game, "recv-undecryptable plain")) << Dump(game);

    // An action of the game: answered, and handed to the window.
    Command(game, "send pay");
    EXPECT_TRUE(WaitForLine(game, "recv {\"code\":0,\"msg\":\"Success\",\"return_action\":\"pay\"}")) << Dump(game);
    ASSERT_TRUE(WaitFor([&] { return ui_->Actions("pay").size() == 1; }));
    const Json::Value pay = ParseJson(ui_->Actions("pay")[0].data);
    EXPECT_EQ(61, pay["game_id"].asInt());
    EXPECT_EQ("goods_1", pay["goods_id"].asString());

    // user_info is answered by the window itself, from inside its message.
    ui_->OnAction([](const UiWindow::Message& m) {
        if (m.action != "user_info") return;
        const Json::Value data = ParseJson(m.data);
        Q7ServerManager::GetInstance().deliver(data["action_id"].asString(), "{\"user\":\"sample\"}", true);
    });
    Command(game, "send user_info");
    EXPECT_TRUE(WaitForLine(game, "recv {\"user\":\"sample\"}")) << Dump(game);
    const auto infos = ui_->Actions("user_info");
    ASSERT_EQ(1u, infos.size());
    EXPECT_EQ("{\"action_id\":\"" + game.actionId + "\",\"game_id\":61}\n", infos[0].data);
}

// The ways a game goes away; each ends in one 1168 to the window, sent only
// when the game's process is gone.
struct CloseCase {
    const char* name;
    std::chrono::milliseconds watchUnit;
    std::function<void(Q7ServerManager&, const std::string& commandsFile, int32_t gameId)> trigger;
    const char* action;     // the 1168 expected
    const char* lastLine;   // the game's last line ("" when it is ended by force)
    const char* dropLine;   // what the bridge logs when the connection drops
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

auto CommandTrigger(const char* line) {
    return [line](Q7ServerManager&, const std::string& commands, int32_t) {
        std::ofstream(commands, std::ios::binary | std::ios::app) << line << '\n';
    };
}

constexpr const char* kWhileClosing = "Socket 断开连接, 正在关闭游戏，不处理";

class SampleGameCloseTest : public SampleGameTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SampleGameCloseTest, TheWindowLearnsOnceTheProcessHasEnded) {
    const CloseCase& c = GetParam();
    Q7ServerManager::Timing timing;
    timing.watchUnit = c.watchUnit;
    Q7ServerManager::SetTimingForTesting(timing);

    const Game game = StartSampleGame(70);
    ASSERT_TRUE(WaitForLine(game, "init-ok")) << Dump(game);
    // Shared with the window's thread, which may outlive this body.
    struct Seen {
        std::mutex lock;
        std::vector<bool> runningAtReport;
    };
    auto seen = std::make_shared<Seen>();
    ui_->OnAction([seen, action = std::string(c.action)](const UiWindow::Message& m) {
        if (m.action != action) return;
        const bool running = Q7GameManager::getInstance().IsGameRunning(70);
        std::lock_guard guard(seen->lock);
        seen->runningAtReport.push_back(running);
    });

    c.trigger(Bridge(), game.commands, game.id);
    ASSERT_TRUE(WaitFor([&] { return !ui_->Actions(c.action).empty(); })) << Dump(game);
    const auto reports = ui_->Actions(c.action);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(GameIdData(70), reports[0].data);
    {
        std::lock_guard guard(seen->lock);
        ASSERT_EQ(1u, seen->runningAtReport.size());
        EXPECT_FALSE(seen->runningAtReport[0]) << "1168 came while the game still ran";
    }
    if (*c.lastLine != '\0') {
        EXPECT_EQ(c.lastLine, Lines(game).back()) << Dump(game);
    } else {
        EXPECT_TRUE(WaitFor([&] { return !Games().IsGameRunning(70); }));
        for (const auto& line : Lines(game)) EXPECT_NE(0u, line.rfind("exit ", 0)) << "ended by itself: " << line;
    }

    // The connection's drop is seen as the close rules say (no second watch
    // while closing), and the window still has the one message.
    EXPECT_TRUE(WaitFor([&] { return log_->Contains(c.dropLine); })) << c.dropLine;
    EXPECT_EQ(1u, ui_->Actions("close_game").size() + ui_->Actions("passive_close_game").size());
}

INSTANTIATE_TEST_SUITE_P(
    Closes, SampleGameCloseTest,
    ::testing::Values(
        // The game asks to close and exits after the reply.
        CloseCase{"GameClosesItself", 1s, CommandTrigger("close"), "close_game", "exit 0", kWhileClosing},
        // The game asks to close but stays: the bridge ends it.
        CloseCase{"GameAsksToCloseAndStays", 20ms, CommandTrigger("send close_game"), "close_game", "", kWhileClosing},
        // The client asks the game to close; it answers and exits.
        CloseCase{"ClientAsksTheGameToClose", 1s,
                  [](Q7ServerManager& bridge, const std::string&, int32_t gameId) {
                      bridge.deliver(gameId, "{\"action\":\"passive_close_game\"}", true);
                  },
                  "passive_close_game", "exit 0", kWhileClosing},
        // The game ends without a word: the dropped connection is reported.
        CloseCase{"GameQuitsSilently", 1s, CommandTrigger("quit"), "close_game", "exit 0",
                  "Socket 断开连接, actionId: "}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(SampleGameTest, FiveGamesAtOnceLoseNoAction) {
    logger_->set_level(spdlog::level::warn);   // 2,000 frames: no debug lines
    // Each game's process must end within the disconnect watch's checks
    // even under load.
    Q7ServerManager::Timing timing;
    timing.watchUnit = 1s;
    Q7ServerManager::SetTimingForTesting(timing);
    constexpr int kGames = 5;
    constexpr int kActions = 200;
    std::vector<Game> games;
    for (int i = 0; i < kGames; ++i) {
        const int32_t id = 80 + i;
        games.push_back(StartSampleGame(id, "--count=" + std::to_string(kActions) +
                                                " --send=login_report:{\"login_status\":" + std::to_string(id) +
                                                ",\"server_id\":\"s\"} --exit-after-replies"));
    }
    const std::string reply = "recv {\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}";
    for (const Game& game : games) {
        ASSERT_TRUE(WaitForLine(game, "exit 0")) << Dump(game);
        const auto lines = Lines(game);
        EXPECT_EQ(kActions, std::count(lines.begin(), lines.end(), reply)) << "game " << game.id;
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), InitReply(game.id))) << "game " << game.id;
    }
    // Every action reached the window under its own game; each game's end
    // (it exits without close_game) is reported once its process is gone.
    ASSERT_TRUE(ui_->WaitForCount(kGames * (2 + kActions)));
    std::map<int, int> actions;
    for (const auto& m : ui_->Actions("login_report")) {
        const Json::Value data = ParseJson(m.data);
        EXPECT_EQ(data["game_id"].asInt(), data["login_status"].asInt());
        ++actions[data["game_id"].asInt()];
    }
    std::set<std::string> closed;
    for (const auto& m : ui_->Actions("close_game")) closed.insert(m.data);
    for (const Game& game : games) {
        EXPECT_EQ(kActions, actions[game.id]) << "game " << game.id;
        EXPECT_EQ(1u, closed.count(GameIdData(game.id))) << "game " << game.id;
    }
    EXPECT_EQ(static_cast<size_t>(kGames), ui_->Actions("init").size());
    EXPECT_EQ(static_cast<size_t>(kGames), ui_->Actions("close_game").size());
}
