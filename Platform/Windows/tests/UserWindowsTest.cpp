// Windows, message queues, sent and posted messages, timers.
//
// Waits that could deadlock if the implementation were wrong go through
// Worker::Join / PumpUntil, which give up after generous limits so a fault
// fails the test instead of hanging the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "ThreadState.h"

namespace {

using jov::testing::ThisThreadTid;
using jov::testing::WaitUntilAsleep;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Private messages, counted up from WM_APP so that they cannot collide with the system's own.
// Their distinct values let one handler tell them apart.
constexpr UINT WM_TEST = WM_APP + 1;
constexpr UINT WM_PING = WM_APP + 2;
constexpr UINT WM_OPEN_MODAL = WM_APP + 3;
constexpr UINT WM_END_MODAL = WM_APP + 4;
constexpr UINT WM_DONE = WM_APP + 5;

// Shorter than the 30 seconds of the Watchdog, so a stuck Worker or pump is normally reported by
// its own, more exact check first.
constexpr auto kLimit = 10s;  // "should never take this long" for anything that could deadlock

// Test windows forward every message to the Behavior given as creation
// parameter; a handler returning nullopt falls back to DefWindowProcW.
struct Behavior {
    // The window keeps the address of the Behavior and not a copy, so the Behavior and all that
    // its lambda captures by reference must outlive the window.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handle;
};

// Finds the window's Behavior through GWLP_USERDATA and lets it answer first. A window created
// without one, or a handler that returns nullopt, gets the default treatment.
LRESULT CALLBACK BehaviorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message these windows get, so storing the pointer here, before it
    // is read below, lets the handler see that message too.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* behavior = reinterpret_cast<Behavior*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (behavior && behavior->handle) {
        if (auto result = behavior->handle(hwnd, message, wParam, lParam)) return *result;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Returns the name it was given so that a caller can register and use a class in one expression.
// wndExtra reserves bytes in each window, reached through non-negative indexes of
// SetWindowLongPtrW.
LPCWSTR RegisterTestClass(LPCWSTR name, int wndExtra = 0, WNDPROC proc = BehaviorProc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = wndExtra;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);  // a second registration in the same process fails harmlessly
    return name;
}

// The static is initialised once even when several threads create their first window together, so
// worker threads may call Create freely.
LPCWSTR TestClass() {
    static LPCWSTR name = RegisterTestClass(L"UserTestWindow");
    return name;
}

// Passes the Behavior as the creation parameter, where BehaviorProc picks it up. With WS_CHILD in
// the style, parent is the window's parent; otherwise it becomes its owner. A null className means
// the shared test class.
HWND Create(Behavior* behavior, HWND parent = nullptr, DWORD style = 0, LPCWSTR title = L"",
            LPCWSTR className = nullptr) {
    return CreateWindowExW(0, className ? className : TestClass(), title, style, 0, 0, 100, 100, parent,
                           nullptr, nullptr, behavior);
}

// Messages seen by windows, in order, from any thread.
class EventLog {
public:
    void Add(HWND hwnd, UINT message) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.emplace_back(hwnd, message);
    }
    // Returns a copy made under the lock, so a caller can walk it while other threads keep adding
    // events.
    std::vector<std::pair<HWND, UINT>> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<UINT> MessagesOf(HWND hwnd) const {
        // Works on the copy from Events and does not take the mutex itself, which is not
        // recursive.
        std::vector<UINT> out;
        for (auto& [h, m] : Events())
            if (h == hwnd) out.push_back(m);
        return out;
    }
    int Count(HWND hwnd, UINT message) const {
        auto e = Events();
        return static_cast<int>(std::count(e.begin(), e.end(), std::make_pair(hwnd, message)));
    }
    // Index of the first (hwnd, message) event, or -1.
    int Position(HWND hwnd, UINT message) const {
        // The index counts events of all windows together, so positions of two different windows
        // can be compared to see which came first.
        auto e = Events();
        auto it = std::find(e.begin(), e.end(), std::make_pair(hwnd, message));
        return it == e.end() ? -1 : static_cast<int>(it - e.begin());
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<HWND, UINT>> events_;
};

// Limits a log to creation and destruction. Tests compare exact sequences, and messages about
// size, text or visibility would disturb them.
bool IsLifecycle(UINT m) {
    return m == WM_NCCREATE || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY;
}

// A behavior that logs the lifecycle messages and otherwise defaults.
Behavior LifecycleLogger(EventLog& log) {
    // Holds the log by reference: it has to stay alive until the last window using this Behavior
    // is gone.
    return Behavior{[&log](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (IsLifecycle(m)) log.Add(h, m);
        return std::nullopt;
    }};
}

// Runs `body` on its own thread. Join() aborts the process when the thread
// has not finished in time: a deadlock fails loudly instead of hanging.
class Worker {
public:
    // The thread's closure shares ownership of the promise, so it is still there when the body
    // ends, long after this constructor has returned. The future is taken before the thread
    // starts.
    explicit Worker(std::function<void()> body) {
        auto done = std::make_shared<std::promise<void>>();
        finished_ = done->get_future();
        thread_ = std::thread([body = std::move(body), done] {
            body();
            done->set_value();
        });
    }
    // Covers a test that leaves early through an ASSERT: destroying a std::thread that is still
    // joinable would end the process without a useful message.
    ~Worker() {
        if (thread_.joinable()) Join();
    }
    void Join(std::chrono::seconds limit = kLimit) {
        // std::thread::join has no time limit, so the wait is made on the future. Once that is
        // ready the body has returned and the join below is short.
        if (finished_.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "worker thread did not finish within %llds: deadlock\n",
                         static_cast<long long>(limit.count()));
            std::abort();
        }
        thread_.join();
    }

private:
    std::thread thread_;
    std::future<void> finished_;
};

// Dispatches the calling thread's messages until `done` holds.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit) {
    // The condition is tested before the deadline, so one that already holds succeeds at once.
    // Peeking also runs messages sent by other threads, which is what lets a sender blocked on
    // this thread go on while we wait here.
    auto end = Clock::now() + limit;
    MSG msg;
    while (!done()) {
        if (Clock::now() > end) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The condition is the passing of time itself. The extra second on the limit makes sure that the
// condition ends the loop and not the limit.
void PumpFor(std::chrono::milliseconds duration) {
    auto end = Clock::now() + duration;
    PumpUntil([&] { return Clock::now() >= end; }, duration + 1s);
}

// Waits for a flag set by another thread, without pumping.
bool WaitFlag(const std::atomic<bool>& flag, std::chrono::milliseconds limit = kLimit) {
    // Messages sent to this thread stay unanswered during the wait. Tests use that to play an
    // owner that is busy.
    auto end = Clock::now() + limit;
    while (!flag.load()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Aborts the process when a test runs far longer than any of them should:
// a thread blocked for good in SendMessageW or GetMessageW then fails the run
// quickly instead of waiting for CTest's time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              // wait_for gives false only when the limit passed with stop_ still unset. The
              // predicate also covers a destructor that sets stop_ before this thread has begun to
              // wait, when its notification would find nobody listening.
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return stop_; })) {
                  std::fprintf(stderr, "test still running after %llds: deadlock\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            // Setting the flag under the mutex keeps it from falling between the thread's look at
            // the predicate and its going to sleep, where the wake-up would be missed.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

// Every test leaves the main thread's queue empty for the next one.
class User : public ::testing::Test {
protected:
    // The watchdog starts before the first Drain and is dropped after the last one, so a queue
    // call that hangs there is caught as well.
    void SetUp() override {
        watchdog_.emplace(30s);
        Drain();
    }
    void TearDown() override {
        Drain();
        watchdog_.reset();
    }
    // Takes messages out without dispatching them, so leftovers of an earlier test reach no window
    // procedure. A pending quit request is used up the same way.
    static void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

private:
    // Optional so that the 30 seconds begin in SetUp and can be ended in TearDown, before the
    // fixture is destroyed.
    std::optional<Watchdog> watchdog_;
};
using Windows = User;
using PostedMessages = User;
using SentMessages = User;
using Timers = User;

// ===========================================================================
// Classes and creation
// ===========================================================================

TEST_F(Windows, ClassesAreCaseInsensitiveAndUsableByAtom) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BehaviorProc;
    wc.lpszClassName = L"UserAtomClass";
    ATOM atom = RegisterClassExW(&wc);
    ASSERT_GE(atom, 0xC000);

    // Differs from the registered name in case alone, so it counts as the same class and the
    // second registration gives 0.
    wc.lpszClassName = L"USERATOMCLASS";
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    // A class atom travels in the pointer's low word in place of a string. It is at least 0xC000,
    // as checked above, and fits in 16 bits.
    HWND byAtom = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), L"", 0, 0, 0, 1,
                                  1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    wchar_t name[64];
    // 13 is the length of UserAtomClass without the terminator. The name comes back as it was
    // registered, although the window was made from the atom.
    EXPECT_EQ(GetClassNameW(byAtom, name, 64), 13);
    EXPECT_STREQ(name, L"UserAtomClass");

    EXPECT_FALSE(UnregisterClassW(L"useratomclass", nullptr));  // still has a window
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // With its last window gone the class can be unregistered. After that neither spelling finds
    // it, and creation fails.
    DestroyWindow(byAtom);
    EXPECT_TRUE(UnregisterClassW(L"useratomclass", nullptr));

    EXPECT_EQ(CreateWindowExW(0, L"UserAtomClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, CreationMessagesAndRefusals) {
    struct Case {
        const char* name;
        std::optional<LRESULT> ncCreate;  // what the procedure answers, nullopt = default
        std::optional<LRESULT> create;
        bool created;
        std::vector<UINT> lifecycle;
    };
    // The messages tell how far creation had come. Refused at WM_NCCREATE, the window has not seen
    // WM_CREATE and so gets no WM_DESTROY either, just WM_NCDESTROY. Refused by -1 from WM_CREATE,
    // it goes through both steps of destruction.
    const Case cases[] = {
        {"accepted", std::nullopt, std::nullopt, true, {WM_NCCREATE, WM_CREATE}},
        {"WM_NCCREATE refuses", FALSE, std::nullopt, false, {WM_NCCREATE, WM_NCDESTROY}},
        {"WM_CREATE refuses", std::nullopt, -1, false, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        // A refused creation returns null, so the procedure notes the handle itself. That is how
        // the checks below can ask about a window the caller never received.
        HWND seen = nullptr;
        std::vector<LPVOID> params;
        bool aliveDuringCreate = false;
        Behavior b;
        b.handle = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (IsLifecycle(m)) log.Add(h, m);
            seen = h;
            if (m == WM_NCCREATE || m == WM_CREATE) {
                auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
                params.push_back(cs->lpCreateParams);
                EXPECT_STREQ(cs->lpszName, L"title");
                // The handle is already valid while creation can still be refused, so a handler
                // may use it right away.
                aliveDuringCreate = IsWindow(h);
            }
            if (m == WM_NCCREATE) return c.ncCreate;
            if (m == WM_CREATE) return c.create;
            return std::nullopt;
        };
        HWND hwnd = Create(&b, nullptr, 0, L"title");
        EXPECT_EQ(hwnd != nullptr, c.created);
        EXPECT_EQ(log.MessagesOf(seen), c.lifecycle);
        EXPECT_TRUE(aliveDuringCreate);
        // Both creation messages carry the pointer handed to CreateWindowExW, unchanged.
        for (LPVOID p : params) EXPECT_EQ(p, &b);
        EXPECT_EQ(IsWindow(seen) != FALSE, c.created);
        if (hwnd) DestroyWindow(hwnd);
    }
}

TEST_F(Windows, HandlesAreNeverReusedAndDeadOnesAreInvalid) {
    std::set<HWND> handles;
    // Each window is destroyed before the next is created, which is when a simple table would hand
    // out the same slot again. insert reports false for a handle seen before.
    for (int i = 0; i < 200; ++i) {
        HWND hwnd = Create(nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(IsWindow(hwnd));
        ASSERT_TRUE(DestroyWindow(hwnd));
        EXPECT_TRUE(handles.insert(hwnd).second) << "handle reused";
    }
    for (HWND hwnd : handles) EXPECT_FALSE(IsWindow(hwnd));

    HWND dead = *handles.begin();
    EXPECT_FALSE(DestroyWindow(dead));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(dead, WM_TEST, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(dead, WM_TEST, 0, 0), 0);
    EXPECT_EQ(SetTimer(dead, 1, 10, nullptr), 0u);
    // 0 is also a valid stored value, so the last error is what tells a dead window from an empty
    // slot.
    EXPECT_EQ(GetWindowLongPtrW(dead, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// ===========================================================================
// Destruction
// ===========================================================================

TEST_F(Windows, DestroyOrderOwnedThenWindowThenChildrenAndNcDestroyInnermostFirst) {
    EventLog log;
    Behavior logger = LifecycleLogger(log);
    bool childAliveInOwnerDestroy = false;
    // Captured by reference and filled in after the owner exists, so the handler sees the real
    // child by the time the destruction runs.
    HWND child1 = nullptr;
    Behavior ownerBehavior{[&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (IsLifecycle(m)) log.Add(h, m);
        if (m == WM_DESTROY) childAliveInOwnerDestroy = IsWindow(child1);
        return std::nullopt;
    }};
    HWND owner = Create(&ownerBehavior);
    HWND owned = Create(&logger, owner, WS_POPUP);
    child1 = Create(&logger, owner, WS_CHILD);
    HWND grandchild = Create(&logger, child1, WS_CHILD);
    HWND child3 = Create(&logger, owner, WS_CHILD);
    ASSERT_TRUE(owner && owned && child1 && grandchild && child3);

    ASSERT_TRUE(DestroyWindow(owner));

    // The owned window is left out: it is completely gone before the owner's WM_DESTROY, so the
    // two phases compared below do not apply to it.
    const HWND tree[] = {owner, child1, grandchild, child3};
    for (HWND h : {owner, owned, child1, grandchild, child3}) {
        EXPECT_EQ(log.Count(h, WM_DESTROY), 1);
        EXPECT_EQ(log.Count(h, WM_NCDESTROY), 1);
        EXPECT_FALSE(IsWindow(h));
    }
    auto pos = [&](HWND h, UINT m) { return log.Position(h, m); };
    EXPECT_LT(pos(owned, WM_NCDESTROY), pos(owner, WM_DESTROY)) << "owned windows go first";
    EXPECT_TRUE(childAliveInOwnerDestroy);
    EXPECT_LT(pos(owner, WM_DESTROY), pos(child1, WM_DESTROY));
    EXPECT_LT(pos(child1, WM_DESTROY), pos(grandchild, WM_DESTROY));
    EXPECT_LT(pos(owner, WM_DESTROY), pos(child3, WM_DESTROY));
    // Takes the latest WM_DESTROY and the earliest WM_NCDESTROY of the four windows. If the first
    // lies before the second, no window of the tree began its second phase early. The starting
    // values lose against any real position.
    int lastDestroy = 0, firstNcDestroy = 1 << 30;
    for (HWND h : tree) {
        lastDestroy = std::max(lastDestroy, pos(h, WM_DESTROY));
        firstNcDestroy = std::min(firstNcDestroy, pos(h, WM_NCDESTROY));
    }
    EXPECT_LT(lastDestroy, firstNcDestroy) << "every WM_DESTROY of the tree before any WM_NCDESTROY";
    EXPECT_LT(pos(grandchild, WM_NCDESTROY), pos(child1, WM_NCDESTROY));
    // The window on which DestroyWindow was called ends last, after all its descendants.
    EXPECT_EQ(log.Events().back(), std::make_pair(owner, static_cast<UINT>(WM_NCDESTROY)));
}

TEST_F(Windows, ReentrantDestroyIsHarmless) {
    EventLog log;
    HWND parent = nullptr, child = nullptr;
    Behavior parentBehavior{[&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (IsLifecycle(m)) log.Add(h, m);
        // The parent destroys itself and its child again in both phases, and the child destroys
        // the parent in turn. Each of these calls comes while that window is already being
        // destroyed or is gone, so a missing guard would recurse or send a message twice.
        if (m == WM_DESTROY || m == WM_NCDESTROY) {
            DestroyWindow(h);  // again, from inside its own destruction
            DestroyWindow(child);
        }
        return std::nullopt;
    }};
    Behavior childBehavior{[&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (IsLifecycle(m)) log.Add(h, m);
        if (m == WM_DESTROY) DestroyWindow(parent);
        return std::nullopt;
    }};
    parent = Create(&parentBehavior);
    child = Create(&childBehavior, parent, WS_CHILD);
    EXPECT_TRUE(DestroyWindow(parent));
    // One of each message per window is the proof that the nested calls started no second
    // destruction.
    for (HWND h : {parent, child}) {
        EXPECT_EQ(log.Count(h, WM_DESTROY), 1);
        EXPECT_EQ(log.Count(h, WM_NCDESTROY), 1);
        EXPECT_FALSE(IsWindow(h));
    }
}

TEST_F(Windows, CloseDestroysUnlessTheProcedureKeepsTheWindow) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "procedure handles WM_CLOSE" : "default WM_CLOSE");
        Behavior b{[keep](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Returning 0 marks the message as handled, so DefWindowProcW, which would destroy the
            // window, is not reached.
            if (m == WM_CLOSE && keep) return 0;
            return std::nullopt;
        }};
        HWND hwnd = Create(&b);
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(IsWindow(hwnd) != FALSE, keep);
        if (keep) DestroyWindow(hwnd);
    }
}

TEST_F(Windows, DefaultSystemCommandsMinimiseMaximiseRestoreAndClose) {
    HWND hwnd = Create(nullptr);
    ShowWindow(hwnd, SW_SHOW);
    // The window has no Behavior, so these commands go straight to DefWindowProcW.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(hwnd));
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(hwnd));
    // The low four bits belong to the system and are ignored.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE | 0x2, 0);
    EXPECT_TRUE(IsIconic(hwnd));
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(hwnd)) << "SC_CLOSE goes through WM_CLOSE to the default destroy";
}

TEST_F(Windows, DestroyFromAnotherThreadIsRefused) {
    HWND hwnd = Create(nullptr);
    // Starts as TRUE, so the FALSE checked below must come from the refused call.
    BOOL result = TRUE;
    DWORD error = 0;
    Worker worker([&] {
        result = DestroyWindow(hwnd);
        // The last error belongs to the thread that made the call and has to be read there, not
        // after the join.
        error = GetLastError();
    });
    worker.Join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(hwnd));
    DestroyWindow(hwnd);
}

// ===========================================================================
// The window tree, lookup by name
// ===========================================================================

TEST_F(Windows, ParentsOwnersAndAncestors) {
    HWND top = Create(nullptr);
    HWND child = Create(nullptr, top, WS_CHILD);
    HWND grandchild = Create(nullptr, child, WS_CHILD);
    // The same relation as the pop-up below, but GetParent reports an owner for WS_POPUP windows
    // alone. For an overlapped window it gives null, and GW_OWNER is the way to find top.
    HWND owned = Create(nullptr, top, WS_OVERLAPPED);
    HWND popup = Create(nullptr, top, WS_POPUP);
    HWND ownedViaChild = Create(nullptr, child, WS_POPUP);  // owners are top-level windows

    struct Row {
        const char* name;
        HWND hwnd;
        HWND parent;  // GetParent: the parent of a child, the owner of a pop-up
        HWND owner;   // GetWindow(GW_OWNER)
        HWND root;    // GetAncestor(GA_ROOT)
        bool isChildOfTop;
    };
    // The last row asks for child as owner and gets top: the owner is moved up to the top-level
    // window that holds it. Owned windows are their own root and are not children of their owner.
    const Row rows[] = {
        {"child", child, top, nullptr, top, true},
        {"grandchild", grandchild, child, nullptr, top, true},
        {"owned overlapped", owned, nullptr, top, owned, false},
        {"owned pop-up", popup, top, top, popup, false},
        {"owned via a child", ownedViaChild, top, top, ownedViaChild, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(GetParent(r.hwnd), r.parent);
        EXPECT_EQ(GetWindow(r.hwnd, GW_OWNER), r.owner);
        EXPECT_EQ(GetAncestor(r.hwnd, GA_ROOT), r.root);
        EXPECT_EQ(IsChild(top, r.hwnd) != FALSE, r.isChildOfTop);
    }
    // GA_ROOT follows parents and stops at the pop-up itself. GA_ROOTOWNER goes on through owners
    // and arrives at top.
    EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);

    std::vector<HWND> enumerated;
    // A captureless lambda converts to the plain callback pointer, so the vector travels through
    // the LPARAM. Returning TRUE continues the enumeration.
    EnumChildWindows(
        top,
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&enumerated));
    // Descendants of every depth are visited, a parent before its own children. The three owned
    // windows are not among them.
    EXPECT_EQ(enumerated, (std::vector<HWND>{child, grandchild}));

    // Destroying top takes its children and everything it owns with it, including the pop-up that
    // was created through child.
    DestroyWindow(top);
    for (HWND h : {child, grandchild, owned, popup, ownedViaChild}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, FindAndEnumSeeTopLevelWindowsButNotMessageOnlyOrChildren) {
    LPCWSTR cls = RegisterTestClass(L"UserFindClass");
    Behavior answers{[](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) return static_cast<LRESULT>(w + 1);
        return std::nullopt;
    }};
    HWND top = Create(&answers, nullptr, 0, L"UserFind Top", cls);
    // HWND_MESSAGE as the parent makes a window that can receive messages but takes no part in
    // searches or enumerations.
    HWND messageOnly = Create(&answers, HWND_MESSAGE, 0, L"UserFind Hidden", cls);
    HWND child = Create(&answers, top, WS_CHILD, L"UserFind Kid", cls);
    ASSERT_TRUE(top && messageOnly && child);

    struct Query {
        LPCWSTR className;
        LPCWSTR title;
        HWND expected;
    };
    const Query queries[] = {
        {L"userfindclass", nullptr, top},               // class names ignore case
        {nullptr, L"UserFind Top", top},
        {L"UserFindClass", L"UserFind Top", top},
        {L"UserFindClass", L"userfind top", nullptr},   // titles do not
        {nullptr, L"UserFind Hidden", nullptr},         // message-only
        {L"UserFindClass", L"UserFind Hidden", nullptr},
        {nullptr, L"UserFind Kid", nullptr},            // child
        {L"UserNoSuchClass", nullptr, nullptr},
    };
    // A null class or title matches anything, and when both are given both must match. The
    // messages built here name which of the two a row used.
    for (const Query& q : queries) {
        SCOPED_TRACE(testing::Message() << (q.className ? "class" : "-") << " / "
                                        << (q.title ? "title" : "-"));
        EXPECT_EQ(FindWindowW(q.className, q.title), q.expected);
    }

    std::vector<HWND> all;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    // Checks for membership and not for equality, since the enumeration covers top-level windows
    // whoever made them.
    EXPECT_NE(std::find(all.begin(), all.end(), top), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), messageOnly), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), child), all.end());

    // A message-only window is a full window otherwise.
    EXPECT_EQ(GetParent(messageOnly), nullptr);
    EXPECT_EQ(SendMessageW(messageOnly, WM_TEST, 41, 0), 42);

    DestroyWindow(messageOnly);
    DestroyWindow(top);
    EXPECT_EQ(FindWindowW(nullptr, L"UserFind Top"), nullptr);
}

// ===========================================================================
// Window data, subclassing, text, state
// ===========================================================================

WNDPROC g_subclassedOriginal = nullptr;
// Calls the replaced procedure first and adds to its answer. The Behavior returns 1 for WM_TEST,
// so a caller sees 1 + 10 = 11, which shows that both procedures ran.
LRESULT CALLBACK AddTenSubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT base = CallWindowProcW(g_subclassedOriginal, h, m, w, l);
    return m == WM_TEST ? base + 10 : base;
}

TEST_F(Windows, SubclassingReplacesTheProcedureForSendAndDispatch) {
    Behavior b{[](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) return 1;
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    // SetWindowLongPtrW returns the procedure it replaces. It has to be stored before the next
    // message arrives, because AddTenSubclass passes every message on to it.
    g_subclassedOriginal =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AddTenSubclass)));
    EXPECT_EQ(g_subclassedOriginal, BehaviorProc);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(AddTenSubclass));
    EXPECT_EQ(SendMessageW(hwnd, WM_TEST, 0, 0), 11);

    PostMessageW(hwnd, WM_TEST, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, hwnd, 0, 0));
    // Dispatch looks up the procedure the window has at that moment, so the posted message takes
    // the same path as the sent one.
    EXPECT_EQ(DispatchMessageW(&msg), 11);

    // Puts the first procedure back, and the answer drops to 1 again.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_subclassedOriginal));
    EXPECT_EQ(SendMessageW(hwnd, WM_TEST, 0, 0), 1);
    DestroyWindow(hwnd);
}

TEST_F(Windows, WindowLongsRoundTripAndReportBadIndexes) {
    // A plain class: the test behavior would keep its pointer in GWLP_USERDATA.
    LPCWSTR cls = RegisterTestClass(L"UserExtraClass", 2 * static_cast<int>(sizeof(LONG_PTR)), DefWindowProcW);
    HWND hwnd = Create(nullptr, nullptr, 0, L"", cls);
    // The three named indexes are fixed fields of a window. 0 and sizeof(LONG_PTR) are byte
    // offsets of the two values that fit in the extra bytes reserved above.
    const int indexes[] = {GWLP_USERDATA, GWLP_ID, GWL_EXSTYLE, 0, static_cast<int>(sizeof(LONG_PTR))};
    for (int index : indexes) {
        SCOPED_TRACE(index);
        // The first write makes the old value known, so that the second can be checked for
        // returning 5.
        SetWindowLongPtrW(hwnd, index, 5);
        EXPECT_EQ(SetWindowLongPtrW(hwnd, index, 7), 5);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, index), 7);
    }
    SetLastError(0);
    // The two values take up all the extra bytes, so the offset just behind them is the first
    // invalid one. The 0 returned is an error here and not a stored value.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 2 * static_cast<int>(sizeof(LONG_PTR))), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(GetWindowLongPtrW(nullptr, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(hwnd);
}

TEST_F(Windows, TitleGoesThroughWmSetTextAndIsTruncatedSafely) {
    int setTextSeen = 0;
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETTEXT) ++setTextSeen;
        return std::nullopt;
    }};
    HWND hwnd = Create(&b, nullptr, 0, L"first");
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
    ASSERT_TRUE(SetWindowTextW(hwnd, L"Hello world"));
    // One in all: the title given at creation did not come as a WM_SETTEXT, and SetWindowTextW
    // sent exactly one.
    EXPECT_EQ(setTextSeen, 1);

    wchar_t small[6];
    // The size includes the terminator, so a buffer of 6 receives five characters and a zero. The
    // return value counts characters alone.
    EXPECT_EQ(GetWindowTextW(hwnd, small, 6), 5);
    EXPECT_STREQ(small, L"Hello");
    wchar_t big[64];
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(big)), 11);
    EXPECT_STREQ(big, L"Hello world");
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 11);
    DestroyWindow(hwnd);
    // big still holds the old title, so the empty string below shows that a failed call writes a
    // terminator.
    EXPECT_EQ(GetWindowTextW(hwnd, big, 64), 0);
    EXPECT_STREQ(big, L"");
}

TEST_F(Windows, VisibilityEnablingAndPlacement) {
    EventLog log;
    std::vector<LPARAM> sizes;
    Behavior b{[&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        log.Add(h, m);
        if (m == WM_SIZE) sizes.push_back(l);
        return std::nullopt;
    }};
    HWND top = Create(&b);
    // The child has WS_VISIBLE from the start, but it is seen only if its parents are visible too.
    // It appears with top and disappears with it, without being shown or hidden itself.
    HWND child = Create(&b, top, WS_CHILD | WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(child)) << "a child of a hidden window is hidden";

    EXPECT_FALSE(ShowWindow(top, SW_SHOW));  // returns the previous visibility
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    // The second SW_SHOW changed nothing and so sent no message.
    EXPECT_EQ(log.Count(top, WM_SHOWWINDOW), 1);
    EXPECT_TRUE(IsWindowVisible(child));

    ShowWindow(top, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(top));
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(top));
    EXPECT_FALSE(IsZoomed(top));
    // The first restore undoes the minimising and returns to the maximised state; the second
    // undoes that. Minimised from normal, a window is back to normal after one restore.
    ShowWindow(top, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(top)) << "minimised from maximised, it is restored maximised";
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top) || IsZoomed(top));
    ShowWindow(top, SW_MINIMIZE);
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top) || IsZoomed(top));

    EXPECT_FALSE(EnableWindow(top, FALSE));  // returns whether it was disabled
    EXPECT_FALSE(IsWindowEnabled(top));
    EXPECT_TRUE(EnableWindow(top, TRUE));
    EXPECT_TRUE(IsWindowEnabled(top));
    // One message for disabling and one for enabling.
    EXPECT_EQ(log.Count(top, WM_ENABLE), 2);

    ASSERT_TRUE(MoveWindow(top, 10, 20, 300, 200, TRUE));
    ASSERT_TRUE(MoveWindow(child, 5, 6, 50, 40, FALSE));
    RECT r;
    GetWindowRect(top, &r);
    // MoveWindow takes a width and a height while RECT holds edges: 10 + 300 = 310 and 20 + 200 =
    // 220.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{10, 20, 310, 220}));
    GetClientRect(top, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 300, 200}));
    GetWindowRect(child, &r);  // screen coordinates
    // The child's position counts from its parent: 10 + 5 = 15 and 20 + 6 = 26, then 50 and 40
    // more for the far edges. No frame adds to it, as window and client area have the same size.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{15, 26, 65, 66}));
    ASSERT_FALSE(sizes.empty());
    // The first WM_SIZE in the log belongs to the move of top, with the width in the low word and
    // the height in the high word. The changes of state before it logged none.
    EXPECT_EQ(sizes.front(), MAKELPARAM(300, 200));

    // The zeros for position and size are ignored because of the two flags. The call changes the
    // topmost style alone.
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.right, 310) << "SWP_NOMOVE | SWP_NOSIZE keep the rectangle";

    // A saved placement brings back both the rectangle and the maximised state.
    ShowWindow(top, SW_MAXIMIZE);
    WINDOWPLACEMENT saved{};
    // length tells the call which structure it is filling, so it is set beforehand.
    saved.length = sizeof saved;
    ASSERT_TRUE(GetWindowPlacement(top, &saved));
    EXPECT_EQ(saved.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    // Leaves the maximised state, and the next call moves the window elsewhere, so
    // SetWindowPlacement has both a state and a rectangle to bring back.
    ShowWindow(top, SW_SHOWDEFAULT);
    SetWindowPos(top, HWND_TOPMOST, -4, -4, 1000, 800, 0);
    EXPECT_FALSE(IsZoomed(top));
    ASSERT_TRUE(SetWindowPlacement(top, &saved));
    EXPECT_TRUE(IsZoomed(top));
    GetWindowRect(top, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{10, 20, 310, 220}));
    WINDOWPLACEMENT childPlace{};
    ASSERT_TRUE(GetWindowPlacement(child, &childPlace));
    EXPECT_EQ(childPlace.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ((std::vector<LONG>{5, 6, 55, 46}),
              (std::vector<LONG>{childPlace.rcNormalPosition.left, childPlace.rcNormalPosition.top,
                                 childPlace.rcNormalPosition.right, childPlace.rcNormalPosition.bottom}))
        << "a child's placement is relative to its parent";
    // An owned pop-up is a top-level window: its placement is in screen
    // coordinates, and a round trip leaves it where it was.
    HWND popup = Create(&b, top, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(MoveWindow(popup, 300, 200, 120, 80, FALSE));
    WINDOWPLACEMENT popupPlace{};
    ASSERT_TRUE(GetWindowPlacement(popup, &popupPlace));
    // 300 + 120 = 420 and 200 + 80 = 280. The owner's own position, 10 and 20, is not taken off.
    EXPECT_EQ((std::vector<LONG>{300, 200, 420, 280}),
              (std::vector<LONG>{popupPlace.rcNormalPosition.left, popupPlace.rcNormalPosition.top,
                                 popupPlace.rcNormalPosition.right, popupPlace.rcNormalPosition.bottom}));
    ASSERT_TRUE(SetWindowPlacement(popup, &popupPlace));
    GetWindowRect(popup, &r);
    EXPECT_EQ((std::vector<LONG>{300, 200, 420, 280}), (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));
    EXPECT_FALSE(GetWindowPlacement(top, nullptr));

    ShowWindow(top, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));
    DestroyWindow(top);
}

TEST_F(Windows, FocusAndActivationFollowTheWindows) {
    EventLog log;
    Behavior b{[&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETFOCUS || m == WM_KILLFOCUS) log.Add(h, m);
        return std::nullopt;
    }};
    // Clears any focus this thread still has, as the first SetFocus below is expected to report no
    // previous window.
    SetFocus(nullptr);
    HWND top = Create(&b);
    HWND a = Create(&b, top, WS_CHILD);
    HWND other = Create(&b);

    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(GetActiveWindow(), top) << "focus activates the top-level window";
    EXPECT_EQ(SetFocus(other), a);
    // The window that loses the focus hears of it before the new one does. The first WM_SETFOCUS
    // has no WM_KILLFOCUS before it because nothing had the focus.
    EXPECT_EQ(log.Events(), (std::vector<std::pair<HWND, UINT>>{
                                {a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {other, WM_SETFOCUS}}));

    EXPECT_TRUE(SetForegroundWindow(top));
    EXPECT_EQ(GetForegroundWindow(), top);
    DestroyWindow(other);
    EXPECT_EQ(GetFocus(), nullptr) << "a destroyed window loses the focus";
    DestroyWindow(top);
    // The foreground window was top. With it destroyed, no window takes its place.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(Windows, RegisteredMessagesAreStableAndCaseInsensitive) {
    UINT a = RegisterWindowMessageW(L"UserTest.Registered");
    // Registered messages lie between 0xC000 and 0xFFFF, apart from the WM_APP values used
    // elsewhere here.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(L"usertest.REGISTERED"), a);
    UINT b = RegisterWindowMessageW(L"UserTest.Other");
    EXPECT_NE(b, a);
    EXPECT_GE(b, 0xC000u);
    UINT fromThread = 0;
    // The temporary Worker is joined within the same statement, so fromThread is complete when it
    // is read. The same number from another thread shows that names are shared by the process.
    Worker([&] { fromThread = RegisterWindowMessageW(L"USERTEST.registered"); }).Join();
    EXPECT_EQ(fromThread, a);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(Windows, WindowsBelongToTheirCreatingThreadAndDieWithIt) {
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<DWORD> creator{0};
    // created tells this thread that the handle and the thread id are filled in. release then
    // keeps the worker alive, with its window and queue, until the checks on the living window are
    // done.
    std::latch created(1), release(1);
    Worker worker([&] {
        creator = GetCurrentThreadId();
        hwnd = Create(nullptr, nullptr, 0, L"UserTest Owned By Worker");
        created.count_down();
        release.wait();
    });
    created.wait();
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), creator.load());
    EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
    EXPECT_EQ(FindWindowW(nullptr, L"UserTest Owned By Worker"), hwnd.load());
    // Creating a window gave the worker a message queue, so the post is accepted although the
    // worker does not pump.
    EXPECT_TRUE(PostThreadMessageW(creator, WM_TEST, 0, 0));
    release.count_down();
    worker.Join();

    // The worker ended without calling DestroyWindow, and its window, its title and its queue are
    // gone all the same.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FindWindowW(nullptr, L"UserTest Owned By Worker"), nullptr);
    EXPECT_FALSE(PostMessageW(hwnd, WM_TEST, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(creator, WM_TEST, 0, 0)) << "the queue went with the thread";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

// A window that records its lifecycle messages with the thread they ran on,
// and ends its thread's loop once it has its WM_NCDESTROY.
struct ThreadLog {
    std::mutex mutex;
    std::vector<std::tuple<HWND, UINT, DWORD>> events;
    // Runs inside the window procedure, so the id stored is that of the thread handling the
    // message.
    void Add(HWND h, UINT m) {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(h, m, GetCurrentThreadId());
    }
    std::vector<std::tuple<HWND, UINT, DWORD>> Of(HWND h) {
        // Copies the matching events under the lock, which keeps the result usable while other
        // threads go on logging.
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::tuple<HWND, UINT, DWORD>> out;
        for (auto& e : events)
            if (std::get<0>(e) == h) out.push_back(e);
        return out;
    }
    int Position(HWND h, UINT m) {
        std::lock_guard<std::mutex> lock(mutex);
        // Finds the first matching event. The index counts across all windows and threads, which
        // makes it a common order for both.
        for (size_t i = 0; i < events.size(); ++i)
            if (std::get<0>(events[i]) == h && std::get<1>(events[i]) == m) return static_cast<int>(i);
        return -1;
    }
};

// Logs the two destroy messages and leaves the rest to the default. quitOnNcDestroy is for a
// window whose thread runs a message loop: PostQuitMessage acts on the calling thread, which is
// the one that owns the window.
Behavior ThreadLogger(ThreadLog& log, bool quitOnNcDestroy = false) {
    return Behavior{[&log, quitOnNcDestroy](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY || m == WM_NCDESTROY) log.Add(h, m);
        if (m == WM_DESTROY) {
            // At WM_DESTROY the handle must still be valid on the window's own thread, even when
            // another thread began the destruction.
            EXPECT_TRUE(IsWindow(h));
        }
        if (m == WM_NCDESTROY && quitOnNcDestroy) PostQuitMessage(0);
        return std::nullopt;
    }};
}

TEST_F(Windows, AChildOfAnotherThreadGetsItsDestroyMessagesOnItsOwnThreadWithItsParent) {
    ThreadLog log;
    Behavior parentBehavior = ThreadLogger(log);
    // Only the child ends the loop. Its WM_NCDESTROY comes after the grandchild's, so no message
    // to either window is still outstanding when the worker stops pumping.
    Behavior childBehavior = ThreadLogger(log, true);
    Behavior grandchildBehavior = ThreadLogger(log);
    HWND parent = Create(&parentBehavior);
    std::promise<std::pair<HWND, HWND>> created;
    std::atomic<DWORD> childThread{0};
    Worker worker([&] {
        // Stored before the promise is fulfilled, so this thread reads the final value after get
        // returns.
        childThread = GetCurrentThreadId();
        HWND child = Create(&childBehavior, parent, WS_CHILD);
        HWND grandchild = Create(&grandchildBehavior, child, WS_CHILD);
        created.set_value({child, grandchild});
        MSG msg;  // runs until the child's WM_NCDESTROY ends it
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    auto [child, grandchild] = created.get_future().get();
    ASSERT_TRUE(child && grandchild);
    ASSERT_EQ(GetParent(child), parent);

    // The messages for child and grandchild are handled by the worker's loop while this call waits
    // for them. Without that loop the call could not finish in this way.
    ASSERT_TRUE(DestroyWindow(parent));
    // Gone when DestroyWindow returns, each message handled once, on the
    // thread that created the window.
    const DWORD self = GetCurrentThreadId();
    for (auto [h, thread] : {std::pair{parent, self}, std::pair{child, childThread.load()},
                             std::pair{grandchild, childThread.load()}}) {
        EXPECT_FALSE(IsWindow(h));
        auto events = log.Of(h);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(std::get<1>(events[0]), static_cast<UINT>(WM_DESTROY));
        EXPECT_EQ(std::get<1>(events[1]), static_cast<UINT>(WM_NCDESTROY));
        EXPECT_EQ(std::get<2>(events[0]), thread);
        EXPECT_EQ(std::get<2>(events[1]), thread);
    }
    // The order of a tree of one thread.
    EXPECT_LT(log.Position(parent, WM_DESTROY), log.Position(child, WM_DESTROY));
    EXPECT_LT(log.Position(child, WM_DESTROY), log.Position(grandchild, WM_DESTROY));
    EXPECT_LT(log.Position(grandchild, WM_DESTROY), log.Position(grandchild, WM_NCDESTROY));
    EXPECT_LT(log.Position(grandchild, WM_NCDESTROY), log.Position(child, WM_NCDESTROY));
    // The parent's WM_NCDESTROY comes last, although two threads took part in the destruction.
    EXPECT_LT(log.Position(child, WM_NCDESTROY), log.Position(parent, WM_NCDESTROY));
    worker.Join();
}

TEST_F(Windows, AChildOfAnotherThreadIsDestroyedOnItsOwnThreadWhenItsParentsThreadEnds) {
    ThreadLog log;
    Behavior parentBehavior = ThreadLogger(log);
    Behavior childBehavior = ThreadLogger(log);
    // The two promises hand over in both directions: the parent must exist before this thread
    // creates a child in it, and the child must exist before the worker may end.
    std::promise<HWND> parentMade;
    std::promise<void> childMade;
    Worker worker([&] {
        parentMade.set_value(Create(&parentBehavior, nullptr, 0, L"UserTest Parent Of Dying Thread"));
        childMade.get_future().wait();
    });  // ends without destroying its window
    HWND parent = parentMade.get_future().get();
    HWND child = Create(&childBehavior, parent, WS_CHILD | WS_VISIBLE, L"UserTest Orphan");
    ASSERT_TRUE(parent && child);
    childMade.set_value();
    worker.Join();

    EXPECT_FALSE(IsWindow(parent));
    EXPECT_TRUE(log.Of(parent).empty()) << "no procedure runs on an ended thread";
    // Until this thread waits for messages, the child waits for its end
    // without a dead parent, and is nobody's top-level window.
    ASSERT_TRUE(IsWindow(child));
    // The parent is already gone, but the child does not become a top-level window: it has no
    // parent to report, cannot be found by its title and is not visible.
    EXPECT_EQ(GetParent(child), nullptr);
    EXPECT_EQ(GetAncestor(child, GA_PARENT), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, L"UserTest Orphan"), nullptr);
    EXPECT_FALSE(IsWindowVisible(child));
    MSG msg;
    // The look at the queue is what carries out the pending destruction, on the thread that owns
    // the child. PM_NOREMOVE does not hold it back.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_FALSE(IsWindow(child));
    auto events = log.Of(child);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<1>(events[0]), static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(std::get<1>(events[1]), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(std::get<2>(events[1]), GetCurrentThreadId());
}

// ===========================================================================
// Posted messages
// ===========================================================================

TEST_F(PostedMessages, PostedMessagesComeOutInOrder) {
    HWND hwnd = Create(nullptr);
    // wParam carries the running number that proves the order. Every third message goes to the
    // thread and the code cycles through seven values, so sorting by window or by message would be
    // noticed.
    for (WPARAM i = 0; i < 100; ++i) {
        HWND target = (i % 3 == 0) ? nullptr : hwnd;  // thread messages interleaved
        ASSERT_TRUE(PostMessageW(target, WM_APP + 10 + static_cast<UINT>(i % 7), i, 0));
    }
    MSG msg;
    for (WPARAM i = 0; i < 100; ++i) {
        ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.wParam, i);
        EXPECT_EQ(msg.message, WM_APP + 10 + static_cast<UINT>(i % 7));
        EXPECT_EQ(msg.hwnd, (i % 3 == 0) ? nullptr : hwnd);
    }
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hwnd);
}

TEST_F(PostedMessages, FiltersTakeMatchingMessagesAndKeepTheRestInOrder) {
    HWND a = Create(nullptr);
    HWND b = Create(nullptr);
    struct Posted {
        HWND hwnd;
        UINT message;
    };
    const Posted queue[] = {{a, WM_APP + 1}, {b, WM_APP + 2}, {nullptr, WM_APP + 3}, {a, WM_APP + 4}};
    struct Case {
        const char* name;
        HWND hwnd;
        UINT min, max;
        std::vector<UINT> taken, rest;
    };
    // A min and max of 0 mean no limit on the message. The window value -1 selects messages that
    // were posted without a window, whereas null takes everything for this thread.
    const Case cases[] = {
        {"by window", a, 0, 0, {WM_APP + 1, WM_APP + 4}, {WM_APP + 2, WM_APP + 3}},
        {"by range", nullptr, WM_APP + 2, WM_APP + 3, {WM_APP + 2, WM_APP + 3}, {WM_APP + 1, WM_APP + 4}},
        {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, {WM_APP + 3},
         {WM_APP + 1, WM_APP + 2, WM_APP + 4}},
        {"window and range", a, WM_APP + 2, WM_APP + 9, {WM_APP + 4}, {WM_APP + 1, WM_APP + 2, WM_APP + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Posted& p : queue) PostMessageW(p.hwnd, p.message, 0, 0);
        MSG msg;
        // taken uses the filter of the row, then rest empties the queue without one. Together they
        // account for all four posts and leave nothing for the next row.
        std::vector<UINT> taken, rest;
        while (PeekMessageW(&msg, c.hwnd, c.min, c.max, PM_REMOVE)) taken.push_back(msg.message);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(rest, c.rest);
    }
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(PostedMessages, PeekWithoutRemoveLeavesTheMessage) {
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostMessageW(nullptr, WM_TEST, 1, 0);
    PostMessageW(nullptr, WM_TEST, 2, 0);
    // Two looks see the same first message, so neither of them moved the queue on.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.wParam, 1u);
    }
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PostedMessages, QuitComesAfterThePostedMessagesAndOnlyOnce) {
    PostMessageW(nullptr, WM_TEST, 1, 0);
    // The quit request waits until no posted message is left. The loop below therefore delivers 1
    // and 2, and then GetMessageW returns 0 with the exit code 7 in wParam.
    PostQuitMessage(7);
    PostMessageW(nullptr, WM_TEST, 2, 0);  // posted after the quit request, still delivered first
    MSG msg;
    std::vector<WPARAM> delivered;
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) delivered.push_back(msg.wParam);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(delivered, (std::vector<WPARAM>{1, 2}));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is delivered once";
}

TEST_F(PostedMessages, MessagesForADestroyedWindowAreDropped) {
    int calls = 0;
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) ++calls;
        return std::nullopt;
    }};
    HWND doomed = Create(&b);
    HWND survivor = Create(&b);
    PostMessageW(doomed, WM_TEST, 1, 0);
    PostMessageW(survivor, WM_TEST, 2, 0);
    // Copied out of the queue without removing it, so that a message naming a dead window can be
    // dispatched later on.
    MSG stale;
    ASSERT_TRUE(PeekMessageW(&stale, doomed, 0, 0, PM_NOREMOVE));
    DestroyWindow(doomed);

    MSG msg;
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    // The message for doomed was posted first, yet the survivor's comes out first: the other left
    // the queue with its window.
    EXPECT_EQ(msg.hwnd, survivor);
    EXPECT_EQ(DispatchMessageW(&stale), 0);
    EXPECT_EQ(calls, 0) << "no procedure call for a dead window";
    // A filter naming a dead window gives -1, not the 0 that means WM_QUIT. This is why the loops
    // in these tests compare with 0 and do not treat the result as a plain truth value.
    EXPECT_EQ(GetMessageW(&msg, doomed, 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(survivor);
}

TEST_F(PostedMessages, ThreadMessagesAndWaitMessageAcrossThreads) {
    std::atomic<DWORD> workerId{0};
    std::latch queueMade(1);
    std::vector<WPARAM> received;
    Worker worker([&] {
        MSG msg;
        // A thread can be posted to once it has a queue. The latch is released after this call, so
        // the first PostThreadMessageW finds one.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        workerId = GetCurrentThreadId();
        queueMade.count_down();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            EXPECT_EQ(msg.hwnd, nullptr);
            received.push_back(msg.wParam);
        }
    });
    queueMade.wait();
    EXPECT_TRUE(PostThreadMessageW(workerId, WM_TEST, 1, 0));
    EXPECT_TRUE(PostThreadMessageW(workerId, WM_TEST, 2, 0));
    // WM_QUIT posted like any other message also ends the loop, after the two messages in front of
    // it.
    EXPECT_TRUE(PostThreadMessageW(workerId, WM_QUIT, 0, 0));
    worker.Join();
    EXPECT_EQ(received, (std::vector<WPARAM>{1, 2}));

    EXPECT_FALSE(PostThreadMessageW(0, WM_TEST, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    // The post comes once this thread sleeps in WaitMessage.
    DWORD self = GetCurrentThreadId();
    const pid_t selfTid = ThisThreadTid();
    Worker poster([&] {
        // Waiting for the sleep makes sure that the post has to wake WaitMessage and is not simply
        // found there when the call begins.
        EXPECT_TRUE(WaitUntilAsleep(selfTid));
        PostThreadMessageW(self, WM_TEST, 3, 0);
    });
    MSG probe;
    PeekMessageW(&probe, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(WaitMessage());
    EXPECT_TRUE(PeekMessageW(&probe, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(probe.wParam, 3u);
    poster.Join();
}

TEST_F(PostedMessages, DispatchReturnsTheProcedureResult) {
    Behavior b{[](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) return static_cast<LRESULT>(w * 3);
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    PostMessageW(hwnd, WM_TEST, 5, 0);
    MSG msg;
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    // Nothing is translated: WM_TEST is not a keyboard message.
    EXPECT_FALSE(TranslateMessage(&msg));
    EXPECT_EQ(DispatchMessageW(&msg), 15);
    DestroyWindow(hwnd);
}

TEST_F(PostedMessages, AFullQueueRefusesPostsWithNotEnoughQuotaUntilItDrains) {
    // A count of messages, which hides the time limit of the same name inside this test.
    constexpr int kLimit = 10000;  // as Windows
    HWND hwnd = Create(nullptr);
    HWND other = Create(nullptr);
    const DWORD self = GetCurrentThreadId();
    // Window and thread messages share the one queue and its limit.
    for (int i = 0; i < kLimit; ++i) {
        // Even numbers go to the thread, 1 of every 4 to hwnd and 3 of every 4 to other. Of 10000
        // posts that makes 5000, 2500 and 2500.
        BOOL ok = (i % 2) ? PostMessageW(i % 4 == 1 ? hwnd : other, WM_TEST, static_cast<WPARAM>(i), 0)
                          : PostThreadMessageW(self, WM_TEST, static_cast<WPARAM>(i), 0);
        ASSERT_TRUE(ok) << "post " << i;
    }
    // Every way of posting is refused, from this thread and from another one
    // (as an I/O thread posting to a UI thread that stopped pumping).
    struct Refused {
        const char* how;
        std::function<BOOL()> post;
    };
    const Refused cases[] = {
        {"PostMessageW to a window", [&] { return PostMessageW(hwnd, WM_TEST, 0, 0); }},
        {"PostMessageW to the thread", [&] { return PostMessageW(nullptr, WM_TEST, 0, 0); }},
        {"PostThreadMessageW", [&] { return PostThreadMessageW(self, WM_TEST, 0, 0); }},
        {"PostMessageW from another thread", [&] {
             BOOL r = TRUE;
             DWORD error = 0;
             // The error arises on the worker's thread. It is carried over and set again on this
             // one, so the loop below can check all four ways alike.
             Worker([&] {
                 r = PostMessageW(hwnd, WM_TEST, 0, 0);
                 error = GetLastError();
             }).Join();
             SetLastError(error);
             return r;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SetLastError(0);
        EXPECT_FALSE(c.post());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    }
    // What is not a posted message still comes through.
    EXPECT_EQ(SendMessageW(hwnd, WM_NULL, 0, 0), 0);
    EXPECT_TRUE(IsWindow(hwnd));

    // One message taken out makes room for exactly one.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u) << "the oldest first";
    EXPECT_TRUE(PostThreadMessageW(self, WM_TEST, kLimit, 0));
    EXPECT_FALSE(PostThreadMessageW(self, WM_TEST, 0, 0));
    // A destroyed window's messages leave the queue with it.
    DestroyWindow(other);
    EXPECT_TRUE(PostMessageW(hwnd, WM_TEST, kLimit + 1, 0));

    int left = 0;
    WPARAM last = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_NE(msg.hwnd, other);
        last = msg.wParam;
        ++left;
    }
    // 10000 posts, less the one removed, plus the one that took its place, less the 2500 of the
    // destroyed window, plus the last one: 7501.
    EXPECT_EQ(left, kLimit - kLimit / 4 + 1) << "refused posts queued nothing";
    EXPECT_EQ(last, static_cast<WPARAM>(kLimit + 1));
    DestroyWindow(hwnd);
}

// ===========================================================================
// Sent messages across threads
// ===========================================================================

TEST_F(SentMessages, CrossThreadSendRunsOnTheOwnerAndReturnsItsResult) {
    DWORD ranOn = 0;
    // Each flag starts as the opposite of what is expected, so a handler that did not run cannot
    // pass the test.
    BOOL inSendCross = FALSE, inSendSame = TRUE;
    Behavior b{[&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) {
            ranOn = GetCurrentThreadId();
            (w == 0 ? inSendSame : inSendCross) = InSendMessage();
            return static_cast<LRESULT>(w * 2);
        }
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    // A send within one thread is a direct call of the procedure. wParam 0 selects the flag for
    // this case.
    EXPECT_EQ(SendMessageW(hwnd, WM_TEST, 0, 0), 0);
    EXPECT_FALSE(inSendSame);

    std::atomic<bool> done{false};
    LRESULT result = 0;
    Worker worker([&] {
        result = SendMessageW(hwnd, WM_TEST, 21, 0);
        done = true;
    });
    // The send from the worker is handled while this thread pumps. Joining straight away would
    // leave both threads waiting for each other.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.Join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    EXPECT_TRUE(inSendCross);
    // The state ends with the handler and does not stay with the thread.
    EXPECT_FALSE(InSendMessage());
    DestroyWindow(hwnd);
}

TEST_F(SentMessages, BlockedSendersAreServedWhileTheOwnerRunsANestedModalLoop) {
    std::atomic<bool> inModal{false};
    bool pingSeenInModal = false;
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_OPEN_MODAL) {  // e.g. a dialog opened by a message sent from a worker
            inModal = true;
            MSG msg;
            // The nested loop runs inside the handler of a sent message, so the opener stays
            // blocked until it ends. GetMessageW itself serves the sends that arrive meanwhile.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (msg.message == WM_END_MODAL) break;
                DispatchMessageW(&msg);
            }
            inModal = false;
            return 9;
        }
        if (m == WM_PING) {
            pingSeenInModal = inModal;
            return 5;
        }
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    LRESULT modalResult = 0, pingResult = 0;
    std::atomic<bool> opener{false};
    Worker openerThread([&] {
        modalResult = SendMessageW(hwnd, WM_OPEN_MODAL, 0, 0);
        opener = true;
    });
    Worker pinger([&] {
        // Sends the ping only once the handler is inside its loop. The message that ends the loop
        // is posted after the answer, so the ping is certain to be served within it.
        ASSERT_TRUE(WaitFlag(inModal));
        pingResult = SendMessageW(hwnd, WM_PING, 0, 0);  // the owner is deep in the modal loop
        PostMessageW(hwnd, WM_END_MODAL, 0, 0);
    });
    // One pass through this call holds the whole exchange: it takes up the opener's send, runs the
    // nested loop in it, and then returns 9 to the opener.
    ASSERT_TRUE(PumpUntil([&] { return opener.load(); }));
    pinger.Join();
    openerThread.Join();
    EXPECT_EQ(pingResult, 5);
    EXPECT_TRUE(pingSeenInModal);
    EXPECT_EQ(modalResult, 9);
    DestroyWindow(hwnd);
}

TEST_F(SentMessages, ThreadsSendingToEachOtherDoNotDeadlock) {
    // Thread A (this one) and thread B each own a window.
    std::atomic<HWND> windowB{nullptr};
    std::latch createdB(1);
    std::atomic<bool> stopB{false};
    HWND windowA = nullptr;
    Behavior behaviorA{[](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) return static_cast<LRESULT>(w + 1);
        return std::nullopt;
    }};
    Behavior behaviorB{[&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) return static_cast<LRESULT>(w + 1);
        // The owner of A is waiting for the answer to this very message. A has to handle 3 while
        // it waits and return 4, and 4 + 4 gives the 8 that is expected there.
        if (m == WM_PING) return SendMessageW(windowA, WM_TEST, 3, 0) + 4;  // back to A, which is blocked
        return std::nullopt;
    }};
    windowA = Create(&behaviorA);
    constexpr int kRounds = 100;
    // A meeting point for both threads. Each adds one per round and waits for 2 * round, so
    // neither starts a round before the other has finished the last one.
    std::atomic<int> arrived{0};
    int failuresB = 0;
    Worker threadB([&] {
        windowB = Create(&behaviorB);
        createdB.count_down();
        PumpUntil([&] { return stopB.load(); });
        // Both threads send at the same moment, round after round; waiting
        // for the other side pumps, since a send to us may still be queued.
        for (int round = 1; round <= kRounds; ++round) {
            ++arrived;
            PumpUntil([&] { return arrived.load() >= 2 * round; });
            if (SendMessageW(windowA, WM_TEST, static_cast<WPARAM>(round), 0) != round + 1) ++failuresB;
        }
        // One more meeting after the last round: 2 * 100 + 2 = 202. Until both have arrived each
        // goes on pumping, so the final send of the slower thread is answered before a window is
        // destroyed.
        ++arrived;
        PumpUntil([&] { return arrived.load() >= 2 * kRounds + 2; });
        DestroyWindow(windowB);
    });
    createdB.wait();

    EXPECT_EQ(SendMessageW(windowB, WM_PING, 0, 0), 8) << "nested send back to the blocked sender";

    // Ends B's first pump, so that it joins the rounds after the nested send has been tested.
    stopB = true;
    int failuresA = 0;
    for (int round = 1; round <= kRounds; ++round) {
        ++arrived;
        ASSERT_TRUE(PumpUntil([&] { return arrived.load() >= 2 * round; }));
        if (SendMessageW(windowB, WM_TEST, static_cast<WPARAM>(round), 0) != round + 1) ++failuresA;
    }
    ++arrived;
    ASSERT_TRUE(PumpUntil([&] { return arrived.load() >= 2 * kRounds + 2; }));
    threadB.Join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    DestroyWindow(windowA);
}

TEST_F(SentMessages, SendToAWindowThatVanishesReturnsZeroWithoutHanging) {
    // The owner never handles the message: either it destroys the window or
    // its thread ends. The handler would answer 99.
    enum class Fate { Destroyed, ThreadEnds };
    for (Fate fate : {Fate::Destroyed, Fate::ThreadEnds}) {
        SCOPED_TRACE(fate == Fate::Destroyed ? "window destroyed" : "owner thread ends");
        std::atomic<bool> handled{false};
        Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_TEST) {
                handled = true;
                return 99;
            }
            return std::nullopt;
        }};
        std::atomic<HWND> hwnd{nullptr};
        std::atomic<bool> finish{false}, senderDone{false};
        // Written by the owner before it ends and read after the join, so it needs no atomic.
        bool releasedBeforeOwnerWaited = false;
        std::latch created(1);
        Worker owner([&] {
            hwnd = Create(&b);
            created.count_down();
            // Keeps the send pending: without pumping, the owner cannot take it up before the
            // window or the thread goes.
            WaitFlag(finish);  // busy elsewhere, not pumping
            if (fate == Fate::Destroyed) {
                DestroyWindow(hwnd);
                // Still not pumping and still alive: the destruction itself
                // must release the sender.
                releasedBeforeOwnerWaited = WaitFlag(senderDone, 5s);
            }
        });
        created.wait();
        std::atomic<pid_t> senderTid{0};
        std::latch sending(1);
        // Starts at -1, so that a result of 0 is known to come from the call.
        LRESULT result = -1;
        Worker sender([&] {
            // Stored before the latch opens, as the other thread uses it to watch for the moment
            // this one falls asleep in the send.
            senderTid = ThisThreadTid();
            sending.count_down();
            result = SendMessageW(hwnd, WM_TEST, 0, 0);
            senderDone = true;
        });
        sending.wait();
        EXPECT_TRUE(WaitUntilAsleep(senderTid));  // the send waits in the owner's queue
        finish = true;
        // The sender is joined first and must return by itself, from the destruction in one case
        // and from the end of the owner's thread in the other.
        sender.Join();
        owner.Join();
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(handled);
        if (fate == Fate::Destroyed) {
            EXPECT_TRUE(releasedBeforeOwnerWaited);
        }
        EXPECT_FALSE(IsWindow(hwnd));
        // Now the handle is dead from the start, and the send gives 0 without waiting for anyone.
        EXPECT_EQ(SendMessageW(hwnd, WM_TEST, 0, 0), 0);
    }
}

TEST_F(SentMessages, SendMessageTimeout) {
    std::atomic<int> calls{0};
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) {
            ++calls;
            return 77;
        }
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);

    // Owner busy: the sender gives up after its time-out and the message is dropped.
    DWORD_PTR value = 1;
    LRESULT ok = 1;
    DWORD error = 0;
    std::chrono::milliseconds waited{};
    std::atomic<bool> done{false};
    Worker impatient([&] {
        auto start = Clock::now();
        ok = SendMessageTimeoutW(hwnd, WM_TEST, 0, 0, SMTO_NORMAL, 100, &value);
        error = GetLastError();
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        done = true;
    });
    // WaitFlag does not pump, so the owner is busy for the full 100 ms and beyond.
    ASSERT_TRUE(WaitFlag(done));
    impatient.Join();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
    // Allows 5 ms less than the time-out asked for, so that rounding between clocks does not fail
    // the test.
    EXPECT_GE(waited.count(), 95);
    // Gives the abandoned message a chance to be handled. It must have been withdrawn, because its
    // sender no longer waits for the answer.
    PumpFor(20ms);
    EXPECT_EQ(calls, 0) << "a timed-out message is not handled later";

    // Owner pumping: the result comes back.
    done = false;
    Worker patient([&] {
        ok = SendMessageTimeoutW(hwnd, WM_TEST, 0, 0, SMTO_NORMAL, 10000, &value);
        done = true;
    });
    // The same call succeeds now that the owner pumps. The return value reports success, while the
    // handler's 77 arrives through the pointer.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    patient.Join();
    EXPECT_NE(ok, 0);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(calls, 1);

    DestroyWindow(hwnd);
    EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_TEST, 0, 0, SMTO_NORMAL, 100, &value), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(SentMessages, ConcurrentSendsWhileTheWindowIsDestroyed) {
    std::atomic<int> handled{0};
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) {
            ++handled;
            return 1;
        }
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    constexpr int kWorkers = 4, kSends = 200;
    std::atomic<int> finished{0}, answered{0};
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.push_back(std::make_unique<Worker>([&] {
            for (int n = 0; n < kSends; ++n) {
                LRESULT r = SendMessageW(hwnd, WM_TEST, 0, 0);
                // 1 is the handler's answer and 0 means that the window was gone. Any other value
                // would be an answer that belongs to no send of this test.
                EXPECT_TRUE(r == 0 || r == 1);
                answered += static_cast<int>(r);
                PostMessageW(hwnd, WM_PING, 0, 0);  // may fail once the window is gone
            }
            ++finished;
        }));
    }
    // Destroys the window after at least 400 of the 800 sends, while the four threads are still
    // sending, so some sends meet it alive, some dying and some dead.
    ASSERT_TRUE(PumpUntil([&] { return handled.load() >= kWorkers * kSends / 2; }));
    DestroyWindow(hwnd);
    ASSERT_TRUE(PumpUntil([&] { return finished.load() == kWorkers; }));
    for (auto& w : workers) w->Join();
    // Each handled send adds 1 on both sides. A send that was handled but whose sender got 0, or
    // the other way round, would make the sums differ.
    EXPECT_EQ(answered.load(), handled.load()) << "every handled send got its answer, the rest got 0";
}

TEST_F(SentMessages, NoHandOffIsLostWhateverTheGapBeforeIt) {
    // A window thread that handled a send waits for the next one spinning
    // for a moment, then parked; a sender waits for its answer the same way.
    // Gaps below, around and past that moment put every message (sends, and
    // the posts that follow them) at each point of those waits: as they
    // spin, as a spin gives up, and while parked.
    std::atomic<int> handledSends{0}, handledPosts{0};
    Behavior b{[&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) {
            ++handledSends;
            return static_cast<LRESULT>(w + 1);
        }
        if (m == WM_PING) ++handledPosts;
        if (m == WM_DONE) PostQuitMessage(0);
        return std::nullopt;
    }};
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<pid_t> windowTid{0};
    std::latch created(1);
    Worker window([&] {
        hwnd = Create(&b);
        windowTid = ThisThreadTid();
        created.count_down();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(hwnd);
    });
    created.wait();

    struct Gap {
        std::chrono::microseconds length;
        int rounds;
    };
    // The gaps run from none to 2 ms. The short ones get more rounds, as they cost little and the
    // critical moment is narrow.
    const Gap gaps[] = {{0us, 2000}, {5us, 1000}, {70us, 500}, {90us, 500}, {300us, 100}, {2000us, 50}};
    int expected = 0, wrong = 0, timedOut = 0;
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(std::to_string(gap.length.count()) + " us between messages");
        for (int i = 0; i < gap.rounds; ++i) {
            // Busy, not asleep: the gap must be this long, not a timer's slack longer.
            for (auto until = Clock::now() + gap.length; Clock::now() < until;) {
            }
            DWORD_PTR answer = 0;
            // The send uses a time-out of 10 seconds, so a lost wake-up is counted and reported
            // instead of blocking the test for good. The answer must be i + 1, which ties each
            // reply to its own send.
            if (!SendMessageTimeoutW(hwnd, WM_TEST, static_cast<WPARAM>(i), 0, SMTO_NORMAL, 10000, &answer))
                ++timedOut;
            else if (answer != static_cast<DWORD_PTR>(i + 1))
                ++wrong;
            // Follows the answer at once, which finds the window's thread just as it begins to
            // wait again.
            PostMessageW(hwnd, WM_PING, 0, 0);
            ++expected;
        }
    }
    EXPECT_EQ(timedOut, 0) << "a send whose wake-up was lost";
    EXPECT_EQ(wrong, 0);
    // Once the messages stop, the window's thread stops spinning and sleeps.
    EXPECT_TRUE(WaitUntilAsleep(windowTid));
    // Posted behind all the pings, so it ends the loop after every one of them has been counted.
    PostMessageW(hwnd, WM_DONE, 0, 0);
    window.Join();
    EXPECT_EQ(handledSends.load(), expected);
    // Each round made one send and one post, so both counters end at the same number.
    EXPECT_EQ(handledPosts.load(), expected);
}

// Sent messages go before posted ones, but a call takes only the sends that
// were already waiting when it began: threads that send again the moment
// they are answered cannot keep a post waiting behind them for ever.
TEST_F(SentMessages, APostWaitsOnlyForTheSendsThatCameBeforeTheCall) {
    for (const char* call : {"GetMessageW", "PeekMessageW"}) {
        SCOPED_TRACE(call);
        std::vector<WPARAM> handled;  // this thread's alone
        std::atomic<pid_t> lateTid{0};
        // Filled in by the handler, in the middle of the call under test. It is declared outside
        // so that the thread can be joined after the call has returned.
        std::optional<Worker> late;
        Behavior b{[&](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_TEST) return std::nullopt;
            handled.push_back(w);
            if (w == 1) {
                // A second send comes while the call is busy with the first.
                late.emplace([&, hwnd] {
                    lateTid = ThisThreadTid();
                    SendMessageW(hwnd, WM_TEST, 2, 0);
                });
                while (lateTid.load() == 0) std::this_thread::yield();
                // Returns from the handler only when the second send is really waiting, so the
                // call under test has the chance to take it and must not.
                EXPECT_TRUE(WaitUntilAsleep(lateTid));
            }
            return 0;
        }};
        HWND hwnd = Create(&b);
        // Posted before any send, and still the waiting send is handled first.
        ASSERT_TRUE(PostMessageW(hwnd, WM_PING, 0, 0));
        std::atomic<pid_t> firstTid{0};
        Worker first([&] {
            firstTid = ThisThreadTid();
            SendMessageW(hwnd, WM_TEST, 1, 0);
        });
        while (firstTid.load() == 0) std::this_thread::yield();
        // Once the first sender sleeps, its message is in the queue, so the call below finds one
        // send and one post at its start.
        ASSERT_TRUE(WaitUntilAsleep(firstTid));

        MSG msg{};
        const BOOL got = std::string(call) == "GetMessageW" ? GetMessageW(&msg, nullptr, 0, 0)
                                                           : PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        EXPECT_TRUE(got);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PING));
        EXPECT_EQ(handled, std::vector<WPARAM>{1}) << "the send that was waiting first, the later one after the post";
        // The second send was put off and not lost: the next looks at the queue serve it.
        EXPECT_TRUE(PumpUntil([&] { return handled.size() == 2; }));
        first.Join();
        // Waits for the second sender here, while the window and the variables it uses still
        // exist.
        late.reset();
        DestroyWindow(hwnd);
    }
}

// ===========================================================================
// Waiting for messages and objects together
// ===========================================================================

using MessageWaits = User;

TEST_F(MessageWaits, QueueStatusTellsWhatIsThereAndWhatCameSinceTheLastLook) {
    Behavior b;
    HWND hwnd = Create(&b);
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    ASSERT_TRUE(PostMessageW(hwnd, WM_TEST, 0, 0));
    // The high word says what is in the queue now, the low word what has arrived since the last
    // query. A fresh post sets both, and asking clears the low one.
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), MAKELONG(QS_POSTMESSAGE, QS_POSTMESSAGE));
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), MAKELONG(0, QS_POSTMESSAGE)) << "looked at: no longer new";
    EXPECT_EQ(GetQueueStatus(QS_KEY | QS_TIMER), 0u) << "masked by the flags";
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    DestroyWindow(hwnd);
}

// The queue's side of MsgWaitForMultipleObjects: what wakes it for which
// mask, and that it handles nothing itself.
TEST_F(MessageWaits, MsgWaitReturnsForMessagesOfItsMaskAndHandlesNone) {
    std::atomic<int> handled{0};
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TEST) ++handled;
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    // The wait returns WAIT_OBJECT_0 plus the number of handles when a message ends it, and that
    // number is 0 here.
    const DWORD kQueue = WAIT_OBJECT_0;  // the index after no objects
    MSG msg;
    struct Case {
        const char* what;
        DWORD mask, flags;
        std::function<void()> make;  // what arrives (or is already there)
        DWORD expected;
    };
    // A post that was peeked at is still in the queue but no longer counts as new, so the plain
    // wait times out. MWMO_INPUTAVAILABLE accepts old messages as well.
    const Case cases[] = {
        {"a post, asked for", QS_POSTMESSAGE, 0, [&] { PostMessageW(hwnd, WM_PING, 0, 0); }, kQueue},
        {"a post, not asked for", QS_KEY | QS_MOUSE, 0, [&] { PostMessageW(hwnd, WM_PING, 0, 0); }, WAIT_TIMEOUT},
        {"a post already looked at", QS_POSTMESSAGE, 0,
         [&] {
             PostMessageW(hwnd, WM_PING, 0, 0);
             PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
         },
         WAIT_TIMEOUT},
        {"a post already looked at, any input asked for", QS_POSTMESSAGE, MWMO_INPUTAVAILABLE,
         [&] {
             PostMessageW(hwnd, WM_PING, 0, 0);
             PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
         },
         kQueue},
        {"a timer falling due", QS_TIMER, 0, [&] { SetTimer(hwnd, 5, 20, nullptr); }, kQueue},
        {"the quit message", QS_POSTMESSAGE, 0, [] { PostQuitMessage(3); }, kQueue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Rows that expect a time-out wait 50 ms for it. The others have 5 seconds, of which they
        // need just the time until the message is there.
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, c.expected == WAIT_TIMEOUT ? 50 : 5000, c.mask, c.flags),
                  c.expected);
        // Most rows set no timer, and the call then merely fails. In the timer's row it keeps a
        // further tick out of the next one.
        KillTimer(hwnd, 5);
        Drain();
    }

    // A send from another thread wakes it and waits for the next look at
    // the queue to be handled.
    std::atomic<bool> answered{false};
    Worker sender([&] {
        SendMessageW(hwnd, WM_TEST, 0, 0);
        answered = true;
    });
    // The wait reports the send but does not run the handler, so the sender is still blocked when
    // it returns. The peek that follows is what serves it.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_SENDMESSAGE), kQueue);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_FALSE(answered.load());
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(handled.load(), 1);
    sender.Join();
    EXPECT_TRUE(answered.load());
    DestroyWindow(hwnd);
}

TEST_F(MessageWaits, MsgWaitReturnsForItsObjectsAsTheOtherWaitsDo) {
    Behavior b;
    HWND hwnd = Create(&b);
    // Manual-reset events stay set after a wait has seen them, so events[1], set by the worker in
    // the first part, still counts in the later waits.
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Set by another thread while it waits.
    std::atomic<pid_t> waiterTid{ThisThreadTid()};
    Worker setter([&] {
        EXPECT_TRUE(WaitUntilAsleep(waiterTid));
        SetEvent(events[1]);
    });
    // Any one object is enough here, and the result gives its index, 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    setter.Join();

    // All of them: the objects and a message.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events, 50, QS_POSTMESSAGE, MWMO_WAITALL), static_cast<DWORD>(WAIT_TIMEOUT))
        << "one object is not set";
    SetEvent(events[0]);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events, 50, QS_POSTMESSAGE, MWMO_WAITALL), static_cast<DWORD>(WAIT_TIMEOUT))
        << "no message yet";
    PostMessageW(hwnd, WM_PING, 0, 0);
    // Both events are set and a message is there, so the combined wait is satisfied at last. Each
    // wait before it lacked one part.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events, 5000, QS_POSTMESSAGE, MWMO_WAITALL), WAIT_OBJECT_0);

    HANDLE unknown = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffffff0));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &unknown, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE e : events) CloseHandle(e);
    DestroyWindow(hwnd);
}

// ===========================================================================
// Timers
// ===========================================================================

TEST_F(Timers, TimersRepeatNoSoonerThanTheirPeriodUntilKilled) {
    std::vector<Clock::time_point> ticks;
    Behavior b{[&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER && w == 7) ticks.push_back(Clock::now());
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    constexpr auto kPeriod = 40ms;
    auto start = Clock::now();
    ASSERT_EQ(SetTimer(hwnd, 7, 40, nullptr), 7u);
    MSG msg;
    // The size is tested first, so the loop does not wait for a fifth tick once it has four.
    while (ticks.size() < 4 && GetMessageW(&msg, nullptr, 0, 0) > 0) {  // blocks until each is due
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
        EXPECT_EQ(msg.hwnd, hwnd);
        DispatchMessageW(&msg);
    }
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_GE(ticks[0] - start, kPeriod);
    // Between two ticks 3 ms less than the period are accepted, because the times are taken in the
    // handler: a tick handled late makes the next gap look short.
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], kPeriod - 3ms);

    EXPECT_TRUE(KillTimer(hwnd, 7));
    // More than three periods of 40 ms, in which a timer still running would have ticked.
    PumpFor(150ms);
    EXPECT_EQ(ticks.size(), 4u) << "no tick after KillTimer";
    EXPECT_FALSE(KillTimer(hwnd, 7));
    DestroyWindow(hwnd);
}

TEST_F(Timers, ATimerDoesNotAccumulateAndIsReplacedBySameId) {
    int ticks = 0;
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) ++ticks;
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    SetTimer(hwnd, 1, 100, nullptr);
    std::this_thread::sleep_for(350ms);  // several periods without pumping
    MSG msg;
    // Takes the tick out without dispatching it, so the counter stays at 0 for the check at the
    // end.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "one WM_TIMER, not one per period";

    SetTimer(hwnd, 1, 60000, nullptr);  // same id: the new period replaces the old one
    // 150 ms is longer than the old period of 100 ms and far shorter than the new one, so any tick
    // would come from the old timer.
    PumpFor(150ms);
    EXPECT_EQ(ticks, 0);
    DestroyWindow(hwnd);
}

TEST_F(Timers, TimersOfADestroyedWindowStop) {
    int ticks = 0;
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) ++ticks;
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    SetTimer(hwnd, 3, 10, nullptr);
    std::this_thread::sleep_for(30ms);  // due already
    DestroyWindow(hwnd);
    MSG msg;
    // The tick was already due before the window went, and it must not be delivered afterwards.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    PumpFor(100ms);
    EXPECT_EQ(ticks, 0);
    // The timer went with its window, so there is nothing left to stop.
    EXPECT_FALSE(KillTimer(hwnd, 3));
}

std::atomic<int> g_timerProcCalls{0};
// A TIMERPROC gets no pointer from its caller, so the count is kept in a global that the test
// resets before use.
void CALLBACK CountingTimerProc(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER) ++g_timerProcCalls;
}

TEST_F(Timers, ThreadTimersAndTimerProcs) {
    g_timerProcCalls = 0;
    // Without a window the id passed in is not used. The returned one identifies the timer and is
    // what KillTimer needs.
    UINT_PTR id = SetTimer(nullptr, 0, 10, CountingTimerProc);
    ASSERT_NE(id, 0u);
    UINT_PTR other = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_NE(other, id) << "thread timers get fresh ids";
    KillTimer(nullptr, other);

    MSG msg;
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, id);
    // The message carries the callback in lParam, and DispatchMessageW calls it from there, as
    // there is no window whose procedure could run.
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(CountingTimerProc));
    DispatchMessageW(&msg);
    EXPECT_EQ(g_timerProcCalls, 1);
    EXPECT_TRUE(KillTimer(nullptr, id));

    // With a window, the TIMERPROC is called instead of the window procedure.
    int procTicks = 0;
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) ++procTicks;
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    SetTimer(hwnd, 1, 10, CountingTimerProc);
    // The count stands at 1 from the thread timer, which has been stopped, so reaching 2 takes a
    // tick of the window's timer.
    ASSERT_TRUE(PumpUntil([] { return g_timerProcCalls >= 2; }));
    EXPECT_EQ(procTicks, 0);
    DestroyWindow(hwnd);
}

TEST_F(Timers, ATimerSetFromAnotherThreadFiresOnTheOwnerThread) {
    std::atomic<DWORD> firedOn{0};
    Behavior b{[&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) firedOn = GetCurrentThreadId();
        return std::nullopt;
    }};
    HWND hwnd = Create(&b);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const pid_t self = ThisThreadTid();
    // Sets the timer after this thread has gone to sleep, so the wait below cannot have known of
    // it.
    Worker setter([&] {
        EXPECT_TRUE(WaitUntilAsleep(self));
        EXPECT_EQ(SetTimer(hwnd, 9, 20, nullptr), 9u);
    });
    // GetMessageW starts waiting with no deadline, before the timer exists;
    // it must still wake for it.
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    setter.Join();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    DispatchMessageW(&msg);
    // The timer belongs to the window's thread and not to the one that called SetTimer, which has
    // ended by now.
    EXPECT_EQ(firedOn.load(), GetCurrentThreadId());
    DestroyWindow(hwnd);
}

}  // namespace
