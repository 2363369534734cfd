// The log channel's knobs and its reconnect pacing.
//
// Every started server has one channel thread that owns the link: it
// connects, sends the heartbeat and the queued packets, and reconnects with
// a back-off while the server is away. Callers only queue packets.
//
// Delivery is at least once: the log server acknowledges nothing, and a
// server that closes the link drops whatever it had not read yet. So a
// packet stays in the backlog after it is written until the link has stayed
// up for deliveryGrace past its write; a link lost before then sends it again
// on the next one (a line may arrive twice, none is lost). A link the
// channel drops itself, because the server stopped taking data, is not one
// the server ended: what was written on it still reaches the server as it
// reads on, and is not sent again (a slow server would otherwise hold the
// channel in a loop of resends). The backlog's bounds cover the kept
// packets too; a packet pushed out by them before it was safe counts as
// dropped.
#pragma once

#include "windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct NetWorkChannelOptions {
    // "1\n" goes out right after every connect and then every period.
    DWORD heartbeatPeriod = 60000;
    // One connect attempt, and one blocked write, wait at most this long.
    DWORD connectWait = 3000;
    DWORD writeWait = 3000;
    // How long StartNetWork waits for the first attempt to tell how it went.
    DWORD startWait = 500;
    // Reconnect pacing: the first delay, doubling up to the longest.
    DWORD backoffFirst = 100;
    DWORD backoffMost = 30000;
    // A link that stayed up this long counted as a success: the delay starts
    // over and a later loss reconnects at once.
    DWORD stableAfter = 10000;
    // Packets waiting for the link or for their grace to pass; past either
    // bound the oldest are dropped.
    size_t queuePackets = 1000;
    size_t queueBytes = 4u << 20;
    // How long the link must stay up after a packet was written before the
    // packet is taken as delivered.
    DWORD deliveryGrace = 1000;
};

// When the next connect attempt may start. Times are milliseconds of a
// steady clock the caller reads, so the pacing is tested without waiting.
class CReconnectBackoff {
public:
    CReconnectBackoff(uint64_t first, uint64_t most, uint64_t stableAfter)
        : m_first(std::max<uint64_t>(first, 1)),
          m_most(std::max(most, m_first)),
          m_stableAfter(stableAfter),
          m_delay(m_first) {}

    // A connect attempt failed at `now`: the time of the next one.
    uint64_t OnConnectFailed(uint64_t now) { return now + Grow(); }

    // A link that came up at `upSince` was lost at `now`. A link that lasted
    // was a success: start over and reconnect at once. One that dropped
    // early (a server that closes right after accepting) counts as a
    // failure, or such a server would draw a reconnect storm.
    uint64_t OnLinkLost(uint64_t upSince, uint64_t now) {
        if (now >= upSince && now - upSince >= m_stableAfter) {
            m_delay = m_first;
            return now;
        }
        return now + Grow();
    }

    // True once a link that came up at `upSince` counts as a success at
    // `now`; the delay then starts over.
    bool IsStable(uint64_t upSince, uint64_t now) const { return now >= upSince && now - upSince >= m_stableAfter; }
    void Reset() { m_delay = m_first; }
    uint64_t CurrentDelay() const { return m_delay; }

private:
    uint64_t Grow() {
        const uint64_t delay = m_delay;
        m_delay = std::min(m_delay * 2, m_most);
        return delay;
    }

    const uint64_t m_first;
    const uint64_t m_most;
    const uint64_t m_stableAfter;
    uint64_t m_delay;
};
