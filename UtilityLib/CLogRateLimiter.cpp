/*
 * Counts lines per key in windows that begin with a key's own first line, not at fixed clock
 * times. Admit opens, advances or replaces windows and sweeps out ended ones; there is no timer,
 * so a summary waits for a later Admit or for TakeAll.
 */
#include "CLogRateLimiter.h"

#include <algorithm>
#include <chrono>

CLogRateLimiter::CLogRateLimiter(size_t burst, uint64_t windowMs, Clock clock)
    : m_burst(std::max<size_t>(burst, 1)), m_windowMs(std::max<uint64_t>(windowMs, 1)), m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        };
    }
    m_lastSweep = m_clock();
}

void CLogRateLimiter::SweepEnded(uint64_t now, std::vector<Summary>& due) {
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (now - it->second.start < m_windowMs) {
            ++it;
            continue;
        }
        if (it->second.heldBack != 0) due.push_back(Summary{it->first, it->second.heldBack, m_windowMs});
        it = m_windows.erase(it);
    }
    m_lastSweep = now;
}

bool CLogRateLimiter::Admit(const std::string& key, std::vector<Summary>& due) {
    const uint64_t now = m_clock();
    // Windows of lines that stopped coming end here, so that their counts
    // are not lost and the map does not keep them.
    if (now - m_lastSweep >= std::min<uint64_t>(m_windowMs, 1000)) SweepEnded(now, due);
    auto found = m_windows.find(key);
    if (found == m_windows.end()) {
        if (m_windows.size() >= kMaxKeys) return true;
        m_windows.emplace(key, Window{now, 1, 0});
        return true;
    }
    Window& window = found->second;
    // Still needed after the sweep, because this key's window can end between two sweeps.
    if (now - window.start >= m_windowMs) {
        if (window.heldBack != 0) due.push_back(Summary{key, window.heldBack, m_windowMs});
        window = Window{now, 1, 0};
        return true;
    }
    // The line that opened the window counted as the first, so with a burst of 20, 19 more pass
    // here and the 21st is held back.
    if (window.written < m_burst) {
        ++window.written;
        return true;
    }
    ++window.heldBack;
    return false;
}

std::vector<CLogRateLimiter::Summary> CLogRateLimiter::TakeAll() {
    std::vector<Summary> all;
    for (const auto& [key, window] : m_windows) {
        if (window.heldBack != 0) all.push_back(Summary{key, window.heldBack, m_windowMs});
    }
    m_windows.clear();
    return all;
}
