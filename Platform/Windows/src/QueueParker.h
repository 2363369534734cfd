// How the owner of a message queue waits for it, and how other threads wake
// it.
//
// A hand-off between two busy threads (a cross-thread send and its reply, a
// stream of sends to one window) costs two trips through the kernel's
// scheduler when each side parks at once. Here the waiting side first spins
// for a few tens of microseconds where a message is expected soon, and a
// waker skips the wake-up call while the other side spins, so a busy
// hand-off never enters the kernel. "Expected soon" is narrow: the owner
// waits for the reply to its own cross-thread send, or it handled a message
// sent from another thread moments ago. Any other wait parks at once, so an
// idle thread burns nothing.
//
// A spinner must not take a processor from the thread it waits for: nobody
// spins while the machine has more runnable threads than processors (the
// scheduler would also make a spinning thread wait its turn, slower than a
// parked one that it wakes), and how long a waiter spins follows what its
// last waits took, so spins that would not have been long enough shrink to
// nothing and short waits bring them back.
//
// The policy (Spin) is apart from the parking, so a waiter that blocks
// somewhere else (an event loop's poll) applies it the same way: Spin, then
// BeginPark / block / EndPark, with the wakers waking it whenever Signal
// says the owner is parked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform_user {

class QueueParker {
public:
    using Clock = std::chrono::steady_clock;

    // The longest a waiter spins before it parks.
    static constexpr auto kSpinLimit = std::chrono::microseconds(80);
    // How long after handling a message sent by another thread the owner
    // still expects the next one soon.
    static constexpr auto kBusyWindow = std::chrono::milliseconds(1);
    // Shorter spins than this are not worth starting.
    static constexpr auto kSpinFloor = std::chrono::microseconds(1);

    // One pause of a spin loop: the other hyperthread gets the core, and
    // leaving the loop does not stall on a memory-order violation.
    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield" ::: "memory");
#endif
    }

    // ---- wakers (any thread, with the queue's lock held) ----
    // Records a change; true when the owner is parked and must be woken
    // (call Wake after unlocking, so it does not wake into a held lock).
    bool Signal() {
        word_.fetch_add(1);
        if (!parked_.load()) return false;
        // When the change came, for the owner to learn how long it waited.
        int64_t none = 0;
        signalledAt_.compare_exchange_strong(none, Clock::now().time_since_epoch().count(),
                                             std::memory_order_relaxed);
        return true;
    }
    // Wakes the owner from Park.
    void Wake();

    // ---- the owner ----
    // The change count, read with the queue's lock held before waiting.
    uint32_t Seen() const { return word_.load(); }
    // The owner handled a message another thread sent.
    void NoteHandOff() { lastHandOff_ = Clock::now(); }
    // Starts a wait: spins while a change after `seen` is expected soon, as
    // long as the last waits say is worth it (at most kSpinLimit, never past
    // `deadline`). True when the change came; false at once when nothing is
    // expected or no processor is to spare.
    bool Spin(uint32_t seen, bool replyExpected, const Clock::time_point* deadline);
    // Blocks on the change count until a change after `seen`, the deadline
    // or a spurious wake-up.
    void Park(uint32_t seen, const Clock::time_point* deadline);
    // For a waiter that blocks elsewhere: marks the owner parked; false when
    // a change after `seen` came meanwhile: then do not block (nor call
    // EndPark). A change that came just as the spin ended teaches nothing
    // about how long waits are, for every kind of waiter alike.
    bool BeginPark(uint32_t seen) {
        signalledAt_.store(0, std::memory_order_relaxed);
        parked_.store(true);
        if (word_.load() == seen) return true;
        parked_.store(false);
        learning_ = false;
        return false;
    }
    // After the block that followed a BeginPark that returned true.
    void EndPark();
    // Takes the queue's lock after a spin that saw the change: the waker
    // signalled with it held and lets go of it in a moment, and blocking on
    // it would cost both sides the trip into the kernel the spin saved.
    template <class Lock>
    static void LockAfterSpin(Lock& lock) {
        for (int i = 0; i < 64; ++i) {
            if (lock.try_lock()) return;
            Relax();
        }
        lock.lock();
    }

private:
    // Bumped by every change the owner may be waiting for. With parked_, a
    // pair in which each side writes its own and reads the other's
    // (sequentially consistent): either the owner sees the change or the
    // waker sees it parked. On a line of its own: a spinning owner reads it
    // while wakers write the queue beside it.
    alignas(64) std::atomic<uint32_t> word_{0};
    std::atomic<bool> parked_{false};
    // When the first change reached the parked owner (steady-clock ticks; 0:
    // none yet).
    std::atomic<int64_t> signalledAt_{0};

    // Learns from a wait that took `waited` (max: it ended without a change).
    void Learn(Clock::duration waited);

    // The owner's alone.
    Clock::time_point lastHandOff_{};
    // How long the next spin may last.
    Clock::duration spinBudget_ = kSpinLimit;
    // The current wait's start, when it expected a change soon (else the
    // wait teaches nothing).
    Clock::time_point waitStart_{};
    bool learning_ = false;
};

}  // namespace platform_user
