// Cookies on the desktop, where pages keep theirs in the page engine: what the
// client sets through the cookie manager goes with the pages' requests and is
// seen by their scripts; what pages' servers set is seen by the manager's
// visitors, which may delete it; both outlive a restart of the engine.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "VirtualDisplay.h"

namespace engine_test {
namespace {

std::string JsString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Every cookie a visit shows, with the count and total it was shown with;
// deletes the ones named in `doomed`, stops after `stopAfter` when given.
class Collector : public CefCookieVisitor {
public:
    bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override {
        cookies.push_back(cookie);
        positions.emplace_back(count, total);
        thread = std::this_thread::get_id();
        deleteCookie = doomed.count(cookie.name.ToString()) > 0;
        return stopAfter < 0 || static_cast<int>(cookies.size()) < stopAfter;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (auto& c : cookies) names.push_back(c.name.ToString());
        return names;
    }
    const CefCookie* Find(const std::string& name) const {
        for (auto& c : cookies) {
            if (c.name.ToString() == name) return &c;
        }
        return nullptr;
    }
    std::vector<CefCookie> cookies;
    std::vector<std::pair<int, int>> positions;
    std::set<std::string> doomed;
    int stopAfter = -1;
    std::thread::id thread;
};

class PageCookies : public EngineTest {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        EngineTest::SetUp();
        ShowWindow(parent, SW_SHOW);
        // What the request carried and what the page's script sees.
        server.Http().Get("/show", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><head><title>loading</title><script>document.title = 'sent[' + " +
                                JsString(req.get_header_value("Cookie")) +
                                " + '] seen[' + document.cookie + ']';</script></head></html>",
                            "text/html");
        });
        server.Http().Get("/set", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "page_sid=p1; Path=/; HttpOnly; Max-Age=86400");
            res.set_header("Set-Cookie", "page_pref=dark; Path=/settings; Max-Age=86400");
            res.set_header("Set-Cookie", "page_tmp=1; Path=/");
            res.set_content("<html><head><title>set</title></head></html>", "text/html");
        });
        server.Start();
        client = new RecordingClient();
        manager = CefCookieManager::GetGlobalManager(nullptr);
        ASSERT_TRUE(manager);
    }
    // The profile folder is written until the engine and WebKit's processes
    // have ended; only then may it go, or it is made again.
    void TearDown() override {
        // The cookie manager holds the global context's storage, whose last
        // holder writes its cookie file.
        manager = nullptr;
        client = nullptr;
        if (CefIsInitialized()) CefShutdown();
        EXPECT_TRUE(WaitForWebKitProcessesToEnd()) << "WebKit's processes outlived the engine";
        EngineTest::TearDown();
    }
    CefSettings Settings() override {
        CefSettings settings = QuietSettings();
        settings.cache_path = root_ + "/profile";
        return settings;
    }

    // Loads `path` in a new browser and waits for its load to end.
    CefRefPtr<CefTestPage> Load(const std::string& path) {
        CefRefPtr<CefBrowser> browser = Open(client, server.Url(path));
        if (!browser) return nullptr;
        CefRefPtr<CefTestPage> page = CefTestPage::Of(browser);
        EXPECT_TRUE(page->WaitForLoadEnd(1, 20000)) << path;
        return page;
    }
    // What "/show" reports: the Cookie header sent and document.cookie.
    std::pair<std::string, std::string> Show() {
        CefRefPtr<CefTestPage> page = Load("/show");
        if (!page) return {};
        EXPECT_TRUE(CefTestPage::WaitUntil([&] { return page->Title().rfind("sent[", 0) == 0; }, 20000))
            << page->Title();
        const std::string title = page->Title();
        const size_t seen = title.find("] seen[");
        if (seen == std::string::npos) return {};
        return {title.substr(5, seen - 5), title.substr(seen + 7, title.size() - seen - 8)};
    }
    static std::set<std::string> Split(const std::string& header) {
        std::set<std::string> parts;
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find("; ", start);
            if (end == std::string::npos) end = header.size();
            parts.insert(header.substr(start, end - start));
            start = end + 2;
        }
        return parts;
    }
    CefRefPtr<Collector> VisitAll() {
        CefRefPtr<Collector> collector = new Collector();
        EXPECT_TRUE(manager->VisitAllCookies(collector.get()));
        return collector;
    }
    static CefCookie Cookie(const std::string& name, const std::string& value) {
        CefCookie cookie;
        cookie.name = name;
        cookie.value = value;
        cookie.path = "/";
        cookie.has_expires = 1;
        CefTime(2200, 4, 11).GetBaseTime(cookie.expires);
        return cookie;
    }

    LoopbackHttpServer server;
    CefRefPtr<RecordingClient> client;
    CefRefPtr<CefCookieManager> manager;
};

TEST_F(PageCookies, ManagerCookiesGoWithThePagesRequestsAndScriptsSeeAllButHttpOnlyOnes) {
    const std::string host = "127.0.0.1";
    ASSERT_EQ(0u, server.Url("/").find("http://" + host + ":"));
    CefCookie token = Cookie("jov_token", "t0k");
    token.domain = host;   // as the client sets it: the site's host
    ASSERT_TRUE(manager->SetCookie(server.Url("/"), token, nullptr));
    CefCookie secret = Cookie("secret", "s");
    secret.httponly = 1;
    ASSERT_TRUE(manager->SetCookie(server.Url("/"), secret, nullptr));
    // Off the UI thread the call waits for the page engine too.
    std::atomic<bool> set{false}, setDone{false};
    std::thread other([&] {
        set = manager->SetCookie(server.Url("/"), Cookie("clientType", "pcClient"), nullptr);
        setDone = true;
    });
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return setDone.load(); }, 20000));
    other.join();
    EXPECT_TRUE(set);

    // Refused by the jar's rules, so neither store has them: public suffixes
    // (of a registry and a private one) and a domain that is not the host's.
    struct Refused {
        std::string url, domain;
    };
    for (const Refused& r : std::vector<Refused>{{"http://evil.co.uk/", "co.uk"},
                                                 {"https://evil.github.io/", ".github.io"},
                                                 {server.Url("/"), "example.com"}}) {
        CefCookie cookie = Cookie("refused", "1");
        cookie.domain = r.domain;
        EXPECT_FALSE(manager->SetCookie(r.url, cookie, nullptr)) << r.domain;
    }

    const auto [sent, seen] = Show();
    EXPECT_EQ((std::set<std::string>{"jov_token=t0k", "secret=s", "clientType=pcClient"}), Split(sent));
    EXPECT_EQ((std::set<std::string>{"jov_token=t0k", "clientType=pcClient"}), Split(seen));

    const std::vector<std::string> names = VisitAll()->Names();
    EXPECT_EQ((std::set<std::string>{"jov_token", "secret", "clientType"}),
              std::set<std::string>(names.begin(), names.end()));
}

TEST_F(PageCookies, CookiesPagesGetAreVisitedAndDeletedThroughTheManager) {
    ASSERT_TRUE(Load("/set"));

    CefRefPtr<Collector> all = VisitAll();
    ASSERT_EQ(3u, all->cookies.size()) << ::testing::PrintToString(all->Names());
    EXPECT_EQ("page_pref", all->Names().front());   // the longest path first
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::make_pair(i, 3), all->positions[i]);
    EXPECT_EQ(std::this_thread::get_id(), all->thread);
    const CefCookie* sid = all->Find("page_sid");
    ASSERT_TRUE(sid);
    EXPECT_EQ("p1", sid->value.ToString());
    EXPECT_EQ("127.0.0.1", sid->domain.ToString());   // host-only
    EXPECT_EQ("/", sid->path.ToString());
    EXPECT_TRUE(sid->httponly);
    EXPECT_TRUE(sid->has_expires);
    const int64_t inADay = static_cast<int64_t>(std::time(nullptr)) + 86400;
    EXPECT_NEAR(static_cast<double>(inADay), static_cast<double>(sid->expires.ToTimeT()), 120.0);
    ASSERT_TRUE(all->Find("page_tmp"));
    EXPECT_FALSE(all->Find("page_tmp")->has_expires);

    // By address: the path decides, and HttpOnly ones only when asked for.
    struct Case {
        std::string path;
        bool httpOnly;
        std::vector<std::string> names;
    };
    for (const Case& c : std::vector<Case>{{"/", false, {"page_tmp"}},
                                           {"/", true, {"page_sid", "page_tmp"}},
                                           {"/settings/colours", true, {"page_pref", "page_sid", "page_tmp"}}}) {
        CefRefPtr<Collector> collector = new Collector();
        ASSERT_TRUE(manager->VisitUrlCookies(server.Url(c.path), c.httpOnly, collector.get()));
        // Longest path first; among cookies of the same path, any order.
        std::vector<std::string> names = collector->Names();
        std::sort(names.begin() + (c.path == "/" ? 0 : 1), names.end());
        EXPECT_EQ(c.names, names) << c.path << " " << c.httpOnly;
    }

    // From another thread the visitor runs there.
    CefRefPtr<Collector> elsewhere = new Collector();
    std::atomic<bool> visited{false};
    std::thread::id otherId;
    std::thread other([&] {
        otherId = std::this_thread::get_id();
        manager->VisitAllCookies(elsewhere.get());
        visited = true;
    });
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return visited.load(); }, 20000));
    other.join();
    EXPECT_EQ(3u, elsewhere->cookies.size());
    EXPECT_EQ(otherId, elsewhere->thread);

    // A visitor deletes what it is shown and stops when it says so
    // ("page_pref" is not for "/").
    CefRefPtr<Collector> deleter = new Collector();
    deleter->doomed = {"page_sid", "page_pref", "page_tmp"};
    deleter->stopAfter = 1;
    manager->VisitUrlCookies(server.Url("/"), true, deleter.get());
    ASSERT_EQ(1u, deleter->cookies.size());
    const std::string first = deleter->Names().front();
    std::set<std::string> left = {"page_sid", "page_pref", "page_tmp"};
    left.erase(first);
    const std::vector<std::string> afterVisit = VisitAll()->Names();
    EXPECT_EQ(left, std::set<std::string>(afterVisit.begin(), afterVisit.end()));

    // DeleteCookies takes the named one the address gets, and counts it.
    struct Done : CefDeleteCookiesCallback {
        void OnComplete(int n) override { deleted = n; }
        int deleted = -1;
    };
    CefRefPtr<Done> done = new Done();
    ASSERT_TRUE(manager->DeleteCookies(server.Url("/settings/a"), "page_pref", done.get()));
    ASSERT_TRUE(WaitFor([&] { return done->deleted >= 0; }));
    EXPECT_EQ(1, done->deleted);
    left.erase("page_pref");
    std::set<std::string> sent;
    for (const std::string& name : left) sent.insert(name + (name == "page_sid" ? "=p1" : "=1"));
    EXPECT_EQ(sent, Split(Show().first));

    // Everything, with neither address nor name.
    done = new Done();
    ASSERT_TRUE(manager->DeleteCookies("", "", done.get()));
    ASSERT_TRUE(WaitFor([&] { return done->deleted >= 0; }));
    EXPECT_EQ(static_cast<int>(left.size()), done->deleted);
    EXPECT_TRUE(VisitAll()->cookies.empty());
    EXPECT_EQ("", Show().first);
}

TEST_F(PageCookies, PersistentCookiesOfBothSidesOutliveARestart) {
    ASSERT_TRUE(manager->SetCookie(server.Url("/"), Cookie("jov_token", "t0k"), nullptr));
    CefCookie session = Cookie("client_tmp", "1");
    session.has_expires = 0;
    ASSERT_TRUE(manager->SetCookie(server.Url("/"), session, nullptr));
    ASSERT_TRUE(Load("/set"));
    struct Flushed : CefCompletionCallback {
        void OnComplete() override {
            onUi = CefCurrentlyOn(TID_UI);
            done = true;
        }
        bool done = false, onUi = false;
    };
    CefRefPtr<Flushed> flushed = new Flushed();
    ASSERT_TRUE(manager->FlushStore(flushed.get()));
    ASSERT_TRUE(WaitFor([&] { return flushed->done; }));
    EXPECT_TRUE(flushed->onUi);
    manager = nullptr;
    EXPECT_TRUE(jov::testing::Exists(root_ + "/profile/WebKit/cookies.sqlite"));

    CefShutdown();
    // Nothing of the last life may keep its storage (and the jar's session
    // cookies) alive: a new process would not have it.
    client = new RecordingClient();
    CefRegisterRendererApp(pageApp.get());
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), Settings(), nullptr, nullptr));
    manager = CefCookieManager::GetGlobalManager(nullptr);
    ASSERT_TRUE(manager);

    // The page's cookie was only ever in the page engine's store.
    const std::vector<std::string> names = VisitAll()->Names();
    EXPECT_EQ((std::set<std::string>{"jov_token", "page_sid", "page_pref"}),
              std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ((std::set<std::string>{"jov_token=t0k", "page_sid=p1"}), Split(Show().first));
}

}  // namespace
}  // namespace engine_test
