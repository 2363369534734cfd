// The browser facade: harmless while no main browser window exists (or once
// it is gone), the browser rectangle inside a parent, cookies handed on, and
// loads and focus routed to the browser of an id.
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

using Browser::BrowserWindow;
using jov::client::testing::EngineTest;
using jov::client::testing::LogCapture;

namespace {

// Keeps the browsers the engine creates for it, in creation order.
class ListClient : public CefClient, public CefLifeSpanHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
        for (auto it = browsers.begin(); it != browsers.end(); ++it)
            if ((*it)->IsSame(browser)) {
                browsers.erase(it);
                break;
            }
    }
    std::vector<CefRefPtr<CefBrowser>> browsers;
};

// A browser window that records what the facade asks and really creates the
// browsers, so that ids, loads and focus are the engine's.
class RecordingBrowserWindow : public BrowserWindow {
public:
    struct Creation {
        HWND parent;
        std::wstring url;
        CefRect rect;
        int frameRate;
        CefRefPtr<CefRequestContext> context;
    };

    void CreateBrowser(HWND parent, const std::wstring& url, const CefRect& rect, const CefBrowserSettings& settings,
                       CefRefPtr<CefRequestContext> context) override {
        creations.push_back({parent, url, rect, settings.windowless_frame_rate, context});
        CefWindowInfo info;
        info.SetAsChild(parent, rect);
        CefBrowserHost::CreateBrowser(info, client, url, settings, nullptr, context);
    }
    bool SetCookies(const std::wstring& url, const std::wstring& cookieText) override {
        cookies.emplace_back(url, cookieText);
        return !cookieText.empty();
    }
    CefRefPtr<CefBrowser> GetBrowserById(int id) override {
        if (id <= 0)
            return client->browsers.empty() ? nullptr : client->browsers.front();
        for (const auto& browser : client->browsers)
            if (browser->GetIdentifier() == id)
                return browser;
        return nullptr;
    }

    CefRefPtr<ListClient> client = new ListClient();
    std::vector<Creation> creations;
    std::vector<std::pair<std::wstring, std::wstring>> cookies;
};

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateParent(int width, int height) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = PlainWindowProc;
        wc.lpszClassName = L"JOVClientTestParent";
        return RegisterClassExW(&wc);
    }();
    (void)atom;
    return CreateWindowExW(0, L"JOVClientTestParent", L"parent", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

TEST(BrowserRectTest, ThreePixelsAroundAndTheHeadAreaAbove) {
    struct Case {
        int width, height;
        CefRect expected;
    } cases[] = {
        {200, 150, CefRect(3, 105, 194, 42)},
        {1280, 800, CefRect(3, 105, 1274, 692)},
        {6, 108, CefRect(3, 105, 0, 0)},
        {4, 50, CefRect(3, 105, 0, 0)},  // too small: an empty browser, never a negative size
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
    }
    void TearDown() override {
        if (IsWindow(parent_))
            DestroyWindow(parent_);
        // The browsers close with their parent; let their close sequence run.
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 5000);
        EngineTest::TearDown();
    }

    // Creates a browser through the facade and waits until it exists.
    CefRefPtr<CefBrowser> Create(CBrowserFacade& facade, RecordingBrowserWindow& window, const std::string& url) {
        const size_t before = window.client->browsers.size();
        facade.CreateBrowser(parent_, url, CefBrowserSettings(), nullptr, L"{\"jov_token\":\"t\"}");
        if (!CefTestPage::WaitUntil([&] { return window.client->browsers.size() > before; }, 5000))
            return nullptr;
        return window.client->browsers.back();
    }

    HWND parent_ = nullptr;
};

TEST_F(BrowserFacadeTest, EverythingIsANoOpWithoutAMainBrowserWindow) {
    CBrowserFacade facade(nullptr);
    EXPECT_EQ(nullptr, facade.GetMainBrowserWindow());
    facade.CreateBrowser(parent_, "about:blank", CefBrowserSettings(), nullptr, L"{}");
    facade.CreateChildBrowser("about:blank", 0, parent_, L"{}", nullptr);
    facade.LoadUrl(L"about:blank", 0);
    facade.SetBrowserFocus(0);
    EXPECT_TRUE(CefTestPage::Browsers().empty());

    // A main browser window that has been destroyed counts as none.
    auto window = std::make_unique<RecordingBrowserWindow>();
    facade.SetMainBrowserWindow(window.get());
    EXPECT_EQ(window.get(), facade.GetMainBrowserWindow());
    window.reset();
    EXPECT_EQ(nullptr, facade.GetMainBrowserWindow());
    facade.CreateBrowser(parent_, "about:blank", CefBrowserSettings(), nullptr, L"{}");
    facade.LoadUrl(L"about:blank", 0);
    facade.SetBrowserFocus(1);
    EXPECT_TRUE(CefTestPage::Browsers().empty());
}

TEST_F(BrowserFacadeTest, CreateBrowserPlacesItAndSetsTheCookies) {
    CBrowserFacade facade(nullptr);
    RecordingBrowserWindow window;
    facade.SetMainBrowserWindow(&window);

    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
    CefBrowserSettings settings;
    settings.windowless_frame_rate = 12;
    facade.CreateBrowser(parent_, "about:blank", settings, context, L"{\"jov_token\":\"abc\"}");
    ASSERT_EQ(1u, window.creations.size());
    EXPECT_EQ(parent_, window.creations[0].parent);
    EXPECT_EQ(L"about:blank", window.creations[0].url);
    EXPECT_EQ(CefRect(3, 105, 194, 42), window.creations[0].rect);
    EXPECT_EQ(12, window.creations[0].frameRate);
    EXPECT_EQ(context.get(), window.creations[0].context.get());
    ASSERT_EQ(1u, window.cookies.size());
    EXPECT_EQ(L"about:blank", window.cookies[0].first);
    EXPECT_EQ(L"{\"jov_token\":\"abc\"}", window.cookies[0].second);

    // The browser really arrives inside the parent.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return window.client->browsers.size() == 1; }, 5000));
    EXPECT_EQ(parent_, GetParent(window.client->browsers[0]->GetHost()->GetWindowHandle()));
}

TEST_F(BrowserFacadeTest, ChildBrowserSettingsComeFromTheContext) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(L"JOVClient.exe --off-screen-frame-rate=45");
    Browser::MainContext mainContext(commandLine, nullptr, true);
    CBrowserFacade facade(nullptr);
    RecordingBrowserWindow window;
    facade.SetMainBrowserWindow(&window);

    facade.CreateChildBrowser("about:blank", 99, parent_, L"", nullptr);
    ASSERT_EQ(1u, window.creations.size());
    EXPECT_EQ(45, window.creations[0].frameRate);
    EXPECT_EQ(CefRect(3, 105, 194, 42), window.creations[0].rect);
    ASSERT_EQ(1u, window.cookies.size());
    EXPECT_EQ(L"", window.cookies[0].second);
}

TEST_F(BrowserFacadeTest, ParentThatIsNotAWindowCreatesNothing) {
    CBrowserFacade facade(nullptr);
    RecordingBrowserWindow window;
    facade.SetMainBrowserWindow(&window);
    HWND gone = CreateParent(100, 100);
    DestroyWindow(gone);
    LogCapture log;
    facade.CreateBrowser(gone, "about:blank", CefBrowserSettings(), nullptr, L"{}");
    facade.CreateBrowser(nullptr, "about:blank", CefBrowserSettings(), nullptr, L"{}");
    EXPECT_TRUE(window.creations.empty());
    EXPECT_TRUE(window.cookies.empty());
    EXPECT_TRUE(log.Contains("the parent is not a window"));
}

TEST_F(BrowserFacadeTest, LoadUrlGoesToTheBrowserOfTheId) {
    CBrowserFacade facade(nullptr);
    RecordingBrowserWindow window;
    facade.SetMainBrowserWindow(&window);
    CefRefPtr<CefBrowser> main = Create(facade, window, "about:blank");
    CefRefPtr<CefBrowser> second = Create(facade, window, "about:blank");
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
    EXPECT_FALSE(CefTestPage::Of(main)->Loads().back().ok);
}

TEST_F(BrowserFacadeTest, FocusGoesOnlyToAnExistingBrowser) {
    CBrowserFacade facade(nullptr);
    RecordingBrowserWindow window;
    facade.SetMainBrowserWindow(&window);
    CefRefPtr<CefBrowser> main = Create(facade, window, "about:blank");
    CefRefPtr<CefBrowser> second = Create(facade, window, "about:blank");
    ASSERT_TRUE(main && second);

    facade.SetBrowserFocus(4242);
    EXPECT_FALSE(CefTestPage::Of(main)->HasFocus());
    EXPECT_FALSE(CefTestPage::Of(second)->HasFocus());
    facade.SetBrowserFocus(second->GetIdentifier());
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Of(second)->HasFocus(); }, 5000));
}

TEST_F(BrowserFacadeTest, CallsAfterTheBrowserClosedAreHarmless) {
    CBrowserFacade facade(nullptr);
    RecordingBrowserWindow window;
    facade.SetMainBrowserWindow(&window);
    CefRefPtr<CefBrowser> main = Create(facade, window, "about:blank");
    ASSERT_TRUE(main);
    const int id = main->GetIdentifier();
    main->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return window.client->browsers.empty(); }, 5000));
    facade.LoadUrl(L"about:blank", id);
    facade.LoadUrl(L"about:blank", 0);
    facade.SetBrowserFocus(id);
    EXPECT_FALSE(main->IsValid());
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
    EXPECT_EQ(9, CBrowserFacade::kFacadeId);
}

}  // namespace
