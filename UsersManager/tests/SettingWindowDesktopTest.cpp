// The settings window on a display, its shortcut edits typed into through
// the X server as a person types: the keys reach the window's key filter
// through the message queue, so a combination is captured, shown and
// stored, a key alone gets Alt, and Backspace clears the edit.
#include "SettingWindowTestSupport.h"

#include "ScreenRect.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace jov::testing;
using namespace jov::testing::settingwindow;
using namespace std::chrono_literals;

class SettingWindowOnDisplay : public SettingWindow {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        SettingWindow::SetUp();
    }

    // Where a control of the window is on the screen.
    static ScreenRect ControlOnScreen(HWND window, const wchar_t* name) {
        RECT pos{};
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI& pm) {
                      CControlUI* control = pm.FindControl(name);
                      if (control == nullptr) return false;
                      pos = control->GetPos();
                      return true;
                  }));
        RECT frame{};
        GetWindowRect(window, &frame);
        return ScreenRect{frame.left + pos.left, frame.top + pos.top, pos.right - pos.left, pos.bottom - pos.top};
    }

    // A real click in the middle of a control.
    void ClickOn(HWND window, const wchar_t* name) {
        const ScreenRect at = ControlOnScreen(window, name);
        ASSERT_TRUE(input_.MoveTo(at.x + at.width / 2, at.y + at.height / 2)) << input_.Error();
        ASSERT_TRUE(input_.Click()) << input_.Error();
    }

    // From the driving thread: the condition, looked at until it holds.
    static bool Eventually(const std::function<bool()>& done) {
        return WaitUntil(done, 5s, [] { std::this_thread::sleep_for(10ms); });
    }

    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

    // How many pixels of two pictures of one place differ.
    static int Differing(const Screenshot& a, const Screenshot& b) {
        int count = 0;
        for (int y = 0; y < a.Rect().height; ++y)
            for (int x = 0; x < a.Rect().width; ++x)
                if (!a.Pixel(x, y).Near(b.Pixel(x, y), 8)) ++count;
        return count;
    }

    XScreen screen_;
    XTestInput input_;
};

TEST_F(SettingWindowOnDisplay, ShortcutsTypedIntoTheBossKeyEditAreCapturedShownAndStored) {
    Open([&](HWND window) {
        ASSERT_TRUE(Eventually([&] { return screen_.FindWindow("Setting").has_value(); }))
            << "the settings window never showed";
        ClickOn(window, L"fastoptbtn");
        ASSERT_TRUE(Eventually([&] { return Auto::GetState(window, L"bosskeyedit").visible; }))
            << "the shortcuts page never showed";
        ClickOn(window, L"bosskeyedit");
        ASSERT_TRUE(Eventually([&] { return Auto::GetState(window, L"bosskeyedit").focused; }))
            << "the click did not focus the edit";
        const ScreenRect edit = ControlOnScreen(window, L"bosskeyedit");
        const Screenshot before = screen_.Capture(edit);

        const struct {
            const char* keys;
            const wchar_t* shown;
        } cases[] = {
            {"ctrl+alt+k", L"Ctrl+Alt+K"},
            {"F8", L"Alt+F8"},  // a key alone gets Alt
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.keys);
            ASSERT_TRUE(input_.Key(c.keys)) << input_.Error();
            EXPECT_TRUE(Eventually([&] { return Auto::GetState(window, L"bosskeyedit").text == c.shown; }))
                << "the edit shows " << Narrow(Auto::GetState(window, L"bosskeyedit").text);
            EXPECT_TRUE(Eventually([&] { return std::wstring(Stored().BossKey) == c.shown; }))
                << "stored: " << Narrow(Stored().BossKey);
            EXPECT_TRUE(Auto::GetState(window, L"fastsavestate").visible) << "not shown as saved";
        }
        // What the edit shows on the screen changed with it.
        EXPECT_TRUE(Eventually([&] { return Differing(screen_.Capture(edit), before) > 20; }))
            << "the edit looks as it did before the keys";

        ASSERT_TRUE(input_.Key("BackSpace")) << input_.Error();
        EXPECT_TRUE(Eventually([&] { return Auto::GetState(window, L"bosskeyedit").text.empty(); }))
            << "the edit shows " << Narrow(Auto::GetState(window, L"bosskeyedit").text);
        EXPECT_STREQ(L"Alt+F8", Stored().BossKey) << "clearing stores nothing";
        screen_.Capture(ControlOnScreen(window, L"bosskeyeditrow")).Save("SettingWindow-bosskey-cleared");
        EXPECT_EQ(Auto::Result::Done, Auto::Close(window));
    });
}

}  // namespace
