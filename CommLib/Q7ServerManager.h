// The game bridge: the process-wide entry point through which client games
// started by this client talk back to it over loopback TCP.
//
// It owns the listener (Q7Server) with its room of connected games, the one
// I/O thread that serves every connection (and runs the process watches as
// timers), the window that receives the bridge's messages (1168 game action,
// 1181 online-time report), and the action ids handed out to started games.
//
// Threads: the UI thread calls SetUiContext, GetPort,
// GenerateActionIdAndInsert and deliver and never waits for the I/O thread:
// deliveries are handed to the I/O thread, which alone touches the room and
// the sessions. The issued action ids have a lock of their own (the I/O
// thread reads them at a game's "init"); no lock is held while a window
// message is being sent. The I/O thread shares the ownership of the bridge,
// so a bridge dropped inside a message that thread sent is only destroyed
// once the thread has let go of it.
#pragma once

#include "CommExport.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif
#include <asio.hpp>

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CFacadeBase;
class Q7Server;

// WM_USER+144: a game's action for the main window (wParam action name,
// lParam JSON text, narrow strings valid during the call).
#define WM_GAME_ACTION (WM_USER + 144)
// WM_USER+157: a game has been online long enough for the online-time task
// (wParam game id, lParam 0).
#define WM_ONLINE_POINT_TASK (WM_USER + 157)

class COMM_API Q7ServerManager : public std::enable_shared_from_this<Q7ServerManager> {
public:
    // The bridge's periods. Tests shorten them; the product keeps the defaults.
    struct Timing {
        std::chrono::steady_clock::duration heartbeatPeriod = std::chrono::seconds(30);
        std::chrono::steady_clock::duration onlineTime = std::chrono::seconds(1800);
        // A process watch sleeps 1, 2, 3 (and 4) of these between checks.
        std::chrono::steady_clock::duration watchUnit = std::chrono::seconds(1);
        // How long a connection may keep more than Q7Session::kWriteLimit
        // bytes unsent (its game reads nothing) before it is closed.
        std::chrono::steady_clock::duration stalledWrite = std::chrono::seconds(10);
    };

    // Bytes of deliveries handed to the I/O thread and not yet taken by it;
    // deliver refuses more (the I/O thread is held up, e.g. by a window).
    static constexpr size_t kPostLimit = 16 * 1024 * 1024;

    static Q7ServerManager& GetInstance();

    Q7ServerManager(const Q7ServerManager&) = delete;
    Q7ServerManager& operator=(const Q7ServerManager&) = delete;
    ~Q7ServerManager();

    // Binds the loopback listener on a port the system picks (retried by
    // GetInstance while it has not succeeded); a failure is logged.
    void Init();
    // Starts the I/O thread (GetInstance does; it needs a shared owner).
    void Start();
    // Ends the bridge: the I/O thread and every process watch are ended and
    // joined, the listener and the connections closed. From then on no
    // window message is sent and deliver fails. Safe to call twice and from
    // two threads (the second returns once the first is done); the caller
    // may be the thread of the bridge's window (messages sent to it
    // meanwhile are handled while it waits, and may arrive during the call).
    // Called while handling a message the bridge sent (or on the window's
    // thread while one is on its way), it only tells every thread to stop:
    // the joins wait for the next Stop or the destructor.
    void Stop();
    bool IsStopped() const;

    int32_t GetPort() const;
    // Dotted decimal text of the listening address; throws std::system_error
    // when it cannot be formed.
    std::string GetAddressString() const;
    Q7Server* GetQ7Server();
    asio::io_context& GetIoContext();

    void SetUiContext(HWND hwnd, CFacadeBase* facade);
    HWND GetHwnd() const;
    CFacadeBase* GetFacadePtr() const;

    // MD5 of prefix + gameId + "_" + uid as 32 lower-case hexadecimal digits.
    std::string GenerateActionId(std::string gameId, std::string uid);
    // The same, and records it as issued for `gameId` (replacing an older entry).
    std::string GenerateActionIdAndInsert(std::string gameId, std::string uid);
    bool IsExistActionId(std::string actionId);
    // The game id text issued with the action id, or "".
    std::string GetGameIdByActionId(std::string actionId);

    // Hands `message` (up to its NUL) to the game connected under the action
    // id, on the I/O thread. True when the delivery was handed over: a game
    // that turns out not to be connected is logged there, and the message
    // is dropped. False once the bridge stopped, and while more than
    // kPostLimit bytes of deliveries wait for the I/O thread (logged).
    bool deliver(const std::string& actionId, const std::string& message, bool encrypt);
    // The same for the connection of a game id (the greatest action id
    // bound to it); always enciphered. False at once for a game id below 1.
    bool deliver(int32_t gameId, const std::string& message, bool encrypt);

    // ---- used by the bridge's sessions --------------------------------------
    // SendMessageW to the registered window, unless there is none or the
    // bridge stopped.
    void SendToUi(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs `step` on the I/O thread after `delay`, unless the bridge stops
    // first (the process watches: no thread of their own, however many).
    void RunAfter(std::chrono::steady_clock::duration delay, std::function<void()> step);

    // ---- tests ----------------------------------------------------------------
    static void SetTimingForTesting(const Timing& timing);
    static Timing GetTiming();
    // Stops and drops the current bridge; the next GetInstance builds a new
    // one on a new port. Timing is left as set.
    static void ResetForTesting();

private:
    Q7ServerManager();

    void RunIo();
    // Waits until `done` holds, handling messages sent to this thread; the
    // threads that can make it hold wake the waiters (Wake).
    void WaitHandlingSentMessages(const std::function<bool()>& done);
    void Wake();
    // Tells every thread to stop (once): the watches, the I/O thread.
    void Signal();
    // True where waiting for the bridge's threads could never end: inside a
    // message one of them sent, or possibly nested in one on the window's
    // thread.
    bool MustNotWait() const;
    // The joins and the closing of Stop, once every thread was told to stop.
    void JoinStopped();
    std::shared_ptr<Q7Server> Server() const;
    void DeliverOnIo(const std::string& actionId, const std::string& text, bool encrypt);
    void DeliverGameOnIo(int32_t gameId, const std::string& text);
    // Counts `bytes` as waiting for the I/O thread, unless that passes kPostLimit.
    bool ReservePost(size_t bytes);

    std::thread m_thread;
    std::atomic<bool> m_ioDone{false};
    asio::io_context m_ioContext;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    bool m_isV6 = false;
    std::array<unsigned char, 4> m_v4{};
    std::array<unsigned char, 16> m_v6{};
    uint32_t m_scopeId = 0;
    std::atomic<int32_t> m_port{0};
    mutable std::mutex m_serverLock;   // guards m_server and the address fields
    std::shared_ptr<Q7Server> m_server;
    std::atomic<HWND> m_hwnd{nullptr};
    std::atomic<CFacadeBase*> m_facade{nullptr};
    std::mutex m_actionIdLock;
    std::map<std::string, std::string> m_actionIds;

    std::atomic<bool> m_stopped{false};
    std::atomic<size_t> m_postedBytes{0};
    // Threads in WaitHandlingSentMessages, woken by a message of their own.
    std::mutex m_waitLock;
    std::condition_variable m_waitWake;   // for a thread whose queue is gone
    std::map<std::thread::id, DWORD> m_waiters;
    std::mutex m_stopLock;   // one Stop at a time
    // The thread joining inside Stop, so that a Stop re-entered from a
    // message it handles while waiting returns at once.
    std::atomic<std::thread::id> m_joiningThread{};
    bool m_closed = false;   // under m_stopLock
    // SendToUi calls under way (see MustNotWait).
    std::atomic<int> m_sendsInFlight{0};
};
