// Cross-thread PostMessage/SendMessage round trips and CMessageLoopWin task
// throughput. Run: build/bench-bin/MessagingBench
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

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

}  // namespace

BENCHMARK_MAIN();
