// The real client's tray icon on a desktop: a StatusNotifier watcher of the
// test's own (on the test's private session bus) sees the item the client's
// main window makes; the item's menu stands for the mouse, so "Menu" is the
// right click after which the client shows its own tray menu at the
// pointer, and its "Exit" item, clicked through the X server, ends the
// client.
#include "CSettings.h"
#include "ClientProcess.h"
#include "ColourRegions.h"
#include "StatusNotifierWatcher.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

// One turn of this thread's main context, where the watcher lives.
void Turn() {
    if (!g_main_context_iteration(nullptr, FALSE)) ::usleep(1000);
}

using Watcher = jov::testing::StatusNotifierWatcher;

// The ids of an item's menu entries, in order.
std::vector<int> MenuIds(Watcher& watcher, const Watcher::Item& item) {
    std::vector<int> ids;
    for (const auto& entry : watcher.MenuItems(item)) ids.push_back(entry.first);
    return ids;
}

class TrayOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        ASSERT_TRUE(watcher_.Ready()) << "the test's StatusNotifier watcher could not take its name";
        char pattern[] = "/tmp/jov-desktop-tray-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        client_ = std::make_unique<ClientProcess>(PROGRAM_DIR, root_);
        standIn_.Start();
        standIn_.WriteSettingsFile(client_->Folder());
        // A kept login: the client goes to its main window by itself.
        ProgramFolderScope folder(client_->Folder() + "/");
        ASSERT_TRUE(SeedRememberedLogin(client_->Folder(), OperatorStandIn::BuiltInAccounts().front()));
        // The whole road in the client's log, for a failure to show.
        std::ofstream(client_->Folder() + "/" + CSettings::Get("TraceMarkerName"));
    }
    void TearDown() override {
        client_.reset();
        standIn_.Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    // What the screen showed and what the client said: a failure tells
    // where the road stopped.
    std::string Seen(const std::string& shot) {
        std::ostringstream text;
        text << "windows:";
        for (const auto& [title, rect] : screen_.Windows()) text << " \"" << title << "\" " << rect;
        if (const auto pointer = screen_.Pointer()) text << "; pointer " << pointer->first << "," << pointer->second;
        text << "; screen " << screen_.Capture(screen_.Bounds()).Save(shot) << "\n" << client_->Report();
        return text.str();
    }

    // True once the menu shows its colour at the row `y` pixels down (on
    // its right, clear of the text): mapped, the menu's window is a while
    // blank before its items are drawn, and a person clicks what is shown.
    bool WaitForMenuDrawn(const ScreenRect& menu, int y) {
        const Rgba menuColour = Rgba::FromSkin("#FF3E3E3E");  // TrayMenu.xml's list
        return WaitUntil([&] { return screen_.Capture(menu).Pixel(menu.width - 20, y).Near(menuColour, 8); }, 30s,
                         Turn);
    }

    // The main window maximised (over the whole virtual screen, which has no
    // window manager) with the client page drawn (its game buttons, in the
    // pages' blue): the client as a person finds it ready. Until then it
    // may still take the focus, which closes an open menu.
    void WaitForClientPage(std::optional<ScreenRect>& main) {
        ASSERT_TRUE(WaitUntil([&] { return (main = screen_.FindWindow("JOVGames")) == screen_.Bounds(); }, 60s, Turn))
            << "no maximised main window; its output: " << root_ << "/JOVClient.out";
        ASSERT_TRUE(standIn_.WaitForRequests("/client/index.action", 1, 30000));
        const Rgba pageButton{31, 95, 191};
        ASSERT_TRUE(WaitUntil([&] { return ColourRegions(screen_.Capture(*main), *main, pageButton).size() >= 3; },
                              60s, Turn))
            << "the client page never showed";
    }

    std::optional<ScreenRect> WaitForWindow(const std::string& title) {
        std::optional<ScreenRect> shown;
        WaitUntil([&] { return (shown = screen_.FindWindow(title)).has_value() || !client_->Running(); }, 30s, Turn);
        return shown;
    }

    std::string root_;
    Watcher watcher_;
    std::unique_ptr<ClientProcess> client_;
    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    XScreen screen_;
    XTestInput input_;
};

TEST_F(TrayOnDisplayTest, TheClientsIconRegistersWithItsTipAndAMenuThatStandsForTheMouse) {
    ASSERT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "NO_AT_BRIDGE=1"}));
    ASSERT_TRUE(WaitForWindow("JOVGames").has_value()) << "no main window; its output: " << root_ << "/JOVClient.out";
    ASSERT_TRUE(WaitUntil([&] { return !watcher_.Items().empty(); }, 30s, Turn)) << "no item registered";
    const Watcher::Item item = watcher_.Items().front();
    EXPECT_EQ("JOVGames", watcher_.Property(item, "Title"));
    EXPECT_EQ("Active", watcher_.Property(item, "Status"));
    // The double click (open) and the right click (menu).
    std::vector<int> ids;
    EXPECT_TRUE(WaitUntil([&] { return (ids = MenuIds(watcher_, item)).size() == 2; }, 10s, Turn));
}

TEST_F(TrayOnDisplayTest, ItsMenuEntryOpensTheClientsTrayMenuWhoseExitEndsTheClient) {
    ASSERT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "NO_AT_BRIDGE=1"}));
    std::optional<ScreenRect> main;
    ASSERT_NO_FATAL_FAILURE(WaitForClientPage(main));
    ASSERT_TRUE(WaitUntil([&] { return !watcher_.Items().empty(); }, 30s, Turn)) << "no item registered";
    const Watcher::Item item = watcher_.Items().front();
    std::vector<int> ids;
    ASSERT_TRUE(WaitUntil([&] { return (ids = MenuIds(watcher_, item)).size() == 2; }, 10s, Turn));

    // The pointer where a panel's icon would be; "Menu" is the right click,
    // and the client's own menu opens at the pointer.
    ASSERT_TRUE(input_.MoveTo(900, 500)) << input_.Error();
    ASSERT_TRUE(watcher_.ClickMenuItem(item, ids[1]));
    const auto menu = WaitForWindow("DuiMenuWnd");
    if (!menu) screen_.Capture(screen_.Bounds()).Save("Tray-no-menu");
    ASSERT_TRUE(menu.has_value()) << "the client's tray menu did not open";

    // "Exit" (TrayMenu.xml: settings, clear cache, about, a separator, exit;
    // 30 pixels each), clicked once the menu shows it.
    const int exitY = 3 * 30 + 1 + 15;
    ASSERT_TRUE(WaitForMenuDrawn(*menu, exitY)) << Seen("Tray-menu-not-drawn");
    screen_.Capture(*menu).Save("Tray-menu");
    ASSERT_TRUE(input_.MoveTo(menu->x + menu->width / 2, menu->y + exitY)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(client_->WaitForExit(60s))
        << "the client did not exit (the menu " << (screen_.FindWindow("DuiMenuWnd") ? "stayed open" : "went") << "); "
        << Seen("Tray-no-exit");
    const int status = client_->WaitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The tray menu stays usable while a small window is up over the main
// window, so it is the road to a second one: each small window exists once
// (asked for again, the open one answers), and when they close the page
// under them is drawn again at once, without dark rectangles.
TEST_F(TrayOnDisplayTest, SmallWindowsOpenOnceAndThePageUnderThemIsDrawnAgainWhenTheyClose) {
    ASSERT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "NO_AT_BRIDGE=1"}));
    std::optional<ScreenRect> main;
    ASSERT_NO_FATAL_FAILURE(WaitForClientPage(main));
    ASSERT_TRUE(WaitUntil([&] { return !watcher_.Items().empty(); }, 30s, Turn)) << "no item registered";
    const Watcher::Item item = watcher_.Items().front();
    std::vector<int> ids;
    ASSERT_TRUE(WaitUntil([&] { return (ids = MenuIds(watcher_, item)).size() == 2; }, 10s, Turn));

    // The page as it stands where the windows will open (centred over the
    // main window; the larger of the two) once it stays so.
    const ScreenRect place{main->CentreX() - 240, main->CentreY() - 155, 480, 310};
    Screenshot page;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Screenshot now = screen_.Capture(place);
            const bool same = !page.Empty() && [&] {
                for (int y = 0; y < place.height; y += 4)
                    for (int x = 0; x < place.width; x += 4)
                        if (!now.Pixel(x, y).Near(page.Pixel(x, y), 2)) return false;
                return true;
            }();
            page = now;
            return same;
        },
        30s, [] { ::usleep(300 * 1000); }));

    // TrayMenu.xml: settings, clear cache, about, a separator, exit; 30
    // pixels each. The menu opens at the pointer.
    const auto choose = [&](int index) {
        if (!input_.MoveTo(900, 500) || !watcher_.ClickMenuItem(item, ids[1])) return false;
        const auto menu = WaitForWindow("DuiMenuWnd");
        if (!menu || !WaitForMenuDrawn(*menu, index * 30 + 15)) return false;
        const bool clicked = input_.MoveTo(menu->x + menu->width / 2, menu->y + index * 30 + 15) && input_.Click();
        return clicked && WaitUntil([&] { return !screen_.FindWindow("DuiMenuWnd"); }, 10s, Turn);
    };
    const auto count = [&](const std::string& title) {
        int n = 0;
        for (const auto& window : screen_.Windows()) n += window.first == title;
        return n;
    };
    ASSERT_TRUE(choose(1)) << "no tray menu";
    const auto clearCache = WaitForWindow("Clear Cache");
    ASSERT_TRUE(clearCache.has_value()) << "no Clear Cache window";
    ASSERT_TRUE(choose(1)) << "no tray menu over the Clear Cache window";
    // The menu's commands are handled in order: once About (asked for after
    // the second Clear Cache) shows, that request has been dealt with.
    ASSERT_TRUE(choose(2)) << "no tray menu for About";
    const auto about = WaitForWindow("About JOVGames");
    ASSERT_TRUE(about.has_value()) << "no About window in the player's language: "
                                   << screen_.Capture(screen_.Bounds()).Save("Tray-no-about");
    EXPECT_EQ(1, count("Clear Cache"));
    ASSERT_TRUE(choose(2)) << "no tray menu over the About window";
    EXPECT_TRUE(WaitUntil([&] { return count("About JOVGames") == 1; }, 5s, Turn));
    EXPECT_EQ(1, count("About JOVGames"));
    screen_.Capture(screen_.Bounds()).Save("Tray-small-windows");

    // Both closed by their close buttons (30 wide, 10 in from the right,
    // 12 down), the inner one first.
    for (const auto& [title, window] : {std::pair{std::string("About JOVGames"), *about},
                                        std::pair{std::string("Clear Cache"), *clearCache}}) {
        ASSERT_TRUE(input_.MoveTo(window.x + window.width - 25, window.y + 25) && input_.Click()) << input_.Error();
        ASSERT_TRUE(WaitUntil([&] { return count(title) == 0; }, 10s, Turn)) << title << " stayed";
    }
    // The page is back where they were: drawn again at once.
    int differ = 0;
    std::string first;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Screenshot now = screen_.Capture(place);
            differ = 0;
            for (int y = 0; y < place.height; y += 4)
                for (int x = 0; x < place.width; x += 4)
                    if (!now.Pixel(x, y).Near(page.Pixel(x, y), 8) && differ++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y) + " " + now.Pixel(x, y).Text() + " was " +
                                page.Pixel(x, y).Text();
            return differ == 0;
        },
        2s, Turn))
        << "the page stayed covered (" << differ << " points, the first " << first << "): "
        << screen_.Capture(*main).Save("Tray-page-not-drawn") << " " << page.Save("Tray-page-before");
}

}  // namespace
