#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "CThreadBase.h"

namespace {

using Clock = std::chrono::steady_clock;

// A manual-reset event owned by the test.
struct Event {
    Event() : handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { ::CloseHandle(handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set() { ::SetEvent(handle); }
    bool IsSet() const { return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
    bool Wait() const { return ::WaitForSingleObject(handle, 10000) == WAIT_OBJECT_0; }
    HANDLE handle;
};

// What the worker saw, kept outside the object because the object deletes
// itself; and the events through which the test drives it.
struct Trace {
    std::atomic<bool> runReturned{false};
    std::atomic<bool> deletedBeforeRunReturned{false};
    std::atomic<bool> timeoutExitCalled{false};
    std::atomic<bool> sawStopRequest{false};
    Event running;      // Run has begun
    Event done;         // opened by the test: the work is finished
    Event stopSeen;     // Run saw the stop request
    Event mayReturn;    // opened by the test: Run may return after a stop request
    Event deleted;
};

class Worker : public CThreadBase {
public:
    Worker(std::shared_ptr<Trace> trace, DWORD timeoutMs) : m_trace(std::move(trace)) { m_dwTimeOut = timeoutMs; }
    ~Worker() override {
        if (!m_trace->runReturned) m_trace->deletedBeforeRunReturned = true;
        m_trace->deleted.Set();
    }

protected:
    void Run() override {
        m_trace->running.Set();
        // Works until the test says the work is done, but gives up once asked
        // to stop, as a well-behaved long request does; it then stays busy
        // until the test lets it return.
        while (::WaitForSingleObject(m_trace->done.handle, 5) == WAIT_TIMEOUT) {
            if (IsStopRequested()) {
                m_trace->sawStopRequest = true;
                m_trace->stopSeen.Set();
                ::WaitForSingleObject(m_trace->mayReturn.handle, INFINITE);
                break;
            }
        }
        m_trace->runReturned = true;
    }
    void TimeoutExit() override { m_trace->timeoutExitCalled = true; }

private:
    std::shared_ptr<Trace> m_trace;
};

// After a time-out: the worker is asked to stop, and the object is not freed
// while Run is still busy, only once it returned.
void ExpectStoppedAndFreedAfterRunReturned(Trace& trace) {
    ASSERT_TRUE(trace.stopSeen.Wait());
    EXPECT_FALSE(trace.deleted.IsSet()) << "freed while Run was still running";
    trace.mayReturn.Set();
    ASSERT_TRUE(trace.deleted.Wait());
    EXPECT_TRUE(trace.sawStopRequest);
    EXPECT_FALSE(trace.deletedBeforeRunReturned);
}

}  // namespace

TEST(ThreadBase, SynchronousStartWaitsForAQuickWorkerAndDeletesIt) {
    auto trace = std::make_shared<Trace>();
    trace->done.Set();
    (new Worker(trace, 3000))->Start(false);
    EXPECT_TRUE(trace->runReturned);
    EXPECT_TRUE(trace->deleted.IsSet());
    EXPECT_FALSE(trace->timeoutExitCalled);
}

TEST(ThreadBase, SynchronousStartReturnsAfterTheDefaultTimeoutWithoutKillingTheWorker) {
    auto trace = std::make_shared<Trace>();
    auto* worker = new Worker(trace, 3000);
    auto start = Clock::now();
    worker->Start(false);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_FALSE(trace->runReturned);
    EXPECT_FALSE(trace->timeoutExitCalled);
    ExpectStoppedAndFreedAfterRunReturned(*trace);
}

TEST(ThreadBase, AsynchronousStartReturnsWhileTheWorkerRunsAndDeletesItWithoutTimeoutExit) {
    auto trace = std::make_shared<Trace>();
    // A time-out far beyond the test: Start can only have returned because it
    // does not wait for the worker, which cannot end before `done`.
    (new Worker(trace, 600000))->Start(true);
    EXPECT_FALSE(trace->runReturned);
    ASSERT_TRUE(trace->running.Wait());
    EXPECT_FALSE(trace->deleted.IsSet());
    trace->done.Set();
    ASSERT_TRUE(trace->deleted.Wait());
    EXPECT_TRUE(trace->runReturned);
    EXPECT_FALSE(trace->timeoutExitCalled);
    EXPECT_FALSE(trace->sawStopRequest);
}

TEST(ThreadBase, AsynchronousStartCallsTimeoutExitOnOverrun) {
    auto trace = std::make_shared<Trace>();
    (new Worker(trace, 300))->Start(true);
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedAndFreedAfterRunReturned(*trace));
    EXPECT_TRUE(trace->timeoutExitCalled);
}
