// The real client on a real display, played through the X server as a
// person plays it: JOVClient from a temporary program folder against the
// operator stand-in, started with "-CanNotAutoLogin" so its login window
// waits for an account.
#include "CSettings.h"
#include "ClientProcess.h"
#include "ColourRegions.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "SamplePackage.h"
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

// Places in the login window, from its skin (LoginWindow.xml: a 48-pixel
// title bar, then a column inset 40 pixels: the e-mail label and field, the
// password label and field, the keep-login row and the login button).
constexpr int kLoginWidth = 400, kLoginHeight = 490;
constexpr std::pair<int, int> kAccountField{200, 130}, kPasswordField{200, 198}, kLoginButton{200, 290};
constexpr std::pair<int, int> kCaptionGap{250, 20};
const Rgba kTitleBar = Rgba::FromSkin("#FF1D1D1D");
// The stand-in's pages: their buttons, and the web game's field and square.
const Rgba kPageButton{31, 95, 191}, kPageSent{46, 125, 50}, kGameButton{59, 74, 99}, kGameField{20, 40, 110}, kGameSquare{255, 140, 0};
// The client-game view's action button ("game_btn"), and the install window's.
const Rgba kActionButton = Rgba::FromSkin("#FFDE3F05");

class ClientOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        char pattern[] = "/tmp/jov-desktop-client-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        client_ = std::make_unique<ClientProcess>(PROGRAM_DIR, root_);
        standIn_.Start();
        standIn_.WriteSettingsFile(client_->Folder());
    }
    void TearDown() override {
        client_.reset();
        standIn_.Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    // The top-level window titled `title` once the X server shows it.
    std::optional<ScreenRect> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout = 60s) {
        std::optional<ScreenRect> shown;
        WaitUntil([&] { return (shown = screen_.FindWindow(title)).has_value() || !client_->Running(); }, timeout,
                  [] { ::usleep(2000); });
        return shown;
    }

    bool WaitForPixel(int x, int y, Rgba colour, std::chrono::milliseconds timeout = 10s) {
        return WaitUntil([&] { return screen_.Capture({x, y, 1, 1}).Pixel(0, 0).Near(colour, 2); }, timeout,
                         [] { ::usleep(2000); });
    }

    // The login window, shown and painted.
    ScreenRect LoginWindow() {
        // A state of its own: no test sees the account another one logged in.
        EXPECT_TRUE(client_->Start({"-CanNotAutoLogin"},
                                   {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "JOV_STATE_DIR=" + root_ + "/state"}));
        const auto login = WaitForWindow("JOVLogin");
        EXPECT_TRUE(login.has_value()) << "no login window; the client " << (client_->Running() ? "runs" : "ended")
                                       << "; its output: " << root_ << "/JOVClient.out";
        if (!login) return {};
        EXPECT_EQ(login->width, kLoginWidth);
        EXPECT_EQ(login->height, kLoginHeight);
        EXPECT_TRUE(WaitForPixel(login->x + kCaptionGap.first, login->y + 3, kTitleBar)) << "the title bar never painted";
        return *login;
    }

    bool ClickAt(const ScreenRect& window, std::pair<int, int> at) {
        return input_.MoveTo(window.x + at.first, window.y + at.second) && input_.Click();
    }

    // Types the stand-in's first account into the login window and clicks
    // its button.
    void TypeTheAccountAndLogIn(const ScreenRect& login) {
        const auto& account = OperatorStandIn::BuiltInAccounts().front();
        ASSERT_TRUE(ClickAt(login, kAccountField)) << input_.Error();
        ASSERT_TRUE(input_.Type(account.account)) << input_.Error();
        ASSERT_TRUE(ClickAt(login, kPasswordField)) << input_.Error();
        ASSERT_TRUE(input_.Type(account.password)) << input_.Error();
        screen_.Capture(login).Save("Client-login-typed");
        ASSERT_TRUE(ClickAt(login, kLoginButton)) << input_.Error();
    }

    // The main window once logged in, its client page drawn by the page
    // engine (the page's blue buttons are on screen).
    ScreenRect MainWindowWithItsPage() {
        const ScreenRect login = LoginWindow();
        if (login.Empty()) return {};
        TypeTheAccountAndLogIn(login);
        const auto main = WaitForWindow("JOVGames");
        EXPECT_TRUE(main.has_value()) << "no main window; the client's output: " << root_ << "/JOVClient.out";
        if (!main) return {};
        EXPECT_TRUE(standIn_.WaitForRequests("/client/index.action", 1, 30000)) << "the client page was never asked for";
        EXPECT_TRUE(WaitUntil([&] { return PageButtons(*main).size() >= 3; }, 30s, [] { ::usleep(5000); }))
            << "the client page's game buttons never showed";
        // Its scripts run: the status line turns green once the page has told
        // the client it loaded.
        EXPECT_TRUE(WaitUntil([&] { return !Regions(*main, kPageSent).empty(); }, 30s, [] { ::usleep(5000); }))
            << "the client page never reached the client";
        screen_.Capture(*main).Save("Client-main-page");
        return *main;
    }

    // The client page's enabled buttons in `area`, top to bottom, as screen
    // rectangles (runs of the pages' button blue).
    std::vector<ScreenRect> PageButtons(const ScreenRect& area) { return Regions(area, kPageButton); }

    // Separate regions of one colour in `area` as the screen shows it now.
    std::vector<ScreenRect> Regions(const ScreenRect& area, Rgba colour) {
        return ColourRegions(screen_.Capture(area), area, colour);
    }

    bool ClickOn(const ScreenRect& r) { return input_.MoveTo(r.CentreX(), r.CentreY()) && input_.Click(); }

    std::string root_;
    std::unique_ptr<ClientProcess> client_;
    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    XScreen screen_;
    XTestInput input_;
};

TEST_F(ClientOnDisplayTest, TypingTheAccountAndClickingLoginLogsInAndOpensTheMainWindow) {
    const ScreenRect login = LoginWindow();
    ASSERT_FALSE(login.Empty());
    screen_.Capture(login).Save("Client-login");
    TypeTheAccountAndLogIn(login);
    const auto& account = OperatorStandIn::BuiltInAccounts().front();

    ASSERT_TRUE(standIn_.WaitForRequests("/client/login.action", 1, 30000)) << "the login never reached the stand-in";
    const StandInRequest request = standIn_.RequestsTo("/client/login.action").front();
    EXPECT_EQ(account.account, request.Field("account"));
    EXPECT_EQ(account.password, request.Field("password"));
    EXPECT_TRUE(request.signatureValid);

    const auto main = WaitForWindow("JOVGames");
    ASSERT_TRUE(main.has_value()) << "no main window; the client's output: " << root_ << "/JOVClient.out";
    // The login window goes once the main window takes over.
    EXPECT_TRUE(WaitUntil([&] { return !screen_.FindWindow("JOVLogin"); }, 10s, [] { ::usleep(2000); }));
    // Its title bar drawn from its skin.
    EXPECT_TRUE(WaitForPixel(main->x + main->width / 2, main->y + 3, kTitleBar)) << "the main window never painted";
    screen_.Capture(*main).Save("Client-main");
}

TEST_F(ClientOnDisplayTest, AWrongPasswordKeepsTheLoginWindow) {
    const ScreenRect login = LoginWindow();
    ASSERT_FALSE(login.Empty());
    ASSERT_TRUE(ClickAt(login, kAccountField)) << input_.Error();
    ASSERT_TRUE(input_.Type("player@jovgames.test")) << input_.Error();
    ASSERT_TRUE(ClickAt(login, kPasswordField)) << input_.Error();
    ASSERT_TRUE(input_.Type("not-the-password")) << input_.Error();
    // Return in the password field logs in as the button does.
    ASSERT_TRUE(input_.Key("Return")) << input_.Error();
    ASSERT_TRUE(standIn_.WaitForRequests("/client/login.action", 1, 30000));
    EXPECT_EQ(std::string::npos, standIn_.RequestsTo("/client/login.action").front().answer.find("\"code\":200"));
    // The refusal is written in red under the e-mail field (the error label
    // the skin keeps hidden there), and the window stays.
    const ScreenRect errorLine{login.x + 40, login.y + 148, 320, 20};
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Screenshot shot = screen_.Capture(errorLine);
            for (int y = 0; y < errorLine.height; ++y)
                for (int x = 0; x < errorLine.width; ++x)
                    if (const Rgba p = shot.Pixel(x, y); p.r > 160 && p.g < 80 && p.b < 80) return true;
            return false;
        },
        10s, [] { ::usleep(2000); }))
        << "no error shown";
    EXPECT_TRUE(screen_.FindWindow("JOVLogin").has_value());
    EXPECT_FALSE(screen_.FindWindow("JOVGames").has_value());
    screen_.Capture(login).Save("Client-login-refused");
}

TEST_F(ClientOnDisplayTest, ADragOnTheLoginWindowsCaptionMovesIt) {
    const ScreenRect login = LoginWindow();
    ASSERT_FALSE(login.Empty());
    const int x = login.x + kCaptionGap.first, y = login.y + kCaptionGap.second;
    ASSERT_TRUE(input_.Drag(x, y, x - 150, y + 70)) << input_.Error();
    const ScreenRect moved{login.x - 150, login.y + 70, login.width, login.height};
    std::optional<ScreenRect> now;
    EXPECT_TRUE(WaitUntil([&] { return (now = screen_.FindWindow("JOVLogin")) == moved; }, 10s, [] { ::usleep(2000); }))
        << "the window is at " << now.value_or(ScreenRect{}) << ", not " << moved;
    // Drawn where it went.
    EXPECT_TRUE(WaitForPixel(moved.x + kCaptionGap.first, moved.y + 3, kTitleBar));
}

}  // namespace

namespace {

// The client page, the game windows and the payment window are the page
// engine's: real pages whose scripts call the client.
TEST_F(ClientOnDisplayTest, TheWebGameOfTheClientPageRunsInItsWindowAndItsPayButtonOpensThePayment) {
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    // The page's script told the client it loaded, through the page bridge.
    const std::vector<ScreenRect> buttons = PageButtons(main);
    ASSERT_GE(buttons.size(), 3u);
    // Install, Pre-register, then the web game's Play (a withdrawn game's
    // button is grey).
    ASSERT_TRUE(ClickOn(buttons[2])) << input_.Error();

    // Its game window: the canvas game runs (the square passes a point of
    // the field).
    const ScreenRect screenArea = screen_.Bounds();
    std::vector<ScreenRect> fields;
    ASSERT_TRUE(WaitUntil([&] { return !(fields = Regions(screenArea, kGameField)).empty(); }, 30s,
                          [] { ::usleep(5000); }))
        << "no game canvas on the screen";
    const ScreenRect field = fields.front();
    const int px = field.x + 50, py = field.y + field.height / 2;
    bool sawSquare = false, sawField = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Rgba p = screen_.Capture({px, py, 1, 1}).Pixel(0, 0);
            sawSquare = sawSquare || p.Near(kGameSquare, 30);
            sawField = sawField || p.Near(kGameField, 30);
            return sawSquare && sawField;
        },
        20s, [] { ::usleep(5000); }))
        << "the game's square never passed (" << px << "," << py << ")";
    screen_.Capture(screenArea).Save("Client-web-game");

    // Its pay button, under the canvas, goes through the client to the
    // payment window, which loads the stand-in's payment page.
    const ScreenRect below{field.x - 4, field.y + field.height, field.width + 8, 120};
    std::vector<ScreenRect> pay;
    ASSERT_TRUE(WaitUntil([&] { return !(pay = Regions(below, kGameButton)).empty(); }, 10s, [] { ::usleep(5000); }));
    ASSERT_TRUE(ClickOn(pay.front())) << input_.Error();
    EXPECT_TRUE(standIn_.WaitForRequests("/pay/", 1, 30000)) << "the payment page was never loaded";
    screen_.Capture(screenArea).Save("Client-payment");
}

TEST_F(ClientOnDisplayTest, AClientGamesButtonOnThePageLeadsToItsInstallWindowAndTheDownload) {
    // The sample game's package on a package server of its own.
    PackageServer packages;
    AddSampleGamePackage(packages, MakeSampleGamePackage(SAMPLE_GAME, root_));
    packages.Start();
    PointSampleGameAt(standIn_, packages);
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    // The sample game's "Install" asks the client for the game's detail.
    ASSERT_TRUE(ClickOn(PageButtons(main).front())) << input_.Error();
    // "game_btn", the one wide button of that colour (the logo has it too).
    std::optional<ScreenRect> action;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const ScreenRect& r : Regions(main, kActionButton))
                if (r.width >= 100) action = r;
            return action.has_value();
        },
        30s, [] { ::usleep(5000); }))
        << "the game's detail with its install button never showed: "
        << screen_.Capture(screen_.Bounds()).Save("Client-game-detail-missing");
    screen_.Capture(main).Save("Client-game-detail");
    ASSERT_TRUE(ClickOn(*action)) << input_.Error();
    const auto install = WaitForWindow("ClientGameInstallWnd", 30s);
    ASSERT_TRUE(install.has_value()) << "no install window";
    // Until it first draws, the window shows the view's button under it:
    // its own button is the one where the view's was not.
    std::optional<ScreenRect> installButton;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const ScreenRect& r : Regions(*install, kActionButton))
                if (!(r == *action)) installButton = r;
            return installButton.has_value();
        },
        10s, [] { ::usleep(5000); }));
    screen_.Capture(*install).Save("Client-install-window");
    ASSERT_TRUE(ClickOn(*installButton)) << input_.Error();
    EXPECT_TRUE(WaitUntil([&] { return !packages.Requests().empty(); }, 60s, [] { ::usleep(5000); }))
        << "the download never started";
}

}  // namespace
