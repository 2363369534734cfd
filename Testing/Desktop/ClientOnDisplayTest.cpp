// The real client on a real display, played through the X server as a
// person plays it: JOVClient from a temporary program folder against the
// operator stand-in, started with "-CanNotAutoLogin" so its login window
// waits for an account.
#include "CSettings.h"
#include "ClientProcess.h"
#include "OperatorStandIn.h"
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
        EXPECT_TRUE(client_->Start({"-CanNotAutoLogin"}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log"}));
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
    const auto& account = OperatorStandIn::BuiltInAccounts().front();

    ASSERT_TRUE(ClickAt(login, kAccountField)) << input_.Error();
    ASSERT_TRUE(input_.Type(account.account)) << input_.Error();
    ASSERT_TRUE(ClickAt(login, kPasswordField)) << input_.Error();
    ASSERT_TRUE(input_.Type(account.password)) << input_.Error();
    screen_.Capture(login).Save("Client-login-typed");
    ASSERT_TRUE(ClickAt(login, kLoginButton)) << input_.Error();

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
