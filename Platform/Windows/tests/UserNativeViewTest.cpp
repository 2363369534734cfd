// Without a desktop no child window shows a widget of another layer, and no
// thread is the desktop's: the callers keep to their headless path.
#include <windows.h>
#include <NativeView.h>

#include "PlainWindow.h"

#include <gtest/gtest.h>

namespace {

TEST(UserNativeViewTest, HeadlessNoWindowShowsAWidgetAndNoThreadIsTheDesktops) {
    HWND top = platform_test::NewWindow(L"native view owner");
    ASSERT_NE(top, nullptr);
    HWND child = CreateWindowExW(0, L"JovPlainTestWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(JovOnDesktopThread());
    // Headless the widget is never looked at: any pointer will do.
    int notAWidget = 0;
    EXPECT_FALSE(JovAttachNativeView(child, &notAWidget));
    JovDetachNativeView(child);
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(child));
}

}  // namespace
