// The real client's tray icon on a desktop: a StatusNotifier watcher of the
// test's own (on the test's private session bus) sees the item the client's
// main window makes; the item's menu stands for the mouse, so "Menu" is the
// right click after which the client shows its own tray menu at the
// pointer, and its "Exit" item, clicked through the X server, ends the
// client.
#include "CSettings.h"
#include "ClientProcess.h"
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
#include <memory>
#include <optional>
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
    }
    void TearDown() override {
        client_.reset();
        standIn_.Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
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
    ASSERT_TRUE(WaitForWindow("JOVGames").has_value()) << "no main window; its output: " << root_ << "/JOVClient.out";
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
    screen_.Capture(*menu).Save("Tray-menu");

    // "Exit" (TrayMenu.xml: settings, clear cache, about, a separator, exit;
    // 30 pixels each).
    ASSERT_TRUE(input_.MoveTo(menu->x + menu->width / 2, menu->y + 3 * 30 + 1 + 15)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(client_->WaitForExit(60s)) << "the client did not exit";
    const int status = client_->WaitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
