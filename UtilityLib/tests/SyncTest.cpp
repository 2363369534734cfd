/*
 * Exercises a recursive lock and a Windows-style event class, within one process and across two.
 * Waits with a zero timeout serve as probes of an event's state, so the order of setting, waiting
 * and resetting matters: a wait on an automatic event also consumes its signal. Named events are
 * reached through a second object or a forked child, while unnamed ones belong to a single object.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "CCriticalSection.h"
#include "CSyncEvent.h"

TEST(CriticalSection, OwnerMayReenterAndOthersAreExcluded) {
    CCriticalSection cs;
    cs.lock();
    cs.lock();  // recursive entry must not deadlock
    std::atomic<bool> entered{false};
    std::thread other([&] {
        cs.lock();
        entered = true;
        cs.unlock();
    });
    ::Sleep(100);
    EXPECT_FALSE(entered);
    // Two locks need two unlocks; after this one the other thread must still be waiting.
    cs.unlock();
    ::Sleep(50);
    EXPECT_FALSE(entered);  // still held once
    cs.unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(SyncEvent, WithoutAnEventEverythingIsHarmless) {
    CSyncEvent none;
    none.SetEvent();
    none.ResetEvent();
    EXPECT_EQ(none.GetEvent(), nullptr);
    EXPECT_EQ(none.WaitForEvent(0), WAIT_FAILED);
    EXPECT_EQ(none.Open(nullptr), 0);
    EXPECT_EQ(none.GetEvent(), nullptr);
}

TEST(SyncEvent, UnnamedEventsArePrivateAndKeepTheirResetMode) {
    CSyncEvent manual(nullptr, TRUE);
    CSyncEvent automatic(nullptr, FALSE);
    ASSERT_NE(manual.GetEvent(), nullptr);
    EXPECT_NE(manual.GetEvent(), automatic.GetEvent());
    EXPECT_EQ(manual.WaitForEvent(0), WAIT_TIMEOUT);  // created unsignalled

    manual.SetEvent();
    EXPECT_EQ(manual.WaitForEvent(0), WAIT_OBJECT_0);
    // The second wait succeeds because a manual event stays signalled until it is reset.
    EXPECT_EQ(manual.WaitForEvent(0), WAIT_OBJECT_0);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitForEvent(0), WAIT_TIMEOUT);

    automatic.SetEvent();
    EXPECT_EQ(automatic.WaitForEvent(0), WAIT_OBJECT_0);
    EXPECT_EQ(automatic.WaitForEvent(0), WAIT_TIMEOUT);
}

TEST(SyncEvent, CreateReplacesTheHeldEventAndOpenFindsNamedOnes) {
    // The process id keeps test runs at the same time from sharing an event.
    const std::wstring name = L"SyncEventTest.open." + std::to_wstring(::getpid());
    CSyncEvent missing;
    EXPECT_EQ(missing.Open(name.c_str()), 0);

    CSyncEvent owner;
    EXPECT_EQ(owner.Create(name.c_str(), TRUE), 1);
    CSyncEvent opener;
    ASSERT_EQ(opener.Open(name.c_str()), 1);
    opener.SetEvent();
    EXPECT_EQ(owner.WaitForEvent(1000), WAIT_OBJECT_0);

    EXPECT_EQ(owner.Create(nullptr, FALSE), 1);  // now a private event
    // The named event was left signalled, so a timeout proves that Create replaced it.
    EXPECT_EQ(owner.WaitForEvent(0), WAIT_TIMEOUT);
}

TEST(SyncEvent, TheSameNameInTwoProcessesIsOneEvent) {
    const std::wstring name = L"SyncEventTest.shared." + std::to_wstring(::getpid());
    CSyncEvent first(name.c_str(), TRUE);
    ASSERT_NE(first.GetEvent(), nullptr);

    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The second process opens the existing event and signals it.
        CSyncEvent second(name.c_str(), TRUE);
        second.SetEvent();
        ::_exit(second.GetEvent() != nullptr ? 0 : 1);
    }
    EXPECT_EQ(first.WaitForEvent(10000), WAIT_OBJECT_0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits with 0 only if it held an event.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
