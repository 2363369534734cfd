// TLS of the HTTP kit: the server's certificate is always verified, against
// the CA file the client names, the one JOV_HTTP_CA_FILE names, or the
// system's.
#include <cstdlib>
#include <memory>

#include "HttpTestSupport.h"

using namespace httpkit_test;
using Ryeol::CHttpClientW;
using Ryeol::CHttpResponseW;

namespace {

// Adds the route before starting the server, so a request can't arrive before its handler exists.
// A test that needs another route registers it and calls Start itself, as the redirect test does.
void ServeHello(LoopbackHttpServer& server) {
    server.Http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure hello", "text/plain");
    });
    server.Start();
}

// Widens byte by byte, which is right for ASCII only: a two-byte UTF-8 "é" would become two wrong
// elements instead of one.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

TEST(HttpTls, TrustedCertificateGivesTheReply) {
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
    ServeHello(server);
    CHttpClientW client;
    client.SetCaFile(Wide(server.CaFile()).c_str());
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(server.UrlW("/hello").c_str()));
    EXPECT_EQ(response->GetStatus(), 200u);
    EXPECT_EQ(ReadAll(*response), "secure hello");
}

TEST(HttpTls, CaFileFromTheEnvironment) {
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
    ServeHello(server);
    ::setenv("JOV_HTTP_CA_FILE", server.CaFile().c_str(), 1);
    CHttpClientW client;
    std::unique_ptr<CHttpResponseW> response;
    // Going through ErrorOf turns a kit exception into a value, so the unsetenv below still runs
    // and the variable doesn't leak into later tests of the same process.
    Ryeol::HttpClientError error = ErrorOf([&] { response.reset(client.RequestGet(server.UrlW("/hello").c_str())); });
    ::unsetenv("JOV_HTTP_CA_FILE");
    EXPECT_EQ(error, Ryeol::HTTPCLIENT_ERROR_NONE);
    // Has to stop the test here, since the next line dereferences the response.
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(ReadAll(*response), "secure hello");
}

// Neither an unknown issuer nor a certificate for another host gets through,
// whatever the request flags ask.
TEST(HttpTls, UntrustedOrMismatchedCertificateIsRefused) {
    LoopbackHttpServer unknown(LoopbackHttpServer::Scheme::Https);
    ServeHello(unknown);
    LoopbackHttpServer otherHost(LoopbackHttpServer::Scheme::Https, "other.invalid");
    ServeHello(otherHost);

    CHttpClientW systemTrust;
    // The delete frees the response should a request succeed against expectation; normally the
    // throw comes first.
    EXPECT_EQ(ErrorOf([&] { delete systemTrust.RequestGet(unknown.UrlW("/hello").c_str()); }),
              Ryeol::HTTPCLIENT_ERROR_TLS);
    const DWORD ignoring = HTTPCLIENT_DEF_REQUEST_FLAGS | INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                           INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
    EXPECT_EQ(ErrorOf([&] { delete systemTrust.RequestGet(unknown.UrlW("/hello").c_str(), ignoring); }),
              Ryeol::HTTPCLIENT_ERROR_TLS);

    CHttpClientW trustsIt;
    // With the issuer trusted, the host name is the one thing left to refuse, so these two checks
    // don't merely repeat the unknown-issuer case.
    trustsIt.SetCaFile(Wide(otherHost.CaFile()).c_str());
    EXPECT_EQ(ErrorOf([&] { delete trustsIt.RequestGet(otherHost.UrlW("/hello").c_str()); }),
              Ryeol::HTTPCLIENT_ERROR_TLS);
    EXPECT_EQ(ErrorOf([&] { delete trustsIt.RequestGet(otherHost.UrlW("/hello").c_str(), ignoring); }),
              Ryeol::HTTPCLIENT_ERROR_TLS);
}

TEST(HttpTls, HttpsIsNotRedirectedToPlainHttpUnlessAllowed) {
    LoopbackHttpServer plain;
    ServeHello(plain);
    LoopbackHttpServer secure(LoopbackHttpServer::Scheme::Https);
    const std::string target = plain.Url("/hello");
    // The lambda holds its own copy of the target because it runs later, on a server thread.
    secure.Http().Get("/go", [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    secure.Start();

    CHttpClientW client;
    client.SetCaFile(Wide(secure.CaFile()).c_str());
    // Accepts whichever kit error the refusal gives; the exact code is not pinned down.
    EXPECT_NE(ErrorOf([&] { delete client.RequestGet(secure.UrlW("/go").c_str()); }), Ryeol::HTTPCLIENT_ERROR_NONE);
    std::unique_ptr<CHttpResponseW> response(client.RequestGet(
        secure.UrlW("/go").c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP));
    // The secure server has no "/hello" route, so this text shows that the redirect reached the
    // plain one.
    EXPECT_EQ(ReadAll(*response), "secure hello");
}
