// Cross-thread PostMessage/SendMessage round trips and CMessageLoopWin task
// throughput. Run: build/bench-bin/MessagingBench
//
// The floor a round trip between two threads cannot beat is measured in the
// same run: the same ping-pong with nothing but a mutex and a condition
// variable (what any hand-written hand-off costs), with a bare futex word,
// and with a futex word whose waiter spins briefly before it parks (the
// floor of the message queues' own wait). After the table, each round trip
// is printed beside those floors with the ratios.
#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CMessageLoopWin.h"
#include "windows.h"

namespace {

constexpr UINT kEcho = WM_USER + 1;
constexpr UINT kPing = WM_USER + 2;
constexpr UINT kPong = WM_USER + 3;

LRESULT CALLBACK UiProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kEcho) return static_cast<LRESULT>(wParam + 1);
    if (msg == kPing) {
        ::PostThreadMessageW(static_cast<DWORD>(wParam), kPong, 0, 0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A UI thread with one window and a message loop, plus an optional
// CMessageLoopWin built on it.
class UiThread {
public:
    explicit UiThread(bool withTaskLoop) {
        std::promise<void> ready;
        m_thread = std::thread([&, withTaskLoop] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = UiProc;
            wc.lpszClassName = L"BenchUiWindow";
            ::RegisterClassExW(&wc);
            m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"bench", 0, 0, 0, 1, 1, nullptr, nullptr,
                                       nullptr, nullptr);
            if (withTaskLoop) m_loop = std::make_unique<CMessageLoopWin>();
            m_threadId = ::GetCurrentThreadId();
            ready.set_value();
            MSG msg;
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
            m_loop.reset();
            ::DestroyWindow(m_hwnd);
        });
        ready.get_future().wait();
    }
    ~UiThread() {
        ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND hwnd() const { return m_hwnd; }
    CMessageLoopWin& loop() { return *m_loop; }

private:
    std::thread m_thread;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    std::unique_ptr<CMessageLoopWin> m_loop;
};

void BM_SendMessageCrossThread(benchmark::State& state) {
    UiThread ui(false);
    WPARAM n = 0;
    for (auto _ : state) {
        LRESULT r = ::SendMessageW(ui.hwnd(), kEcho, n, 0);
        benchmark::DoNotOptimize(r);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessageCrossThread)->UseRealTime();

void BM_PostMessageRoundTrip(benchmark::State& state) {
    UiThread ui(false);
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
    const WPARAM self = ::GetCurrentThreadId();
    for (auto _ : state) {
        ::PostMessageW(ui.hwnd(), kPing, self, 0);
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != kPong) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMessageRoundTrip)->UseRealTime();

void BM_PostTaskThroughput(benchmark::State& state) {
    UiThread ui(true);
    const int batch = static_cast<int>(state.range(0));
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran = 0;
        for (int i = 0; i < batch; ++i) ui.loop().PostTask(nullptr, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        // The last task answers once everything before it has run (FIFO).
        ui.loop().SendTask(nullptr, [] { return 0; }).get();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["tasks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostTaskThroughput)->Arg(1000)->UseRealTime();

// ---- the floor: two threads handing a turn back and forth ----------------------

// The peer thread answers each request, as the window's thread does.
void BM_RawCondVarPingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t asked = 0, answered = 0;
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return stop || asked != answered; });
            if (stop) return;
            answered = asked;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        ++asked;
        cv.notify_all();
        cv.wait(lock, [&] { return answered == asked; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cv.notify_all();
    peer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawCondVarPingPong)->UseRealTime();

long Futex(std::atomic<uint32_t>& word, int op, uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

// One futex word per direction; an odd value is a request, even its answer.
void BM_RawFutexPingPong(benchmark::State& state) {
    std::atomic<uint32_t> turn{0};
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        uint32_t seen = 0;
        for (;;) {
            uint32_t now = turn.load(std::memory_order_acquire);
            if (now == seen || (now & 1) == 0) {
                if (stop.load()) return;
                Futex(turn, FUTEX_WAIT_PRIVATE, now);
                continue;
            }
            seen = now + 1;
            turn.store(seen, std::memory_order_release);
            Futex(turn, FUTEX_WAKE_PRIVATE, 1);
        }
    });
    uint32_t value = 0;
    for (auto _ : state) {
        turn.store(++value, std::memory_order_release);
        Futex(turn, FUTEX_WAKE_PRIVATE, 1);
        ++value;
        for (uint32_t now; (now = turn.load(std::memory_order_acquire)) != value;) Futex(turn, FUTEX_WAIT_PRIVATE, now);
    }
    stop = true;
    turn.fetch_add(2);
    Futex(turn, FUTEX_WAKE_PRIVATE, 1);
    peer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawFutexPingPong)->UseRealTime();

// The same turns with a waiter that spins first (with a pause instruction,
// up to 80 us, as the message queues do) and parks on the futex only then:
// the floor of a hand-off between two busy threads.
void SpinThenWait(std::atomic<uint32_t>& turn, uint32_t now, std::atomic<bool>* parked) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(80);
    for (int i = 0;; ++i) {
        if (turn.load(std::memory_order_acquire) != now) return;
        __builtin_ia32_pause();
        if ((i & 15) == 15 && std::chrono::steady_clock::now() >= until) break;
    }
    parked->store(true);
    if (turn.load() == now) Futex(turn, FUTEX_WAIT_PRIVATE, now);
    parked->store(false);
}

void Hand(std::atomic<uint32_t>& turn, uint32_t value, std::atomic<bool>& otherParked) {
    turn.store(value);
    if (otherParked.load()) Futex(turn, FUTEX_WAKE_PRIVATE, 1);
}

void BM_RawSpinPingPong(benchmark::State& state) {
    std::atomic<uint32_t> turn{0};
    std::atomic<bool> stop{false}, peerParked{false}, selfParked{false};
    std::thread peer([&] {
        uint32_t seen = 0;
        for (;;) {
            uint32_t now = turn.load(std::memory_order_acquire);
            if (now == seen || (now & 1) == 0) {
                if (stop.load()) return;
                SpinThenWait(turn, now, &peerParked);
                continue;
            }
            seen = now + 1;
            Hand(turn, seen, selfParked);
        }
    });
    uint32_t value = 0;
    for (auto _ : state) {
        Hand(turn, ++value, peerParked);
        ++value;
        for (uint32_t now; (now = turn.load(std::memory_order_acquire)) != value;) SpinThenWait(turn, now, &selfParked);
    }
    stop = true;
    turn.fetch_add(2);
    Futex(turn, FUTEX_WAKE_PRIVATE, 1);
    peer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSpinPingPong)->UseRealTime();

// Prints the table as usual and keeps each benchmark's time per iteration:
// the median of its repetitions (one run's time without repetitions).
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    KeepingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                single[name] = run.GetAdjustedRealTime();
        }
    }
    // Nanoseconds (the default unit); 0 when it did not run.
    double Nanos(const std::string& name) const {
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        if (auto it = single.find(name); it != single.end()) return it->second;
        return 0.0;
    }

private:
    std::map<std::string, double> medians, single;
};

}  // namespace

int main(int argc, char** argv) {
    // Unless told otherwise: five repetitions of each benchmark in random
    // order, so that ours and the floor see the same load on a busy machine.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) repetitionsGiven = true;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    if (!repetitionsGiven) args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double condvar = reporter.Nanos("BM_RawCondVarPingPong");
    const double futex = reporter.Nanos("BM_RawFutexPingPong");
    const double spin = reporter.Nanos("BM_RawSpinPingPong");
    std::printf("\nround trip between two threads, microseconds (median), beside the raw floor of the same run:\n");
    std::printf("  %-28s %8s %22s %22s %22s\n", "", "ours", "condvar ping-pong", "futex ping-pong",
                "spin+futex ping-pong");
    for (const char* name : {"BM_SendMessageCrossThread", "BM_PostMessageRoundTrip"}) {
        const double ours = reporter.Nanos(name);
        if (ours == 0.0) continue;
        std::printf("  %-28s %8.2f", name + 3, ours / 1000.0);
        for (double floor : {condvar, futex, spin}) {
            if (floor > 0.0)
                std::printf(" %12.2f (ours x%4.2f)", floor / 1000.0, ours / floor);
            else
                std::printf(" %22s", "-");
        }
        std::printf("\n");
    }
    return 0;
}
