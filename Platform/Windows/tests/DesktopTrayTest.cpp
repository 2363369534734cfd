// The tray icon on a desktop: a StatusNotifier host of the test's own (a
// minimal watcher on the test's session bus) sees the item an icon makes,
// reads its title and status over D-Bus, and clicks it as a panel would; the
// icon's callback message must reach the owner window as it does on Windows.
#include <windows.h>

#include "PlainWindow.h"

#include "PlatformNotice.h"
#include "ShellAPI.h"
#include "VirtualDisplay.h"
#include "StatusNotifierWatcher.h"
#include "WaitFor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// GTK's accessibility bridge would start the a11y bus and its registry on the
// test's private session bus, slowly: nothing here reads them.
const bool kNoAccessibilityBus = ::setenv("NO_AT_BRIDGE", "1", 0) == 0;

constexpr UINT kCallback = WM_USER + 102;
constexpr UINT kIconId = 100;

// One turn of the default main context, where the item and the watcher live.
void Turn() {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

// Generous: under a full parallel test run the session bus answers slowly.
bool Until(const std::function<bool()>& done) { return jov::testing::WaitUntil(done, 30s, Turn); }

HWND NewWindow() { return platform_test::NewWindow(L"tray owner"); }

NOTIFYICONDATAW IconData(HWND owner, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kCallback;
    std::wcsncpy(data.szTip, tip, 127);
    return data;
}

class DesktopTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(host_.Ready()) << "the test's StatusNotifier watcher could not take its name";
        window_ = NewWindow();
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override {
        if (window_) {
            NOTIFYICONDATAW data = IconData(window_, L"");
            Shell_NotifyIconW(NIM_DELETE, &data);
            DestroyWindow(window_);
        }
        MSG drop{};
        while (PeekMessageW(&drop, nullptr, kCallback, kCallback, PM_REMOVE)) {
        }
    }

    // The item the icon registered with the host.
    bool AddIcon(const wchar_t* tip, jov::testing::StatusNotifierWatcher::Item& item) {
        NOTIFYICONDATAW data = IconData(window_, tip);
        if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
        if (!Until([&] { return !host_.Items().empty(); })) return false;
        item = host_.Items().back();
        return true;
    }

    // The mouse messages (lParam) of the icon's callbacks now waiting, in order.
    std::vector<LPARAM> Callbacks() {
        std::vector<LPARAM> seen;
        MSG message{};
        while (PeekMessageW(&message, window_, kCallback, kCallback, PM_REMOVE)) seen.push_back(message.lParam);
        return seen;
    }

    jov::testing::StatusNotifierWatcher host_;
    HWND window_ = nullptr;
};

TEST_F(DesktopTrayTest, TheItemCarriesTheTipAndFollowsModifyAndDelete) {
    jov::testing::StatusNotifierWatcher::Item item;
    ASSERT_TRUE(AddIcon(L"JOV Games", item));
    EXPECT_EQ("JOV Games", host_.Property(item, "Title"));
    EXPECT_EQ("Active", host_.Property(item, "Status"));
    EXPECT_FALSE(host_.Property(item, "IconName").empty());

    NOTIFYICONDATAW data = IconData(window_, L"Updating 40%");
    data.uFlags = NIF_TIP | NIF_STATE;
    data.dwState = NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(Until([&] { return host_.Property(item, "Title") == "Updating 40%"; }));
    EXPECT_EQ("Passive", host_.Property(item, "Status"));
    // The tray's model is what it was headless.
    ASSERT_EQ(1u, JovTrayIcons().size());
    EXPECT_EQ(L"Updating 40%", JovTrayIcons()[0].tip);

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(Until([&] { return host_.Property(item, "Title").empty(); })) << "the item is still on the bus";
    EXPECT_TRUE(JovTrayIcons().empty());
}

struct ClickCase {
    const char* name;
    UINT version;        // NIM_SETVERSION before the click; 0 for none
    const char* action;  // "open" (first menu item), "menu" (second), "middle" (SecondaryActivate)
    std::vector<UINT> expected;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class DesktopTrayClickTest : public DesktopTrayTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DesktopTrayClickTest, AClickOnTheItemReachesTheOwnerAsOnWindows) {
    const ClickCase& click = GetParam();
    jov::testing::StatusNotifierWatcher::Item item;
    ASSERT_TRUE(AddIcon(L"JOV Games", item));
    if (click.version != 0) {
        NOTIFYICONDATAW data = IconData(window_, L"JOV Games");
        data.uVersion = click.version;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));
    }
    std::vector<std::pair<int, std::string>> entries;
    ASSERT_TRUE(Until([&] { return (entries = host_.MenuItems(item)).size() == 2; }));
    EXPECT_EQ("JOV Games", entries[0].second);

    if (std::string(click.action) == "middle")
        ASSERT_TRUE(host_.SecondaryActivate(item));
    else
        ASSERT_TRUE(host_.ClickMenuItem(item, entries[std::string(click.action) == "open" ? 0 : 1].first));

    std::vector<LPARAM> seen;
    ASSERT_TRUE(Until([&] {
        for (LPARAM lParam : Callbacks()) seen.push_back(lParam);
        return seen.size() >= click.expected.size();
    }));
    std::vector<UINT> mouse;
    for (LPARAM lParam : seen) {
        if (click.version >= NOTIFYICON_VERSION_4) {
            EXPECT_EQ(kIconId, HIWORD(lParam));
            mouse.push_back(LOWORD(lParam));
        } else {
            mouse.push_back(static_cast<UINT>(lParam));
        }
    }
    EXPECT_EQ(click.expected, mouse);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, DesktopTrayClickTest,
    ::testing::Values(
        ClickCase{"OpenItemIsADoubleClick", 0, "open",
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        ClickCase{"MenuItemIsARightClick", 0, "menu", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        ClickCase{"MiddleButtonOpensLikeTheFirstItem", 0, "middle",
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        ClickCase{"VersionFourRightClickAddsTheContextMenu", NOTIFYICON_VERSION_4, "menu",
                  {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}}),
    [](const auto& info) { return std::string(info.param.name); });

std::mutex noticesLock;
std::vector<std::string> notices;

// Without a host on the bus the icon is still the model's, and the program's
// log is told once why nothing shows.
TEST(DesktopTrayWithoutHostTest, TheIconIsKeptAndTheMissingHostIsSaidOnce) {
    JOV_REQUIRE_DISPLAY();
    SetPlatformNoticeHandler([](const char* text) {
        std::lock_guard<std::mutex> guard(noticesLock);
        notices.emplace_back(text);
    });
    HWND window = NewWindow();
    ASSERT_NE(nullptr, window);
    for (UINT id : {1u, 2u}) {
        NOTIFYICONDATAW data = IconData(window, L"JOV Games");
        data.uID = id;
        EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    }
    EXPECT_EQ(2u, JovTrayIcons().size());
    SetPlatformNoticeHandler(nullptr);
    {
        std::lock_guard<std::mutex> guard(noticesLock);
        size_t said = 0;
        for (const std::string& text : notices) said += text.find("no StatusNotifier host") != std::string::npos;
        EXPECT_EQ(1u, said);
    }
    for (UINT id : {1u, 2u}) {
        NOTIFYICONDATAW data = IconData(window, L"");
        data.uID = id;
        EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    }
    DestroyWindow(window);
}

}  // namespace
