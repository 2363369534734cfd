// The headless keyboard: every key up until a test presses it.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Drives a keyboard with no hardware behind it. JovSetKeyState presses or releases a key, and
// GetKeyState and GetAsyncKeyState read it back. The two helpers split the returned SHORT into its
// down bit, 0x8000, and its toggle bit, 0x0001, casting to unsigned first so that the sign does
// not enter the test.
bool Down(SHORT state) { return (static_cast<unsigned short>(state) & 0x8000u) != 0; }
bool Toggled(SHORT state) { return (static_cast<unsigned short>(state) & 0x0001u) != 0; }

TEST(KeyboardState, KeysAreUpUntilPressedAndToggleOnEachPress) {
    EXPECT_EQ(0, GetKeyState(VK_F7));
    EXPECT_EQ(0, GetAsyncKeyState(VK_F7));

    JovSetKeyState(VK_F7, true);
    EXPECT_TRUE(Down(GetKeyState(VK_F7)));
    // Down and toggled together are 0x8001, which is -32767 as a signed 16-bit value.
    EXPECT_LT(GetKeyState(VK_F7), 0) << "callers test 'down' as a negative SHORT";
    EXPECT_TRUE(Toggled(GetKeyState(VK_F7)));
    EXPECT_EQ(static_cast<SHORT>(0x8000u), GetAsyncKeyState(VK_F7));

    // Releasing keeps the toggle; a repeated "down" is not a second press.
    JovSetKeyState(VK_F7, false);
    EXPECT_EQ(1, GetKeyState(VK_F7));
    EXPECT_EQ(0, GetAsyncKeyState(VK_F7));
    // This press turns the toggle from 1 to 0. Were the repeat below counted as well, it would be
    // 1 again.
    JovSetKeyState(VK_F7, true);
    JovSetKeyState(VK_F7, true);
    EXPECT_FALSE(Toggled(GetKeyState(VK_F7)));
    JovSetKeyState(VK_F7, false);
    EXPECT_EQ(0, GetKeyState(VK_F7));
}

TEST(KeyboardState, EitherSideMovesTheGenericModifier) {
    struct Case {
        int side;
        int generic;
    } cases[] = {{VK_LSHIFT, VK_SHIFT}, {VK_RSHIFT, VK_SHIFT}, {VK_LCONTROL, VK_CONTROL},
                 {VK_RCONTROL, VK_CONTROL}, {VK_LMENU, VK_MENU}, {VK_RMENU, VK_MENU}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        EXPECT_FALSE(Down(GetKeyState(c.generic)));
        JovSetKeyState(c.side, true);
        EXPECT_TRUE(Down(GetKeyState(c.generic)));
        EXPECT_TRUE(Down(GetAsyncKeyState(c.generic)));
        JovSetKeyState(c.side, false);
        EXPECT_FALSE(Down(GetKeyState(c.generic)));
    }
}

TEST(KeyboardState, KeysOutsideTheRangeAreIgnored) {
    // Both ends are refused: 0 and 255 as well as values outside a byte.
    for (int key : {0, -1, 255, 256, 100000}) {
        JovSetKeyState(key, true);
        EXPECT_EQ(0, GetKeyState(key)) << key;
        EXPECT_EQ(0, GetAsyncKeyState(key)) << key;
    }
}

}  // namespace
