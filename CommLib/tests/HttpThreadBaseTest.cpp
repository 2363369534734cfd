// The web-API worker base against a loopback server: a worker in the shape of
// the suite's requests (GET or POST, one bounded read, JSON reply) run in both
// modes, on quick, hung, slow, broken and hostile servers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CHttpThreadBase.h"
#include "CLogger.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What a worker did, kept outside it because it deletes itself.
class Trace {
public:
    void RunReturned() { Update([this] { m_runReturned = true; }); }
    void Result(const std::string& result) { Update([&] { m_result = result; }); }
    void TimeoutExit() {
        Update([this] {
            ++m_timeoutExits;
            if (m_runReturned || m_deleted) m_timeoutExitTooLate = true;
        });
    }
    void StopSeen(bool seen) { Update([&] { m_stopSeen = seen; }); }
    void Deleted() {
        Update([this] {
            if (!m_runReturned) m_deletedUnderRun = true;
            m_deleted = true;
        });
    }

    bool WaitDeleted(int ms = 20000) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_deleted; });
    }
    bool WaitTimeoutExit(int ms = 10000) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_timeoutExits > 0; });
    }
    bool IsDeleted() const { return Get(m_deleted); }
    bool DeletedUnderRun() const { return Get(m_deletedUnderRun); }
    int TimeoutExits() const { return Get(m_timeoutExits); }
    bool TimeoutExitTooLate() const { return Get(m_timeoutExitTooLate); }
    bool StopSeen() const { return Get(m_stopSeen); }
    std::string Result() const { return Get(m_result); }

private:
    template <class F>
    void Update(F change) {
        std::lock_guard lock(m_mutex);
        change();
        m_cv.notify_all();
    }
    template <class T>
    T Get(const T& value) const {
        std::lock_guard lock(m_mutex);
        return value;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_runReturned = false;
    bool m_deleted = false;
    bool m_deletedUnderRun = false;
    int m_timeoutExits = 0;
    bool m_timeoutExitTooLate = false;
    bool m_stopSeen = false;
    std::string m_result;
};

// A request as the suite writes them: one GET or stepwise POST, one read of
// at most `limit` bytes into a zeroed buffer, the reply parsed as JSON; every
// failure is caught, logged and reported.
class JsonRequest : public CHttpThreadBase {
public:
    JsonRequest(std::shared_ptr<Trace> trace, std::wstring url, bool post = false, DWORD limit = 2047)
        : m_trace(std::move(trace)), m_url(std::move(url)), m_post(post), m_limit(limit) {
        m_initialTimeout = m_dwTimeOut;
        // No cut-off unless a test asks for one, however loaded the machine.
        m_dwTimeOut = 30000;
    }
    ~JsonRequest() override { m_trace->Deleted(); }

    void SetTimeout(DWORD ms) { m_dwTimeOut = ms; }
    DWORD InitialTimeout() const { return m_initialTimeout; }

private:
    void Run() override {
        try {
            if (m_post) {
                m_HttpClient.AddParam(L"type", L"open");
                m_HttpClient.AddParam(L"userId", L"用户 1");
                m_HttpClient.BeginPost(m_url.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
                while (!(m_pHttpResponse = m_HttpClient.Proceed(1024))) {}
            } else {
                m_pHttpResponse = m_HttpClient.RequestGet(m_url.c_str());
            }
            std::vector<char> buffer(m_limit + 1, 0);
            DWORD got = m_pHttpResponse->ReadContent(reinterpret_cast<BYTE*>(buffer.data()), m_limit);
            if (got == 0) {
                m_trace->Result("empty");
            } else {
                Json::Value root;
                std::string errors;
                std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
                const char* text = buffer.data();
                if (!reader->parse(text, text + std::strlen(text), &root, &errors) || !root.isObject()) {
                    LOG_WARN(CLogger::getOutPutMsg("test reply is not JSON, {} bytes"), "Q7Games", got);
                    m_trace->Result("not json");
                } else {
                    m_trace->Result("ok:" + root["data"].asString());
                }
            }
        } catch (const Ryeol::httpclientexception& e) {
            LOG_WARN(CLogger::getOutPutMsg("test request failed: {}"), "Q7Games", e.what());
            m_trace->Result("error:" + std::to_string(e.LastError()));
        } catch (const std::exception& e) {
            // The JSON reader throws on input it refuses outright (nesting
            // too deep for it).
            LOG_WARN(CLogger::getOutPutMsg("test reply is not JSON: {}"), "Q7Games", e.what());
            m_trace->Result("not json");
        }
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;
        m_trace->StopSeen(IsStopRequested());
        m_trace->RunReturned();
    }
    void TimeoutExit() override { m_trace->TimeoutExit(); }

    std::shared_ptr<Trace> m_trace;
    std::wstring m_url;
    bool m_post;
    DWORD m_limit;
    DWORD m_initialTimeout = 0;
};

const std::string kCancelled = "error:" + std::to_string(Ryeol::HTTPCLIENT_ERROR_CANCELLED);

class HttpThreadBase : public ::testing::Test {
protected:
    jov::testing::LogCapture log_{CLogger::get()};

    void SetUp() override {
        server.Http().Get("/json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"state":true,"data":"hello"})", "application/json");
        });
        server.Http().Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(postMutex);
                postBody = req.body;
            }
            res.set_content(R"({"state":true,"data":"posted"})", "application/json");
        });
        server.Http().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            server.HoldAtGate();
            res.set_content(R"({"data":"late"})", "application/json");
        });
        server.Http().Get("/notjson", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>error page</html>", "text/html");
        });
        server.Http().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "application/json");
        });
        server.Http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // A JSON text that never ends.
            res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                static const std::string block(16 * 1024, '[');
                if (offset == 0) return sink.write("{\"data\":", 8);
                return sink.write(block.data(), block.size());
            });
        });
        server.Start();
    }

    std::wstring Url(const std::string& path) { return server.UrlW(path); }

    LoopbackHttpServer server;
    std::mutex postMutex;
    std::string postBody;
};

}  // namespace

TEST_F(HttpThreadBase, QuickRequestIsDeletedRightAfterInBothModes) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        auto trace = std::make_shared<Trace>();
        auto* request = new JsonRequest(trace, Url("/json"));
        EXPECT_EQ(request->InitialTimeout(), 5000u);
        request->Start(async);
        if (!async) {
            EXPECT_TRUE(trace->IsDeleted());  // gone when Start returns
        }
        ASSERT_TRUE(trace->WaitDeleted());
        EXPECT_EQ(trace->Result(), "ok:hello");
        EXPECT_EQ(trace->TimeoutExits(), 0);
        EXPECT_FALSE(trace->DeletedUnderRun());
    }
}

TEST_F(HttpThreadBase, PostThroughTheWorkerClientInSteps) {
    auto trace = std::make_shared<Trace>();
    (new JsonRequest(trace, Url("/json"), true))->Start(false);
    EXPECT_EQ(trace->Result(), "ok:posted");
    std::lock_guard lock(postMutex);
    EXPECT_EQ(postBody, "type=open&userId=%E7%94%A8%E6%88%B7+1");
}

// Synchronous: the caller gets control back after the time-out, without
// TimeoutExit; the hung transfer was cancelled, so Run has unwound and the
// object is gone by then. (Upper bounds leave room for a loaded machine; the
// hung server alone would hold the request for the kit's 30 s.)
TEST_F(HttpThreadBase, SynchronousStartOnAHungServerReturnsAfterTheTimeoutWithTheObjectGone) {
    auto trace = std::make_shared<Trace>();
    auto* request = new JsonRequest(trace, Url("/hang"));
    request->SetTimeout(300);
    auto start = Clock::now();
    request->Start(false);
    long long waited = MillisSince(start);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 10000);
    EXPECT_TRUE(trace->IsDeleted());
    EXPECT_FALSE(trace->DeletedUnderRun());
    EXPECT_EQ(trace->TimeoutExits(), 0);
    EXPECT_EQ(trace->Result(), kCancelled);
    EXPECT_TRUE(trace->StopSeen());
}

// Asynchronous: Start returns at once; on time-out TimeoutExit runs once,
// while Run is still going; then the request is cancelled and the object is
// deleted after Run has returned.
TEST_F(HttpThreadBase, AsynchronousStartOnAHungServerCallsTimeoutExitOnceThenDeletes) {
    auto trace = std::make_shared<Trace>();
    auto* request = new JsonRequest(trace, Url("/hang"));
    request->SetTimeout(1000);
    auto start = Clock::now();
    request->Start(true);
    // Back before the time-out: nothing has happened to the request yet.
    EXPECT_EQ(trace->TimeoutExits(), 0);
    EXPECT_FALSE(trace->IsDeleted());
    ASSERT_TRUE(trace->WaitDeleted(20000));
    EXPECT_GE(MillisSince(start), 990);
    EXPECT_EQ(trace->TimeoutExits(), 1);
    EXPECT_FALSE(trace->TimeoutExitTooLate());
    EXPECT_FALSE(trace->DeletedUnderRun());
    EXPECT_EQ(trace->Result(), kCancelled);
    EXPECT_TRUE(log_.Contains("test request failed"));
}

// A raised time-out lets a slow request finish normally, in both modes.
TEST_F(HttpThreadBase, RaisedTimeoutLetsASlowRequestComplete) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        LoopbackHttpServer slow;
        slow.Http().Get("/slow", [&slow](const httplib::Request&, httplib::Response& res) {
            slow.HoldAtGate();
            res.set_content(R"({"data":"finally"})", "application/json");
        });
        slow.Start();
        // The answer comes only once the request has waited at the server.
        std::jthread releaser([&slow] {
            if (slow.WaitForHeld(1)) slow.ReleaseGate();
        });
        auto trace = std::make_shared<Trace>();
        auto* request = new JsonRequest(trace, slow.UrlW("/slow"));
        request->SetTimeout(30000);
        request->Start(async);
        ASSERT_TRUE(trace->WaitDeleted(20000));
        releaser.join();
        EXPECT_EQ(trace->Result(), "ok:finally");
        EXPECT_EQ(trace->TimeoutExits(), 0);
        EXPECT_FALSE(trace->StopSeen());
    }
}

// Replies that are not JSON, far too long or empty: a failure result (and a
// log line where the request logs one), never a crash or a hang.
TEST_F(HttpThreadBase, HostileRepliesGiveAFailureResult) {
    struct Case {
        const char* path;
        const char* result;
        bool logged;
    };
    for (const Case& c : {Case{"/notjson", "not json", true}, Case{"/endless", "not json", true},
                          Case{"/empty", "empty", false}}) {
        SCOPED_TRACE(c.path);
        log_.Clear();
        for (bool async : {false, true}) {
            auto trace = std::make_shared<Trace>();
            (new JsonRequest(trace, Url(c.path)))->Start(async);
            ASSERT_TRUE(trace->WaitDeleted());
            EXPECT_EQ(trace->Result(), c.result);
            EXPECT_EQ(trace->TimeoutExits(), 0);
        }
        EXPECT_EQ(log_.Contains("test reply is not JSON"), c.logged);
    }
}

TEST_F(HttpThreadBase, UnreachableServerGivesAFailureResult) {
    auto trace = std::make_shared<Trace>();
    // Nothing listens on port 1 of the loopback.
    (new JsonRequest(trace, L"http://127.0.0.1:1/json"))->Start(false);
    EXPECT_TRUE(trace->IsDeleted());
    EXPECT_EQ(trace->Result(), "error:" + std::to_string(Ryeol::HTTPCLIENT_ERROR_CONNECT));
    EXPECT_TRUE(log_.Contains("test request failed"));
}

namespace {

// A Run that waits for something other than HTTP and cannot be cancelled.
class StuckRequest : public CHttpThreadBase {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        void Open() {
            std::lock_guard lock(mutex);
            open = true;
            cv.notify_all();
        }
    };
    StuckRequest(std::shared_ptr<Trace> trace, std::shared_ptr<Gate> gate, DWORD timeout)
        : m_trace(std::move(trace)), m_gate(std::move(gate)) {
        m_dwTimeOut = timeout;
    }
    ~StuckRequest() override { m_trace->Deleted(); }

private:
    void Run() override {
        std::unique_lock lock(m_gate->mutex);
        m_gate->cv.wait(lock, [this] { return m_gate->open; });
        m_trace->StopSeen(IsStopRequested());
        m_trace->RunReturned();
    }
    void TimeoutExit() override { m_trace->TimeoutExit(); }

    std::shared_ptr<Trace> m_trace;
    std::shared_ptr<Gate> m_gate;
};

}  // namespace

// No thread is killed: a Run that ignores the cancel keeps its object until it
// returns, in both modes; the synchronous caller still gets control back.
TEST(HttpThreadBaseStuck, ObjectOutlivesTheTimeoutUntilRunReturns) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        auto trace = std::make_shared<Trace>();
        auto gate = std::make_shared<StuckRequest::Gate>();
        auto start = Clock::now();
        (new StuckRequest(trace, gate, 200))->Start(async);
        if (async) {
            ASSERT_TRUE(trace->WaitTimeoutExit());
        } else {
            EXPECT_LT(MillisSince(start), 10000);
        }
        EXPECT_FALSE(trace->IsDeleted());
        EXPECT_EQ(trace->TimeoutExits(), async ? 1 : 0);
        gate->Open();
        ASSERT_TRUE(trace->WaitDeleted());
        EXPECT_FALSE(trace->DeletedUnderRun());
        // The synchronous caller raised the stop before it returned; the
        // waiting thread raises it right after TimeoutExit, which may be
        // after this Run has already looked.
        if (!async) {
            EXPECT_TRUE(trace->StopSeen());
        }
    }
}

namespace {

class ThrowingRequest : public CHttpThreadBase {
public:
    ThrowingRequest(std::shared_ptr<Trace> trace, bool standard) : m_trace(std::move(trace)), m_standard(standard) {}
    ~ThrowingRequest() override { m_trace->Deleted(); }

private:
    void Run() override {
        m_trace->RunReturned();
        if (m_standard) throw std::runtime_error("reply member of the wrong type");
        throw 42;
    }
    std::shared_ptr<Trace> m_trace;
    bool m_standard;
};

}  // namespace

// A request that lets an exception escape does not take the process down.
TEST(HttpThreadBaseThrowing, EscapedExceptionIsLoggedAndTheObjectDeleted) {
    jov::testing::LogCapture log_(CLogger::get());
    for (bool standard : {true, false}) {
        auto trace = std::make_shared<Trace>();
        (new ThrowingRequest(trace, standard))->Start(true);
        ASSERT_TRUE(trace->WaitDeleted());
    }
    EXPECT_TRUE(log_.Contains("reply member of the wrong type"));
    EXPECT_TRUE(log_.Contains("unknown exception"));
}

TEST_F(HttpThreadBase, WaitForAllRequestsWaitsForARequestStillRunning) {
    auto trace = std::make_shared<Trace>();
    (new JsonRequest(trace, Url("/hang")))->Start(true);
    ASSERT_TRUE(server.WaitForHeld(1));
    EXPECT_FALSE(CHttpThreadBase::WaitForAllRequests(50)) << "the held request is still alive";
    EXPECT_FALSE(trace->IsDeleted());

    server.ReleaseGate();
    EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(20000));
    EXPECT_TRUE(trace->IsDeleted()) << "nothing is left once the wait says so";
    EXPECT_EQ(trace->Result(), "ok:late");
}
