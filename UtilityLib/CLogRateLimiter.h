// Keeps a flood of one log line from filling the disk: each kind of line
// (its key: where it is logged from) may be written `burst` times per
// window; later ones of the same window are held back and counted, and the
// count is handed out as a summary once the window is over.
//
// Not thread-safe: the file it guards serialises its calls. The clock is
// steady milliseconds, injectable so that tests do not wait for windows.
#pragma once

#include "UtilityExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class UTILITY_API CLogRateLimiter {
public:
    using Clock = std::function<uint64_t()>;
    struct Summary {
        std::string key;
        uint64_t heldBack = 0;
        uint64_t windowMs = 0;
    };

    static constexpr size_t kDefaultBurst = 20;
    static constexpr uint64_t kDefaultWindowMs = 60000;
    // Kinds of line followed at once; lines of further kinds pass untracked.
    static constexpr size_t kMaxKeys = 1024;

    // An empty clock reads the steady clock.
    explicit CLogRateLimiter(size_t burst = kDefaultBurst, uint64_t windowMs = kDefaultWindowMs, Clock clock = {});

    // Whether a line of `key` is written now. `due` receives the summaries
    // of windows that are over with lines held back (this key's and, now
    // and then, any other's), to be written before the line.
    bool Admit(const std::string& key, std::vector<Summary>& due);
    // The summaries of every window with lines held back, over or not; the
    // counts start again from nothing.
    std::vector<Summary> TakeAll();

private:
    struct Window {
        uint64_t start = 0;
        size_t written = 0;
        uint64_t heldBack = 0;
    };

    void SweepEnded(uint64_t now, std::vector<Summary>& due);

    size_t m_burst;
    uint64_t m_windowMs;
    Clock m_clock;
    std::unordered_map<std::string, Window> m_windows;
    uint64_t m_lastSweep = 0;
};
