// Console control events: SIGINT, SIGHUP and SIGTERM reach the handlers
// registered with SetConsoleCtrlHandler, on a thread of their own, last
// added first; what no handler takes ends the process as the signal would.
//
// raise() runs the signal handler on the calling thread before it returns,
// so signals raised one after another reach the handlers in that order.
#include <windows.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string handler;
    DWORD event;
    DWORD thread;
};

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<Call> g_calls;
BOOL g_firstAnswer = TRUE;
BOOL g_secondAnswer = TRUE;

BOOL Record(const char* name, DWORD event, BOOL answer) {
    // Notified under the lock: the handler thread outlives the test, and must
    // be done with the condition before the waiter can go on to exit.
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.push_back({name, event, GetCurrentThreadId()});
    g_changed.notify_all();
    return answer;
}
BOOL WINAPI First(DWORD event) { return Record("first", event, g_firstAnswer); }
BOOL WINAPI Second(DWORD event) { return Record("second", event, g_secondAnswer); }

// The calls made once `count` calls have been made (fewer after a generous
// time-out, which the checks then show).
std::vector<Call> WaitForCalls(size_t count) {
    std::unique_lock<std::mutex> lock(g_lock);
    g_changed.wait_for(lock, std::chrono::seconds(30), [&] { return g_calls.size() >= count; });
    std::vector<Call> calls;
    calls.swap(g_calls);
    return calls;
}

std::string Names(const std::vector<Call>& calls) {
    std::string names;
    for (const auto& call : calls) names += call.handler + ":" + std::to_string(call.event) + " ";
    return names;
}

class ConsoleControl : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_firstAnswer = g_secondAnswer = TRUE;
        ASSERT_TRUE(SetConsoleCtrlHandler(&First, TRUE));
        ASSERT_TRUE(SetConsoleCtrlHandler(&Second, TRUE));
    }
    void TearDown() override {
        SetConsoleCtrlHandler(&Second, FALSE);
        SetConsoleCtrlHandler(&First, FALSE);
        SetConsoleCtrlHandler(nullptr, FALSE);
    }
};

TEST_F(ConsoleControl, EachSignalIsItsEventForTheLastHandlerOnAThreadOfItsOwn) {
    const struct {
        int signal;
        DWORD event;
    } cases[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_LOGOFF_EVENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_EQ(0, raise(c.signal));
        auto calls = WaitForCalls(1);
        ASSERT_EQ(1u, calls.size()) << Names(calls);
        EXPECT_EQ("second", calls[0].handler);
        EXPECT_EQ(c.event, calls[0].event);
        EXPECT_NE(GetCurrentThreadId(), calls[0].thread);
    }
}

TEST_F(ConsoleControl, AHandlerThatDeclinesPassesTheEventToTheOneAddedBefore) {
    g_secondAnswer = FALSE;
    ASSERT_EQ(0, raise(SIGINT));
    auto calls = WaitForCalls(2);
    EXPECT_EQ("second:0 first:0 ", Names(calls));
}

TEST_F(ConsoleControl, ARemovedHandlerIsNotCalledAndRemovingAnUnknownOneFails) {
    ASSERT_TRUE(SetConsoleCtrlHandler(&Second, FALSE));
    SetLastError(0);
    EXPECT_FALSE(SetConsoleCtrlHandler(&Second, FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    ASSERT_EQ(0, raise(SIGTERM));
    EXPECT_EQ("first:5 ", Names(WaitForCalls(1)));
    ASSERT_TRUE(SetConsoleCtrlHandler(&Second, TRUE));  // for TearDown
}

TEST_F(ConsoleControl, IgnoringCtrlCLeavesTheOtherEvents) {
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    ASSERT_EQ(0, raise(SIGINT));
    ASSERT_EQ(0, raise(SIGHUP));
    EXPECT_EQ("second:2 ", Names(WaitForCalls(1)));

    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    ASSERT_EQ(0, raise(SIGINT));
    EXPECT_EQ("second:0 ", Names(WaitForCalls(1)));
}

// Runs in a fresh process: what a process does once the handlers are
// installed cannot be undone within it.
class ConsoleControlDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleControlDeath, AnEventNoHandlerTakesEndsTheProcessByItsSignal) {
    EXPECT_EXIT(
        {
            g_firstAnswer = FALSE;
            SetConsoleCtrlHandler(&First, TRUE);
            raise(SIGTERM);
            for (;;) pause();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(ConsoleControlDeath, ASignalIgnoredAtStartStaysIgnored) {
    // A background job of a shell starts with SIGINT ignored.
    EXPECT_EXIT(
        {
            signal(SIGINT, SIG_IGN);
            SetConsoleCtrlHandler(&First, TRUE);
            raise(SIGINT);
            raise(SIGHUP);
            auto calls = WaitForCalls(1);
            _exit(calls.size() == 1 && calls[0].event == CTRL_CLOSE_EVENT ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
