// A top-level window that does nothing of its own (DefWindowProc): an owner
// for what the tests register against a window (hot keys, tray icons).
#pragma once

#include <windows.h>

namespace platform_test {

inline LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Null when the class cannot be registered or the window made.
inline HWND NewWindow(const wchar_t* title = L"test window") {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"JovPlainTestWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"JovPlainTestWindow", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

}  // namespace platform_test
