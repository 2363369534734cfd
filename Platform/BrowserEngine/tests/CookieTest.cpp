// Cookies of request contexts: what loads send and store, the global
// manager, sharing and persistence.
#include <sys/stat.h>

#include "CCookieJar.h"
#include "EngineTestSupport.h"

using namespace engine_test;

// Checks cookies from both ends: what the local server receives from a page load, and what the
// cookie manager and its jar report. The server's /echo page puts the received Cookie header into
// its title, and CookieSentTo reads it back from there. Cookies enter by a reply's Set-Cookie or
// by SetCookie on a context's manager, and a load in the same or a sharing context should then
// send them. The persistence test shuts the engine down and starts it again on the same cache
// path, since the store is written at shutdown.
class Cookies : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The routes are registered before the server starts to listen.
        ServePages(server);
        server.Start();
    }
    // Loads /echo and returns the Cookie header the server received.
    std::string CookieSentTo(const std::string& url, CefRefPtr<CefRequestContext> context = nullptr) {
        CefRefPtr<RecordingClient> client = new RecordingClient();
        auto page = CefTestPage::Of(Open(client, url, context));
        EXPECT_TRUE(page->WaitForLoadEnd(1));
        const std::string title = page->Title();
        // Without a cookie /echo serves an empty title, and the page's title then reads as its
        // address; that case is turned into an empty string.
        return title == url ? std::string() : title;   // no title: no cookie header
    }
    // Reaches the same server under another host name, so cookies kept per host can be told apart
    // without a second server.
    std::string LocalhostUrl(const std::string& path) {
        return "http://localhost:" + std::to_string(server.Port()) + path;
    }
    LoopbackHttpServer server;
};

TEST_F(Cookies, RepliesSetCookiesThatGoOnlyToTheirHost) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    auto page = CefTestPage::Of(Open(client, server.Url("/redirect")));
    ASSERT_TRUE(page->WaitForLoadEnd(1));   // the redirect's own cookie counts too
    auto page2 = CefTestPage::Of(Open(client, server.Url("/setcookie")));
    ASSERT_TRUE(page2->WaitForLoadEnd(1));
    // Same path length: the older cookie first.
    EXPECT_EQ("hop=1; session=abc", CookieSentTo(server.Url("/echo")));
    EXPECT_EQ("", CookieSentTo(LocalhostUrl("/echo")));   // same server, other host
}

TEST_F(Cookies, GlobalManagerSetsWithoutCallbackForTheDomain) {
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
    ASSERT_TRUE(manager);
    CefCookie cookie;
    cookie.name = "jov_token";
    cookie.value = "t0k";
    cookie.domain = "localhost";
    cookie.path = "/";
    // The expiry counts only with this flag set; without it the cookie lasts for the session.
    cookie.has_expires = 1;
    CefTime(2200, 4, 11).GetBaseTime(cookie.expires);
    EXPECT_TRUE(manager->SetCookie("http://localhost/", cookie, nullptr));
    EXPECT_EQ("jov_token=t0k", CookieSentTo(LocalhostUrl("/echo")));
    EXPECT_EQ("", CookieSentTo(server.Url("/echo")));

    // Refused: a domain that does not cover the address, a public suffix
    // (of a registry or a private one), an empty name.
    cookie.domain = "example.com";
    EXPECT_FALSE(manager->SetCookie("http://localhost/", cookie, nullptr));
    cookie.domain = "co.uk";
    // The host does lie under co.uk, so plain suffix matching would accept this; the public suffix
    // rule has to refuse it.
    EXPECT_FALSE(manager->SetCookie("http://evil.co.uk/", cookie, nullptr));
    cookie.domain = ".github.io";
    EXPECT_FALSE(manager->SetCookie("https://evil.github.io/", cookie, nullptr));
    cookie.domain = "operator.co.uk";
    EXPECT_TRUE(manager->SetCookie("http://www.operator.co.uk/", cookie, nullptr));
    // Removed again because the visitor below expects exactly one cookie in the store.
    EXPECT_TRUE(manager->DeleteCookies("http://operator.co.uk/", "jov_token", nullptr));
    // An empty domain leaves a cookie for the address's own host, so the empty name is what gets
    // refused.
    cookie.domain = "";
    cookie.name = "";
    EXPECT_FALSE(manager->SetCookie("http://localhost/", cookie, nullptr));

    struct Visitor : CefCookieVisitor {
        bool Visit(const CefCookie& c, int, int total, bool&) override {
            names.push_back(c.name.ToString());
            expires = c.expires.ToTimeT();
            return true;
        }
        std::vector<std::string> names;
        int64_t expires = 0;
    };
    CefRefPtr<Visitor> visitor = new Visitor();
    // The names are read without a WaitFor, so the visits have to be over when this returns.
    manager->VisitAllCookies(visitor.get());
    EXPECT_EQ(std::vector<std::string>{"jov_token"}, visitor->names);
    // The year 2200 is past what 32 bits of seconds can hold, signed (2038) or unsigned (2106), so
    // a narrowed time would show here.
    EXPECT_EQ(CefTime(2200, 4, 11).GetTimeT(), visitor->expires);
    EXPECT_TRUE(manager->DeleteCookies("http://localhost/", "jov_token", nullptr));
    EXPECT_EQ("", CookieSentTo(LocalhostUrl("/echo")));
}

TEST_F(Cookies, ContextsShareOnlyWhenAsked) {
    CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
    CefRefPtr<CefRequestContext> shared = CefRequestContext::CreateContext(global, nullptr);
    CefRequestContextSettings separateSettings;
    CefRefPtr<CefRequestContext> separate = CefRequestContext::CreateContext(separateSettings, nullptr);
    ASSERT_TRUE(shared && separate);
    EXPECT_TRUE(shared->IsSharingWith(global));
    EXPECT_FALSE(separate->IsSharingWith(global));
    // Sharing the global context's storage does not make a context the global one.
    EXPECT_FALSE(shared->IsGlobal());

    CefCookie cookie;
    cookie.name = "a";
    cookie.value = "1";
    // No domain or path is given, so both come from the address. The cookie goes in through the
    // global context and is looked for through the other two.
    ASSERT_TRUE(global->GetCookieManager(nullptr)->SetCookie(server.Url("/"), cookie, nullptr));
    EXPECT_EQ("a=1", CookieSentTo(server.Url("/echo"), shared));
    EXPECT_EQ("", CookieSentTo(server.Url("/echo"), separate));

    // Preferences follow the storage.
    CefRefPtr<CefValue> one = CefValue::Create();
    one->SetInt(1);
    CefString error;
    EXPECT_TRUE(shared->SetPreference("profile.default_content_setting_values.plugins", one, error));
    // Written through the shared context and read through the global one.
    EXPECT_EQ(1, global->GetPreference("profile.default_content_setting_values.plugins")->GetInt());
    EXPECT_FALSE(separate->HasPreference("profile.default_content_setting_values.plugins"));
    EXPECT_FALSE(shared->SetPreference("", one, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Cookies, ContextWithACachePathKeepsItsCookies) {
    CefRequestContextSettings settings;
    settings.cache_path = root_ + "\\Cache\\1";   // the client's way of writing paths
    {
        // The block drops the context and manager references before CefShutdown ends the engine
        // they belong to.
        CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(settings, nullptr);
        CefCookie persistent;
        persistent.name = "keep";
        persistent.value = "yes";
        persistent.has_expires = 1;
        persistent.expires = CefBaseTime::FromTimeT(4102444800);   // 2100
        // No expiry is set, so this cookie is sent while the engine runs but must be missing after
        // the restart.
        CefCookie session;
        session.name = "drop";
        session.value = "no";
        auto manager = context->GetCookieManager(nullptr);
        ASSERT_TRUE(manager->SetCookie(server.Url("/"), persistent, nullptr));
        ASSERT_TRUE(manager->SetCookie(server.Url("/"), session, nullptr));
        EXPECT_EQ("keep=yes; drop=no", manager->GetCookieJar()->CookieHeaderFor(server.Url("/")));
    }
    CefShutdown();   // writes the store
    EXPECT_TRUE(jov::testing::Exists(root_ + "/Cache/1/Cookies"));
    struct stat info {};
    ASSERT_EQ(0, ::stat((root_ + "/Cache/1/Cookies").c_str(), &info));
    // The mask keeps the permission bits: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(0600u, info.st_mode & 0777u);   // cookies are the user's secrets
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), QuietSettings(), nullptr, nullptr));
    CefRefPtr<CefRequestContext> again = CefRequestContext::CreateContext(settings, nullptr);
    EXPECT_EQ("keep=yes", again->GetCookieManager(nullptr)->GetCookieJar()->CookieHeaderFor(server.Url("/")));
}

TEST_F(Cookies, DeletingACookieLeavesSameNamedCookiesOfOtherPathsAndCountsWhatWent) {
    auto manager = CefRequestContext::GetGlobalContext()->GetCookieManager(nullptr);
    auto jar = manager->GetCookieJar();
    // Resets the jar to "sid" for "/", "sid" for "/a" and "lang" for "/". Each "sid" has its path
    // as value, so a header shows which of them is left. The "/a" one is set from the address "/",
    // which its path does not cover, and is still accepted.
    auto setAll = [&] {
        jar->Clear();
        for (const char* path : {"/", "/a"}) {
            CefCookie cookie;
            cookie.name = "sid";
            cookie.value = path;
            cookie.path = path;
            ASSERT_TRUE(manager->SetCookie(server.Url("/"), cookie, nullptr));
        }
        CefCookie other;
        other.name = "lang";
        other.value = "en";
        ASSERT_TRUE(manager->SetCookie(server.Url("/"), other, nullptr));
    };

    // A visitor deletes exactly the cookie it was shown.
    setAll();
    struct Visitor : CefCookieVisitor {
        bool Visit(const CefCookie& c, int, int, bool& deleteCookie) override {
            deleteCookie = c.name.ToString() == "sid" && c.path.ToString() == "/a";
            return true;
        }
    };
    CefRefPtr<Visitor> visitor = new Visitor();
    manager->VisitAllCookies(visitor.get());
    EXPECT_EQ("sid=/; lang=en", jar->CookieHeaderFor(server.Url("/a/page")));

    // DeleteCookies by name takes every cookie of that name the address gets,
    // and says how many.
    struct Done : CefDeleteCookiesCallback {
        void OnComplete(int n) override { deleted = n; }
        // -1 means not called yet, which keeps a reported count of 0 apart from no report.
        int deleted = -1;
    };
    setAll();
    CefRefPtr<Done> done = new Done();
    // The page /a/page lies under both "/" and "/a", so both "sid" cookies match and the count is
    // 2.
    ASSERT_TRUE(manager->DeleteCookies(server.Url("/a/page"), "sid", done.get()));
    ASSERT_TRUE(WaitFor([&] { return done->deleted >= 0; }));
    EXPECT_EQ(2, done->deleted);
    EXPECT_EQ("lang=en", jar->CookieHeaderFor(server.Url("/a/page")));

    // Without a name: every cookie the address gets.
    setAll();
    // A fresh callback starts at -1 again; the old one still holds 2 and would end the wait at
    // once.
    done = new Done();
    ASSERT_TRUE(manager->DeleteCookies(server.Url("/"), "", done.get()));
    ASSERT_TRUE(WaitFor([&] { return done->deleted >= 0; }));
    EXPECT_EQ(2, done->deleted);   // "sid" of "/" and "lang"; "sid" of "/a" is not sent to "/"
    EXPECT_EQ("sid=/a", jar->CookieHeaderFor(server.Url("/a/page")));
}
