// The embedded browser window: the site host taken from an address, the two
// login cookies set on the platform site only, one browser shown at a time,
// notifications forwarded to the owner, and an owner that is never called
// once it has deleted the window.
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/ClientHandler.h"
#include "BrowserTestSupport.h"
#include "CSettings.h"
#include "EngineFixture.h"
#include "FileOps.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

using Browser::BrowserWindow;
using Browser::extractDomain;
using jov::client::testing::CreateTestWindow;
using jov::client::testing::EngineTest;
using jov::client::testing::FlushUiTasks;
using jov::client::testing::NewTempFolder;
using jov::client::testing::LogCapture;

namespace {

// Turns each notification into one short text with its arguments after a colon, so a test can
// compare order and content with plain string checks. The browser and frame arguments never enter
// the text.
class RecordingOwner : public BrowserWindow::Delegate {
public:
    void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) override {
        Add("dragged:" + url.ToString());
    }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        Add("created");
        // A null browser is still recorded as an event but not stored, so every entry of created
        // can be used as a live reference.
        if (browser)
            created.push_back(browser);
    }
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override { Add("closing"); }
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override { Add("closed"); }
    void OnBrowserWindowDestroyed() override {
        Add("destroyed");
        // Only tests that allocate the window with new set this pointer. For a window on the stack
        // it stays null, because the delete below would be wrong there. The handler has to be read
        // first, since the window is gone after the delete.
        if (window) {
            handlerGoneBeforeDestroyed = !window->GetClientHandler();
            // What a sub-window does: the browser window goes at once.
            delete window;
            // Clearing the pointer means a second notification would only be recorded, not delete
            // the window twice.
            window = nullptr;
        }
    }
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override {
        Add("address:" + url.ToString());
    }
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override {
        Add("title:" + title.ToString());
    }
    void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) override {
        Add(std::string("fullscreen:") + (fullscreen ? "1" : "0"));
    }
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                           bool canGoForward) override {
        // The digits stand for loading, back and forward in that order: true, false, true is
        // recorded as "loading:101".
        Add(std::string("loading:") + (isLoading ? "1" : "0") + (canGoBack ? "1" : "0") + (canGoForward ? "1" : "0"));
    }
    void OnReservedNotification9(CefRefPtr<CefBrowser> browser, int value) override {
        Add("reserved9:" + std::to_string(value));
    }
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override { Add("newtab:" + url.ToString()); }
    void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) override {
        Add("key:" + std::to_string(event.windows_key_code) + "/" + std::to_string(event.native_key_code));
    }
    void OnReservedNotification12(CefRefPtr<CefBrowser> browser, int value) override {
        Add("reserved12:" + std::to_string(value));
    }
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, TransitionType type) override {
        Add("loadstart:" + std::to_string(static_cast<int>(type)));
    }

    // Compares the whole text, so arguments must be part of the event asked for, and "closed" does
    // not count "closing".
    size_t Count(const std::string& event) const {
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }

    std::vector<std::string> events;
    // In order of creation. The references keep the browser objects alive after their windows have
    // closed, until the owner itself goes.
    std::vector<CefRefPtr<CefBrowser>> created;
    // Calls that arrived after the test said the window was deleted.
    bool windowDeleted = false;
    // A second copy of the late events only, so a test can ask for emptiness without knowing how
    // many events came earlier.
    std::vector<std::string> afterDelete;
    // Deleted by OnBrowserWindowDestroyed when set.
    BrowserWindow* window = nullptr;
    bool handlerGoneBeforeDestroyed = false;

private:
    void Add(const std::string& event) {
        events.push_back(event);
        if (windowDeleted)
            afterDelete.push_back(event);
    }
};

// A popup style without caption or frame lets the client area begin at the window's own corner.
// The tests rely on this when they work out a child's screen rectangle from the parent's position
// and the child's offset.
HWND CreateParent(int width, int height) {
    return CreateTestWindow(L"JOVBrowserWindowTestParent", DefWindowProcW, WS_POPUP | WS_VISIBLE, width, height,
                            L"parent");
}

// Keeps full copies of the visited cookies. The tests read them straight after the visit call, so
// they depend on the visit being finished by the time that call returns.
class CookieCollector : public CefCookieVisitor {
public:
    bool Visit(const CefCookie& cookie, int, int, bool&) override {
        cookies.push_back(cookie);
        // True asks for the next cookie; false would end the visit after the first one.
        return true;
    }
    // Keyed by name alone: two cookies of the same name on different hosts collapse into one
    // entry, the later one winning. Use the cookies vector where the number or the attributes
    // matter.
    std::map<std::string, std::string> Values() const {
        std::map<std::string, std::string> values;
        for (const CefCookie& c : cookies)
            values[c.name.ToString()] = c.value.ToString();
        return values;
    }
    std::vector<CefCookie> cookies;
};

// The port is cut off only when a "/" follows the host; without one, everything after the scheme
// comes back, port included. An address without a scheme comes back unchanged and is logged.
TEST(ExtractDomainTest, TheHostWithoutPortOrPath) {
    struct Case {
        std::wstring url;
        std::wstring host;
        // Needed beside the host because an empty result is ambiguous: a bare scheme gives an
        // empty host silently, while an empty address gives the same result with a log record.
        bool warns;
    } cases[] = {
        {L"https://platform.example.test:8443/games/list?x=1", L"platform.example.test", false},
        {L"http://127.0.0.1:18640/platform/", L"127.0.0.1", false},
        {L"https://platform.example.test/", L"platform.example.test", false},
        {L"https://platform.example.test:8443", L"platform.example.test:8443", false},  // no "/": whole
        {L"https://", L"", false},
        {L"platform.example.test/games", L"platform.example.test/games", true},
        {L"ab", L"ab", true},
        {L"", L"", true},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row, so a record from an earlier address cannot satisfy or
        // spoil this one.
        LogCapture log;
        EXPECT_EQ(c.host, extractDomain(c.url)) << CefString(c.url).ToString();
        const std::string record = "Get Domain failed, url=" + CefString(c.url).ToString();
        EXPECT_EQ(c.warns, log.Contains(record)) << CefString(c.url).ToString();
        if (c.warns) {
            EXPECT_TRUE(log.Contains("[Q7Games]: " + record)) << CefString(c.url).ToString();
        }
    }
}

// Gives each test a local web site, a settings file naming it as the platform site, an emptied
// cookie store and a visible parent window. Tests build their own BrowserWindow, after all of this
// is in place.
class BrowserWindowTest : public EngineTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    // The order matters: the port is known only once the server has started, the settings file
    // needs the port, and the file must exist before its folder becomes the program folder.
    void SetUp() override {
        EngineTest::SetUp();
        folder_ = NewTempFolder("jov-browserwindow-");
        ASSERT_FALSE(folder_.empty());
        // Pages that show the cookies they were sent.
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><head><title>echo</title></head><body>cookies[" + req.get_header_value("Cookie") +
                                "]</body></html>",
                            "text/html");
        };
        // The same page is served below the platform path and outside it, so a test can load it as
        // a page of the site or as a page elsewhere on the same server.
        site_.Http().Get("/platform/echo", echo);
        site_.Http().Get("/echo", echo);
        site_.Start();
        siteUrl_ = "http://127.0.0.1:" + std::to_string(site_.Port()) + "/platform/";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything can read it.
        std::ofstream(folder_ + "/" + CSettings::kFileName) << "PlatformSite=" << siteUrl_ << "\n";
        programBefore_ = FileOps::SetProgramFolder(CefString(folder_).ToWString());
        cookies_ = CefCookieManager::GetGlobalManager(nullptr);
        ASSERT_TRUE(cookies_);
        // An empty address and name delete all cookies. The global store is shared by the tests of
        // the process, and leftovers would break the exact comparisons.
        cookies_->DeleteCookies("", "", nullptr);
        parent_ = CreateParent(800, 600);
        ASSERT_NE(nullptr, parent_);
    }
    // Undoes SetUp roughly in reverse. Browsers go first because they are children of the parent
    // window, and destroying that window under them would cut their close short. It also runs when
    // an assertion in SetUp failed, hence the checks on the window and the folder.
    void TearDown() override {
        for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
            browser->GetHost()->CloseBrowser(true);
        // The result is not asserted: if a browser fails to close within the limit, the rest of
        // the cleanup still runs.
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
        FlushUiTasks();
        if (IsWindow(parent_))
            DestroyWindow(parent_);
        // The reference is dropped before the base class does its own teardown below.
        cookies_ = nullptr;
        // The former folder is restored before the temporary one is removed, so the program folder
        // never names a deleted directory.
        FileOps::SetProgramFolder(programBefore_);
        if (!folder_.empty())
            jov::testing::RemoveTree(folder_);
        EngineTest::TearDown();
    }

    std::map<std::string, std::string> AllCookies() {
        CefRefPtr<CookieCollector> collector = new CookieCollector();
        cookies_->VisitAllCookies(collector.get());
        return collector->Values();
    }
    // Asks the store which cookies would go to this address. The true argument includes HttpOnly
    // cookies, so an empty answer cannot be due to that flag hiding them.
    std::map<std::string, std::string> CookiesFor(const std::string& url) {
        CefRefPtr<CookieCollector> collector = new CookieCollector();
        cookies_->VisitUrlCookies(url, true, collector.get());
        return collector->Values();
    }
    // Creates a browser and waits until the owner has it.
    CefRefPtr<CefBrowser> Create(BrowserWindow& window, RecordingOwner& owner, const std::wstring& url,
                                 const CefRect& rect = CefRect(0, 0, 400, 300)) {
        // Creation finishes later, so the count taken beforehand marks the slot the new browser
        // will fill. With one browser already there, before is 1, the wait ends at size 2 and
        // index 1 is returned. A timeout gives null, which callers must check.
        const size_t before = owner.created.size();
        window.CreateBrowser(parent_, url, rect, CefBrowserSettings(), nullptr);
        if (!CefTestPage::WaitUntil([&] { return owner.created.size() > before; }, 10000))
            return nullptr;
        return owner.created[before];
    }

    std::string folder_;
    LoopbackHttpServer site_;
    // Ends with a slash, so tests can append a page name directly.
    std::string siteUrl_;
    CefRefPtr<CefCookieManager> cookies_;
    HWND parent_ = nullptr;
};

// The site address keeps its port and path exactly as written in the settings, while the host is
// reduced to the bare name. A new handler reports -1 as its main browser until one has been
// created.
TEST_F(BrowserWindowTest, TheSiteComesFromTheSettings) {
    RecordingOwner owner;
    BrowserWindow window(&owner, L"");
    EXPECT_EQ(CefString(siteUrl_).ToWString(), window.GetSiteUrl());
    EXPECT_EQ(L"127.0.0.1", window.GetSiteHost());
    ASSERT_TRUE(window.GetClientHandler());
    EXPECT_EQ(-1, window.GetClientHandler()->GetMainBrowserId());
}

// Text that parses as JSON counts as success even when it has no usable token: clientType is set
// anyway, and only a string or a boolean yields jov_token. Numbers, null, arrays and objects leave
// that cookie out. Text that does not parse gives false and sets nothing at all.
TEST_F(BrowserWindowTest, TheLoginCookieTextGivesTheTwoCookies) {
    using Cookies = std::map<std::string, std::string>;
    struct Case {
        std::wstring text;
        bool result;
        Cookies cookies;
    } cases[] = {
        {L"{\"jov_token\":\"tok-123\",\"uid\":5,\"name\":\"x\"}", true,
         {{"jov_token", "tok-123"}, {"clientType", "pcClient"}}},
        {L"{\"jov_token\":\"令牌\"}", true, {{"jov_token", "令牌"}, {"clientType", "pcClient"}}},
        {L"{\"jov_token\":true}", true, {{"jov_token", "true"}, {"clientType", "pcClient"}}},
        {L"{\"jov_token\":false}", true, {{"jov_token", "false"}, {"clientType", "pcClient"}}},
        {L"{}", true, {{"clientType", "pcClient"}}},
        {L"{\"jov_token\":null}", true, {{"clientType", "pcClient"}}},
        {L"{\"jov_token\":42}", true, {{"clientType", "pcClient"}}},
        {L"{\"jov_token\":[\"a\"]}", true, {{"clientType", "pcClient"}}},
        {L"{\"jov_token\":{\"a\":1}}", true, {{"clientType", "pcClient"}}},
        {L"[\"jov_token\"]", true, {{"clientType", "pcClient"}}},
        {L"", false, {}},
        {L"not json", false, {}},
        {L"{\"jov_token\":", false, {}},
        {std::wstring(5000, L'[') + std::wstring(5000, L']'), false, {}},  // nested beyond the reader's limit
    };
    RecordingOwner owner;
    BrowserWindow window(&owner, L"");
    for (const Case& c : cases) {
        // Emptied for each row, or a token left by an earlier row would show up where none is
        // expected.
        cookies_->DeleteCookies("", "", nullptr);
        LogCapture log;
        EXPECT_EQ(c.result, window.SetCookies(L"http://127.0.0.1/elsewhere", c.text)) << CefString(c.text).ToString();
        EXPECT_EQ(c.cookies, AllCookies()) << CefString(c.text).ToString();
        // Cookie texts and tokens never reach the log.
        EXPECT_FALSE(log.Contains("tok-123"));
    }
}

TEST_F(BrowserWindowTest, CookiesCarryTheAttributesOfTheLogin) {
    RecordingOwner owner;
    BrowserWindow window(&owner, L"");
    // The page address is empty here, and the platform site still receives both cookies.
    ASSERT_TRUE(window.SetCookies(L"", L"{\"jov_token\":\"tok\"}"));
    CefRefPtr<CookieCollector> collector = new CookieCollector();
    cookies_->VisitUrlCookies(siteUrl_, true, collector.get());
    // A fatal check, because the loop below would pass without testing anything if no cookie had
    // been found.
    ASSERT_EQ(2u, collector->cookies.size());
    // Both sides are converted to whole seconds, since the cookie stores its expiry in a different
    // time type from the one built here.
    const int64_t expiry = CefTime(2200, 4, 11, 0, 0, 0).GetTimeT();
    for (const CefCookie& cookie : collector->cookies) {
        const std::string name = cookie.name.ToString();
        // A substring search, so a domain stored with a leading dot would match as well.
        EXPECT_NE(std::string::npos, cookie.domain.ToString().find("127.0.0.1")) << name;
        EXPECT_EQ("/", cookie.path.ToString()) << name;
        EXPECT_EQ(0, cookie.secure) << name;
        EXPECT_EQ(0, cookie.httponly) << name;
        EXPECT_EQ(1, cookie.has_expires) << name;
        EXPECT_EQ(expiry, cookie.expires.ToTimeT()) << name;
        EXPECT_EQ(CEF_COOKIE_SAME_SITE_UNSPECIFIED, cookie.same_site) << name;
        EXPECT_EQ(CEF_COOKIE_PRIORITY_MEDIUM, cookie.priority) << name;
    }
}

// The page about to load also gets the cookies, with its own scheme, when it
// lies on one of the operator's hosts; no other host ever does.
TEST_F(BrowserWindowTest, ThePageGetsTheCookiesOnlyOnAnOperatorHost) {
    std::ofstream(folder_ + "/" + CSettings::kFileName)
        << "PlatformSite=" << siteUrl_ << "\nOperatorWebHosts=127.0.0.1,localhost\n";
    // The folder is named again after the file has been rewritten and before the window is built.
    // The returned former folder is ignored on purpose here: programBefore_ must keep the one
    // saved in SetUp.
    FileOps::SetProgramFolder(CefString(folder_).ToWString());
    const std::string port = std::to_string(site_.Port());
    struct Case {
        std::string address;  // given to SetCookies
        std::string probe;    // where the cookies are looked for
        // Applies to both cookies together; a page gets the pair or neither.
        bool landed;
    };
    // The host has to match a listed name as a whole, ignoring case. A longer host that merely
    // begins with the name, a name appearing in the query, and a file address with the name in its
    // path are all turned down.
    const Case cases[] = {
        {"https://localhost:" + port + "/echo", "https://localhost:" + port + "/", true},
        {"HTTP://LOCALHOST:" + port + "/echo", "http://localhost:" + port + "/", true},
        {"localhost:" + port + "/echo", "http://localhost:" + port + "/", true},  // no scheme: http
        {"https://localhost.evil.example/", "https://localhost.evil.example/", false},
        {"https://evil.example/?next=localhost", "https://evil.example/", false},
        {"file:///localhost/x", "http://localhost:" + port + "/", false},
    };
    RecordingOwner owner;
    BrowserWindow window(&owner, L"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        cookies_->DeleteCookies("", "", nullptr);
        // Success is expected in the refused rows too, because the result does not tell whether
        // the page's host got the cookies.
        ASSERT_TRUE(window.SetCookies(CefString(c.address).ToWString(), L"{\"jov_token\":\"tok\"}"));
        // The platform site always.
        EXPECT_EQ("tok", CookiesFor(siteUrl_)["jov_token"]);
        const auto page = CookiesFor(c.probe);
        EXPECT_EQ(c.landed ? 1u : 0u, page.count("jov_token"));
        EXPECT_EQ(c.landed ? 1u : 0u, page.count("clientType"));
    }
}

// Whatever page the caller names, the cookies go to the site's host: a page
// of another host on the same port does not get them, the site's pages do.
TEST_F(BrowserWindowTest, CookiesLandOnTheSiteHostOnly) {
    RecordingOwner owner;
    BrowserWindow window(&owner, L"");
    // Cookies are not separated by port, so the host name is the only thing telling this page from
    // the site. The settings written by SetUp list no operator hosts, which is why localhost gets
    // nothing here although it does in the test above.
    const std::string otherHost = "http://localhost:" + std::to_string(site_.Port()) + "/echo";
    ASSERT_TRUE(window.SetCookies(CefString(otherHost).ToWString(), L"{\"jov_token\":\"tok-site\"}"));
    EXPECT_TRUE(CookiesFor(otherHost).empty());
    EXPECT_EQ(2u, CookiesFor(siteUrl_ + "echo").size());

    CefRefPtr<CefBrowser> other = Create(window, owner, CefString(otherHost).ToWString());
    ASSERT_TRUE(other);
    ASSERT_TRUE(CefTestPage::Of(other)->WaitForLoadEnd(1));
    // The page prints the Cookie header it was sent, so empty brackets show that the real request
    // carried none, beyond what the store says.
    EXPECT_NE(std::string::npos, CefTestPage::Of(other)->Content().find("cookies[]"))
        << CefTestPage::Of(other)->Content();

    CefRefPtr<CefBrowser> site = Create(window, owner, CefString(siteUrl_ + "echo").ToWString());
    ASSERT_TRUE(site);
    ASSERT_TRUE(CefTestPage::Of(site)->WaitForLoadEnd(1));
    const std::string content = CefTestPage::Of(site)->Content();
    EXPECT_NE(std::string::npos, content.find("jov_token=tok-site")) << content;
    EXPECT_NE(std::string::npos, content.find("clientType=pcClient")) << content;
}

// An empty address falls back to the start address given to the constructor; a given address takes
// precedence over it.
TEST_F(BrowserWindowTest, BrowsersAreChildrenOnTheirAddressOrTheStartAddress) {
    RecordingOwner owner;
    const std::wstring start = L"data:text/html,<title>start</title>";
    BrowserWindow window(&owner, start);
    CefRefPtr<CefBrowser> browser = Create(window, owner, L"", CefRect(7, 8, 300, 200));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(CefTestPage::Of(browser)->WaitForLoadEnd(1));
    EXPECT_EQ(CefString(start).ToString(), CefTestPage::Of(browser)->Url());

    HWND hwnd = browser->GetHost()->GetWindowHandle();
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(hwnd, window.GetWindowHandle(browser->GetIdentifier()));
    // Id 0 stands for the first-created browser, while an id that belongs to no browser gives a
    // null handle.
    EXPECT_EQ(hwnd, window.GetWindowHandle(0));
    EXPECT_EQ(nullptr, window.GetWindowHandle(browser->GetIdentifier() + 1000));
    EXPECT_EQ(parent_, GetParent(hwnd));
    // Only the upper 16 bits hold the general window styles; the lower ones belong to the window
    // class and are masked out.
    EXPECT_EQ(0x56010000u, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & 0xFFFF0000u);
    RECT rect = {};
    // These are screen coordinates, so the numbers match only while the parent sits at the
    // screen's origin. Offset 7, 8 with size 300 by 200 ends at 307, 208.
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    EXPECT_EQ(7, rect.left);
    EXPECT_EQ(8, rect.top);
    EXPECT_EQ(307, rect.right);
    EXPECT_EQ(208, rect.bottom);

    CefRefPtr<CefBrowser> second = Create(window, owner, L"data:text/html,<title>given</title>");
    ASSERT_TRUE(second);
    ASSERT_TRUE(CefTestPage::Of(second)->WaitForLoadEnd(1));
    EXPECT_EQ("data:text/html,<title>given</title>", CefTestPage::Of(second)->Url());

    CefWindowInfo info;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
    // A marker value: the call may fill in the window info and the client, but must leave the
    // caller's browser settings as they were.
    settings.windowless_frame_rate = 17;
    window.GetPopupConfig(parent_, info, client, settings);
    EXPECT_EQ(0x56010000u, info.style);
    EXPECT_EQ(parent_, info.parent_window);
    EXPECT_EQ(CefRect(), info.bounds);
    EXPECT_EQ(0u, info.ex_style);
    // Both sides are compared as CefClient pointers, since a pointer to the derived handler need
    // not have the same address as its base part.
    EXPECT_EQ(static_cast<CefClient*>(window.GetClientHandler().get()), client.get());
    EXPECT_EQ(17, settings.windowless_frame_rate);
}

TEST_F(BrowserWindowTest, ShowBrowserShowsOneAndHidesTheOthers) {
    RecordingOwner owner;
    BrowserWindow window(&owner, L"about:blank");
    CefRefPtr<CefBrowser> first = Create(window, owner, L"");
    CefRefPtr<CefBrowser> second = Create(window, owner, L"");
    ASSERT_TRUE(first && second);
    HWND firstWindow = first->GetHost()->GetWindowHandle();
    HWND secondWindow = second->GetHost()->GetWindowHandle();
    // Returns left, top, right and bottom on the screen, whereas ShowBrowser takes width and
    // height: 10, 20, 300, 200 becomes 10, 20, 310, 220.
    auto rectOf = [](HWND hwnd) {
        RECT r = {};
        GetWindowRect(hwnd, &r);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };

    window.ShowBrowser(first->GetIdentifier(), 10, 20, 300, 200);
    EXPECT_TRUE(IsWindowVisible(firstWindow));
    EXPECT_FALSE(IsWindowVisible(secondWindow));
    EXPECT_EQ((std::vector<LONG>{10, 20, 310, 220}), rectOf(firstWindow));
    // Focus reaches the page some time after the call, so it is waited for, unlike visibility and
    // position, which must hold at once.
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Of(first)->HasFocus(); }, 10000));

    window.ShowBrowser(second->GetIdentifier(), 5, 6, 50, 60);
    EXPECT_FALSE(IsWindowVisible(firstWindow));
    EXPECT_TRUE(IsWindowVisible(secondWindow));
    EXPECT_EQ((std::vector<LONG>{5, 6, 55, 66}), rectOf(secondWindow));
    // The hidden one keeps its place.
    EXPECT_EQ((std::vector<LONG>{10, 20, 310, 220}), rectOf(firstWindow));
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Of(second)->HasFocus(); }, 10000));

    window.ShowBrowser(0, 1, 2, 30, 40);  // 0: the first-created browser
    EXPECT_TRUE(IsWindowVisible(firstWindow));
    EXPECT_FALSE(IsWindowVisible(secondWindow));
    EXPECT_EQ((std::vector<LONG>{1, 2, 31, 42}), rectOf(firstWindow));

    window.ShowBrowser(second->GetIdentifier() + 1000, 0, 0, 10, 10);  // no such browser: all hidden
    EXPECT_FALSE(IsWindowVisible(firstWindow));
    EXPECT_FALSE(IsWindowVisible(secondWindow));
}

TEST_F(BrowserWindowTest, ShowPopupMovesTheBrowserUnderAnotherWindow) {
    RecordingOwner owner;
    BrowserWindow window(&owner, L"about:blank");
    CefRefPtr<CefBrowser> browser = Create(window, owner, L"");
    ASSERT_TRUE(browser);
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    // Hidden first, so that the later visibility check proves ShowPopup itself shows the browser.
    ShowWindow(hwnd, SW_HIDE);
    HWND popup = CreateParent(500, 400);
    // Placed away from the origin to show that the position is taken relative to the new parent:
    // 100 + 4 and 50 + 5 give the corner 104, 55, and a size of 200 by 100 ends at 304, 155.
    SetWindowPos(popup, nullptr, 100, 50, 500, 400, SWP_NOZORDER);

    window.ShowPopup(browser->GetIdentifier() + 1000, popup, 0, 0, 10, 10);  // unknown: nothing moves
    EXPECT_EQ(parent_, GetParent(hwnd));

    window.ShowPopup(browser->GetIdentifier(), popup, 4, 5, 200, 100);
    EXPECT_EQ(popup, GetParent(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT r = {};
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(104, r.left);
    EXPECT_EQ(55, r.top);
    EXPECT_EQ(304, r.right);
    EXPECT_EQ(155, r.bottom);
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Of(browser)->HasFocus(); }, 10000));

    // The browser is now a child of the popup, which the fixture does not know. It must be closed
    // before the popup is destroyed, or its window would be torn down from outside.
    browser->GetHost()->CloseBrowser(true);
    CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
    DestroyWindow(popup);
}

TEST_F(BrowserWindowTest, NotificationsAreForwardedUnchanged) {
    RecordingOwner owner;
    BrowserWindow window(&owner, L"");
    // The calls go through the interface the client handler uses, with null browsers, so no engine
    // browser is involved and only the forwarding is tested.
    Browser::ClientHandler::Delegate& asHandlerDelegate = window;
    asHandlerDelegate.OnLinkDragged(nullptr, "http://a/");
    asHandlerDelegate.OnSetAddress(nullptr, "http://b/");
    asHandlerDelegate.OnSetTitle(nullptr, "title");
    asHandlerDelegate.OnSetFullscreen(nullptr, true);
    asHandlerDelegate.OnSetLoadingState(nullptr, true, false, true);
    asHandlerDelegate.OnReservedNotification9(nullptr, 9);
    asHandlerDelegate.OnNewTab(nullptr, "http://c/");
    CefKeyEvent key;
    key.windows_key_code = 116;
    key.native_key_code = 63;
    asHandlerDelegate.OnBrowserKeyEvent(nullptr, key);
    asHandlerDelegate.OnReservedNotification12(nullptr, 12);
    asHandlerDelegate.OnLoadStart(nullptr, nullptr, TT_LINK);
    asHandlerDelegate.OnBrowserCreated(nullptr);
    asHandlerDelegate.OnBrowserClosing(nullptr);
    asHandlerDelegate.OnBrowserClosed(nullptr);
    const std::vector<std::string> expected = {
        "dragged:http://a/", "address:http://b/", "title:title",      "fullscreen:1",
        "loading:101",       "reserved9:9",       "newtab:http://c/", "key:116/63",
        "reserved12:12",     "loadstart:" + std::to_string(static_cast<int>(TT_LINK)),
        "created",           "closing",           "closed",
    };
    // Comparing the whole list also catches extra, missing or reordered calls. Nothing follows
    // "closed": that notification alone does not make the window report itself destroyed.
    EXPECT_EQ(expected, owner.events);
}

// The last browser closed: the window lets go of its handler before the
// owner hears of it, and the owner may delete the window right then.
TEST_F(BrowserWindowTest, TheLastCloseReleasesTheHandlerAndMayDeleteTheWindow) {
    RecordingOwner owner;
    // On the heap because the owner deletes it during the last close. The test must not touch this
    // pointer after "destroyed" has been recorded.
    auto* window = new BrowserWindow(&owner, L"about:blank");
    owner.window = window;
    // Observes the window's lifetime without extending it, so it can still be asked after the
    // deletion.
    std::weak_ptr<void> lifetime = window->GetLifetime();
    CefRefPtr<CefBrowser> first = Create(*window, owner, L"");
    CefRefPtr<CefBrowser> second = Create(*window, owner, L"");
    ASSERT_TRUE(first && second);

    first->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return owner.Count("closed") == 1; }, 10000));
    EXPECT_EQ(0u, owner.Count("destroyed"));
    // With one browser left the handler must stay, since the second browser still reports through
    // it.
    ASSERT_TRUE(window->GetClientHandler());

    second->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return owner.Count("destroyed") == 1; }, 10000));
    EXPECT_TRUE(owner.handlerGoneBeforeDestroyed);
    EXPECT_TRUE(lifetime.expired());
    // Runs whatever is still queued, so a late notification would show up after "destroyed" and
    // fail the next check.
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_EQ("destroyed", owner.events.back());
    EXPECT_EQ(2u, owner.Count("closing"));
}

// The owner deletes the window while its browser is still closing: the rest
// of the close never reaches the deleted window or its owner.
TEST_F(BrowserWindowTest, NoCallbackReachesAWindowDeletedWhileItsBrowserCloses) {
    RecordingOwner owner;
    auto* window = new BrowserWindow(&owner, L"about:blank");
    CefRefPtr<CefBrowser> browser = Create(*window, owner, L"");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(CefTestPage::Of(browser)->WaitForLoadEnd(1));
    std::weak_ptr<void> lifetime = window->GetLifetime();

    browser->GetHost()->CloseBrowser(true);  // runs later, on the UI loop
    // The delete comes before the UI loop gets to run the close, so the whole close happens
    // without the window.
    delete window;
    // Set only after the delete has returned, so calls made by the destructor itself would not
    // count as late.
    owner.windowDeleted = true;
    EXPECT_TRUE(lifetime.expired());

    ASSERT_TRUE(CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000));
    ASSERT_TRUE(FlushUiTasks());
    // The streamed text is evaluated only when the check fails, so front is never called on an
    // empty list.
    EXPECT_TRUE(owner.afterDelete.empty()) << owner.afterDelete.front();
    // The reference held here keeps the object alive, which allows asking it whether it is still
    // valid after its close.
    EXPECT_FALSE(browser->IsValid());
}

// A browser the engine refuses (here: it is not running) is logged, without
// the address, which may carry the login's auth text; the window then goes
// without a warning about its detach.
TEST(BrowserWindowWithoutEngineTest, ARefusedBrowserIsLogged) {
    // Declared outside the inner block so that it outlives the window and also captures what the
    // destructor logs.
    LogCapture log;
    {
        RecordingOwner owner;
        BrowserWindow window(&owner, L"about:blank");
        window.CreateBrowser(nullptr, L"http://127.0.0.1:1/start?auth=secret", CefRect(0, 0, 10, 10),
                             CefBrowserSettings(), nullptr);
        // A refused browser produces no notification at all; the owner hears neither of a creation
        // nor of a close.
        EXPECT_TRUE(owner.events.empty());
    }
    EXPECT_TRUE(log.Contains("the engine refused to create a browser"));
    EXPECT_FALSE(log.Contains("auth=secret"));
    EXPECT_FALSE(log.Contains("could not be passed"));
}

TEST_F(BrowserWindowTest, AWindowWhoseBrowsersClosedCreatesNoMore) {
    RecordingOwner owner;
    // The owner's window pointer stays null here, so this window survives its last close and can
    // be examined afterwards.
    BrowserWindow window(&owner, L"about:blank");
    CefRefPtr<CefBrowser> browser = Create(window, owner, L"");
    ASSERT_TRUE(browser);
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return owner.Count("destroyed") == 1; }, 10000));
    EXPECT_FALSE(window.GetClientHandler());
    EXPECT_EQ(nullptr, window.GetBrowserById(0));
    EXPECT_EQ(nullptr, window.GetWindowHandle(0));
    // The handler is already gone at this point, so the call has no browser to show or hide.
    window.ShowBrowser(0, 0, 0, 10, 10);  // harmless

    LogCapture log;
    window.CreateBrowser(parent_, L"about:blank", CefRect(0, 0, 10, 10), CefBrowserSettings(), nullptr);
    ASSERT_TRUE(FlushUiTasks());
    // The count is still the one from the first browser. The flush before it gives a wrongly
    // started creation the chance to show itself.
    EXPECT_EQ(1u, owner.Count("created"));
    EXPECT_TRUE(CefTestPage::Browsers().empty());
    EXPECT_TRUE(log.Contains("no browser created"));
}

}  // namespace
