// The bridge's timed duties: heartbeat checks with the one online-time
// report, the close watch and the disconnect watch that follow a game's
// process, and a stop that ends them.
#include "BridgeTestSupport.h"

using namespace bridge_test;
using jov::testing::LogCapture;

namespace {

// Sends heartbeats every few milliseconds while it lives.
class Heartbeats {
public:
    explicit Heartbeats(GameClient& client) : m_thread([this, &client] {
        while (!m_stop) {
            try {
                client.SendFrame("h");
            } catch (...) {
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }) {}
    ~Heartbeats() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

TEST_F(BridgeTest, OnlineTimeIsReportedOnceAfterHeartbeatsAndOnlyForAnInitConnection) {
    Q7ServerManager::Timing timing;
    timing.heartbeatPeriod = 40ms;
    timing.onlineTime = 200ms;
    timing.watchUnit = 20ms;
    Q7ServerManager::SetTimingForTesting(timing);
    Q7ServerManager::ResetForTesting();
    Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    LogCapture& log = *log_;

    const std::string actionId = StartGame(61);
    auto silent = Connect(61);   // never sends anything
    auto anonymous = Connect(61);   // heartbeats without "init"
    auto game = ConnectAndInit(61, actionId);
    Heartbeats beatA(*anonymous);
    Heartbeats beatG(*game);

    ASSERT_TRUE(WaitFor([&] { return !ui_->OnlineReports().empty(); }));
    // Many more checks go by: still one report.
    const size_t expired = log.Matching("Heartbeat check timer expired. gameId=0").size();
    ASSERT_TRUE(WaitFor([&] { return log.Matching("Heartbeat check timer expired. gameId=0").size() >= expired + 10; }));
    const auto reports = ui_->OnlineReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(61, reports[0].gameId);
    EXPECT_EQ(1u, log.Matching("Report OnlinePointTask, gameId=61").size());
    // The silent connection stays open.
    silent->SendFrame("h");
    EXPECT_EQ("h", silent->NextFrame().value_or("<none>"));
}

TEST_F(BridgeTest, AGameThatStopsBeatingIsReportedOnlyAfterItResumes) {
    Q7ServerManager::Timing timing;
    timing.heartbeatPeriod = 40ms;
    timing.onlineTime = 200ms;
    Q7ServerManager::SetTimingForTesting(timing);
    Q7ServerManager::ResetForTesting();
    Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    LogCapture& log = *log_;

    const std::string actionId = StartGame(62);
    auto game = ConnectAndInit(62, actionId);
    // Quiet past the online time: checks find no heartbeat.
    ASSERT_TRUE(WaitFor([&] { return log.Matching("Heartbeat check timer expired. gameId=62").size() >= 8; }));
    EXPECT_TRUE(ui_->OnlineReports().empty());
    game->SendFrame("h");
    ASSERT_TRUE(WaitFor([&] { return !ui_->OnlineReports().empty(); }));
    EXPECT_EQ(62, ui_->OnlineReports()[0].gameId);
}

TEST_F(BridgeTest, CloseGameIsAnsweredAtOnceAndReportedWhenTheProcessEnded) {
    Q7ServerManager::Timing timing;
    timing.watchUnit = 200ms;
    Q7ServerManager::SetTimingForTesting(timing);
    const std::string actionId = StartGame(63);
    auto game = ConnectAndInit(63, actionId);
    LogCapture& log = *log_;

    game->SendMessage(Message("close_game", actionId));
    EXPECT_EQ("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"close_game\"}\n", game->NextReply());
    EXPECT_TRUE(ui_->Actions("close_game").empty());
    // The game ends by itself and drops its connection.
    ASSERT_TRUE(Games().TerminateGameProcess(63));
    game->Close();
    ASSERT_TRUE(WaitFor([&] { return ui_->Actions("close_game").size() == 1; }));
    EXPECT_EQ("{\"game_id\":63}\n", ui_->Actions("close_game")[0].data);
    EXPECT_TRUE(WaitFor([&] { return log.Contains("Socket 断开连接, 正在关闭游戏，不处理"); }));
    // The watch is over and the drop caused nothing more.
    Q7ServerManager::ResetForTesting();
    EXPECT_EQ(1u, ui_->Actions("close_game").size());
    EXPECT_EQ(2u, ui_->Count());
}

TEST_F(BridgeTest, RestartOfAGameThatNeverExitsEndsItThenReports) {
    const std::string actionId = StartGame(64);
    auto game = ConnectAndInit(64, actionId);
    LogCapture& log = *log_;
    game->SendMessage(Message("restart_game", actionId));
    EXPECT_EQ("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"restart_game\"}\n", game->NextReply());
    ASSERT_TRUE(WaitFor([&] { return ui_->Actions("restart_game").size() == 1; }));
    EXPECT_EQ("{\"game_id\":64}\n", ui_->Actions("restart_game")[0].data);
    EXPECT_EQ(3u, log.Matching("检测进程状态，睡眠: ").size());
    EXPECT_EQ(3u, log.Matching("gameId:64,状态:运行中").size());
    EXPECT_TRUE(WaitFor([&] { return !Games().IsGameRunning(64); }));
}

TEST_F(BridgeTest, PassiveCloseIsNeverAnsweredAndReportedAfterTheProcess) {
    const std::string actionId = StartGame(65);
    auto game = ConnectAndInit(65, actionId);
    Json::Value m(Json::objectValue);
    m["return_action"] = "passive_close_game";
    m["action_id"] = actionId;
    m["code"] = 0;
    game->SendMessage(m);
    ASSERT_TRUE(WaitFor([&] { return ui_->Actions("passive_close_game").size() == 1; }));
    EXPECT_EQ("{\"game_id\":65}\n", ui_->Actions("passive_close_game")[0].data);
    game->SendFrame("h");
    EXPECT_EQ("h", game->NextFrame().value_or("<none>"));   // no reply came before it
}

TEST_F(BridgeTest, ADroppedConnectionIsReportedOnlyWhenTheProcessEnds) {
    const std::string live = StartGame(66);
    const std::string ending = StartGame(67);
    auto a = ConnectAndInit(66, live);
    auto b = ConnectAndInit(67, ending);
    LogCapture& log = *log_;

    a->Close();   // its process keeps running
    ASSERT_TRUE(WaitFor([&] { return log.Contains("检测进程状态，睡眠: 4s, gameId:66,状态:运行中"); }));
    EXPECT_TRUE(ui_->Actions("close_game").empty());

    ASSERT_TRUE(Games().TerminateGameProcess(67));
    ASSERT_TRUE(WaitFor([&] { return !Games().IsGameRunning(67); }));
    b->Close();
    ASSERT_TRUE(WaitFor([&] { return ui_->Actions("close_game").size() == 1; }));
    EXPECT_EQ("{\"game_id\":67}\n", ui_->Actions("close_game")[0].data);

    // A connection that never made an "init" leaves without a watch.
    auto stranger = Connect(66);
    stranger->SendFrame("h");
    EXPECT_EQ("h", stranger->NextFrame().value_or("<none>"));
    stranger->Close();
    ASSERT_TRUE(WaitFor([&] { return log.Contains("Socket 断开，不处理，无该ActionId 或 GameId"); }));
}

TEST_F(BridgeTest, StopEndsTheWatchesWithoutAnotherMessage) {
    Q7ServerManager::Timing timing;
    timing.watchUnit = std::chrono::seconds(30);   // the watch would wait long
    Q7ServerManager::SetTimingForTesting(timing);
    const std::string actionId = StartGame(68);
    auto game = ConnectAndInit(68, actionId);
    game->SendMessage(Message("close_game", actionId));
    EXPECT_EQ(0, ParseJson(game->NextReply())["code"].asInt());
    ASSERT_TRUE(Games().TerminateGameProcess(68));

    Q7ServerManager::ResetForTesting();   // returns once the watch is joined
    EXPECT_TRUE(ui_->Actions("close_game").empty());
}

namespace {

// Threads of this process, as the process snapshot counts them.
DWORD ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) count = entry.cntThreads;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

TEST_F(BridgeTest, ConnectionChurnKeepsTheThreadCountFlat) {
    Q7ServerManager::Timing timing;
    timing.watchUnit = std::chrono::seconds(30);   // every watch is still waiting at the end
    Q7ServerManager::SetTimingForTesting(timing);
    Q7ServerManager::ResetForTesting();
    Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    const std::string actionId = StartGame(69);
    LogCapture& log = *log_;
    const DWORD before = ThreadCount();
    ASSERT_GT(before, 0u);

    // Each init-then-drop of a game that still runs starts a disconnect watch.
    constexpr size_t kCycles = 150;
    for (size_t i = 0; i < kCycles; ++i) ConnectAndInit(69, actionId)->Close();
    ASSERT_TRUE(WaitFor([&] { return log.Matching("Socket 断开连接, actionId: " + actionId).size() >= kCycles; }));
    // The watches are timers of the bridge's thread, not threads.
    EXPECT_LT(ThreadCount(), before + 5);
    EXPECT_TRUE(ui_->Actions("close_game").empty());
}
