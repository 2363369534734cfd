/*
 * Checks that CMessageLoopWin runs its tasks on the thread that constructed it, whichever thread
 * posted them. The test thread takes the part of the UI thread: a case builds a loop, posts to it
 * directly or from a worker, and then pumps messages with PumpUntil. Posted tasks run only inside
 * that pumping, so the plain variables they share with the test need no lock. A worker waiting for
 * a result has to be joined after the pumping, never before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CMessageLoopWin.h"

namespace {

// The test thread plays the UI thread: it pumps its queue until `done` holds.
template <typename Pred>
bool PumpUntil(Pred done, DWORD timeoutMs = 10000) {
    // The unsigned difference of two tick counts stays right when the counter wraps around to 0.
    DWORD start = ::GetTickCount();
    MSG msg;
    while (!done()) {
        if (::GetTickCount() - start > timeoutMs) return false;
        // The null window filter takes messages of every window of this thread as well as those
        // posted to the thread itself.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(1);
    }
    return true;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ::DefWindowProcW(h, m, w, l); }

// Registering the class again in a later case fails without harm, because the window is created by
// the class name, which is then already known. The window has no visible style and never shows.
HWND MakeWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"MessageLoopWinTestWindow";
    ::RegisterClassExW(&wc);
    return ::CreateWindowExW(0, wc.lpszClassName, L"target", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(MessageLoopWin, TasksFromAWorkerRunOnTheUiThreadInPostingOrder) {
    CMessageLoopWin loop;
    const DWORD uiThread = ::GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i) {
            loop.PostTask(nullptr, [&, i] {
                order.push_back(i);
                threads.push_back(::GetCurrentThreadId());
            });
        }
    });
    // Joining before pumping is fine here, since PostTask does not wait for the task to run.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (DWORD t : threads) EXPECT_EQ(t, uiThread);
}

TEST(MessageLoopWin, TasksPostedWhileTheUiQueueIsFullStillRunInOrder) {
    CMessageLoopWin loop;
    std::vector<int> order;
    loop.PostTask(nullptr, [&] { order.push_back(1); });  // has its message
    // The UI thread's queue fills up (it stopped pumping): the next tasks are
    // refused a message.
    const DWORD uiThread = ::GetCurrentThreadId();
    // Counts the messages accepted until the queue is full. The error code has to be read right
    // after the refused call, before another call can change it.
    int filler = 0;
    while (::PostThreadMessageW(uiThread, WM_USER, 0, 0)) ++filler;
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    std::thread worker([&] {
        // These tasks get no message of their own, so they have to run off the message that task 1
        // already has or by a later wake-up, and still after task 1.
        for (int i = 2; i <= 4; ++i) loop.PostTask(nullptr, [&, i] { order.push_back(i); });
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_GT(filler, 0);
}

TEST(MessageLoopWin, TaskForADestroyedWindowIsSkippedAndANullWindowAlwaysRuns) {
    CMessageLoopWin loop;
    HWND target = MakeWindow();
    ASSERT_NE(target, nullptr);
    bool ranForDead = false, ranForNull = false;
    loop.PostTask(target, [&] { ranForDead = true; });
    // Posted after the task for the dead window, so once it has run, the earlier one has had its
    // turn and was skipped.
    loop.PostTask(nullptr, [&] { ranForNull = true; });
    ::DestroyWindow(target);
    ASSERT_TRUE(PumpUntil([&] { return ranForNull; }));
    EXPECT_FALSE(ranForDead);
}

TEST(MessageLoopWin, CurrentlyOnTidUiOnlyOnTheConstructingThread) {
    CMessageLoopWin loop;
    EXPECT_TRUE(loop.CurrentlyOnTidUI());
    bool onWorker = true;
    std::thread([&] { onWorker = loop.CurrentlyOnTidUI(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MessageLoopWin, DelayedTasksRunNoEarlierThanTheirDelayAndInDueOrder) {
    CMessageLoopWin loop;
    std::vector<std::string> order;
    const DWORD postedAt = ::GetTickCount();
    DWORD shortRanAt = 0;
    // Posted in the order 600, 150, 0 but expected as 0, 150, 600, so the due time decides and not
    // the order of posting.
    loop.PostDelayTask(nullptr, 600, [&] { order.push_back("600"); });
    ::Sleep(10);
    loop.PostDelayTask(nullptr, 150, [&] {
        shortRanAt = ::GetTickCount();
        order.push_back("150");
    });
    loop.PostDelayTask(nullptr, 0, [&] { order.push_back("0"); });
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"0", "150", "600"}));
    // postedAt was taken before the 10 ms sleep, so the 150 ms task is due at least 160 ms after
    // it.
    EXPECT_GE(shortRanAt - postedAt, 150u + 10u);
}

TEST(MessageLoopWin, CloseIsPromptIdempotentAndDropsPendingDelayedTasks) {
    {
        CMessageLoopWin neverDelayed;
        auto start = std::chrono::steady_clock::now();
        neverDelayed.Close();
        neverDelayed.Close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    CMessageLoopWin loop;
    bool ran = false;
    // Due in a minute, so a Close that waited for it would miss the two-second limit by far.
    loop.PostDelayTask(nullptr, 60000, [&] { ran = true; });
    auto start = std::chrono::steady_clock::now();
    loop.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    loop.Close();

    // After Close immediate tasks still run; delayed ones never do.
    bool immediate = false, late = false;
    loop.PostTask(nullptr, [&] { immediate = true; });
    loop.PostDelayTask(nullptr, 0, [&] { late = true; });
    ASSERT_TRUE(PumpUntil([&] { return immediate; }));
    // The condition never holds, so this simply pumps for 100 ms and gives a wrongly kept delayed
    // task the chance to run.
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(late);
}

TEST(MessageLoopWin, ATaskThatThrowsIsContainedAndLaterTasksRun) {
    CMessageLoopWin loop;
    bool after = false;
    loop.PostTask(nullptr, [] { throw std::runtime_error("task failure"); });
    // Not derived from std::exception, so a handler for that type alone would let it through.
    loop.PostTask(nullptr, [] { throw 42; });
    loop.PostTask(nullptr, [&] { after = true; });
    EXPECT_TRUE(PumpUntil([&] { return after; }));
}

TEST(MessageLoopWin, SendTaskReturnsTheUiThreadsResult) {
    CMessageLoopWin loop;
    // On the UI thread itself it runs at once instead of waiting on itself.
    auto direct = loop.SendTask(nullptr, [] { return 7; });
    // Nothing has been pumped yet, so a result that is ready now means the task ran inside
    // SendTask.
    ASSERT_EQ(direct.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(direct.get(), 7);

    std::atomic<DWORD> ranOn{0};
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        auto f = loop.SendTask(nullptr, [&] {
            ranOn = ::GetCurrentThreadId();
            return 41 + 1;
        });
        result = f.get();
        done = true;
    });
    // The worker blocks in get until the task has run here, so joining it before pumping would
    // hang both threads.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(ranOn.load(), ::GetCurrentThreadId());
}

TEST(MessageLoopWin, SendTaskForAVanishedWindowDoesNotLeaveTheWorkerWaiting) {
    CMessageLoopWin loop;
    HWND target = MakeWindow();
    std::future<int> f;
    std::thread([&] { f = loop.SendTask(target, [] { return 1; }); }).join();
    ::DestroyWindow(target);
    ASSERT_TRUE(PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // The task was dropped without running. Its promise went with it, which makes the future ready
    // with a broken-promise error instead of a value.
    EXPECT_THROW(f.get(), std::future_error);
}

TEST(MessageLoopWin, LibraryInstanceBelongsToTheLoadingThread) {
    // The test's main thread loaded the library.
    EXPECT_TRUE(CMessageLoopWin::GetLibraryInstance().CurrentlyOnTidUI());
    EXPECT_TRUE(::IsWindow(CMessageLoopWin::GetLibraryInstance().GetMessageWindow()));
}
