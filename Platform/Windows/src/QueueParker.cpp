#include "QueueParker.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <thread>

namespace platform_user {

namespace {

// On one processor the thread a spinner waits for cannot run meanwhile.
bool SpinningCanHelp() {
    static const bool can = std::thread::hardware_concurrency() > 1;
    return can;
}

// How often the machine's load is looked at.
constexpr auto kLoadLookPeriod = std::chrono::milliseconds(10);

// Whether the machine has a processor to spare for a spinner: no more
// runnable threads (ours included) than processors. Looked at every
// kLoadLookPeriod at most, by whichever thread asks first.
bool ProcessorsToSpare(QueueParker::Clock::time_point now) {
    static const int processors = static_cast<int>(std::thread::hardware_concurrency());
    static const int loadFile = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    static std::atomic<QueueParker::Clock::rep> nextLook{0};
    static std::atomic<bool> spare{true};
    const auto ticks = now.time_since_epoch().count();
    auto due = nextLook.load(std::memory_order_relaxed);
    if (loadFile < 0 || ticks < due ||
        !nextLook.compare_exchange_strong(
            due, ticks + std::chrono::duration_cast<QueueParker::Clock::duration>(kLoadLookPeriod).count(),
            std::memory_order_relaxed)) {
        return spare.load(std::memory_order_relaxed);
    }
    // "0.52 0.58 0.59 3/567 12345": runnable threads / all threads.
    char text[128];
    const ssize_t got = ::pread(loadFile, text, sizeof text - 1, 0);
    int running = 0;
    if (got > 0) {
        text[got] = '\0';
        if (std::sscanf(text, "%*s %*s %*s %d/", &running) == 1)
            spare.store(running <= processors, std::memory_order_relaxed);
    }
    return spare.load(std::memory_order_relaxed);
}

uint32_t* Address(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

}  // namespace

void QueueParker::Wake() {
    ::syscall(SYS_futex, Address(word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool QueueParker::Spin(uint32_t seen, bool replyExpected, const Clock::time_point* deadline) {
    learning_ = false;
    if (!SpinningCanHelp()) return false;
    const Clock::time_point now = Clock::now();
    if (!replyExpected && now - lastHandOff_ > kBusyWindow) return false;
    if (!ProcessorsToSpare(now)) return false;
    learning_ = true;
    waitStart_ = now;
    if (spinBudget_ < kSpinFloor) return false;
    Clock::time_point until = now + spinBudget_;
    if (deadline && *deadline < until) until = *deadline;
    for (;;) {
        // The clock is read between rounds of pauses, not at every one.
        for (int i = 0; i < 16; ++i) {
            if (word_.load(std::memory_order_relaxed) != seen) {
                Learn(Clock::now() - waitStart_);
                return true;
            }
            Relax();
        }
        if (Clock::now() >= until) return false;
    }
}

void QueueParker::EndPark() {
    parked_.store(false);
    if (!learning_) return;
    learning_ = false;
    const int64_t at = signalledAt_.load(std::memory_order_relaxed);
    Learn(at != 0 ? Clock::time_point(Clock::duration(at)) - waitStart_ : Clock::duration::max());
}

void QueueParker::Learn(Clock::duration waited) {
    if (waited <= kSpinLimit) {
        // Twice the last wait: a little longer ones are caught too.
        spinBudget_ = std::min<Clock::duration>(kSpinLimit, std::max<Clock::duration>(spinBudget_, 2 * waited));
    } else {
        spinBudget_ /= 2;
    }
}

void QueueParker::Park(uint32_t seen, const Clock::time_point* deadline) {
    if (!BeginPark(seen)) return;
    if (deadline) {
        auto since = deadline->time_since_epoch();
        if (since.count() < 0) since = Clock::duration::zero();
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
        timespec at{static_cast<time_t>(secs.count()),
                    static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())};
        // steady_clock is CLOCK_MONOTONIC, the clock FUTEX_WAIT_BITSET measures in.
        ::syscall(SYS_futex, Address(word_), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
    } else {
        ::syscall(SYS_futex, Address(word_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
    EndPark();
}

}  // namespace platform_user
