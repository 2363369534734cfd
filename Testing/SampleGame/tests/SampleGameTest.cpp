// The sample game run as a process against a loopback server inside the
// test that plays the client's bridge: what the game sends must decrypt with
// its key to the bridge's messages, framed by a TAB, and it must react to the
// replies and requests a client sends.
#include "FakeBridge.h"
#include "TempFolder.h"

#include "CSettings.h"
#include "utility.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace sample_game_test;

// The steps of AcceptAndInit are written out here because that helper consumes the init frame, and
// this test needs its raw text. The listener is already listening before the game is spawned, so
// the connection waits in the backlog and "connected" can be read before Accept is called.
TEST(SampleGame, ConnectsAndSendsInitEncryptedWithItsKey) {
    Listener listener;
    // ReadFrame does not skip heartbeats, so the test needs none in the stream: an "h" read in
    // place of the init would even pass the Base64 alphabet check and fail only at decryption.
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    auto frame = connection->ReadFrame();
    ASSERT_TRUE(frame);
    // The whole first frame is Base64 text; the TAB ended it.
    EXPECT_EQ(std::string::npos, frame->find_first_not_of(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
    // The whole object is compared, so a missing or extra member fails the test, while the order
    // in which the game writes the members does not matter.
    EXPECT_EQ(json({{"action", "init"}, {"version", 1}, {"action_id", kActionId}}), DecryptJson(*frame));
    // DecryptFrame gives nullopt only when the helper returns null, so this expects an outright
    // refusal, not merely different text.
    EXPECT_FALSE(DecryptFrame(*frame, "ffeeddccbbaa99887766554433221100")) << "a wrong key must not decrypt it";

    connection->SendJson(kInitReply);
    EXPECT_EQ("recv " + kInitReply.dump(), game.ReadLine());
    EXPECT_EQ("init-ok", game.ReadLine());
    game.Say("quit");
    EXPECT_EQ("exit 0", game.ReadLine());
    // WaitExit adds 128 to the number of a signal that ended the game, so an abort (signal 6)
    // would show as 134 and cannot pass for a normal exit.
    EXPECT_EQ(0, game.WaitExit());
}

TEST(SampleGame, SendsHeartbeatsAndPrintsTheEcho) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0.2"}));
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->ReadFrame());  // init
    // Heartbeats keep coming, unencrypted, before any reply.
    for (int i = 0; i < 3; ++i) {
        // ReadMessageFrame would not do here: it discards each "h", and as every ReadFrame starts
        // a new wait, steady heartbeats would keep it looping.
        auto frame = connection->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ("h", *frame);
    }
    // The client's heartbeat is sent bare as well, and the game prints it although its init was
    // never answered. The test stops with the game still running; the GameProcess destructor then
    // kills and reaps it.
    connection->Send("h");
    EXPECT_EQ("recv h", game.ReadLine());
}

// Every action the client knows, sent with its sample members, one TAB-ended
// frame each, in the order given.
TEST(SampleGame, SendsEachActionFramedWithATab) {
    // The action is the name given to --send and not necessarily an "action" member: the
    // passive_close_game frame carries that name as "return_action".
    struct Case {
        std::string action;
        json members;  // besides "version" and "action_id"
    } cases[] = {
        {"login_report", {{"action", "login_report"}, {"login_status", 0}, {"server_id", "1"}}},
        {"pay",
         {{"action", "pay"}, {"is_sub", 0}, {"role_id", "1001"}, {"role", "SampleHero"}, {"goods_id", "goods_1"},
          {"extraInfo", "sample"}}},
        {"support", {{"action", "support"}, {"role_id", "1001"}, {"role_name", "SampleHero"}, {"language", "en"}}},
        {"user_info", {{"action", "user_info"}}},
        {"open_window", {{"action", "open_window"}, {"url", "http://127.0.0.1/sample-game"}}},
        {"restart_game", {{"action", "restart_game"}}},
        {"close_game", {{"action", "close_game"}}},
        {"passive_close_game", {{"return_action", "passive_close_game"}, {"code", 0}, {"msg", "Success"}}},
        {"init", {{"action", "init"}}},
    };
    std::vector<std::string> args{"--heartbeat=0"};
    // The options are built from the same table that is checked below, so a new case needs only a
    // new row, and the order of the rows is the order of frames expected.
    for (const auto& c : cases) args.push_back("--send=" + c.action);
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), args));
    // This already consumes the game's own init and answers it, so the "init" in the last row is a
    // second one, sent because --send asked for it.
    Connection connection = AcceptAndInit(listener, game);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto frame = connection.ReadFrame();
        ASSERT_TRUE(frame);
        // A copy is extended with the two members common to all messages, which keeps the table
        // down to what differs between actions.
        json expected = c.members;
        expected["version"] = 1;
        expected["action_id"] = kActionId;
        EXPECT_EQ(expected, DecryptJson(*frame));
    }
    // Nothing else was sent: no stray bytes after the last TAB.
    game.Say("quit");
    EXPECT_EQ(0, game.WaitExit());
    // WaitClosed must come before Pending: it keeps receiving until the end of the stream, and
    // only bytes already received show up in the buffer. Bytes left there were sent after the last
    // frame read.
    EXPECT_TRUE(connection.WaitClosed());
    EXPECT_EQ("", connection.Pending());
}

TEST(SampleGame, StdinCommandsSendDataTextAndRawFrames) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);

    // Given data replaces the sample members; "action" may even be overridden.
    game.Say(R"(send login_report {"login_status":2})");
    // Each command's frame is read before the next command is given, so a mismatch points at the
    // command that caused it.
    auto frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    // The sample login_report has "server_id" and "login_status" 0. Only "login_status" 2 was
    // given, so "server_id" must be gone rather than merged in.
    EXPECT_EQ(json({{"action", "login_report"}, {"version", 1}, {"action_id", kActionId}, {"login_status", 2}}),
              DecryptJson(*frame));

    game.Say(R"(send pay {"action":5,"is_sub":"1"})");
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    // JSON types count in the comparison: the action must arrive as the number 5, not "5" or
    // "pay", and "is_sub" as the string "1", not the sample's number 0.
    EXPECT_EQ(json({{"action", 5}, {"version", 1}, {"action_id", kActionId}, {"is_sub", "1"}}), DecryptJson(*frame));

    game.Say("text not json at all");
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    // DecryptFrame is used because DecryptJson expects an object. The text must match exactly,
    // with no line feed or members added, and "?" stands for a frame that does not decrypt.
    EXPECT_EQ("not json at all", DecryptFrame(*frame).value_or("?"));

    game.Say("raw hh");
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ("hh", *frame);

    game.Say("h");
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ("h", *frame);

    // Replies are printed decrypted, the line feed dropped; error replies too.
    json error = {{"code", 105}, {"msg", "Invalid JSON format"}, {"return_action", "exception"}};
    connection.SendJson(error);
    EXPECT_EQ("recv " + error.dump(), game.ReadLine());
    // The blank and the "!" are outside the Base64 alphabet, so this frame cannot be decoded; the
    // game is expected to print it as received and carry on.
    connection.Send("not base64 !");
    EXPECT_EQ("recv-undecryptable not base64 !", game.ReadLine());
}

TEST(SampleGame, SendsCountedActionsAndEndsAfterTheirReplies) {
    Listener listener;
    // The count repeats the whole list, not each action in turn: two actions times 3 give 6
    // frames, alternating pay and support. Text after the colon is the data for that action.
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--send=pay", "--send=support:{\"role_id\":\"7\"}",
                                                "--count=3", "--exit-after-replies"}));
    Connection connection = AcceptAndInit(listener, game);
    std::vector<std::string> actions;
    // All six frames are read before any reply is sent, so the game must not hold back an action
    // until the one before it is answered.
    for (int i = 0; i < 6; ++i) {
        auto frame = connection.ReadFrame();
        ASSERT_TRUE(frame);
        json message = DecryptJson(*frame);
        actions.push_back(message.value("action", ""));
        if (actions.back() == "support") {
            // If "role_id" were missing, the subscript would add a null member, which differs from
            // "7" and fails the check.
            EXPECT_EQ(json("7"), message["role_id"]);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"pay", "support", "pay", "support", "pay", "support"}), actions);
    // Replies 0 to 4 answer pay, support, pay, support, pay. That leaves the last support open,
    // which is why the final reply below is for support.
    for (int i = 0; i < 5; ++i) {
        json reply = StandardReply(actions[i]);
        connection.SendJson(reply);
        EXPECT_EQ("recv " + reply.dump(), game.ReadLine());
    }
    // One reply is still missing: the game waits for it, heartbeat or not.
    connection.Send("h");
    EXPECT_EQ("recv h", game.ReadLine());
    connection.SendJson(StandardReply("support"));
    // Had the heartbeat been counted as the sixth reply, "exit 0" would come here instead of this
    // line.
    EXPECT_EQ("recv " + StandardReply("support").dump(), game.ReadLine());
    EXPECT_EQ("exit 0", game.ReadLine());
    EXPECT_EQ(0, game.WaitExit());
}

TEST(SampleGame, CloseGameEndsAfterTheCloseReply) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--send=login_report", "--close-game"}));
    Connection connection = AcceptAndInit(listener, game);
    auto frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ("login_report", DecryptJson(*frame).value("action", ""));
    // "close_game" waits for the earlier replies.
    connection.SendJson(StandardReply("login_report"));
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(json({{"action", "close_game"}, {"version", 1}, {"action_id", kActionId}}), DecryptJson(*frame));
    connection.SendJson(StandardReply("close_game"));
    // The game's printed lines are not read in this test. WaitExit does not drain the pipes, which
    // works because these few short lines fit in the pipe's buffer; much more output would block
    // the game until it was killed.
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_TRUE(connection.WaitClosed());
}

TEST(SampleGame, CloseCommandEndsAfterTheCloseReply) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);
    // No action is waiting for a reply, so close_game is the very next frame.
    game.Say("close");
    auto frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ("close_game", DecryptJson(*frame).value("action", ""));
    connection.SendJson(StandardReply("close_game"));
    EXPECT_EQ("recv " + StandardReply("close_game").dump(), game.ReadLine());
    EXPECT_EQ("exit 0", game.ReadLine());
    EXPECT_EQ(0, game.WaitExit());
}

TEST(SampleGame, AnswersTheClientsCloseRequestAndEnds) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);
    // The request names itself in "action"; the game's answer must carry the same name in
    // "return_action", with a code and message as in a reply.
    json request = {{"action", "passive_close_game"}, {"version", 1}};
    connection.SendJson(request);
    EXPECT_EQ("recv " + request.dump(), game.ReadLine());
    auto frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(json({{"return_action", "passive_close_game"},
                    {"version", 1},
                    {"action_id", kActionId},
                    {"code", 0},
                    {"msg", "Success"}}),
              DecryptJson(*frame));
    // Nothing is sent after the game's answer, so it has to end by itself without waiting for a
    // further reply.
    EXPECT_EQ(0, game.WaitExit());
}

// A client that knows no key for the game answers with the zero key and
// refuses it: the game says so and, told to end after its replies, ends
// with its own code.
TEST(SampleGame, ReportsARefusedInit) {
    Listener listener;
    // There is no --send, so no action reply is outstanding and the refused init alone decides the
    // ending.
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--exit-after-replies"}));
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->ReadFrame());
    json error = {{"code", 102}, {"msg", "Invalid ciphertext"}, {"return_action", "exception"}};
    connection->SendJson(error, std::string(32, '0'));
    // The prefix sets this apart from a reply under the game's own key, which is printed after
    // plain "recv".
    EXPECT_EQ("recv-zero-key " + error.dump(), game.ReadLine());
    EXPECT_EQ("init-failed", game.ReadLine());
    // Code 3 keeps a refused init apart from the other endings tested here: 0 for a normal end, 1
    // for bad arguments, 2 for a closed or failed connection.
    EXPECT_EQ("exit 3", game.ReadLine());
    EXPECT_EQ(3, game.WaitExit());
}

// Asked for a window where there is no display, the game plays as it does
// without one: the same lines, the same frames, the same end.
TEST(SampleGame, WindowWithoutADisplayChangesNothing) {
    Listener listener;
    // The empty braces are the extra environment; the third list removes both display variables
    // from the child, so the test runs the same way on a desktop as on a machine without one.
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--window", "--send=pay"}), {},
                     {"DISPLAY", "WAYLAND_DISPLAY"});
    Connection connection = AcceptAndInit(listener, game);
    auto frame = connection.ReadMessageFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ("pay", DecryptJson(*frame).value("action", ""));
    connection.SendJson(StandardReply("pay"));
    EXPECT_EQ("recv " + StandardReply("pay").dump(), game.ReadLine());
    game.Say("quit");
    EXPECT_EQ("exit 0", game.ReadLine());
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_TRUE(connection.WaitClosed());
    EXPECT_EQ("", connection.Pending());
}

TEST(SampleGame, EndsWithCode2WhenTheClientCloses) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);
    // Close also resets the descriptor to -1, so the destructor does not close it a second time.
    // The connection must not be used after this.
    connection.Close();
    EXPECT_EQ("closed", game.ReadLine());
    EXPECT_EQ(2, game.WaitExit());
    // Errors reads without blocking and returns what is there at that moment, so it has to follow
    // WaitExit or the message might not be written yet.
    EXPECT_NE(std::string::npos, game.Errors().find("closed the connection"));
}

TEST(SampleGame, RefusesBadArgumentsAndUnreachablePorts) {
    // This object has to live through the loop, since its destructor would release the port before
    // the last case tries to connect to it.
    Listener refusing(false);
    const int freePort = refusing.Port();
    // The first eight cases expect code 1, so the arguments must be refused before port 1234 is
    // tried. Each breaks one rule: 70000 is above the highest port, 65535; "0011" is 2 bytes, not
    // 16; 32 times "g" has the right length but no hex digits.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;
    } cases[] = {
        {{"action_id=" + kActionId, "--key=" + kKey, "--iv=" + kIv}, 1, "port_id"},
        {{"port_id=70000", "action_id=" + kActionId, "--key=" + kKey, "--iv=" + kIv}, 1, "port_id"},
        {{"port_id=1234", "--key=" + kKey, "--iv=" + kIv}, 1, "action_id"},
        {{"port_id=1234", "action_id=" + kActionId, "--key=0011", "--iv=" + kIv}, 1, "key"},
        {{"port_id=1234", "action_id=" + kActionId, "--key=" + std::string(32, 'g'), "--iv=" + kIv}, 1, "key"},
        {{"port_id=1234", "action_id=" + kActionId, "--key=" + kKey, "--iv=xyz"}, 1, "IV"},
        {{"port_id=1234", "action_id=" + kActionId, "--key=" + kKey, "--iv=" + kIv, "--bogus"}, 1, "--bogus"},
        {{"port_id=1234", "action_id=" + kActionId, "--key=" + kKey, "--iv=" + kIv, "--heartbeat=-1"}, 1, "heartbeat"},
        {{"port_id=" + std::to_string(freePort), "action_id=" + kActionId, "--key=" + kKey, "--iv=" + kIv}, 2,
         "cannot connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
        // The arguments are passed as they stand, because GameArgs would add the valid port, key
        // and IV that some cases leave out or spoil.
        GameProcess game(c.args);
        EXPECT_EQ(c.code, game.WaitExit());
        EXPECT_NE(std::string::npos, game.Errors().find(c.error));
    }
}

// The fixture supplies the temporary folder behind P(). It is a suite of its own because
// GoogleTest does not allow TEST and TEST_F under one suite name.
class SampleGameKeys : public jov::testing::TempFolderTest {};

// The key from the environment, or from a game manifest deciphered as the
// client deciphers it, encrypts the init.
TEST_F(SampleGameKeys, TakesTheKeyFromTheEnvironmentOrAManifest) {
    // This differs from kKey, so a game that used the key of the other tests would be caught.
    const std::string otherKey = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    auto manifestKey = Bytes(CSettings::Get("ManifestKey"));
    // The helper is told the key is 16 bytes and gets only a pointer, so the length must be
    // settled before the call.
    ASSERT_EQ(16u, manifestKey.size());
    int length = 0;
    // What is encrypted is the key's 32 hex characters, not its 16 bytes, and the manifest key
    // serves as both key and IV.
    char* secret = utility::AES_CBC_BASE64_Encrypt(reinterpret_cast<const unsigned char*>(otherKey.data()),
                                                   static_cast<int>(otherKey.size()), manifestKey.data(), 16, &length,
                                                   manifestKey.data());
    ASSERT_NE(nullptr, secret);
    jov::testing::Write(P("q7manifest.data"),
                        json({{"ExeRelativePath", "JovSampleGame"}, {"SecretKey", secret}}).dump());
    // The buffer can be freed only now: the manifest's JSON copied the text while it was being
    // built.
    std::free(secret);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    } cases[] = {
        {"environment", {}, {"JOV_SAMPLE_GAME_KEY=" + otherKey}},
        {"manifest", {"--manifest=" + P("q7manifest.data")}, {}},
        {"option before environment", {"--key=" + otherKey}, {"JOV_SAMPLE_GAME_KEY=" + kKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener;
        // GameArgs is not used because it adds --key with kKey, and an option wins over the
        // environment, as the third case shows. GameProcess also drops inherited JOV_SAMPLE_GAME_
        // variables, so only those listed in the case count.
        std::vector<std::string> args{"port_id=" + std::to_string(listener.Port()), "action_id=" + kActionId,
                                      "language=en", "--iv=" + kIv, "--heartbeat=0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        GameProcess game(args, c.env);
        EXPECT_EQ("connected", game.ReadLine());
        auto connection = listener.Accept();
        ASSERT_TRUE(connection);
        auto frame = connection->ReadFrame();
        ASSERT_TRUE(frame);
        // DecryptJson knows only kKey, so the frame is decrypted here with the other key.
        auto text = DecryptFrame(*frame, otherKey);
        ASSERT_TRUE(text) << "init not encrypted with the expected key";
        EXPECT_EQ("init", json::parse(*text).value("action", ""));
        game.Say("quit");
        EXPECT_EQ(0, game.WaitExit());
    }
}

// A game the client starts gets only its three arguments: options come from
// the environment, lines go to a file and commands come from a file.
TEST_F(SampleGameKeys, IsDrivenThroughFilesWhenStartedByTheClient) {
    Listener listener;
    const std::string out = P("game.out");
    const std::string commands = P("game.commands");
    // The file exists, empty, before the game starts, and the test adds commands to it while the
    // game runs.
    jov::testing::Write(commands, "");
    GameProcess game({"port_id=" + std::to_string(listener.Port()), "action_id=" + kActionId, "language=en"},
                     {"JOV_SAMPLE_GAME_KEY=" + kKey,
                      "JOV_SAMPLE_GAME_OPTIONS=--iv=" + kIv + " --heartbeat=0 --no-stdin --out=" + out +
                          " --commands=" + commands});
    // No "connected" line is awaited, since the lines go to the file; Accept itself waits for the
    // game to arrive.
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->ReadFrame());
    connection->SendJson(kInitReply);

    {
        // The inner block matters: leaving it closes the stream and flushes the line to the file.
        // Otherwise the command could stay in the stream's buffer while ReadFrame waits for its
        // effect.
        std::ofstream append(commands, std::ios::app);
        append << "send login_report {\"login_status\":1}\n";
    }
    auto frame = connection->ReadFrame();
    ASSERT_TRUE(frame);
    // The sample value is 0 and the fallback is -1, so 1 can only come from the data in the
    // command file.
    EXPECT_EQ(1, DecryptJson(*frame).value("login_status", -1));
    {
        std::ofstream append(commands, std::ios::app);
        append << "quit\n";
    }
    EXPECT_EQ(0, game.WaitExit());
    // The file is read after the game has ended, when its output is complete. Sending login_report
    // leaves no line, so these four are all of it.
    EXPECT_EQ("connected\nrecv " + kInitReply.dump() + "\ninit-ok\nexit 0\n", jov::testing::Read(out));
    // With the game gone, its end of the pipe is closed, so ReadLine meets the end of the stream
    // and does not sit out the wait.
    EXPECT_EQ("", game.ReadLine()) << "nothing on standard output";
}

}  // namespace
