// Waiting for an effect a test caused (a window appearing, a pixel turning,
// a notification arriving): the condition is looked at again and again until
// it holds or the time is up. `turn` runs between looks: one turn of the
// caller's own event loop when the windows are the test thread's (so they
// get their events), else a short pause while another thread or process
// does the work. Never a fixed sleep standing in for an order.
#pragma once

#include <chrono>
#include <functional>

namespace jov::testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& turn = {});

}  // namespace jov::testing
