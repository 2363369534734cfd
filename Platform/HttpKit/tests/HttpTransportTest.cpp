// The transport side of the HTTP kit: cancelling from another thread, time-
// outs, servers that hang, stop half-way or never stop, refused connections.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"

using namespace httpkit_test;
using Ryeol::CHttpClientW;
using Ryeol::CHttpResponseW;

namespace {

// A server whose "/hang" never answers until the test ends, whose "/stall"
// sends headers and a first piece and then says nothing more, whose
// "/endless" never ends its body, and whose "/drip" sends its endless body
// one byte every 20 ms (a pace, not an order: nothing waits for it).
class HttpTransport : public ::testing::Test {
protected:
    void SetUp() override {
        server.Http().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            server.HoldAtGate();
            res.set_content("late", "text/plain");
        });
        server.Http().Post("/hang", [this](const httplib::Request&, httplib::Response& res) {
            server.HoldAtGate();
            res.set_content("late", "text/plain");
        });
        server.Http().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("first", 5);
                server.HoldAtGate();
                return false;
            });
        });
        server.Http().Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'e');
                served += block.size();
                return sink.write(block.data(), block.size());
            });
        });
        server.Http().Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(dripMutex);
                if (dripEnd.wait_for(lock, std::chrono::milliseconds(20), [this] { return dripStop; })) return false;
                return sink.write("d", 1);
            });
        });
        server.Start();
    }
    void TearDown() override {
        {
            std::lock_guard lock(dripMutex);
            dripStop = true;
        }
        dripEnd.notify_all();
    }

    LoopbackHttpServer server;
    std::atomic<size_t> served{0};
    std::mutex dripMutex;
    std::condition_variable dripEnd;
    bool dripStop = false;
    CHttpClientW client;
};

// Cancels `client` from another thread once the server holds `held` requests.
std::jthread CancelWhenHeld(LoopbackHttpServer& server, CHttpClientW& client, int held = 1) {
    return std::jthread([&server, &client, held] {
        if (server.WaitForHeld(held)) client.Cancel();
    });
}

}  // namespace

TEST_F(HttpTransport, CancelFromAnotherThreadCutsOffAHungRequestAtOnce) {
    std::jthread canceller = CancelWhenHeld(server, client);
    auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { delete client.RequestGet(server.UrlW("/hang").c_str()); }),
              Ryeol::HTTPCLIENT_ERROR_CANCELLED);
    canceller.join();
    // Far below the receive time-out of 30 s.
    EXPECT_LT(MillisSince(start), 15000);
    EXPECT_TRUE(client.IsCancelled());
}

TEST_F(HttpTransport, CancelStaysUntilResetSoALateRequestDoesNotSlipThrough) {
    client.Cancel();
    EXPECT_EQ(ErrorOf([&] { delete client.RequestGet(server.UrlW("/stall").c_str()); }),
              Ryeol::HTTPCLIENT_ERROR_CANCELLED);
    client.BeginPost(server.UrlW("/hang").c_str());
    EXPECT_EQ(ErrorOf([&] { delete client.Proceed(1024); }), Ryeol::HTTPCLIENT_ERROR_CANCELLED);
    client.ResetCancel();
    EXPECT_FALSE(client.IsCancelled());
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/stall").c_str()));
    EXPECT_EQ(response->GetStatus(), 200u);
}

TEST_F(HttpTransport, CancelCutsOffAStepByStepPostWaitingForItsReply) {
    client.AddParam(L"a", L"1");
    client.BeginPost(server.UrlW("/hang").c_str());
    std::jthread canceller = CancelWhenHeld(server, client);
    CHttpResponseW* response = nullptr;
    Ryeol::HttpClientError error = ErrorOf([&] {
        while (!(response = client.Proceed(1024))) {}
    });
    delete response;
    EXPECT_EQ(error, Ryeol::HTTPCLIENT_ERROR_CANCELLED);
    canceller.join();
    Ryeol::CHttpPostStat stat;
    client.Query(stat);
    EXPECT_FALSE(stat.IsActive());
}

TEST_F(HttpTransport, CancelWhileReadingEndsTheWaitForTheRest) {
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/stall").c_str()));
    BYTE buffer[64] = {};
    EXPECT_EQ(response->ReadContent(buffer, 5), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "first");
    std::jthread canceller = CancelWhenHeld(server, client);
    EXPECT_EQ(ErrorOf([&] { response->ReadContent(buffer, sizeof buffer); }), Ryeol::HTTPCLIENT_ERROR_CANCELLED);
    // And it stays failed.
    EXPECT_EQ(ErrorOf([&] { response->ReadContent(buffer, sizeof buffer); }), Ryeol::HTTPCLIENT_ERROR_CANCELLED);
}

// The time-outs here are long enough for a loaded machine to get the headers
// through, and far below the default receive time-out of 30 s.
TEST_F(HttpTransport, ReceiveTimeoutEndsAWaitForASilentServer) {
    client.SetReceiveTimeout(1000);
    auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { delete client.RequestGet(server.UrlW("/hang").c_str()); }),
              Ryeol::HTTPCLIENT_ERROR_TIMEOUT);
    EXPECT_GE(MillisSince(start), 990);
    EXPECT_LT(MillisSince(start), 15000);

    // Silence in the middle of the body.
    CHttpClientW patient;
    patient.SetReceiveTimeout(3000);
    std::unique_ptr<CHttpResponseW> response(patient.RequestGet(server.UrlW("/stall").c_str()));
    BYTE buffer[64];
    EXPECT_EQ(response->ReadContent(buffer, 5), 5u);
    start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { response->ReadContent(buffer, sizeof buffer); }), Ryeol::HTTPCLIENT_ERROR_TIMEOUT);
    EXPECT_GE(MillisSince(start), 2990);
}

TEST_F(HttpTransport, TotalTimeoutEndsAnExchangeThatKeepsTalking) {
    client.SetTotalTimeout(3000);
    auto start = Clock::now();
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/endless").c_str()));
    std::vector<BYTE> buffer(64 * 1024);
    EXPECT_EQ(ErrorOf([&] {
                  while (response->ReadContent(buffer.data(), static_cast<DWORD>(buffer.size())) != 0) {}
              }),
              Ryeol::HTTPCLIENT_ERROR_TIMEOUT);
    EXPECT_GE(MillisSince(start), 2990);
    EXPECT_LT(MillisSince(start), 15000);
}

// A body that trickles in resets the silence timer with every byte; the
// kit's own limits still end it, with a clear error: the low-speed limit,
// and the total limit for what stays above it. Every client has both
// unless a caller lifts them.
TEST_F(HttpTransport, TricklingBodyEndsAtTheLowSpeedOrTheTotalLimit) {
    CHttpClientW defaults;
    EXPECT_NE(0u, defaults.GetTotalTimeout());
    EXPECT_NE(0u, defaults.GetLowSpeedBytes());
    EXPECT_NE(0u, defaults.GetLowSpeedWindow());

    auto readAll = [](CHttpClientW& reader, const std::wstring& url) -> std::pair<Ryeol::HttpClientError, std::string> {
        try {
            std::unique_ptr<CHttpResponseW> response(reader.RequestGet(url.c_str()));
            BYTE buffer[256];
            while (response->ReadContent(buffer, sizeof buffer) != 0) {}
        } catch (const Ryeol::httpclientexception& e) {
            return {e.LastError(), e.what()};
        }
        return {Ryeol::HTTPCLIENT_ERROR_NONE, std::string()};
    };

    // About 50 bytes a second against a floor of 1000 over 300 ms.
    CHttpClientW slowFloor;
    slowFloor.SetLowSpeedLimit(1000, 300);
    auto [error, message] = readAll(slowFloor, server.UrlW("/drip"));
    EXPECT_EQ(Ryeol::HTTPCLIENT_ERROR_TIMEOUT, error);
    EXPECT_NE(std::string::npos, message.find("too slowly")) << message;

    // Above a floor of 1 byte a second: the total limit ends it.
    CHttpClientW total;
    total.SetLowSpeedLimit(1, 300);
    total.SetTotalTimeout(500);
    std::tie(error, message) = readAll(total, server.UrlW("/drip"));
    EXPECT_EQ(Ryeol::HTTPCLIENT_ERROR_TIMEOUT, error);
    EXPECT_EQ(std::string::npos, message.find("too slowly")) << message;
}

// One read of a reply that fails part-way (here: too slow, at 1 byte in 20
// ms) is that failure, not the bytes that came before it, so a caller that
// reads once never takes a cut reply for a whole one.
TEST_F(HttpTransport, ASingleReadOfAReplyThatFailsPartWayFails) {
    client.SetLowSpeedLimit(1000, 300);
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/drip").c_str()));
    EXPECT_EQ(200u, response->GetStatus());
    BYTE buffer[2048] = {};
    EXPECT_EQ(ErrorOf([&] { response->ReadContent(buffer, 2047); }), Ryeol::HTTPCLIENT_ERROR_TIMEOUT);
}

// A reply that never ends costs bounded memory: the transfer waits for the
// reader instead of buffering, and dropping the response ends it.
TEST_F(HttpTransport, EndlessReplyIsReadInBoundedPiecesAndCanBeDropped) {
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/endless").c_str()));
    BYTE buffer[2048] = {};
    EXPECT_EQ(response->ReadContent(buffer, 2047), 2047u);
    EXPECT_EQ(buffer[2047], 0);
    // 20 MB more, read piece by piece.
    std::vector<BYTE> piece(1023);
    size_t total = 0;
    while (total < 20u * 1024 * 1024) total += response->ReadContent(piece.data(), 1023);
    // What the server managed to hand over stays near what was read: socket
    // buffers and the kit's small window, nowhere near the whole reply.
    EXPECT_LT(served.load(), total + 16u * 1024 * 1024);
    auto start = Clock::now();
    response.reset();
    EXPECT_LT(MillisSince(start), 2000);
}

TEST(HttpTransportErrors, RefusedConnectionAndBrokenReply) {
    // A port that was free a moment ago: nothing listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    CHttpClientW client;
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/";
    EXPECT_EQ(ErrorOf([&] { delete client.RequestGet(url.c_str()); }), Ryeol::HTTPCLIENT_ERROR_CONNECT);

    // A server that promises more than it sends: the read that meets the
    // cut fails, even with bytes in hand (one read of the whole reply never
    // passes ten bytes off as the body); reads that end before the cut hand
    // their bytes out.
    LoopbackHttpServer server;
    server.Http().Get("/short", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("only ten b", 10);
            return false;  // drops the connection
        });
    });
    server.Start();
    const struct {
        DWORD piece;
        std::string handedOut;
    } cases[] = {{200, ""}, {4, "only ten"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("reads of " + std::to_string(c.piece));
        std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/short").c_str()));
        DWORD length100 = 0;
        EXPECT_TRUE(response->GetContentLength(length100));
        EXPECT_EQ(length100, 100u);
        std::string got;
        Ryeol::HttpClientError error = ErrorOf([&] {
            std::vector<BYTE> buffer(c.piece);
            while (DWORD n = response->ReadContent(buffer.data(), c.piece)) got.append(buffer.begin(), buffer.begin() + n);
        });
        EXPECT_EQ(got, c.handedOut);
        EXPECT_EQ(error, Ryeol::HTTPCLIENT_ERROR_TRANSFER);
    }
}

// Headers past the kit's bounds are refused for what they are, whether one
// line is too long (curl's own bound, which it reports as out of memory)
// or there are too many of them.
TEST(HttpTransportErrors, HeadersPastTheBoundsAreRefusedAsTooLarge) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "X-Header-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
    const struct {
        const char* name;
        std::string headers;
    } cases[] = {{"one header of 10 MB", "X-Big: " + std::string(10u << 20, 'h') + "\r\n"},
                 {"5000 headers of 100 bytes", many}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server("HTTP/1.1 200 OK\r\n" + c.headers + "Content-Length: 2\r\n\r\nok");
        CHttpClientW client;
        try {
            delete client.RequestGet(server.UrlW("/").c_str());
            ADD_FAILURE() << "the reply was taken";
        } catch (const Ryeol::httpclientexception& e) {
            EXPECT_EQ(Ryeol::HTTPCLIENT_ERROR_TRANSFER, e.LastError());
            EXPECT_STREQ("the reply's headers are too large", e.what());
        }
    }
}
