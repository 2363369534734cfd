// What the platform's pages ask of the main window: the store at a game and
// server (whose ids can neither add parameters nor change the path), a
// client page, the login cookies brought up to date; and the new updater put
// in place when the window starts.
#include "MainWindowStripSupport.h"

#include "BrowserManager/ClientAppRenderer.h"
#include "CCharacterConversion.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using Browser::CGamesManagerWindow;
using jov::client::testing::LogCapture;
using jov::client::testing::MainWindowStripTest;
using jov::client::testing::WaitFor;
using Auto = DuiLib::CUIAutomation;

namespace {

class MainWindowPagesTest : public MainWindowStripTest {
protected:
    std::wstring Store(const std::string& query) const { return PageUrl("platform/store/" + query); }
};

TEST_F(MainWindowPagesTest, TheStoreAddressTakesOnlyANumericGameAndAPlainServer) {
    const struct {
        const char* request;
        std::string expected;  // "" = refused
    } cases[] = {
        {R"({"gameId":123,"serverId":"s1"})", "?gameId=123&serverId=s1"},
        {R"({"serverId":"s1"})", "?serverId=s1"},
        {R"({"gameId":5})", "?gameId=5&"},
        {R"({"gameId":0,"serverId":""})", "?"},
        {R"({})", "?"},
        {R"({"type":"to_platform_store","gameId":7,"serverId":42})", "?gameId=7&serverId=42"},
        {R"({"serverId":"eu-1.b_2"})", "?serverId=eu-1.b_2"},
        // Nothing a page sends may add a parameter, a fragment or a path.
        {R"({"gameId":1,"serverId":"s1&coins=9999"})", ""},
        {R"({"serverId":"s1#top"})", ""},
        {R"({"serverId":"../../admin"})", ""},
        {R"({"serverId":"s 1"})", ""},
        {R"({"serverId":"s1%26x=1"})", ""},
        {R"({"serverId":"\u00e9"})", ""},
        {R"({"gameId":"12&x=1"})", ""},
        {R"({"gameId":1.5})", ""},
        {R"({"gameId":{"a":1}})", ""},
        {R"({"serverId":["s1"]})", ""},
        {"not json", ""},
        {"[1,2]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::wstring expected = c.expected.empty() ? std::wstring() : Store(c.expected);
        EXPECT_EQ(expected, CGamesManagerWindow::StoreAddressFor(c.request));
    }
    // A server id of any length would make the address as long as the page likes.
    EXPECT_TRUE(CGamesManagerWindow::StoreAddressFor("{\"serverId\":\"" + std::string(65, 'a') + "\"}").empty());
}

// Through the page bridge: the store loads in the main browser (the window
// comes back first); a hostile request loads nothing.
TEST_F(MainWindowPagesTest, AStoreRequestOfThePageRestoresTheWindowAndLoadsTheStore) {
    CefRefPtr<Browser::ClientAppRenderer> renderer = new Browser::ClientAppRenderer();
    CefRegisterRendererApp(renderer.get());
    struct Unregister {
        ~Unregister() { CefRegisterRendererApp(nullptr); }
    } unregister;
    ASSERT_NE(nullptr, Open(true));
    CefRefPtr<CefTestPage> page = MainPage();
    const std::string start = page->Url();

    ShowWindow(Hwnd(), SW_MINIMIZE);
    EXPECT_GT(page->Query(R"({"type":"to_platform_store","gameId":1,"serverId":"s1&coins=9999"})"), 0);
    EXPECT_GT(page->Query(R"({"type":"to_platform_store","gameId":123,"serverId":"s1"})"), 0);
    ASSERT_TRUE(WaitFor([&] { return !standIn_.RequestsTo("/platform/store/").empty(); }));
    const auto requests = standIn_.RequestsTo("/platform/store/");
    ASSERT_EQ(1u, requests.size());
    const jov::testing::StandInRequest::Fields query = {{"gameId", "123"}, {"serverId", "s1"}};
    EXPECT_EQ(query, requests[0].query);
    EXPECT_FALSE(IsIconic(Hwnd()));
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    ASSERT_TRUE(WaitFor([&] { return page->Url() != start; }));
    EXPECT_EQ(CefString(Store("?gameId=123&serverId=s1")).ToString(), page->Url());
}

// The strip selects its home view and "store_btn" before the store loads
// into the selected tab.
TEST_F(MainWindowPagesTest, WithATabStripTheStoreOpensInTheHomeView) {
    ASSERT_NE(nullptr, Open());
    Browser::WebTabInfo* home = OpenTab(PageUrl("page/a"));
    ASSERT_NE(nullptr, home);
    ASSERT_NE(nullptr, OpenTab(PageUrl("page/b")));
    Browser::CWebTabBar* bar = window_->GetWebTabBar();
    ASSERT_EQ(1, bar->GetItemIndex(bar->GetCurrentTab()));
    SendMessageW(Hwnd(), CGamesManagerWindow::kPlatformStore, 0,
                 reinterpret_cast<LPARAM>(new std::string(R"({"gameId":9})")));
    EXPECT_EQ(0, bar->GetItemIndex(bar->GetCurrentTab()));
    EXPECT_TRUE(Auto::GetState(Hwnd(), L"store_btn").selected);
    CefRefPtr<CefTestPage> homePage = TabPage(home);
    ASSERT_TRUE(homePage);
    ASSERT_TRUE(WaitFor([&] { return homePage->Url() == CefString(Store("?gameId=9&")).ToString(); }));
}

// "coin" (exactly) restores the window and selects the fourth tab.
TEST_F(MainWindowPagesTest, TheCoinPageIsTheFourthTabAndOtherTargetsDoNothing) {
    ASSERT_NE(nullptr, Open());
    for (const char* path : {"page/a", "page/b", "page/c", "page/a?4"}) ASSERT_NE(nullptr, OpenTab(PageUrl(path)));
    Browser::CWebTabBar* bar = window_->GetWebTabBar();
    auto send = [&](const char* request) {
        SendMessageW(Hwnd(), CGamesManagerWindow::kClientPage, 0, reinterpret_cast<LPARAM>(new std::string(request)));
    };
    bar->SelectTab(0);
    ShowWindow(Hwnd(), SW_MINIMIZE);
    for (const char* ignored : {R"({"target":"Coin"})", R"({"target":"coins"})", R"({"target":7})", "[]", "coin"}) {
        SCOPED_TRACE(ignored);
        send(ignored);
        EXPECT_TRUE(IsIconic(Hwnd()));
        EXPECT_EQ(0, bar->GetItemIndex(bar->GetCurrentTab()));
    }
    send(R"({"target":"coin"})");
    EXPECT_FALSE(IsIconic(Hwnd()));
    EXPECT_EQ(3, bar->GetItemIndex(bar->GetCurrentTab()));
}

// After the profile changed (1185) the facade and the main browser carry
// the login facade's new cookies.
TEST_F(MainWindowPagesTest, TheCookieRefreshHandsTheNewCookiesToTheFacadeAndTheMainBrowser) {
    ASSERT_NE(nullptr, Open(true));
    const std::wstring cookieAddress = CSettings::GetW(L"WebSiteBase");
    ASSERT_EQ("tok-1", CookiesFor(cookieAddress)["jov_token"]);

    Login(L"player-2", L"{\"jov_token\":\"tok-2\",\"q7_name\":\"Neo\"}");
    ClearCookies();
    SendMessageW(Hwnd(), CGamesManagerWindow::kUpdateCookie, 0, 0);
    EXPECT_EQ(L"player-2", browserFacade_.GetLoginId());
    EXPECT_EQ(CurrentCookie(), browserFacade_.GetLoginCookie());
    EXPECT_EQ("tok-2", CookiesFor(cookieAddress)["jov_token"]);
}

// A window that has no login texts (no login facade when it started) never
// wipes what the facade holds for the sub-windows, and sets no cookie.
TEST_F(MainWindowPagesTest, EmptyLoginTextsNeitherWipeTheFacadeNorSetCookies) {
    registry_.Clear<CLoginFacade>();
    window_ = new CGamesManagerWindow(&registry_);
    owner_.held = window_.get();
    window_->Init(&owner_, false, false, CefRect(0, 0, 1000, 700), CefBrowserSettings(), L"about:blank");
    ASSERT_TRUE(WaitFor([&] { return window_->GetHWND() != nullptr; }));
    browserFacade_.SetLoginId(L"someone");
    browserFacade_.SetLoginCookie(L"{\"jov_token\":\"kept\"}");
    ClearCookies();
    SendMessageW(Hwnd(), WM_SETFOCUS, 0, 0);
    SendMessageW(Hwnd(), CGamesManagerWindow::kUpdateCookie, 0, 0);
    EXPECT_EQ(L"someone", browserFacade_.GetLoginId());
    EXPECT_EQ(L"{\"jov_token\":\"kept\"}", browserFacade_.GetLoginCookie());
    EXPECT_TRUE(CookiesFor(CSettings::GetW(L"WebSiteBase")).empty());
}

// The window's start puts the updater the last update left in place.
TEST_F(MainWindowPagesTest, TheWindowsStartPutsTheNewUpdaterInPlace) {
    namespace fs = std::filesystem;
    const std::string updater = folder_ + "/JOVUpdate";
    jov::testing::Write(updater, "#!/bin/sh\necho 1.0\n");
    fs::create_directory(folder_ + "/JOVUpdateTemp");
    jov::testing::Write(folder_ + "/JOVUpdateTemp/JOVUpdate", "#!/bin/sh\necho 1.1\n");
    ASSERT_NE(nullptr, Open(true));
    EXPECT_EQ("#!/bin/sh\necho 1.1\n", jov::testing::Read(updater));
    EXPECT_FALSE(jov::testing::Exists(folder_ + "/JOVUpdateTemp"));
}

}  // namespace
