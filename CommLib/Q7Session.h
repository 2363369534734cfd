// One connected game on the bridge: TAB-ended frames, the heartbeat "h",
// Base64(AES-128-CBC(JSON)) messages under the game's key, the identity
// check of the game's action id, dispatch to the action's strategy and to
// the main window, the replies, the 30-second heartbeat check with the
// online-time report, and the watches that follow a closing or dropped
// game's process.
//
// Only the game may speak: a frame is handled only under the key of a game
// this client started (never the zero key), a connection that opens with an
// HTTP request line is closed, and an action id moves to another connection
// only after a frame under that game's key. What waits to be written is
// bounded: past kWriteLimit unsent bytes the session stops reading, and a
// connection that stays over it (or reaches kWriteCap) is closed.
//
// Everything runs on the bridge's I/O thread, the watches as its timers.
#pragma once

#include "CommExport.h"
#include "Participant.h"
#include "Q7ServerManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ActionStrategy;
class session_room;

enum Q7_ERRROR_CODE : int32_t {
    Q7_SUCCESS = 0,
    Q7_DATA_EMPTY = 1,
    Q7_REPLY_LATER = 2,
    Q7_AES_DECRYPT_FAILED = 100,
    Q7_SERVER_ERROR = 101,
    Q7_INVALID_CIPHERTEXT = 102,
    Q7_INVALID_JSON_DATA_TYPE = 103,
    Q7_ILLEGAL_USER = 104,
    Q7_INVALID_JSON_FORMAT = 105,
    Q7_USER_COOKIE_ERROR = 106,
};

class COMM_API Q7Session : public Participant, public std::enable_shared_from_this<Q7Session> {
public:
    using Key = std::array<unsigned char, 16>;

    Q7Session(asio::ip::tcp::socket socket, session_room& room, Q7ServerManager& manager);
    ~Q7Session() override;
    Q7Session(const Q7Session&) = delete;
    Q7Session& operator=(const Q7Session&) = delete;

    // Start time and online deadline, join the room, first read, first
    // heartbeat check.
    void start();
    void deliver(const char* text, bool encrypt) override;
    asio::ip::tcp::socket& GetSocket();
    int32_t GetSocketId() const;

    void ReadHandler(const std::error_code& error, std::size_t bytes);
    void WriteHandler(const std::error_code& error, std::size_t bytes);
    void HeartbeatTimerHandler(const std::error_code& error);
    void BuildStrategyTable();
    ActionStrategy* FindStrategy(const std::string& action);
    // Closes the socket and the heartbeat timer (the bridge is stopping).
    void Close();

    static std::string MakeErrorReply(int32_t code, const std::string& text);
    static std::string ErrorText(Q7_ERRROR_CODE code);
    // Seconds on a steady clock: only differences are used, and a change of
    // the wall clock must not bring the online-time report forward.
    static int64_t CurrentTime();
    // The IV of every bridge connection (setting "BridgeIV", 32 hexadecimal
    // digits, else the built-in value).
    static Key FixedIv();
    // A game key text as the bridge reads it: 32 characters give 16 base-16
    // pairs (an invalid pair gives its leading valid digit, or 0); any other
    // length gives the zero key.
    static Key KeyFromText(const std::string& text);

    static constexpr uint32_t kReadLimit = 5 * 1024 * 1024;
    // Unsent bytes past which reading stops until half of them have gone.
    static constexpr size_t kWriteLimit = 4 * 1024 * 1024;
    // Unsent bytes at which the connection is closed at once.
    static constexpr size_t kWriteCap = 4 * kWriteLimit;
    // Bytes queued for writing, the write under way included.
    size_t UnsentBytes() const { return m_writing.size() + m_pending.size(); }

private:
    void start_read();
    void do_write();
    void init_aes_key(const unsigned char* data, int length);
    bool check_init_info(std::string actionId, std::string gameId);
    Q7_ERRROR_CODE process_action(ActionStrategy* strategy, Q7_ERRROR_CODE code);
    void start_heartbeat_check();
    void detect_process(std::string message, int32_t gameId, std::string name);
    void detect_process_disconnect();

    void HandleFrame(const std::string& frame);
    // Handles the frame at the front of the read buffer (`bytes` with its TAB).
    void TakeFrame(std::size_t bytes);
    // Reads on, unless too much waits to be written (then the drained
    // writes resume reading).
    void ContinueReading();
    // Starts writing what is queued, unless a write is under way or frames
    // of one read are still being handled.
    void Flush();
    // Closes a connection whose game reads nothing while replies pile up.
    void WatchBacklog();
    // Ends the connection at once (logged), with or without the disconnect
    // handling of a dropped game.
    void Drop(const std::string& why, bool disconnectHandling);
    void ReleaseBuffers();
    void AppendEncrypted(const char* payload, size_t size);
    // The connection's key is the key of this game's manifest.
    bool KeyBelongsTo(int32_t gameId) const;
    Q7_ERRROR_CODE CheckIdentity(ActionStrategy* strategy, const std::string& action);
    // The connection failed (read or write): disconnect handling and
    // leaving the room, once.
    void OnConnectionFailed();
    // The plain text up to its first NUL into `out` (empty when nothing
    // decrypts).
    void Decrypt(const unsigned char* data, int length, const Key& key, std::string& out) const;

    Q7ServerManager& m_manager;
    const uint32_t m_readLimit = kReadLimit;
    // Set while a close watch follows the game's process; the watch holds
    // the flag, not the session, so the session is only ever destroyed on
    // the I/O thread.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    asio::ip::tcp::socket m_socket;
    int32_t m_socketId = -1;
    session_room& m_room;
    // The bytes of the write under way, and the frames queued behind it
    // (all of them go in the next write).
    std::string m_writing;
    std::string m_pending;
    bool m_writeInFlight = false;
    // Set while the frames of one read are handled: their replies go out
    // together.
    bool m_batching = false;
    bool m_readPaused = false;
    std::shared_ptr<asio::steady_timer> m_backlogTimer;
    // The first bytes of the connection have not been looked at yet.
    bool m_sniffing = true;
    std::vector<unsigned char> m_cipher;   // reused for every reply
    // Reused for every frame read: the frame, its bytes, its plain text.
    std::string m_frame;
    std::vector<unsigned char> m_decoded;
    std::string m_text;
    asio::streambuf m_readBuffer;
    // Set after an oversized frame until its TAB has gone by.
    bool m_discarding = false;
    std::map<std::string, std::unique_ptr<ActionStrategy>> m_strategies;
    Key m_key{};
    bool m_keyChosen = false;
    Key m_iv{};
    std::atomic<bool> m_alive{false};
    std::shared_ptr<asio::steady_timer> m_heartbeatTimer;
    int32_t m_gameId = 0;
    // Kept at full steady-clock precision so tests can shorten the periods.
    std::chrono::steady_clock::time_point m_startTime{};
    std::chrono::steady_clock::time_point m_onlineDeadline{};
    bool m_onlinePointReported = false;
    bool m_left = false;
};
