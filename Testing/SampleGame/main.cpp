// JovSampleGame: a stand-in for a client game. It connects to the client's
// game bridge on loopback, sends "init" and heartbeats, sends the actions it is
// told to (options, a script file, standard input or a command file) and
// prints every frame it receives, so tests can drive and watch it.
//
// Usage (see README.md beside this file for the full list):
//   JovSampleGame port_id=<port> action_id=<id> [language=<code>] [options]
// Extra options may also come from the environment JOV_SAMPLE_GAME_OPTIONS
// (blank-separated), for a game that the client starts with its fixed
// command line. With --window and a display, it also shows a small window
// (GameWindow.h) whose buttons send actions and whose lamps show replies;
// GTK then has the main thread and the bridge loop runs on a worker.
#include "BridgeFrames.h"
#include "GameWindow.h"

#include "CGameRecordsJson.h"
#include "CSettings.h"
#include "FileOps.h"
#include "Q7DownConfigUtils.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

enum ExitCode : int {
    kExitOk = 0,
    kExitBadArguments = 1,
    kExitConnection = 2,   // cannot connect, or the client closed the connection
    kExitInitRefused = 3,  // ended by itself after the client refused "init"
    kExitTimeout = 4,      // --timeout passed before the work was done
};

struct Options {
    int port = -1;
    std::string actionId;
    std::string language = "en";
    std::string keyHex;
    std::string ivHex;
    std::string manifest;
    std::string settingsDir;
    double heartbeatSeconds = 10;
    double timeoutSeconds = 0;
    std::vector<std::string> sends;   // "<action>" or "<action>:<json object>"
    int count = 1;
    std::string script;
    std::string commandFile;
    std::string outFile;
    bool exitAfterReplies = false;
    bool closeGame = false;
    bool answerPassiveClose = true;
    bool readStdin = true;
    bool window = false;
};

// Lines go to standard output, or to the --out file once it is open.
std::ofstream g_out;

// Set once the window is open: the process then ends on the main thread.
bool g_windowed = false;

void Print(const std::string& line) {
    if (g_out.is_open()) {
        g_out << line << '\n';
        g_out.flush();
    } else {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

// Every end the game chooses is announced as the last line, so a test that
// only sees the --out file still learns the exit code.
[[noreturn]] void Exit(int code) {
    Print("exit " + std::to_string(code));
    if (g_windowed) game_window::EndProcess(code);
    std::exit(code);
}

[[noreturn]] void Fail(int code, const std::string& text) {
    std::cerr << "JovSampleGame: " << text << std::endl;
    Exit(code);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

double ParseSeconds(const std::string& name, const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0)) Fail(kExitBadArguments, "bad " + name + ": " + text);
    return value;
}

int ParseInt(const std::string& name, const std::string& text, int low) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > 0x7fffffff)
        Fail(kExitBadArguments, "bad " + name + ": " + text);
    return static_cast<int>(value);
}

std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

Options ParseOptions(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const char* extra = std::getenv("JOV_SAMPLE_GAME_OPTIONS")) {
        for (auto& word : SplitBlanks(extra)) args.push_back(word);
    }
    Options o;
    for (const std::string& arg : args) {
        auto value = [&](const char* prefix) { return arg.substr(std::strlen(prefix)); };
        if (StartsWith(arg, "port_id=")) o.port = ParseInt("port_id", value("port_id="), 1);
        else if (StartsWith(arg, "action_id=")) o.actionId = value("action_id=");
        else if (StartsWith(arg, "language=")) o.language = value("language=");
        else if (StartsWith(arg, "--key=")) o.keyHex = value("--key=");
        else if (StartsWith(arg, "--iv=")) o.ivHex = value("--iv=");
        else if (StartsWith(arg, "--manifest=")) o.manifest = value("--manifest=");
        else if (StartsWith(arg, "--settings-dir=")) o.settingsDir = value("--settings-dir=");
        else if (StartsWith(arg, "--heartbeat=")) o.heartbeatSeconds = ParseSeconds("--heartbeat", value("--heartbeat="));
        else if (StartsWith(arg, "--timeout=")) o.timeoutSeconds = ParseSeconds("--timeout", value("--timeout="));
        else if (StartsWith(arg, "--send=")) o.sends.push_back(value("--send="));
        else if (StartsWith(arg, "--count=")) o.count = ParseInt("--count", value("--count="), 1);
        else if (StartsWith(arg, "--script=")) o.script = value("--script=");
        else if (StartsWith(arg, "--commands=")) o.commandFile = value("--commands=");
        else if (StartsWith(arg, "--out=")) o.outFile = value("--out=");
        else if (arg == "--exit-after-replies") o.exitAfterReplies = true;
        else if (arg == "--close-game") o.closeGame = true;
        else if (arg == "--no-passive-close") o.answerPassiveClose = false;
        else if (arg == "--no-stdin") o.readStdin = false;
        else if (arg == "--window") o.window = true;
        else Fail(kExitBadArguments, "unknown argument: " + arg);
    }
    if (o.port < 1 || o.port > 65535) Fail(kExitBadArguments, "missing or bad port_id=<port>");
    if (o.actionId.empty()) Fail(kExitBadArguments, "missing action_id=<id>");
    return o;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The key text a manifest yields, deciphered exactly as the client does when
// it starts the game.
std::string KeyFromManifest(const std::string& path) {
    Q7manifestModel manifest;
    std::string error;
    if (!CGameRecordsJson::ManifestFromText(ReadFile(path), manifest, &error))
        Fail(kExitBadArguments, "manifest " + path + " unusable: " + error);
    std::string key = Q7DownConfigUtils::AesDecrptyKey(manifest.SecretKey);
    if (key.empty()) Fail(kExitBadArguments, "manifest " + path + ": SecretKey does not decipher");
    return key;
}

// A game lies in its game folder, next to or below "q7manifest.data".
std::string FindManifest() {
    std::error_code error;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !error && !folder.empty(); folder = folder.parent_path()) {
        auto candidate = folder / "q7manifest.data";
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
        if (folder == folder.root_path()) break;
    }
    return {};
}

// The members an action carries when no data is given; enough for the
// client to accept it.
json DefaultData(const std::string& action, const std::string& language) {
    if (action == "login_report") return {{"login_status", 0}, {"server_id", "1"}};
    if (action == "pay")
        return {{"is_sub", 0}, {"role_id", "1001"}, {"role", "SampleHero"}, {"goods_id", "goods_1"},
                {"extraInfo", "sample"}};
    if (action == "support") return {{"role_id", "1001"}, {"role_name", "SampleHero"}, {"language", language}};
    if (action == "open_window") return {{"url", "http://127.0.0.1/sample-game"}};
    if (action == "passive_close_game") return {{"code", 0}, {"msg", "Success"}};
    return json::object();
}

std::string TextMember(const json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The window's lamps for a reply: "user_info" once its answer comes, "pay"
// once the client has accepted the payment request (its reply, code 0);
// the payment window is the client's business.
void ShowReply(const json& reply) {
    const std::string action = TextMember(reply, "return_action");
    if (action == "user_info") game_window::Light(game_window::Lamp::UserInfo);
    auto code = reply.find("code");
    if (action == "pay" && code != reply.end() && code->is_number_integer() && code->get<int64_t>() == 0)
        game_window::Light(game_window::Lamp::Pay);
}

class Game {
public:
    explicit Game(Options options) : o_(std::move(options)) {}

    int Run();

    // Lets another thread hand commands to Run's loop (Post); before Run.
    void AcceptPostedCommands();
    // Any thread: a command line, run by the loop as if read from a file.
    void Post(const std::string& line);

private:
    void Connect();
    void SendFrame(const std::string& frame);
    void SendAction(const std::string& action, const std::optional<json>& data);
    void SendEncrypted(const std::string& text);
    void HandleCommand(const std::string& line);
    void HandleFrame(const std::string& frame);
    void ReadSocket();
    void ReadStdin();
    void ReadCommandFile();
    void RunPostedCommands();
    void AfterProgress();
    [[noreturn]] void Finish(int code);

    Options o_;
    unsigned char key_[16] = {};
    unsigned char iv_[16] = {};
    int socket_ = -1;
    std::string inBuffer_;
    std::string stdinBuffer_;
    std::ifstream commands_;
    std::string commandsBuffer_;
    std::vector<std::string> script_;  // run after the init reply, after the --send actions
    bool initReplied_ = false;
    bool initOk_ = false;
    int outstanding_ = 0;             // replies awaited for actions sent
    bool closeSent_ = false;       // "close_game" sent (by --close-game or a command)
    bool exitAfterClose_ = false;  // the "close" command: end at the close reply
    bool stdinOpen_ = true;
    // Posted commands and the pipe that wakes the loop for them (-1: none).
    std::mutex postedMutex_;
    std::deque<std::string> posted_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

void Game::AcceptPostedCommands() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) Fail(kExitBadArguments, std::string("pipe: ") + std::strerror(errno));
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

void Game::Post(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(line);
    }
    // A full pipe already wakes the loop.
    char one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &one, 1);
}

void Game::RunPostedCommands() {
    char drain[256];
    while (::read(wakeRead_, drain, sizeof drain) > 0) {
    }
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(postedMutex_);
            if (posted_.empty()) return;
            line = std::move(posted_.front());
            posted_.pop_front();
        }
        HandleCommand(line);
    }
}

void Game::Finish(int code) {
    if (socket_ != -1) ::close(socket_);
    Exit(code);
}

void Game::Connect() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ == -1) Fail(kExitConnection, std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail(kExitConnection, "cannot connect to 127.0.0.1:" + std::to_string(o_.port) + ": " + std::strerror(errno));
    // Small request/reply frames must not wait for delayed acknowledgements.
    int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Print("connected");
}

void Game::SendFrame(const std::string& frame) {
    // One frame, TAB included, in one write where the kernel takes it whole.
    std::string wire = frame + '\t';
    size_t done = 0;
    while (done < wire.size()) {
        ssize_t n = ::send(socket_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Print("closed");
            Fail(kExitConnection, std::string("write failed: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

void Game::SendEncrypted(const std::string& text) {
    std::string frame = bridge_frames::Encrypt(text, key_, iv_);
    if (frame.empty()) Fail(kExitConnection, "encryption failed");
    SendFrame(frame);
}

void Game::SendAction(const std::string& action, const std::optional<json>& data) {
    json message = json::object();
    // The client's own close request is answered under "return_action".
    if (action == "passive_close_game") message["return_action"] = action;
    else message["action"] = action;
    message["version"] = 1;
    message["action_id"] = o_.actionId;
    json extra = data ? *data : DefaultData(action, o_.language);
    if (extra.is_object()) {
        for (auto& [name, value] : extra.items()) message[name] = value;
    }
    SendEncrypted(message.dump());
    // The client answers every action but its own close request.
    if (action != "passive_close_game") ++outstanding_;
    if (action == "close_game") closeSent_ = true;
}

// Commands, one a line (standard input, the script, the command file):
//   send <action> [<json object>]   an action; the object's members are added
//                                   (without one, sample members are used)
//   text <text>                     the text encrypted as it is (any JSON)
//   raw <text>                      the text as a frame, not encrypted
//   h                               a heartbeat now
//   close                           "close_game", then end after its reply
//   quit                            end at once (exit 0)
void Game::HandleCommand(const std::string& rawLine) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') return;
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
    if (word == "quit") {
        Finish(kExitOk);
    } else if (word == "h") {
        SendFrame("h");
    } else if (word == "raw") {
        SendFrame(rest);
    } else if (word == "text") {
        SendEncrypted(rest);
        ++outstanding_;
    } else if (word == "close") {
        SendAction("close_game", std::nullopt);
        exitAfterClose_ = true;
    } else if (word == "send") {
        std::string action = rest.substr(0, rest.find(' '));
        std::string dataText = rest.size() > action.size() ? rest.substr(action.size() + 1) : std::string();
        if (action.empty()) {
            std::cerr << "JovSampleGame: send needs an action" << std::endl;
            return;
        }
        std::optional<json> data;
        if (!dataText.empty()) {
            data = json::parse(dataText, nullptr, false);
            if (data->is_discarded() || !data->is_object()) {
                std::cerr << "JovSampleGame: not a JSON object: " << dataText << std::endl;
                return;
            }
        }
        SendAction(action, data);
    } else {
        std::cerr << "JovSampleGame: unknown command: " << line << std::endl;
    }
}

void Game::HandleFrame(const std::string& frame) {
    if (frame == "h") {
        Print("recv h");
        return;
    }
    std::string text;
    bool zeroKey = false;
    if (!bridge_frames::Decrypt(frame, key_, iv_, text)) {
        // The client answers with the zero key while it knows no key for us.
        static const unsigned char kZero[16] = {};
        if (!bridge_frames::Decrypt(frame, kZero, iv_, text)) {
            Print("recv-undecryptable " + frame);
            if (g_windowed) game_window::ShowFrame(frame);
            return;
        }
        zeroKey = true;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    Print((zeroKey ? "recv-zero-key " : "recv ") + text);
    if (g_windowed) game_window::ShowFrame(text);

    json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    if (message.contains("return_action")) {
        // A reply (an "exception" reply answers the frame it was sent for).
        if (outstanding_ > 0) --outstanding_;
        if (!initReplied_) {
            initReplied_ = true;
            auto code = message.find("code");
            initOk_ = TextMember(message, "return_action") == "init" && code != message.end() &&
                      code->is_number_integer() && code->get<int64_t>() == 0;
            Print(initOk_ ? "init-ok" : "init-failed");
            if (initOk_ && g_windowed) game_window::Light(game_window::Lamp::Init);
            for (int round = 0; round < o_.count; ++round) {
                for (const auto& send : o_.sends) {
                    auto colon = send.find(':');
                    if (colon == std::string::npos) HandleCommand("send " + send);
                    else HandleCommand("send " + send.substr(0, colon) + " " + send.substr(colon + 1));
                }
            }
            for (const auto& line : script_) HandleCommand(line);
        }
        if (g_windowed) ShowReply(message);
        if (TextMember(message, "return_action") == "close_game" && (exitAfterClose_ || o_.closeGame))
            Finish(initOk_ ? kExitOk : kExitInitRefused);
    } else if (TextMember(message, "action") == "passive_close_game" && o_.answerPassiveClose) {
        // The client asks us to close: say so and go, as a game would.
        SendAction("passive_close_game", std::nullopt);
        Finish(kExitOk);
    }
}

void Game::AfterProgress() {
    if (!initReplied_ || outstanding_ > 0) return;
    if (o_.closeGame && !closeSent_) {
        SendAction("close_game", std::nullopt);
        return;
    }
    if (o_.exitAfterReplies && !o_.closeGame) Finish(initOk_ ? kExitOk : kExitInitRefused);
}

void Game::ReadSocket() {
    char chunk[65536];
    ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        Print("closed");
        Fail(kExitConnection, "the client closed the connection");
    }
    inBuffer_.append(chunk, static_cast<size_t>(n));
    for (size_t tab; (tab = inBuffer_.find('\t')) != std::string::npos;) {
        std::string frame = inBuffer_.substr(0, tab);
        inBuffer_.erase(0, tab + 1);
        HandleFrame(frame);
    }
}

void Game::ReadStdin() {
    char chunk[4096];
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        // No more commands; the game goes on until the client or a rule ends it.
        stdinOpen_ = false;
        return;
    }
    stdinBuffer_.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = stdinBuffer_.find('\n')) != std::string::npos;) {
        std::string line = stdinBuffer_.substr(0, end);
        stdinBuffer_.erase(0, end + 1);
        HandleCommand(line);
    }
}

// The command file is followed like a log: each complete line is run once.
void Game::ReadCommandFile() {
    if (!commands_.is_open()) {
        commands_.open(o_.commandFile, std::ios::binary);
        if (!commands_.is_open()) return;
    }
    char chunk[4096];
    for (;;) {
        commands_.read(chunk, sizeof chunk);
        std::streamsize n = commands_.gcount();
        if (n <= 0) break;
        commandsBuffer_.append(chunk, static_cast<size_t>(n));
    }
    commands_.clear();
    for (size_t end; (end = commandsBuffer_.find('\n')) != std::string::npos;) {
        std::string line = commandsBuffer_.substr(0, end);
        commandsBuffer_.erase(0, end + 1);
        HandleCommand(line);
    }
}

int Game::Run() {
    if (!o_.outFile.empty()) {
        g_out.open(o_.outFile, std::ios::binary | std::ios::app);
        if (!g_out.is_open()) Fail(kExitBadArguments, "cannot open --out file " + o_.outFile);
    }
    if (!o_.settingsDir.empty()) FileOps::SetProgramFolder(std::filesystem::path(o_.settingsDir).wstring());

    std::string keyText = o_.keyHex;
    if (keyText.empty()) {
        if (const char* env = std::getenv("JOV_SAMPLE_GAME_KEY")) keyText = env;
    }
    if (keyText.empty()) {
        std::string manifest = o_.manifest.empty() ? FindManifest() : o_.manifest;
        if (manifest.empty()) Fail(kExitBadArguments, "no key: give --key=, JOV_SAMPLE_GAME_KEY or a manifest");
        keyText = KeyFromManifest(manifest);
    }
    if (!bridge_frames::ParseHex16(keyText, key_)) Fail(kExitBadArguments, "the key is not 32 hexadecimal characters");
    std::string ivText = o_.ivHex;
    if (ivText.empty()) ivText = CSettings::Get(bridge_frames::kIvSetting);
    if (!bridge_frames::ParseHex16(ivText, iv_)) Fail(kExitBadArguments, "the IV is not 32 hexadecimal characters");

    if (!o_.script.empty()) {
        std::ifstream script(o_.script);
        if (!script) Fail(kExitBadArguments, "cannot read --script file " + o_.script);
        for (std::string line; std::getline(script, line);) script_.push_back(line);
    }
    stdinOpen_ = o_.readStdin;

    Connect();
    SendAction("init", std::nullopt);

    const auto start = Clock::now();
    const auto heartbeatPeriod = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(o_.heartbeatSeconds));
    auto nextHeartbeat = start + heartbeatPeriod;
    for (;;) {
        AfterProgress();
        auto now = Clock::now();
        if (o_.timeoutSeconds > 0 && now - start >= std::chrono::duration<double>(o_.timeoutSeconds))
            Fail(kExitTimeout, "timed out");
        if (o_.heartbeatSeconds > 0 && now >= nextHeartbeat) {
            SendFrame("h");
            nextHeartbeat = now + heartbeatPeriod;
        }
        if (!o_.commandFile.empty()) ReadCommandFile();

        int waitMs = 1000;
        if (o_.heartbeatSeconds > 0)
            waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextHeartbeat - now).count()) + 1;
        if (!o_.commandFile.empty()) waitMs = std::min(waitMs, 50);
        waitMs = std::max(0, std::min(waitMs, 1000));

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {socket_, POLLIN, 0};
        pollfd* stdinFd = nullptr;
        pollfd* wakeFd = nullptr;
        if (stdinOpen_) {
            stdinFd = &fds[count];
            fds[count++] = {0, POLLIN, 0};
        }
        if (wakeRead_ != -1) {
            wakeFd = &fds[count];
            fds[count++] = {wakeRead_, POLLIN, 0};
        }
        int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR) Fail(kExitConnection, std::string("poll: ") + std::strerror(errno));
        if (ready <= 0) continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadSocket();
        if (stdinFd && (stdinFd->revents & (POLLIN | POLLHUP | POLLERR))) ReadStdin();
        if (wakeFd && (wakeFd->revents & POLLIN)) RunPostedCommands();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (options.window) {
        // Never destroyed: the process ends while its loop still runs.
        auto* game = new Game(options);
        if (game_window::Open([game](const std::string& line) { game->Post(line); })) {
            // The window's commands come only from its loop, which starts below.
            game->AcceptPostedCommands();
            g_windowed = true;
            std::thread([game] { game->Run(); }).detach();
            game_window::Run();
        }
        // No display: the game runs as it does without the window.
        std::cerr << "JovSampleGame: no display for --window; running without it" << std::endl;
        delete game;
    }
    Game game(std::move(options));
    return game.Run();
}
