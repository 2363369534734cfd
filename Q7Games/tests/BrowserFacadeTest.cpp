// The browser facade: harmless while no main browser window exists (or once
// it is gone), the browser rectangle inside a parent, cookies handed on, and
// loads and focus routed to the browser of an id.
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "BrowserTestSupport.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using Browser::BrowserWindow;
using jov::client::testing::CreateTestWindow;
using jov::client::testing::EngineTest;
using jov::client::testing::LogCapture;
using jov::client::testing::QuietBrowserOwner;

namespace {

// The owner of the browser window: keeps the browsers it is told about, in
// creation order.
class ListOwner : public QuietBrowserOwner {
public:
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override {
        for (auto it = browsers.begin(); it != browsers.end(); ++it)
            if ((*it)->IsSame(browser)) {
                browsers.erase(it);
                break;
            }
    }

    std::vector<CefRefPtr<CefBrowser>> browsers;
};

// The real browser window, noting what the facade asks it to create before
// it creates it.
class RecordingBrowserWindow : public BrowserWindow {
public:
    struct Creation {
        HWND parent;
        std::wstring url;
        CefRect rect;
        int frameRate;
        CefRefPtr<CefRequestContext> context;
    };

    explicit RecordingBrowserWindow(ListOwner* owner) : BrowserWindow(owner, L"") {}

    bool CreateBrowser(HWND parent, const std::wstring& url, const CefRect& rect, const CefBrowserSettings& settings,
                       CefRefPtr<CefRequestContext> context) override {
        creations.push_back({parent, url, rect, settings.windowless_frame_rate, context});
        return BrowserWindow::CreateBrowser(parent, url, rect, settings, context);
    }

    std::vector<Creation> creations;
};

// The login cookies the site address carries, "name=value" sorted by name.
std::vector<std::string> SiteCookies(const std::wstring& siteUrl) {
    class Collector : public CefCookieVisitor {
    public:
        bool Visit(const CefCookie& cookie, int, int, bool&) override {
            found.push_back(cookie.name.ToString() + "=" + cookie.value.ToString());
            return true;
        }
        std::vector<std::string> found;
        IMPLEMENT_REFCOUNTING(Collector);
    };
    CefRefPtr<Collector> collector = new Collector();
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
    if (!manager)
        return {"<no cookie manager>"};
    manager->VisitUrlCookies(siteUrl, true, collector);
    std::sort(collector->found.begin(), collector->found.end());
    return collector->found;
}

HWND CreateParent(int width, int height) {
    return CreateTestWindow(L"JOVClientTestParent", DefWindowProcW, WS_POPUP, width, height, L"parent");
}

TEST(BrowserRectTest, ThreePixelsAroundAndTheHeadAreaAbove) {
    struct Case {
        int width, height;
        CefRect expected;
    } cases[] = {
        {200, 150, CefRect(3, 50, 194, 97)},
        {1280, 800, CefRect(3, 50, 1274, 747)},
        {6, 53, CefRect(3, 50, 0, 0)},
        {4, 20, CefRect(3, 50, 0, 0)},  // too small: an empty browser, never a negative size
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CBrowserFacade::BrowserRect(c.width, c.height)) << c.width << "x" << c.height;
}

class BrowserFacadeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        parent_ = CreateParent(200, 150);
        ASSERT_NE(nullptr, parent_);
        window_ = std::make_unique<RecordingBrowserWindow>(&owner_);
    }
    void TearDown() override {
        if (IsWindow(parent_))
            DestroyWindow(parent_);
        // The browsers close with their parent; let their close sequence run.
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
        window_.reset();
        EngineTest::TearDown();
    }

    // True when no browser exists but a probe made now: creation runs in
    // order on the UI thread, so a browser asked for earlier would have
    // arrived before the probe.
    static bool NoOtherBrowserArrives() {
        class ProbeClient : public CefClient {
            IMPLEMENT_REFCOUNTING(ProbeClient);
        };
        CefWindowInfo info;
        info.SetAsWindowless(nullptr);
        const size_t before = CefTestPage::Browsers().size();
        if (!CefBrowserHost::CreateBrowser(info, new ProbeClient(), "about:blank", CefBrowserSettings(), nullptr,
                                           nullptr))
            return false;
        if (!CefTestPage::WaitUntil([&] { return CefTestPage::Browsers().size() > before; }, 10000))
            return false;
        const auto browsers = CefTestPage::Browsers();
        browsers.back()->GetHost()->CloseBrowser(true);
        return before == 0 && browsers.size() == 1;
    }

    // Creates a browser through the facade and waits until it exists.
    CefRefPtr<CefBrowser> Create(CBrowserFacade& facade, const std::string& url) {
        const size_t before = owner_.browsers.size();
        facade.CreateBrowser(parent_, url, CefBrowserSettings(), nullptr, L"{\"jov_token\":\"t\"}");
        if (!CefTestPage::WaitUntil([&] { return owner_.browsers.size() > before; }, 10000))
            return nullptr;
        return owner_.browsers.back();
    }

    HWND parent_ = nullptr;
    // Declared before the window: it must outlive the window's browsers.
    ListOwner owner_;
    // Made once the engine runs (its client handler needs it).
    std::unique_ptr<RecordingBrowserWindow> window_;
};

TEST_F(BrowserFacadeTest, EverythingIsANoOpWithoutAMainBrowserWindow) {
    CBrowserFacade facade(nullptr);
    EXPECT_EQ(nullptr, facade.GetMainBrowserWindow());
    facade.CreateBrowser(parent_, "about:blank", CefBrowserSettings(), nullptr, L"{\"jov_token\":\"a\"}");
    facade.CreateChildBrowser("about:blank", 0, parent_, L"{\"jov_token\":\"a\"}", nullptr);
    facade.LoadUrl(L"about:blank", 0);
    facade.SetBrowserFocus(0);

    // A main browser window that has been destroyed counts as none.
    ListOwner owner;
    auto window = std::make_unique<RecordingBrowserWindow>(&owner);
    const std::wstring siteUrl = window->GetSiteUrl();
    facade.SetMainBrowserWindow(window.get());
    EXPECT_EQ(window.get(), facade.GetMainBrowserWindow());
    window.reset();
    EXPECT_EQ(nullptr, facade.GetMainBrowserWindow());
    facade.CreateBrowser(parent_, "about:blank", CefBrowserSettings(), nullptr, L"{\"jov_token\":\"a\"}");
    facade.CreateChildBrowser("about:blank", 0, parent_, L"{\"jov_token\":\"a\"}", nullptr);
    facade.LoadUrl(L"about:blank", 0);
    facade.SetBrowserFocus(1);

    EXPECT_TRUE(NoOtherBrowserArrives());
    EXPECT_TRUE(SiteCookies(siteUrl).empty());
}

TEST_F(BrowserFacadeTest, CreateBrowserPlacesItAndSetsTheCookies) {
    CBrowserFacade facade(nullptr);
    facade.SetMainBrowserWindow(window_.get());
    ASSERT_FALSE(window_->GetSiteUrl().empty());
    ASSERT_TRUE(SiteCookies(window_->GetSiteUrl()).empty());

    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
    CefBrowserSettings settings;
    settings.windowless_frame_rate = 12;
    facade.CreateBrowser(parent_, "about:blank", settings, context, L"{\"jov_token\":\"abc\",\"other\":1}");
    ASSERT_EQ(1u, window_->creations.size());
    EXPECT_EQ(parent_, window_->creations[0].parent);
    EXPECT_EQ(L"about:blank", window_->creations[0].url);
    EXPECT_EQ(CefRect(3, 50, 194, 97), window_->creations[0].rect);
    EXPECT_EQ(12, window_->creations[0].frameRate);
    EXPECT_EQ(context.get(), window_->creations[0].context.get());
    // The cookies go to the platform site, whatever the address loaded.
    EXPECT_EQ((std::vector<std::string>{"clientType=pcClient", "jov_token=abc"}), SiteCookies(window_->GetSiteUrl()));

    // The browser really arrives inside the parent, at the rectangle.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return owner_.browsers.size() == 1; }, 10000));
    HWND browserWindow = owner_.browsers[0]->GetHost()->GetWindowHandle();
    EXPECT_EQ(parent_, GetParent(browserWindow));
    RECT placed = {}, parent = {};
    ASSERT_TRUE(GetWindowRect(browserWindow, &placed));
    ASSERT_TRUE(GetWindowRect(parent_, &parent));  // a popup without a frame: its client area starts here
    EXPECT_EQ(CefRect(3, 50, 194, 97), CefRect(placed.left - parent.left, placed.top - parent.top,
                                                 placed.right - placed.left, placed.bottom - placed.top));
    EXPECT_TRUE(window_->GetBrowserById(0)->IsSame(owner_.browsers[0]));
}

TEST_F(BrowserFacadeTest, ChildBrowserSettingsComeFromTheContext) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(L"JOVClient.exe --off-screen-frame-rate=45");
    Browser::MainContext mainContext(commandLine, nullptr, true);
    CBrowserFacade facade(nullptr);
    facade.SetMainBrowserWindow(window_.get());

    facade.CreateChildBrowser("about:blank", 99, parent_, L"", nullptr);
    ASSERT_EQ(1u, window_->creations.size());
    EXPECT_EQ(45, window_->creations[0].frameRate);
    EXPECT_EQ(CefRect(3, 50, 194, 97), window_->creations[0].rect);
    // An empty cookie text sets nothing.
    EXPECT_TRUE(SiteCookies(window_->GetSiteUrl()).empty());
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return owner_.browsers.size() == 1; }, 10000));
}

TEST_F(BrowserFacadeTest, ParentThatIsNotAWindowCreatesNothing) {
    CBrowserFacade facade(nullptr);
    facade.SetMainBrowserWindow(window_.get());
    HWND gone = CreateParent(100, 100);
    DestroyWindow(gone);
    LogCapture log;
    facade.CreateBrowser(gone, "about:blank", CefBrowserSettings(), nullptr, L"{\"jov_token\":\"a\"}");
    facade.CreateBrowser(nullptr, "about:blank", CefBrowserSettings(), nullptr, L"{\"jov_token\":\"a\"}");
    EXPECT_TRUE(window_->creations.empty());
    EXPECT_TRUE(SiteCookies(window_->GetSiteUrl()).empty());
    EXPECT_TRUE(log.Contains("the parent is not a window"));
}

TEST_F(BrowserFacadeTest, LoadUrlGoesToTheBrowserOfTheId) {
    CBrowserFacade facade(nullptr);
    facade.SetMainBrowserWindow(window_.get());
    CefRefPtr<CefBrowser> main = Create(facade, "about:blank");
    CefRefPtr<CefBrowser> second = Create(facade, "about:blank");
    ASSERT_TRUE(main && second);
    ASSERT_TRUE(CefTestPage::Of(main)->WaitForLoadEnd(1));
    ASSERT_TRUE(CefTestPage::Of(second)->WaitForLoadEnd(1));

    const std::string first = "data:text/html,<title>first</title>";
    const std::string other = "data:text/html,<title>second</title>";
    facade.LoadUrl(CefString(first).ToWString(), 0);  // 0: the main browser
    facade.LoadUrl(CefString(other).ToWString(), second->GetIdentifier());
    ASSERT_TRUE(CefTestPage::Of(main)->WaitForLoadEnd(2));
    ASSERT_TRUE(CefTestPage::Of(second)->WaitForLoadEnd(2));
    EXPECT_EQ(first, CefTestPage::Of(main)->Url());
    EXPECT_EQ(other, CefTestPage::Of(second)->Url());

    // An id no browser has: nothing loads anywhere, a log line says why.
    LogCapture log;
    facade.LoadUrl(L"about:blank", 4242);
    EXPECT_TRUE(log.Contains("no browser 4242"));
    EXPECT_EQ(2u, CefTestPage::Of(main)->Loads().size());
    EXPECT_EQ(2u, CefTestPage::Of(second)->Loads().size());

    // A malformed address is the engine's load error, not a crash.
    facade.LoadUrl(L"http://[bad", 0);
    ASSERT_TRUE(CefTestPage::Of(main)->WaitForLoads(3));
    EXPECT_FALSE(CefTestPage::Of(main)->Loads()[2].ok);

    // With a login, the loaded page's site gets its cookies.
    facade.SetLoginCookie(L"{\"jov_token\":\"from-load\"}");
    facade.LoadUrl(CefString(first).ToWString(), 0);
    EXPECT_EQ((std::vector<std::string>{"clientType=pcClient", "jov_token=from-load"}),
              SiteCookies(window_->GetSiteUrl()));
}

TEST_F(BrowserFacadeTest, FocusGoesOnlyToAnExistingBrowser) {
    CBrowserFacade facade(nullptr);
    facade.SetMainBrowserWindow(window_.get());
    CefRefPtr<CefBrowser> main = Create(facade, "about:blank");
    CefRefPtr<CefBrowser> second = Create(facade, "about:blank");
    ASSERT_TRUE(main && second);

    facade.SetBrowserFocus(4242);
    EXPECT_FALSE(CefTestPage::Of(main)->HasFocus());
    EXPECT_FALSE(CefTestPage::Of(second)->HasFocus());
    facade.SetBrowserFocus(second->GetIdentifier());
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Of(second)->HasFocus(); }, 10000));
    EXPECT_FALSE(CefTestPage::Of(main)->HasFocus());
}

TEST_F(BrowserFacadeTest, CallsAfterTheBrowserClosedAreHarmless) {
    CBrowserFacade facade(nullptr);
    facade.SetMainBrowserWindow(window_.get());
    CefRefPtr<CefBrowser> main = Create(facade, "about:blank");
    ASSERT_TRUE(main);
    const int id = main->GetIdentifier();
    main->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return owner_.browsers.empty(); }, 10000));
    facade.LoadUrl(L"about:blank", id);
    facade.LoadUrl(L"about:blank", 0);
    facade.SetBrowserFocus(id);
    EXPECT_FALSE(main->IsValid());
    // The last browser gone, the window has let go of its client handler;
    // a further creation through the facade makes nothing.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !window_->GetClientHandler(); }, 10000));
    facade.CreateBrowser(parent_, "about:blank", CefBrowserSettings(), nullptr, L"{}");
    EXPECT_TRUE(NoOtherBrowserArrives());
}

TEST(BrowserFacadeFieldsTest, LoginStateAndHandOffWindow) {
    auto* registry = reinterpret_cast<CFacadeBase*>(0x10);
    CBrowserFacade facade(registry);
    EXPECT_EQ(registry, facade.GetRegistry());
    EXPECT_EQ(nullptr, facade.GetInstance());
    EXPECT_EQ(nullptr, facade.GetHandOffWindow());
    EXPECT_EQ(L"", facade.GetLoginId());
    EXPECT_EQ(L"", facade.GetLoginCookie());
    facade.SetLoginId(L"user-1");
    facade.SetLoginCookie(L"{\"jov_token\":\"x\"}");
    EXPECT_EQ(L"user-1", facade.GetLoginId());
    EXPECT_EQ(L"{\"jov_token\":\"x\"}", facade.GetLoginCookie());
}

}  // namespace
