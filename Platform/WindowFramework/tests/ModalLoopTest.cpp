// Window framework: modal loops.
#include "WindowFrameworkTestSupport.h"

using namespace wftest;

namespace {

// ---- modal loops ------------------------------------------------------------------------------

TEST_F(WindowFramework, ModalLoopServesSentMessagesAndTimersAndReturnsTheCloseResult) {
    TestWindow parent(L"WfMain", L"SkinXml/Main.xml");
    // Manual-reset, so the worker gets through even if the dialog's init handler sets the event
    // before the worker starts to wait.
    HANDLE modalRunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TestWindow* dialog = nullptr;
    bool closing = false, sentServed = false, parentDisabledAtSend = false, parentDisabledAtTick = false;
    int ticks = 0;
    UINT modalResult = 0;
    bool parentEnabledAfter = false;
    // Called from both handlers because the sent message and the second tick can come in either
    // order; whichever completes the pair closes the dialog. The closing flag keeps a third tick
    // from calling Close again.
    auto maybeClose = [&] {
        if (sentServed && ticks >= 2 && dialog && !closing) {
            closing = true;
            dialog->Close(42);
        }
    };
    parent.onCustom = [&](TestWindow& self, UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        // Only WM_APP + 1 is claimed here; any other message is passed on as not handled.
        handled = msg == WM_APP + 1;
        if (!handled) return 0;
        sentServed = true;
        parentDisabledAtSend = !IsWindowEnabled(self.GetHWND());
        maybeClose();
        return 77;
    };
    parent.onNotify = [&](TestWindow& self, TNotifyUI& msg) {
        // Ticks count only while dialog is set, that is, from just before the modal loop starts
        // until it has returned.
        if (msg.sType == DUI_MSGTYPE_TIMER && dialog) {
            ++ticks;
            parentDisabledAtTick = !IsWindowEnabled(self.GetHWND());
            maybeClose();
        }
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"openbtn") {
            TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
            dlg.onInit = [&](TestWindow&) { SetEvent(modalRunning); };
            if (!dlg.Create(self.GetHWND(), L"Dialog", WS_POPUP, 0)) return true;
            dlg.CenterWindow();
            // Points at a local of this handler, so it must be null again before dlg goes out of
            // scope.
            dialog = &dlg;
            // The timer belongs to a control of the disabled parent, so its ticks show that the
            // modal loop also serves windows other than the dialog.
            self.Find(L"eventlabel")->SetTimer(9, 10);
            // Blocks inside this click handler until maybeClose calls Close(42); the 42 comes back
            // as the result.
            modalResult = dlg.ShowModal();
            dialog = nullptr;
            self.Find(L"eventlabel")->KillTimer(9);
            parentEnabledAfter = IsWindowEnabled(self.GetHWND()) != FALSE;
            return true;
        }
        return false;
    };
    HWND hwnd = parent.Create(nullptr, L"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);

    LRESULT sendReply = 0;
    // The send has to come from another thread: on the window's own thread SendMessageW would call
    // the window procedure directly and prove nothing about the loop. Here it blocks until the
    // modal loop's thread serves it, then yields the handler's 77.
    std::thread worker([&] {
        WaitForSingleObject(modalRunning, INFINITE);
        sendReply = SendMessageW(hwnd, WM_APP + 1, 0, 0);
    });
    // The click runs here, on the window's thread: its handler runs the modal loop.
    EXPECT_EQ(Auto::Click(hwnd, L"openbtn"), Auto::Result::Done);
    // sendReply is written by the worker, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(modalResult, 42u);
    EXPECT_EQ(sendReply, 77);
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(parentDisabledAtSend);
    EXPECT_TRUE(parentDisabledAtTick);
    EXPECT_TRUE(parentEnabledAfter);
    EXPECT_EQ(FindWindowW(L"WfDialog", nullptr), nullptr);
    CloseHandle(modalRunning);
    DestroyWindow(hwnd);
}

// The desktop's input reaches a window inside the wait of its thread's
// loop: a dialog that goes from there (a nested dialog's handler destroyed
// it) must not leave its loop waiting for a message that never comes.
TEST_F(WindowFramework, ADialogDestroyedFromInsideItsLoopsWaitEndsTheLoop) {
    TestWindow parent(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = parent.Create(nullptr, L"Parent", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
    HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    dlg.onInit = [&](TestWindow&) { SetEvent(running); };
    dlg.onCustom = [&](TestWindow& self, UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = msg == WM_APP + 2;
        // The window is destroyed directly, without Close, so the loop gets no close result to end
        // on.
        if (handled) DestroyWindow(self.GetHWND());
        return 0;
    };
    ASSERT_NE(dlg.Create(hwnd, L"Dialog", WS_POPUP, 0), nullptr);
    HWND dialog = dlg.GetHWND();
    const DWORD uiThread = GetCurrentThreadId();
    bool woken = true;
    std::thread worker([&] {
        WaitForSingleObject(running, INFINITE);
        // Handled inside the loop's wait for its next message.
        SendMessageW(dialog, WM_APP + 2, 0, 0);
        // Ten seconds is the limit for ShowModal to return after the window is gone. Past that,
        // the posted WM_NULL gives the stuck wait a message to wake on, and the test fails through
        // woken instead of hanging.
        if (WaitForSingleObject(returned, 10000) != WAIT_OBJECT_0) {
            woken = false;  // still waiting: let it go so the test can end
            PostThreadMessageW(uiThread, WM_NULL, 0, 0);
        }
    });
    dlg.ShowModal();
    // Must precede the join, or the worker would sit out its timeout and report a failure.
    SetEvent(returned);
    worker.join();
    EXPECT_TRUE(woken) << "the loop kept waiting after its window was gone";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    CloseHandle(running);
    CloseHandle(returned);
    DestroyWindow(hwnd);
}

// The dialog's init handler posts the quit with exit code 3, and the same code must still be
// readable from the thread's queue after ShowModal has returned.
TEST_F(WindowFramework, QuitDuringAModalLoopEndsItAndReachesTheOuterLoop) {
    TestWindow parent(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = parent.Create(nullptr, L"Parent", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
    dlg.onInit = [](TestWindow&) { PostQuitMessage(3); };
    ASSERT_NE(dlg.Create(hwnd, L"Dialog", WS_POPUP, 0), nullptr);
    // Nothing called Close, so the result is 0 and not the quit's exit code.
    EXPECT_EQ(dlg.ShowModal(), 0u);
    EXPECT_TRUE(IsWindow(dlg.GetHWND()));  // left open: the loop ended by the quit
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    MSG msg;
    // GetMessageW returns 0 only for WM_QUIT, and taking it here also keeps it from ending a later
    // loop on this thread.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);  // the quit is there for the outer loop
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(dlg.GetHWND());
    DestroyWindow(hwnd);
}

}  // namespace
