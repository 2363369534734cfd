// Many games at once on the one I/O thread: every action of every game
// reaches the main window and is answered, none lost or crossed.
#include "BridgeTestSupport.h"

#include <set>

using namespace bridge_test;

TEST_F(BridgeTest, ManyGames) {
    logger_->set_level(spdlog::level::warn);   // 40,000 frames: no debug lines
    constexpr int kGames = 20;
    constexpr int kActions = 1000;
    constexpr int kBatch = 100;

    std::vector<std::string> actionIds;
    for (int i = 0; i < kGames; ++i) actionIds.push_back(StartGame(100 + i, /*exitAtOnce=*/true));
    std::vector<std::unique_ptr<GameClient>> clients;
    for (int i = 0; i < kGames; ++i) clients.push_back(ConnectAndInit(100 + i, actionIds[i]));
    ASSERT_TRUE(ui_->WaitForCount(kGames));

    std::atomic<int> failures{0};
    std::vector<std::thread> games;
    for (int i = 0; i < kGames; ++i) {
        games.emplace_back([&, i] {
            GameClient& client = *clients[i];
            const Q7Session::Key key = Q7Session::KeyFromText(KeyText(100 + i));
            for (int start = 0; start < kActions; start += kBatch) {
                // A batch of frames in one write, then their replies.
                std::string batch;
                for (int k = start; k < start + kBatch; ++k) {
                    batch += Encrypt("{\"action\":\"login_report\",\"version\":1,\"action_id\":\"" + actionIds[i] +
                                         "\",\"login_status\":" + std::to_string(k) + "}",
                                     key) +
                             "\t";
                }
                client.SendRaw(batch);
                for (int k = start; k < start + kBatch; ++k) {
                    if (client.NextReply() != "{\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}\n") {
                        ++failures;
                        return;
                    }
                }
            }
        });
    }
    for (auto& t : games) t.join();
    EXPECT_EQ(0, failures.load());
    ASSERT_TRUE(ui_->WaitForCount(kGames + kGames * kActions));

    std::map<int, std::set<int>> seen;
    for (const auto& m : ui_->Actions("login_report")) {
        const Json::Value data = ParseJson(m.data);
        seen[data["game_id"].asInt()].insert(data["login_status"].asInt());
    }
    ASSERT_EQ(static_cast<size_t>(kGames), seen.size());
    for (int i = 0; i < kGames; ++i) {
        EXPECT_EQ(static_cast<size_t>(kActions), seen[100 + i].size()) << "game " << 100 + i;
    }

    // Deliveries by game id reach each game and no other.
    for (int i = 0; i < kGames; ++i) {
        EXPECT_TRUE(Bridge().deliver(100 + i, "{\"to\":" + std::to_string(100 + i) + "}", true));
    }
    for (int i = 0; i < kGames; ++i) {
        EXPECT_EQ("{\"to\":" + std::to_string(100 + i) + "}", clients[i]->NextReply());
    }
}
