// Whether a window test can run: a display it may draw on and act on. Tests
// that need one are registered to run under their own virtual X server
// (jov_test(... DISPLAY)); when xvfb-run is not installed the wrapper says so
// and the test is skipped with that reason. Without the wrapper (a test
// program started by hand) there must be an X display, else the test fails
// and says how to run it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace jov::testing {

class VirtualDisplay {
public:
    enum class State { Ready, Skip, Fail };
    struct Verdict {
        State state;
        std::string reason;
    };
    static Verdict Check();
};

}  // namespace jov::testing

// First statement of a window test: skips or fails it with the reason when
// there is no display to use.
#define JOV_REQUIRE_DISPLAY()                                                                   \
    do {                                                                                        \
        const auto jovDisplayStatus = ::jov::testing::VirtualDisplay::Check();                  \
        if (jovDisplayStatus.state == ::jov::testing::VirtualDisplay::State::Skip)              \
            GTEST_SKIP() << jovDisplayStatus.reason;                                            \
        if (jovDisplayStatus.state == ::jov::testing::VirtualDisplay::State::Fail)              \
            FAIL() << jovDisplayStatus.reason;                                                  \
    } while (false)
