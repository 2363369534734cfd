// The log channel's reconnect pacing, on a clock the test moves by hand.
#include "NetWorkChannel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

enum class Event { ConnectFailed, LostEarly, LostLate };

struct Step {
    Event event;
    uint64_t now;
    uint64_t nextAttempt;  // what the back-off answers
};

struct Case {
    const char* rule;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.rule; }

class ReconnectBackoff : public ::testing::TestWithParam<Case> {};

// First delay 100 ms, doubling up to 800 ms; a link that lasted 1000 ms was
// a success. "LostEarly" is a link that came up 10 ms before it was lost,
// "LostLate" one that came up 1000 ms before.
TEST_P(ReconnectBackoff, PacesAttempts) {
    CReconnectBackoff backoff(100, 800, 1000);
    for (const Step& step : GetParam().steps) {
        uint64_t next = 0;
        switch (step.event) {
        case Event::ConnectFailed: next = backoff.OnConnectFailed(step.now); break;
        case Event::LostEarly: next = backoff.OnLinkLost(step.now - 10, step.now); break;
        case Event::LostLate: next = backoff.OnLinkLost(step.now - 1000, step.now); break;
        }
        EXPECT_EQ(step.nextAttempt, next) << "at " << step.now;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReconnectBackoff,
    ::testing::Values(
        Case{"failed connects double the delay up to the longest",
             {{Event::ConnectFailed, 0, 100}, {Event::ConnectFailed, 100, 300}, {Event::ConnectFailed, 300, 700},
              {Event::ConnectFailed, 700, 1500}, {Event::ConnectFailed, 1500, 2300}, {Event::ConnectFailed, 2300, 3100}}},
        Case{"a link closed right after connecting counts as a failure",
             {{Event::LostEarly, 10, 110}, {Event::LostEarly, 200, 400}, {Event::LostEarly, 500, 900},
              {Event::LostEarly, 1000, 1800}, {Event::LostEarly, 2000, 2800}}},
        Case{"a link that lasted reconnects at once and starts the delay over",
             {{Event::ConnectFailed, 0, 100}, {Event::ConnectFailed, 100, 300}, {Event::LostLate, 5000, 5000},
              {Event::ConnectFailed, 5000, 5100}}},
        Case{"mixed failures share one delay",
             {{Event::ConnectFailed, 0, 100}, {Event::LostEarly, 150, 350}, {Event::ConnectFailed, 400, 800}}}));

TEST(ReconnectBackoffLimits, ZeroFirstDelayStillPacesAndStableMeansLasted) {
    CReconnectBackoff backoff(0, 0, 1000);
    EXPECT_EQ(11u, backoff.OnConnectFailed(10));
    EXPECT_EQ(12u, backoff.OnConnectFailed(11));
    EXPECT_FALSE(backoff.IsStable(100, 1099));
    EXPECT_TRUE(backoff.IsStable(100, 1100));
    // A clock read before the link came up is no lasting link.
    EXPECT_FALSE(backoff.IsStable(100, 50));
}

}  // namespace
