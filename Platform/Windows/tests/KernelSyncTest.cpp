// Events, mutexes and waits inside one process. Each behaviour runs on a
// private object and on a named one, whose state lives in shared memory.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ThreadState.h"

namespace {

using jov::testing::ThisThreadTid;
using jov::testing::WaitUntilAsleep;

using Clock = std::chrono::steady_clock;

// Works like the helper of the same name in the named-object tests, but with its own prefix, so
// names from the two sets cannot coincide even in one process.
std::wstring UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    std::string name = std::string("KernelSyncTest-") + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++counter) + "-" + tag;
    return std::wstring(name.begin(), name.end());
}

// Owns `mutex` on a thread of its own from construction until Release (or
// destruction), so tests can wait on a mutex held by another thread.
class MutexHeldElsewhere {
public:
    // Returns once the thread has reported in or 10 s have passed, so a test should check held()
    // before relying on the owner. Both events are created in the initializer list, before the
    // thread that uses them starts.
    explicit MutexHeldElsewhere(HANDLE mutex)
        : m_taken(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_finish(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        // The thread keeps a pointer to this object, which therefore has to stay where it is until
        // the join.
        m_owner = std::thread([this, mutex] {
            EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
            SetEvent(m_taken);
            // Ownership belongs to the thread that waited, so it has to stay alive and do the
            // release itself. If it ended while owning the mutex, the next waiter would see
            // WAIT_ABANDONED.
            WaitForSingleObject(m_finish, INFINITE);
            EXPECT_TRUE(ReleaseMutex(mutex));  // still the owner's
        });
        m_held = WaitForSingleObject(m_taken, 10000) == WAIT_OBJECT_0;
    }
    // The order matters: without the signal the join would never return, and the events may be
    // closed only when the thread has finished using them. The mutex must still be open at this
    // point; the fixture closes it in TearDown, after the locals of the test are gone.
    ~MutexHeldElsewhere() {
        Release();
        m_owner.join();
        CloseHandle(m_taken);
        CloseHandle(m_finish);
    }
    bool held() const { return m_held; }
    // Only asks for the release and does not wait for it. The event is manual-reset and stays set,
    // so a test may call this and the destructor may repeat it.
    void Release() { SetEvent(m_finish); }

private:
    HANDLE m_taken;
    HANDLE m_finish;
    std::thread m_owner;
    bool m_held = false;
};

// Waits (without the API under test) until `condition` holds or 10 s passed.
bool Eventually(const std::function<bool()>& condition) {
    auto until = Clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so it gets at least one look however late the
    // thread runs.
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs each TEST_P twice, with false for private objects and true for named ones. Handles made
// through the helpers are collected and closed after the test body.
class KernelObjects : public ::testing::TestWithParam<bool> {
protected:
    bool Named() const { return GetParam(); }
    HANDLE MakeEvent(bool manualReset, bool initialState) {
        // Held in a local so that the pointer stays valid during the create call. The private case
        // passes null rather than this empty string.
        std::wstring name = Named() ? UniqueName("event") : std::wstring();
        HANDLE event = CreateEventW(nullptr, manualReset, initialState, Named() ? name.c_str() : nullptr);
        EXPECT_NE(event, nullptr);
        // For a named event this also proves the name was new, so no state is inherited from an
        // existing object.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        handles_.push_back(event);
        return event;
    }
    HANDLE MakeMutex(bool initialOwner) {
        std::wstring name = Named() ? UniqueName("mutex") : std::wstring();
        HANDLE mutex = CreateMutexW(nullptr, initialOwner, Named() ? name.c_str() : nullptr);
        EXPECT_NE(mutex, nullptr);
        handles_.push_back(mutex);
        return mutex;
    }
    // Runs when the test body has returned, so threads that use these handles have to be joined by
    // then.
    void TearDown() override {
        for (HANDLE h : handles_) CloseHandle(h);
    }

private:
    std::vector<HANDLE> handles_;
};

// Bool() supplies false and true, and the lambda turns them into the readable endings Private and
// Named in the test names.
INSTANTIATE_TEST_SUITE_P(PrivateAndNamed, KernelObjects, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Private"; });

TEST_P(KernelObjects, EventResetModes) {
    // The two results are for two waits in a row with a timeout of zero, before anything else
    // touches the event.
    struct Case {
        bool manualReset;
        bool initialState;
        DWORD firstWait;
        DWORD secondWait;
    };
    const Case cases[] = {
        {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},  // stays set
        {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},  // a wait consumes it
        {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "manual " << c.manualReset << " initial " << c.initialState);
        HANDLE event = MakeEvent(c.manualReset, c.initialState);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        ASSERT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        // Needed for the manual-reset cases, where the event is still set after the wait. For
        // auto-reset the wait has already cleared it, and resetting again must still succeed.
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
}

// Starts `count` threads that each wait for `event` and count their
// releases, and returns once every one of them sleeps in its wait.
std::vector<std::thread> StartWaiters(int count, HANDLE event, std::atomic<int>& released) {
    // Sized before the threads start, so each one writes to its own slot and nothing is
    // reallocated. The latch makes the ids visible here before they are read.
    std::vector<pid_t> tids(count);
    std::latch started(count);
    std::vector<std::thread> waiters;
    for (int i = 0; i < count; ++i) {
        // The index is copied because the loop variable moves on. The handle is captured by
        // reference to this function's parameter, which is one more reason to return only when the
        // threads are asleep in their waits.
        waiters.emplace_back([&, i] {
            tids[i] = ThisThreadTid();
            started.count_down();
            // A timeout is not counted. The caller's counter has to outlive the threads, so
            // callers join them first.
            if (WaitForSingleObject(event, 20000) == WAIT_OBJECT_0) ++released;
        });
    }
    started.wait();
    // Having started is not enough: a thread that had not reached its wait yet would turn a test
    // of waking into one of finding the event already set.
    for (pid_t tid : tids) EXPECT_TRUE(WaitUntilAsleep(tid));
    return waiters;
}

TEST_P(KernelObjects, AutoResetReleasesExactlyOneOfTwoWaiters) {
    HANDLE event = MakeEvent(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters = StartWaiters(2, event, released);
    SetEvent(event);
    // Polls the counter instead of joining, since one of the two threads is meant to go on
    // waiting.
    ASSERT_TRUE(Eventually([&] { return released >= 1; }));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the signal was not consumed";
    // The second signal is for the second waiter. Had the first one released
    // both, nobody would take this one and the event would stay set.
    SetEvent(event);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "one SetEvent released both waiters";
}

TEST_P(KernelObjects, ManualResetReleasesEveryWaiter) {
    HANDLE event = MakeEvent(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters = StartWaiters(4, event, released);
    // Nobody may get through before the signal; otherwise the final count of four would prove
    // nothing about SetEvent.
    EXPECT_EQ(released.load(), 0);
    SetEvent(event);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
}

TEST_P(KernelObjects, MutexIsRecursiveForItsOwner) {
    // Creation with initial ownership counts as the first level, and the two waits make it three.
    HANDLE mutex = MakeMutex(true);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    // Asks from a new thread, because the owner's own wait would simply add another level. If the
    // probe gets the mutex it gives it back, so that its end does not leave it abandoned.
    auto otherThreadGetsIt = [&] {
        DWORD result = WAIT_FAILED;
        std::thread([&] {
            result = WaitForSingleObject(mutex, 0);
            if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
        }).join();
        return result == WAIT_OBJECT_0;
    };
    // The probe fails at levels 3, 2 and 1, each followed by one release. After the third release
    // the mutex is free and the probe succeeds.
    for (int level = 3; level > 0; --level) {
        EXPECT_FALSE(otherThreadGetsIt()) << "still owned " << level << " times";
        EXPECT_TRUE(ReleaseMutex(mutex));
    }
    EXPECT_TRUE(otherThreadGetsIt());
    SetLastError(ERROR_SUCCESS);
    // One release more than was acquired, by a thread that no longer owns the mutex.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST_P(KernelObjects, ReleaseByNonOwnerFails) {
    HANDLE unowned = MakeMutex(false);
    HANDLE ownedElsewhere = MakeMutex(false);
    MutexHeldElsewhere holder(ownedElsewhere);
    ASSERT_TRUE(holder.held());
    // A free mutex and one owned by another thread are refused with the same error.
    for (HANDLE mutex : {unowned, ownedElsewhere}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }
}

TEST_P(KernelObjects, MutexExcludesOtherThreads) {
    HANDLE mutex = MakeMutex(false);
    // Atomic so that it can detect an overlap without relying on the mutex being tested. The plain
    // counter does rely on it, and lost updates would show there.
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    int counter = 0;  // guarded by the mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ASSERT_EQ(WaitForSingleObject(mutex, 20000), WAIT_OBJECT_0);
                // Alone in the section, a thread raises this from 0 to 1. A result of 2 means that
                // another one is inside as well.
                if (++inside != 1) overlap = true;
                ++counter;
                --inside;
                ASSERT_TRUE(ReleaseMutex(mutex));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap);
    // Four threads with 200 rounds each.
    EXPECT_EQ(counter, 800);
}

TEST_P(KernelObjects, MutexOfAnEndedThreadIsAbandonedToTheNextWaiter) {
    HANDLE mutex = MakeMutex(false);
    // Takes the mutex and ends without a release. The join makes sure the owner is gone before the
    // next wait begins.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
    // WAIT_ABANDONED is a success that also grants ownership, which is why the release after it
    // has to work.
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED);
    // The abandoned mutex is now ours, in the normal way.
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The abandonment is reported once. After a proper release, the next wait gives the ordinary
    // result.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_P(KernelObjects, WaitingThreadTakesTheMutexWhenReleased) {
    HANDLE mutex = MakeMutex(true);
    // WAIT_FAILED stands for "has not returned yet" and is checked again just before the release.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<pid_t> waiterTid{0};
    std::latch started(1);
    std::thread waiter([&] {
        // Stored before the count down, so the id is valid once the latch opens.
        waiterTid = ThisThreadTid();
        started.count_down();
        result = WaitForSingleObject(mutex, 20000);
        if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
    });
    started.wait();
    EXPECT_TRUE(WaitUntilAsleep(waiterTid));
    EXPECT_EQ(result.load(), WAIT_FAILED);
    ReleaseMutex(mutex);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

// Waits must never time out early, whichever path they take.
TEST_P(KernelObjects, TimeoutsAreNotEarly) {
    HANDLE event = MakeEvent(false, false);
    HANDLE otherEvent = MakeEvent(true, false);
    HANDLE mutex = MakeMutex(false);
    MutexHeldElsewhere holder(mutex);
    ASSERT_TRUE(holder.held());

    struct Case {
        const char* what;
        std::function<DWORD(DWORD)> wait;
    };
    // Covers single and multiple waits, for any and for all. Both events stay clear and the mutex
    // stays with its holder, so a timeout is the only right answer in each case.
    const Case cases[] = {
        {"event", [&](DWORD ms) { return WaitForSingleObject(event, ms); }},
        {"mutex owned by another thread", [&](DWORD ms) { return WaitForSingleObject(mutex, ms); }},
        {"any of two events",
         [&](DWORD ms) {
             HANDLE both[] = {event, otherEvent};
             return WaitForMultipleObjects(2, both, FALSE, ms);
         }},
        {"all of event and owned mutex",
         [&](DWORD ms) {
             HANDLE both[] = {otherEvent, mutex};
             return WaitForMultipleObjects(2, both, TRUE, ms);
         }},
    };
    for (const Case& c : cases) {
        for (DWORD ms : {1u, 30u, 120u}) {
            // Taken before the call, on a clock that never steps back, so the measured time cannot
            // come out shorter than the wait itself. There is no upper limit, as a busy machine
            // may return late.
            auto start = Clock::now();
            EXPECT_EQ(c.wait(ms), WAIT_TIMEOUT) << c.what;
            auto elapsed = Clock::now() - start;
            EXPECT_GE(elapsed, std::chrono::milliseconds(ms)) << c.what << " returned early for " << ms << " ms";
        }
    }
}

TEST_P(KernelObjects, WaitAnyReturnsTheLowestSignalledIndex) {
    // The first event is never set. The third is the only auto-reset one, so it shows what a wait
    // consumes.
    HANDLE events[3] = {MakeEvent(true, false), MakeEvent(true, false), MakeEvent(false, false)};
    SetEvent(events[2]);
    SetEvent(events[1]);
    // Index 2 was set first, yet index 1 is reported: position decides, not the order of signals.
    // The auto-reset event must be left alone here, or the next wait would not find it.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    ResetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    // That consumed the auto-reset event.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
}

TEST_P(KernelObjects, WaitAnyWakesWhenALaterObjectIsSet) {
    HANDLE events[2] = {MakeEvent(false, false), MakeEvent(false, false)};
    // Read on the waiting thread, since inside the lambda it would give the setter's own id.
    const pid_t self = ThisThreadTid();
    std::thread setter([&] {
        // Signals only once the main thread sleeps, so the wait has to be woken by its second
        // object instead of finding it set on entry.
        EXPECT_TRUE(WaitUntilAsleep(self));
        SetEvent(events[1]);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 20000), WAIT_OBJECT_0 + 1);
    setter.join();
}

TEST_P(KernelObjects, WaitAllTakesNothingUntilEverythingIsReady) {
    HANDLE autoEvent = MakeEvent(false, true);
    HANDLE mutex = MakeMutex(false);
    MutexHeldElsewhere holder(mutex);
    ASSERT_TRUE(holder.held());
    HANDLE both[] = {autoEvent, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), WAIT_TIMEOUT);
    // The auto-reset event was not consumed by the failed wait.
    EXPECT_EQ(WaitForMultipleObjects(1, &autoEvent, TRUE, 0), WAIT_OBJECT_0);
    // The check just above consumed the event, so it is set again for the wait that should
    // succeed.
    SetEvent(autoEvent);

    const pid_t self = ThisThreadTid();
    std::thread releaser([&] {
        EXPECT_TRUE(WaitUntilAsleep(self));
        // The event is already set, so the release of the mutex is the last thing the sleeping
        // wait-all needs.
        holder.Release();
    });
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20000), WAIT_OBJECT_0);
    // Both taken at once: the event is consumed, the mutex is ours.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    // Succeeds only for the owner, so it proves that the wait-all took the mutex for this thread.
    EXPECT_TRUE(ReleaseMutex(mutex));
    releaser.join();
}

TEST(KernelWaits, BadArgumentsFail) {
    // Manual-reset and set, so the successful waits at the end do not use it up.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // One handle more than a single wait accepts. The last check passes the same array with a
    // count of exactly the limit, which must work.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
    // Closed before use, to serve as a stale handle. This test creates no other handle afterwards
    // that might be given the same value.
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE withClosed[] = {event, closed};
    HANDLE twice[] = {event, event};
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    };
    const Case cases[] = {
        {"no handles", 0, &event, FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"a closed handle among good ones", 2, withClosed, FALSE, ERROR_INVALID_HANDLE},
        {"one object twice, wait all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so an error left by the previous one cannot pass for this one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The same object twice is fine when any one will do.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

}  // namespace
