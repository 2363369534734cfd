// The URL-request calls of the internet API: status and length queries, the
// clean end of a body against a broken one, the receive time-out, and a
// handle closed from another thread ending a read blocked on a silent server.
#include "LoopbackHttpServer.h"
#include "wininet.h"

#include <WinBase.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class WinInetRequest : public ::testing::Test {
protected:
    void SetUp() override {
        body.assign(100000, 'p');
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        server.Http().Get("/whole", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/zip");
        });
        server.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>no such file</html>", "text/html");
        });
        // Announces the whole body, sends half, then hangs at the gate or drops.
        auto half = [this](bool hang) {
            return [this, hang](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(body.size(), "application/zip",
                                         [this, hang](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset >= body.size() / 2) {
                                                 if (hang) server.HoldAtGate();
                                                 return false;
                                             }
                                             return sink.write(body.data(), body.size() / 2);
                                         });
            };
        };
        server.Http().Get("/dropped", half(false));
        server.Http().Get("/stalled", half(true));
        server.Start();
        session = InternetOpenW(L"JOV test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        ASSERT_NE(nullptr, session);
    }
    void TearDown() override {
        server.ReleaseGate();
        if (session) InternetCloseHandle(session);
    }

    HINTERNET Open(const std::string& path) {
        return InternetOpenUrlW(session, server.UrlW(path).c_str(), nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    }
    // Reads until the end or a failure: what came, and the failing error (0: a clean end).
    std::pair<std::string, DWORD> ReadAll(HINTERNET request) {
        std::string got;
        char buffer[4096];
        for (;;) {
            DWORD n = 0;
            if (!InternetReadFile(request, buffer, sizeof buffer, &n)) return {got, GetLastError()};
            if (n == 0) return {got, 0};
            got.append(buffer, n);
        }
    }

    std::string body;
    LoopbackHttpServer server;
    HINTERNET session = nullptr;
};

TEST_F(WinInetRequest, ReadsAWholeBodyAndAnswersStatusAndLength) {
    HINTERNET request = Open("/whole");
    ASSERT_NE(nullptr, request);
    DWORD status = 0, size = sizeof status;
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    EXPECT_EQ(200u, status);
    wchar_t length[64] = {};
    DWORD lengthSize = sizeof length;
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr));
    EXPECT_STREQ(L"100000", length);
    // Too small a buffer: the room needed, in bytes.
    DWORD tiny = 4;
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, length, &tiny, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(7 * sizeof(wchar_t), tiny);

    auto [got, error] = ReadAll(request);
    EXPECT_EQ(0u, error);
    EXPECT_EQ(body, got);
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(WinInetRequest, AnErrorStatusOpensAndABrokenBodyFailsTheRead) {
    HINTERNET missing = Open("/missing");
    ASSERT_NE(nullptr, missing);
    DWORD status = 0, size = sizeof status;
    ASSERT_TRUE(HttpQueryInfoW(missing, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    EXPECT_EQ(404u, status);
    InternetCloseHandle(missing);

    HINTERNET dropped = Open("/dropped");
    ASSERT_NE(nullptr, dropped);
    auto [got, error] = ReadAll(dropped);
    // Whole reads of 4096 bytes before the cut; the read that meets it fails.
    EXPECT_EQ(body.substr(0, body.size() / 2 / 4096 * 4096), got);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED), error);
    InternetCloseHandle(dropped);

    // Nothing listens on a port of a stopped server.
    std::wstring url;
    {
        LoopbackHttpServer gone;
        gone.Start();
        url = gone.UrlW("/x");
    }
    EXPECT_EQ(nullptr, InternetOpenUrlW(session, url.c_str(), nullptr, 0, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT), GetLastError());
    EXPECT_EQ(nullptr, InternetOpenUrlW(session, L"ftp://127.0.0.1/x", nullptr, 0, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME), GetLastError());
}

TEST_F(WinInetRequest, ASilentServerHitsTheReceiveTimeout) {
    DWORD ms = 1000;  // long enough for the headers on a slow (sanitizer) build
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
    HINTERNET request = Open("/stalled");
    ASSERT_NE(nullptr, request);
    auto [got, error] = ReadAll(request);
    EXPECT_EQ(body.size() / 2 / 4096 * 4096, got.size());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), error);
    InternetCloseHandle(request);
}

// The default receive time-out (a minute) would not end these reads. A read
// that was blocked fails as cancelled; one that comes after the close finds
// no handle.
TEST_F(WinInetRequest, ClosingTheRequestEndsAReadBlockedOnASilentServer) {
    HINTERNET request = Open("/stalled");
    ASSERT_NE(nullptr, request);
    std::thread closer([&] {
        ASSERT_TRUE(server.WaitForHeld(1));
        EXPECT_TRUE(InternetCloseHandle(request));
    });
    auto [got, error] = ReadAll(request);
    closer.join();
    EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE) << error;
    DWORD n = 0;
    char c;
    EXPECT_FALSE(InternetReadFile(request, &c, 1, &n));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(WinInetRequest, ClosingTheSessionEndsAReadOfItsRequest) {
    HINTERNET request = Open("/stalled");
    ASSERT_NE(nullptr, request);
    std::thread closer([&] {
        ASSERT_TRUE(server.WaitForHeld(1));
        EXPECT_TRUE(InternetCloseHandle(session));
    });
    auto [got, error] = ReadAll(request);
    closer.join();
    session = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED), error);
    EXPECT_TRUE(InternetCloseHandle(request));
}

}  // namespace
