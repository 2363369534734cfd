#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "CThreadBase.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the worker saw, kept outside the object because the object deletes itself.
struct Trace {
    std::atomic<bool> runReturned{false};
    std::atomic<bool> deleted{false};
    std::atomic<bool> deletedBeforeRunReturned{false};
    std::atomic<bool> timeoutExitCalled{false};
    std::atomic<bool> sawStopRequest{false};
};

class Worker : public CThreadBase {
public:
    Worker(std::shared_ptr<Trace> trace, std::chrono::milliseconds work, DWORD timeoutMs)
        : m_trace(std::move(trace)), m_work(work) {
        m_dwTimeOut = timeoutMs;
    }
    ~Worker() override {
        if (!m_trace->runReturned) m_trace->deletedBeforeRunReturned = true;
        m_trace->deleted = true;
    }

protected:
    void Run() override {
        // Works for `m_work` but gives up early once asked to stop, as a
        // well-behaved long request does.
        auto until = Clock::now() + m_work;
        while (Clock::now() < until) {
            if (IsStopRequested()) {
                m_trace->sawStopRequest = true;
                ::Sleep(200);  // still busy for a while after the request
                break;
            }
            ::Sleep(5);
        }
        m_trace->runReturned = true;
    }
    void TimeoutExit() override { m_trace->timeoutExitCalled = true; }

private:
    std::shared_ptr<Trace> m_trace;
    std::chrono::milliseconds m_work;
};

bool WaitFor(const std::atomic<bool>& flag, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto until = Clock::now() + limit;
    while (!flag && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

}  // namespace

TEST(ThreadBase, SynchronousStartWaitsForAQuickWorkerAndDeletesIt) {
    auto trace = std::make_shared<Trace>();
    (new Worker(trace, std::chrono::milliseconds(50), 3000))->Start(false);
    EXPECT_TRUE(trace->runReturned);
    EXPECT_TRUE(trace->deleted);
    EXPECT_FALSE(trace->timeoutExitCalled);
}

TEST(ThreadBase, SynchronousStartReturnsAfterTheDefaultTimeoutWithoutKillingTheWorker) {
    auto trace = std::make_shared<Trace>();
    auto* worker = new Worker(trace, std::chrono::seconds(30), 3000);
    auto start = Clock::now();
    worker->Start(false);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_FALSE(trace->timeoutExitCalled);

    // The worker is asked to stop and the object goes only after Run returned.
    ASSERT_TRUE(WaitFor(trace->deleted));
    EXPECT_TRUE(trace->sawStopRequest);
    EXPECT_FALSE(trace->deletedBeforeRunReturned);
}

TEST(ThreadBase, AsynchronousStartReturnsAtOnceAndCallsTimeoutExitOnOverrun) {
    auto trace = std::make_shared<Trace>();
    auto start = Clock::now();
    (new Worker(trace, std::chrono::seconds(30), 300))->Start(true);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(trace->timeoutExitCalled);

    ASSERT_TRUE(WaitFor(trace->deleted));
    EXPECT_TRUE(trace->timeoutExitCalled);
    EXPECT_TRUE(trace->sawStopRequest);
    EXPECT_FALSE(trace->deletedBeforeRunReturned);
}

TEST(ThreadBase, AsynchronousStartOfAQuickWorkerDeletesItWithoutTimeoutExit) {
    auto trace = std::make_shared<Trace>();
    (new Worker(trace, std::chrono::milliseconds(20), 3000))->Start(true);
    ASSERT_TRUE(WaitFor(trace->deleted));
    EXPECT_FALSE(trace->timeoutExitCalled);
    EXPECT_FALSE(trace->sawStopRequest);
}
