// Requests and replies of the HTTP kit against a loopback server: parameters,
// headers, GET, POST (whole and step by step), status, reply headers and the
// body in pieces.
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpTestSupport.h"

using namespace httpkit_test;
using Ryeol::CHttpClientW;
using Ryeol::CHttpResponseW;

namespace {

// Fixture for tests that check both ends of an exchange: the /echo handlers hand each request to
// the recorder before replying, so a test can compare what the client was told to send with what
// the server got. GET and POST reply with different texts, which shows which handler ran.
class HttpRequest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler runs while the test is blocked inside the client call, so the recorder is
        // filled by the time a response is returned. The captured this ties the handlers to the
        // life of the fixture.
        server.Http().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            recorder.Record(req);
            res.set_content("got it", "text/plain");
        });
        server.Http().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            recorder.Record(req);
            res.set_content("posted", "text/plain");
        });
        server.Start();
    }

    // Takes ownership of the raw pointer the client returns, so a test may ignore the result and
    // the response is still freed. The temporary address string lives until the end of the full
    // expression, which keeps c_str() valid for the call.
    std::unique_ptr<CHttpResponseW> Get(const std::string& path, DWORD flags = HTTPCLIENT_DEF_REQUEST_FLAGS) {
        return std::unique_ptr<CHttpResponseW>(client.RequestGet(server.UrlW(path).c_str(), flags));
    }

    LoopbackHttpServer server;
    Recorder recorder;
    CHttpClientW client;
};

}  // namespace

TEST_F(HttpRequest, GetAppendsEncodedParametersAfterTheAddressOwnQuery) {
    client.AddParam(L"gameid", L"42");
    // Holds the characters with a meaning of their own in a query: unescaped, & would start a new
    // parameter, + would read as a space and # would cut the address short.
    client.AddParam(L"text", L"a b&c=d+e%f#g");
    client.AddParam(L"name", L"中文");
    client.AddParam(L"empty", L"");
    // The address already has a query, so the added parameters must be joined with & and not with
    // a second question mark.
    auto response = Get("/echo?ct=activity&ac=pre_register");
    EXPECT_EQ(response->GetStatus(), 200u);
    EXPECT_EQ(ReadAll(*response), "got it");

    // Checks the raw target: a space becomes +, reserved characters become %XX with upper case
    // digits, and the two Chinese characters become six escaped UTF-8 bytes. The empty parameter
    // keeps its name and equals sign.
    EXPECT_EQ(recorder.Target(),
              "/echo?ct=activity&ac=pre_register&gameid=42&text=a+b%26c%3Dd%2Be%25f%23g&name=%E4%B8%AD%E6%96%87&empty=");
    // The same parameters after the server has decoded them, which shows that the escaping can be
    // undone. Both lists are in sorted order, so this comparison does not depend on the order of
    // arrival; the target check above covers that.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"ac", "pre_register"}, {"ct", "activity"}, {"empty", ""}, {"gameid", "42"}, {"name", "中文"},
        {"text", "a b&c=d+e%f#g"}};
    auto params = recorder.Params();
    std::sort(params.begin(), params.end());
    EXPECT_EQ(params, expected);
}

TEST_F(HttpRequest, PostSendsTheParametersAsAFormBodyInTheOrderAdded) {
    client.AddParam(L"type", L"open");
    client.AddParam(L"clientId", L"id 1");
    client.AddParam(L"sign", L"abc");
    std::unique_ptr<CHttpResponseW> response(client.RequestPost(server.UrlW("/echo").c_str()));
    EXPECT_EQ(response->GetStatus(), 200u);
    EXPECT_EQ(ReadAll(*response), "posted");

    EXPECT_EQ(recorder.Method(), "POST");
    EXPECT_EQ(recorder.Target(), "/echo");
    EXPECT_EQ(recorder.Body(), "type=open&clientId=id+1&sign=abc");
    EXPECT_EQ(recorder.Header("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    // An Expect header would make the client wait for the server's consent before sending the
    // body, so a plain form post must go without one.
    EXPECT_TRUE(recorder.Header("Expect").empty());
}

// Walks through a stepwise post: BeginPost fixes the address and the total size, each Proceed
// sends at most the given number of bytes, and a null result means there is more to do. The call
// that sends the last piece also returns the response.
TEST_F(HttpRequest, PostStepByStepSendsTheBodyInPiecesAndThenHandsOutTheResponse) {
    std::wstring big(2500, L'x');
    client.AddParam(L"image", big.c_str());
    client.AddParam(L"name", L"shot1.png");
    // 6 + 2500 + 15 = 2521 bytes. Nothing in these values needs escaping, so the encoded size
    // equals the plain one.
    const size_t bodySize = std::string("image=").size() + 2500 + std::string("&name=shot1.png").size();

    Ryeol::CHttpPostStat stat;
    // The stat object is a snapshot: it changes only when passed to Query, so the test queries
    // again after every step it wants to look at.
    client.Query(stat);
    EXPECT_FALSE(stat.IsActive());
    client.BeginPost(server.UrlW("/echo").c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
    client.Query(stat);
    EXPECT_TRUE(stat.IsActive());
    EXPECT_EQ(stat.TotalByte(), bodySize);
    EXPECT_EQ(stat.PostedByte(), 0u);

    std::vector<ULONGLONG> posted;
    CHttpResponseW* raw = nullptr;
    while (!(raw = client.Proceed(1024))) {
        client.Query(stat);
        posted.push_back(stat.PostedByte());
        // Stops the test if Proceed never returns a response, instead of looping forever.
        ASSERT_LT(posted.size(), 10u);
    }
    std::unique_ptr<CHttpResponseW> response(raw);
    // Only the unfinished steps are recorded. The third call sends the remaining 2521 - 2048 = 473
    // bytes and returns the response, which ends the loop before another entry is added.
    EXPECT_EQ(posted, (std::vector<ULONGLONG>{1024, 2048}));
    client.Query(stat);
    EXPECT_FALSE(stat.IsActive());
    // The byte count survives the end of the post, although the post is no longer active.
    EXPECT_EQ(stat.PostedByte(), bodySize);
    EXPECT_EQ(response->GetStatus(), 200u);
    EXPECT_EQ(ReadAll(*response), "posted");
    EXPECT_EQ(recorder.Body().size(), bodySize);
    // Comes from the no-cache flags given to BeginPost, so the stepwise path honours the flags
    // too.
    EXPECT_EQ(recorder.Header("Pragma"), std::vector<std::string>{"no-cache"});
}

TEST_F(HttpRequest, PostStepByStepWithAnEmptyBodyAndMisuseOfTheSteps) {
    // Proceed without a post under way is an error and not a null result, which a caller would
    // take for "call again".
    EXPECT_EQ(ErrorOf([&] { client.Proceed(1024); }), Ryeol::HTTPCLIENT_ERROR_INVALID_STATE);
    client.BeginPost(server.UrlW("/echo").c_str());
    // A second BeginPost is refused while one is active, and the refusal leaves the first intact:
    // the next Proceed still completes it.
    EXPECT_EQ(ErrorOf([&] { client.BeginPost(server.UrlW("/echo").c_str()); }), Ryeol::HTTPCLIENT_ERROR_INVALID_STATE);
    // With no parameters there are no bytes to send, so a single step is enough to get the
    // response.
    std::unique_ptr<CHttpResponseW> response(client.Proceed(1024));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(recorder.Body(), "");
    // A finished post leaves room for the next one.
    client.BeginPost(server.UrlW("/echo").c_str());
    CHttpResponseW* next = nullptr;
    while (!(next = client.Proceed(0))) {}
    delete next;
    EXPECT_EQ(recorder.Count(), 2);
}

TEST_F(HttpRequest, HeadersAreSentAsAddedDuplicatesAndEmptyValuesIncluded) {
    client.AddHeader(L"cookie", L"a=1;b=2;");
    client.AddHeader(L"Cookie", L"a=1;b=2;");
    client.AddHeader(L"X-Gone", L"1");
    // Removal ignores case: x-gone takes out X-Gone. Adding does not merge names, so both cookie
    // headers stay and the count is 2.
    client.RemoveHeader(L"x-gone");
    EXPECT_EQ(client.GetHeaderCount(), 2u);
    Get("/echo");
    EXPECT_EQ(recorder.Header("cookie"), (std::vector<std::string>{"a=1;b=2;", "a=1;b=2;"}));
    EXPECT_TRUE(recorder.Header("X-Gone").empty());
    // Default flags ask for nothing about caches; the no-cache flags do.
    EXPECT_TRUE(recorder.Header("Pragma").empty());
    Get("/echo", INTERNET_FLAG_RELOAD);
    EXPECT_EQ(recorder.Header("Pragma"), std::vector<std::string>{"no-cache"});
    EXPECT_EQ(recorder.Header("Cache-Control"), std::vector<std::string>{"no-cache"});
}

TEST_F(HttpRequest, HeadersAndParametersStayForTheNextRequestUntilCleared) {
    client.AddHeader(L"X-Token", L"t");
    client.AddParam(L"p", L"1");
    Get("/echo");
    Get("/echo");
    // The target is that of the second request. A single p=1 shows that sending neither uses up
    // the parameters nor adds them twice.
    EXPECT_EQ(recorder.Target(), "/echo?p=1");
    EXPECT_EQ(recorder.Header("X-Token").size(), 1u);
    client.ClearParam();
    client.ClearHeader();
    Get("/echo");
    EXPECT_EQ(recorder.Target(), "/echo");
    EXPECT_TRUE(recorder.Header("X-Token").empty());
}

// Exactly what goes out on the wire: duplicate and empty headers keep their
// lines, and the parameters their bytes.
TEST(HttpWire, RequestBytesAsSent) {
    // A fixed reply given byte for byte, with a custom reason phrase and a header value folded
    // over two lines.
    RawHttpServer raw("HTTP/1.1 201 Created Fine\r\nX-Folded: a\r\n b\r\nContent-Length: 2\r\n\r\nok");
    CHttpClientW client;
    client.AddHeader(L"cookie", L"");
    client.AddHeader(L"cookie", L"");
    // The value is marked as already encoded, so its percent sign must not be escaped again; %2f
    // would otherwise go out as %252f. The lower case digits stay as well. The next parameter is
    // plain and gets the normal encoding.
    client.AddParam(L"sign", L"%2f", Ryeol::ParamEncodedValue);
    client.AddParam(L"v", L"1.0 b");
    std::unique_ptr<CHttpResponseW> response(client.RequestPost(raw.UrlW("/p?x=%2f").c_str()));
    std::string request = raw.Request();
    EXPECT_EQ(request.rfind("POST /p?x=%2f HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\ncookie:\r\ncookie:\r\n"), std::string::npos) << request;
    // The first blank line ends the headers; skipping its four characters leaves exactly the body.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "sign=%2f&v=1.0+b");
    EXPECT_EQ(response->GetStatus(), 201u);
    EXPECT_STREQ(response->GetStatusText(), L"Created Fine");
    // The line break and the leading space of the continuation collapse into one space, giving "a
    // b".
    EXPECT_STREQ(response->GetHeader(L"x-folded"), L"a b");
    EXPECT_EQ(ReadAll(*response), "ok");
}

TEST(HttpReply, StatusHeadersAndContentLength) {
    LoopbackHttpServer server;
    server.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_header("X-Multi", "one");
        res.set_header("X-Multi", "two");
        res.set_content("nothing here", "text/plain");
    });
    server.Start();
    CHttpClientW client;
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/missing").c_str()));
    EXPECT_EQ(response->GetStatus(), 404u);
    EXPECT_STREQ(response->GetStatusText(), L"Not Found");
    EXPECT_STREQ(response->GetHeader(L"content-type"), L"text/plain");
    EXPECT_STREQ(response->GetHeader(L"CONTENT-TYPE"), L"text/plain");
    EXPECT_EQ(response->GetHeaderCount(L"x-multi"), 2u);
    EXPECT_STREQ(response->GetHeader(L"X-Multi", 0), L"one");
    EXPECT_STREQ(response->GetHeader(L"X-Multi", 1), L"two");
    // An index past the last value gives null, just as an unknown name does, so a caller can step
    // through repeated headers until null.
    EXPECT_EQ(response->GetHeader(L"X-Multi", 2), nullptr);
    EXPECT_EQ(response->GetHeader(L"X-None"), nullptr);
    DWORD length = 0;
    ASSERT_TRUE(response->GetContentLength(length));
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(ReadAll(*response), "nothing here");
}

TEST(HttpReply, ChunkedReplyHasNoContentLength) {
    LoopbackHttpServer server;
    server.Http().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            sink.write("abc", 3);
            sink.done();
            return true;
        });
    });
    server.Start();
    CHttpClientW client;
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/chunked").c_str()));
    // The 99 is a marker: when the length is unknown the call returns false and must leave the
    // variable untouched.
    ULONGLONG length = 99;
    EXPECT_FALSE(response->GetContentLength(length));
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(ReadAll(*response), "abc");
}

// One read of N bytes: the whole body when it has N bytes or fewer, exactly N
// of a longer one; the next read gives the rest, then 0.
TEST(HttpReply, OneBoundedReadTakesUpToItsSize) {
    struct Case {
        size_t bodySize;
        DWORD readSize;
    };
    LoopbackHttpServer server;
    server.Http().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        size_t size = std::stoul(req.matches[1]);
        std::string body(size, '\0');
        for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
        res.set_content(body, "application/octet-stream");
    });
    server.Start();
    // The sizes cover an empty body, an exact fit, one byte less than the read, and longer bodies.
    // 3000 bytes split into 2047 and 953; 200000 into 102399 and 97601, where one read must still
    // fill its whole size.
    for (const Case& c : {Case{0, 2047}, Case{2047, 2047}, Case{2046, 2047}, Case{3000, 2047}, Case{200000, 102399}}) {
        SCOPED_TRACE("body " + std::to_string(c.bodySize) + ", read " + std::to_string(c.readSize));
        CHttpClientW client;
        std::unique_ptr<CHttpResponseW> response(
            client.RequestGet(server.UrlW("/size/" + std::to_string(c.bodySize)).c_str()));
        // One byte more than the read may use; it must still be zero afterwards, which shows that
        // the read stays within its bound.
        std::vector<BYTE> buffer(c.readSize + 1, 0);
        DWORD got = response->ReadContent(buffer.data(), c.readSize);
        EXPECT_EQ(got, std::min<size_t>(c.bodySize, c.readSize));
        EXPECT_EQ(buffer[c.readSize], 0);
        if (got > 0) {
            // Checks that the last byte comes from the right place in the body: after 2047 bytes
            // it is index 2046, and 2046 % 26 = 18 gives 's'.
            EXPECT_EQ(buffer[got - 1], static_cast<BYTE>('a' + (got - 1) % 26));
        }
        std::string rest = ReadAll(*response);
        EXPECT_EQ(got + rest.size(), c.bodySize);
        EXPECT_EQ(response->ReadContent(buffer.data(), c.readSize), 0u);
    }
}

TEST(HttpReply, RedirectsAreFollowedUnlessTheFlagSaysNot) {
    LoopbackHttpServer server;
    server.Http().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.Http().Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("moved here", "text/plain");
    });
    server.Start();
    CHttpClientW client;
    std::unique_ptr<CHttpResponseW> followed(client.RequestGet(server.UrlW("/old").c_str()));
    EXPECT_EQ(followed->GetStatus(), 200u);
    // The response describes the final page only; the Location header of the redirect in between
    // is not carried over.
    EXPECT_EQ(followed->GetHeader(L"Location"), nullptr);
    EXPECT_EQ(ReadAll(*followed), "moved here");

    // The flag is added to the defaults, so only the redirect handling differs from the request
    // above.
    std::unique_ptr<CHttpResponseW> kept(
        client.RequestGet(server.UrlW("/old").c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS | INTERNET_FLAG_NO_AUTO_REDIRECT));
    EXPECT_EQ(kept->GetStatus(), 302u);
    EXPECT_STREQ(kept->GetHeader(L"location"), L"/new");
}

TEST(HttpReply, ResponseOutlivesItsClientAndNeedNotBeReadToTheEnd) {
    LoopbackHttpServer server;
    server.Http().Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100000, 'z'), "text/plain");
    });
    server.Start();
    std::unique_ptr<CHttpResponseW> response;
    {
        CHttpClientW client;
        // The client is destroyed at the end of this block, so the read below works only if the
        // response keeps alive whatever it needs by itself.
        response.reset(client.RequestGet(server.UrlW("/text").c_str()));
    }
    BYTE buffer[10];
    EXPECT_EQ(response->ReadContent(buffer, sizeof buffer), 10u);
    response.reset();  // the rest is dropped with the connection
}

// Bad input is refused before anything goes out.
TEST(HttpRequestInput, RefusedAddressesAndArguments) {
    struct Case {
        const wchar_t* url;
        Ryeol::HttpClientError error;
    };
    CHttpClientW client;
    for (const Case& c : {Case{L"", Ryeol::HTTPCLIENT_ERROR_INVALID_URL},
                          Case{L"not an address", Ryeol::HTTPCLIENT_ERROR_INVALID_URL},
                          Case{L"ftp://127.0.0.1/file", Ryeol::HTTPCLIENT_ERROR_INVALID_URL},
                          Case{L"file:///etc/passwd", Ryeol::HTTPCLIENT_ERROR_INVALID_URL},
                          Case{L"http://", Ryeol::HTTPCLIENT_ERROR_INVALID_URL},
                          Case{L"http://127.0.0.1/a b", Ryeol::HTTPCLIENT_ERROR_INVALID_URL}}) {
        SCOPED_TRACE(Ryeol::detail::WideToUtf8(c.url));
        // GET and POST must refuse the same addresses. The delete matters only if a request
        // wrongly succeeds: the response is then freed and the comparison fails.
        EXPECT_EQ(ErrorOf([&] { delete client.RequestGet(c.url); }), c.error);
        EXPECT_EQ(ErrorOf([&] { delete client.RequestPost(c.url); }), c.error);
    }
    EXPECT_EQ(ErrorOf([&] { delete client.RequestGet(nullptr); }), Ryeol::HTTPCLIENT_ERROR_INVALID_URL);

    // A header can never carry another header or break the request.
    EXPECT_EQ(ErrorOf([&] { client.AddHeader(L"Cookie", L"a=1\r\nX-Injected: 1"); }),
              Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { client.AddHeader(L"Bad Name", L"1"); }), Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT);
    // A colon ends the name on the wire, so a name containing one would be split at the wrong
    // place.
    EXPECT_EQ(ErrorOf([&] { client.AddHeader(L"X:Y", L"1"); }), Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { client.AddHeader(nullptr, L"1"); }), Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { client.AddParam(L"", L"1"); }), Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { client.AddParam(L"file", L"/tmp/x", Ryeol::ParamFile); }),
              Ryeol::HTTPCLIENT_ERROR_NOT_SUPPORTED);
    // A value declared as encoded is checked, not escaped: a bare & in it would start a second
    // parameter, b=2.
    EXPECT_EQ(ErrorOf([&] { client.AddParam(L"a", L"1&b=2", Ryeol::ParamEncodedValue); }),
              Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT);
    // Refused calls leave nothing behind, so the client can still be used after an error.
    EXPECT_EQ(client.GetHeaderCount(), 0u);
    EXPECT_EQ(client.GetParamCount(), 0u);

    // Already encoded parameters pass as they are.
    client.AddParam(L"sign", L"ab%2Fcd", Ryeol::ParamEncoded);
    EXPECT_EQ(client.GetParamCount(), 1u);
}

TEST(HttpRequestInput, TheKitErrorIsAStandardException) {
    CHttpClientW client;
    try {
        delete client.RequestGet(L"ftp://host/");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()), "");
        // The message must not repeat the requested address, so logging the exception does not
        // reveal it.
        EXPECT_EQ(std::string(e.what()).find("ftp://host"), std::string::npos);
    }
}
