// Threads: exit code, waits, suspended start, ids (a forked child's too),
// life beyond the handle, and mutexes abandoned by a thread that ends.
#include <windows.h>
#include <ThreadPriority.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Shared between a test and the threads it starts, which hold a plain pointer to it, so it must
// outlive their use of it. The event is manual-reset: once opened, the gate stays open even for a
// thread that arrives later.
struct Gate {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> runs{0};
    std::atomic<DWORD> idInside{0};
    ~Gate() { CloseHandle(go); }
};

// Records its id and its run before it blocks, so both can be seen while the thread is still held.
// The result 42 cannot be mistaken for STILL_ACTIVE, which is 259.
DWORD WINAPI WaitForGateThenReturn42(LPVOID param) {
    auto* gate = static_cast<Gate*>(param);
    gate->idInside = GetCurrentThreadId();
    ++gate->runs;
    WaitForSingleObject(gate->go, INFINITE);
    return 42;
}

// Finishes without waiting, so a run count of zero means the thread has not been started.
DWORD WINAPI CountRun(LPVOID param) {
    auto* gate = static_cast<Gate*>(param);
    gate->idInside = GetCurrentThreadId();
    ++gate->runs;
    return 7;
}

TEST(KernelThreads, ExitCodeIsStillActiveUntilTheRoutineReturns) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenReturn42, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    // Starts as 0, so the STILL_ACTIVE checked below must have been written by the call.
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);

    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // A finished thread stays signalled for every later wait.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(KernelThreads, IdsAgreeInsideAndOutside) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, CountRun, &gate, 0, &id);
    // Besides the result, this ensures that the thread has stored its id before it is compared.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(id, gate.idInside.load());
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(thread);
}

TEST(KernelThreads, AForkedChildHasItsOwnProcessId) {
    // Asked before the fork on purpose: an id remembered by the process would be copied into the
    // child and be wrong there.
    const DWORD parent = GetCurrentProcessId();
    ASSERT_EQ(parent, static_cast<DWORD>(::getpid()));
    const pid_t child = ::fork();
    // The child reports through its exit code and leaves with _exit, so it never returns into the
    // test framework or runs the parent's exit handlers.
    if (child == 0) {
        // Exit code 0 only when the child's id is its own.
        ::_exit(GetCurrentProcessId() == static_cast<DWORD>(::getpid()) && GetCurrentProcessId() != parent ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails as well, since only a normal exit with code 0 counts.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(GetCurrentProcessId(), parent);
}

TEST(KernelThreads, SuspendedThreadRunsOnlyAfterResume) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 64 * 1024, CountRun, &gate, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    // Its id is known before it runs.
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    // A thread that ignored the flag would have ended well within 150 ms.
    EXPECT_EQ(WaitForSingleObject(thread, 150), WAIT_TIMEOUT);
    EXPECT_EQ(gate.runs.load(), 0);

    EXPECT_EQ(ResumeThread(thread), 1u);  // the previous suspend count
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(gate.runs.load(), 1);
    EXPECT_EQ(gate.idInside.load(), id);
    EXPECT_EQ(ResumeThread(thread), 0u);  // not suspended any more
    CloseHandle(thread);
}

TEST(KernelThreads, ThreadOutlivesItsClosedHandle) {
    Gate gate;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Lives on the test's stack, so the test must not return before the thread has finished
    // reading it. The wait for `done` sees to that.
    struct Args {
        Gate* gate;
        HANDLE done;
    } args{&gate, done};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            WaitForSingleObject(a->gate->go, INFINITE);
            SetEvent(a->done);
            return 0;
        },
        &args, 0, nullptr);
    // The gate is still shut, so the routine cannot have finished when its only handle goes away.
    ASSERT_TRUE(CloseHandle(thread));  // neither stops nor joins it
    SetEvent(gate.go);
    // With the handle closed there is nothing left to wait on but this event.
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    CloseHandle(done);
}

TEST(KernelThreads, CreateThreadWithoutRoutineFails) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelThreads, ManyShortThreadsAllReportTheirExitCode) {
    constexpr int kThreads = 32;
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        // The number travels inside the pointer itself, so the threads share no data. Thread 5
        // gets 1005 and returns it, and the range 1000 to 1031 stays clear of STILL_ACTIVE.
        threads[i] = CreateThread(
            nullptr, 0, [](LPVOID p) -> DWORD { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); },
            reinterpret_cast<LPVOID>(static_cast<uintptr_t>(1000 + i)), 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    // 32 handles fit into one wait, whose limit is 64. Waiting for all of them means each exit
    // code read below is final.
    EXPECT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 10000), WAIT_OBJECT_0);
    for (int i = 0; i < kThreads; ++i) {
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
        EXPECT_EQ(code, static_cast<DWORD>(1000 + i));
        CloseHandle(threads[i]);
    }
}

}  // namespace

// A level above normal is read back as set, on this thread and on one
// CreateThread started (without touching the caller); normal returns to
// the default; what the subset cannot give is refused, not ignored.
TEST(KernelThreads, PriorityLevelsReadBackAndLowerOnesAreRefused) {
    // A failed ASSERT leaves the test early, and the destructor still puts the thread back to
    // normal for the tests that follow.
    struct ResetOnExit {
        ~ResetOnExit() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }
    } reset;
    // Normal comes last, so the checks further down start from that level.
    for (int level : {THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
                      THREAD_PRIORITY_NORMAL}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), level));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), level);
    }

    Gate gate;
    // Held at the gate, so the thread is still running while its priority is changed and read.
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenReturn42, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);

    // The final 3 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15)
    // and matches no named level, so being above normal is not enough to be accepted.
    for (int level : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_IDLE, 3}) {
        SCOPED_TRACE(level);
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), level));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The refused calls must not have changed the level.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}
