// The client on a display, as a person feels it:
//
// 1. First paint of the login window after process start: the client
//    (against an in-process stand-in, "-CanNotAutoLogin", so the login
//    window waits) is spawned, and the X server is polled for the window
//    "JOVLogin" being shown (mapped) and for its title bar's pixels being
//    the skin's colour (painted). Beside it FirstPaintFloor, an empty toolkit
//    window of the same size that reports its own first draw from the same
//    launch clock (JOV_LAUNCH_NS: CLOCK_MONOTONIC just before the spawn).
//    The floor's figure ends at its draw call, the client's once the
//    pixels are on the screen and seen by the poll (well under 1 ms later),
//    so the comparison leans against the client, never for it. Runs
//    alternate.
// 2. Idle: the client logged in by itself (a kept login) sitting at the
//    main window, its resident memory and CPU time over a span, beside
//    IdleFloor (an empty toolkit window of the main window's size) over the
//    same span. Companion programs the client started count in "all".
//
//   DesktopClientBench [runs] [idleSeconds]      (default 10 and 30)
//
// Needs a display (e.g. xvfb-run -a -s "-screen 0 1920x1080x24" ...).
#include "CSettings.h"
#include "FileOps.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "XScreen.h"
#include "XVanishedWindows.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using jov::testing::Rgba;
using jov::testing::ScreenRect;
using jov::testing::XScreen;

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& cwd, const std::string& out = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An interrupt, then a kill after 30 s; reaped.
void End(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Processes whose program lies under `folder`.
std::vector<pid_t> ProcessesUnder(const std::string& folder) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        if (!linkError && exe.rfind(folder + "/", 0) == 0) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

struct Usage {
    double cpuSeconds = 0;  // user + system
    double rssMiB = 0;
};

Usage UsageOf(pid_t pid) {
    Usage u;
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return u;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (utime, stime); the stream starts at field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    u.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) u.rssMiB = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return u;
}

Usage UsageOf(const std::vector<pid_t>& pids) {
    Usage total;
    for (pid_t pid : pids) {
        const Usage u = UsageOf(pid);
        total.cpuSeconds += u.cpuSeconds;
        total.rssMiB += u.rssMiB;
    }
    return total;
}

std::optional<ScreenRect> WaitForWindow(const XScreen& screen, const std::string& title, pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto shown = screen.FindWindow(title)) return shown;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

struct Paint {
    double mappedMs = -1, paintedMs = -1;
};

// The client's login window: spawn to shown, and to its title bar painted
// with the skin's colour (a point clear of the logo and the title buttons).
Paint ClientFirstPaint(const XScreen& screen, const std::string& folder) {
    const Rgba titleBar = Rgba::FromSkin("#FF1D1D1D");
    Paint p;
    const int64_t start = MonotonicNs();
    const pid_t pid = Spawn(folder + "/JOVClient", {"-CanNotAutoLogin"}, {}, folder);
    if (pid < 0) return p;
    std::optional<ScreenRect> shown;
    for (int64_t limit = start + 60'000'000'000LL; MonotonicNs() < limit;) {
        if (!shown) {
            shown = screen.FindWindow("JOVLogin");
            if (shown) p.mappedMs = (MonotonicNs() - start) / 1e6;
        }
        if (shown && screen.Capture({shown->x + 250, shown->y + 3, 1, 1}).Pixel(0, 0).Near(titleBar, 2)) {
            p.paintedMs = (MonotonicNs() - start) / 1e6;
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return p;
    }
    End(pid);
    return p;
}

double FloorFirstPaint(const std::string& floor, const std::string& out) {
    const int64_t start = MonotonicNs();
    const pid_t pid = Spawn(floor, {}, {"JOV_LAUNCH_NS=" + std::to_string(start)}, "", out);
    if (pid < 0) return -1;
    ::waitpid(pid, nullptr, 0);
    const std::string text = ReadAll(out);
    const size_t at = text.find("firstPaintMs=");
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 13, nullptr);
}

struct Idle {
    Usage start, end;
    double peakRssMiB = 0;
    Usage allEnd;  // with the companions
    double allCpuSeconds = 0;
};

// Sits `seconds` after a settling pause, sampling once a second.
Idle MeasureIdle(pid_t pid, const std::string& folder, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Idle idle;
    auto all = [&] { return folder.empty() ? std::vector<pid_t>{pid} : ProcessesUnder(folder); };
    idle.start = UsageOf(pid);
    const Usage allStart = UsageOf(all());
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idle.peakRssMiB = std::max(idle.peakRssMiB, UsageOf(pid).rssMiB);
    }
    idle.end = UsageOf(pid);
    idle.allEnd = UsageOf(all());
    idle.allCpuSeconds = idle.allEnd.cpuSeconds - allStart.cpuSeconds;
    return idle;
}

void Print(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-44s best %7.1f ms   median %7.1f ms   p90 %7.1f ms\n", name, ms.front(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10]);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    const int idleSeconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 30;
    jov::testing::LetVanishedWindowsPass();
    XScreen screen;
    if (!screen.Connected()) {
        std::fprintf(stderr, "DesktopClientBench: no display (run it under xvfb-run or on a desktop)\n");
        return 1;
    }
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("JOV_HEADLESS");
    setenv("GDK_BACKEND", "x11", 1);
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path build = bin.parent_path();
    const std::string floor = (bin / "FirstPaintFloor").string(), idleFloor = (bin / "IdleFloor").string();

    // A program folder and a home of its own: the built program folder
    // pointed at the in-process stand-in.
    char pattern[] = "/tmp/jov-desktop-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string folder = root + "/program";
    fs::copy(build / "program", folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const std::string dir = root + "/" + name;
        fs::create_directories(dir);
        setenv(name, dir.c_str(), 1);
    }
    setenv("JOV_SHELL_OPEN_LOG", (root + "/opened.log").c_str(), 1);
    unsetenv("JOV_STATE_DIR");
    unsetenv("JOV_RUNTIME_DIR");
    FileOps::SetProgramFolder(fs::path(folder + "/").wstring());
    jov::testing::OperatorStandIn standIn(CSettings::Get("SignSecret"));
    standIn.SetRecording(false);
    standIn.Start();
    standIn.WriteSettingsFile(folder);

    // One of each first: caches warm, the client's first-run files made.
    ClientFirstPaint(screen, folder);
    FloorFirstPaint(floor, root + "/floor.out");
    std::vector<double> mapped, painted, floorMs;
    for (int i = 0; i < runs; ++i) {
        const Paint p = ClientFirstPaint(screen, folder);
        if (p.paintedMs < 0) {
            std::fprintf(stderr, "run %d: the login window was not %s\n", i, p.mappedMs < 0 ? "shown" : "painted");
            return 1;
        }
        mapped.push_back(p.mappedMs);
        painted.push_back(p.paintedMs);
        const double f = FloorFirstPaint(floor, root + "/floor.out");
        if (f < 0) {
            std::fprintf(stderr, "run %d: FirstPaintFloor reported nothing\n", i);
            return 1;
        }
        floorMs.push_back(f);
    }
    std::printf("First paint of the login window after process start (%d runs each, alternating):\n", runs);
    Print("client: login window shown (mapped)", mapped);
    Print("client: its title bar painted (seen on screen)", painted);
    Print("floor: empty 400x490 toolkit window drawn", floorMs);
    std::printf("  ratio client painted / floor (median): %.1fx; the client's own cost: %.1f ms\n",
                Median(painted) / Median(floorMs), Median(painted) - Median(floorMs));

    // Idle at the main window: a kept login, so the client logs in by itself.
    if (!jov::testing::SeedRememberedLogin(folder, jov::testing::OperatorStandIn::BuiltInAccounts().front())) {
        std::fprintf(stderr, "cannot seed the login\n");
        return 1;
    }
    const pid_t client = Spawn(folder + "/JOVClient", {}, {}, folder);
    if (!WaitForWindow(screen, "JOVGames", client, 60)) {
        std::fprintf(stderr, "the main window did not appear\n");
        End(client);
        return 1;
    }
    const Idle c = MeasureIdle(client, folder, idleSeconds);
    End(client);
    for (pid_t other : ProcessesUnder(folder)) ::kill(other, SIGKILL);
    const pid_t floorPid = Spawn(idleFloor, {}, {}, "");
    if (!WaitForWindow(screen, "JovIdleFloor", floorPid, 30)) {
        std::fprintf(stderr, "IdleFloor's window did not appear\n");
        End(floorPid);
        return 1;
    }
    const Idle f = MeasureIdle(floorPid, "", idleSeconds);
    End(floorPid);

    const double cCpu = c.end.cpuSeconds - c.start.cpuSeconds, fCpu = f.end.cpuSeconds - f.start.cpuSeconds;
    std::printf("Idle over %d s (after 5 s settling):\n", idleSeconds);
    std::printf("  %-44s RSS %7.1f MiB (peak %7.1f)   CPU %6.2f s = %5.2f %% of a core\n",
                "client at the main window", c.end.rssMiB, c.peakRssMiB, cCpu, 100.0 * cCpu / idleSeconds);
    std::printf("  %-44s RSS %7.1f MiB                 CPU %6.2f s = %5.2f %% of a core\n",
                "client with its companions (all)", c.allEnd.rssMiB, c.allCpuSeconds,
                100.0 * c.allCpuSeconds / idleSeconds);
    std::printf("  %-44s RSS %7.1f MiB (peak %7.1f)   CPU %6.2f s = %5.2f %% of a core\n",
                "floor: empty 1200x760 toolkit window", f.end.rssMiB, f.peakRssMiB, fCpu, 100.0 * fCpu / idleSeconds);
    std::printf("  ratio client/floor: RSS %.1fx, CPU %s\n", c.end.rssMiB / std::max(f.end.rssMiB, 0.1),
                fCpu > 0 ? (std::to_string(cCpu / fCpu) + "x").c_str() : "(floor used none)");
    standIn.Stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
