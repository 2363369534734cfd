#include "PlayerRoad.h"

#include "ColourRegions.h"
#include "WaitFor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace jov::testing {

using namespace std::chrono_literals;

namespace {

// Places in the login window, from its skin (LoginWindow.xml: a 48-pixel
// title bar, then a column inset 40 pixels: the e-mail label and field, the
// password label and field, the keep-login row and the login button).
constexpr int kLoginWidth = 400, kLoginHeight = 490;
constexpr int kAccountFieldX = 200, kAccountFieldY = 130, kPasswordFieldY = 198, kLoginButtonY = 290;
constexpr int kCaptionX = 250;
// Its close button: 30 square, 9 from the right and the top.
constexpr int kLoginCloseFromRight = 9 + 15, kLoginCloseY = 9 + 15;
// Its "Sign Up" link: the right half of the row under "Got an account
// issue?".
constexpr int kSignUpX = 260, kSignUpY = 362;
// The register window (RegisterWindow.xml, 400 x 420): its sign-up button
// below the consent, and 6 under it the 24-high "LOGIN" link.
constexpr int kRegisterWidth = 400, kRegisterHeight = 420, kBackToLoginBelowButton = 6 + 12;
// Its column (inset 40, 14 under the 48-pixel title bar): the e-mail label
// and field, the password label and field, then the consent box.
constexpr int kRegisterFieldX = 200, kRegisterEmailY = 104, kRegisterPasswordY = 172, kConsentX = 47, kConsentY = 208;
// A message box with one button (MessageBoxWindow.xml, 470 x 300): the
// button centred in the row under the body.
constexpr int kBoxSingleButtonX = 235, kBoxSingleButtonY = 269;
// The main window's title bar is 50 high; the page starts under it. The
// site's navigation bar gives each section 140 pixels, "Home" first and
// "Store" next, and marks the one shown.
constexpr int kMainTitleBarHeight = 50, kSectionWidth = 140;
// The main window's title bar (GamesManagerWindow.xml): inset 10 on the
// right, then close, maximise, minimise (30 wide, 4 apart), the menu button
// and the head picture (26 wide, 6 more to its right); 12 from the top.
constexpr int kHeadPictureFromRight = 10 + 4 * 30 + 4 * 4 + 6 + 13, kTitleButtonY = 25;
constexpr int kMainMenuFromRight = 10 + 3 * 30 + 3 * 4 + 15;
// The main menu (MainMenu.xml): items 30 high; settings first, about the
// third shown (the skin hides three items).
constexpr int kSettingsItemY = 15, kAboutItemY = 2 * 30 + 15;
// Dialogs' title bars: 50 high, the close button (30 x 26) 10 from the
// right and 12 from the top.
constexpr int kDialogCloseFromRight = 10 + 15, kDialogCloseY = 12 + 13;
// The account menu opens under the head picture, its left edge under the
// picture's, 3 below it.
constexpr int kHeadPictureLeftFromRight = kHeadPictureFromRight + 13, kAccountMenuTop = 12 + 26 + 3;
// The account menu (TitleMenu.xml): 160 wide, four items of 30 from its
// top, "Exit" the last; its background colour.
constexpr int kExitItemY = 3 * 30 + 15;
const Rgba kMenuBackground = Rgba::FromSkin("#FF3E3E3E");
// The client-game view (WebTabClientItem.xml): beside the 160-wide action
// button, 8 apart, the 100-wide "close game" button; under the button row
// (40 high, 6 apart) the progress row, whose 300x6 bar stands 7 down.
constexpr int kActionWidth = 160, kCloseGameOffset = 168 + 50, kBarBelowButton = 40 + 6 + 7, kBarWidth = 300;
const Rgba kBarBack = Rgba::FromSkin("#FF3A3A3A");
// The action button's hover image (loginbtn.png's middle frame), mid-way
// down its gradient.
const Rgba kActionButtonHot{246, 95, 37};
// The uninstall button (24 square, 8 down from the row's top) follows the
// action button 8 apart while the close button is hidden; its gear's grey
// (setting_ico.png).
constexpr int kUninstallOffset = 160 + 8, kUninstallTop = 8, kUninstallSize = 24;
const Rgba kGear{138, 138, 138};
// The game's menu (client_game_menu.xml): "Uninstall" is its first item, 32
// high, of a menu 160 wide.
constexpr int kMenuItemX = 80, kUninstallItemY = 16;
// The question box (MessageBoxWindow.xml, 470x300): its OK button, the first
// of two (96 and 128 wide, 20 apart) centred in the row under the 50 high
// title bar, the 189 high body and the separator, 12 down in that row.
constexpr int kBoxOkX = (470 - 96 - 128 - 3 * 20) / 2 + 20 + 48, kBoxOkY = 50 + 189 + 1 + 12 + 17;
// The sample game's window: its lamps (init, user_info, pay) and buttons.
constexpr int kLampY = 40, kInitLampX = 40, kUserInfoLampX = 100, kPayLampX = 160;
constexpr int kButtonY = 120, kUserInfoButtonX = 85, kPayButtonX = 235;
// The game and payment windows: their close button is the title bar's last,
// 27 pixels square at the right end.
constexpr int kWebCloseFromRight = 14, kWebCloseY = 13;
const char* const kSampleGameTitle = "JovSampleGame";

void Pause() { ::usleep(5000); }

}  // namespace

const Rgba PlayerRoad::kTitleBar = Rgba::FromSkin("#FF1D1D1D");
const Rgba PlayerRoad::kSectionMark{245, 166, 35};
const Rgba PlayerRoad::kPageButton{31, 95, 191};
const Rgba PlayerRoad::kPageSent{46, 125, 50};
const Rgba PlayerRoad::kGameButton{59, 74, 99};
const Rgba PlayerRoad::kGameField{20, 40, 110};
const Rgba PlayerRoad::kGameSquare{255, 140, 0};
const Rgba PlayerRoad::kActionButton = Rgba::FromSkin("#FFDE3F05");
const Rgba PlayerRoad::kLampDone{46, 160, 70};

PlayerRoad::PlayerRoad(XScreen& screen, XTestInput& input, std::function<bool()> clientRunning)
    : m_screen(screen), m_input(input), m_clientRunning(std::move(clientRunning)) {}

bool PlayerRoad::Fail(const std::string& what) {
    m_error = what + (m_clientRunning() ? "" : " (the client has ended)");
    return false;
}

bool PlayerRoad::Wait(const std::function<bool()>& seen, std::chrono::milliseconds timeout) {
    bool ended = false;
    const bool ok = WaitUntil(
        [&] {
            if (seen()) return true;
            ended = !m_clientRunning();
            return ended;
        },
        timeout, Pause);
    return ok && !ended ? true : seen();
}

std::optional<ScreenRect> PlayerRoad::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
    std::optional<ScreenRect> shown;
    Wait([&] { return (shown = m_screen.FindWindow(title)).has_value(); }, timeout);
    return shown;
}

std::optional<std::pair<std::string, ScreenRect>> PlayerRoad::WaitForNewWindow(const WindowList& before,
                                                                               std::chrono::milliseconds timeout) {
    std::optional<std::pair<std::string, ScreenRect>> shown;
    Wait(
        [&] {
            for (const auto& window : m_screen.Windows()) {
                bool known = false;
                for (const auto& old : before) known = known || old == window;
                if (!known) shown = window;
            }
            return shown.has_value();
        },
        timeout);
    return shown;
}

bool PlayerRoad::WaitForNewWindowsGone(const WindowList& before, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            for (const auto& window : m_screen.Windows()) {
                bool known = false;
                for (const auto& old : before) known = known || old == window;
                if (!known) return false;
            }
            return true;
        },
        timeout, Pause);
}

bool PlayerRoad::WaitForWindowGone(const std::string& title, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return !m_screen.FindWindow(title); }, timeout, Pause);
}

std::vector<ScreenRect> PlayerRoad::Regions(const ScreenRect& area, Rgba colour, int minWidth, int minHeight) {
    return ColourRegions(m_screen.Capture(area), area, colour, minWidth, minHeight);
}

bool PlayerRoad::PixelIs(int x, int y, Rgba colour, int tolerance) {
    return m_screen.Capture({x, y, 1, 1}).Pixel(0, 0).Near(colour, tolerance);
}

bool PlayerRoad::ClickAt(int x, int y) {
    if (m_input.MoveTo(x, y) && m_input.Click()) return true;
    m_error = "the pointer: " + m_input.Error();
    return false;
}

bool PlayerRoad::SeeLoginWindow(std::chrono::milliseconds timeout) {
    const auto login = WaitForWindow("JOVLogin", timeout);
    if (!login) return Fail("no login window");
    if (login->width != kLoginWidth || login->height != kLoginHeight) return Fail("the login window has another size");
    if (!Wait([&] { return PixelIs(login->x + kCaptionX, login->y + 3, kTitleBar, 2); }, 10s))
        return Fail("the login window's title bar never painted");
    m_login = *login;
    return true;
}

std::optional<ScreenRect> PlayerRoad::OpenRegisterWindow() {
    if (m_login.Empty() && !SeeLoginWindow()) return std::nullopt;
    if (!ClickAt(m_login.x + kSignUpX, m_login.y + kSignUpY)) return std::nullopt;
    const auto reg = WaitForWindow("JOVReg", 30s);
    if (!reg) {
        Fail("no register window");
        return std::nullopt;
    }
    if (reg->width != kRegisterWidth || reg->height != kRegisterHeight) {
        Fail("the register window has another size");
        return std::nullopt;
    }
    if (!Wait([&] { return PixelIs(reg->x + 200, reg->y + 3, kTitleBar, 2); }, 10s)) {
        Fail("the register window's title bar never painted");
        return std::nullopt;
    }
    return reg;
}

std::optional<ScreenRect> PlayerRoad::RegisterButton(const ScreenRect& reg) {
    // The first run of orange rows down a column left of its text.
    const Screenshot column = m_screen.Capture({reg.x + 60, reg.y + 48, 1, reg.height - 48});
    int top = -1;
    for (int y = 0; y < reg.height - 48; ++y) {
        const Rgba p = column.Pixel(0, y);
        const bool orange = p.r > 180 && p.g < 140 && p.b < 90;
        if (orange && top < 0) top = y;
        if (!orange && top >= 0) {
            if (y - top >= 30) return ScreenRect{reg.x + 40, reg.y + 48 + top, reg.width - 80, y - top};
            top = -1;
        }
    }
    return std::nullopt;
}

bool PlayerRoad::ShowRegisterChecksAndGoBack() {
    const std::optional<ScreenRect> reg = OpenRegisterWindow();
    if (!reg) return false;
    const auto button = [&] { return RegisterButton(*reg); };
    const std::optional<ScreenRect> before = button();
    if (!before) return Fail("no sign-up button in the register window");
    if (!ClickOn(*before)) return false;
    // The messages push the button down.
    std::optional<ScreenRect> after;
    if (!Wait([&] { return (after = button()) && after->y > before->y; }, 10s))
        return Fail("the register window showed no messages");
    m_witness("register window with its messages");
    if (!ClickAt(after->CentreX(), after->y + after->height + kBackToLoginBelowButton)) return false;
    if (!WaitForWindowGone("JOVReg", 10s)) return Fail("the register window stayed");
    if (!SeeLoginWindow(30s)) return Fail("the login window did not come back");
    return true;
}

bool PlayerRoad::SignUp(const std::string& account, const std::string& password) {
    const std::optional<ScreenRect> reg = OpenRegisterWindow();
    if (!reg) return false;
    if (!ClickAt(reg->x + kRegisterFieldX, reg->y + kRegisterEmailY) || !m_input.Type(account))
        return Fail("typing the e-mail address");
    if (!ClickAt(reg->x + kRegisterFieldX, reg->y + kRegisterPasswordY) || !m_input.Type(password))
        return Fail("typing the password");
    if (!ClickAt(reg->x + kConsentX, reg->y + kConsentY)) return false;
    m_witness("register window filled in");
    const std::optional<ScreenRect> button = RegisterButton(*reg);
    if (!button) return Fail("no sign-up button in the register window");
    if (!ClickOn(*button)) return false;
    const auto box = WaitForWindow("Registration complete", 30s);
    if (!box) return Fail("no \"Registration complete\" box");
    if (!Wait([&] { return PixelIs(box->x + box->width / 2, box->y + 3, kTitleBar, 2); }, 10s))
        return Fail("the \"Registration complete\" box never painted");
    m_witness("registration complete");
    if (!ClickAt(box->x + kBoxSingleButtonX, box->y + kBoxSingleButtonY)) return false;
    // The login window comes back and logs the new account in by itself.
    if (!SeeMainWindow(60s)) return Fail("no main window after the sign-up: " + m_error);
    if (m_screen.FindWindow("JOVReg")) return Fail("the register window stayed");
    return true;
}

bool PlayerRoad::LogIn(const std::string& account, const std::string& password) {
    if (m_login.Empty() && !SeeLoginWindow()) return false;
    const int x = m_login.x + kAccountFieldX;
    // What a field holds (the last account, after a log out) is selected
    // first, so the typing replaces it.
    const auto typeInto = [&](int y, const std::string& text) {
        return ClickAt(x, y) && m_input.Key("ctrl+a") && m_input.Type(text);
    };
    if (!typeInto(m_login.y + kAccountFieldY, account)) return Fail("typing the account");
    if (!typeInto(m_login.y + kPasswordFieldY, password)) return Fail("typing the password");
    if (!ClickAt(x, m_login.y + kLoginButtonY)) return false;
    if (!SeeMainWindow(60s)) return Fail("no main window after the login: " + m_error);
    return true;
}

bool PlayerRoad::SeeMainWindow(std::chrono::milliseconds timeout) {
    auto main = WaitForWindow("JOVGames", timeout);
    if (!main) return Fail("no main window");
    // It maximises itself a moment after it shows (later on a busy
    // machine): its place once it covers most of the screen (a desktop's
    // panels may keep some) and has stayed put for a second; on a desktop
    // that keeps it smaller, once it has stayed put.
    const ScreenRect screen = m_screen.Bounds();
    const auto large = [&] { return main->width >= screen.width * 9 / 10 && main->height >= screen.height * 3 / 4; };
    auto changed = std::chrono::steady_clock::now();
    const auto settled = [&](bool mustBeLarge) {
        const auto now = m_screen.FindWindow("JOVGames");
        if (now && !(*now == *main)) {
            main = now;
            changed = std::chrono::steady_clock::now();
        }
        return (!mustBeLarge || large()) && std::chrono::steady_clock::now() - changed >= 1s;
    };
    if (!Wait([&] { return settled(true); }, 30s)) Wait([&] { return settled(false); }, 15s);
    if (!Wait([&] { return PixelIs(main->x + main->width / 2, main->y + 3, kTitleBar, 2); }, 10s))
        return Fail("the main window's title bar never painted");
    if (!WaitForWindowGone("JOVLogin", 10s)) return Fail("the login window stayed");
    m_main = *main;
    return true;
}

bool PlayerRoad::SeeClientPageListingGames(size_t buttons) {
    if (!Wait([&] { return Regions(m_main, kPageButton).size() >= buttons; }, 60s))
        return Fail("the client page's game buttons never showed");
    if (!Wait([&] { return !Regions(m_main, kPageSent).empty(); }, 30s))
        return Fail("the client page's script never reached the client");
    return true;
}

std::optional<ScreenRect> PlayerRoad::ActionButton() {
    // A button keeps its hover look when the pointer left it while a modal
    // window was up: the pointer rests on the title bar first, as a hand
    // moves away from what it clicked.
    const std::pair<int, int> rest{m_main.x + m_main.width / 2, m_main.y + kTitleButtonY};
    if (m_screen.Pointer() != rest) m_input.MoveTo(rest.first, rest.second);
    // The one wide region of that colour (the logo has it too), or of its
    // hover look (a button the pointer left under a modal window keeps it).
    for (const Rgba colour : {kActionButton, kActionButtonHot})
        for (const ScreenRect& r : Regions(m_main, colour))
            if (r.width >= 100 && r.width <= kActionWidth + 2) return m_action = r;
    return std::nullopt;
}

bool PlayerRoad::OpenClientGame() {
    const std::vector<ScreenRect> buttons = Regions(m_main, kPageButton);
    if (buttons.empty()) return Fail("no game on the client page");
    if (!ClickOn(buttons.front())) return false;
    if (!Wait([&] { return ActionButton().has_value(); }, 30s))
        return Fail("the game's view with its install button never showed");
    return true;
}

std::optional<ScreenRect> PlayerRoad::OpenInstallWindow() {
    const std::optional<ScreenRect> action = ActionButton();
    if (!action) {
        Fail("no install button");
        return std::nullopt;
    }
    if (!ClickOn(*action)) return std::nullopt;
    const auto window = WaitForWindow("ClientGameInstallWnd", 30s);
    if (!window) {
        Fail("no install window");
        return std::nullopt;
    }
    // Until it first draws, the window shows the view's button under it.
    std::optional<ScreenRect> button;
    if (!Wait(
            [&] {
                for (const ScreenRect& r : Regions(*window, kActionButton))
                    if (!(r == *action)) button = r;
                return button.has_value();
            },
            10s)) {
        Fail("the install window's button never showed");
        return std::nullopt;
    }
    return button;
}

bool PlayerRoad::Install(const std::function<void(int)>& progress) {
    const std::optional<ScreenRect> action = ActionButton();
    const std::optional<ScreenRect> button = OpenInstallWindow();
    if (!button || !ClickOn(*button)) return false;
    if (!WaitForWindowGone("ClientGameInstallWnd", 10s)) return Fail("the install window stayed");
    return FollowDownload(*action, progress);
}

bool PlayerRoad::ContinueDownload(const std::function<void(int)>& progress) {
    const std::optional<ScreenRect> action = ActionButton();
    if (!action) return Fail("no button to continue the download");
    if (!ClickOn(*action)) return false;
    return FollowDownload(*action, progress);
}

ScreenRect PlayerRoad::UninstallButton() const {
    return {m_action.x + kUninstallOffset, m_action.y + kUninstallTop, kUninstallSize, kUninstallSize};
}

bool PlayerRoad::SeeUninstallButton(std::chrono::milliseconds timeout) {
    if (!ActionButton()) return Fail("no game button in the view");
    // The gear, whole: one region of its grey at the button's place.
    if (!Wait([&] { return !Regions(UninstallButton(), kGear, 10, 8).empty(); }, timeout))
        return Fail("no uninstall button beside the game's button");
    return true;
}

bool PlayerRoad::UninstallGame() {
    if (!SeeUninstallButton()) return false;
    const ScreenRect button = UninstallButton();
    WindowList before = m_screen.Windows();
    if (!ClickOn(button)) return false;
    const auto menu = WaitForNewWindow(before, 10s);
    if (!menu) return Fail("the uninstall button opened no menu");
    m_witness("game menu");
    before = m_screen.Windows();
    if (!ClickAt(menu->second.x + kMenuItemX, menu->second.y + kUninstallItemY)) return false;
    const auto box = WaitForNewWindow(before, 10s);
    if (!box) return Fail("no question before the uninstall");
    // Its OK button drawn (the orange of the skin's button image).
    const int okX = box->second.x + kBoxOkX, okY = box->second.y + kBoxOkY;
    if (!Wait(
            [&] {
                const Rgba p = m_screen.Capture({okX, okY, 1, 1}).Pixel(0, 0);
                return p.r > 180 && p.g < 140 && p.b < 90;
            },
            10s))
        return Fail("the question's OK button never showed");
    m_witness("uninstall question");
    if (!ClickAt(okX, okY)) return false;
    if (!WaitForNewWindowsGone(before, 10s))
        return Fail("the question stayed");
    if (!Wait([&] { return Regions(UninstallButton(), kGear, 10, 8).empty(); }, 10s))
        return Fail("the uninstall button stayed after the uninstall");
    if (!Wait([&] { return ActionButton().has_value(); }, 10s)) return Fail("the view offers nothing after the uninstall");
    return true;
}

bool PlayerRoad::FollowDownload(const ScreenRect& action, const std::function<void(int)>& progress) {
    // The bar: a row of the button's colour (done) and the bar's grey (to
    // do); once gone, the game is unpacked.
    const ScreenRect bar{action.x, action.y + kBarBelowButton + 3, kBarWidth, 1};
    int shown = -1;
    const auto percent = [&]() -> int {
        const Screenshot row = m_screen.Capture(bar);
        int done = 0, todo = 0;
        for (int x = 0; x < kBarWidth; ++x) {
            const Rgba p = row.Pixel(x, 0);
            done += p.r > 180 && p.g < 140 && p.b < 90;  // the button's orange, whatever its shade
            todo += p.Near(kBarBack, 6);
        }
        return done + todo >= kBarWidth - 8 ? done * 100 / (done + todo) : -1;
    };
    // A download goes on from the button; an install window instead says
    // the button offered a new install.
    bool installWindow = false;
    if (!Wait(
            [&] {
                installWindow = m_screen.FindWindow("ClientGameInstallWnd").has_value();
                return installWindow || (shown = percent()) >= 0;
            },
            30s) ||
        installWindow)
        return Fail(installWindow ? "the game's button opened the install window" : "no progress bar under the game's button");
    progress(shown);
    bool witnessed = false;
    if (!Wait(
            [&] {
                const int now = percent();
                if (now < 0) return true;
                if (now != shown) progress(shown = now);
                if (!witnessed && now >= 30) {
                    witnessed = true;
                    m_witness("download under way");
                }
                return false;
            },
            300s))
        return Fail("the download did not end");
    progress(100);
    if (!Wait([&] { return ActionButton().has_value(); }, 60s)) return Fail("the game's start button never showed");
    return true;
}

bool PlayerRoad::StartGame() {
    std::optional<ScreenRect> game;
    // A click while the view still finishes the install is not taken: the
    // player clicks again, as a person would.
    for (int attempt = 0; attempt < 6 && !game; ++attempt) {
        const std::optional<ScreenRect> action = ActionButton();
        if (!action || !ClickOn(*action)) return Fail("no start button");
        game = WaitForWindow(kSampleGameTitle, 5s);
    }
    if (!game && !(game = WaitForWindow(kSampleGameTitle, 30s))) return Fail("the game's window never showed");
    m_game = *game;
    if (!Wait([&] { return PixelIs(m_game.x + kInitLampX, m_game.y + kLampY, kLampDone, 20); }, 30s))
        return Fail("the client never answered the game's \"init\"");
    return true;
}

bool PlayerRoad::AskUserInfo() {
    if (!ClickAt(m_game.x + kUserInfoButtonX, m_game.y + kButtonY)) return false;
    if (!Wait([&] { return PixelIs(m_game.x + kUserInfoLampX, m_game.y + kLampY, kLampDone, 20); }, 30s))
        return Fail("the client never answered \"user_info\"");
    return true;
}

bool PlayerRoad::PayAndClosePayment() {
    const WindowList before = m_screen.Windows();
    // A window shows what the screen had there until it first draws: the
    // payment page's button counts only where no page button was before.
    const std::vector<ScreenRect> buttonsBefore = Regions(m_screen.Bounds(), kPageButton);
    if (!ClickAt(m_game.x + kPayButtonX, m_game.y + kButtonY)) return false;
    if (!Wait([&] { return PixelIs(m_game.x + kPayLampX, m_game.y + kLampY, kLampDone, 20); }, 30s))
        return Fail("the game's \"pay\" was not taken");
    const auto shown = WaitForNewWindow(before, 30s);
    if (!shown) return Fail("no payment window");
    const ScreenRect* payment = &shown->second;
    // Its page drawn: the stand-in's payment page has the pages' buttons.
    if (!Wait(
            [&] {
                for (const ScreenRect& r : Regions(*payment, kPageButton))
                    if (std::find(buttonsBefore.begin(), buttonsBefore.end(), r) == buttonsBefore.end()) return true;
                return false;
            },
            30s))
        return Fail("the payment page never showed");
    m_witness("payment page");
    if (!ClickAt(payment->x + payment->width - kWebCloseFromRight, payment->y + kWebCloseY)) return false;
    if (!WaitForNewWindowsGone(before, 20s)) return Fail("the payment window stayed");
    return true;
}

bool PlayerRoad::CloseGame() {
    // While the game runs, the action button is the disabled green one; the
    // close button stands beside where it was seen.
    if (m_action.Empty()) return Fail("no game button in the view");
    if (!ClickAt(m_action.x + kCloseGameOffset, m_action.CentreY())) return false;
    if (!WaitForWindowGone(kSampleGameTitle, 30s)) return Fail("the game's window stayed");
    if (!Wait([&] { return ActionButton().has_value(); }, 30s)) return Fail("the view never offered the game again");
    return true;
}

bool PlayerRoad::OpenFromMainMenu(int itemY, const std::string& what, const std::string& moment) {
    const WindowList before = m_screen.Windows();
    if (!ClickAt(m_main.x + m_main.width - kMainMenuFromRight, m_main.y + kTitleButtonY)) return false;
    std::vector<ScreenRect> menus;
    const ScreenRect below{m_main.x + m_main.width - 500, m_main.y + 35, 500, 250};
    if (!Wait([&] { return !(menus = Regions(below, kMenuBackground, 100, 90)).empty(); }, 10s))
        return Fail("the main menu never opened");
    const ScreenRect menu = menus.front();
    if (!ClickAt(menu.x + menu.width / 2, menu.y + itemY)) return false;
    // A new window wider than the menu (which goes).
    ScreenRect window;
    if (!Wait(
            [&] {
                for (const auto& w : m_screen.Windows())
                    if (w.second.width > menu.width + 50 &&
                        std::find(before.begin(), before.end(), w) == before.end()) {
                        window = w.second;
                        return true;
                    }
                return false;
            },
            30s))
        return Fail("no " + what);
    if (!Wait([&] { return PixelIs(window.x + window.width / 2, window.y + 3, kTitleBar, 2); }, 10s))
        return Fail("the " + what + "'s title bar never painted");
    m_witness(moment);
    if (!ClickAt(window.x + window.width - kDialogCloseFromRight, window.y + kDialogCloseY)) return false;
    if (!WaitForNewWindowsGone(before, 20s)) return Fail("the " + what + " stayed");
    return true;
}

bool PlayerRoad::SeeSettingsAndCloseThem() { return OpenFromMainMenu(kSettingsItemY, "settings window", "settings window"); }

bool PlayerRoad::SeeAboutBoxAndCloseIt() { return OpenFromMainMenu(kAboutItemY, "about box", "about box"); }

bool PlayerRoad::PlayWebGameAndCloseIt() {
    // Install, Pre-register, then the web game's Play: below the client
    // games, where the page is scrolled to when the view is narrower. The
    // page scrolls smoothly: its buttons are clicked once they stand still,
    // and a click that opened nothing (taken while the page still moved) is
    // made again, as a person would.
    const auto stillButtons = [&] {
        std::vector<ScreenRect> now = Regions(m_main, kPageButton), then;
        for (int look = 0; look < 50 && now != then; ++look) {
            then = now;
            ::usleep(100 * 1000);
            now = Regions(m_main, kPageButton);
        }
        return now;
    };
    const WindowList before = m_screen.Windows();
    std::optional<std::pair<std::string, ScreenRect>> shown;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        std::vector<ScreenRect> buttons;
        for (int turn = 0; turn < 20 && (buttons = stillButtons()).size() < 3; ++turn) {
            if (buttons.empty()) return Fail("the client page is not shown");
            if (!m_input.MoveTo(buttons.back().CentreX(), buttons.back().CentreY()) || !m_input.Click(5, 2))
                return Fail("the pointer: " + m_input.Error());
        }
        if (buttons.size() < 3) return Fail("the web game's button is not on the client page");
        if (!ClickOn(buttons[2])) return false;
        shown = WaitForNewWindow(before, 10s);
    }
    if (!shown) {
        std::string titles;
        for (const auto& w : m_screen.Windows()) titles += " [" + w.first + "]";
        return Fail("no game window; windows:" + titles);
    }
    const ScreenRect* window = &shown->second;
    std::vector<ScreenRect> fields;
    if (!Wait([&] { return !(fields = Regions(*window, kGameField)).empty(); }, 30s))
        return Fail("no game canvas in the game window");
    const ScreenRect field = fields.front();
    const int px = field.x + 50, py = field.y + field.height / 2;
    bool sawSquare = false, sawField = false;
    if (!Wait(
            [&] {
                const Rgba p = m_screen.Capture({px, py, 1, 1}).Pixel(0, 0);
                sawSquare = sawSquare || p.Near(kGameSquare, 30);
                sawField = sawField || p.Near(kGameField, 30);
                return sawSquare && sawField;
            },
            20s))
        return Fail("the game's square never moved");
    m_witness("web game running");
    if (!ClickAt(window->x + window->width - kWebCloseFromRight, window->y + kWebCloseY)) return false;
    if (!WaitForNewWindowsGone(before, 20s)) return Fail("the game window stayed");
    return true;
}

std::optional<int> PlayerRoad::SectionMark() {
    const ScreenRect page{m_main.x, m_main.y + kMainTitleBarHeight, m_main.width, m_main.height - kMainTitleBarHeight};
    const std::vector<ScreenRect> marks = Regions(page, kSectionMark, 100, 30);
    if (marks.empty()) return std::nullopt;
    return marks.front().x;
}

bool PlayerRoad::OpenStoreAndGoBack() {
    std::optional<int> home;
    if (!Wait([&] { return (home = SectionMark()).has_value(); }, 30s))
        return Fail("the client page shows no navigation bar");
    const auto sectionAt = [&](int x) {
        return Wait(
            [&] {
                const std::optional<int> now = SectionMark();
                return now && std::abs(*now - x) <= 2;
            },
            30s);
    };
    // "Store" stands one section right of the marked "Home", on its row.
    const ScreenRect page{m_main.x, m_main.y + kMainTitleBarHeight, m_main.width, m_main.height - kMainTitleBarHeight};
    const ScreenRect mark = Regions(page, kSectionMark, 100, 30).front();
    if (!ClickAt(mark.x + kSectionWidth + kSectionWidth / 2, mark.CentreY())) return false;
    if (!sectionAt(*home + kSectionWidth)) return Fail("the store never showed");
    m_witness("the store");
    // A click on an empty corner of the page gives it the keyboard.
    if (!ClickAt(m_main.x + m_main.width - 40, m_main.y + m_main.height - 40)) return false;
    if (!m_input.Key("alt+Left")) return Fail("the keys: " + m_input.Error());
    if (!sectionAt(*home)) return Fail("Alt+Left did not go back to the client page");
    return true;
}

bool PlayerRoad::LogOutFromTheMenu() {
    if (!ClickAt(m_main.x + m_main.width - kHeadPictureFromRight, m_main.y + kTitleButtonY)) return false;
    std::vector<ScreenRect> menus;
    const int pictureLeft = m_main.x + m_main.width - kHeadPictureLeftFromRight;
    const ScreenRect below{pictureLeft - 200, m_main.y + 30, 400, 200};
    if (!Wait([&] { return !(menus = Regions(below, kMenuBackground, 100, 90)).empty(); }, 10s))
        return Fail("the account menu never opened under the head picture");
    const ScreenRect menu = menus.front();
    if (std::abs(menu.x - pictureLeft) > 6 || std::abs(menu.y - (m_main.y + kAccountMenuTop)) > 6)
        return Fail("the account menu opened away from the head picture");
    m_witness("account menu");
    // "Exit", the last of its four items.
    if (!ClickAt(menu.x + menu.width / 2, menu.y + kExitItemY)) return false;
    if (!WaitForWindowGone("JOVGames", 30s)) return Fail("the main window stayed");
    // The account menu's exit logs out: the client starts again at its login
    // window, which waits for an account.
    m_login = {};
    m_main = {};
    if (!SeeLoginWindow(60s)) return Fail("no login window after the log out: " + m_error);
    m_witness("logged out");
    return true;
}

bool PlayerRoad::ExitFromTheMenu(std::chrono::milliseconds timeout) {
    if (!LogOutFromTheMenu()) return false;
    const ScreenRect login = m_login;
    if (!ClickAt(login.x + login.width - kLoginCloseFromRight, login.y + kLoginCloseY)) return false;
    if (!WaitForWindowGone("JOVLogin", 30s)) return Fail("the login window stayed");
    if (!WaitUntil([&] { return !m_clientRunning(); }, timeout, Pause)) return Fail("the client did not end");
    m_login = {};
    return true;
}

}  // namespace jov::testing
