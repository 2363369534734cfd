// What the game bridge's tests share: a test "game" that speaks the bridge's
// protocol over a loopback socket, a stand-in for the main window on a UI
// thread of its own that records the bridge's messages, and a fixture that
// starts stand-in games with keys through the game manager.
#pragma once

#include "ChildProcessLines.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "FileOps.h"
#include "GameRecords.h"
#include "LogCapture.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "Q7Session.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "utility.h"

#include <gtest/gtest.h>
#include <jsoncpp/json/json.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bridge_test {

using namespace std::chrono_literals;

// Polls until `done` holds; generous, since the suite runs under load.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::string Encrypt(const std::string& plain, const Q7Session::Key& key) {
    const Q7Session::Key iv = Q7Session::FixedIv();
    std::vector<unsigned char> cipher(utility::aes_encrypt_size(static_cast<int>(plain.size())));
    int length = 0;
    EXPECT_TRUE(utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()), key.data(), iv.data(), cipher.data(), &length));
    char* base64 = utility::Base64Encode(cipher.data(), static_cast<unsigned long>(length));
    std::string text = base64 ? base64 : "";
    std::free(base64);
    return text;
}

// The plain text of a frame, or nullopt when it does not decrypt.
inline std::optional<std::string> Decrypt(const std::string& frame, const Q7Session::Key& key) {
    const Q7Session::Key iv = Q7Session::FixedIv();
    auto decoded = utility::Base64Decode(frame.c_str());
    if (decoded.first == nullptr) return std::nullopt;
    std::vector<unsigned char> plain(decoded.second + 1);
    int length = 0;
    const bool ok = utility::aes_decrypt(decoded.first, static_cast<int>(decoded.second), key.data(), iv.data(),
                                         plain.data(), &length);
    std::free(decoded.first);
    if (!ok) return std::nullopt;
    return std::string(plain.begin(), plain.begin() + length);
}

inline Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

inline std::string ErrorReply(int code, const std::string& text) {
    return "{\"code\":" + std::to_string(code) + ",\"msg\":\"" + text + "\",\"return_action\":\"exception\"}\n";
}

// A client game: connects to the bridge, writes frames, and collects the
// TAB-ended frames it receives on a reader thread.
class GameClient {
public:
    GameClient(int port, Q7Session::Key key) : m_key(key), m_socket(m_io) {
        asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
        m_socket.connect(endpoint);
        m_socket.set_option(asio::ip::tcp::no_delay(true));
        m_reader = std::thread([this] { ReadLoop(); });
    }
    ~GameClient() { Close(); }
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    void SetKey(const Q7Session::Key& key) { m_key = key; }

    // Raw bytes as they are.
    void SendRaw(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }
    void SendFrame(const std::string& frame) { SendRaw(frame + "\t"); }
    void SendJson(const std::string& json) { SendFrame(Encrypt(json, m_key)); }
    void SendMessage(const Json::Value& message) {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        SendJson(Json::writeString(builder, message));
    }

    // The next frame received, without its TAB; nullopt after the wait or
    // once the bridge closed the connection and all frames were taken.
    std::optional<std::string> NextFrame(std::chrono::milliseconds limit = 30s) {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, limit, [&] { return !m_frames.empty() || m_closed; });
        if (m_frames.empty()) return std::nullopt;
        std::string frame = std::move(m_frames.front());
        m_frames.pop_front();
        return frame;
    }
    // The next frame decrypted with the game's key ("<undecryptable>" when it
    // does not decrypt, "<none>" when nothing came).
    std::string NextReply(std::chrono::milliseconds limit = 30s) {
        auto frame = NextFrame(limit);
        if (!frame) return "<none>";
        auto plain = Decrypt(*frame, m_key);
        return plain ? *plain : "<undecryptable>";
    }
    size_t Pending() {
        std::lock_guard lock(m_lock);
        return m_frames.size();
    }
    bool WaitClosedByPeer(std::chrono::milliseconds limit = 30s) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_closed; });
    }

    // The reader still uses the socket until it has seen the shutdown: it is
    // joined before the socket is closed.
    void Close() {
        std::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        if (m_reader.joinable()) m_reader.join();
        m_socket.close(ignored);
    }

private:
    void ReadLoop() {
        std::string pending;
        char chunk[65536];
        for (;;) {
            std::error_code error;
            const size_t n = m_socket.read_some(asio::buffer(chunk), error);
            if (error) break;
            pending.append(chunk, n);
            size_t tab;
            std::vector<std::string> got;
            while ((tab = pending.find('\t')) != std::string::npos) {
                got.push_back(pending.substr(0, tab));
                pending.erase(0, tab + 1);
            }
            if (!got.empty()) {
                std::lock_guard lock(m_lock);
                for (auto& frame : got) m_frames.push_back(std::move(frame));
                m_changed.notify_all();
            }
        }
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    Q7Session::Key m_key;
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_frames;
    bool m_closed = false;
};

// The main window's stand-in: a window on a UI thread of its own that
// copies what the bridge sends it (1168 and 1181).
class UiWindow {
public:
    struct Message {
        UINT message;
        std::string action;   // 1168: wParam
        std::string data;     // 1168: lParam
        int32_t gameId = 0;   // 1181: wParam
    };

    UiWindow() {
        m_thread = std::thread([this] { Run(); });
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_ready; });
    }
    ~UiWindow() {
        if (m_hwnd != nullptr) PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
        if (m_thread.joinable()) m_thread.join();
    }

    HWND Hwnd() const { return m_hwnd; }

    // Runs on the UI thread inside the handling of each 1168 (for example a
    // reply through Q7ServerManager::deliver).
    void OnAction(std::function<void(const Message&)> handler) {
        std::lock_guard lock(m_lock);
        m_onAction = std::move(handler);
    }

    std::vector<Message> Messages() {
        std::lock_guard lock(m_lock);
        return m_messages;
    }
    std::vector<Message> Actions(const std::string& action = std::string()) {
        std::vector<Message> found;
        for (auto& m : Messages()) {
            if (m.message == WM_GAME_ACTION && (action.empty() || m.action == action)) found.push_back(m);
        }
        return found;
    }
    std::vector<Message> OnlineReports() {
        std::vector<Message> found;
        for (auto& m : Messages()) {
            if (m.message == WM_ONLINE_POINT_TASK) found.push_back(m);
        }
        return found;
    }
    size_t Count() {
        std::lock_guard lock(m_lock);
        return m_messages.size();
    }
    bool WaitForCount(size_t count, std::chrono::milliseconds limit = 60s) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
    }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<UiWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && (message == WM_GAME_ACTION || message == WM_ONLINE_POINT_TASK)) {
            Message m;
            m.message = message;
            if (message == WM_GAME_ACTION) {
                m.action = wParam ? reinterpret_cast<const char*>(wParam) : "";
                m.data = lParam ? reinterpret_cast<const char*>(lParam) : "";
            } else {
                m.gameId = static_cast<int32_t>(static_cast<intptr_t>(wParam));
            }
            std::function<void(const Message&)> handler;
            {
                std::lock_guard lock(self->m_lock);
                handler = self->m_onAction;
            }
            if (handler && message == WM_GAME_ACTION) handler(m);
            {
                std::lock_guard lock(self->m_lock);
                self->m_messages.push_back(std::move(m));
            }
            self->m_changed.notify_all();
            return 1;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(hwnd);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void Run() {
        static std::once_flag registered;
        std::call_once(registered, [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &UiWindow::WndProc;
            wc.lpszClassName = L"BridgeTestMainWindow";
            RegisterClassExW(&wc);
        });
        HWND hwnd = CreateWindowExW(0, L"BridgeTestMainWindow", L"JOVGames", 0, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard lock(m_lock);
            m_hwnd = hwnd;
            m_ready = true;
        }
        m_changed.notify_all();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ready = false;
    HWND m_hwnd = nullptr;
    std::vector<Message> m_messages;
    std::function<void(const Message&)> m_onAction;
};

// A game key (32 hexadecimal digits) of its own for each game id.
inline std::string KeyText(int32_t gameId) {
    char text[33];
    std::snprintf(text, sizeof(text), "%08x%08x%08xabcdef%02x", gameId * 7919u, gameId * 104729u, gameId + 17u,
                  static_cast<unsigned>(gameId & 0xff));
    return text;
}

// A fresh bridge, a main window stand-in and a program folder of its own in
// which games with keys are started (the game manager's stand-in game
// sleeps until it is ended, or exits at once).
class BridgeTest : public jov::testing::TempFolderTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root_ + "/"));
        Games() = Q7GameManager();
        logger_ = CLogger::get();
        oldLevel_ = logger_->level();
        logger_->set_level(spdlog::level::trace);
        // Attached before any bridge thread logs and removed after they all
        // ended: the logger's sinks must not change while a thread logs.
        log_ = std::make_unique<jov::testing::LogCapture>(logger_);
        Q7ServerManager::Timing timing;
        timing.watchUnit = 20ms;
        Q7ServerManager::SetTimingForTesting(timing);
        Q7ServerManager::ResetForTesting();
        ui_ = std::make_unique<UiWindow>();
        Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    }
    void TearDown() override {
        Q7ServerManager::ResetForTesting();
        log_.reset();
        for (int32_t id : started_) Games().TerminateGameProcess(id);
        ui_.reset();
        Games() = Q7GameManager();
        FileOps::SetProgramFolder(programBefore_);
        Q7ServerManager::SetTimingForTesting(Q7ServerManager::Timing());
        logger_->set_level(oldLevel_);
        TempFolderTest::TearDown();
    }

    static Q7ServerManager& Bridge() { return Q7ServerManager::GetInstance(); }
    static Q7GameManager& Games() { return Q7GameManager::getInstance(); }

    static std::string StubProgram() {
        return jov::testing::SiblingProgram("GameStubPeer");
    }

    static std::string Encipher(const std::string& plain) {
        const std::string hex = CSettings::Get("ManifestKey");
        unsigned char key[16] = {};
        for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
            key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        }
        std::vector<unsigned char> cipher(utility::aes_encrypt_size(static_cast<int>(plain.size())));
        int length = 0;
        utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()),
                             key, key, cipher.data(), &length);
        char* base64 = utility::Base64Encode(cipher.data(), static_cast<unsigned long>(length));
        std::string text = base64 ? base64 : "";
        std::free(base64);
        return text;
    }

    // Puts the game in the list with a manifest carrying its key, gives it
    // login data, and starts it as the main window would (port and action
    // id from the bridge). Returns the game's action id.
    // `keyText` replaces the game's own key in its manifest.
    std::string StartGame(int32_t gameId, bool exitAtOnce = false, const std::string& uid = "1001",
                          const std::optional<std::string>& keyText = std::nullopt) {
        AllGameConfigInfoModel e;
        e.game_id = gameId;
        e.game_name = "game" + std::to_string(gameId);
        e.local_path = StubProgram();
        e.user_select_path = root_ + "/";
        e.game_folder = root_ + "/Q7Games/" + e.game_name;
        e.state = Q7_GAME_STATE_INSTALLED;
        e.version_code = 1;
        e.version = "1.0.1";
        std::filesystem::create_directories(e.game_folder);
        entries_.push_back(e);
        Q7DownConfigUtils::UpdateAllGameConfigModel(entries_);
        jov::testing::Write(e.game_folder + "/q7manifest.data",
                            "{\"ExeRelativePath\":\"GameStubPeer\",\"SecretKey\":\"" + Encipher(keyText.value_or(KeyText(gameId))) +
                                "\"}");
        GameLoginQ7InfoModel login;
        login.game_id = gameId;
        login.loginParam = "{\"token\":\"t" + std::to_string(gameId) + "\"}";
        Games().UpdateGameLoginQ7InfoModel(login);

        const std::string actionId = Bridge().GenerateActionIdAndInsert(std::to_string(gameId), uid);
        GameRunConfig config;
        config.platform = "Q7";
        config.game_id = gameId;
        config.language = "en";
        config.port = Bridge().GetPort();
        config.action_id = actionId;
        std::optional<jov::testing::ScopedEnv> exit;
        if (exitAtOnce) exit.emplace("JOV_STUB_EXIT_AT_ONCE", "1");
        EXPECT_EQ(GAME_START_SUCCESS, Games().StartGame(config));
        started_.push_back(gameId);
        return actionId;
    }

    std::unique_ptr<GameClient> Connect(int32_t gameId) {
        return std::make_unique<GameClient>(Bridge().GetPort(), Q7Session::KeyFromText(KeyText(gameId)));
    }

    static Json::Value Message(const std::string& action, const std::string& actionId) {
        Json::Value m(Json::objectValue);
        m["action"] = action;
        m["version"] = 1;
        m["action_id"] = actionId;
        return m;
    }

    // Connects and makes a valid "init"; the init reply is taken.
    std::unique_ptr<GameClient> ConnectAndInit(int32_t gameId, const std::string& actionId) {
        auto client = Connect(gameId);
        client->SendMessage(Message("init", actionId));
        const Json::Value reply = ParseJson(client->NextReply());
        EXPECT_EQ(0, reply["code"].asInt()) << "init of game " << gameId;
        return client;
    }

    std::vector<AllGameConfigInfoModel> entries_;
    std::vector<int32_t> started_;
    std::unique_ptr<UiWindow> ui_;
    std::unique_ptr<jov::testing::LogCapture> log_;
    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum oldLevel_ = spdlog::level::warn;
};

}  // namespace bridge_test
