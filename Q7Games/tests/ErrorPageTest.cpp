// The load-error page (what it tells the player, the retry it offers, that
// the address and extra text stay text), the data address it travels in, the
// error names, and the page alert whose message must reach the page as one
// intact script string.
#include "BrowserManager/ClientRunner.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jov::client::testing::EngineTest;
namespace ClientRunner = Browser::ClientRunner;

namespace {

// The prefix of an HTML page's data address, and the default that DecodeDataUri strips. An address
// for another media type needs its own prefix passed in, or it decodes to "<bad>".
const std::string kDataPrefix = "data:text/html;base64,";

// The bytes a data address made by GetDataURI carries; "<bad>" when it is
// not one.
std::string DecodeDataUri(const std::string& uri, const std::string& prefix = kDataPrefix) {
    // compare sees at most the first prefix.size() characters, so an address shorter than the
    // prefix is simply unequal and does not throw.
    if (uri.compare(0, prefix.size(), prefix) != 0)
        return "<bad>";
    const std::string encoded = uri.substr(prefix.size());
    // Address-encoded: nothing but the unreserved characters and escapes.
    for (char c : encoded)
        if (c == '+' || c == '/' || c == '=' || c == ' ')
            return "<bad>";
    const CefString base64 = CefURIDecode(encoded, false, UU_NORMAL);
    CefRefPtr<CefBinaryValue> bytes = CefBase64Decode(base64);
    if (!bytes)
        return "<bad>";
    // The size comes from the decoded value, so zero bytes inside the content survive. Empty
    // content leaves `out` empty, and the copy is skipped.
    std::string out(bytes->GetSize(), '\0');
    if (!out.empty())
        bytes->GetData(out.data(), out.size(), 0);
    return out;
}

// The text between `open` and the next "<" after it; "<none>" without `open`.
std::string Between(const std::string& html, const std::string& open) {
    // Only the first match counts, and the result is the raw markup with entities such as &amp;
    // left as they are, so callers compare against escaped text.
    const size_t at = html.find(open);
    if (at == std::string::npos)
        return "<none>";
    const size_t start = at + open.size();
    // Without a later "<", find gives npos. The count is then far larger than the rest of the
    // text, and substr cuts it to the end of the string.
    return html.substr(start, html.find('<', start) - start);
}

// Reads the inside of `script` = "alert('...');" as a JavaScript engine
// would. Fails on anything a single-quoted literal cannot hold raw (an
// apostrophe, a line terminator), a raw control character, or an escape it
// does not expect.
::testing::AssertionResult DecodeAlert(const std::string& script, std::string* message) {
    const std::string head = "alert('";
    const std::string tail = "');";
    // The length test keeps head and tail from sharing a character: "alert(');" has 9 characters
    // and both starts and ends correctly, but with one apostrophe doing both jobs. The shortest
    // call accepted is "alert('');" with 10, which decodes to an empty message.
    if (script.size() < head.size() + tail.size() || script.compare(0, head.size(), head) != 0 ||
        script.compare(script.size() - tail.size(), tail.size(), tail) != 0)
        return ::testing::AssertionFailure() << "not an alert call: " << script;
    // Decoded to wide characters first, so that U+2028 and U+2029 are one value each to compare
    // below, not three UTF-8 bytes.
    const std::wstring inside = CefString(script.substr(head.size(), script.size() - head.size() - tail.size())).ToWString();
    std::wstring out;
    for (size_t i = 0; i < inside.size(); ++i) {
        const wchar_t c = inside[i];
        // An escaped apostrophe never gets here, because the backslash branch below consumes both
        // characters. One seen at this point would end the literal early.
        if (c == L'\'' || c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029)
            return ::testing::AssertionFailure() << "the string ends or breaks at " << i << ": " << script;
        if (c < 0x20 || c == 0x7F)
            return ::testing::AssertionFailure() << "a raw control character at " << i << ": " << script;
        if (c != L'\\') {
            out += c;
            continue;
        }
        // Steps from the backslash to the escape's letter. If nothing follows, the backslash would
        // escape the closing apostrophe and the literal would never end.
        if (++i >= inside.size())
            return ::testing::AssertionFailure() << "a lone backslash at the end: " << script;
        auto hex = [&](size_t digits) -> long {
            if (i + digits >= inside.size())
                return -1;
            std::string text = CefString(inside.substr(i + 1, digits)).ToString();
            // stol alone would accept a sign, leading spaces or a valid start such as "2g", so
            // each character is checked first. The size differs when a non-ASCII character became
            // several UTF-8 bytes.
            if (text.size() != digits || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return -1;
            i += digits;
            return std::stol(text, nullptr, 16);
        };
        switch (inside[i]) {
        case L'\\': out += L'\\'; break;
        case L'\'': out += L'\''; break;
        case L'"': out += L'"'; break;
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        case L't': out += L'\t'; break;
        case L'x':
        case L'u': {
            // The digit count is chosen from inside[i] before the call, since hex moves `i`.
            const long code = hex(inside[i] == L'x' ? 2 : 4);
            if (code < 0)
                return ::testing::AssertionFailure() << "a bad escape: " << script;
            out += static_cast<wchar_t>(code);
            break;
        }
        default:
            return ::testing::AssertionFailure() << "an unexpected escape: " << script;
        }
    }
    *message = CefString(out).ToString();
    return ::testing::AssertionSuccess();
}

// The table holds both sides of the rule, including the sign: -105 is ERR_NAME_NOT_RESOLVED, while
// 105 is unknown.
TEST(ErrorNameTest, TheKnownCodesHaveTheEngineNamesAndEveryOtherIsUnknown) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {ERR_FAILED, "ERR_FAILED"},
        {ERR_ABORTED, "ERR_ABORTED"},
        {ERR_NAME_NOT_RESOLVED, "ERR_NAME_NOT_RESOLVED"},
        {ERR_CONNECTION_REFUSED, "ERR_CONNECTION_REFUSED"},
        {ERR_CERT_AUTHORITY_INVALID, "ERR_CERT_AUTHORITY_INVALID"},
        {ERR_CERT_END, "ERR_CERT_END"},
        {ERR_INVALID_URL, "ERR_INVALID_URL"},
        {ERR_INSECURE_RESPONSE, "ERR_INSECURE_RESPONSE"},
        {ERR_CACHE_MISS, "ERR_CACHE_MISS"},
        // Codes the engine knows but the client does not name.
        {ERR_IO_PENDING, "UNKNOWN"},
        {ERR_CONNECTION_TIMED_OUT, "UNKNOWN"},
        {ERR_CERT_WEAK_KEY, "UNKNOWN"},
        {ERR_INSUFFICIENT_RESOURCES, "UNKNOWN"},
        {0, "UNKNOWN"},
        {-12345, "UNKNOWN"},
        {105, "UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, ClientRunner::GetErrorString(c.code)) << c.code;

    // Exactly 48 codes between -1 and -600 are named, each as the engine names it.
    int named = 0;
    // The sweep checks each name found against the engine's own. A name that was dropped would
    // merely be skipped here, so the count after the loop is what catches it, as it does an added
    // one.
    for (int code = -1; code >= -600; --code) {
        const std::string name = ClientRunner::GetErrorString(code);
        if (name == "UNKNOWN")
            continue;
        ++named;
        EXPECT_EQ(CefGetErrorName(code), name) << code;
    }
    EXPECT_EQ(48, named);
}

TEST(DataUriTest, CarriesTheBytesAddressEncoded) {
    // The third entry passes its length, 7, because it holds a zero byte: built from the literal
    // alone it would stop after two bytes.
    const std::vector<std::string> contents = {
        "",
        "<p>a & b</p>",
        std::string("\xff\xfe\x00\x01 ?>", 7),  // Base64 "//4AASA/Pg==": '/' and '=' need escaping
        "\xe4\xb8\x8b\xe8\xbd\xbd",               // UTF-8 text
    };
    for (const std::string& content : contents) {
        const std::string uri = ClientRunner::GetDataURI(content, "text/html");
        EXPECT_EQ(content, DecodeDataUri(uri)) << uri;
    }
    // The round trip above would accept any escaping that decodes back. This fixes the exact form:
    // "hi" is "aGk=" in Base64, and its padding becomes %3D. It also shows that the media type is
    // taken from the argument.
    EXPECT_EQ("data:text/plain;base64,aGk%3D", ClientRunner::GetDataURI("hi", "text/plain"));
}

// Gives each test one windowless browser whose start page has finished loading, so the load count
// is 1 when a test body begins.
class ErrorPageTest : public EngineTest {
protected:
    class Client : public CefClient, public CefLifeSpanHandler {
    public:
        // The client is its own life-span handler, so both roles share one reference count and one
        // lifetime.
        CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
        void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
        CefRefPtr<CefBrowser> browser;
        IMPLEMENT_REFCOUNTING(Client);
    };

    void SetUp() override {
        EngineTest::SetUp();
        client_ = new Client();
        CefWindowInfo info;
        info.SetAsWindowless(nullptr);
        ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_, "data:text/html,<title>start</title>",
                                                  CefBrowserSettings(), nullptr, nullptr));
        // CreateBrowser only starts the creation. The browser arrives later through
        // OnAfterCreated, which runs while this wait pumps the loop.
        ASSERT_TRUE(CefTestPage::WaitUntil([&] { return static_cast<bool>(client_->browser); }, 10000));
        page_ = CefTestPage::Of(client_->browser);
        ASSERT_TRUE(page_->WaitForLoadEnd(1));
    }
    // The order matters: close the browser, wait until it is gone, drop the references, and only
    // then stop the engine, which needs all browser references released before CefShutdown. The
    // null checks cover a SetUp that stopped early.
    void TearDown() override {
        if (client_ && client_->browser)
            client_->browser->GetHost()->CloseBrowser(true);
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
        page_ = nullptr;
        client_ = nullptr;
        EngineTest::TearDown();
    }

    // Loads the error page into the main frame and returns the document
    // the browser ends up showing.
    std::string ShowErrorPage(const std::string& url, int code, const std::string& extra) {
        // Counted before the call, so the wait is for the load this call starts and not an earlier
        // one. On a test's first use the count is 1 and the wait is for 2; in a loop it rises by
        // one each time.
        const size_t loaded = page_->Loads().size();
        ClientRunner::LoadErrorPage(client_->browser->GetMainFrame(), url, code, extra);
        if (!page_->WaitForLoads(loaded + 1))
            return "<no load>";
        const CefTestLoadResult result = page_->Loads().back();
        if (!result.ok)
            return "<load failed>";
        // The address the frame got is the page's own data address.
        EXPECT_EQ(page_->Content(), DecodeDataUri(page_->Url()));
        return page_->Content();
    }

    CefRefPtr<Client> client_;
    CefRefPtr<CefTestPage> page_;
};

TEST(ErrorKindTest, EachCodeTellsThePlayerWhatKindOfFailureItWas) {
    using ClientRunner::ErrorKind;
    // Engine codes are negative, so ERR_CERT_END - 1 is the first value past the certificate
    // range, while ERR_CERT_END itself still counts as insecure. The 7 is ERR_TIMED_OUT without
    // its sign and must not match.
    const std::pair<int, ErrorKind> cases[] = {
        {ERR_CONNECTION_REFUSED, ErrorKind::NoConnection}, {ERR_NAME_NOT_RESOLVED, ErrorKind::NoConnection},
        {ERR_INTERNET_DISCONNECTED, ErrorKind::NoConnection}, {ERR_CONNECTION_RESET, ErrorKind::NoConnection},
        {ERR_ADDRESS_UNREACHABLE, ErrorKind::NoConnection}, {ERR_EMPTY_RESPONSE, ErrorKind::NoConnection},
        {ERR_TIMED_OUT, ErrorKind::TimedOut},           {ERR_CONNECTION_TIMED_OUT, ErrorKind::TimedOut},
        {ERR_CERT_COMMON_NAME_INVALID, ErrorKind::Insecure}, {ERR_CERT_DATE_INVALID, ErrorKind::Insecure},
        {ERR_CERT_END, ErrorKind::Insecure},            {ERR_SSL_PROTOCOL_ERROR, ErrorKind::Insecure},
        {ERR_INSECURE_RESPONSE, ErrorKind::Insecure},
        // Between the secure-connection codes, but an address fault.
        {ERR_ADDRESS_INVALID, ErrorKind::Other},        {ERR_FAILED, ErrorKind::Other},
        {ERR_INVALID_RESPONSE, ErrorKind::Other},       {ERR_CERT_END - 1, ErrorKind::Other},
        {0, ErrorKind::Other},                          {7, ErrorKind::Other},
    };
    // Compared as integers so that a failure prints readable numbers for the scoped enum.
    for (const auto& [code, kind] : cases)
        EXPECT_EQ(static_cast<int>(kind), static_cast<int>(ClientRunner::ErrorKindOf(code))) << code;
}

TEST_F(ErrorPageTest, TellsWhatWentWrongAndOffersToLoadAWebAddressAgain) {
    struct Case {
        std::string url;
        int code;
        std::string extra;
        std::string message;  // the start of the message paragraph
        bool retry;
        std::string detail;
    } cases[] = {
        // The engine's own text only restates the code: it is not shown again.
        {"http://127.0.0.1:9/pay/?a=1", ERR_CONNECTION_REFUSED, "net::ERR_CONNECTION_REFUSED",
         "The server could not be reached.", true, "ERR_CONNECTION_REFUSED (-102)"},
        {"http://no-such-host.invalid/", -105, "", "The server could not be reached.", true,
         "ERR_NAME_NOT_RESOLVED (-105)"},
        {"HTTPS://a.example/x", ERR_TIMED_OUT, "net::ERR_TIMED_OUT", "The server took too long", true,
         "ERR_TIMED_OUT (-7)"},
        {"https://a.example/x", ERR_CERT_DATE_INVALID, "Certificate Error!", "The connection to the site is not secure",
         true, "ERR_CERT_DATE_INVALID (-201)<br/>Certificate Error!"},
        {"http://a.example/", -999, "", "Something went wrong", true, "UNKNOWN (-999)"},
        // Not a web address: nothing to load again from here.
        {"ftp://a.example/file", ERR_UNKNOWN_URL_SCHEME, "", "Something went wrong", false,
         "ERR_UNKNOWN_URL_SCHEME (-302)"},
        {"javascript:alert(1)", ERR_FAILED, "", "Something went wrong", false, "ERR_FAILED (-2)"},
        {"", ERR_FAILED, "", "Something went wrong", false, "ERR_FAILED (-2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + std::to_string(c.code));
        const std::string content = ShowErrorPage(c.url, c.code, c.extra);
        EXPECT_EQ("Page failed to load", page_->Title());
        // Position 0 means the paragraph starts with the expected text; the rest of the sentence
        // is free to change.
        EXPECT_EQ(0u, Between(content, "<p id=\"message\">").find(c.message)) << content;
        EXPECT_EQ(c.url, Between(content, "id=\"address\">"));
        EXPECT_EQ(c.retry ? "Retry" : "<none>", Between(content, "<a class=\"retry\" id=\"retry\" href=\"" + c.url + "\">"));
        const std::string detailOpen = "id=\"detail\">";
        const size_t detail = content.find(detailOpen);
        // Cut out by hand because Between would stop at the <br/> that separates the code from the
        // extra text. The assertion keeps npos out of the offset computed next.
        ASSERT_NE(std::string::npos, detail);
        const size_t from = detail + detailOpen.size();
        EXPECT_EQ(c.detail, content.substr(from, content.find("</p>", from) - from));
        EXPECT_EQ(std::string::npos, content.find("net::")) << "the engine's raw text is on the page";
    }
}

TEST_F(ErrorPageTest, TheAddressAndTheExtraTextStayText) {
    // The quote and bracket would close the href attribute and its tag if left raw, and the rest
    // would then be live markup.
    const std::string url = "http://evil.example/\"><script>alert(1)</script>?a=1&b=<i>";
    const std::string extra = "<b>bold</b> & \"quoted\"";
    const std::string content = ShowErrorPage(url, ERR_NAME_NOT_RESOLVED, extra);
    const std::string urlText =
        "http://evil.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;?a=1&amp;b=&lt;i&gt;";
    EXPECT_EQ(urlText, Between(content, "id=\"address\">"));
    // The same escaped text must stand inside the attribute, where the escaped quote is what keeps
    // the value from ending early.
    EXPECT_EQ("Retry", Between(content, "id=\"retry\" href=\"" + urlText + "\">"));
    EXPECT_NE(std::string::npos,
              content.find("ERR_NAME_NOT_RESOLVED (-105)<br/>&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;</p>"));
    // These searches cover the whole document, so the page's own markup may not contain a bare
    // <script>, <i> or <b> tag either.
    EXPECT_EQ(std::string::npos, content.find("<script>"));
    EXPECT_EQ(std::string::npos, content.find("<i>"));
    EXPECT_EQ(std::string::npos, content.find("<b>"));
    EXPECT_EQ("Page failed to load", page_->Title());
}

TEST_F(ErrorPageTest, ANullFrameIsIgnored) {
    ClientRunner::LoadErrorPage(nullptr, "http://a.example/", -105, "");
    ClientRunner::Alert(nullptr, "nothing");
    // The one load is the start page from SetUp.
    EXPECT_EQ(1u, page_->Loads().size());
    EXPECT_TRUE(page_->ExecutedScripts().empty());
}

TEST_F(ErrorPageTest, TheAlertMessageArrivesAsOneIntactString) {
    // The U+2028 entry is split into separate literals because a hex escape takes every hex digit
    // after it, and "after" and "end" begin with some. The entry of a backslash and an apostrophe
    // catches escaping of the apostrophe alone: the two backslashes would pair up and the
    // apostrophe would end the string.
    const std::vector<std::string> messages = {
        "Download complete",
        "it's done",
        "C:\\Users\\me\\Documents\\",
        "line one\nline two\r\nline three",
        "before\xe2\x80\xa8" "after\xe2\x80\xa9" "end",  // U+2028, U+2029
        "say \"hi\"",
        "'); window.location='http://evil.example/'; ('",
        "\\'",
        "tab\there, bell\x07, del\x7f",
        "\xe4\xb8\x8b\xe8\xbd\xbd\xe5\xae\x8c\xe6\x88\x90",  // UTF-8 text
        "",
    };
    for (const std::string& message : messages)
        ClientRunner::Alert(client_->browser, message);
    const std::vector<std::string> scripts = page_->ExecutedScripts();
    // One script per message, in the order sent. Checked before the loop, which indexes both lists
    // together.
    ASSERT_EQ(messages.size(), scripts.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string decoded;
        ASSERT_TRUE(DecodeAlert(scripts[i], &decoded));
        EXPECT_EQ(messages[i], decoded) << scripts[i];
    }
    // DecodeAlert would also accept \x27 for the apostrophe, so this fixes the exact script text
    // once.
    EXPECT_EQ("alert('it\\'s done');", scripts[1]);
}

}  // namespace
