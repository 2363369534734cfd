// Hot keys: one owner per combination, WM_HOTKEY to that owner when a test
// presses it, and nothing left of a window that is gone.
#include <windows.h>

#include "PlainWindow.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

HWND NewWindow() { return platform_test::NewWindow(L"hot keys"); }

// The WM_HOTKEY waiting in this thread's queue for `hwnd`, if any.
bool TakeHotKey(HWND hwnd, MSG& out) { return PeekMessageW(&out, hwnd, WM_HOTKEY, WM_HOTKEY, PM_REMOVE) != FALSE; }

// Gives each test a fresh window on the test's own thread. The thread's message queue is shared by
// all tests, so leftovers are cleared at the end.
class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = NewWindow();
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override {
        // One test destroys window_ itself, hence the IsWindow check.
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        MSG drop{};
        // A null window filter takes the WM_HOTKEY messages of every window of this thread and
        // those posted to the thread itself.
        while (PeekMessageW(&drop, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
        }
    }
    HWND window_ = nullptr;
};

TEST_F(HotKeyTest, APressedCombinationReachesItsWindowWithIdModifiersAndKey) {
    // MOD_NOREPEAT says how the key behaves and is not part of the combination: the lookup below
    // finds the key without it.
    ASSERT_TRUE(RegisterHotKey(window_, 1524, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'A'));
    HWND owner = nullptr;
    int id = 0;
    ASSERT_TRUE(JovFindHotKey(MOD_CONTROL | MOD_ALT, 'A', &owner, &id));
    EXPECT_EQ(window_, owner);
    EXPECT_EQ(1524, id);

    // Another combination, even one modifier off, is nobody's.
    EXPECT_FALSE(JovPressHotKey(MOD_CONTROL, 'A'));
    EXPECT_FALSE(JovPressHotKey(MOD_CONTROL | MOD_ALT, 'B'));
    MSG message{};
    // A press that matches nothing must not leave a message either.
    EXPECT_FALSE(TakeHotKey(window_, message));

    ASSERT_TRUE(JovPressHotKey(MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'A'));
    ASSERT_TRUE(TakeHotKey(window_, message));
    EXPECT_EQ(static_cast<WPARAM>(1524), message.wParam);
    // lParam packs the modifiers in its low word and the key in its high word. MOD_NOREPEAT is
    // missing from it, although both the registration and the press carried it.
    EXPECT_EQ(MOD_CONTROL | MOD_ALT, LOWORD(message.lParam));
    EXPECT_EQ(static_cast<WORD>('A'), HIWORD(message.lParam));

    ASSERT_TRUE(UnregisterHotKey(window_, 1524));
    EXPECT_FALSE(JovPressHotKey(MOD_CONTROL | MOD_ALT, 'A'));
    EXPECT_FALSE(UnregisterHotKey(window_, 1524));
    EXPECT_EQ(static_cast<DWORD>(ERROR_HOTKEY_NOT_REGISTERED), GetLastError());
}

// The combination is held until its owner lets it go or its window goes;
// then anyone may take it.
TEST_F(HotKeyTest, ASecondRegistrationOfACombinationFailsUntilTheFirstIsGone) {
    HWND other = NewWindow();
    ASSERT_NE(nullptr, other);
    ASSERT_TRUE(RegisterHotKey(window_, 1, MOD_ALT, 'Q'));

    // All four ask for Alt+Q again. Even the same window with the same id is refused rather than
    // replacing its first registration.
    const struct {
        const char* name;
        HWND window;
        int id;
        UINT modifiers;
    } conflicts[] = {
        {"another window", other, 7, MOD_ALT},
        {"the same window and id", window_, 1, MOD_ALT},
        {"the thread", nullptr, 2, MOD_ALT},
        {"the same keys without repeats", other, 3, MOD_ALT | MOD_NOREPEAT},
    };
    for (const auto& c : conflicts) {
        SCOPED_TRACE(c.name);
        // Cleared so that the error of the case before cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(RegisterHotKey(c.window, c.id, c.modifiers, 'Q'));
        EXPECT_EQ(static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED), GetLastError());
    }
    // Other modifiers make another combination.
    EXPECT_TRUE(RegisterHotKey(other, 8, MOD_ALT | MOD_SHIFT, 'Q'));

    // No UnregisterHotKey here: destroying the window alone has to free the combination.
    ASSERT_TRUE(DestroyWindow(window_));
    EXPECT_FALSE(JovPressHotKey(MOD_ALT, 'Q'));
    // A new id, so the 9 in the message proves that the press reached this registration and not
    // the old one.
    ASSERT_TRUE(RegisterHotKey(other, 9, MOD_ALT, 'Q'));
    ASSERT_TRUE(JovPressHotKey(MOD_ALT, 'Q'));
    MSG message{};
    ASSERT_TRUE(TakeHotKey(other, message));
    EXPECT_EQ(static_cast<WPARAM>(9), message.wParam);
    DestroyWindow(other);
    // Destroying `other` released its second combination too. The out pointers may be null when
    // only the answer matters.
    EXPECT_FALSE(JovFindHotKey(MOD_ALT | MOD_SHIFT, 'Q', nullptr, nullptr));
}

TEST_F(HotKeyTest, BadArgumentsAndAnotherThreadsWindowAreRefused) {
    const struct {
        const char* name;
        HWND window;
        UINT modifiers;
        UINT key;
        DWORD error;
    } cases[] = {
        {"unknown modifier", window_, 0x0100, 'A', ERROR_INVALID_PARAMETER},
        {"no key", window_, MOD_ALT, 0, ERROR_INVALID_PARAMETER},
        {"key out of range", window_, MOD_ALT, 300, ERROR_INVALID_PARAMETER},
        {"not a window", reinterpret_cast<HWND>(static_cast<intptr_t>(0x7FFFFF01)), MOD_ALT, 'A',
         ERROR_INVALID_WINDOW_HANDLE},
    };
    // Each row is wrong in one way only, so the expected error belongs to that argument.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(RegisterHotKey(c.window, 1, c.modifiers, c.key));
        EXPECT_EQ(c.error, GetLastError());
    }

    // A window belongs to its thread: another thread cannot give it keys.
    DWORD error = 0;
    // Starts as TRUE, so the check below passes only if the thread really got a refusal.
    BOOL registered = TRUE;
    std::thread other([&] {
        registered = RegisterHotKey(window_, 1, MOD_ALT, 'W');
        // The last error is kept per thread, so it has to be read here and not after the join.
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(registered);
    EXPECT_EQ(static_cast<DWORD>(ERROR_WINDOW_OF_OTHER_THREAD), error);
}

// A thread's own key (no window) arrives in that thread's queue.
TEST_F(HotKeyTest, AThreadsOwnKeyIsPostedToTheThread) {
    // Two latches fix the order: the key is registered before it is pressed, and the owner starts
    // waiting for the message only after the press. The message therefore has to stay in the queue
    // in between.
    std::latch registered(1);
    std::latch pressed(1);
    MSG received{};
    BOOL got = FALSE;
    std::thread owner([&] {
        MSG prime{};
        // Windows gives a thread its queue on its first message call, and a post to a thread
        // without one fails.
        PeekMessageW(&prime, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
        const BOOL ok = RegisterHotKey(nullptr, 5, MOD_SHIFT, VK_F9);
        registered.count_down();
        pressed.wait();
        // Skipped after a failed registration, since no message would come and the join would
        // never return.
        if (ok) got = GetMessageW(&received, nullptr, WM_HOTKEY, WM_HOTKEY);
        UnregisterHotKey(nullptr, 5);
    });
    registered.wait();
    const BOOL delivered = JovPressHotKey(MOD_SHIFT, VK_F9);
    pressed.count_down();
    owner.join();
    ASSERT_TRUE(delivered);
    ASSERT_TRUE(got);
    // No window is named in the message, so a DispatchMessageW would reach no procedure; the
    // thread's own loop has to pick it out.
    EXPECT_EQ(nullptr, received.hwnd);
    EXPECT_EQ(static_cast<WPARAM>(5), received.wParam);
    EXPECT_FALSE(JovFindHotKey(MOD_SHIFT, VK_F9, nullptr, nullptr));
}

// A thread's own key is held only while the thread lives.
TEST_F(HotKeyTest, AThreadsOwnKeyGoesWithTheThread) {
    BOOL registered = FALSE;
    // The thread ends without unregistering, so only its end can release the key.
    std::thread owner([&] { registered = RegisterHotKey(nullptr, 6, MOD_CONTROL, VK_F8); });
    owner.join();
    ASSERT_TRUE(registered);
    EXPECT_FALSE(JovFindHotKey(MOD_CONTROL, VK_F8, nullptr, nullptr));
    EXPECT_FALSE(JovPressHotKey(MOD_CONTROL, VK_F8));
    // The same combination and id are free again, now for a window of another thread.
    EXPECT_TRUE(RegisterHotKey(window_, 6, MOD_CONTROL, VK_F8));
}

}  // namespace
