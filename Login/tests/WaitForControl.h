// Waits until a control of a framework window is in the state a test waits
// for (each read is a round trip through the window's thread). The bound
// only keeps a fault from hanging the test.
#pragma once

#include <UIlib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace jov::testing {

inline bool WaitForControl(HWND window, const wchar_t* name,
                           const std::function<bool(const DuiLib::CUIAutomation::ControlState&)>& ok) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (ok(DuiLib::CUIAutomation::GetState(window, name))) return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace jov::testing
