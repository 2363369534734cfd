// The handle table: values never reused, closing, wrong kinds, duplicates.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

// Checks the handle table through the Win32 calls alone: create events, mutexes or thread handles,
// close or duplicate them, then see what a later call on the old or new value returns. A
// zero-timeout wait serves as the probe of an object's state, since it answers at once. Failures
// are judged by the return value and often by the last error too, which is cleared first so that a
// stale code cannot pass. Where a second thread takes part, atomics pass its state across and it
// is joined before the test ends.
TEST(KernelHandles, ValuesAreNeverReusedAfterClose) {
    std::set<HANDLE> seen;
    HANDLE previous = nullptr;
    // A handle is closed before the next is made, so a table that gave freed values out again
    // would repeat one early on. Even rounds make a mutex and odd ones an event, 100 of each.
    for (int i = 0; i < 200; ++i) {
        // Alternate kinds: the table is one for all of them.
        HANDLE handle = (i % 2) ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : CreateMutexW(nullptr, FALSE, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(seen.insert(handle).second) << "handle value given twice";
        // Stricter than the set: values must also rise across both kinds. The first is compared
        // with null, so it has to be above zero.
        EXPECT_GT(reinterpret_cast<uintptr_t>(handle), reinterpret_cast<uintptr_t>(previous));
        previous = handle;
        ASSERT_TRUE(CloseHandle(handle));
    }
}

TEST(KernelHandles, ClosedAndUnknownHandlesAreInvalidEverywhere) {
    // Created signalled, so a wait that still reached the object would return WAIT_OBJECT_0 and
    // not the failure expected below.
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    HANDLE never = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffffff0));

    struct Case {
        const char* what;
        // The calls report failure differently (FALSE, WAIT_FAILED, a thread id of 0, a DWORD of
        // -1); the lambdas turn these into one bool so that one loop can check them.
        std::function<bool(HANDLE)> fails;  // true if the call reported failure
    };
    const Case cases[] = {
        {"CloseHandle", [](HANDLE h) { return !CloseHandle(h); }},
        {"SetEvent", [](HANDLE h) { return !SetEvent(h); }},
        {"ResetEvent", [](HANDLE h) { return !ResetEvent(h); }},
        {"ReleaseMutex", [](HANDLE h) { return !ReleaseMutex(h); }},
        {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }},
        {"WaitForMultipleObjects", [](HANDLE h) { return WaitForMultipleObjects(1, &h, TRUE, 0) == WAIT_FAILED; }},
        {"GetExitCodeThread", [](HANDLE h) { DWORD c; return !GetExitCodeThread(h, &c); }},
        {"GetThreadId", [](HANDLE h) { return GetThreadId(h) == 0; }},
        {"ResumeThread", [](HANDLE h) { return ResumeThread(h) == static_cast<DWORD>(-1); }},
    };
    // The cast gives the three elements one type; with a bare nullptr the list's type could not be
    // deduced. Three handles and nine calls make 27 checks.
    for (HANDLE bad : {closed, never, static_cast<HANDLE>(nullptr)}) {
        for (const Case& c : cases) {
            // Without this reset, the ERROR_INVALID_HANDLE left by the previous case would satisfy
            // the check even if this call set no error.
            SetLastError(ERROR_SUCCESS);
            EXPECT_TRUE(c.fails(bad)) << c.what << " on " << bad;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what << " on " << bad;
        }
    }
}

TEST(KernelHandles, CallsOnTheWrongKindFailWithInvalidHandle) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Unowned at first, so the wait at the end shows whether a failed call took it. That wait
    // needs another thread, because a mutex lets its owner in again and would hide the mistake
    // here.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    // The mutex was not taken by the failed calls: another thread gets it.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST(KernelHandles, DuplicateRefersToTheSameObjectAndOutlivesTheOriginal) {
    // Manual reset matters: the event is waited on twice below, and an auto-reset one would be
    // used up by the first wait.
    HANDLE original = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(copy, original);
    ASSERT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(original));
    // The original is closed by now, so success here means that the copy alone keeps the object
    // and its signalled state.
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(copy));
}

TEST(KernelHandles, DuplicateCloseSourceClosesTheSource) {
    HANDLE original = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    // Closing must fail because DUPLICATE_CLOSE_SOURCE has already closed this value during the
    // duplication.
    EXPECT_FALSE(CloseHandle(original));
    // The wait also makes this thread the owner, which ReleaseMutex needs to succeed.
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(copy));
    EXPECT_TRUE(CloseHandle(copy));
}

TEST(KernelHandles, DuplicatingTheCurrentThreadGivesARealHandleSignalledAtItsEnd) {
    std::atomic<HANDLE> published{nullptr};
    std::atomic<DWORD> id{0};
    std::atomic<bool> release{false};
    // GetCurrentThread() gives a pseudo handle that means whichever thread uses it, so the worker
    // has to duplicate it itself; on the main thread it would name the main thread.
    std::thread worker([&] {
        id = GetCurrentThreadId();
        EXPECT_EQ(GetThreadId(GetCurrentThread()), id);
        HANDLE duplicate = nullptr;
        EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &duplicate, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS));
        // Stored after id, so once the main thread sees a handle that is not null, id is set as
        // well.
        published = duplicate;
        while (!release) std::this_thread::yield();
    });
    while (!published) std::this_thread::yield();
    HANDLE handle = published;
    EXPECT_EQ(GetThreadId(handle), id);
    // The worker is still spinning on release, so its handle must not be signalled yet.
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
    release = true;
    // Waits before the join, so it is the handle that reports the thread's end. The handle stays
    // open after the join and is closed separately.
    EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
    worker.join();
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(KernelHandles, PseudoHandlesCloseWithoutEffect) {
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    // The pseudo handle still names the calling thread after it was "closed".
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
}

TEST(KernelHandles, DuplicateIntoAnotherProcessIsRefused) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    // The target process argument is an event handle and not GetCurrentProcess(), so the call has
    // to fail and leave copy null.
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, event, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(copy, nullptr);
    CloseHandle(event);
}

TEST(KernelHandles, ClosingTheHandleAWaiterUsesIsSafe) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    std::atomic<bool> waiting{false};
    // Starts as a failure, so a waiter that stored nothing could not pass. It is a plain variable,
    // read only after the join.
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        waiting = true;
        result = WaitForSingleObject(event, 10000);
    });
    while (!waiting) std::this_thread::yield();
    // The flag is set just before the wait call, so this pause gives the waiter time to be inside
    // the wait when its handle is closed.
    Sleep(50);
    ASSERT_TRUE(CloseHandle(event));  // the waiter keeps the object alive
    ASSERT_TRUE(SetEvent(copy));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(copy);
}

}  // namespace
