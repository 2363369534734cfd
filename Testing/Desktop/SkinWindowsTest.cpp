// Each shipped skin's windows on a real display: opened by the test from the
// skin XMLs the client and the setup programs ship, found on the X server
// by their title at the skin's size, and their pixels read back at their
// controls' places against the skin's colours and images. A drag on a
// caption moves the window.
#include "Rgba.h"
#include "Screenshot.h"
#include "SkinImage.h"
#include "SkinWindow.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "WindowRect.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace jov::testing;
using namespace std::chrono_literals;

const std::string kSkin = SKIN_SOURCE_DIR;

// A point of a control, from its left/top edge (negative: from its
// right/bottom edge), where the skin paints `colour` and nothing over it.
struct ColourSample {
    const wchar_t* control;
    int dx, dy;
    const char* colour;
};

// A skin image drawn one to one inside a control: its pixel (x, y) shows at
// the control's (offsetX + x, offsetY + y) over `background`.
struct ImageSample {
    const wchar_t* control;
    const char* image;  // under the Skin folder
    int offsetX, offsetY;
    const char* background;
    std::vector<std::pair<int, int>> points;
};

struct SkinCase {
    const char* name;
    const wchar_t* skinFile;
    int width, height;
    std::vector<ColourSample> colours;
    std::vector<ImageSample> images;
};

std::ostream& operator<<(std::ostream& out, const SkinCase& c) { return out << c.name; }

// The close box every window carries: the glyph, its clear corner.
const std::vector<std::pair<int, int>> kCloseGlyph{{15, 13}, {2, 2}, {10, 8}};

const SkinCase kCases[] = {
    {"Login", L"SkinXml\\VYLLogin\\LoginWindow.xml", 400, 490,
     {{L"titlebar", 200, 3, "#FF1D1D1D"}, {L"loginContainer", 3, -3, "#FF232323"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 2, "#FF1D1D1D", kCloseGlyph}}},
    {"Register", L"SkinXml\\VYLLogin\\RegisterWindow.xml", 400, 420,
     {{L"titlebar", 200, 3, "#FF1D1D1D"}, {L"registerContainer", 3, -3, "#FF232323"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 2, "#FF1D1D1D", kCloseGlyph}}},
    {"Main", L"SkinXml\\GamesMainWindow\\GamesManagerWindow.xml", 1200, 760,
     {{L"windowhead", 600, 3, "#FF1D1D1D"},
      {L"root", 3, -3, "#FF1D1D1D"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 0, "#FF1D1D1D", kCloseGlyph}}},
    {"MessageBox", L"SkinXml\\VYLMessageBox\\MessageBoxWindow.xml", 470, 300,
     {{L"titlebar", 235, 3, "#FF1D1D1D"}, {L"separator", 235, 0, "#FF292929"}, {L"root", 3, -3, "#FF232323"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 0, "#FF1D1D1D", kCloseGlyph}}},
    // The language list drawn on the general page (its arrow, the image's
    // right 24 pixels at the list's right end, 220 wide), not cut off by
    // the page's buttons.
    {"Settings", L"SkinXml\\UsersSettingManager\\SettingWindow.xml", 770, 555,
     {{L"titlebar", 385, 3, "#FF1D1D1D"}, {L"leftcolumn", 5, -5, "#FF1A1A1A"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 0, "#FF1D1D1D", kCloseGlyph},
      {L"languagecombo", "sysbtn/combo.png", 220 - 60, 0, "#FF2E2E2E", {{40, 5}, {48, 14}, {50, 15}, {55, 25}}}}},
    {"UpdateCheck", L"SkinXml\\VYLUpdate\\UpdateWindow.xml", 470, 305,
     {{L"titlebar", 235, 3, "#FF1D1D1D"}, {L"separator", 235, 0, "#FF292929"}, {L"root", 3, -3, "#FF232323"},
      {L"updateprogress", -6, 4, "#FF3A3A3A"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 0, "#FF1D1D1D", kCloseGlyph}}},
    {"Install", L"SkinXml\\Setup\\InstallMain.xml", 550, 465,
     {{L"root", 3, -3, "#FF232323"}},
     {{L"header", "Setup/Resource/Setup/header.png", 0, 0, "#FF1D1D1D", {{5, 60}, {275, 120}, {540, 190}}},
      {L"closebtn", "Resource/Common/title_close.png", 0, 0, "#FF1D1D1D", {{15, 13}}}}},
    {"Updater", L"SkinXml\\Setup\\UpdateProgress.xml", 470, 268,
     {{L"titlebar", 235, 3, "#FF1D1D1D"}, {L"root", 3, -3, "#FF232323"}, {L"updateprogress", -6, 2, "#FF292929"}},
     {}},
    {"Uninstall", L"SkinXml\\Setup\\UninstallMain.xml", 770, 555,
     {{L"titlebar", 385, 3, "#FF1D1D1D"}, {L"root", 3, -3, "#FF232323"}, {L"uninstallcause", 300, 90, "#FF2B2B2B"}},
     {{L"closebtn", "Resource/Common/title_close.png", 0, 0, "#FF1D1D1D", kCloseGlyph}}},
};

// The screen point of a sample inside a control's rectangle.
std::pair<int, int> At(const ScreenRect& control, int dx, int dy) {
    return {dx >= 0 ? control.x + dx : control.x + control.width + dx,
            dy >= 0 ? control.y + dy : control.y + control.height + dy};
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class SkinWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { skin_ = std::make_unique<SkinRoot>(kSkin); }
    static void TearDownTestSuite() { skin_.reset(); }

    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        ASSERT_TRUE(skin_->Ready());
    }

    // Opens the skin's window at (x, y) and waits until the X server shows
    // it; its rectangle there.
    ScreenRect Open(SkinWindow& window, const std::string& title, int x, int y) {
        const HWND hwnd = window.Open(x, y);
        EXPECT_NE(nullptr, hwnd) << "the skin was not built";
        if (!hwnd) return {};
        std::optional<ScreenRect> shown;
        EXPECT_TRUE(WaitUntil([&] { return (shown = screen_.FindWindow(title)).has_value(); }, 10s))
            << title << " never appeared on the X server";
        return shown.value_or(ScreenRect{});
    }

    // Waits until the screen shows `colour` at (x, y) (the first paint may
    // still be on its way); the last pixel seen.
    Rgba WaitForPixel(int x, int y, Rgba colour) {
        Rgba seen;
        WaitUntil([&] { return (seen = screen_.Capture({x, y, 1, 1}).Pixel(0, 0)).Near(colour, 2); }, 5s);
        return seen;
    }

    static std::unique_ptr<SkinRoot> skin_;
    XScreen screen_;
    XTestInput input_;
};

std::unique_ptr<SkinRoot> SkinWindowsTest::skin_;

class SkinWindowOnScreen : public SkinWindowsTest, public ::testing::WithParamInterface<SkinCase> {};

TEST_P(SkinWindowOnScreen, OpensAtItsSkinSizeWithTheSkinsColoursAndImagesAtItsControls) {
    const SkinCase& c = GetParam();
    const std::string title = std::string("Skin ") + c.name + " " + std::to_string(::getpid());
    SkinWindow window(c.skinFile, std::wstring(title.begin(), title.end()));
    const ScreenRect shown = Open(window, title, 60, 40);
    ASSERT_FALSE(shown.Empty());
    EXPECT_EQ(shown, (ScreenRect{60, 40, c.width, c.height})) << "where the X server shows it";
    EXPECT_EQ(ScreenRectOf(window.Handle()), shown) << "where the window believes it is";

    for (const ColourSample& s : c.colours) {
        const ScreenRect control = ControlScreenRect(window.Handle(), s.control);
        ASSERT_FALSE(control.Empty()) << Narrow(s.control);
        const auto [x, y] = At(control, s.dx, s.dy);
        const Rgba expected = Rgba::FromSkin(s.colour);
        const Rgba seen = WaitForPixel(x, y, expected);
        EXPECT_TRUE(seen.Near(expected, 2)) << Narrow(s.control) << " (" << s.dx << "," << s.dy << "): screen " << seen
                                            << ", skin " << expected;
    }
    const Screenshot shot = screen_.Capture(shown);
    for (const ImageSample& s : c.images) {
        const ScreenRect control = ControlScreenRect(window.Handle(), s.control);
        ASSERT_FALSE(control.Empty()) << Narrow(s.control);
        const SkinImage image = SkinImage::FromFile(kSkin + "/" + s.image);
        ASSERT_TRUE(image.Loaded()) << s.image;
        for (const auto& [x, y] : s.points) {
            const Rgba expected = image.Pixel(x, y).Over(Rgba::FromSkin(s.background));
            const int sx = control.x - shown.x + s.offsetX + x, sy = control.y - shown.y + s.offsetY + y;
            EXPECT_TRUE(shot.Pixel(sx, sy).Near(expected, 3))
                << Narrow(s.control) << " " << s.image << " (" << x << "," << y << "): screen " << shot.Pixel(sx, sy)
                << ", skin " << expected;
        }
    }
    shot.Save(std::string("Skin-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(ShippedSkins, SkinWindowOnScreen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Borders the skins give one side only ("bordersize" as left, top, right,
// bottom): the separator lines under the main window's bars and beside the
// settings' page list.
TEST_F(SkinWindowsTest, OneSidedBordersAreDrawnOnTheirSideOnly) {
    const struct {
        const wchar_t* skinFile;
        const wchar_t* control;
        int dx, dy;
        const char* colour;
    } cases[] = {
        {L"SkinXml\\GamesMainWindow\\GamesManagerWindow.xml", L"windowhead", 600, -1, "#FF292929"},
        {L"SkinXml\\GamesMainWindow\\GamesManagerWindow.xml", L"windowhead", 600, -2, "#FF1D1D1D"},
        {L"SkinXml\\UsersSettingManager\\SettingWindow.xml", L"leftcolumn", -1, -5, "#FF292929"},
        {L"SkinXml\\UsersSettingManager\\SettingWindow.xml", L"leftcolumn", 0, -5, "#FF1A1A1A"},
        {L"SkinXml\\UsersSettingManager\\SettingWindow.xml", L"leftcolumn", 80, -1, "#FF1A1A1A"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string title = "Skin border " + std::to_string(++n) + " " + std::to_string(::getpid());
        SkinWindow window(c.skinFile, std::wstring(title.begin(), title.end()));
        const ScreenRect shown = Open(window, title, 60, 40);
        ASSERT_FALSE(shown.Empty());
        const ScreenRect control = ControlScreenRect(window.Handle(), c.control);
        ASSERT_FALSE(control.Empty()) << Narrow(c.control);
        const auto [x, y] = At(control, c.dx, c.dy);
        const Rgba expected = Rgba::FromSkin(c.colour);
        const Rgba seen = WaitForPixel(x, y, expected);
        EXPECT_TRUE(seen.Near(expected, 2)) << Narrow(c.control) << " (" << c.dx << "," << c.dy << "): screen " << seen
                                            << ", skin " << expected;
        window.Close();
        // Gone from the screen before the next opens where it was.
        EXPECT_TRUE(WaitUntil([&] { return !screen_.FindWindow(title); }, 5s));
    }
}

TEST_F(SkinWindowsTest, ADragOnTheCaptionMovesTheWindowAndADragOnAButtonDoesNot) {
    const std::string title = "Skin drag " + std::to_string(::getpid());
    SkinWindow window(L"SkinXml\\VYLLogin\\LoginWindow.xml", std::wstring(title.begin(), title.end()));
    const ScreenRect shown = Open(window, title, 300, 200);
    ASSERT_FALSE(shown.Empty());
    // Painted first, so the pointer lands on a laid-out window.
    WaitForPixel(shown.x + 250, shown.y + 3, Rgba::FromSkin("#FF1D1D1D"));

    // The caption band between the logo and the title buttons.
    ASSERT_TRUE(input_.Drag(shown.x + 250, shown.y + 20, shown.x + 250 + 140, shown.y + 20 + 90)) << input_.Error();
    const ScreenRect moved{shown.x + 140, shown.y + 90, shown.width, shown.height};
    std::optional<ScreenRect> now;
    EXPECT_TRUE(WaitUntil([&] { return (now = screen_.FindWindow(title)) == moved; }, 5s))
        << "the window is at " << now.value_or(ScreenRect{}) << ", not " << moved;
    EXPECT_TRUE(WaitUntil([&] { return ScreenRectOf(window.Handle()) == moved; }, 5s))
        << "the window believes it is at " << ScreenRectOf(window.Handle());
    screen_.Capture(moved).Save("Skin-dragged");

    // The login button lies below the caption: a drag there leaves the
    // window where it is.
    const ScreenRect button = ControlScreenRect(window.Handle(), L"loginbtn");
    ASSERT_FALSE(button.Empty());
    ASSERT_TRUE(input_.Drag(button.CentreX(), button.CentreY(), button.CentreX() + 100, button.CentreY() + 60))
        << input_.Error();
    // The pointer then rests on the close box: once the window draws it hot,
    // it has handled the drag's release before it.
    const ScreenRect close = ControlScreenRect(window.Handle(), L"closebtn");
    ASSERT_FALSE(close.Empty());
    ASSERT_TRUE(input_.MoveTo(close.x + 15, close.y + 2 + 13)) << input_.Error();
    const SkinImage glyphs = SkinImage::FromFile(kSkin + "/Resource/Common/title_close.png");
    // Its hot frame's corner.
    const Rgba hot = glyphs.Pixel(30 + 3, 3).Over(Rgba::FromSkin("#FF1D1D1D"));
    EXPECT_TRUE(WaitForPixel(close.x + 3, close.y + 2 + 3, hot).Near(hot, 3)) << "the close box never turned hot";
    EXPECT_EQ(screen_.FindWindow(title), moved) << "a drag on a button moved the window";
}

}  // namespace
