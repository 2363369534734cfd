#include "Q7ServerManager.h"

#include "BridgeLog.h"
#include "CSettings.h"
#include "MD5.h"
#include "Q7GameManager.h"
#include "Q7Server.h"
#include "Q7Session.h"
#include "ThreadPriority.h"

#include <exception>
#include <utility>

namespace {

std::mutex g_timingLock;
Q7ServerManager::Timing g_timing;

std::mutex g_instanceLock;

// The process's bridge. At exit it is stopped (the I/O thread joined where
// waiting is possible) before the holder lets go of it.
struct InstanceHolder {
    std::shared_ptr<Q7ServerManager> bridge;
    ~InstanceHolder() {
        if (bridge) bridge->Stop();
    }
};

std::shared_ptr<Q7ServerManager>& Holder() {
    // The logger and the game manager are made first, so that they are
    // destroyed after the bridge, whose shut-down still uses them.
    CLogger::get();
    Q7GameManager::getInstance();
    static InstanceHolder holder;
    return holder.bridge;
}

// The message that wakes a thread waiting for the bridge's threads.
UINT WakeMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"JOVBridgeStopWake");
    return message;
}

std::string ActionIdPrefix() {
    // Eight characters ending in "_", the same for the client and the
    // operator; a broken setting is reported once.
    std::string prefix = CSettings::Get("BridgeActionIdPrefix");
    static std::once_flag reported;
    if (prefix.size() != 8 || prefix.back() != '_')
        std::call_once(reported, [] { BRIDGE_ERROR("the setting BridgeActionIdPrefix is not 8 characters ending in _"); });
    return prefix;
}

}  // namespace

Q7ServerManager& Q7ServerManager::GetInstance() {
    std::lock_guard guard(g_instanceLock);
    auto& holder = Holder();
    if (!holder) {
        holder.reset(new Q7ServerManager());
        holder->Start();
    } else if (holder->GetPort() == 0 && !holder->IsStopped()) {
        holder->Init();   // the listener could not be bound last time
    }
    return *holder;
}

void Q7ServerManager::ResetForTesting() {
    std::shared_ptr<Q7ServerManager> old;
    {
        std::lock_guard guard(g_instanceLock);
        old = std::move(Holder());
    }
    // Inside a message the bridge sent, Stop only signals: the I/O thread
    // keeps the bridge until it has returned from that message.
    if (old) old->Stop();
}

void Q7ServerManager::SetTimingForTesting(const Timing& timing) {
    std::lock_guard guard(g_timingLock);
    g_timing = timing;
}

Q7ServerManager::Timing Q7ServerManager::GetTiming() {
    std::lock_guard guard(g_timingLock);
    return g_timing;
}

Q7ServerManager::Q7ServerManager() { Init(); }

Q7ServerManager::~Q7ServerManager() {
    Signal();
    // The I/O thread owns a share of the bridge while it runs, so here it
    // has either returned from its loop or is the thread running this.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();   // its last act is this destruction
        } else {
            m_thread.join();
        }
    }
    if (!m_closed) {
        m_closed = true;
        if (auto server = Server()) server->Close();
    }
    BRIDGE_DEBUG("Socket Server released, port: [{}]", m_port.load());
    std::lock_guard guard(m_serverLock);
    m_server.reset();
}

void Q7ServerManager::Init() {
    try {
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        auto server = std::make_shared<Q7Server>(*this, m_ioContext, endpoint);
        const asio::ip::tcp::endpoint local = server->LocalEndpoint();
        {
            std::lock_guard guard(m_serverLock);
            m_isV6 = local.address().is_v6();
            if (m_isV6) {
                m_v6 = local.address().to_v6().to_bytes();
                m_scopeId = local.address().to_v6().scope_id();
            } else {
                m_v4 = local.address().to_v4().to_bytes();
            }
            m_server = std::move(server);
        }
        m_port = local.port();
        BRIDGE_DEBUG("Init Socket Server, port: [{}]", m_port.load());
    } catch (const std::exception& e) {
        BRIDGE_ERROR("Init Socket Server failed: {}", e.what());
    }
}

void Q7ServerManager::Start() {
    if (m_thread.joinable()) return;
    try {
        m_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
            m_ioContext.get_executor());
        m_thread = std::thread([self = shared_from_this()] { self->RunIo(); });
    } catch (const std::exception& e) {
        m_ioDone = true;
        BRIDGE_ERROR("Socket Server thread not started: {}", e.what());
    }
}

void Q7ServerManager::RunIo() {
    BRIDGE_DEBUG("Run Socket Server, port: [{}]", m_port.load());
    // Every game's round trip passes through this thread, woken for a few
    // microseconds of work each time: on a busy machine it must not wait
    // for another thread's turn to end (its share of the processor stays).
    if (!::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) {
        BRIDGE_WARN("Socket Server thread priority not raised: {}", ::GetLastError());
    }
    for (;;) {
        try {
            m_ioContext.run();
            break;
        } catch (const std::exception& e) {
            // One failed handler must not end the client nor the other games.
            BRIDGE_ERROR("Socket handler failed: {}", e.what());
        } catch (...) {
            BRIDGE_ERROR("Socket handler failed");
        }
    }
    m_ioDone = true;
    Wake();
}

void Q7ServerManager::Wake() {
    std::lock_guard guard(m_waitLock);
    for (const auto& [id, threadId] : m_waiters) ::PostThreadMessageW(threadId, WakeMessage(), 0, 0);
    m_waitWake.notify_all();
}

void Q7ServerManager::WaitHandlingSentMessages(const std::function<bool()>& done) {
    // The I/O thread may be inside SendMessageW to this very thread: the
    // wait handles sent messages (GetMessageW does) and takes only the wake
    // message of its own, which the finishing threads post.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);   // the queue exists before a wake is posted
    {
        std::lock_guard guard(m_waitLock);
        m_waiters[std::this_thread::get_id()] = ::GetCurrentThreadId();
    }
    bool quit = false;
    WPARAM quitCode = 0;
    bool queueUsable = true;
    while (!done()) {
        if (queueUsable) {
            const BOOL got = ::GetMessageW(&msg, nullptr, WakeMessage(), WakeMessage());
            if (got > 0) continue;
            if (got == 0 && !quit) {
                // A quit is taken whatever the filter: kept for the caller's loop.
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            queueUsable = false;   // the thread's queue is going away
        }
        std::unique_lock lock(m_waitLock);
        m_waitWake.wait_for(lock, std::chrono::milliseconds(50));
    }
    {
        std::lock_guard guard(m_waitLock);
        m_waiters.erase(std::this_thread::get_id());
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

void Q7ServerManager::Signal() {
    if (m_stopped.exchange(true)) return;
    m_work.reset();
    m_ioContext.stop();   // the watches' timers end with it
}

bool Q7ServerManager::MustNotWait() const {
    // Inside a message another thread sent: if the sender is the I/O thread
    // or a watch, it cannot finish before this handler returns.
    if (::InSendMessage()) return true;
    // On the window's thread while a bridge message is on its way to it, this
    // call may be nested in that message's handling (through a send of the
    // thread to itself, which the check above cannot see).
    HWND hwnd = m_hwnd.load();
    return hwnd != nullptr && m_sendsInFlight.load() > 0 &&
           ::GetWindowThreadProcessId(hwnd, nullptr) == ::GetCurrentThreadId();
}

void Q7ServerManager::Stop() {
    Signal();
    // Re-entered from a message handled while this thread joins below.
    if (m_joiningThread.load() == std::this_thread::get_id()) return;
    // Every thread is told to stop; the joins wait for a Stop made where
    // waiting is safe, or for the destructor.
    if (MustNotWait()) return;
    // One thread joins at a time; the others wait for it, still handling the
    // messages sent to them meanwhile.
    std::unique_lock lock(m_stopLock, std::defer_lock);
    WaitHandlingSentMessages([&] { return lock.try_lock(); });
    m_joiningThread = std::this_thread::get_id();
    JoinStopped();
    m_joiningThread = std::thread::id();
    lock.unlock();
    Wake();   // another Stop may wait for the lock
}

void Q7ServerManager::JoinStopped() {
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            BRIDGE_ERROR("Socket Server stopped from its own thread");
            m_thread.detach();
        } else {
            WaitHandlingSentMessages([this] { return m_ioDone.load(); });
            m_thread.join();
        }
    }

    // The I/O thread is gone: the listener and the sessions are this thread's now.
    if (!m_closed) {
        m_closed = true;
        if (auto server = Server()) server->Close();
        BRIDGE_DEBUG("Socket Server stopped, port: [{}]", m_port.load());
    }
}

bool Q7ServerManager::IsStopped() const { return m_stopped.load(); }

int32_t Q7ServerManager::GetPort() const { return m_port.load(); }

std::string Q7ServerManager::GetAddressString() const {
    std::lock_guard guard(m_serverLock);
    if (m_isV6) {
        asio::ip::address_v6 address(m_v6, m_scopeId);
        return address.to_string();
    }
    return asio::ip::address_v4(m_v4).to_string();
}

std::shared_ptr<Q7Server> Q7ServerManager::Server() const {
    std::lock_guard guard(m_serverLock);
    return m_server;
}

Q7Server* Q7ServerManager::GetQ7Server() { return Server().get(); }

asio::io_context& Q7ServerManager::GetIoContext() { return m_ioContext; }

void Q7ServerManager::SetUiContext(HWND hwnd, CFacadeBase* facade) {
    m_hwnd = hwnd;
    m_facade = facade;
}

HWND Q7ServerManager::GetHwnd() const { return m_hwnd.load(); }
CFacadeBase* Q7ServerManager::GetFacadePtr() const { return m_facade.load(); }

std::string Q7ServerManager::GenerateActionId(std::string gameId, std::string uid) {
    MD5 digest(ActionIdPrefix() + gameId + "_" + uid);
    return digest.toString();
}

std::string Q7ServerManager::GenerateActionIdAndInsert(std::string gameId, std::string uid) {
    std::string actionId = GenerateActionId(gameId, std::move(uid));
    std::lock_guard guard(m_actionIdLock);
    m_actionIds[actionId] = std::move(gameId);
    return actionId;
}

bool Q7ServerManager::IsExistActionId(std::string actionId) {
    std::lock_guard guard(m_actionIdLock);
    return m_actionIds.count(actionId) != 0;
}

std::string Q7ServerManager::GetGameIdByActionId(std::string actionId) {
    std::lock_guard guard(m_actionIdLock);
    auto it = m_actionIds.find(actionId);
    return it == m_actionIds.end() ? std::string() : it->second;
}

bool Q7ServerManager::ReservePost(size_t bytes) {
    size_t queued = m_postedBytes.load(std::memory_order_relaxed);
    do {
        if (queued + bytes > kPostLimit) {
            BRIDGE_ERROR("发送Socket消息失败，{} bytes of deliveries wait already, {} bytes refused", queued, bytes);
            return false;
        }
    } while (!m_postedBytes.compare_exchange_weak(queued, queued + bytes, std::memory_order_relaxed));
    return true;
}

bool Q7ServerManager::deliver(const std::string& actionId, const std::string& message, bool encrypt) {
    if (IsStopped()) return false;
    std::string text(message.c_str());
    const size_t bytes = text.size() + actionId.size();
    if (!ReservePost(bytes)) return false;
    asio::post(m_ioContext, [this, actionId, text = std::move(text), encrypt, bytes] {
        m_postedBytes.fetch_sub(bytes, std::memory_order_relaxed);
        DeliverOnIo(actionId, text, encrypt);
    });
    return true;
}

bool Q7ServerManager::deliver(int32_t gameId, const std::string& message, bool /*encrypt*/) {
    if (gameId < 1) {
        BRIDGE_DEBUG("发送Socket消息失败，GameId 异常，gameId: {}", gameId);
        return false;
    }
    if (IsStopped()) return false;
    std::string text(message.c_str());
    const size_t bytes = text.size();
    if (!ReservePost(bytes)) return false;
    asio::post(m_ioContext, [this, gameId, text = std::move(text), bytes] {
        m_postedBytes.fetch_sub(bytes, std::memory_order_relaxed);
        DeliverGameOnIo(gameId, text);
    });
    return true;
}

void Q7ServerManager::DeliverOnIo(const std::string& actionId, const std::string& text, bool encrypt) {
    auto server = Server();
    if (!server) return;
    session_room& room = server->Room();
    auto route = room.m_routes.find(actionId);
    if (route == room.m_routes.end()) {
        BRIDGE_DEBUG("发送Socket消息失败，未找到Socket Id，ActionId: {}", actionId);
        return;
    }
    auto participant = room.m_participants.find(route->second);
    if (participant == room.m_participants.end()) {
        BRIDGE_DEBUG("发送Socket消息失败，未找到Socket对象，SocketId: {}", route->second);
        return;
    }
    participant->second->deliver(text.c_str(), encrypt);
}

void Q7ServerManager::DeliverGameOnIo(int32_t gameId, const std::string& text) {
    auto server = Server();
    if (!server) return;
    std::string actionId;
    for (const auto& [id, game] : server->Room().m_gameIds) {
        if (game == gameId) actionId = id;   // the greatest one found wins
    }
    if (actionId.empty()) {
        BRIDGE_DEBUG("发送Socket消息失败，未找到 Action ID，gameId:");
        return;
    }
    DeliverOnIo(actionId, text, true);
}

void Q7ServerManager::SendToUi(UINT message, WPARAM wParam, LPARAM lParam) {
    // Counted before the stop check, so that a Stop on the window's thread
    // that sees no send in flight knows none will start.
    ++m_sendsInFlight;
    HWND hwnd = m_hwnd.load();
    if (hwnd != nullptr && !IsStopped()) SendMessageW(hwnd, message, wParam, lParam);
    --m_sendsInFlight;
}

void Q7ServerManager::RunAfter(std::chrono::steady_clock::duration delay, std::function<void()> step) {
    if (IsStopped()) return;
    auto timer = std::make_shared<asio::steady_timer>(m_ioContext, delay);
    timer->async_wait([this, timer, step = std::move(step)](const std::error_code& error) {
        if (error || IsStopped()) return;
        try {
            step();
        } catch (const std::exception& e) {
            BRIDGE_ERROR("Process watch failed: {}", e.what());
        }
    });
}
