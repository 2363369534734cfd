// The game bridge under load: round trips (a game sends an action and waits
// for its reply) and messages per second, with 1 and with 20 games at once.
// The games are in-process loopback clients, so the figures are the
// bridge's: its I/O thread, decryption, JSON, the blocking message to the
// main window (a UI thread whose window answers at once) and the enciphered
// reply. Beside each figure it prints the same traffic over raw loopback
// TCP in the same run (a ping-pong server on one asio thread answering each
// frame with a frame of the reply's size, as the bridge does: the wire's own
// cost) and the ratio of the two.
//
// Every scenario runs twice: on the machine as it is, and again with a
// spinning thread per processor started by the bench (a game beside the
// client keeps the machine busy), the raw traffic under the same load. The
// round trips of the bridge and of raw TCP alternate in turns of 50 per
// game, so both meet the same load from outside the bench; each batch
// scenario is followed at once by its raw one.
// Run: build/bench-bin/BridgeBench [round trips per game [under load]]
//   (under load: a tenth of the first by default)
// or:  build/bench-bin/BridgeBench --idle=<seconds>: the process's processor
//   time while the connected games idle, one of them sending a heartbeat a
//   second (a game sends one every few seconds).
//
// The games' keys are registered the way the client does it: each game is
// put in a game list with a manifest and started through the game manager.
// The started "game" is this program, which exits at once when it sees the
// game manager's command line.
#include "CSettings.h"
#include "GameRecords.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "Q7Session.h"
#include "CCharacterConversion.h"
#include "FileOps.h"
#include "utility.h"

#include <asio.hpp>

#include <windows.h>
#include <ThreadPriority.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ends a run early, without a failure.
struct Done {};

using Clock = std::chrono::steady_clock;

std::string Base64(const unsigned char* bytes, int length) {
    char* text = utility::Base64Encode(bytes, static_cast<unsigned long>(length));
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

std::string Encrypt(const std::string& plain, const unsigned char* key, const unsigned char* iv) {
    std::vector<unsigned char> cipher(utility::aes_encrypt_size(static_cast<int>(plain.size())));
    int length = 0;
    if (!utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()),
                              key, iv, cipher.data(), &length)) {
        throw std::runtime_error("encryption failed");
    }
    return Base64(cipher.data(), length);
}

std::string Decrypt(const std::string& frame, const unsigned char* key, const unsigned char* iv) {
    auto decoded = utility::Base64Decode(frame.c_str());
    if (decoded.first == nullptr) return {};
    std::vector<unsigned char> plain(decoded.second + 1);
    int length = 0;
    const bool ok = utility::aes_decrypt(decoded.first, static_cast<int>(decoded.second), key, iv, plain.data(),
                                         &length);
    std::free(decoded.first);
    return ok ? std::string(plain.begin(), plain.begin() + length) : std::string();
}

// A game key of its own for each game id (32 hexadecimal digits).
std::string KeyText(int32_t gameId) {
    char text[33];
    std::snprintf(text, sizeof(text), "%08x%08x%08xbenc%04x", gameId * 7919u, gameId * 104729u, gameId + 17u,
                  static_cast<unsigned>(gameId & 0xffff));
    return text;
}

// The manifest's SecretKey: the game key enciphered with the manifest key.
std::string Encipher(const std::string& plain) {
    const std::string hex = CSettings::Get("ManifestKey");
    unsigned char key[16] = {};
    for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
        key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return Encrypt(plain, key, key);
}

// The main window's stand-in: answers the bridge's messages at once.
class UiThread {
public:
    UiThread() {
        std::promise<void> ready;
        m_thread = std::thread([&] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &UiThread::Proc;
            wc.lpszClassName = L"BridgeBenchMainWindow";
            ::RegisterClassExW(&wc);
            m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"JOVGames", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                       nullptr);
            m_threadId = ::GetCurrentThreadId();
            // As the client's main window thread does.
            ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
            ready.set_value();
            MSG msg;
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
            ::DestroyWindow(m_hwnd);
        });
        ready.get_future().wait();
    }
    ~UiThread() {
        ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Hwnd() const { return m_hwnd; }
    static std::atomic<long long> s_actions;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_GAME_ACTION || message == WM_ONLINE_POINT_TASK) {
            s_actions.fetch_add(1, std::memory_order_relaxed);
            return 1;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::thread m_thread;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
};
std::atomic<long long> UiThread::s_actions{0};

// The raw baseline: a loopback server on one thread that answers every
// TAB-ended frame with `reply`, all the answers to one read in one write.
class RawServer {
public:
    explicit RawServer(std::string reply)
        : m_reply(std::move(reply)),
          m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        Accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~RawServer() {
        m_io.stop();
        m_thread.join();
    }
    int Port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Connection : std::enable_shared_from_this<Connection> {
        explicit Connection(asio::ip::tcp::socket s, const std::string& r) : socket(std::move(s)), reply(r) {}
        void Read() {
            auto self = shared_from_this();
            asio::async_read_until(socket, buffer, '\t', [self](const std::error_code& error, std::size_t) {
                if (error) return;
                // Every whole frame that came: one answer each, one write.
                const auto data = self->buffer.data();
                size_t frames = 0, taken = 0, index = 0;
                for (auto it = asio::buffers_begin(data); it != asio::buffers_end(data); ++it, ++index) {
                    if (*it == '\t') {
                        ++frames;
                        taken = index + 1;
                    }
                }
                self->buffer.consume(taken);
                self->out.clear();
                for (size_t i = 0; i < frames; ++i) self->out += self->reply;
                asio::async_write(self->socket, asio::buffer(self->out),
                                  [self](const std::error_code& e, std::size_t) {
                                      if (!e) self->Read();
                                  });
            });
        }
        asio::ip::tcp::socket socket;
        const std::string& reply;
        asio::streambuf buffer;
        std::string out;
    };

    void Accept() {
        m_acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error) return;
            socket.set_option(asio::ip::tcp::no_delay(true));
            std::make_shared<Connection>(std::move(socket), m_reply)->Read();
            Accept();
        });
    }

    std::string m_reply;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
};

// A game on a blocking loopback socket: writes frames, reads TAB-ended ones.
class Game {
public:
    Game(int port, int32_t gameId, std::string actionId)
        : m_socket(m_io), m_actionId(std::move(actionId)) {
        const auto key = Q7Session::KeyFromText(KeyText(gameId));
        const auto iv = Q7Session::FixedIv();
        std::copy(key.begin(), key.end(), m_key);
        std::copy(iv.begin(), iv.end(), m_iv);
        m_socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
        m_socket.set_option(asio::ip::tcp::no_delay(true));
        // One action frame, made once: the game's own encryption is not measured.
        m_action = Encrypt("{\"action\":\"login_report\",\"version\":1,\"action_id\":\"" + m_actionId +
                               "\",\"login_status\":0,\"server_id\":\"1\"}",
                           m_key, m_iv) +
                   "\t";
    }

    void Init() {
        Send(Encrypt("{\"action\":\"init\",\"version\":1,\"action_id\":\"" + m_actionId + "\"}", m_key, m_iv) + "\t");
        const std::string reply = Decrypt(NextFrame(), m_key, m_iv);
        if (reply.find("\"return_action\":\"init\"") == std::string::npos || reply.find("\"code\":0") == std::string::npos) {
            throw std::runtime_error("init refused: " + reply);
        }
        // The action's reply, checked once.
        Send(m_action);
        const std::string first = Decrypt(NextFrame(), m_key, m_iv);
        if (first != "{\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}\n") {
            throw std::runtime_error("unexpected reply: " + first);
        }
    }

    // The size of the action frame and of the bridge's reply frame to it.
    size_t ActionBytes() const { return m_action.size(); }
    std::string ReplyFrame() const {
        return Encrypt("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}\n", m_key, m_iv) + "\t";
    }

    // A heartbeat and its echo.
    void Heartbeat() {
        Send("h\t");
        if (NextFrame() != "h") throw std::runtime_error("no heartbeat echo");
    }

    // One action, one reply.
    void RoundTrip() {
        Send(m_action);
        NextFrame();
    }

    // `count` actions in one write, then their replies.
    void Batch(int count) {
        if (m_batch.size() != m_action.size() * static_cast<size_t>(count)) {
            m_batch.clear();
            for (int i = 0; i < count; ++i) m_batch += m_action;
        }
        Send(m_batch);
        for (int i = 0; i < count; ++i) NextFrame();
    }

private:
    void Send(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }

    std::string NextFrame() {
        for (;;) {
            const size_t tab = m_pending.find('\t', m_scanned);
            if (tab != std::string::npos) {
                std::string frame = m_pending.substr(0, tab);
                m_pending.erase(0, tab + 1);
                m_scanned = 0;
                return frame;
            }
            m_scanned = m_pending.size();
            char chunk[65536];
            const size_t n = m_socket.read_some(asio::buffer(chunk));
            m_pending.append(chunk, n);
        }
    }

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::string m_actionId;
    unsigned char m_key[16] = {};
    unsigned char m_iv[16] = {};
    std::string m_action;
    std::string m_batch;
    std::string m_pending;
    size_t m_scanned = 0;
};

struct Result {
    std::string scenario;
    int games = 0;
    long long messages = 0;
    double seconds = 0;
    std::vector<double> microseconds;   // round trips; empty for batches
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

// Every game on a thread of its own, all started together.
template <typename Work>
Result RunGames(const std::string& scenario, std::vector<std::unique_ptr<Game>>& games, int count, Work work,
                long long messagesPerGame) {
    Result result;
    result.scenario = scenario;
    result.games = static_cast<int>(count);
    std::vector<std::vector<double>> times(static_cast<size_t>(count));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int g = 0; g < count; ++g) {
        threads.emplace_back([&, g] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            work(*games[static_cast<size_t>(g)], times[static_cast<size_t>(g)]);
        });
    }
    while (ready.load() < count) std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.messages = messagesPerGame * count;
    for (auto& t : times) result.microseconds.insert(result.microseconds.end(), t.begin(), t.end());
    return result;
}

// Round trips of `count` games at once, on the bridge and on raw TCP in
// turns of kTurn round trips per game, so that both sides meet the same
// load from outside the bench (the machine may be shared with other work,
// which comes and goes within seconds).
constexpr int kTurn = 50;

std::pair<Result, Result> RunRoundTripsInTurns(const std::string& scenario, std::vector<std::unique_ptr<Game>>& games,
                                               std::vector<std::unique_ptr<Game>>& peers, int count, int roundTrips) {
    const int turns = std::max(1, roundTrips / kTurn);
    const size_t gameCount = static_cast<size_t>(count);
    // Per game: its samples and the length of each of its turns, per side.
    std::vector<std::vector<double>> samples[2];
    std::vector<std::vector<double>> turnSeconds[2];
    for (int side = 0; side < 2; ++side) {
        samples[side].resize(gameCount);
        turnSeconds[side].assign(gameCount, std::vector<double>(static_cast<size_t>(turns)));
    }
    std::barrier sync(count + 1);
    std::vector<std::thread> threads;
    for (size_t g = 0; g < gameCount; ++g) {
        threads.emplace_back([&, g] {
            for (int t = 0; t < turns; ++t) {
                for (int side = 0; side < 2; ++side) {
                    Game& game = side == 0 ? *games[g] : *peers[g];
                    sync.arrive_and_wait();
                    const auto turnStart = Clock::now();
                    for (int k = 0; k < kTurn; ++k) {
                        const auto start = Clock::now();
                        game.RoundTrip();
                        samples[side][g].push_back(
                            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    }
                    turnSeconds[side][g][static_cast<size_t>(t)] =
                        std::chrono::duration<double>(Clock::now() - turnStart).count();
                    sync.arrive_and_wait();
                }
            }
        });
    }
    for (int t = 0; t < turns; ++t) {
        sync.arrive_and_wait();   // the bridge's turn
        sync.arrive_and_wait();
        sync.arrive_and_wait();   // raw's turn
        sync.arrive_and_wait();
    }
    for (auto& thread : threads) thread.join();
    Result results[2];
    for (int side = 0; side < 2; ++side) {
        Result& r = results[side];
        r.scenario = scenario;
        r.games = count;
        r.messages = static_cast<long long>(turns) * kTurn * count;
        // The games of a turn run together: a turn lasts as long as its slowest game.
        for (int t = 0; t < turns; ++t) {
            double longest = 0;
            for (size_t g = 0; g < gameCount; ++g) longest = std::max(longest, turnSeconds[side][g][static_cast<size_t>(t)]);
            r.seconds += longest;
        }
        for (auto& s : samples[side]) r.microseconds.insert(r.microseconds.end(), s.begin(), s.end());
    }
    return {results[0], results[1]};
}

// The load: one thread per processor spinning until the bench is done.
class Spinners {
public:
    explicit Spinners(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                unsigned long long turns = 0;
                while (!m_stop.load(std::memory_order_relaxed)) ++turns;
                m_turns.fetch_add(turns, std::memory_order_relaxed);
            });
        }
    }
    ~Spinners() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }
    size_t Count() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long long> m_turns{0};
    std::vector<std::thread> m_threads;
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void PrintTable(const std::vector<Result>& results, const std::vector<Result>& raw) {
    std::printf("%-26s %5s %9s | %11s %9s %9s | %11s %9s %9s | %7s %7s %7s\n", "scenario", "games", "messages",
                "bridge msg/s", "p50 us", "p99 us", "raw msg/s", "p50 us", "p99 us", "rate", "p50", "p99");
    for (size_t n = 0; n < results.size(); ++n) {
        const Result& r = results[n];
        const Result& w = raw[n];
        const double rate = static_cast<double>(r.messages) / r.seconds;
        const double rawRate = static_cast<double>(w.messages) / w.seconds;
        if (r.microseconds.empty()) {
            std::printf("%-26s %5d %9lld | %11.0f %9s %9s | %11.0f %9s %9s | %6.2fx %7s %7s\n", r.scenario.c_str(),
                        r.games, r.messages, rate, "-", "-", rawRate, "-", "-", rate / rawRate, "-", "-");
        } else {
            const double p50 = Percentile(r.microseconds, 0.5), p99 = Percentile(r.microseconds, 0.99);
            const double rawP50 = Percentile(w.microseconds, 0.5), rawP99 = Percentile(w.microseconds, 0.99);
            std::printf("%-26s %5d %9lld | %11.0f %9.1f %9.1f | %11.0f %9.1f %9.1f | %6.2fx %6.2fx %6.2fx\n",
                        r.scenario.c_str(), r.games, r.messages, rate, p50, p99, rawRate, rawP50, rawP99,
                        rate / rawRate, p50 / rawP50, p99 / rawP99);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Started by the game manager as a game: only its key matters.
    if (argc > 1 && std::strncmp(argv[1], "port_id=", 8) == 0) return 0;

    const int idleSeconds = argc > 1 && std::strncmp(argv[1], "--idle=", 7) == 0 ? std::max(1, std::atoi(argv[1] + 7)) : 0;
    const int quietRoundTrips = argc > 1 && idleSeconds == 0 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int loadedRoundTrips = argc > 2 ? std::max(100, std::atoi(argv[2])) : std::max(100, quietRoundTrips / 10);
    constexpr int kGames = 20;
    constexpr int kBatch = 100;

    // A game list in a scratch program folder, with a manifest per game.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("BridgeBench-" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(root);
    const std::string self = CCharacterConversion::GetAnsiFromeUnicode(FileOps::GetCurrentDir()) + "BridgeBench";
    const std::wstring programBefore = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root.string() + "/"));

    Q7ServerManager& bridge = Q7ServerManager::GetInstance();
    UiThread ui;
    bridge.SetUiContext(ui.Hwnd(), nullptr);

    std::vector<AllGameConfigInfoModel> entries;
    std::vector<std::string> actionIds;
    for (int i = 0; i < kGames; ++i) {
        const int32_t gameId = 500 + i;
        AllGameConfigInfoModel e;
        e.game_id = gameId;
        e.game_name = "game" + std::to_string(gameId);
        e.local_path = self;
        e.user_select_path = root.string() + "/";
        e.game_folder = (root / "Q7Games" / e.game_name).string();
        e.state = Q7_GAME_STATE_INSTALLED;
        e.version_code = 1;
        e.version = "1.0.0";
        std::filesystem::create_directories(e.game_folder);
        std::ofstream(e.game_folder + "/q7manifest.data")
            << "{\"ExeRelativePath\":\"BridgeBench\",\"SecretKey\":\"" << Encipher(KeyText(gameId)) << "\"}";
        entries.push_back(e);
    }
    Q7DownConfigUtils::UpdateAllGameConfigModel(entries);

    int status = 0;
    try {
        std::vector<std::unique_ptr<Game>> games;
        for (int i = 0; i < kGames; ++i) {
            const int32_t gameId = 500 + i;
            const std::string actionId = bridge.GenerateActionIdAndInsert(std::to_string(gameId), "1001");
            GameRunConfig config;
            config.platform = "Q7";
            config.game_id = gameId;
            config.language = "en";
            config.port = bridge.GetPort();
            config.action_id = actionId;
            if (Q7GameManager::getInstance().StartGame(config) != GAME_START_SUCCESS) {
                throw std::runtime_error("game " + std::to_string(gameId) + " did not start");
            }
            actionIds.push_back(actionId);
            games.push_back(std::make_unique<Game>(bridge.GetPort(), gameId, actionId));
            games.back()->Init();
        }

        // Warm-up.
        for (auto& game : games) {
            for (int k = 0; k < 200; ++k) game->RoundTrip();
        }

        if (idleSeconds > 0) {
            const std::clock_t before = std::clock();   // the process's processor time
            const auto start = Clock::now();
            for (int s = 0; s < idleSeconds; ++s) {
                games.front()->Heartbeat();
                std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double cpu = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
            std::printf("Idle: %d connected games, one heartbeat a second: %.3f s of processor time in %.1f s "
                        "(%.2f%% of one processor; the whole process, games included)\n",
                        kGames, cpu, seconds, 100.0 * cpu / seconds);
            throw Done();
        }

        // The raw peers, connected beside the games for the whole run.
        RawServer server(games.front()->ReplyFrame());
        std::vector<std::unique_ptr<Game>> peers;
        for (int i = 0; i < kGames; ++i) {
            peers.push_back(std::make_unique<Game>(server.Port(), 500 + i, actionIds[static_cast<size_t>(i)]));
        }
        for (auto& peer : peers) {
            for (int k = 0; k < 200; ++k) peer->RoundTrip();
        }

        // The four scenarios, each on the bridge and on raw TCP: round trips
        // in turns of both, batches one after the other.
        auto runAll = [&](int roundTrips, std::vector<Result>& results, std::vector<Result>& raw) {
            for (int count : {1, kGames}) {
                auto [ours, theirs] =
                    RunRoundTripsInTurns("round trip, one at a time", games, peers, count, roundTrips);
                results.push_back(std::move(ours));
                raw.push_back(std::move(theirs));
            }
            const int batchesPerGame = std::max(1, roundTrips / kBatch);
            auto batches = [&](Game& game, std::vector<double>&) {
                for (int k = 0; k < batchesPerGame; ++k) game.Batch(kBatch);
            };
            const long long batchMessages = static_cast<long long>(batchesPerGame) * kBatch;
            struct Scenario {
                const char* name;
                int games;
                std::function<void(Game&, std::vector<double>&)> work;
                long long messages;
            };
            const Scenario scenarios[] = {
                {"batches of 100 frames", 1, batches, batchMessages},
                {"batches of 100 frames", kGames, batches, batchMessages},
            };
            for (const Scenario& s : scenarios) {
                results.push_back(RunGames(s.name, games, s.games, s.work, s.messages));
                raw.push_back(RunGames(s.name, peers, s.games, s.work, s.messages));
            }
        };

        const long long windowBefore = UiThread::s_actions.load();
        std::vector<Result> quiet, quietRaw, loaded, loadedRaw;
        const std::string loadBefore = LoadAverage();
        runAll(quietRoundTrips, quiet, quietRaw);
        size_t spinners = 0;
        std::string loadDuring;
        {
            Spinners load(std::max(1u, std::thread::hardware_concurrency()));
            spinners = load.Count();
            // Warm-up under load, which also lets the load average see it.
            for (auto& game : games) {
                for (int k = 0; k < 50; ++k) game->RoundTrip();
            }
            runAll(loadedRoundTrips, loaded, loadedRaw);
            loadDuring = LoadAverage();
        }
        const long long windowMessages = UiThread::s_actions.load() - windowBefore;

        std::printf("Game bridge, login_report actions (%zu-byte frames, %zu-byte replies) answered by a window\n"
                    "that returns at once, beside raw loopback TCP ping-pong of the same frames in this run\n",
                    games.front()->ActionBytes(), games.front()->ReplyFrame().size());
        std::printf("\nThe machine as it is (load average before: %s)\n", loadBefore.c_str());
        PrintTable(quiet, quietRaw);
        std::printf("\nUnder load: %zu spinning threads, one per processor (load average at the end: %s)\n",
                    spinners, loadDuring.c_str());
        PrintTable(loaded, loadedRaw);
        std::printf("rate: bridge messages/s over raw; p50, p99: bridge latency over raw (lower is better)\n");
        long long expected = 50LL * kGames;
        for (const auto* set : {&quiet, &loaded}) {
            for (const Result& r : *set) expected += r.messages;
        }
        std::printf("window messages: %lld of %lld expected\n", windowMessages, expected);
        if (windowMessages != expected) status = 1;
    } catch (const Done&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "BridgeBench: %s\n", e.what());
        status = 1;
    }

    Q7ServerManager::ResetForTesting();
    FileOps::SetProgramFolder(programBefore);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
