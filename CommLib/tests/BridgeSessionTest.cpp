// The game bridge seen from a game: key choice, the init reply and its
// window message, heartbeats, framing, error replies, identity and
// reconnection rules, and deliveries from the main window.
#include "BridgeTestSupport.h"

#include "Q7Server.h"

using namespace bridge_test;
using jov::testing::LogCapture;

TEST_F(BridgeTest, InitIsDecryptedWithTheKeyOfAStartedGameAndReachesTheWindow) {
    const std::string first = StartGame(31);
    StartGame(32);   // the latest game: its key is tried first
    LogCapture& log = *log_;

    auto client = Connect(31);
    client->SendMessage(Message("init", first));
    const std::string reply = client->NextReply();
    EXPECT_EQ("{\"code\":0,\"data\":{\"login_param\":\"{\\\"token\\\":\\\"t31\\\"}\"},\"msg\":\"Success\","
              "\"return_action\":\"init\"}\n",
              reply);
    ASSERT_TRUE(ui_->WaitForCount(1));
    const auto actions = ui_->Actions();
    ASSERT_EQ(1u, actions.size());
    EXPECT_EQ("init", actions[0].action);
    EXPECT_EQ("{\"game_id\":31}\n", actions[0].data);

    // Neither the key nor the decrypted message is logged.
    EXPECT_TRUE(log.Matching(KeyText(31)).empty());
    EXPECT_TRUE(log.Matching("token").empty());
    EXPECT_TRUE(log.Contains("Receive source message: "));
}

TEST_F(BridgeTest, HeartbeatIsEchoedAndOnlyExactlyH) {
    const std::string actionId = StartGame(33);
    auto client = Connect(33);
    client->SendFrame("h");
    EXPECT_EQ("h", client->NextFrame().value_or("<none>"));

    // "hh" and "h " are no heartbeats: they fail to decrypt (zero key, no
    // key chosen yet).
    client->SendFrame("hh");
    auto frame = client->NextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(ErrorReply(102, "Invalid ciphertext"), Decrypt(*frame, Q7Session::Key{}).value_or("?"));
    client->SendFrame("h ");
    frame = client->NextFrame();
    ASSERT_TRUE(frame);
    EXPECT_NE("h", *frame);

    // An empty frame is ignored: the next thing back is the heartbeat's echo.
    client->SendRaw("\th\t");
    EXPECT_EQ("h", client->NextFrame().value_or("<none>"));
    EXPECT_EQ(0u, ui_->Count());
}

TEST_F(BridgeTest, BadFramesGetTheirErrorReplies) {
    const std::string actionId = StartGame(34);
    auto client = ConnectAndInit(34, actionId);   // the connection's key is chosen
    struct Case {
        const char* name;
        std::function<void()> send;
        std::string expected;
    };
    const Q7Session::Key key = Q7Session::KeyFromText(KeyText(34));
    const Case cases[] = {
        {"not base64", [&] { client->SendFrame("@@@@"); }, ErrorReply(102, "Invalid ciphertext")},
        {"one block under another key",
         [&] { client->SendFrame(Encrypt("{}", Q7Session::KeyFromText(KeyText(99)))); },
         ErrorReply(102, "Invalid ciphertext")},
        {"not JSON", [&] { client->SendJson("hello"); }, ErrorReply(105, "Invalid JSON format")},
        {"JSON array", [&] { client->SendJson("[1,2]"); }, ErrorReply(105, "Invalid JSON format")},
        {"unknown action", [&] { client->SendMessage(Message("dance", actionId)); },
         ErrorReply(103, "Invalid JSON data type")},
        {"null root", [&] { client->SendJson("null"); }, ErrorReply(103, "Invalid JSON data type")},
        {"wrong member type",
         [&] {
             Json::Value m = Message("pay", actionId);
             m["is_sub"] = "1";
             client->SendMessage(m);
         },
         ErrorReply(103, "Invalid JSON data type")},
        {"action as a number", [&] { client->SendJson("{\"action\":5}"); }, ErrorReply(101, "Server Error")},
    };
    LogCapture& log = *log_;
    for (const Case& c : cases) {
        c.send();
        EXPECT_EQ(c.expected, client->NextReply()) << c.name;
    }
    EXPECT_TRUE(log.Contains("Handel msg exception: "));
    EXPECT_EQ(1u, ui_->Count());   // only the init
    (void)key;

    // The connection stays usable.
    client->SendMessage(Message("login_report", actionId));
    EXPECT_EQ("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}\n", client->NextReply());
}

TEST_F(BridgeTest, AnOversizedFrameIsDroppedWholeAndLoggedShort) {
    const std::string actionId = StartGame(35);
    auto client = ConnectAndInit(35, actionId);
    LogCapture& log = *log_;
    // More than the limit without a TAB, then its TAB, then a good frame.
    const std::string big(Q7Session::kReadLimit + 1000, 'A');
    client->SendRaw(big + "\t");
    EXPECT_EQ(ErrorReply(101, "Server Error"), client->NextReply());
    client->SendMessage(Message("login_report", actionId));
    EXPECT_EQ("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}\n", client->NextReply());
    const auto lines = log.Matching("Message too long. Max len is [5242880]");
    ASSERT_EQ(1u, lines.size());
    EXPECT_LT(lines[0].size(), 300u);
    EXPECT_EQ(0u, client->Pending());
}

TEST_F(BridgeTest, FramesSplitAcrossReadsAndSharingOneRead) {
    const std::string actionId = StartGame(36);
    auto client = Connect(36);
    const Q7Session::Key key = Q7Session::KeyFromText(KeyText(36));
    const std::string init = Encrypt("{\"action\":\"init\",\"version\":1,\"action_id\":\"" + actionId + "\"}", key);
    // One frame in three pieces: the first behind a heartbeat, whose echo
    // shows that the bridge has read up to there before the rest is sent.
    client->SendRaw("h\t" + init.substr(0, 5));
    EXPECT_EQ("h", client->NextFrame().value_or("<none>"));
    client->SendRaw(init.substr(5, 10));
    client->SendRaw(init.substr(15) + "\t");
    EXPECT_EQ(0, ParseJson(client->NextReply())["code"].asInt());

    // A heartbeat and three messages in one write: handled in order.
    std::string batch = "h\t";
    for (int status = 1; status <= 3; ++status) {
        batch += Encrypt("{\"action\":\"login_report\",\"action_id\":\"" + actionId +
                             "\",\"login_status\":" + std::to_string(status) + "}",
                         key) +
                 "\t";
    }
    client->SendRaw(batch);
    EXPECT_EQ("h", client->NextFrame().value_or("<none>"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, ParseJson(client->NextReply())["code"].asInt());
    ASSERT_TRUE(ui_->WaitForCount(4));
    const auto reports = ui_->Actions("login_report");
    ASSERT_EQ(3u, reports.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("{\"game_id\":36,\"login_status\":" + std::to_string(i + 1) + "}\n", reports[i].data);
    }
}

TEST_F(BridgeTest, OnlyIssuedActionIdsAreAccepted) {
    StartGame(37);
    auto client = Connect(37);
    LogCapture& log = *log_;
    const std::string foreign = Bridge().GenerateActionId("37", "someone-else");
    client->SendMessage(Message("init", foreign));
    EXPECT_EQ("{\"code\":1,\"msg\":\"Illegal user\",\"return_action\":\"init\"}\n", client->NextReply());
    EXPECT_TRUE(log.Contains("Init invalid, actionId=" + foreign));
    // Without a binding, any other action is refused too.
    client->SendMessage(Message("pay", foreign));
    EXPECT_EQ("{\"code\":1,\"msg\":\"Illegal user\",\"return_action\":\"pay\"}\n", client->NextReply());
    client->SendFrame("h");
    EXPECT_EQ("h", client->NextFrame().value_or("<none>"));
    EXPECT_EQ(0u, ui_->Count());
}

TEST_F(BridgeTest, ActionIdsAreStableAndRecordedOnce) {
    const std::string a = Bridge().GenerateActionIdAndInsert("12", "u1");
    const std::string b = Bridge().GenerateActionIdAndInsert("12", "u1");
    EXPECT_EQ(a, b);
    ASSERT_EQ(32u, a.size());
    EXPECT_EQ(std::string::npos, a.find_first_not_of("0123456789abcdef"));
    EXPECT_NE(a, Bridge().GenerateActionId("12", "u2"));
    EXPECT_TRUE(Bridge().IsExistActionId(a));
    EXPECT_FALSE(Bridge().IsExistActionId(Bridge().GenerateActionId("12", "u2")));
    EXPECT_EQ("12", Bridge().GetGameIdByActionId(a));
    EXPECT_EQ("", Bridge().GetGameIdByActionId("nope"));
    EXPECT_NE(0, Bridge().GetPort());
    EXPECT_EQ("127.0.0.1", Bridge().GetAddressString());
    EXPECT_NE(nullptr, Bridge().GetQ7Server());
    EXPECT_EQ(ui_->Hwnd(), Bridge().GetHwnd());
}

TEST_F(BridgeTest, ReconnectionRules) {
    const std::string actionId = StartGame(38);
    auto first = ConnectAndInit(38, actionId);

    // A second connection of the same game takes the route at its first
    // non-"init" message; a second "init" alone keeps the first route.
    auto second = Connect(38);
    second->SendMessage(Message("init", actionId));
    EXPECT_EQ(0, ParseJson(second->NextReply())["code"].asInt());
    Bridge().deliver(actionId, "to-first", false);
    EXPECT_EQ("to-first", first->NextFrame().value_or("<none>"));

    second->SendMessage(Message("login_report", actionId));
    EXPECT_EQ(0, ParseJson(second->NextReply())["code"].asInt());
    Bridge().deliver(actionId, "to-second", false);
    EXPECT_EQ("to-second", second->NextFrame().value_or("<none>"));

    // A third connection without "init" takes over the binding while
    // another connection holds it.
    auto third = Connect(38);
    third->SendMessage(Message("open_window", actionId));
    EXPECT_EQ(0, ParseJson(third->NextReply())["code"].asInt());
    Bridge().deliver(actionId, "to-third", false);
    EXPECT_EQ("to-third", third->NextFrame().value_or("<none>"));

    // Once every connection has gone, a new one must "init" first, and a
    // delivery finds no connection.
    LogCapture& log = *log_;
    first->Close();
    second->Close();
    third->Close();
    ASSERT_TRUE(WaitFor([&] { return log.Matching("Socket 断开连接, actionId").size() >= 3; }));
    Bridge().deliver(actionId, "nobody", false);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("发送Socket消息失败，未找到Socket Id，ActionId: " + actionId); }));

    auto fourth = Connect(38);
    fourth->SendMessage(Message("login_report", actionId));
    EXPECT_EQ("{\"code\":1,\"msg\":\"Illegal user\",\"return_action\":\"login_report\"}\n", fourth->NextReply());
    fourth->SendMessage(Message("init", actionId));
    EXPECT_EQ(0, ParseJson(fourth->NextReply())["code"].asInt());
    Bridge().deliver(actionId, "to-fourth", false);
    EXPECT_EQ("to-fourth", fourth->NextFrame().value_or("<none>"));
}

TEST_F(BridgeTest, DeliveriesReachTheRightGameEncipheredByGameId) {
    const std::string a = StartGame(41);
    const std::string b = StartGame(42);
    LogCapture& log = *log_;
    // Before any "init" there is no route.
    EXPECT_TRUE(Bridge().deliver(a, "early", true));
    ASSERT_TRUE(WaitFor([&] { return log.Contains("发送Socket消息失败，未找到Socket Id，ActionId: " + a); }));

    auto ca = ConnectAndInit(41, a);
    auto cb = ConnectAndInit(42, b);
    EXPECT_TRUE(Bridge().deliver(b, "{\"to\":\"b\"}", true));
    EXPECT_TRUE(Bridge().deliver(a, std::string("plain\0tail", 10), false));
    EXPECT_EQ("{\"to\":\"b\"}", cb->NextReply());
    EXPECT_EQ("plain", ca->NextFrame().value_or("<none>"));   // up to the NUL

    // By game id always enciphered, whatever the flag says.
    EXPECT_TRUE(Bridge().deliver(41, std::string("{\"n\":1}"), false));
    EXPECT_EQ("{\"n\":1}", ca->NextReply());
    EXPECT_FALSE(Bridge().deliver(0, std::string("x"), true));
    EXPECT_FALSE(Bridge().deliver(-3, std::string("x"), true));
    EXPECT_TRUE(log.Contains("发送Socket消息失败，GameId 异常，gameId: 0"));
    EXPECT_TRUE(Bridge().deliver(77, std::string("x"), true));
    ASSERT_TRUE(WaitFor([&] { return log.Contains("发送Socket消息失败，未找到 Action ID，gameId:"); }));

    // A reply of several kilobytes arrives whole.
    const std::string big = "{\"big\":\"" + std::string(20000, 'z') + "\"}";
    Bridge().deliver(b, big, true);
    EXPECT_EQ(big, cb->NextReply());
    EXPECT_EQ(0u, ca->Pending());
}

TEST_F(BridgeTest, UserInfoIsAnsweredByTheWindowFromInsideItsMessage) {
    const std::string actionId = StartGame(43);
    auto client = ConnectAndInit(43, actionId);
    // The window answers through the bridge while the bridge waits for it.
    ui_->OnAction([](const UiWindow::Message& m) {
        if (m.action != "user_info") return;
        const Json::Value data = ParseJson(m.data);
        Q7ServerManager::GetInstance().deliver(data["action_id"].asString(), "{\"user\":\"u\"}", true);
    });
    client->SendMessage(Message("user_info", actionId));
    EXPECT_EQ("{\"user\":\"u\"}", client->NextReply());   // the window's answer, no reply of its own
    client->SendFrame("h");
    EXPECT_EQ("h", client->NextFrame().value_or("<none>"));
    const auto infos = ui_->Actions("user_info");
    ASSERT_EQ(1u, infos.size());
    EXPECT_EQ("{\"action_id\":\"" + actionId + "\",\"game_id\":43}\n", infos[0].data);
}

TEST_F(BridgeTest, TheLatestGamesKeyIsTriedFirstThenTheOthersInOrder) {
    const std::string a = StartGame(51);
    const std::string b = StartGame(52);
    const std::string c = StartGame(53);
    // Game 52's connection, neither the latest nor the first in order.
    auto client = ConnectAndInit(52, b);
    // Once chosen the key stays, even when later games start.
    StartGame(54);
    client->SendMessage(Message("login_report", b));
    EXPECT_EQ(0, ParseJson(client->NextReply())["code"].asInt());

    // Frames under no known key: each is answered under the zero key and
    // the search goes on at the next frame.
    auto stranger = std::make_unique<GameClient>(Bridge().GetPort(), Q7Session::KeyFromText(KeyText(99)));
    stranger->SendMessage(Message("init", a));
    // Several blocks under a wrong key decrypt to noise: 102 or 105.
    const int code = ParseJson(Decrypt(stranger->NextFrame().value_or(""), Q7Session::Key{}).value_or("{}"))["code"].asInt();
    EXPECT_TRUE(code == 102 || code == 105) << code;
    stranger->SetKey(Q7Session::KeyFromText(KeyText(51)));
    stranger->SendMessage(Message("init", a));
    EXPECT_EQ(0, ParseJson(stranger->NextReply())["code"].asInt());
    (void)c;
}

TEST_F(BridgeTest, StopEndsTheBridgeAndANewOneGetsAnotherPort) {
    const std::string actionId = StartGame(44);
    auto client = ConnectAndInit(44, actionId);
    Q7ServerManager::ResetForTesting();
    EXPECT_TRUE(client->WaitClosedByPeer());
    Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    EXPECT_NE(0, Bridge().GetPort());
    // The issued action ids belonged to the old bridge.
    EXPECT_FALSE(Bridge().IsExistActionId(actionId));
    Bridge().Stop();
    EXPECT_TRUE(Bridge().IsStopped());
    EXPECT_FALSE(Bridge().deliver(actionId, "x", true));
    Bridge().Stop();   // twice is harmless
}
