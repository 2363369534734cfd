// Test support for modal windows: the test's thread runs the modal loop
// while a second thread acts on the window as a user would. A window still
// up long after the driver finished is closed, so that a fault fails the
// test instead of hanging it.
#pragma once

#include "UIlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace jov::testing {

// Runs `showModal` on this thread and `drive` on a thread of its own. When
// `showModal` has not returned 30 s after `drive` did, the top-level window
// of class `className` is closed and the test fails.
inline void ShowModalAndDrive(const wchar_t* className, const std::function<void()>& showModal,
                              const std::function<void()>& drive) {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread driver([&] {
        if (drive) drive();
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return returned; })) return;
        lock.unlock();
        ADD_FAILURE() << "the modal window did not close";
        if (HWND window = DuiLib::CUIAutomation::FindTopWindow(className, nullptr, 0))
            DuiLib::CUIAutomation::Close(window);
    });
    showModal();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_all();
    driver.join();
}

}  // namespace jov::testing
