#include "Q7Session.h"

#include "BridgeLog.h"
#include "CSettings.h"
#include "Q7GameManager.h"
#include "Strategies/ActionStrategy.h"
#include "Strategies/CloseGameStrategy.h"
#include "Strategies/InitStrategy.h"
#include "Strategies/LoginRepoetStrategy.h"
#include "Strategies/OpenWindowStrategy.h"
#include "Strategies/PassiveCloseGameStrategy.h"
#include "Strategies/PayStrategy.h"
#include "Strategies/RestartGameStrategy.h"
#include "Strategies/StrategyJson.h"
#include "Strategies/SupportStrategy.h"
#include "Strategies/UserInfoStrategy.h"
#include "session_room.h"
#include "utility.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kHeartbeat = "h";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading decimal digits of a game id text (0 when there are none),
// kept inside the 32-bit range.
int32_t LeadingNumber(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// The text of root["action"], or of root["return_action"] when that is
// empty; a number, array or object there is an error of the frame.
std::string ActionName(const Json::Value& root) {
    std::string name;
    if (!StrategyJson::ReadText(root, "action", name)) throw std::runtime_error("\"action\" is not a text");
    if (name.empty() && !StrategyJson::ReadText(root, "return_action", name)) {
        throw std::runtime_error("\"return_action\" is not a text");
    }
    return name;
}

std::string GameIdJson(int32_t gameId) {
    Json::Value data(Json::objectValue);
    data["game_id"] = gameId;
    return StrategyJson::Write(data);
}

const char* RunText(bool running) { return running ? "运行中" : "已关闭"; }

// Bytes looked at before deciding that a connection does not open with an
// HTTP request line.
constexpr std::ptrdiff_t kSniffBytes = 16;

using ReadIterator = asio::buffers_iterator<asio::streambuf::const_buffers_type>;

// Where a read ends: at a TAB; while the connection's first bytes are being
// looked at, also at a blank, a line feed or after kSniffBytes bytes.
struct FrameEnd {
    bool sniffing;
    std::pair<ReadIterator, bool> operator()(ReadIterator begin, ReadIterator end) const {
        for (ReadIterator it = begin; it != end; ++it) {
            const char c = *it;
            if (c == '\t') return {it + 1, true};
            if (sniffing && (c == ' ' || c == '\n' || it - begin + 1 >= kSniffBytes)) return {it + 1, true};
        }
        return {end, false};
    }
};

// "GET /", "POST /x HTTP/1.1"...: an upper-case method and a blank. A game
// never sends a blank before its first TAB (Base64 has none, nor "h").
bool LooksLikeHttp(const std::string& head) {
    size_t letters = 0;
    while (letters < head.size() && head[letters] >= 'A' && head[letters] <= 'Z') ++letters;
    return letters >= 3 && letters <= 10 && letters < head.size() && head[letters] == ' ';
}

// Base64 without line breaks, appended (no allocation of its own).
void AppendBase64(std::string& out, const unsigned char* data, size_t length) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    out.resize(start + (length + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        *o++ = kDigits[(v >> 18) & 63];
        *o++ = kDigits[(v >> 12) & 63];
        *o++ = kDigits[(v >> 6) & 63];
        *o++ = kDigits[v & 63];
    }
    if (i < length) {
        uint32_t v = uint32_t{data[i]} << 16;
        if (i + 1 < length) v |= uint32_t{data[i + 1]} << 8;
        *o++ = kDigits[(v >> 18) & 63];
        *o++ = kDigits[(v >> 12) & 63];
        *o++ = i + 1 < length ? kDigits[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

// Replies shorter than this keep their buffer between bursts.
constexpr size_t kKeptBuffer = 64 * 1024;

}  // namespace

namespace asio {
template <>
struct is_match_condition<FrameEnd> : public std::true_type {};
}  // namespace asio

Participant::~Participant() = default;

Q7Session::Q7Session(asio::ip::tcp::socket socket, session_room& room, Q7ServerManager& manager)
    : m_manager(manager),
      m_socket(std::move(socket)),
      m_room(room),
      m_readBuffer(kReadLimit) {
    m_socketId = static_cast<int32_t>(m_socket.native_handle());
    BuildStrategyTable();
    m_iv = FixedIv();
}

Q7Session::~Q7Session() = default;

void Q7Session::BuildStrategyTable() {
    std::vector<std::unique_ptr<ActionStrategy>> all;
    all.push_back(std::make_unique<InitStrategy>());
    all.push_back(std::make_unique<PayStrategy>());
    all.push_back(std::make_unique<LoginRepoetStrategy>());
    all.push_back(std::make_unique<SupportStrategy>());
    all.push_back(std::make_unique<UserInfoStrategy>());
    all.push_back(std::make_unique<PassiveCloseGameStrategy>());
    all.push_back(std::make_unique<CloseGameStrategy>());
    all.push_back(std::make_unique<RestartGameStrategy>());
    all.push_back(std::make_unique<OpenWindowStrategy>());
    for (auto& strategy : all) {
        const std::string name = strategy->GetActionName();
        m_strategies.emplace(name, std::move(strategy));   // the first of a name stays
    }
}

ActionStrategy* Q7Session::FindStrategy(const std::string& action) {
    auto it = m_strategies.find(action);
    return it == m_strategies.end() ? nullptr : it->second.get();
}

asio::ip::tcp::socket& Q7Session::GetSocket() { return m_socket; }
int32_t Q7Session::GetSocketId() const { return m_socketId; }

std::string Q7Session::ErrorText(Q7_ERRROR_CODE code) {
    switch (code) {
    case Q7_SUCCESS: return "Success";
    case Q7_DATA_EMPTY: return "Data is empty";
    case Q7_AES_DECRYPT_FAILED: return "AES decrypt failed";
    case Q7_SERVER_ERROR: return "Server Error";
    case Q7_INVALID_CIPHERTEXT: return "Invalid ciphertext";
    case Q7_INVALID_JSON_DATA_TYPE: return "Invalid JSON data type";
    case Q7_ILLEGAL_USER: return "Illegal user";
    case Q7_INVALID_JSON_FORMAT: return "Invalid JSON format";
    case Q7_USER_COOKIE_ERROR: return "User cookie error";
    default: return std::string();
    }
}

std::string Q7Session::MakeErrorReply(int32_t code, const std::string& text) {
    // Written by hand: the keys keep this order, which is also byte order.
    Json::Value reply(Json::objectValue);
    reply["code"] = code;
    reply["msg"] = text;
    reply["return_action"] = "exception";
    return StrategyJson::Write(reply);
}

int64_t Q7Session::CurrentTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Q7Session::Key Q7Session::KeyFromText(const std::string& text) {
    Key key{};
    if (text.size() != 32) return key;
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0) key[i] = 0;
        else if (low < 0) key[i] = static_cast<unsigned char>(high);
        else key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

Q7Session::Key Q7Session::FixedIv() {
    // The setting every game is built with; a broken one is reported once
    // (no game could talk to this client).
    const std::string hex = CSettings::Get("BridgeIV");
    static std::once_flag reported;
    if (hex.size() != 32)
        std::call_once(reported, [] { BRIDGE_ERROR("the setting BridgeIV is not 32 hexadecimal characters"); });
    return KeyFromText(hex);
}

// ---- start and reading ---------------------------------------------------------

void Q7Session::start() {
    m_startTime = std::chrono::steady_clock::now();
    m_onlineDeadline = m_startTime + Q7ServerManager::GetTiming().onlineTime;
    m_onlinePointReported = false;
    m_room.join(shared_from_this());
    start_read();
    start_heartbeat_check();
}

void Q7Session::start_read() {
    if (m_left) return;
    auto self = shared_from_this();
    asio::async_read_until(m_socket, m_readBuffer, FrameEnd{m_sniffing},
                           [self](const std::error_code& error, std::size_t bytes) { self->ReadHandler(error, bytes); });
}

void Q7Session::ContinueReading() {
    if (m_left) return;
    if (UnsentBytes() > kWriteLimit) {
        // The game does not read its replies: read nothing more from it
        // until they have gone (WriteHandler resumes).
        m_readPaused = true;
        WatchBacklog();
        return;
    }
    start_read();
}

void Q7Session::ReadHandler(const std::error_code& error, std::size_t bytes) {
    if (m_left) return;
    if (error == asio::error::not_found) {
        // The buffer is full without a TAB: the frame is dropped whole (the
        // rest of it is skipped up to its TAB), answered once with 101.
        const size_t size = m_readBuffer.size();
        std::string head(asio::buffers_begin(m_readBuffer.data()),
                         asio::buffers_begin(m_readBuffer.data()) + static_cast<std::ptrdiff_t>(std::min<size_t>(size, 64)));
        m_readBuffer.consume(size);
        if (!m_discarding) {
            BRIDGE_DEBUG("Message too long. Max len is [{}], buffer msg: {}", m_readLimit,
                        head + "... (" + std::to_string(size) + " bytes)");
            deliver(MakeErrorReply(Q7_SERVER_ERROR, ErrorText(Q7_SERVER_ERROR)).c_str(), true);
        }
        m_discarding = true;
        ContinueReading();
        return;
    }
    if (error) {
        OnConnectionFailed();
        return;
    }
    if (m_sniffing) {
        m_sniffing = false;
        const auto begin = asio::buffers_begin(m_readBuffer.data());
        const std::string head(begin, begin + static_cast<std::ptrdiff_t>(bytes));
        if (LooksLikeHttp(head)) {
            Drop("an HTTP request on the game port", false);
            return;
        }
        if (head.back() != '\t') {   // no frame yet: read on to its TAB
            start_read();
            return;
        }
    }
    // This frame and every further whole frame already buffered; their
    // replies leave in one write.
    m_batching = true;
    TakeFrame(bytes);
    while (!m_left) {
        const auto data = m_readBuffer.data();
        const auto begin = asio::buffers_begin(data);
        const auto end = asio::buffers_end(data);
        const auto tab = std::find(begin, end, '\t');
        if (tab == end) break;
        TakeFrame(static_cast<std::size_t>(tab - begin) + 1);
    }
    m_batching = false;
    Flush();
    ContinueReading();
}

void Q7Session::TakeFrame(std::size_t bytes) {
    try {
        // Into the session's own buffer, whose room serves every frame (the
        // read buffer is one block).
        std::string& frame = m_frame;
        frame.assign(static_cast<const char*>(m_readBuffer.data().data()), bytes - 1);
        m_readBuffer.consume(bytes);
        if (m_discarding) {
            // The tail of an oversized frame.
            m_discarding = false;
        } else if (frame == kHeartbeat) {
            deliver(kHeartbeat, false);
            m_alive.exchange(true);
        } else {
            HandleFrame(frame);
        }
    } catch (const std::exception& e) {
        BRIDGE_ERROR("Handel msg exception: {}", e.what());
        deliver(MakeErrorReply(Q7_SERVER_ERROR, ErrorText(Q7_SERVER_ERROR)).c_str(), true);
    }
}

void Q7Session::Decrypt(const unsigned char* data, int length, const Key& key, std::string& out) const {
    out.clear();
    if (data == nullptr || length <= 0) return;
    out.resize(static_cast<size_t>(length) + 1);
    int produced = 0;
    utility::aes_decrypt(data, length, key.data(), m_iv.data(), reinterpret_cast<unsigned char*>(out.data()),
                         &produced);
    produced = std::clamp(produced, 0, length);
    // Up to the first NUL; on a failed padding check what came before it.
    out.resize(std::find(out.begin(), out.begin() + produced, '\0') - out.begin());
}

void Q7Session::HandleFrame(const std::string& frame) {
    BRIDGE_DEBUG("Receive source message: {}", BridgeLog::Preview(frame));
    if (frame.empty()) return;

    // Decoded up to the first NUL, as the text it is read as.
    const size_t textLength = std::find(frame.begin(), frame.end(), '\0') - frame.begin();
    std::vector<unsigned char>& decoded = m_decoded;
    utility::Base64DecodeInto(frame.data(), textLength, decoded);
    const int length = decoded.size() <= static_cast<size_t>(INT32_MAX) ? static_cast<int>(decoded.size()) : 0;
    if (!m_keyChosen && length > 0) init_aes_key(decoded.data(), length);
    // Without the key of a started game nothing is opened (the zero key
    // opens nothing: anyone could write under it).
    std::string& text = m_text;
    text.clear();
    if (m_keyChosen) Decrypt(decoded.data(), length, m_key, text);
    if (text.empty()) {
        BRIDGE_DEBUG("Encrypted text is invalid: {}", BridgeLog::Preview(frame));
        deliver(MakeErrorReply(Q7_INVALID_CIPHERTEXT, ErrorText(Q7_INVALID_CIPHERTEXT)).c_str(), true);
        return;
    }

    std::string reply;
    std::string action;
    Json::Value root;
    if (!StrategyJson::Parse(text, root) || !(root.isObject() || root.isNull())) {
        reply = MakeErrorReply(Q7_INVALID_JSON_FORMAT, ErrorText(Q7_INVALID_JSON_FORMAT));
    } else {
        action = ActionName(root);
        ActionStrategy* strategy = FindStrategy(action);
        if (strategy == nullptr || !strategy->ParseJson(root)) {
            reply = MakeErrorReply(Q7_INVALID_JSON_DATA_TYPE, ErrorText(Q7_INVALID_JSON_DATA_TYPE));
        } else {
            Q7_ERRROR_CODE code = CheckIdentity(strategy, action);
            code = process_action(strategy, code);
            if (code == Q7_REPLY_LATER || action == "passive_close_game") return;   // answered later, or never
            strategy->SetCode(code > 0 ? 1 : 0);
            strategy->SetMessage(ErrorText(code));
            reply = strategy->GenerateJsonString();
        }
    }
    deliver(reply.c_str(), true);
}

Q7_ERRROR_CODE Q7Session::CheckIdentity(ActionStrategy* strategy, const std::string& action) {
    const std::string actionId = strategy->GetActionId();
    if (action == "init") {
        const std::string gameIdText = m_manager.GetGameIdByActionId(actionId);
        // The action id is public (a command line); the key is the game's own.
        if (!check_init_info(actionId, gameIdText) || !KeyBelongsTo(LeadingNumber(gameIdText))) {
            BRIDGE_DEBUG("Init invalid, actionId={}", actionId);
            return Q7_ILLEGAL_USER;
        }
        m_gameId = LeadingNumber(gameIdText);
        strategy->SetGameId(m_gameId);
        m_room.m_bindings.emplace(m_socketId, actionId);
        m_room.m_routes.emplace(actionId, m_socketId);
        m_room.m_gameIds.emplace(actionId, m_gameId);
        return Q7_SUCCESS;
    }

    auto bound = m_room.m_bindings.find(m_socketId);
    if (bound != m_room.m_bindings.end()) {
        if (bound->second != actionId) return Q7_ILLEGAL_USER;
    } else {
        // The game opened a further connection while its first is still
        // registered: the binding moves here.
        auto other = std::find_if(m_room.m_bindings.begin(), m_room.m_bindings.end(),
                                  [&](const auto& entry) { return entry.second == actionId; });
        if (other == m_room.m_bindings.end()) return Q7_ILLEGAL_USER;
        // Only the game itself may move it: this frame came under its key.
        auto owner = m_room.m_gameIds.find(actionId);
        if (owner == m_room.m_gameIds.end() || !KeyBelongsTo(owner->second)) return Q7_ILLEGAL_USER;
        m_room.m_bindings.erase(other);
        m_room.m_bindings[m_socketId] = actionId;
    }
    m_room.m_routes[actionId] = m_socketId;
    auto game = m_room.m_gameIds.find(actionId);
    const int32_t gameId = game == m_room.m_gameIds.end() ? 0 : game->second;
    strategy->SetGameId(gameId);
    return Q7_SUCCESS;
}

bool Q7Session::KeyBelongsTo(int32_t gameId) const {
    if (!m_keyChosen || gameId <= 0) return false;
    return KeyFromText(Q7GameManager::getInstance().GetGameAesKeyFromGameid(gameId)) == m_key;
}

bool Q7Session::check_init_info(std::string actionId, std::string gameId) {
    return !gameId.empty() && m_manager.IsExistActionId(std::move(actionId));
}

void Q7Session::init_aes_key(const unsigned char* data, int length) {
    Q7GameManager& games = Q7GameManager::getInstance();
    auto opens = [&](const std::string& keyText) {
        const Key candidate = KeyFromText(keyText);
        // A manifest without a usable key gives the zero key: never a key.
        if (candidate == Key{}) return false;
        Json::Value root;
        std::string text;
        Decrypt(data, length, candidate, text);
        if (text.empty() || !StrategyJson::Parse(text, root) || !(root.isObject() || root.isNull())) return false;
        m_key = candidate;
        m_keyChosen = true;
        return true;
    };
    if (opens(games.GetLatestGameAesKey())) return;
    for (const std::string& keyText : games.GetAllRunGameAesKeys()) {
        if (opens(keyText)) return;
    }
}

Q7_ERRROR_CODE Q7Session::process_action(ActionStrategy* strategy, Q7_ERRROR_CODE code) {
    if (code != Q7_SUCCESS) return code;
    const std::string name = strategy->GetActionName();
    auto send = [&](const std::string& data) {
        m_manager.SendToUi(WM_GAME_ACTION, reinterpret_cast<WPARAM>(name.c_str()),
                           reinterpret_cast<LPARAM>(data.c_str()));
    };
    if (name == "init") {
        auto* init = static_cast<InitStrategy*>(strategy);
        init->SetLoginParams(Q7GameManager::getInstance().GetQ7LoginModelFromGameid(init->GetGameId()).loginParam);
        send(init->GetMessageData());
        return Q7_SUCCESS;
    }
    if (name == "pay") {
        send(static_cast<PayStrategy*>(strategy)->GetMessageData());
        return Q7_SUCCESS;
    }
    if (name == "login_report") {
        send(static_cast<LoginRepoetStrategy*>(strategy)->GetMessageData());
        return Q7_SUCCESS;
    }
    if (name == "support") {
        send(static_cast<SupportStrategy*>(strategy)->GetMessageData());
        return Q7_SUCCESS;
    }
    if (name == "open_window") {
        send(static_cast<OpenWindowStrategy*>(strategy)->GetMessageData());
        return Q7_SUCCESS;
    }
    if (name == "user_info") {
        send(static_cast<UserInfoStrategy*>(strategy)->GetMessageData());
        return Q7_REPLY_LATER;
    }
    if (name == "close_game") {
        detect_process(static_cast<CloseGameStrategy*>(strategy)->GetMessageData(), strategy->GetGameId(), name);
        return Q7_SUCCESS;
    }
    if (name == "restart_game") {
        detect_process(static_cast<RestartGameStrategy*>(strategy)->GetMessageData(), strategy->GetGameId(), name);
        return Q7_SUCCESS;
    }
    if (name == "passive_close_game") {
        detect_process(static_cast<PassiveCloseGameStrategy*>(strategy)->GetMessageData(), strategy->GetGameId(),
                       name);
        return Q7_REPLY_LATER;
    }
    return Q7_INVALID_JSON_DATA_TYPE;
}

// ---- sending -------------------------------------------------------------------------

void Q7Session::deliver(const char* text, bool encrypt) {
    if (m_left) return;
    const char* payload = text != nullptr ? text : "";
    const size_t length = std::strlen(payload);
    if (encrypt) {
        AppendEncrypted(payload, length);
    } else {
        m_pending.append(payload, length);
    }
    m_pending.push_back('\t');
    if (UnsentBytes() >= kWriteCap) {
        Drop("Socket closed: " + std::to_string(UnsentBytes()) + " bytes unsent, the game reads nothing", true);
        return;
    }
    if (UnsentBytes() > kWriteLimit) WatchBacklog();
    Flush();
}

void Q7Session::AppendEncrypted(const char* payload, size_t size) {
    // Without a chosen key the zero key is used (the error replies to a
    // connection that no game key opened).
    m_cipher.resize(static_cast<size_t>(utility::aes_encrypt_size(static_cast<int>(size))));
    int length = 0;
    if (!utility::aes_encrypt(reinterpret_cast<const unsigned char*>(payload), static_cast<int>(size), m_key.data(),
                              m_iv.data(), m_cipher.data(), &length)) {
        BRIDGE_ERROR("Encrypting a reply failed, {} bytes dropped", size);
        return;
    }
    AppendBase64(m_pending, m_cipher.data(), static_cast<size_t>(length));
}

void Q7Session::Flush() {
    if (m_left || m_writeInFlight || m_batching || m_pending.empty()) return;
    do_write();
}

void Q7Session::do_write() {
    // Everything queued in one write call; with TCP_NODELAY it leaves at once.
    m_writing.swap(m_pending);
    m_pending.clear();
    m_writeInFlight = true;
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_writing),
                      [self](const std::error_code& error, std::size_t bytes) { self->WriteHandler(error, bytes); });
}

void Q7Session::WriteHandler(const std::error_code& error, std::size_t /*bytes*/) {
    m_writeInFlight = false;
    if (m_left) {
        ReleaseBuffers();
        return;
    }
    if (error) {
        OnConnectionFailed();
        return;
    }
    m_writing.clear();
    // A burst's big buffer goes back; a small one is kept for the next.
    if (m_writing.capacity() > kKeptBuffer) std::string().swap(m_writing);
    if (!m_pending.empty()) do_write();
    if (m_readPaused && UnsentBytes() <= kWriteLimit / 2) {
        m_readPaused = false;
        if (m_backlogTimer) m_backlogTimer->cancel();
        start_read();
    }
}

void Q7Session::WatchBacklog() {
    if (m_backlogTimer || m_left) return;
    m_backlogTimer = std::make_shared<asio::steady_timer>(m_manager.GetIoContext(),
                                                          Q7ServerManager::GetTiming().stalledWrite);
    std::weak_ptr<Q7Session> weak = shared_from_this();
    m_backlogTimer->async_wait([weak](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) return;
        self->m_backlogTimer.reset();
        if (self->m_left) return;
        if (self->UnsentBytes() > kWriteLimit) {
            self->Drop("Socket closed: " + std::to_string(self->UnsentBytes()) +
                           " bytes unsent for too long, the game reads nothing",
                       true);
        } else if (self->m_readPaused && error) {
            self->WatchBacklog();   // cancelled while still paused: keep watching
        }
    });
}

void Q7Session::Drop(const std::string& why, bool disconnectHandling) {
    if (m_left) return;
    BRIDGE_WARN("{}, id: [{}]", why, m_socketId);
    if (disconnectHandling) {
        OnConnectionFailed();
    } else {
        m_left = true;
        m_room.leave(shared_from_this());
        if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    }
    std::error_code ignored;
    m_socket.close(ignored);   // ends the pending read and write
    if (m_backlogTimer) m_backlogTimer->cancel();
    ReleaseBuffers();
}

void Q7Session::ReleaseBuffers() {
    // A write under way still reads m_writing: it goes when that write ends.
    if (!m_writeInFlight) std::string().swap(m_writing);
    std::string().swap(m_pending);
    std::vector<unsigned char>().swap(m_cipher);
    std::string().swap(m_frame);
    std::vector<unsigned char>().swap(m_decoded);
    std::string().swap(m_text);
}

void Q7Session::OnConnectionFailed() {
    if (m_left) return;   // a failed read and a failed write report one drop
    m_left = true;
    try {
        detect_process_disconnect();
    } catch (const std::exception& e) {
        BRIDGE_ERROR("Disconnect handling failed: {}", e.what());
    }
    m_room.leave(shared_from_this());
    std::error_code ignored;
    // Ends the other pending operation, so the session goes soon.
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    if (m_backlogTimer) m_backlogTimer->cancel();
    ReleaseBuffers();
}

void Q7Session::Close() {
    m_left = true;
    std::error_code ignored;
    m_socket.close(ignored);
    if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    if (m_backlogTimer) m_backlogTimer->cancel();
}

// ---- heartbeat and online time ----------------------------------------------------------

void Q7Session::start_heartbeat_check() {
    if (m_left) return;
    m_heartbeatTimer = std::make_shared<asio::steady_timer>(m_manager.GetIoContext(),
                                                            Q7ServerManager::GetTiming().heartbeatPeriod);
    std::weak_ptr<Q7Session> weak = shared_from_this();
    m_heartbeatTimer->async_wait([weak](const std::error_code& error) {
        if (auto self = weak.lock()) self->HeartbeatTimerHandler(error);
    });
}

void Q7Session::HeartbeatTimerHandler(const std::error_code& error) {
    if (error || m_left) return;
    if (m_alive.exchange(false)) {
        if (!m_onlinePointReported && m_gameId > 0 && std::chrono::steady_clock::now() >= m_onlineDeadline) {
            BRIDGE_DEBUG("Report OnlinePointTask, gameId={}", m_gameId);
            m_onlinePointReported = true;
            m_manager.SendToUi(WM_ONLINE_POINT_TASK, static_cast<WPARAM>(static_cast<intptr_t>(m_gameId)), 0);
        }
    } else {
        BRIDGE_DEBUG("Heartbeat check timer expired. gameId={}", m_gameId);
    }
    start_heartbeat_check();
}

// ---- process watches ----------------------------------------------------------------------
//
// A watch is a few timed checks of the game's process, run as timers of the
// bridge's I/O thread: it holds the manager (which outlives its I/O
// context's handlers) and the closing flag, never the session.

namespace {

// After "close_game", "restart_game" or "passive_close_game": checks after
// 1, 2 and 3 units; a game still running is ended, and the window learns of
// the close once its process is really gone (a restart must not meet the
// old one).
class CloseWatch : public std::enable_shared_from_this<CloseWatch> {
public:
    CloseWatch(Q7ServerManager& manager, std::shared_ptr<std::atomic<bool>> closing, std::string message,
               int32_t gameId, std::string name)
        : m_manager(manager), m_closing(std::move(closing)), m_message(std::move(message)), m_gameId(gameId),
          m_name(std::move(name)), m_unit(Q7ServerManager::GetTiming().watchUnit) {}

    void Begin() { After(m_unit, &CloseWatch::Check); }

private:
    void After(std::chrono::steady_clock::duration delay, void (CloseWatch::*step)()) {
        m_manager.RunAfter(delay, [self = shared_from_this(), step] { ((*self).*step)(); });
    }

    void Check() {
        const bool running = Q7GameManager::getInstance().IsGameRunning(m_gameId);
        BRIDGE_DEBUG("检测进程状态，睡眠: {}s, gameId:{},状态:{}", m_wait, m_gameId, RunText(running));
        if (!running) {
            Report();
            return;
        }
        if (m_wait < 3) {
            ++m_wait;
            After(m_unit * m_wait, &CloseWatch::Check);
            return;
        }
        bool ended = false;
        for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
            if (m_manager.IsStopped()) return;
            ended = Q7GameManager::getInstance().TerminateGameProcess(m_gameId);
        }
        if (!ended) {
            Fail();
            return;
        }
        After(m_unit / 10, &CloseWatch::AwaitEnd);
    }

    // Ending a process is only asked for: up to 100 short waits for it to go.
    void AwaitEnd() {
        if (!Q7GameManager::getInstance().IsGameRunning(m_gameId)) {
            Report();
        } else if (++m_endWaits >= 100) {
            Fail();
        } else {
            After(m_unit / 10, &CloseWatch::AwaitEnd);
        }
    }

    void Fail() {
        BRIDGE_ERROR("强制进程结束失败, gameId: {}", m_gameId);
        m_closing->store(false);
    }

    void Report() {
        m_manager.SendToUi(WM_GAME_ACTION, reinterpret_cast<WPARAM>(m_name.c_str()),
                           reinterpret_cast<LPARAM>(m_message.c_str()));
    }

    Q7ServerManager& m_manager;
    std::shared_ptr<std::atomic<bool>> m_closing;
    std::string m_message;
    int32_t m_gameId;
    std::string m_name;
    std::chrono::steady_clock::duration m_unit;
    int m_wait = 1;
    int m_endWaits = 0;
};

// After a dropped connection: checks after 1, 2, 3 and 4 units; once the
// game's process is gone the window gets "close_game".
class DisconnectWatch : public std::enable_shared_from_this<DisconnectWatch> {
public:
    DisconnectWatch(Q7ServerManager& manager, int32_t gameId)
        : m_manager(manager), m_gameId(gameId), m_data(GameIdJson(gameId)),
          m_unit(Q7ServerManager::GetTiming().watchUnit) {}

    void Begin() { Next(); }

private:
    void Next() {
        ++m_wait;
        m_manager.RunAfter(m_unit * m_wait, [self = shared_from_this()] { self->Check(); });
    }

    void Check() {
        const bool running = Q7GameManager::getInstance().IsGameRunning(m_gameId);
        BRIDGE_DEBUG("检测进程状态，睡眠: {}s, gameId:{},状态:{}", m_wait, m_gameId, RunText(running));
        if (!running) {
            static const char* const kName = "close_game";
            m_manager.SendToUi(WM_GAME_ACTION, reinterpret_cast<WPARAM>(kName),
                               reinterpret_cast<LPARAM>(m_data.c_str()));
            return;
        }
        if (m_wait < 4) Next();
    }

    Q7ServerManager& m_manager;
    int32_t m_gameId;
    std::string m_data;
    std::chrono::steady_clock::duration m_unit;
    int m_wait = 0;
};

}  // namespace

void Q7Session::detect_process(std::string message, int32_t gameId, std::string name) {
    m_closing->store(true);
    std::make_shared<CloseWatch>(m_manager, m_closing, std::move(message), gameId, std::move(name))->Begin();
}

void Q7Session::detect_process_disconnect() {
    if (m_closing->load()) {
        BRIDGE_DEBUG("Socket 断开连接, 正在关闭游戏，不处理");
        return;
    }
    auto bound = m_room.m_bindings.find(m_socketId);
    const std::string actionId = bound == m_room.m_bindings.end() ? std::string() : bound->second;
    auto game = m_room.m_gameIds.find(actionId);
    const int32_t gameId = game == m_room.m_gameIds.end() ? 0 : game->second;
    BRIDGE_DEBUG("Socket 断开连接, actionId: {}, gameId:{}", actionId, gameId);
    if (actionId.empty() || gameId == 0) {
        BRIDGE_WARN("Socket 断开，不处理，无该ActionId 或 GameId");
        return;
    }
    std::make_shared<DisconnectWatch>(m_manager, gameId)->Begin();
}
