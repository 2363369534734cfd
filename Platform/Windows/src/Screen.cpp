// The headless screen: one monitor whose size comes from JOV_SCREEN_SIZE
// ("WxH") when it is set and valid, 1920x1080 otherwise, read at every call
// so that tests (and a session that changes it) see the new size at once.
#include "WinBase.h"
#include "DisplayBackend.h"
#include "WinUser.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr int kTaskBarHeight = 40;  // kept free at the bottom of the work area
constexpr int kMaxSide = 32767;     // coordinates must fit the 16-bit halves of an LPARAM

struct Screen {
    int width;
    int height;
};

bool ParseSide(const char* begin, const char* end, int& out) {
    if (begin == end) return false;
    auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end && out >= 1 && out <= kMaxSide;
}

Screen CurrentScreen() {
    RECT monitor{};
    if (platform_display::ProcessBackend().Monitor(&monitor, nullptr))
        return Screen{monitor.right - monitor.left, monitor.bottom - monitor.top};
    Screen screen{kDefaultWidth, kDefaultHeight};
    const char* value = std::getenv("JOV_SCREEN_SIZE");
    if (value == nullptr) return screen;
    const char* end = value + std::strlen(value);
    const char* x = std::find_if(value, end, [](char c) { return c == 'x' || c == 'X'; });
    int w = 0, h = 0;
    if (x != end && ParseSide(value, x, w) && ParseSide(x + 1, end, h)) screen = Screen{w, h};
    return screen;
}

RECT ScreenRect(const Screen& s) { return RECT{0, 0, s.width, s.height}; }

RECT WorkArea(const Screen& s) {
    RECT work{};
    if (platform_display::ProcessBackend().Monitor(nullptr, &work)) return work;
    // A screen too short for a task bar keeps all of its height.
    int bottom = s.height > kTaskBarHeight ? s.height - kTaskBarHeight : s.height;
    return RECT{0, 0, s.width, bottom};
}

HMONITOR const kMonitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x00B00001));

bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

HMONITOR ByFlags(bool onScreen, DWORD flags) {
    if (onScreen) return kMonitor;
    return flags == MONITOR_DEFAULTTONULL ? nullptr : kMonitor;  // the only one is nearest and primary
}

// An empty rectangle is on the screen when its corner is.
bool OnScreen(const RECT& r) {
    RECT screen = ScreenRect(CurrentScreen());
    if (r.left >= r.right || r.top >= r.bottom) return Contains(screen, POINT{r.left, r.top});
    return Intersects(screen, r);
}

}  // namespace

int GetSystemMetrics(int index) {
    Screen s = CurrentScreen();
    RECT work = WorkArea(s);
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return s.width;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return s.height;
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
            return 0;
        // No frame and no caption: full screen and maximized are the work area.
        case SM_CXFULLSCREEN:
        case SM_CXMAXIMIZED:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
        case SM_CYMAXIMIZED:
            return work.bottom - work.top;
        case SM_CYCAPTION:
        case SM_CXBORDER:
        case SM_CYBORDER:
        case SM_CXFIXEDFRAME:
        case SM_CYFIXEDFRAME:
        case SM_CXSIZEFRAME:
        case SM_CYSIZEFRAME:
        case SM_CYMENU:
        case SM_CXSIZE:
        case SM_CYSIZE:
        case SM_CXMIN:  // a window may be any size down to empty
        case SM_CYMIN:
            return 0;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_MOUSEPRESENT:
        case SM_CMONITORS:
        case SM_SAMEDISPLAYFORMAT:
            return 1;
        case SM_CMOUSEBUTTONS:
            return 3;
        case SM_SWAPBUTTON:
        case SM_REMOTESESSION:
            return 0;
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    (void)uiParam;
    (void)winIni;
    if (action != SPI_GETWORKAREA) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (pvParam == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<RECT*>(pvParam) = WorkArea(CurrentScreen());
    return TRUE;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r{};
    bool onScreen = GetWindowRect(hwnd, &r) && OnScreen(r);
    return ByFlags(onScreen, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    return ByFlags(Contains(ScreenRect(CurrentScreen()), pt), flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    return ByFlags(rect != nullptr && OnScreen(*rect), flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (monitor != kMonitor || info == nullptr ||
        (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastError(monitor != kMonitor ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Screen s = CurrentScreen();
    info->rcMonitor = ScreenRect(s);
    info->rcWork = WorkArea(s);
    info->dwFlags = MONITORINFOF_PRIMARY;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = static_cast<MONITORINFOEXW*>(info);
        std::wcsncpy(ex->szDevice, L"\\\\.\\DISPLAY1", CCHDEVICENAME - 1);
        ex->szDevice[CCHDEVICENAME - 1] = L'\0';
    }
    return TRUE;
}
