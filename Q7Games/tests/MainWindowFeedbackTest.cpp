// The main menu's "feedback" command opens the feedback window over the
// main window, once: a second command brings the open one forward.
#include "GamesMainWindow/CAttitudeBackWindow.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "MainWindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Browser::CAttitudeBackWindow;
using jov::client::testing::MainWindowFixture;

class MainWindowFeedbackTest : public MainWindowFixture {
protected:
    void TearDown() override {
        if (HWND feedback = FindWindowW(CAttitudeBackWindow::kClassName, nullptr)) DestroyWindow(feedback);
        MainWindowFixture::TearDown();
    }
};

TEST_F(MainWindowFeedbackTest, TheFeedbackMenuItemOpensOneFeedbackWindowOwnedByTheMainWindow) {
    ASSERT_NE(nullptr, Open());
    HWND main = Hwnd();

    SendMessageW(main, 1125, 2, 0);
    HWND feedback = FindWindowW(CAttitudeBackWindow::kClassName, nullptr);
    ASSERT_NE(nullptr, feedback);
    EXPECT_EQ(main, GetWindow(feedback, GW_OWNER));
    EXPECT_TRUE(IsWindowVisible(feedback));

    // From the tray too; still the one window.
    SendMessageW(main, 1125, 2, 1);
    int count = 0;
    EnumWindows(
        [](HWND hwnd, LPARAM counter) {
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            if (std::wstring(cls) == CAttitudeBackWindow::kClassName) ++*reinterpret_cast<int*>(counter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(1, count);
}

}  // namespace
