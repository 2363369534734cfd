// Who may speak to the bridge: only a game this client started, under its
// own key. The action id is no secret (it is on the game's command line), so
// frames under the zero key or another game's key, and HTTP requests that a
// web page could send to the port, must change nothing.
#include "BridgeTestSupport.h"

#include "AnotherUser.h"

using namespace bridge_test;
using jov::testing::LogCapture;

namespace {

// The reply a connection gets when no game key opened its frame: code 102
// under the zero key (the only key it has).
std::string ZeroKeyReply(GameClient& client) {
    return Decrypt(client.NextFrame().value_or(""), Q7Session::Key{}).value_or("<undecryptable>");
}

}  // namespace

TEST_F(BridgeTest, FramesUnderTheZeroKeyAreRefusedAndChangeNothing) {
    const std::string actionId = StartGame(61);
    auto game = ConnectAndInit(61, actionId);
    const size_t before = ui_->Count();

    auto attacker = std::make_unique<GameClient>(Bridge().GetPort(), Q7Session::Key{});
    for (const char* action : {"init", "user_info", "open_window", "close_game", "pay"}) {
        SCOPED_TRACE(action);
        attacker->SendMessage(Message(action, actionId));
        EXPECT_EQ(ErrorReply(102, "Invalid ciphertext"), ZeroKeyReply(*attacker));
    }
    // The game keeps its connection: deliveries reach it, the window saw
    // nothing of the attacker.
    Bridge().deliver(actionId, "still-yours", false);
    EXPECT_EQ("still-yours", game->NextFrame().value_or("<none>"));
    EXPECT_EQ(before, ui_->Count());
}

TEST_F(BridgeTest, AGameWithoutAManifestKeyCannotOpenFramesUnderTheZeroKey) {
    // A started game whose manifest key is unusable gives the zero key:
    // that never becomes a connection's key.
    const std::string actionId = StartGame(62, false, "1001", "not-a-key");
    auto attacker = std::make_unique<GameClient>(Bridge().GetPort(), Q7Session::Key{});
    attacker->SendMessage(Message("init", actionId));
    EXPECT_EQ(ErrorReply(102, "Invalid ciphertext"), ZeroKeyReply(*attacker));
    EXPECT_EQ(0u, ui_->Count());
}

TEST_F(BridgeTest, AnotherGamesKeyCannotTakeOverAnActionId) {
    const std::string a = StartGame(63);
    const std::string b = StartGame(64);
    auto gameA = ConnectAndInit(63, a);
    auto gameB = Connect(64);   // a key of this client, but not game 63's
    struct Case {
        const char* what;
        const char* action;
    };
    for (const Case& c : {Case{"init with the other's action id", "init"},
                          Case{"rebinding by a non-init message", "login_report"},
                          Case{"rebinding by open_window", "open_window"}}) {
        gameB->SendMessage(Message(c.action, a));
        EXPECT_EQ(std::string("{\"code\":1,\"msg\":\"Illegal user\",\"return_action\":\"") + c.action + "\"}\n",
                  gameB->NextReply())
            << c.what;
    }
    Bridge().deliver(a, "to-a", false);
    EXPECT_EQ("to-a", gameA->NextFrame().value_or("<none>"));
    EXPECT_EQ(1u, ui_->Count());   // game 63's init only

    // The game itself, on a further connection under its key, still moves.
    auto again = Connect(63);
    again->SendMessage(Message("login_report", a));
    EXPECT_EQ(0, ParseJson(again->NextReply())["code"].asInt());
    Bridge().deliver(a, "moved", false);
    EXPECT_EQ("moved", again->NextFrame().value_or("<none>"));
}

TEST_F(BridgeTest, HttpRequestsToTheBridgePortAreClosedAtOnce) {
    const std::string actionId = StartGame(65);
    const Q7Session::Key key = Q7Session::KeyFromText(KeyText(65));
    const std::string init = Encrypt("{\"action\":\"init\",\"version\":1,\"action_id\":\"" + actionId + "\"}", key);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a POST with a TAB-framed body",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
             std::to_string(init.size() + 1) + "\r\n\r\n" + init + "\t"},
        {"a GET without any TAB", "GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        {"a request line in pieces", "OPTIONS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameClient client(Bridge().GetPort(), key);
        client.SendRaw(c.bytes);
        if (c.bytes == "OPTIONS") client.SendRaw(" * HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(client.WaitClosedByPeer());
        EXPECT_EQ(0u, client.Pending());
    }
    EXPECT_EQ(0u, ui_->Count());
    EXPECT_TRUE(log_->Contains("an HTTP request on the game port"));

    // The real game, whose first bytes are a heartbeat or a frame, is served.
    auto game = Connect(65);
    game->SendFrame("h");
    EXPECT_EQ("h", game->NextFrame().value_or("<none>"));
    game->SendMessage(Message("init", actionId));
    EXPECT_EQ(0, ParseJson(game->NextReply())["code"].asInt());
}

// Another user of the machine, whichever loopback address and port it
// connects from, is closed unheard, even with the game's key: no heartbeat
// is echoed, no init reaches the window. The game itself still plays.
TEST_F(BridgeTest, ConnectionsOfAnotherUserAreClosedUnheard) {
    using jov::testing::AnotherUser;
    if (AnotherUser::Id() == 0) GTEST_SKIP() << AnotherUser::SkipReason();
    const std::string actionId = StartGame(66);
    const Q7Session::Key key = Q7Session::KeyFromText(KeyText(66));
    const std::string request =
        "h\t" + Encrypt("{\"action\":\"init\",\"version\":1,\"action_id\":\"" + actionId + "\"}", key) + "\t";
    const auto port = static_cast<unsigned short>(Bridge().GetPort());
    jov::testing::PlayerSocketTo player(port);
    ASSERT_NE(0, player.LocalPort());
    const auto tried = AnotherUser::Try(jov::testing::CollidingRoutes(port, player.LocalPort()), request);
    ASSERT_EQ(10u, tried.size());
    for (const auto& [route, reply] : tried) EXPECT_EQ(jov::testing::PeerReply::Closed, reply) << route;
    EXPECT_EQ(0u, ui_->Count());
    EXPECT_TRUE(log_->Contains("Connection from a process of another user closed"));

    auto game = Connect(66);
    game->SendFrame("h");
    EXPECT_EQ("h", game->NextFrame().value_or("<none>"));
    game->SendMessage(Message("init", actionId));
    EXPECT_EQ(0, ParseJson(game->NextReply())["code"].asInt());
    EXPECT_EQ(1u, ui_->Count());
}
