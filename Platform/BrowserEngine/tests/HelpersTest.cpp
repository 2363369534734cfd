// Command lines, text helpers, values, times and the resource manager.
#include "EngineTestSupport.h"

TEST(EngineCommandLine, SwitchesAndArguments) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    // The quotes keep the space inside the program path. "--", "-" and "/" each open a switch, and
    // the bare "--" ends switch parsing, so "--not-a-switch" has to come out as the second plain
    // argument.
    line->InitFromString(L"\"C:\\Program Files\\client.exe\" --URL=https://a/?x=1 -single /off-screen-frame-rate=30 "
                         L"file.txt -- --not-a-switch");
    EXPECT_EQ(L"C:\\Program Files\\client.exe", line->GetProgram().ToWString());
    EXPECT_TRUE(line->HasSwitch("url"));
    EXPECT_TRUE(line->HasSwitch("URL"));
    // The split is at the first "=" only; the second one, in "?x=1", belongs to the value.
    EXPECT_EQ("https://a/?x=1", line->GetSwitchValue("url").ToString());
    EXPECT_TRUE(line->HasSwitch("single"));
    EXPECT_EQ("", line->GetSwitchValue("single").ToString());
    EXPECT_EQ("30", line->GetSwitchValue("off-screen-frame-rate").ToString());
    CefCommandLine::ArgumentList args;
    line->GetArguments(args);
    ASSERT_EQ(2u, args.size());
    EXPECT_EQ("file.txt", args[0].ToString());
    EXPECT_EQ("--not-a-switch", args[1].ToString());
    line->AppendSwitchWithValue("cache-path", "C:\\a b");
    CefRefPtr<CefCommandLine> copy = CefCommandLine::CreateCommandLine();
    // The round trip holds only if the written line quotes the value with its space and puts the
    // bare "--" back in front of the arguments. Without that, "C:\a b" would break in two and
    // "--not-a-switch" would be read as a switch.
    copy->InitFromString(line->GetCommandLineString());
    EXPECT_EQ("C:\\a b", copy->GetSwitchValue("cache-path").ToString());
    EXPECT_FALSE(copy->HasSwitch("not-a-switch"));
}

TEST(EngineText, Base64AndAddressEncoding) {
    EXPECT_EQ("", CefBase64Encode("", 0).ToString());
    EXPECT_EQ("YWJj", CefBase64Encode("abc", 3).ToString());
    EXPECT_EQ("YWI=", CefBase64Encode("ab", 2).ToString());
    // Line breaks inside the text are skipped, so this still yields the two bytes of "ab". A
    // character outside the alphabet, such as "$" below, makes the whole decode return null.
    auto decoded = CefBase64Decode("YW\nI=");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(2u, decoded->GetSize());
    EXPECT_FALSE(CefBase64Decode("Y$=="));
    EXPECT_EQ("a%20b%2B%2F%3D", CefURIEncode("a b+/=", false).ToString());
    EXPECT_EQ("a+b", CefURIEncode("a b", true).ToString());
    // Encoding works on UTF-8 bytes, so one character of three bytes becomes three escapes.
    EXPECT_EQ("%E4%B8%AD", CefURIEncode("\xE4\xB8\xAD", false).ToString());
    EXPECT_EQ("\xE4\xB8\xAD a", CefURIDecode("%E4%B8%AD+a", true, UU_REPLACE_PLUS_WITH_SPACE).ToString());
    EXPECT_STREQ("ERR_NAME_NOT_RESOLVED", CefGetErrorName(-105));
    EXPECT_STREQ("ERR_INSECURE_RESPONSE", CefGetErrorName(-501));
    // An unlisted code gets a fixed text and not null, so callers can append the name to a string
    // unchecked.
    EXPECT_STREQ("UNKNOWN", CefGetErrorName(-9999));
    // Invalid UTF-8 never passes through as is.
    EXPECT_EQ(L"a\xFFFD", CefString(std::string("a\xC3")).ToWString());
}

// An accepted address has its host put in lower case, an absent port left empty and, for http, an
// absent path turned into "/". Schemes without "//" put everything after the colon into the path.
// Port 99999 is refused because ports end at 65535.
TEST(EngineText, ParseUrl) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"https://Game.Example.com:8443/a/b?q=1#f", true, "https", "game.example.com", "8443", "/a/b"},
        {"http://127.0.0.1", true, "http", "127.0.0.1", "", "/"},
        {"data:text/html,hi", true, "data", "", "", "text/html,hi"},
        {"spotify:track:1", true, "spotify", "", "", "track:1"},
        {"http://", false, "", "", "", ""},
        {"http://host:99999/", false, "", "", "", ""},
        {"://x", false, "", "", "", ""},
        {"no scheme", false, "", "", "", ""},
        {"http://a b/", false, "", "", "", ""},
        {"http://a\n/", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        CefURLParts parts;
        EXPECT_EQ(c.ok, CefParseURL(c.url, parts)) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(c.scheme, parts.scheme.ToString()) << c.url;
        EXPECT_EQ(c.host, parts.host.ToString()) << c.url;
        EXPECT_EQ(c.port, parts.port.ToString()) << c.url;
        EXPECT_EQ(c.path, parts.path.ToString()) << c.url;
    }
}

TEST(EngineValues, TimesListsAndMessages) {
    CefBaseTime t;
    ASSERT_TRUE(CefTime(2200, 4, 11).GetBaseTime(t));
    // Midnight UTC, 84106 days of 86400 seconds after 1970. The value does not fit in 32 bits, so
    // a narrowed time anywhere on the way would show here and in the conversion back.
    EXPECT_EQ(7266758400LL, t.ToTimeT());
    CefTime back;
    back.SetTimeT(t.ToTimeT());
    EXPECT_EQ(2200, back.year);
    EXPECT_EQ(4, back.month);
    EXPECT_EQ(11, back.day_of_month);
    EXPECT_FALSE(CefTime(2020, 13, 1).GetBaseTime(t));

    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("m");
    // Writing at index 2 of an empty list grows it to three entries and leaves 0 and 1 as null
    // values.
    msg->GetArgumentList()->SetString(2, "x");
    EXPECT_EQ(3u, msg->GetArgumentList()->GetSize());
    EXPECT_EQ(VTYPE_NULL, msg->GetArgumentList()->GetType(0));
    EXPECT_EQ("x", msg->Copy()->GetArgumentList()->GetString(2).ToString());
}

namespace {
// Records its prefix when the address begins with it, then hands the request on, so the log shows
// the order in which providers were asked. Returning false declines the request.
class Prefix : public CefResourceManager::Provider {
public:
    Prefix(std::string prefix, std::vector<std::string>* log) : m_prefix(std::move(prefix)), m_log(log) {}
    bool OnRequest(CefRefPtr<CefResourceManager::Request> request) override {
        const std::string url = request->url().ToString();
        if (url.rfind(m_prefix, 0) != 0) return false;
        m_log->push_back(m_prefix);
        request->Continue(nullptr);   // pass it on
        return true;
    }

private:
    std::string m_prefix;
    // Not owned: the vector must be alive whenever a request can reach this provider.
    std::vector<std::string>* m_log;
};
class Answering : public CefResourceManager::Provider {
public:
    bool OnRequest(CefRefPtr<CefResourceManager::Request> request) override {
        pending = request;
        return true;   // answers later
    }
    // Holding the reference keeps the request usable after OnRequest has returned, until the test
    // answers it.
    CefRefPtr<CefResourceManager::Request> pending;
};
struct Counted : CefCallback {
    void Continue() override { ++continued; }
    void Cancel() override {}
    int continued = 0;
};
}  // namespace

TEST(EngineResources, ProvidersInOrder) {
    CefRefPtr<CefResourceManager> manager = new CefResourceManager();
    std::vector<std::string> log;
    // Added with order 200 before the one with 100, so the log can only match if the manager sorts
    // by that number and not by time of adding.
    manager->AddProvider(new Prefix("https://b/", &log), 200, "b");
    manager->AddProvider(new Prefix("https://", &log), 100, "any");
    auto* answering = new Answering();
    manager->AddProvider(answering, 300, "late");
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("https://b/x");
    CefRefPtr<Counted> callback = new Counted();
    // Both Prefix providers pass the request on at once; the third keeps it, which makes the
    // result asynchronous. The callback must then be continued exactly once, after the answer.
    EXPECT_EQ(RV_CONTINUE_ASYNC, manager->OnBeforeResourceLoad(nullptr, nullptr, request, callback.get()));
    EXPECT_EQ((std::vector<std::string>{"https://", "https://b/"}), log);
    ASSERT_TRUE(answering->pending);
    CefRefPtr<CefResourceHandler> handler = new CefResourceHandler();
    answering->pending->Continue(handler);
    EXPECT_EQ(1, callback->continued);
    EXPECT_EQ(handler.get(), manager->GetResourceHandler(nullptr, nullptr, request).get());

    manager->RemoveProviders("late");
    EXPECT_EQ(2u, manager->ProviderCount());
    request->SetURL("http://other/");
    EXPECT_EQ(RV_CONTINUE, manager->OnBeforeResourceLoad(nullptr, nullptr, request, callback.get()));
    EXPECT_FALSE(manager->GetResourceHandler(nullptr, nullptr, request));
}
