// Hot keys on an X display: a key pressed through the X server reaches the
// registering window as WM_HOTKEY whatever the lock keys, a released key no
// longer does, and another program's claim on a combination refuses ours.
#include <windows.h>

#include "PlainWindow.h"

#include "PeerProcess.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;

HWND NewWindow() { return platform_test::NewWindow(L"hot keys"); }

class DesktopHotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        window_ = NewWindow();
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override {
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        MSG drop{};
        while (PeekMessageW(&drop, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
        }
    }

    // The next WM_HOTKEY of the window, as it comes from the X server.
    bool NextHotKey(MSG& message) {
        return jov::testing::WaitUntil(
            [&] { return PeekMessageW(&message, window_, WM_HOTKEY, WM_HOTKEY, PM_REMOVE) != FALSE; }, 10s);
    }

    HWND window_ = nullptr;
    jov::testing::XTestInput input_;
};

struct LockCase {
    const char* name;
    const char* lockKey;  // toggled on before the press and off after; empty: none
};

void PrintTo(const LockCase& lock, std::ostream* out) { *out << lock.name; }

class DesktopHotKeyLockTest : public DesktopHotKeyTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(DesktopHotKeyLockTest, APressReachesTheWindowWithIdModifiersAndKey) {
    const LockCase& lock = GetParam();
    ASSERT_TRUE(RegisterHotKey(window_, 31, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'K')) << GetLastError();
    if (*lock.lockKey) {
        ASSERT_TRUE(input_.Key(lock.lockKey)) << input_.Error();
    }
    ASSERT_TRUE(input_.Key("ctrl+alt+k")) << input_.Error();
    if (*lock.lockKey) {
        ASSERT_TRUE(input_.Key(lock.lockKey)) << input_.Error();
    }

    MSG message{};
    ASSERT_TRUE(NextHotKey(message));
    EXPECT_EQ(31u, message.wParam);
    EXPECT_EQ(MAKELPARAM(MOD_CONTROL | MOD_ALT, 'K'), message.lParam);
    EXPECT_TRUE(UnregisterHotKey(window_, 31));
}

INSTANTIATE_TEST_SUITE_P(Locks, DesktopHotKeyLockTest,
                         ::testing::Values(LockCase{"NoLock", ""}, LockCase{"CapsLock", "Caps_Lock"},
                                           LockCase{"NumLock", "Num_Lock"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopHotKeyTest, OnlyTheExactCombinationStillRegisteredArrives) {
    ASSERT_TRUE(RegisterHotKey(window_, 1, MOD_CONTROL | MOD_SHIFT, VK_F7));
    ASSERT_TRUE(RegisterHotKey(window_, 2, MOD_ALT, 'J'));
    ASSERT_TRUE(UnregisterHotKey(window_, 1));

    // The released key, and the kept key under other modifiers, go by; the
    // kept combination that follows is the first to arrive.
    ASSERT_TRUE(input_.Key("ctrl+shift+F7")) << input_.Error();
    ASSERT_TRUE(input_.Key("ctrl+alt+j")) << input_.Error();
    ASSERT_TRUE(input_.Key("alt+j")) << input_.Error();
    MSG message{};
    ASSERT_TRUE(NextHotKey(message));
    EXPECT_EQ(2u, message.wParam);
    EXPECT_EQ(MAKELPARAM(MOD_ALT, 'J'), message.lParam);
    EXPECT_FALSE(PeekMessageW(&message, window_, WM_HOTKEY, WM_HOTKEY, PM_REMOVE));
}

TEST_F(DesktopHotKeyTest, AKeyOfADestroyedWindowIsFreeForTheNextOwner) {
    ASSERT_TRUE(RegisterHotKey(window_, 5, MOD_CONTROL, VK_F9));
    ASSERT_TRUE(DestroyWindow(window_));
    window_ = NewWindow();
    ASSERT_TRUE(RegisterHotKey(window_, 6, MOD_CONTROL, VK_F9)) << GetLastError();
    ASSERT_TRUE(input_.Key("ctrl+F9")) << input_.Error();
    MSG message{};
    ASSERT_TRUE(NextHotKey(message));
    EXPECT_EQ(6u, message.wParam);
    EXPECT_TRUE(UnregisterHotKey(window_, 6));
}

TEST_F(DesktopHotKeyTest, AnotherProgramsGrabRefusesTheCombinationUntilItEnds) {
    const UINT modifiers = MOD_CONTROL | MOD_ALT;
    peer_process::Peer peer("PlatformWindowsPeer",
                            {"hotkey", std::to_string(modifiers), std::to_string('Q'), "ready", "hold"});
    ASSERT_EQ("hotkey 1 0", peer.ReadLine());
    ASSERT_EQ("ready", peer.ReadLine());

    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(window_, 9, modifiers, 'Q'));
    EXPECT_EQ(static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED), GetLastError());
    // The refusal left nothing behind in this process either.
    EXPECT_FALSE(JovFindHotKey(modifiers, 'Q', nullptr, nullptr));

    peer.CloseInput();
    ASSERT_NE(peer_process::Peer::kStillRunning, peer.Wait(std::chrono::seconds(10)));
    // The X server drops a client's grabs when it goes.
    EXPECT_TRUE(jov::testing::WaitUntil([&] { return RegisterHotKey(window_, 9, modifiers, 'Q') != FALSE; }, 10s));
    ASSERT_TRUE(input_.Key("ctrl+alt+q")) << input_.Error();
    MSG message{};
    ASSERT_TRUE(NextHotKey(message));
    EXPECT_EQ(9u, message.wParam);
}

}  // namespace
