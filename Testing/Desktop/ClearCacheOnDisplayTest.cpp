// "Clear Cache" on a desktop, as a player does it, with the real client and
// its cache cleaner: the client logs in by a kept login and opens its main
// window, whose page (the stand-in's own for this test) sets a cookie from its
// script; the player chooses "Clear Cache" in the main menu and confirms it
// in its window. The client closes, the cleaner clears the page engine's
// cache and starts the client again by itself, and the page that client opens
// still sends the cookie the page set.
#include "CSettings.h"
#include "ClientProcess.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "Rgba.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

// The main window's title bar (GamesManagerWindow.xml): inset 10 on the
// right, then close, maximise and minimise (30 wide, 4 apart), then the main
// menu's button; 12 from the top, 26 high. Its pages start below the 105
// pixels of the head.
constexpr int kMenuButtonFromRight = 10 + 3 * 30 + 3 * 4 + 15, kTitleButtonY = 25, kHeadHeight = 105;
// The main menu (MainMenu.xml): 30-pixel items, "Clear Cache" the second.
constexpr int kClearCacheItemY = 30 + 15;
// The clear-cache window (ClearAcheWindow.xml, 450x300, centred on the main
// window): its button in the middle of the bottom row, 40 above its bottom.
constexpr int kCleanButtonBelowCentre = 150 - 40;
const Rgba kCleanButton = Rgba::FromSkin("#FFDE3F05");
// The test's page once its script has set the cookie.
const Rgba kCookieSet{120, 40, 160};
constexpr const char* kCookie = "jov_choice=purple-4711";

class ClearCacheOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        char pattern[] = "/tmp/jov-desktop-clearcache-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        client_ = std::make_unique<ClientProcess>(PROGRAM_DIR, root_);
        standIn_.Start();
        // The main window's page: it keeps the player's choice in a cookie,
        // then turns purple.
        standIn_.SetRoute("GET", "/client/index.action", false, [](const StandInRequest&, httplib::Response& response) {
            response.set_content(std::string("<!DOCTYPE html><html><body style=\"margin:0;height:100vh\"><script>"
                                             "document.cookie = '") +
                                     kCookie +
                                     "; max-age=86400; path=/';"
                                     "document.body.style.background = 'rgb(120,40,160)';</script></body></html>",
                                 "text/html");
        });
        standIn_.WriteSettingsFile(client_->Folder());
        // A kept login: the client goes to its main window by itself, also
        // when the cleaner starts it again.
        ProgramFolderScope folder(client_->Folder() + "/");
        ASSERT_TRUE(SeedRememberedLogin(client_->Folder(), OperatorStandIn::BuiltInAccounts().front()));
    }
    void TearDown() override {
        client_.reset();  // ends every program of the folder, the client the cleaner started too
        standIn_.Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    std::optional<ScreenRect> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
        std::optional<ScreenRect> shown;
        WaitUntil([&] { return (shown = screen_.FindWindow(title)).has_value(); }, timeout, [] { ::usleep(2000); });
        return shown;
    }
    bool WaitForPixel(int x, int y, Rgba colour, std::chrono::milliseconds timeout) {
        return WaitUntil([&] { return screen_.Capture({x, y, 1, 1}).Pixel(0, 0).Near(colour, 6); }, timeout,
                         [] { ::usleep(2000); });
    }
    bool ClickAt(int x, int y) { return input_.MoveTo(x, y) && input_.Click(); }
    // The cookies the page engine sent with the client page's requests, in order.
    std::vector<std::string> PageCookies() {
        std::vector<std::string> cookies;
        for (const auto& request : standIn_.RequestsTo("/client/index.action")) cookies.push_back(request.Header("Cookie"));
        return cookies;
    }
    bool ClientsRunning() {
        for (pid_t pid : ClientProcess::ProcessesUnder(client_->Folder())) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == client_->Folder() + "/JOVClient")
                return true;
        }
        return false;
    }

    std::string root_;
    std::unique_ptr<ClientProcess> client_;
    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    XScreen screen_;
    XTestInput input_;
};

TEST_F(ClearCacheOnDisplayTest, APageSetCookieOutlivesClearCacheAndTheClientComesBackByItself) {
    ASSERT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "JOV_STATE_DIR=" + root_ + "/state",
                                    "NO_AT_BRIDGE=1"}));
    // The main window once it has maximised itself (over the whole virtual
    // screen, which has no window manager).
    std::optional<ScreenRect> main;
    WaitUntil([&] { return (main = screen_.FindWindow("JOVGames")) == screen_.Bounds(); }, 60s,
              [] { ::usleep(2000); });
    ASSERT_TRUE(main == screen_.Bounds()) << "no maximised main window; its output: " << root_ << "/JOVClient.out";
    const int pageX = main->x + main->width / 2, pageY = main->y + kHeadHeight + 100;
    ASSERT_TRUE(WaitForPixel(pageX, pageY, kCookieSet, 60s)) << "the page's script never ran";
    screen_.Capture(*main).Save("ClearCache-page");
    // The page engine's cache of this client, with something in it.
    const std::string engine = client_->Folder() + "/Cache/1/Data/WebKit";
    ASSERT_TRUE(fs::is_directory(engine + "/cache")) << "the engine keeps its cache elsewhere";
    std::ofstream(engine + "/cache/cached-by-the-test") << "a cached page";

    // The main menu, its "Clear Cache", and the window that asks.
    ASSERT_TRUE(ClickAt(main->x + main->width - kMenuButtonFromRight, main->y + kTitleButtonY)) << input_.Error();
    const auto menu = WaitForWindow("DuiMenuWnd", 10s);
    ASSERT_TRUE(menu.has_value()) << "the main menu did not open";
    screen_.Capture(*menu).Save("ClearCache-menu");
    ASSERT_TRUE(ClickAt(menu->x + menu->width / 2, menu->y + kClearCacheItemY)) << input_.Error();
    const int cleanX = main->x + main->width / 2, cleanY = main->y + main->height / 2 + kCleanButtonBelowCentre;
    // Its button's orange (the image's shades around the skin's colour).
    const bool asked = WaitUntil(
        [&] { return screen_.Capture({cleanX - 40, cleanY, 1, 1}).Pixel(0, 0).Near(kCleanButton, 40); }, 10s,
        [] { ::usleep(2000); });
    if (!asked) screen_.Capture(screen_.Bounds()).Save("ClearCache-no-confirm");
    ASSERT_TRUE(asked) << "the clear-cache window did not show: "
                       << screen_.Capture({cleanX - 40, cleanY, 1, 1}).Pixel(0, 0).Text();
    screen_.Capture(*main).Save("ClearCache-confirm");
    ASSERT_TRUE(ClickAt(cleanX, cleanY)) << input_.Error();

    // The client closes; the cleaner clears once it has ended, and starts it again.
    ASSERT_TRUE(client_->WaitForExit(60s)) << "the client did not close";
    EXPECT_EQ(0, WEXITSTATUS(client_->WaitStatus()));
    ASSERT_TRUE(WaitUntil([&] { return standIn_.RequestsTo("/client/index.action").size() >= 2; }, 120s,
                          [] { ::usleep(5000); }))
        << "the client did not come back; the cleaner's log: " << client_->Folder() << "/log";
    EXPECT_TRUE(ClientsRunning());
    std::optional<ScreenRect> back;
    WaitUntil([&] { return (back = screen_.FindWindow("JOVGames")) == screen_.Bounds(); }, 60s,
              [] { ::usleep(2000); });
    ASSERT_TRUE(back == screen_.Bounds());
    EXPECT_TRUE(WaitForPixel(back->x + back->width / 2, back->y + kHeadHeight + 100, kCookieSet, 60s));
    screen_.Capture(*back).Save("ClearCache-back");

    const auto cookies = PageCookies();
    ASSERT_GE(cookies.size(), 2u);
    EXPECT_EQ(std::string::npos, cookies.front().find(kCookie)) << "the first page had not set it yet";
    EXPECT_NE(std::string::npos, cookies[1].find(kCookie)) << "the page engine's cookie was lost: " << cookies[1];
    EXPECT_FALSE(fs::exists(engine + "/cache/cached-by-the-test")) << "the engine's cache was not cleared";
    EXPECT_TRUE(fs::exists(engine + "/cookies.sqlite"));
}

}  // namespace
