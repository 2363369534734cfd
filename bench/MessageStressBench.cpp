// How long a posted message waits on a UI thread that many threads send to.
// Run: build/bench-bin/MessageStressBench [seconds per case]   (3 unless given)
//
// N threads (0, 1, 4, 8, 16) send to a window of the UI thread as fast as it
// answers, while two threads post to the same window every 500 us, each post
// stamped with its time. The window's procedure notes how long each post
// waited in the queue. Each row prints the sends per second (all senders
// together), the longest and the 99th-percentile wait of a post and the posts
// the queue refused (full); the row with no senders is the floor the others
// stand beside. Posts must not starve behind sends: sent messages go first,
// but a waiting post is handed out after the sends that were already waiting.
//
// With a display (DISPLAY set, e.g. under `xvfb-run -a`), the cases run twice,
// each half in a process of its own: with the UI thread on the desktop (its
// waits run the toolkit's loop) and headless (JOV_HEADLESS=1, futex waits).
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "windows.h"

extern char** environ;

namespace {

constexpr UINT kEcho = WM_APP + 1;
constexpr UINT kStamp = WM_APP + 2;  // lParam: the time it was posted (steady clock, ns)
constexpr UINT kEnd = WM_APP + 3;
constexpr int kPosters = 2;
constexpr auto kPostPeriod = std::chrono::microseconds(500);

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The UI thread's alone.
std::vector<int64_t> g_waits;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kEcho:
            return static_cast<LRESULT>(wParam + 1);
        case kStamp:
            g_waits.push_back(NowNs() - static_cast<int64_t>(lParam));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

struct Row {
    int senders = 0;
    double sendsPerSecond = 0;
    size_t posts = 0;
    double longestMs = 0;
    double p99Ms = 0;
    long refused = 0;
};

Row RunCase(HWND hwnd, int senders, double seconds) {
    g_waits.clear();
    g_waits.reserve(static_cast<size_t>(seconds * 1e6 / 500.0 * kPosters) + 1024);
    std::atomic<bool> stop{false};
    std::atomic<long> sends{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i) {
        threads.emplace_back([&] {
            long mine = 0;
            WPARAM n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                if (SendMessageW(hwnd, kEcho, n, 0) == static_cast<LRESULT>(n + 1)) ++mine;
                ++n;
            }
            sends.fetch_add(mine);
        });
    }
    for (int i = 0; i < kPosters; ++i) {
        threads.emplace_back([&, i] {
            // Paced on an absolute schedule, so a late post does not push the next ones back.
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            next.tv_nsec += i * 250000L;  // the two posters interleave
            while (!stop.load(std::memory_order_relaxed)) {
                next.tv_nsec += std::chrono::duration_cast<std::chrono::nanoseconds>(kPostPeriod).count();
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                if (!PostMessageW(hwnd, kStamp, 0, static_cast<LPARAM>(NowNs()))) refused.fetch_add(1);
            }
        });
    }
    const auto start = Clock::now();
    std::thread control([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto& t : threads) t.join();
        // After every stamped post: the loop below has handled them all when it sees this.
        while (!PostMessageW(hwnd, kEnd, 0, 0)) std::this_thread::yield();
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kEnd) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    control.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Row row;
    row.senders = senders;
    row.sendsPerSecond = static_cast<double>(sends.load()) / std::min(elapsed, seconds);
    row.posts = g_waits.size();
    row.refused = refused.load();
    if (!g_waits.empty()) {
        std::vector<int64_t> sorted = g_waits;
        std::sort(sorted.begin(), sorted.end());
        row.longestMs = static_cast<double>(sorted.back()) / 1e6;
        row.p99Ms = static_cast<double>(sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)]) / 1e6;
    }
    return row;
}

int RunMode(const char* mode, double seconds) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"MessageStressBench";
    RegisterClassExW(&wc);
    // Shown, so that on a display it is a window of the desktop's UI thread.
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"MessageStressBench", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64,
                                nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    for (int senders : {0, 1, 4, 8, 16}) {
        const Row row = RunCase(hwnd, senders, seconds);
        std::printf("  %-9s %7d %14.0f %9zu %15.2f %11.2f %9ld\n", mode, row.senders, row.sendsPerSecond, row.posts,
                    row.longestMs, row.p99Ms, row.refused);
        std::fflush(stdout);
    }
    DestroyWindow(hwnd);
    return 0;
}

int Spawn(const char* self, const char* mode, const std::string& seconds, bool headless) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "JOV_HEADLESS=", 13) != 0) env.emplace_back(*e);
    if (headless) env.emplace_back("JOV_HEADLESS=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string modeArg = std::string("--mode=") + mode;
    std::string secondsArg = seconds;
    char* argv[] = {const_cast<char*>(self), modeArg.data(), secondsArg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = nullptr;
    std::string seconds = "3";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mode=", 7) == 0)
            mode = argv[i] + 7;
        else
            seconds = argv[i];
    }
    const double duration = std::max(0.2, std::atof(seconds.c_str()));
    if (mode) return RunMode(mode, duration);

    std::printf("posts every %lld us from %d threads to a UI-thread window while N threads send to it, %.1f s a case:\n",
                static_cast<long long>(kPostPeriod.count()), kPosters, duration);
    std::printf("  %-9s %7s %14s %9s %15s %11s %9s\n", "UI thread", "senders", "sends/s", "posts", "longest wait ms",
                "p99 wait ms", "refused");
    std::fflush(stdout);  // before the children write below it
    const char* display = std::getenv("DISPLAY");
    int failed = 0;
    if (display && *display)
        failed |= Spawn(argv[0], "display", seconds, false);
    else
        std::printf("  (no DISPLAY: the desktop half is skipped; run it under xvfb-run -a)\n");
    failed |= Spawn(argv[0], "headless", seconds, true);
    std::printf("goal: the longest wait under 50 ms with 16 senders and no refusal; the 0-sender row is the floor\n");
    return failed;
}
