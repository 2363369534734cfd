// The main menu's "feedback" command opens the feedback window over the
// main window, once: a second command brings the open one forward.
#include "GamesMainWindow/CAttitudeBackWindow.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "SubWindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Browser::CAttitudeBackWindow;
using Browser::CGamesManagerWindow;
using Browser::CMainWindow;
using jov::client::testing::SubWindowTest;
using jov::client::testing::WaitFor;

class HoldingOwner : public CMainWindow::Delegate {
public:
    CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
    void OnWindowDestroyed(CMainWindow* window) override {
        if (held.get() == window) held = nullptr;
    }
    CefRefPtr<CMainWindow> held;
};

class MainWindowFeedbackTest : public SubWindowTest {
protected:
    void TearDown() override {
        if (HWND feedback = FindWindowW(CAttitudeBackWindow::kClassName, nullptr)) DestroyWindow(feedback);
        if (window_ && window_->GetHWND() && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
        owner_.held = nullptr;
        window_ = nullptr;
        MSG quit{};
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        SubWindowTest::TearDown();
    }

    HoldingOwner owner_;
    CefRefPtr<CGamesManagerWindow> window_;
};

TEST_F(MainWindowFeedbackTest, TheFeedbackMenuItemOpensOneFeedbackWindowOwnedByTheMainWindow) {
    window_ = new CGamesManagerWindow(&registry_);
    owner_.held = window_.get();
    window_->Init(&owner_, false, false, CefRect(0, 0, 1000, 700), CefBrowserSettings(), L"about:blank");
    ASSERT_TRUE(WaitFor([&] { return window_->GetBrowserId() != 0; }));
    HWND main = window_->GetHWND();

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
