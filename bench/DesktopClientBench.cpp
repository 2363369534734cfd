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
// 2. Start-up to the client page painted: the client logs in by itself (a
//    kept login: the version check, the kept token checked with the account
//    site, the main window loading the client page) and the screen is
//    polled (1 ms) from the spawn until the page's first button shows its
//    blue at the browser's place. Beside it PageFloor, a bare WebKit window
//    of the browser's size loading the same client page address from the
//    same stand-in, timed the same way to the same pixels. Runs alternate.
//    The browser's size is the main window's in the first run less its
//    frame: on a bare X server the client's main window fills the screen.
// 3. Idle: the client logged in by itself sitting at the main window with
//    its page, its resident memory and CPU time over a span, beside
//    IdleFloor (an empty toolkit window of the main window's size) and
//    PageFloor showing the same page, over the same span. The process trees
//    count too: the client with WebKit's web and network processes (and
//    the sandbox's helpers) and any companion it started, the floor with
//    its own WebKit processes. RSS counts a page shared by two processes
//    twice; PSS shares it out between them.
//
//   DesktopClientBench [runs] [idleSeconds]      (default 10 and 30)
//
// Needs a display (e.g. xvfb-run -a -s "-screen 0 1920x1080x24" ...).
#include "BenchFolder.h"
#include "CSettings.h"
#include "ClientProcess.h"
#include "ColourRegions.h"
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
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using jov::testing::ColourRegions;
using jov::testing::Rgba;
using jov::testing::ScreenRect;
using jov::testing::XScreen;

// The client page's buttons (Testing/StandInPages/pages.css).
const Rgba kPageButton{31, 95, 191};
// The browser's place in the main window (CBrowserFacade::BrowserRect):
// 3 pixels in from the sides and the bottom, 50 from the top.
constexpr int kBrowserLeft = 3, kBrowserTop = 50, kBrowserMargin = 3;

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

std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

pid_t ParentOf(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// `root` and every process below it.
std::vector<pid_t> ProcessTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (pid_t pid : AllProcesses()) children.emplace(ParentOf(pid), pid);
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    return tree;
}

// Processes whose program lies under `folder`.
std::vector<pid_t> ProcessesUnder(const std::string& folder) {
    std::vector<pid_t> found;
    for (pid_t pid : AllProcesses()) {
        std::error_code linkError;
        const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError).string();
        if (!linkError && exe.rfind(folder + "/", 0) == 0) found.push_back(pid);
    }
    return found;
}

// A process's program name: its file's (a sandboxed one's as the sandbox
// names it), else the kernel's short name.
std::string ProgramOf(pid_t pid) {
    std::error_code linkError;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError);
    if (!linkError && !exe.filename().empty()) {
        std::string name = exe.filename().string();
        if (const size_t deleted = name.find(" (deleted)"); deleted != std::string::npos) name.resize(deleted);
        return name;
    }
    std::string comm = ReadAll("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// An interrupt, then a kill after 30 s; reaped. What the process started
// and left behind is killed too.
void End(pid_t pid) {
    if (pid <= 0) return;
    const std::vector<pid_t> tree = ProcessTree(pid);
    ::kill(pid, SIGTERM);
    bool reaped = false;
    for (int i = 0; i < 3000 && !reaped; ++i) {
        int status = 0;
        reaped = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    for (pid_t other : tree)
        if (other != pid) ::kill(other, SIGKILL);
}

struct Usage {
    double cpuSeconds = 0;  // user + system
    double rssMiB = 0;
    double pssMiB = 0;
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
    std::istringstream rollup(ReadAll("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0) u.pssMiB = std::strtod(line.c_str() + 4, nullptr) / 1024.0;
    return u;
}

void Add(Usage& total, const Usage& u) {
    total.cpuSeconds += u.cpuSeconds;
    total.rssMiB += u.rssMiB;
    total.pssMiB += u.pssMiB;
}

// Polls (1 ms) for the top-level window titled `title`, up to `seconds`;
// nothing when `pid` ends first.
std::optional<ScreenRect> WaitForWindow(const XScreen& screen, const std::string& title, pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto shown = screen.FindWindow(title)) return shown;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// A window of an ended process can outlive it for a moment on the server;
// the next run must not find it.
void WaitUntilGone(const XScreen& screen, const std::string& title) {
    for (int i = 0; i < 5000 && screen.FindWindow(title); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The first region of `colour` in `area`, large enough to be a button.
std::optional<ScreenRect> FirstRegion(const XScreen& screen, const ScreenRect& area, Rgba colour) {
    const auto regions = ColourRegions(screen.Capture(area), area, colour);
    if (regions.empty()) return std::nullopt;
    return regions.front();
}

// A query field as an address carries it.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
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
        // Each look is round trips to the X server the client is starting
        // against: polled without a pause, the server would serve the poll
        // before the client.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    End(pid);
    WaitUntilGone(screen, "JOVLogin");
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

// A window showing the client page: which program, its window's title, and
// where in that window the page sits.
struct PageWindow {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::string title;
    int left = 0, top = 0, rightMargin = 0, bottomMargin = 0;

    ScreenRect PageArea(const ScreenRect& window) const {
        return {window.x + left, window.y + top, window.width - left - rightMargin, window.height - top - bottomMargin};
    }
};

struct PageRun {
    double shownMs = -1, paintedMs = -1;
    ScreenRect window{};                        // where the window was last seen
    std::optional<std::pair<int, int>> button;  // a point of the first button, from the window's corner
};

// Spawn to the window shown, and to the page's first button painted (seen
// on screen at `button`, or, not knowing it yet, anywhere in the page).
// The process is left running when `keep` is given.
PageRun ShowPage(const XScreen& screen, const PageWindow& w, std::optional<std::pair<int, int>> button,
                 pid_t* keep = nullptr) {
    PageRun run;
    const int64_t start = MonotonicNs();
    const pid_t pid = Spawn(w.program, w.args, {}, w.cwd);
    if (pid < 0) return run;
    auto shown = WaitForWindow(screen, w.title, pid, 60);
    if (shown) {
        run.shownMs = (MonotonicNs() - start) / 1e6;
        for (int64_t limit = start + 60'000'000'000LL; MonotonicNs() < limit;) {
            // A window may be placed again after it is first shown.
            if (auto now = screen.FindWindow(w.title)) shown = now;
            bool painted = false;
            if (button) {
                painted = screen.Capture({shown->x + button->first, shown->y + button->second, 1, 1})
                              .Pixel(0, 0)
                              .Near(kPageButton, 6);
            } else if (auto found = FirstRegion(screen, w.PageArea(*shown), kPageButton)) {
                painted = true;
                // Clear of its text, which is centred.
                run.button = std::make_pair(found->x + 4 - shown->x, found->CentreY() - shown->y);
            }
            if (painted) {
                run.paintedMs = (MonotonicNs() - start) / 1e6;
                run.window = *shown;
                break;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return run;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (keep && run.paintedMs >= 0) {
        *keep = pid;
        return run;
    }
    End(pid);
    WaitUntilGone(screen, w.title);
    return run;
}

struct Idle {
    Usage self;                  // the process alone, at the end
    double selfCpuSeconds = 0;   // over the span
    double peakRssMiB = 0;       // the process alone
    Usage tree;                  // with its processes, at the end
    double treeCpuSeconds = 0;
    std::map<std::string, std::pair<int, Usage>> byProgram;  // at the end: how many, and their sum
};

// Sits `seconds` after a settling pause, sampling once a second. `group`
// lists the process and those that count with it.
Idle MeasureIdle(pid_t pid, const std::function<std::vector<pid_t>()>& group, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Idle idle;
    const Usage selfStart = UsageOf(pid);
    std::map<pid_t, double> cpuAtStart;
    for (pid_t p : group()) cpuAtStart[p] = UsageOf(p).cpuSeconds;
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idle.peakRssMiB = std::max(idle.peakRssMiB, UsageOf(pid).rssMiB);
    }
    idle.self = UsageOf(pid);
    idle.selfCpuSeconds = idle.self.cpuSeconds - selfStart.cpuSeconds;
    // A process that came within the span counts from nothing; one that
    // went is not seen at the end.
    for (pid_t p : group()) {
        const Usage u = UsageOf(p);
        Add(idle.tree, u);
        const auto before = cpuAtStart.find(p);
        idle.treeCpuSeconds += u.cpuSeconds - (before == cpuAtStart.end() ? 0 : before->second);
        auto& entry = idle.byProgram[ProgramOf(p)];
        ++entry.first;
        Add(entry.second, u);
    }
    return idle;
}

void PrintIdleTree(const char* name, const Idle& idle, int seconds) {
    int processes = 0;
    for (const auto& [program, entry] : idle.byProgram) processes += entry.first;
    const std::string label = std::string(name) + " (" + std::to_string(processes) + ")";
    std::printf("  %-52s RSS %7.1f MiB  PSS %7.1f MiB  CPU %6.2f s = %5.2f %% of a core\n", label.c_str(),
                idle.tree.rssMiB, idle.tree.pssMiB, idle.treeCpuSeconds, 100.0 * idle.treeCpuSeconds / seconds);
    for (const auto& [program, entry] : idle.byProgram)
        std::printf("      %-48s RSS %7.1f MiB  PSS %7.1f MiB\n",
                    (std::to_string(entry.first) + " x " + program).c_str(), entry.second.rssMiB, entry.second.pssMiB);
}

std::string Ratio(double ours, double floor) {
    if (floor <= 0) return "(floor used none)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", ours / floor);
    return text;
}

void Print(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-52s best %7.1f ms   median %7.1f ms   p90 %7.1f ms\n", name, ms.front(), ms[ms.size() / 2],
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
    const std::string pageFloor = (bin / "PageFloor").string();

    // A program folder and a home of its own: the built program folder as
    // the installer lays it down (without what a run left there), pointed
    // at the in-process stand-in.
    const std::string root = MakeBenchFolder("jov-desktop-bench");
    if (root.empty()) return 1;
    const RemovedAtEnd removed{root};
    const std::string folder = root + "/program";
    jov::testing::ClientProcess::CopyAsInstalled((build / "program").string(), folder);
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
    std::fflush(stdout);

    // From here on a kept login, so the client logs in by itself.
    if (!jov::testing::SeedRememberedLogin(folder, jov::testing::OperatorStandIn::BuiltInAccounts().front())) {
        std::fprintf(stderr, "cannot seed the login\n");
        return 1;
    }
    PageWindow client{folder + "/JOVClient", {}, folder, "JOVGames",
                      kBrowserLeft, kBrowserTop, kBrowserMargin, kBrowserMargin};

    // One client run first, recorded: the client page's address as the
    // client asked for it, and where its first button shows.
    standIn.SetRecording(true);
    const PageRun firstClient = ShowPage(screen, client, std::nullopt);
    standIn.SetRecording(false);
    const auto pageRequests = standIn.RequestsTo("/client/index.action");
    if (firstClient.paintedMs < 0 || pageRequests.empty()) {
        std::fprintf(stderr, "the client page's buttons never showed in the main window (%s)\n",
                     firstClient.shownMs < 0 ? "no main window" : "the main window was shown");
        return 1;
    }
    std::string pageAddress = standIn.BaseAddress() + "client/index.action";
    for (size_t i = 0; i < pageRequests.front().query.size(); ++i) {
        const auto& [name, value] = pageRequests.front().query[i];
        pageAddress += (i ? "&" : "?") + Escape(name) + "=" + Escape(value);
    }
    // The floor's page as large as the client's.
    const ScreenRect page = client.PageArea(firstClient.window);
    const std::string floorSize = std::to_string(page.width) + "x" + std::to_string(page.height);
    PageWindow floorWindow{pageFloor, {"--size", floorSize, pageAddress}, "", "JovPageFloor", 0, 0, 0, 0};
    const PageRun firstFloor = ShowPage(screen, floorWindow, std::nullopt);
    if (firstFloor.paintedMs < 0) {
        std::fprintf(stderr, "PageFloor never showed the client page's buttons\n");
        return 1;
    }
    std::vector<double> clientShown, clientPainted, floorShown, floorPainted;
    for (int i = 0; i < runs; ++i) {
        const PageRun c = ShowPage(screen, client, firstClient.button);
        const PageRun f = ShowPage(screen, floorWindow, firstFloor.button);
        if (c.paintedMs < 0 || f.paintedMs < 0) {
            std::fprintf(stderr, "run %d: the client page was not painted by the %s (its window %s)\n", i,
                         c.paintedMs < 0 ? "client" : "floor",
                         (c.paintedMs < 0 ? c : f).shownMs < 0 ? "not shown" : "shown");
            return 1;
        }
        clientShown.push_back(c.shownMs);
        clientPainted.push_back(c.paintedMs);
        floorShown.push_back(f.shownMs);
        floorPainted.push_back(f.paintedMs);
    }
    std::printf("Start-up to the client page painted, from process start (%d runs each, alternating):\n", runs);
    Print("client: main window shown (kept login)", clientShown);
    Print("client: page's first button painted (seen on screen)", clientPainted);
    std::printf("  (the client's main window %dx%d, its page %s)\n", firstClient.window.width, firstClient.window.height,
                floorSize.c_str());
    Print(("floor: bare " + floorSize + " WebKit window shown").c_str(), floorShown);
    Print("floor: the same page's first button painted", floorPainted);
    std::printf("  ratio client painted / floor painted (median): %.1fx; the client's own cost: %.1f ms\n",
                Median(clientPainted) / Median(floorPainted), Median(clientPainted) - Median(floorPainted));
    std::fflush(stdout);

    // Idle at the main window with its page.
    pid_t clientPid = -1;
    if (ShowPage(screen, client, firstClient.button, &clientPid).paintedMs < 0) {
        std::fprintf(stderr, "the main window did not show its page\n");
        return 1;
    }
    const Idle c = MeasureIdle(
        clientPid,
        [&] {
            std::vector<pid_t> all = ProcessTree(clientPid);
            for (pid_t companion : ProcessesUnder(folder))
                if (std::find(all.begin(), all.end(), companion) == all.end()) all.push_back(companion);
            return all;
        },
        idleSeconds);
    End(clientPid);
    for (pid_t other : ProcessesUnder(folder)) ::kill(other, SIGKILL);
    WaitUntilGone(screen, "JOVGames");

    const pid_t emptyPid = Spawn(idleFloor, {}, {}, "");
    if (!WaitForWindow(screen, "JovIdleFloor", emptyPid, 30)) {
        std::fprintf(stderr, "IdleFloor's window did not appear\n");
        End(emptyPid);
        return 1;
    }
    const Idle e = MeasureIdle(emptyPid, [&] { return ProcessTree(emptyPid); }, idleSeconds);
    End(emptyPid);
    WaitUntilGone(screen, "JovIdleFloor");

    pid_t floorPid = -1;
    if (ShowPage(screen, floorWindow, firstFloor.button, &floorPid).paintedMs < 0) {
        std::fprintf(stderr, "PageFloor did not show the page\n");
        return 1;
    }
    const Idle f = MeasureIdle(floorPid, [&] { return ProcessTree(floorPid); }, idleSeconds);
    End(floorPid);

    std::printf("Idle over %d s (after 5 s settling):\n", idleSeconds);
    std::printf("  %-52s RSS %7.1f MiB (peak %7.1f)   CPU %6.2f s = %5.2f %% of a core\n",
                "client at the main window, its own process", c.self.rssMiB, c.peakRssMiB, c.selfCpuSeconds,
                100.0 * c.selfCpuSeconds / idleSeconds);
    std::printf("  %-52s RSS %7.1f MiB (peak %7.1f)   CPU %6.2f s = %5.2f %% of a core\n",
                "floor: empty 1200x760 toolkit window", e.self.rssMiB, e.peakRssMiB, e.selfCpuSeconds,
                100.0 * e.selfCpuSeconds / idleSeconds);
    std::printf("  %-52s RSS %7.1f MiB (peak %7.1f)   CPU %6.2f s = %5.2f %% of a core\n",
                "floor: bare WebKit window with the page, UI process", f.self.rssMiB, f.peakRssMiB, f.selfCpuSeconds,
                100.0 * f.selfCpuSeconds / idleSeconds);
    PrintIdleTree("client and its processes", c, idleSeconds);
    PrintIdleTree("floor: bare WebKit window and its processes", f, idleSeconds);
    std::printf("  ratio client process / empty window: RSS %s, CPU %s\n", Ratio(c.self.rssMiB, e.self.rssMiB).c_str(),
                Ratio(c.selfCpuSeconds, e.selfCpuSeconds).c_str());
    std::printf("  ratio client tree / WebKit floor tree: RSS %s, PSS %s, CPU %s\n",
                Ratio(c.tree.rssMiB, f.tree.rssMiB).c_str(), Ratio(c.tree.pssMiB, f.tree.pssMiB).c_str(),
                Ratio(c.treeCpuSeconds, f.treeCpuSeconds).c_str());
    standIn.Stop();
    return 0;
}
