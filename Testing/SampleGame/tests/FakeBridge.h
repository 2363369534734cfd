// The client's side of the game bridge, played inside a test against the
// sample game run as a process: a loopback listener, its connections that
// read and write TAB-ended frames, the client's encryption done through
// the suite's one-call helpers, and the game process with its standard
// streams on pipes.
#pragma once

#include "ChildProcessLines.h"

#include "utility.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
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
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace sample_game_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Generous: the machine may be busy with every other test at once.
inline constexpr auto kWait = std::chrono::seconds(30);

inline const std::string kKey = "00112233445566778899aabbccddeeff";
inline const std::string kIv = "0f0e0d0c0b0a09080706050403020100";
inline const std::string kActionId = "0123456789abcdef0123456789abcdef";

inline std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Encrypted as the client does, through the one-call helpers (not the path
// the game uses), so a fault in one is not mirrored by the other.
inline std::string EncryptFrame(const std::string& plain, const std::string& keyHex = kKey) {
    auto key = Bytes(keyHex);
    auto iv = Bytes(kIv);
    int length = 0;
    char* text = utility::AES_CBC_BASE64_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                                 static_cast<int>(plain.size()), key.data(), 16, &length, iv.data());
    std::string frame = text ? text : "";
    std::free(text);
    return frame;
}

inline std::optional<std::string> DecryptFrame(const std::string& frame, const std::string& keyHex = kKey) {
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

inline json DecryptJson(const std::string& frame) {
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
        if (listen) {
            EXPECT_EQ(0, ::listen(fd_, 8));
        }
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

// The sample game as a child process with its standard streams on pipes. It
// gets the test's environment without the game's own variables and those
// named in `dropEnv`, plus `extraEnv` ("NAME=value").
class GameProcess {
public:
    GameProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::vector<std::string>& dropEnv = {}) {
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
            const std::string name = entry.substr(0, entry.find('='));
            bool dropped = name.rfind("JOV_SAMPLE_GAME_", 0) == 0;
            for (const auto& drop : dropEnv) dropped = dropped || name == drop;
            if (!dropped) envStrings.push_back(entry);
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

inline std::vector<std::string> GameArgs(int port, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"port_id=" + std::to_string(port), "action_id=" + kActionId, "language=en",
                                  "--key=" + kKey, "--iv=" + kIv};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

inline const json kInitReply = {{"code", 0}, {"data", {{"login_param", "{}"}}}, {"msg", "Success"}, {"return_action", "init"}};

inline json StandardReply(const std::string& action, int code = 0) {
    return {{"code", code}, {"msg", code == 0 ? "Success" : "Illegal user"}, {"return_action", action}};
}

// Accepts the game and answers its "init", as a client that knows its key.
inline Connection AcceptAndInit(Listener& listener, GameProcess& game) {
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

}  // namespace sample_game_test
