// The sample game run as a process against a loopback server inside the
// test that plays the client's bridge: what the game sends must decrypt with
// its key to the bridge's messages, framed by a TAB, and it must react to the
// replies and requests a client sends.
#include "ChildProcessLines.h"
#include "TempFolder.h"

#include "CSettings.h"
#include "utility.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Generous: the machine may be busy with every other test at once.
constexpr auto kWait = std::chrono::seconds(30);

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kIv = "0f0e0d0c0b0a09080706050403020100";
const std::string kActionId = "0123456789abcdef0123456789abcdef";

std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Encrypted as the client does, through the one-call helpers (not the path
// the game uses), so a fault in one is not mirrored by the other.
std::string EncryptFrame(const std::string& plain, const std::string& keyHex = kKey) {
    auto key = Bytes(keyHex);
    auto iv = Bytes(kIv);
    int length = 0;
    char* text = utility::AES_CBC_BASE64_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                                 static_cast<int>(plain.size()), key.data(), 16, &length, iv.data());
    std::string frame = text ? text : "";
    std::free(text);
    return frame;
}

std::optional<std::string> DecryptFrame(const std::string& frame, const std::string& keyHex = kKey) {
    auto key = Bytes(keyHex);
    auto iv = Bytes(kIv);
    int length = 0;
    unsigned char* plain = utility::AES_CBC_BASE64_Decrypt(frame.c_str(), static_cast<int>(frame.size()), key.data(),
                                                           16, &length, iv.data());
    if (plain == nullptr) return std::nullopt;
    std::string text(reinterpret_cast<char*>(plain), static_cast<size_t>(length));
    std::free(plain);
    return text;
}

json DecryptJson(const std::string& frame) {
    auto text = DecryptFrame(frame);
    if (!text) {
        ADD_FAILURE() << "frame does not decrypt with the game's key: " << frame;
        return json();
    }
    json value = json::parse(*text, nullptr, false);
    EXPECT_TRUE(value.is_object()) << *text;
    return value;
}

// One accepted connection of the stand-in bridge.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    Connection(Connection&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) { other.fd_ = -1; }
    ~Connection() {
        if (fd_ != -1) ::close(fd_);
    }

    // The next frame without its TAB; nothing when the game closed the
    // connection or nothing came in time.
    std::optional<std::string> ReadFrame() {
        auto until = Clock::now() + kWait;
        for (;;) {
            if (auto tab = buffer_.find('\t'); tab != std::string::npos) {
                std::string frame = buffer_.substr(0, tab);
                buffer_.erase(0, tab + 1);
                return frame;
            }
            if (!Fill(until)) return std::nullopt;
        }
    }

    // The next frame that is not a heartbeat.
    std::optional<std::string> ReadMessageFrame() {
        for (;;) {
            auto frame = ReadFrame();
            if (!frame || *frame != "h") return frame;
        }
    }

    // True once the game has closed its side (all frames before it are read).
    bool WaitClosed() {
        auto until = Clock::now() + kWait;
        while (Fill(until)) {
        }
        return closed_;
    }

    void Send(const std::string& frame) {
        std::string wire = frame + '\t';
        ASSERT_EQ(static_cast<ssize_t>(wire.size()), ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL));
    }
    void SendJson(const json& value, const std::string& keyHex = kKey) { Send(EncryptFrame(value.dump() + "\n", keyHex)); }
    void Close() {
        ::close(fd_);
        fd_ = -1;
    }
    const std::string& Pending() const { return buffer_; }

private:
    bool Fill(Clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || closed_) return false;
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return true;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_;
    std::string buffer_;
    bool closed_ = false;
};

// A loopback port. Without `listen` it is bound but never listens: a
// connection to it is refused, and no other process can take the port.
class Listener {
public:
    explicit Listener(bool listen = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address));
        if (listen) EXPECT_EQ(0, ::listen(fd_, 8));
        EXPECT_EQ(0, ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size));
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }

    int Port() const { return port_; }

    std::optional<Connection> Accept() {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) <= 0) return std::nullopt;
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd == -1) return std::nullopt;
        return Connection(fd);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

using jov::testing::SiblingProgram;

// The sample game as a child process with its standard streams on pipes.
class GameProcess {
public:
    GameProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::string path = SiblingProgram("JovSampleGame");
        std::vector<std::string> argStrings{path};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argStrings) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("JOV_SAMPLE_GAME_", 0) != 0) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        toGame_ = in[1];
        fromGame_ = out[0];
        lines_.SetFd(fromGame_);
        errors_ = err[0];
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << path << ": " << rc;
        }
    }

    ~GameProcess() {
        if (toGame_ != -1) ::close(toGame_);
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fromGame_);
        ::close(errors_);
    }

    // The next line on standard output; empty at its end or after the wait.
    std::string ReadLine() { return lines_.ReadLine(kWait); }

    void Say(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(toGame_, text.data(), text.size()));
    }

    // The exit code; -1 when the game did not end in time (it is then killed).
    int WaitExit() {
        if (exitCode_) return *exitCode_;
        auto until = Clock::now() + kWait;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                exitCode_ = -1;
                return -1;
            }
            ::usleep(20 * 1000);
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *exitCode_;
    }

    // What the game wrote to standard error (read once it has ended).
    std::string Errors() {
        std::string text;
        char chunk[4096];
        ::fcntl(errors_, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(errors_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int toGame_ = -1;
    int fromGame_ = -1;
    int errors_ = -1;
    jov::testing::LineReader lines_;
    std::optional<int> exitCode_;
};

std::vector<std::string> GameArgs(int port, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"port_id=" + std::to_string(port), "action_id=" + kActionId, "language=en",
                                  "--key=" + kKey, "--iv=" + kIv};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const json kInitReply = {{"code", 0}, {"data", {{"login_param", "{}"}}}, {"msg", "Success"}, {"return_action", "init"}};

json StandardReply(const std::string& action, int code = 0) {
    return {{"code", code}, {"msg", code == 0 ? "Success" : "Illegal user"}, {"return_action", action}};
}

// Accepts the game and answers its "init", as a client that knows its key.
Connection AcceptAndInit(Listener& listener, GameProcess& game) {
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    if (!connection) {
        ADD_FAILURE() << "the game did not connect";
        return Connection(-1);
    }
    auto init = connection->ReadMessageFrame();
    EXPECT_TRUE(init.has_value());
    if (init) {
        EXPECT_EQ("init", DecryptJson(*init).value("action", ""));
    }
    connection->SendJson(kInitReply);
    EXPECT_EQ("recv " + kInitReply.dump(), game.ReadLine());
    EXPECT_EQ("init-ok", game.ReadLine());
    return std::move(*connection);
}

TEST(SampleGame, ConnectsAndSendsInitEncryptedWithItsKey) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    auto frame = connection->ReadFrame();
    ASSERT_TRUE(frame);
    // The whole first frame is Base64 text; the TAB ended it.
    EXPECT_EQ(std::string::npos, frame->find_first_not_of(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
    EXPECT_EQ(json({{"action", "init"}, {"version", 1}, {"action_id", kActionId}}), DecryptJson(*frame));
    EXPECT_FALSE(DecryptFrame(*frame, "ffeeddccbbaa99887766554433221100")) << "a wrong key must not decrypt it";

    connection->SendJson(kInitReply);
    EXPECT_EQ("recv " + kInitReply.dump(), game.ReadLine());
    EXPECT_EQ("init-ok", game.ReadLine());
    game.Say("quit");
    EXPECT_EQ("exit 0", game.ReadLine());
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
        auto frame = connection->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ("h", *frame);
    }
    connection->Send("h");
    EXPECT_EQ("recv h", game.ReadLine());
}

// Every action the client knows, sent with its sample members, one TAB-ended
// frame each, in the order given.
TEST(SampleGame, SendsEachActionFramedWithATab) {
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
    for (const auto& c : cases) args.push_back("--send=" + c.action);
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), args));
    Connection connection = AcceptAndInit(listener, game);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto frame = connection.ReadFrame();
        ASSERT_TRUE(frame);
        json expected = c.members;
        expected["version"] = 1;
        expected["action_id"] = kActionId;
        EXPECT_EQ(expected, DecryptJson(*frame));
    }
    // Nothing else was sent: no stray bytes after the last TAB.
    game.Say("quit");
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_TRUE(connection.WaitClosed());
    EXPECT_EQ("", connection.Pending());
}

TEST(SampleGame, StdinCommandsSendDataTextAndRawFrames) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);

    // Given data replaces the sample members; "action" may even be overridden.
    game.Say(R"(send login_report {"login_status":2})");
    auto frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(json({{"action", "login_report"}, {"version", 1}, {"action_id", kActionId}, {"login_status", 2}}),
              DecryptJson(*frame));

    game.Say(R"(send pay {"action":5,"is_sub":"1"})");
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(json({{"action", 5}, {"version", 1}, {"action_id", kActionId}, {"is_sub", "1"}}), DecryptJson(*frame));

    game.Say("text not json at all");
    frame = connection.ReadFrame();
    ASSERT_TRUE(frame);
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
    connection.Send("not base64 !");
    EXPECT_EQ("recv-undecryptable not base64 !", game.ReadLine());
}

TEST(SampleGame, SendsCountedActionsAndEndsAfterTheirReplies) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--send=pay", "--send=support:{\"role_id\":\"7\"}",
                                                "--count=3", "--exit-after-replies"}));
    Connection connection = AcceptAndInit(listener, game);
    std::vector<std::string> actions;
    for (int i = 0; i < 6; ++i) {
        auto frame = connection.ReadFrame();
        ASSERT_TRUE(frame);
        json message = DecryptJson(*frame);
        actions.push_back(message.value("action", ""));
        if (actions.back() == "support") {
            EXPECT_EQ(json("7"), message["role_id"]);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"pay", "support", "pay", "support", "pay", "support"}), actions);
    for (int i = 0; i < 5; ++i) {
        json reply = StandardReply(actions[i]);
        connection.SendJson(reply);
        EXPECT_EQ("recv " + reply.dump(), game.ReadLine());
    }
    // One reply is still missing: the game waits for it, heartbeat or not.
    connection.Send("h");
    EXPECT_EQ("recv h", game.ReadLine());
    connection.SendJson(StandardReply("support"));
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
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_TRUE(connection.WaitClosed());
}

TEST(SampleGame, CloseCommandEndsAfterTheCloseReply) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);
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
    EXPECT_EQ(0, game.WaitExit());
}

// A client that knows no key for the game answers with the zero key and
// refuses it: the game says so and, told to end after its replies, ends
// with its own code.
TEST(SampleGame, ReportsARefusedInit) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--exit-after-replies"}));
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->ReadFrame());
    json error = {{"code", 102}, {"msg", "Invalid ciphertext"}, {"return_action", "exception"}};
    connection->SendJson(error, std::string(32, '0'));
    EXPECT_EQ("recv-zero-key " + error.dump(), game.ReadLine());
    EXPECT_EQ("init-failed", game.ReadLine());
    EXPECT_EQ("exit 3", game.ReadLine());
    EXPECT_EQ(3, game.WaitExit());
}

TEST(SampleGame, EndsWithCode2WhenTheClientCloses) {
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0"}));
    Connection connection = AcceptAndInit(listener, game);
    connection.Close();
    EXPECT_EQ("closed", game.ReadLine());
    EXPECT_EQ(2, game.WaitExit());
    EXPECT_NE(std::string::npos, game.Errors().find("closed the connection"));
}

TEST(SampleGame, RefusesBadArgumentsAndUnreachablePorts) {
    Listener refusing(false);
    const int freePort = refusing.Port();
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
        GameProcess game(c.args);
        EXPECT_EQ(c.code, game.WaitExit());
        EXPECT_NE(std::string::npos, game.Errors().find(c.error));
    }
}

class SampleGameKeys : public jov::testing::TempFolderTest {};

// The key from the environment, or from a game manifest deciphered as the
// client deciphers it, encrypts the init.
TEST_F(SampleGameKeys, TakesTheKeyFromTheEnvironmentOrAManifest) {
    const std::string otherKey = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    auto manifestKey = Bytes(CSettings::Get("ManifestKey"));
    ASSERT_EQ(16u, manifestKey.size());
    int length = 0;
    char* secret = utility::AES_CBC_BASE64_Encrypt(reinterpret_cast<const unsigned char*>(otherKey.data()),
                                                   static_cast<int>(otherKey.size()), manifestKey.data(), 16, &length,
                                                   manifestKey.data());
    ASSERT_NE(nullptr, secret);
    jov::testing::Write(P("q7manifest.data"),
                        json({{"ExeRelativePath", "JovSampleGame"}, {"SecretKey", secret}}).dump());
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
        std::vector<std::string> args{"port_id=" + std::to_string(listener.Port()), "action_id=" + kActionId,
                                      "language=en", "--iv=" + kIv, "--heartbeat=0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        GameProcess game(args, c.env);
        EXPECT_EQ("connected", game.ReadLine());
        auto connection = listener.Accept();
        ASSERT_TRUE(connection);
        auto frame = connection->ReadFrame();
        ASSERT_TRUE(frame);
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
    jov::testing::Write(commands, "");
    GameProcess game({"port_id=" + std::to_string(listener.Port()), "action_id=" + kActionId, "language=en"},
                     {"JOV_SAMPLE_GAME_KEY=" + kKey,
                      "JOV_SAMPLE_GAME_OPTIONS=--iv=" + kIv + " --heartbeat=0 --no-stdin --out=" + out +
                          " --commands=" + commands});
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->ReadFrame());
    connection->SendJson(kInitReply);

    {
        std::ofstream append(commands, std::ios::app);
        append << "send login_report {\"login_status\":1}\n";
    }
    auto frame = connection->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(1, DecryptJson(*frame).value("login_status", -1));
    {
        std::ofstream append(commands, std::ios::app);
        append << "quit\n";
    }
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_EQ("connected\nrecv " + kInitReply.dump() + "\ninit-ok\nexit 0\n", jov::testing::Read(out));
    EXPECT_EQ("", game.ReadLine()) << "nothing on standard output";
}

}  // namespace
