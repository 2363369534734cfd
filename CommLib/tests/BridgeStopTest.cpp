// Stopping the bridge from the places a client does: from inside a message
// the bridge sent, from two threads at once, and from a handler nested in a
// send of the window's thread to itself. None of them may hang; a hang ends
// the test program at once instead of blocking the run.
#include "BridgeTestSupport.h"

#include <cstdio>
#include <future>

using namespace bridge_test;

namespace {

// Ends the program when `done` did not become ready: a deadlock would
// otherwise keep the test (and the future's destructor) waiting for ever.
template <class T>
void ExpectFinished(std::future<T>& done, const char* what) {
    if (done.wait_for(20s) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s\n", what);
        std::_Exit(3);
    }
}

// A window whose message WM_APP + 1 stops the bridge.
struct StoppingWindow {
    static inline std::atomic<int> stops{0};
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP + 1) {
            Q7ServerManager::GetInstance().Stop();
            ++stops;
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    static HWND Create() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Proc;
        windowClass.lpszClassName = L"BridgeStoppingWindow";
        RegisterClassExW(&windowClass);
        return CreateWindowExW(0, L"BridgeStoppingWindow", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
};

}  // namespace

TEST_F(BridgeTest, StopInsideABridgeMessageLeavesTheJoinsToALaterStop) {
    const std::string actionId = StartGame(81);
    std::atomic<int> calls{0};
    ui_->OnAction([&](const UiWindow::Message& m) {
        if (m.action == "pay") {
            Bridge().Stop();
            ++calls;
        }
    });
    auto game = ConnectAndInit(81, actionId);
    game->SendMessage(Message("pay", actionId));
    ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }, 10s)) << "Stop inside the message returned";
    EXPECT_TRUE(Bridge().IsStopped());
    auto reset = std::async(std::launch::async, [] { Q7ServerManager::ResetForTesting(); });
    ExpectFinished(reset, "the joins after a deferred Stop");
}

TEST_F(BridgeTest, TwoThreadsStoppingWhileTheWindowHandlesABridgeMessage) {
    const std::string actionId = StartGame(82);
    std::promise<void> inHandler;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ui_->OnAction([&, released](const UiWindow::Message& m) {
        if (m.action == "pay") {
            inHandler.set_value();
            released.wait();
            Bridge().Stop();
        }
    });
    auto game = ConnectAndInit(82, actionId);
    game->SendMessage(Message("pay", actionId));
    auto entered = inHandler.get_future();
    ExpectFinished(entered, "the window's handler was entered");
    Q7ServerManager* bridge = &Bridge();
    // The other thread stops while the I/O thread is held in its send; the
    // window's Stop comes after, once the other one has begun.
    auto other = std::async(std::launch::async, [bridge] { bridge->Stop(); });
    ASSERT_TRUE(WaitFor([&] { return bridge->IsStopped(); }));
    release.set_value();
    ExpectFinished(other, "a second thread's Stop");
    EXPECT_TRUE(WaitFor([&] { return ui_->Actions("pay").size() == 1; }, 10s)) << "the window's handler returned";
}

TEST_F(BridgeTest, StopNestedInASendOfTheWindowsThreadToItself) {
    const std::string actionId = StartGame(85);
    StoppingWindow::stops = 0;
    ui_->OnAction([&](const UiWindow::Message& m) {
        if (m.action != "pay") return;
        HWND nested = StoppingWindow::Create();
        SendMessageW(nested, WM_APP + 1, 0, 0);   // the same thread: not "in a sent message"
        DestroyWindow(nested);
    });
    auto game = ConnectAndInit(85, actionId);
    game->SendMessage(Message("pay", actionId));
    auto stopped = std::async(std::launch::async, [] {
        return WaitFor([] { return StoppingWindow::stops.load() == 1; }, 15s);
    });
    ExpectFinished(stopped, "a Stop nested in the window's own send");
    EXPECT_TRUE(stopped.get());
    EXPECT_TRUE(Bridge().IsStopped());
}

TEST_F(BridgeTest, AStopReenteredWhileAnotherThreadJoinsReturns) {
    // The window's handler keeps the I/O thread busy for a while, so the
    // joining Stop below has to wait and handle sent messages meanwhile.
    std::promise<void> busy;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ui_->OnAction([&, released](const UiWindow::Message& m) {
        if (m.action == "pay") {
            busy.set_value();
            released.wait();
        }
    });
    const std::string actionId = StartGame(84);
    auto game = ConnectAndInit(84, actionId);

    std::atomic<HWND> window{nullptr};
    std::thread owner([&] {
        window = StoppingWindow::Create();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(window.load());
    });
    ASSERT_TRUE(WaitFor([&] { return window.load() != nullptr; }));
    StoppingWindow::stops = 0;
    game->SendMessage(Message("pay", actionId));
    auto entered = busy.get_future();
    ExpectFinished(entered, "the window's handler was entered");
    // The owner thread joins (posted: not inside a send) ...
    PostMessageW(window.load(), WM_APP + 1, 0, 0);
    ASSERT_TRUE(WaitFor([] { return Q7ServerManager::GetInstance().IsStopped(); }));
    // ... and while it waits, a send from here makes it call Stop again.
    auto nested = std::async(std::launch::async, [&] { SendMessageW(window.load(), WM_APP + 1, 0, 0); });
    ExpectFinished(nested, "a Stop re-entered during the joins");
    release.set_value();   // the I/O thread ends, the joining Stop returns
    auto both = std::async(std::launch::async, [] {
        return WaitFor([] { return StoppingWindow::stops.load() == 2; }, 15s);
    });
    ExpectFinished(both, "the joining Stop");
    EXPECT_TRUE(both.get());
    PostThreadMessageW(GetWindowThreadProcessId(window.load(), nullptr), WM_QUIT, 0, 0);
    owner.join();
}

// The window's handler drops the whole bridge while the I/O thread waits in
// its send: that thread still uses the bridge after the send returns, so
// the bridge must outlive it (run this under AddressSanitizer to see any
// use after free). The last owner ends it and the joins need no waiting.
TEST_F(BridgeTest, TheBridgeDroppedInsideItsOwnMessageIsFreedOnlyAfterItsThreadLetGo) {
    const std::string actionId = StartGame(86);
    std::promise<void> dropped;
    ui_->OnAction([&](const UiWindow::Message& m) {
        if (m.action == "pay") {
            Q7ServerManager::ResetForTesting();
            dropped.set_value();
        }
    });
    auto game = ConnectAndInit(86, actionId);
    game->SendMessage(Message("pay", actionId));
    auto done = dropped.get_future();
    ExpectFinished(done, "the drop inside the message");
    // The old bridge closes the game's connection once its thread has ended.
    EXPECT_TRUE(game->WaitClosedByPeer());
    ASSERT_TRUE(WaitFor([&] { return log_->Contains("Socket Server released"); }));
    // A new bridge serves as before.
    Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    ui_->OnAction(nullptr);
    const std::string again = StartGame(87);
    auto next = ConnectAndInit(87, again);
}
