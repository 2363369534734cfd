// The client's pages on a real display, played through the X server as a
// person plays them: the pictures the client downloads drawn in its
// windows, the ways back from a page (the history keys, the mouse's back
// button, the logo), the user's shortcuts typed into a page, and the
// client's own error page with its retry. JOVClient runs from a temporary
// program folder against the operator stand-in, with a remembered login so
// that it goes to its main window by itself.
#include "CSettings.h"
#include "CUserSettingStore.h"
#include "ClientProcess.h"
#include "ColourRegions.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "Rgba.h"
#include "Screenshot.h"
#include "SkinImage.h"
#include "StandInGameCentre.h"
#include "StandInGameRequests.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

Rgba FromRgb(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

// The stand-in's pages: the game list's buttons, the navigation buttons
// ("Store", "Coins", "Top up coins") and the green line of a page whose
// script reached the client; the site's navigation bar marks the section
// shown in amber, "Home" first and "Store" 140 pixels to its right.
const Rgba kPageButton{31, 95, 191}, kNavButton{59, 74, 99}, kPageSent{46, 125, 50}, kSectionMark{245, 166, 35};
constexpr int kSectionWidth = 140;
// The client's error page: its retry button.
const Rgba kRetryButton{222, 63, 5};
// A web game's page: its canvas.
const Rgba kGameField{20, 40, 110};
// A game window's head: its sound button stands 270 pixels from the right
// edge (before it the game tools, 189 wide, then minimise, maximise and
// close, 27 each), on the head's colour.
constexpr int kSoundButtonFromRight = 270, kHeadButton = 27;
const Rgba kGameHead{0x1D, 0x1D, 0x1D};
const std::string kSkin = SKIN_SOURCE_DIR;
// The main window: its title bar (50 pixels, the logo 15 pixels in), then
// the page.
constexpr int kTitleBarHeight = 50, kHeadHeight = kTitleBarHeight;
constexpr std::pair<int, int> kLogo{27, 25};

// What a desktop's window manager does with a program's request to be
// minimised (WM_CHANGE_STATE to IconicState, sent to the root window): the
// window leaves the screen; Restore() puts it back as a click on a taskbar
// would. The virtual display has no window manager of its own.
class Minimiser {
public:
    Minimiser() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        changeState_ = XInternAtom(display_, "WM_CHANGE_STATE", False);
        XSync(display_, False);
    }
    ~Minimiser() {
        if (!display_) return;
        Restore();
        XCloseDisplay(display_);
    }
    Minimiser(const Minimiser&) = delete;
    Minimiser& operator=(const Minimiser&) = delete;

    // Until a window asks to be minimised (then taken off the screen), or
    // `timeout`.
    bool WaitForRequest(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (display_ && std::chrono::steady_clock::now() < end) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                constexpr long kIconic = 3;  // ICCCM's IconicState
                if (event.type == ClientMessage && event.xclient.message_type == changeState_ &&
                    event.xclient.data.l[0] == kIconic) {
                    minimised_ = event.xclient.window;
                    XUnmapWindow(display_, minimised_);
                    XSync(display_, False);
                    return true;
                }
            }
            ::usleep(5000);
        }
        return false;
    }
    void Restore() {
        if (!display_ || minimised_ == 0) return;
        XMapWindow(display_, minimised_);
        XSync(display_, False);
        minimised_ = 0;
    }

private:
    Display* display_ = nullptr;
    Atom changeState_ = 0;
    Window minimised_ = 0;
};

class PagesOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        char pattern[] = "/tmp/jov-desktop-pages-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        client_ = std::make_unique<ClientProcess>(PROGRAM_DIR, root_);
        standIn_->Start();
        // The main window's store page on the stand-in too.
        standIn_->WriteSettingsFile(client_->Folder(), "StorePage=" + standIn_->BaseAddress() + "platform/store/\n");
        ProgramFolderScope folder(client_->Folder() + "/");
        ASSERT_TRUE(SeedRememberedLogin(client_->Folder(), Account()));
    }
    void TearDown() override {
        client_.reset();
        if (standIn_) standIn_->Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    static const StandInAccount& Account() { return OperatorStandIn::BuiltInAccounts().front(); }

    // A shortcut of the account's settings, changed while the client runs
    // (the client reads them at each key).
    void SetShortcut(const wchar_t* name, const wchar_t* keys) {
        ProgramFolderScope folder(client_->Folder() + "/");
        const std::wstring user(Account().userId.begin(), Account().userId.end());
        ASSERT_TRUE(CUserSettingStore::SetUserSetting(user.c_str(), name, keys));
    }

    bool Wait(const std::function<bool()>& seen, std::chrono::milliseconds timeout = 30s) {
        return WaitUntil(seen, timeout, [] { ::usleep(5000); });
    }

    // The main window with its client page drawn and its script run.
    ScreenRect MainWindowWithItsPage() {
        EXPECT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log",
                                        "JOV_STATE_DIR=" + root_ + "/state", "NO_AT_BRIDGE=1"}));
        std::optional<ScreenRect> main;
        EXPECT_TRUE(Wait([&] { return (main = screen_.FindWindow("JOVGames")).has_value() || !client_->Running(); },
                         90s) &&
                    main)
            << "no main window; the client's output: " << root_ << "/JOVClient.out";
        if (!main) return {};
        EXPECT_TRUE(Wait([&] {
            main = screen_.FindWindow("JOVGames");
            return main && Regions(*main, kPageButton).size() >= 3 && !Regions(*main, kPageSent).empty();
        })) << "the client page never showed: "
            << screen_.Capture(screen_.Bounds()).Save("Pages-no-client-page");
        return main.value_or(ScreenRect{});
    }

    std::vector<ScreenRect> Regions(const ScreenRect& area, Rgba colour, int minWidth = 20, int minHeight = 10) {
        return ColourRegions(screen_.Capture(area), area, colour, minWidth, minHeight);
    }

    // The left edge of the section mark of the page in `main`, when shown.
    std::optional<int> SectionMark(const ScreenRect& main) {
        const ScreenRect page{main.x, main.y + kHeadHeight, main.width, main.height - kHeadHeight};
        const std::vector<ScreenRect> marks = Regions(page, kSectionMark, 100, 30);
        if (marks.empty()) return std::nullopt;
        return marks.front().x;
    }
    // Until the page in `main` is the section whose mark stands at `x`.
    bool WaitForSection(const ScreenRect& main, int x) {
        return Wait([&] {
            const std::optional<int> now = SectionMark(main);
            return now && std::abs(*now - x) <= 2;
        });
    }

    bool ClickAt(int x, int y, int button = 1) { return input_.MoveTo(x, y) && input_.Click(button); }
    bool ClickOn(const ScreenRect& r) { return ClickAt(r.CentreX(), r.CentreY()); }
    // A click on an empty part of the page: the page takes the keyboard.
    bool FocusPage(const ScreenRect& main) { return ClickAt(main.x + main.width - 40, main.y + main.height - 40); }

    // The client page's "Store" (the first of the navigation buttons) and
    // the store once it shows; the x of the home mark.
    std::optional<int> OpenStore(const ScreenRect& main) {
        const std::optional<int> home = SectionMark(main);
        EXPECT_TRUE(home.has_value()) << "the client page has no section mark";
        const ScreenRect page{main.x, main.y + kHeadHeight, main.width, main.height - kHeadHeight};
        const std::vector<ScreenRect> nav = Regions(page, kNavButton);
        EXPECT_FALSE(nav.empty()) << "no Store button on the client page";
        if (!home || nav.empty()) return std::nullopt;
        EXPECT_TRUE(ClickOn(nav.front())) << input_.Error();
        EXPECT_TRUE(standIn_->WaitForRequests("/platform/store/", 1, 30000)) << "the store was never asked for";
        EXPECT_TRUE(WaitForSection(main, *home + kSectionWidth)) << "the store never showed";
        return home;
    }

    std::string root_;
    std::unique_ptr<ClientProcess> client_;
    std::unique_ptr<OperatorStandIn> standIn_ = std::make_unique<OperatorStandIn>(CSettings::Get("SignSecret"));
    XScreen screen_;
    XTestInput input_;
};

// The head picture and the game's pictures are downloaded to files of the
// program folder and drawn from there.
TEST_F(PagesOnDisplayTest, DownloadedPicturesAreDrawnInTheMainWindow) {
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    const ScreenRect titleBar{main.x, main.y, main.width, kTitleBarHeight};
    EXPECT_TRUE(Wait([&] { return !Regions(titleBar, FromRgb(StandInGameRequests::kHeadPictureColour)).empty(); }))
        << "the head picture was never drawn: " << screen_.Capture(main).Save("Pages-no-head-picture");
    EXPECT_TRUE(fs::exists(client_->Folder() + "/Users/" + Account().userId + "/picture/userpicture.png"));

    // The sample game's detail: its large icon and its background.
    ASSERT_TRUE(ClickOn(Regions(main, kPageButton).front())) << input_.Error();
    const Rgba icon = FromRgb(StandInGameCentre::PictureColour("/icon_b")),
               back = FromRgb(StandInGameCentre::PictureColour("/back_pic"));
    EXPECT_TRUE(Wait([&] { return !Regions(main, icon, 40, 40).empty() && !Regions(main, back, 100, 40).empty(); }))
        << "the game's pictures were never drawn: " << screen_.Capture(main).Save("Pages-no-game-pictures");
    screen_.Capture(main).Save("Pages-downloaded-pictures");
}

// From the store back to the client page: with Alt+Left, with the mouse's
// back button, and with the logo; forward again with Alt+Right and the
// mouse's forward button.
TEST_F(PagesOnDisplayTest, BackFromTheStoreWithTheKeysTheMouseAndTheLogo) {
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    const std::optional<int> home = OpenStore(main);
    ASSERT_TRUE(home.has_value());
    const int store = *home + kSectionWidth;
    screen_.Capture(main).Save("Pages-store");

    ASSERT_TRUE(FocusPage(main)) << input_.Error();
    const std::string userInfo = OperatorStandIn::GameCentreRoute("user", "getInfo");
    const size_t userInfosBeforeBack = standIn_->RequestsTo(userInfo).size();
    ASSERT_TRUE(input_.Key("alt+Left")) << input_.Error();
    EXPECT_TRUE(WaitForSection(main, *home)) << "Alt+Left did not go back: "
                                             << screen_.Capture(main).Save("Pages-alt-left");
    // The page gone back to runs afresh and its scripts reach the client
    // again: the client page's own request for the player's information
    // (a page kept from before had lost its page functions).
    EXPECT_TRUE(standIn_->WaitForRequests(userInfo, userInfosBeforeBack + 1, 30000))
        << "the client page that came back does not reach the client";
    ASSERT_TRUE(input_.Key("alt+Right")) << input_.Error();
    EXPECT_TRUE(WaitForSection(main, store)) << "Alt+Right did not go forward";

    // The mouse's side buttons over the page.
    ASSERT_TRUE(ClickAt(main.x + main.width - 40, main.y + main.height - 40, 8)) << input_.Error();
    EXPECT_TRUE(WaitForSection(main, *home)) << "the mouse's back button did not go back: "
                                             << screen_.Capture(main).Save("Pages-mouse-back");
    ASSERT_TRUE(ClickAt(main.x + main.width - 40, main.y + main.height - 40, 9)) << input_.Error();
    EXPECT_TRUE(WaitForSection(main, store)) << "the mouse's forward button did not go forward";

    // The title bar's logo: home, the client page asked for again.
    const size_t clientPages = standIn_->RequestsTo("/client/index.action").size();
    ASSERT_TRUE(ClickAt(main.x + kLogo.first, main.y + kLogo.second)) << input_.Error();
    EXPECT_TRUE(WaitForSection(main, *home)) << "the logo did not lead home";
    EXPECT_GT(standIn_->RequestsTo("/client/index.action").size(), clientPages);
}

// The refresh key typed into the page, with its default and then with a
// key the player chose instead.
TEST_F(PagesOnDisplayTest, TheRefreshKeyTypedIntoThePageReloadsItAsTheSettingsSay) {
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    ASSERT_TRUE(OpenStore(main).has_value());
    auto storeLoads = [&] { return standIn_->RequestsTo("/platform/store/").size(); };
    ASSERT_TRUE(FocusPage(main)) << input_.Error();

    size_t before = storeLoads();
    ASSERT_TRUE(input_.Key("F5")) << input_.Error();
    EXPECT_TRUE(standIn_->WaitForRequests("/platform/store/", before + 1, 30000)) << "F5 did not reload the page";

    SetShortcut(L"RefreshKey", L"Ctrl+R");
    ASSERT_TRUE(Wait([&] { return storeLoads() == before + 1; }));  // nothing still on its way
    before = storeLoads();
    ASSERT_TRUE(input_.Key("ctrl+r")) << input_.Error();
    EXPECT_TRUE(standIn_->WaitForRequests("/platform/store/", before + 1, 30000)) << "Ctrl+R did not reload the page";
    // F5 is no longer the refresh key: a reload it made would come before
    // the one Ctrl+R makes next.
    ASSERT_TRUE(input_.Key("F5")) << input_.Error();
    ASSERT_TRUE(input_.Key("ctrl+r")) << input_.Error();
    EXPECT_TRUE(standIn_->WaitForRequests("/platform/store/", before + 2, 30000));
    EXPECT_FALSE(standIn_->WaitForRequests("/platform/store/", before + 3, 2000)) << "F5 still reloaded the page";
}

// Every shortcut of the settings a game's window acts on, typed into the
// game's page with its default key and then with a key the player chose
// instead: refresh, sound (the head's sound button), full screen and the
// boss key (the window asks the desktop to minimise it).
TEST_F(PagesOnDisplayTest, EveryShortcutInAGameWindowWorksWithItsDefaultAndWithAChangedKey) {
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    Minimiser minimiser;

    // The client page's web game ("Play", the third of its game buttons,
    // below the fold until the page is scrolled), clicked once the page
    // stands still.
    const auto before = screen_.Windows();
    const auto stillButtons = [&] {
        std::vector<ScreenRect> now = Regions(main, kPageButton), then;
        for (int look = 0; look < 50 && now != then; ++look) {
            then = now;
            ::usleep(100 * 1000);
            now = Regions(main, kPageButton);
        }
        return now;
    };
    std::optional<std::string> title;
    for (int attempt = 0; attempt < 3 && !title; ++attempt) {
        std::vector<ScreenRect> buttons;
        for (int turn = 0; turn < 20 && (buttons = stillButtons()).size() < 3 && !buttons.empty(); ++turn)
            ASSERT_TRUE(input_.MoveTo(buttons.back().CentreX(), buttons.back().CentreY()) && input_.Click(5, 2))
                << input_.Error();
        ASSERT_GE(buttons.size(), 3u) << "the web game's button is not on the client page";
        ASSERT_TRUE(ClickOn(buttons[2])) << input_.Error();
        Wait(
            [&] {
                for (const auto& window : screen_.Windows())
                    if (std::find(before.begin(), before.end(), window) == before.end()) title = window.first;
                return title.has_value();
            },
            10s);
    }
    ASSERT_TRUE(title.has_value()) << "no game window";
    // The game window as the screen shows it now (it moves in full screen).
    // A window of the same title and place as one that was there before
    // (the maximised main window, once the game covers the screen) stands
    // for that one only once.
    const auto game = [&]() -> std::optional<ScreenRect> {
        auto earlier = before;
        for (const auto& window : screen_.Windows()) {
            if (window.first != *title) continue;
            const auto seen = std::find(earlier.begin(), earlier.end(), window);
            if (seen == earlier.end()) return window.second;
            earlier.erase(seen);
        }
        return std::nullopt;
    };
    std::optional<ScreenRect> shown;
    ASSERT_TRUE(Wait([&] { return (shown = game()) && !Regions(*shown, kGameField).empty(); }))
        << "no game canvas: " << screen_.Capture(screen_.Bounds()).Save("Pages-no-game");
    const ScreenRect placed = *shown;
    // A click on the page below the game gives it the keyboard.
    const auto focusGame = [&] {
        const std::optional<ScreenRect> now = game();
        return now && ClickAt(now->x + now->width / 2, now->y + now->height - 40);
    };
    ASSERT_TRUE(focusGame()) << input_.Error();

    // Refresh: the game's page asked for again.
    auto playLoads = [&] { return standIn_->RequestsTo("/play/").size(); };
    const size_t loads = playLoads();
    ASSERT_TRUE(input_.Key("F5")) << input_.Error();
    EXPECT_TRUE(standIn_->WaitForRequests("/play/", loads + 1, 30000)) << "F5 did not reload the game";
    SetShortcut(L"RefreshKey", L"Ctrl+R");
    ASSERT_TRUE(input_.Key("ctrl+r")) << input_.Error();
    EXPECT_TRUE(standIn_->WaitForRequests("/play/", loads + 2, 30000)) << "Ctrl+R did not reload the game";
    EXPECT_TRUE(Wait([&] { return (shown = game()) && !Regions(*shown, kGameField).empty(); }));

    // Sound: the head's sound button turns to its muted picture and back.
    const SkinImage soundOn = SkinImage::FromFile(kSkin + "/Resource/SubWindow/voice_on.png"),
                    soundOff = SkinImage::FromFile(kSkin + "/Resource/SubWindow/voice_off.png");
    ASSERT_TRUE(soundOn.Loaded() && soundOff.Loaded());
    // Whether the sound button shows `image` (its normal state, the left
    // 27 pixels) rather than `other`: of the pixels where the skin draws the
    // two apart, nine in ten as it draws `image`.
    const auto soundButtonShows = [&](const SkinImage& image, const SkinImage& other) {
        const std::optional<ScreenRect> now = game();
        if (!now) return false;
        const Screenshot shot =
            screen_.Capture({now->x + now->width - kSoundButtonFromRight, now->y, kHeadButton, kHeadButton});
        int apart = 0, same = 0;
        for (int y = 0; y < kHeadButton; ++y)
            for (int x = 0; x < kHeadButton; ++x) {
                const Rgba drawn = image.Pixel(x, y).Over(kGameHead), otherDrawn = other.Pixel(x, y).Over(kGameHead);
                if (drawn.Near(otherDrawn, 40)) continue;
                ++apart;
                same += shot.Pixel(x, y).Near(drawn, 12);
            }
        return apart > 0 && same * 10 >= apart * 9;
    };
    const auto sounding = [&] { return soundButtonShows(soundOn, soundOff); };
    const auto muted = [&] { return soundButtonShows(soundOff, soundOn); };
    ASSERT_TRUE(Wait(sounding))
        << "no sound button: " << screen_.Capture(game().value_or(placed)).Save("Pages-game-no-sound-button");
    ASSERT_TRUE(input_.Key("alt+a")) << input_.Error();
    EXPECT_TRUE(Wait(muted))
        << "Alt+A did not mute the game: " << screen_.Capture(game().value_or(placed)).Save("Pages-game-alt-a");
    SetShortcut(L"SoundKey", L"Ctrl+M");
    ASSERT_TRUE(input_.Key("ctrl+m")) << input_.Error();
    EXPECT_TRUE(Wait(sounding)) << "Ctrl+M did not give the game its sound back";

    // Full screen: the window covers the screen with its head folded away
    // (the sound button gone), and leaves it for the place it had.
    const ScreenRect screen = screen_.Bounds();
    const auto coversTheScreen = [&] {
        const std::optional<ScreenRect> now = game();
        return now && now->x <= screen.x && now->y <= screen.y && now->x + now->width >= screen.x + screen.width &&
               now->y + now->height >= screen.y + screen.height;
    };
    ASSERT_FALSE(coversTheScreen()) << "the game window opened over the whole screen";
    ASSERT_TRUE(input_.Key("F11")) << input_.Error();
    EXPECT_TRUE(Wait([&] { return coversTheScreen() && !sounding(); })) << "F11 did not go full screen: "
                                        << screen_.Capture(screen).Save("Pages-game-f11");
    SetShortcut(L"FullScreenKey", L"Ctrl+F11");
    ASSERT_TRUE(input_.Key("ctrl+F11")) << input_.Error();
    EXPECT_TRUE(Wait([&] { return game() == placed && sounding(); })) << "Ctrl+F11 did not leave full screen";

    // The boss key: the window asks to be minimised, and leaves the screen.
    ASSERT_TRUE(focusGame()) << input_.Error();
    ASSERT_TRUE(input_.Key("alt+q")) << input_.Error();
    EXPECT_TRUE(minimiser.WaitForRequest(30s)) << "Alt+Q did not minimise the game window";
    EXPECT_TRUE(Wait([&] { return !game(); })) << "the game window stayed on the screen";
    minimiser.Restore();
    ASSERT_TRUE(Wait([&] { return game().has_value(); })) << "the game window did not come back";
    SetShortcut(L"BossKey", L"Ctrl+Q");
    ASSERT_TRUE(focusGame()) << input_.Error();
    ASSERT_TRUE(input_.Key("ctrl+q")) << input_.Error();
    EXPECT_TRUE(minimiser.WaitForRequest(30s)) << "Ctrl+Q did not minimise the game window";
    minimiser.Restore();
}

// The payment window with the stand-in down shows the client's own error
// page; its retry loads the payment page once the stand-in is up again.
TEST_F(PagesOnDisplayTest, APaymentPageThatCannotLoadShowsTheClientsErrorPageWhoseRetryWorks) {
    const ScreenRect main = MainWindowWithItsPage();
    ASSERT_FALSE(main.Empty());
    ASSERT_TRUE(OpenStore(main).has_value());
    const ScreenRect page{main.x, main.y + kHeadHeight, main.width, main.height - kHeadHeight};
    std::vector<ScreenRect> buy;
    ASSERT_TRUE(Wait([&] { return !(buy = Regions(page, kPageButton)).empty(); })) << "no Buy button in the store";

    // The stand-in goes away; the store page stays as it was.
    const int port = standIn_->Port();
    standIn_->Stop();
    const auto before = screen_.Windows();
    ASSERT_TRUE(ClickOn(buy.front())) << input_.Error();
    std::optional<ScreenRect> payment;
    ASSERT_TRUE(Wait([&] {
        for (const auto& [title, rect] : screen_.Windows())
            if (std::find(before.begin(), before.end(), std::make_pair(title, rect)) == before.end()) payment = rect;
        return payment.has_value();
    })) << "no payment window";
    std::vector<ScreenRect> retry;
    ASSERT_TRUE(Wait([&] { return !(retry = Regions(*payment, kRetryButton, 60, 20)).empty(); }))
        << "no error page with its retry button: " << screen_.Capture(*payment).Save("Pages-payment-error-missing");
    screen_.Capture(*payment).Save("Pages-payment-error");

    // Up again on the same port; the retry loads the page.
    standIn_ = std::make_unique<OperatorStandIn>(CSettings::Get("SignSecret"));
    ASSERT_NO_THROW(standIn_->Start(port));
    ASSERT_TRUE(ClickOn(retry.back())) << input_.Error();
    EXPECT_TRUE(standIn_->WaitForRequests("/pay/", 1, 30000)) << "the retry did not ask for the payment page";
    EXPECT_TRUE(Wait([&] { return !Regions(*payment, kPageButton).empty(); }))
        << "the payment page never showed: " << screen_.Capture(*payment).Save("Pages-payment-retried");
    EXPECT_TRUE(Regions(*payment, kRetryButton, 60, 20).empty());
}

}  // namespace
