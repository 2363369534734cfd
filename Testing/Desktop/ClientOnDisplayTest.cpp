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
#include "SkinWindow.h"
#include "Rgba.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

    // The login window, shown and painted; `env` lines are added to the
    // client's environment.
    ScreenRect LoginWindow(std::vector<std::string> env = {}) {
        // A state of its own: no test sees the account another one logged in.
        env.push_back("JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log");
        env.push_back("JOV_STATE_DIR=" + root_ + "/state");
        EXPECT_TRUE(client_->Start({"-CanNotAutoLogin"}, env));
        const auto login = WaitForWindow("JOVLogin");
        EXPECT_TRUE(login.has_value()) << "no login window; the client " << (client_->Running() ? "runs" : "ended")
                                       << "; its output: " << root_ << "/JOVClient.out";
        if (!login) return {};
        EXPECT_EQ(login->width, kLoginWidth);
        EXPECT_EQ(login->height, kLoginHeight);
        // It shows centred from the start, not first in the screen's corner.
        const ScreenRect screen = screen_.Bounds();
        EXPECT_LE(std::abs(login->CentreX() - screen.CentreX()) + std::abs(login->CentreY() - screen.CentreY()), 2)
            << "the login window first showed at " << *login;
        EXPECT_TRUE(WaitForPixel(login->x + kCaptionGap.first, login->y + 3, kTitleBar))
            << "the title bar never painted: " << screen_.Capture(screen_.Bounds()).Save("Client-login-unpainted");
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

    // The main window once it has maximised itself, as it does a moment
    // after it shows: on the virtual display, which has no window manager,
    // over the whole screen.
    std::optional<ScreenRect> MaximisedMainWindow() {
        std::optional<ScreenRect> main;
        WaitUntil([&] { return (main = screen_.FindWindow("JOVGames")) == screen_.Bounds() || !client_->Running(); },
                  60s, [] { ::usleep(5000); });
        return main == screen_.Bounds() ? main : std::nullopt;
    }

    // The main window once logged in, its client page drawn by the page
    // engine (the page's blue buttons are on screen).
    ScreenRect MainWindowWithItsPage(std::vector<std::string> env = {}) {
        const ScreenRect login = LoginWindow(std::move(env));
        if (login.Empty()) return {};
        TypeTheAccountAndLogIn(login);
        const auto main = MaximisedMainWindow();
        EXPECT_TRUE(main.has_value()) << "no maximised main window; the client's output: " << root_
                                      << "/JOVClient.out";
        if (!main) return {};
        EXPECT_TRUE(standIn_.WaitForRequests("/client/index.action", 1, 30000)) << "the client page was never asked for";
        EXPECT_TRUE(WaitUntil([&] { return PageButtons(*main).size() >= 3; }, 30s, [] { ::usleep(5000); }))
            << "the client page's game buttons never showed";
        // Its scripts run: the status line turns green once the page has told
        // the client it loaded.
        EXPECT_TRUE(WaitUntil([&] { return !Regions(*main, kPageSent).empty(); }, 30s, [] { ::usleep(5000); }))
            << "the client page never reached the client: "
            << screen_.Capture(screen_.Bounds()).Save("Client-main-page-unreached");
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

namespace {

// ---- a new player's day: signing up, the session's language, the install
// folder, and windows on a desktop without a window manager ----------------

// The login window's "Sign Up" (the right half of its "New User?" row), and
// the register window's places (RegisterWindow.xml: a 48-pixel title bar,
// then a column inset 40, 14 down: the e-mail label and field, the password
// label and field, the consent box; its button below, found by its colour,
// since the consent sentence may take two lines).
constexpr std::pair<int, int> kSignUpLink{260, 362}, kLoginClose{400 - 24, 24};
constexpr std::pair<int, int> kRegisterEmail{200, 104}, kRegisterPassword{200, 172}, kRegisterConsent{47, 208};
// The message box's single button (MessageBoxWindow.xml: 470 x 300, the
// button row under the body).
constexpr std::pair<int, int> kBoxButton{235, 269};

class PlayerDayTest : public ClientOnDisplayTest {
protected:
    // The register window, filled in for `account`, its button not yet clicked.
    std::optional<ScreenRect> OpenAndFillInSignUp(const ScreenRect& login, const std::string& account) {
        if (!ClickAt(login, kSignUpLink)) return std::nullopt;
        const auto reg = WaitForWindow("JOVReg", 30s);
        EXPECT_TRUE(reg.has_value()) << "no register window";
        if (!reg) return std::nullopt;
        EXPECT_TRUE(WaitForPixel(reg->x + 300, reg->y + 3, kTitleBar)) << "the register window never painted";
        EXPECT_TRUE(ClickAt(*reg, kRegisterEmail) && input_.Type(account)) << input_.Error();
        EXPECT_TRUE(ClickAt(*reg, kRegisterPassword) && input_.Type("longenough9")) << input_.Error();
        EXPECT_TRUE(ClickAt(*reg, kRegisterConsent)) << input_.Error();
        return reg;
    }
    // Clicks the register window's button (its orange run down a column
    // left of its text); the success box once it shows.
    std::optional<ScreenRect> SignUp(const ScreenRect& reg) {
        const Screenshot column = screen_.Capture({reg.x + 60, reg.y + 48, 1, reg.height - 48});
        int top = -1, centre = -1;
        for (int y = 0; y < reg.height - 48 && centre < 0; ++y) {
            const Rgba p = column.Pixel(0, y);
            const bool orange = p.r > 180 && p.g < 140 && p.b < 90;
            if (orange && top < 0) top = y;
            if (!orange && top >= 0) {
                if (y - top >= 30) centre = 48 + (top + y) / 2;
                top = -1;
            }
        }
        EXPECT_GE(centre, 0) << "no sign-up button: " << screen_.Capture(reg).Save("Client-signup-no-button");
        if (centre < 0 || !ClickAt(reg, {200, centre})) return std::nullopt;
        const auto box = WaitForWindow("Registration complete", 30s);
        EXPECT_TRUE(box.has_value()) << "no success box: "
                                     << screen_.Capture(screen_.Bounds()).Save("Client-signup-no-box");
        if (box) EXPECT_TRUE(WaitForPixel(box->x + 300, box->y + 3, kTitleBar)) << "the box never painted";
        return box;
    }
    // The width in pixels of the login button's white text.
    int LoginButtonTextWidth(const ScreenRect& login) {
        const ScreenRect button{login.x + 40, login.y + 272, 320, 36};
        const Screenshot shot = screen_.Capture(button);
        int first = -1, last = -1;
        for (int x = 0; x < button.width; ++x)
            for (int y = 0; y < button.height; ++y)
                if (const Rgba p = shot.Pixel(x, y); p.r > 225 && p.g > 225 && p.b > 225) {
                    if (first < 0) first = x;
                    last = x;
                }
        return first < 0 ? 0 : last - first + 1;
    }
    bool WaitForExit() { return client_->WaitForExit(60s); }
};

// After "Registration complete" and OK, the login window logs the new
// account in and the main window opens for it.
TEST_F(PlayerDayTest, SigningUpLogsTheNewAccountInAndOpensTheMainWindow) {
    const ScreenRect login = LoginWindow();
    ASSERT_FALSE(login.Empty());
    const std::string account = "newcomer@jovgames.test";
    const auto reg = OpenAndFillInSignUp(login, account);
    ASSERT_TRUE(reg.has_value());
    const auto box = SignUp(*reg);
    ASSERT_TRUE(box.has_value());
    screen_.Capture(*box).Save("Client-signup-complete");
    ASSERT_TRUE(ClickAt(*box, kBoxButton)) << input_.Error();

    const auto main = WaitForWindow("JOVGames", 60s);
    ASSERT_TRUE(main.has_value()) << "no main window after the sign-up: "
                                  << screen_.Capture(screen_.Bounds()).Save("Client-signup-no-main");
    EXPECT_TRUE(WaitForPixel(main->x + main->width / 2, main->y + 3, kTitleBar)) << "the main window never painted";
    EXPECT_TRUE(WaitUntil([&] { return !screen_.FindWindow("JOVLogin") && !screen_.FindWindow("JOVReg"); }, 10s,
                          [] { ::usleep(2000); }));
    // Logged in as the new account: its token opens the client page, and no
    // second login was asked for.
    const auto created = standIn_.FindAccount(account);
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(standIn_.WaitForRequests("/client/index.action", 1, 30000)) << "the client page was never asked for";
    const std::vector<StandInRequest> pages = standIn_.RequestsTo("/client/index.action");
    std::string token;
    for (const auto& [name, value] : pages.back().query)
        if (name == "token") token = value;
    EXPECT_EQ(created->token, token);
    EXPECT_TRUE(standIn_.RequestsTo("/client/login.action").empty());
}

// A close request (the terminal's Ctrl+C, the session ending) while the
// player signs up ends the client, whatever window is up; no main window.
TEST_F(PlayerDayTest, ACloseRequestWhileSigningUpEndsTheClient) {
    for (const bool boxUp : {false, true}) {
        SCOPED_TRACE(boxUp ? "the success box up" : "the register window up");
        const ScreenRect login = LoginWindow();
        ASSERT_FALSE(login.Empty());
        const auto reg = OpenAndFillInSignUp(login, boxUp ? "closer2@jovgames.test" : "closer1@jovgames.test");
        ASSERT_TRUE(reg.has_value());
        if (boxUp) ASSERT_TRUE(SignUp(*reg).has_value());
        ASSERT_EQ(0, ::kill(client_->Pid(), SIGTERM));
        ASSERT_TRUE(WaitForExit()) << "the client kept running: "
                                   << screen_.Capture(screen_.Bounds()).Save("Client-signup-close-stayed");
        EXPECT_TRUE(WIFEXITED(client_->WaitStatus()) && WEXITSTATUS(client_->WaitStatus()) == 0)
            << client_->WaitStatus();
        EXPECT_FALSE(screen_.FindWindow("JOVGames").has_value());
        EXPECT_TRUE(standIn_.RequestsTo("/client/index.action").empty()) << "a main window opened";
        // The next turn starts from a folder that remembers nobody.
        ClientProcess::ForgetLastLogin(client_->Folder() + "/JOVCConfig.fig");
    }
}

// The language follows the session until the player chooses one: an English
// run writes none, so the next run in a French session is in French.
TEST_F(PlayerDayTest, TheSessionsLanguageHoldsUntilThePlayerChoosesOne) {
    const auto session = [](const std::string& lang) {
        return std::vector<std::string>{"LANG=" + lang, "LC_ALL=", "LC_MESSAGES="};
    };
    const ScreenRect english = LoginWindow(session("en_US.UTF-8"));
    ASSERT_FALSE(english.Empty());
    int englishWidth = 0;
    ASSERT_TRUE(WaitUntil([&] { return (englishWidth = LoginButtonTextWidth(english)) > 0; }, 10s,
                          [] { ::usleep(5000); }));
    ASSERT_TRUE(ClickAt(english, kLoginClose)) << input_.Error();
    ASSERT_TRUE(WaitForExit());
    std::ifstream config(client_->Folder() + "/ClientConfig.ini");
    const std::string written((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, written.find("Language")) << written;

    const ScreenRect french = LoginWindow(session("fr_FR.UTF-8"));
    ASSERT_FALSE(french.Empty());
    screen_.Capture(french).Save("Client-login-french");
    // "CONNEXION" where the English run showed "LOGIN".
    int frenchWidth = 0;
    EXPECT_TRUE(WaitUntil([&] { return (frenchWidth = LoginButtonTextWidth(french)) > englishWidth * 3 / 2; }, 10s,
                          [] { ::usleep(5000); }))
        << "the button's text is " << frenchWidth << " pixels wide, the English one " << englishWidth;
    // The login asks the site in French too.
    TypeTheAccountAndLogIn(french);
    ASSERT_TRUE(standIn_.WaitForRequests("/client/login.action", 1, 30000));
    EXPECT_EQ("fr", standIn_.RequestsTo("/client/login.action").back().Field("request_locale"));
}

// Without a window manager the client still does what one would: a window
// that opens takes the keyboard (typed text lands in the login window's
// field with the pointer elsewhere), and the maximised main window fills
// the work area until it is restored.
TEST_F(PlayerDayTest, WithoutAWindowManagerAWindowTakesTheKeysAndTheMainWindowIsMaximised) {
    ASSERT_TRUE(input_.MoveTo(5, 5)) << input_.Error();
    const ScreenRect login = LoginWindow();
    ASSERT_FALSE(login.Empty());
    ASSERT_TRUE(input_.MoveTo(5, 5)) << input_.Error();
    const auto& account = OperatorStandIn::BuiltInAccounts().front();
    const ScreenRect field{login.x + 52, login.y + 118, 200, 24};
    const auto typed = [&] {
        const Screenshot shot = screen_.Capture(field);
        int bright = 0;
        for (int y = 0; y < field.height; ++y)
            for (int x = 0; x < field.width; ++x)
                if (const Rgba p = shot.Pixel(x, y); p.r > 200 && p.g > 200 && p.b > 200) ++bright;
        return bright > 60;
    };
    ASSERT_FALSE(typed()) << "the field is not empty at the start";  // a caret is no text
    // The login window focuses its e-mail field when it opens.
    ASSERT_TRUE(input_.Type(account.account)) << input_.Error();
    EXPECT_TRUE(WaitUntil(typed, 10s, [] { ::usleep(5000); }))
        << "the keys did not reach the window: " << screen_.Capture(login).Save("Client-login-unfocused");
    ASSERT_TRUE(ClickAt(login, kPasswordField) && input_.Type(account.password)) << input_.Error();
    ASSERT_TRUE(ClickAt(login, kLoginButton)) << input_.Error();

    const ScreenRect screen = screen_.Bounds();
    std::optional<ScreenRect> main = MaximisedMainWindow();
    ASSERT_TRUE(main.has_value()) << "the main window is at "
                                  << screen_.FindWindow("JOVGames").value_or(ScreenRect{}) << ", not over the screen";
    ASSERT_TRUE(WaitForPixel(main->x + main->width / 2, main->y + 3, kTitleBar));
    // The title bar's restore button (GamesManagerWindow.xml: close, then
    // restore in the maximise button's place, 30 wide, 4 apart, 10 in).
    ASSERT_TRUE(input_.MoveTo(main->x + main->width - 10 - 30 - 4 - 15, main->y + 25) && input_.Click())
        << input_.Error();
    EXPECT_TRUE(WaitUntil(
        [&] {
            main = screen_.FindWindow("JOVGames");
            return main && main->width < screen.width && main->height < screen.height;
        },
        10s, [] { ::usleep(5000); }))
        << "the main window stayed at " << main.value_or(ScreenRect{});
}

// The install window shows the folder the game then goes into: its folder
// row, drawn by the client, is the row the same skin draws for that folder
// (and not the row it draws for the folder it showed before), and the game
// lands under it.
TEST_F(PlayerDayTest, TheInstallWindowShowsTheFolderTheGameGoesInto) {
    PackageServer packages;
    AddSampleGamePackage(packages, MakeSampleGamePackage(SAMPLE_GAME, root_));
    packages.Start();
    PointSampleGameAt(standIn_, packages);
    // A player who never installed a game: a home of the test's own.
    const ScreenRect main = MainWindowWithItsPage(ClientProcess::FreshHome(root_));
    ASSERT_FALSE(main.Empty());
    ASSERT_TRUE(ClickOn(PageButtons(main).front())) << input_.Error();
    std::optional<ScreenRect> action;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const ScreenRect& r : Regions(main, kActionButton))
                if (r.width >= 100 && r.width <= 170) action = r;
            return action.has_value();
        },
        30s, [] { ::usleep(5000); }))
        << "the game's view never showed";
    ASSERT_TRUE(ClickOn(*action)) << input_.Error();
    const auto install = WaitForWindow("ClientGameInstallWnd", 30s);
    ASSERT_TRUE(install.has_value()) << "no install window";
    // The panel's install button (474 wide; the view's under it is narrower).
    const auto panelButton = [&](const ScreenRect& area) {
        std::optional<ScreenRect> found;
        for (const ScreenRect& r : Regions(area, kActionButton))
            if (r.width >= 400) found = r;
        return found;
    };
    std::optional<ScreenRect> button;
    ASSERT_TRUE(WaitUntil([&] { return (button = panelButton(*install)).has_value(); }, 10s, [] { ::usleep(5000); }));
    // ClientGameInstallWnd.xml: the folder row, 32 high, 113 above the
    // button's top; the label is its first 434 pixels.
    const auto folderRow = [](const ScreenRect& installButton) {
        return ScreenRect{installButton.x, installButton.y - 113, 434, 32};
    };
    const Screenshot shown = screen_.Capture(folderRow(*button));
    shown.Save("Client-install-folder-row");

    const std::string data = root_ + "/home/.local/share";
    const auto differences = [&](const std::string& folder) {
        jov::testing::SkinRoot skin(SKIN_SOURCE_DIR);
        EXPECT_TRUE(skin.Ready());
        jov::testing::SkinWindow expected(L"SkinXml\\GamesMainWindow\\ClientGameInstallWnd.xml",
                                          L"JovExpectedInstallFolder");
        const std::wstring text = std::filesystem::u8path(folder).wstring();
        expected.OnMessage([&](DuiLib::CPaintManagerUI& pm, HWND, UINT message, WPARAM, LPARAM, BOOL& handled) {
            handled = message == WM_APP + 1;
            if (handled) pm.FindControl(L"install_path_label")->SetText(text.c_str());
            return LRESULT{0};
        });
        if (!expected.Open(0, 0)) return -1;
        ::SendMessageW(expected.Handle(), WM_APP + 1, 0, 0);
        std::optional<ScreenRect> window, ownButton;
        WaitUntil([&] { return (window = screen_.FindWindow("JovExpectedInstallFolder")).has_value(); }, 10s,
                  [] { ::usleep(2000); });
        if (!window) return -1;
        // Drawn once the folder is in: the row stops changing.
        Screenshot drawn, again;
        WaitUntil(
            [&] {
                if (!(ownButton = panelButton(*window))) return false;
                drawn = std::exchange(again, screen_.Capture(folderRow(*ownButton)));
                return !drawn.Empty() && drawn.Rect() == again.Rect() &&
                       [&] {
                           for (int y = 0; y < again.Rect().height; ++y)
                               for (int x = 0; x < again.Rect().width; ++x)
                                   if (!(drawn.Pixel(x, y) == again.Pixel(x, y))) return false;
                           return true;
                       }();
            },
            10s, [] { ::usleep(20000); });
        if (again.Empty()) return -1;
        int count = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 434; ++x) count += !shown.Pixel(x, y).Near(again.Pixel(x, y), 8);
        return count;
    };
    EXPECT_EQ(0, differences(data + "/Q7Games/")) << "the window shows another folder than " << data << "/Q7Games/";
    EXPECT_GT(differences(data + "/JOVGames/"), 50) << "the comparison tells no folder from another";

    // Installed there: the game's own folder is made in the folder shown.
    ASSERT_TRUE(ClickOn(*button)) << input_.Error();
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::is_directory(data + "/Q7Games/Sample Game"); }, 60s,
                          [] { ::usleep(5000); }))
        << "the game did not go into " << data << "/Q7Games/";
    EXPECT_FALSE(std::filesystem::exists(data + "/JOVGames"));
}

}  // namespace
