// The headless screen (metrics, work area, monitors, the JOV_SCREEN_SIZE
// override) and the system cursors.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

// Sets JOV_SCREEN_SIZE (or removes it) for one test and puts back what was
// there before.
class ScreenSizeOverride {
public:
    // Copies the old value into a string before the environment changes, because the pointer from
    // getenv may not survive setenv. A null value removes the variable.
    explicit ScreenSizeOverride(const char* value) {
        if (const char* old = std::getenv(kName)) previous_ = old;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    // Nested overrides unwind in reverse order, so an inner one gives back the value of the outer
    // one.
    ~ScreenSizeOverride() {
        if (previous_)
            setenv(kName, previous_->c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    static constexpr const char* kName = "JOV_SCREEN_SIZE";
    // Empty when the variable was not set, which differs from being set to an empty string: the
    // first is undone with unsetenv, the second with setenv.
    std::optional<std::string> previous_;
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the class on the first call and hands out the same name afterwards, so a test can use
// it without caring who came first.
LPCWSTR PlainClass() {
    static LPCWSTR name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"UserScreenTestWindow";
        RegisterClassExW(&wc);
        return L"UserScreenTestWindow";
    }();
    return name;
}

// workHeight is what the task bar leaves of the height. It takes 40 rows, so 1080 gives 1040,
// while a screen only 30 high keeps all 30.
struct ScreenCase {
    const char* value;  // JOV_SCREEN_SIZE, null for unset
    int width, height, workHeight;
};

TEST(UserScreen, MetricsWorkAreaAndMonitorFollowTheSizeReadAtEachCall) {
    // The accepted sizes run up to 32767 on each side, and either case of the separating x is
    // read. One bad part discards the whole value: in 32768x720 the valid height is not used
    // either.
    const ScreenCase cases[] = {
        {nullptr, 1920, 1080, 1040},
        {"1280x720", 1280, 720, 680},
        {"800X600", 800, 600, 560},
        {"3840x2160", 3840, 2160, 2120},
        {"640x30", 640, 30, 30},  // too short for a task bar
        {"32767x32767", 32767, 32767, 32727},
        // Values that do not parse leave the default screen.
        {"", 1920, 1080, 1040},
        {"abc", 1920, 1080, 1040},
        {"1280", 1920, 1080, 1040},
        {"1280x", 1920, 1080, 1040},
        {"x720", 1920, 1080, 1040},
        {"0x720", 1920, 1080, 1040},
        {"-1280x720", 1920, 1080, 1040},
        {"1280x720x2", 1920, 1080, 1040},
        {"1280 x 720", 1920, 1080, 1040},
        {"32768x720", 1920, 1080, 1040},
        {"99999999999x720", 1920, 1080, 1040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Lives for one row, so each row starts from the environment the test found. No window or
        // monitor is rebuilt in between, which shows that the size is read again by each call.
        ScreenSizeOverride size(c.value);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
        EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), c.height);
        EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
        EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), c.workHeight);
        EXPECT_EQ(GetSystemMetrics(SM_CXMAXIMIZED), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYMAXIMIZED), c.workHeight);
        EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);

        // Starts at -1 on each side so that a call that succeeds without writing the rectangle is
        // noticed.
        RECT work{-1, -1, -1, -1};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
        EXPECT_TRUE(SameRect(work, RECT{0, 0, c.width, c.workHeight}));

        // With MONITOR_DEFAULTTONULL the handle proves that the point is on the screen, and (0, 0)
        // is on it at every size in the table.
        HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
        ASSERT_NE(monitor, nullptr);
        MONITORINFO info{};
        // GetMonitorInfoW reads cbSize to learn which structure it was given, so it has to be set
        // before the call.
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
        EXPECT_TRUE(SameRect(info.rcMonitor, RECT{0, 0, c.width, c.height}));
        EXPECT_TRUE(SameRect(info.rcWork, work));
        EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    }
}

TEST(UserScreen, FramelessWindowsHaveNoFrameMetricsAndUnknownIndexesAreZero) {
    // Caption, borders and menu have no size here, and an index that is not known gives the same
    // 0, so a caller cannot tell the two apart by the result.
    for (int index : {SM_CYCAPTION, SM_CXBORDER, SM_CYBORDER, SM_CXFRAME, SM_CYFRAME, SM_CXFIXEDFRAME,
                      SM_CYFIXEDFRAME, SM_CYMENU, -1, 9999}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(GetSystemMetrics(index), 0);
    }
    EXPECT_GT(GetSystemMetrics(SM_CXICON), 0);
    EXPECT_GT(GetSystemMetrics(SM_CXSMICON), 0);
    EXPECT_LT(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CXICON));
}

TEST(UserScreen, SystemParametersInfoRefusesWhatItCannotAnswer) {
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Four different non-zero values, so that any write by the refused call would show.
    RECT untouched{1, 2, 3, 4};
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(0x0031 /* an action this subset does not have */, 0, &untouched, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(SameRect(untouched, RECT{1, 2, 3, 4}));
}

TEST(UserScreen, MonitorOfAWindowDependsOnWhereItIsAndOnTheFlags) {
    // Removes any size set from outside: the coordinates below count on the default 1920x1080,
    // where a window from x 1500 to 1700 is on the screen.
    ScreenSizeOverride size(nullptr);
    HWND hwnd = CreateWindowExW(0, PlainClass(), L"", WS_POPUP, 1500, 100, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    HMONITOR primary = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), primary);
    {
        // Once the screen is narrower than the window's left edge, it is off it.
        ScreenSizeOverride smaller("1280x720");
        EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), nullptr);
        // The other two flags ask for a fallback, and with one monitor the nearest and the primary
        // are the same.
        EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), primary);
        EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), primary);
    }
    // Partly on the screen is on it.
    ASSERT_TRUE(MoveWindow(hwnd, -150, -50, 200, 100, FALSE));
    // The window now covers -150 to 50 across and -50 to 50 down, so a 50 by 50 corner of it is
    // visible.
    EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), primary);
    // Its right edge is -200 + 200 = 0. Right edges are exclusive, so no pixel is shared with a
    // screen that starts at 0.
    ASSERT_TRUE(MoveWindow(hwnd, -200, 0, 200, 100, FALSE));  // touches the edge only
    EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), nullptr);
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), nullptr);
    // A destroyed window is treated like one that is off the screen: null without a fallback, the
    // primary monitor with one.
    EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), primary);

    // The last pixel of a 1920x1080 screen is (1919, 1079). One column further is outside.
    EXPECT_EQ(MonitorFromPoint(POINT{1919, 1079}, MONITOR_DEFAULTTONULL), primary);
    EXPECT_EQ(MonitorFromPoint(POINT{1920, 0}, MONITOR_DEFAULTTONULL), nullptr);
    RECT off{2000, 0, 2100, 100};
    EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(nullptr, MONITOR_DEFAULTTONULL), nullptr);
}

TEST(UserScreen, MonitorInfoChecksItsArguments) {
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    // MONITORINFOEXW extends MONITORINFO, and its larger cbSize is what asks for the device name
    // to be filled in.
    MONITORINFOEXW ex{};
    ex.cbSize = sizeof ex;
    ASSERT_TRUE(GetMonitorInfoW(monitor, &ex));
    EXPECT_EQ(std::wstring(ex.szDevice), L"\\\\.\\DISPLAY1");
    EXPECT_EQ(ex.dwFlags, MONITORINFOF_PRIMARY);

    MONITORINFO info{};
    // One byte more than the plain structure matches neither accepted size.
    info.cbSize = sizeof info + 1;
    SetLastError(0);
    EXPECT_FALSE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetMonitorInfoW(monitor, nullptr));
    info.cbSize = sizeof info;
    SetLastError(0);
    // cbSize is right again, so the handle is the one thing left to refuse.
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1234)), &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &info));
}

// ---- cursors -----------------------------------------------------------------------

TEST(UserCursor, SystemCursorsAreSharedAndDistinct) {
    LPCWSTR ids[] = {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_HAND, IDC_SIZEWE,
                     IDC_SIZENS, IDC_SIZEALL, IDC_NO, IDC_APPSTARTING, IDC_HELP};
    std::vector<HCURSOR> seen;
    for (LPCWSTR id : ids) {
        HCURSOR cursor = LoadCursorW(nullptr, id);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(LoadCursorW(nullptr, id), cursor);  // the same shared handle each time
        // Compares with the cursors of all earlier ids, so two ids sharing a handle would fail.
        for (HCURSOR other : seen) EXPECT_NE(cursor, other);
        seen.push_back(cursor);
    }
    // Only the system's cursors exist.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));
    // Each row breaks one condition: a module instead of null, two numbers that name no system
    // cursor, and a name given as a string.
    struct Bad {
        HINSTANCE instance;
        LPCWSTR name;
    } bad[] = {{module, IDC_ARROW},
               {nullptr, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32517))},
               {nullptr, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(0))},
               {nullptr, L"arrow"}};
    for (const auto& b : bad) {
        SetLastError(0);
        EXPECT_EQ(LoadCursorW(b.instance, b.name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    }
}

TEST(UserCursor, SetCursorReturnsThePreviousOneOfTheCallingThread) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // Whatever cursor this thread has now, possibly none, is put back at the end.
    HCURSOR start = GetCursor();
    EXPECT_EQ(SetCursor(arrow), start);
    EXPECT_EQ(SetCursor(hand), arrow);
    EXPECT_EQ(GetCursor(), hand);

    // Another thread has its own: it starts with none and its change stays there.
    HCURSOR otherInitial = arrow, otherAfter = nullptr;
    std::thread other([&] {
        otherInitial = GetCursor();
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        otherAfter = GetCursor();
    });
    other.join();
    // The variable began as the arrow, so null here was really read by the other thread.
    EXPECT_EQ(otherInitial, nullptr);
    EXPECT_EQ(otherAfter, LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(GetCursor(), hand);

    // A handle that is not a cursor is refused and changes nothing.
    SetLastError(0);
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x1235))), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
    EXPECT_EQ(GetCursor(), hand);
    // Null is accepted and the previous cursor comes back, whereas the refused handle above gave
    // null and an error.
    EXPECT_EQ(SetCursor(nullptr), hand);  // hiding the cursor is allowed
    EXPECT_EQ(GetCursor(), nullptr);
    SetCursor(start);
}

}  // namespace
