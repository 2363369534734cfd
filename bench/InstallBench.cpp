// Install of the sample game as a person does it, end to end: the real
// client on a display, played from outside through the X server
// (PlayerRoad), against an in-process operator stand-in and a loopback
// package server with the sample game's package.
//
// Ours, per run: a fresh copy of the program folder, a fresh home and a
// fresh stand-in; the client logged in by typing, its client page, the
// client game's view (set-up, not timed). Timed from the click on the
// install window's button until the game has started, which is the moment
// the sample game prints "init-ok" into its output file: its process runs,
// it reached the client's game bridge and the client answered its "init".
// That is the moment the game's window turns its init lamp green (what
// PlayerRoad::StartGame waits for), without needing the window, so the
// figure is the same whether the game shows one or not. The clicks are
// sent through XTest here and synced (xdotool sleeps between press and
// release and after), so the clock starts when the client can see the
// release. Split into:
//   download  the click until the first unpacked file of the game is on
//             the disk (the file list, the package and its MD5 check; on
//             loopback the view's progress bar may come and go before it
//             can be seen, so the disk tells);
//   unpack    from there until the client reports the install to the
//             stand-in ("game_install", sent once the game is unpacked and
//             recorded as installed; its "start" shows before);
//   start     the click on the view's button (made at once) until
//             "init-ok"; beside it the click until the game's process is
//             first seen.
// The total is the click on Install to "init-ok", so it includes the
// player's reaction (the report seen, the click on "start"), under 1 ms
// but for the disk and stand-in polls (1 ms).
//
// The floor, in runs alternating with ours, from the same package server:
// `curl -s -o` of the package (the client fetches the file list first and
// checks the MD5; curl fetches the file), the package unpacked in-process
// with libarchive (bsdtar's own library: bsdtar, Debian's
// libarchive-tools, is not among the packages our scripts install, the
// library is; in-process leaves out bsdtar's process start, so the floor
// leans against us), and the unpacked JovSampleGame spawned with no
// arguments until it exits (code 1, "missing port_id": the program loaded
// with its libraries and ran its main).
//
//   InstallBench [runs]      (default 3; one untimed run of each first)
//
// Needs a display (e.g. xvfb-run -a -s "-screen 0 1920x1080x24" ...).
#include "BenchFolder.h"
#include "CSettings.h"
#include "ClientProcess.h"
#include "FileOps.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "PlayerRoad.h"
#include "SamplePackage.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using namespace jov::testing;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Spawns `args` (args[0] looked up on PATH), output to /dev/null; its exit
// code, or -1 when it could not start or ended by a signal.
int RunToExit(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What `bsdtar -xf <package> -C <folder>` does, with the same library.
bool Unpack(const std::string& package, const std::string& folder) {
    archive* in = archive_read_new();
    archive_read_support_format_all(in);
    archive_read_support_filter_all(in);
    archive* out = archive_write_disk_new();
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_write_disk_set_standard_lookup(out);
    bool ok = archive_read_open_filename(in, package.c_str(), 10240) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    while (ok) {
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            ok = false;
            break;
        }
        archive_entry_set_pathname(entry, (folder + "/" + archive_entry_pathname(entry)).c_str());
        ok = archive_write_header(out, entry) == ARCHIVE_OK;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (int d; ok && (d = archive_read_data_block(in, &block, &size, &offset)) != ARCHIVE_EOF;)
            ok = d == ARCHIVE_OK && archive_write_data_block(out, block, size, offset) == ARCHIVE_OK;
        ok = ok && archive_write_finish_entry(out) == ARCHIVE_OK;
    }
    archive_read_free(in);
    archive_write_free(out);
    return ok;
}

struct Times {
    double download = -1, unpack = -1, start = -1, total = -1;
    double processSeen = -1;  // ours: the click on "start" until the game's process exists
};

// Processes named `program` whose file lies under `folder`.
bool ProcessUnder(const std::string& folder, const std::string& program) {
    for (pid_t pid : ClientProcess::ProcessesUnder(folder)) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == program) return true;
    }
    return false;
}

bool WaitFor(const std::function<bool()>& seen, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (seen()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class Bench {
public:
    Bench(std::string root, std::string program, PackageServer& packages)
        : m_root(std::move(root)), m_program(std::move(program)), m_packages(packages) {}
    ~Bench() {
        if (m_display) XCloseDisplay(m_display);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // One install by the client; nothing when a step was not seen (said on
    // stderr).
    std::optional<Times> Ours(int run) {
        const std::string root = m_root + "/ours-" + std::to_string(run);
        const RemovedAtEnd removed{root};
        std::optional<Times> times;
        {
            ClientProcess client(m_program, root);
            OperatorStandIn standIn{CSettings::Get("SignSecret")};
            standIn.Start();
            standIn.WriteSettingsFile(client.Folder());
            PointSampleGameAt(standIn, m_packages);
            const std::string gameOut = root + "/game.out";
            std::vector<std::string> env = ClientProcess::FreshHome(root);
            env.push_back("JOV_SAMPLE_GAME_OPTIONS=--out=" + gameOut);
            if (!client.Start({}, env)) {
                std::fprintf(stderr, "run %d: JOVClient could not be started\n", run);
                return std::nullopt;
            }
            times = Play(run, client, standIn, root, gameOut);
            client.End();
            standIn.Stop();
        }
        // The next run must not find this one's windows.
        WaitFor([&] { return !m_screen.FindWindow("JOVGames") && !m_screen.FindWindow("JOVLogin"); },
                std::chrono::seconds(10));
        return times;
    }

    // The floor: curl, libarchive, the game's program started to its exit.
    std::optional<Times> Floor(int run) {
        const std::string root = m_root + "/floor-" + std::to_string(run);
        fs::create_directories(root + "/game");
        const RemovedAtEnd removed{root};
        const std::string package = root + "/" + kSamplePackageName;
        const auto begun = Clock::now();
        if (RunToExit({"curl", "-s", "-o", package, m_packages.FileUrl(kSamplePackageName)}) != 0) {
            std::fprintf(stderr, "run %d: curl could not fetch the package\n", run);
            return std::nullopt;
        }
        const auto downloaded = Clock::now();
        const std::string game = root + "/game/JovSampleGame";
        std::error_code ec;
        // The zip carries no Unix modes (as the operator's packages): the
        // program is made executable, as the client does.
        if (Unpack(package, root + "/game"))
            fs::permissions(game, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ec);
        else
            ec = std::make_error_code(std::errc::io_error);
        if (ec) {
            std::fprintf(stderr, "run %d: the package did not unpack\n", run);
            return std::nullopt;
        }
        const auto unpacked = Clock::now();
        const int code = RunToExit({game});
        const auto ended = Clock::now();
        if (code != 1) {
            std::fprintf(stderr, "run %d: the unpacked JovSampleGame ended with %d, not 1 (bad arguments)\n", run, code);
            return std::nullopt;
        }
        Times t;
        t.download = Ms(begun, downloaded);
        t.unpack = Ms(downloaded, unpacked);
        t.start = Ms(unpacked, ended);
        t.total = Ms(begun, ended);
        return t;
    }

    bool Connected() const { return m_screen.Connected(); }

private:
    std::optional<Times> Play(int run, ClientProcess& client, OperatorStandIn& standIn, const std::string& root,
                              const std::string& gameOut) {
        PlayerRoad road(m_screen, m_input, [&] { return client.Running(); });
        const StandInAccount& account = OperatorStandIn::BuiltInAccounts().front();
        const auto failed = [&](const char* step) {
            std::fprintf(stderr, "run %d: %s: %s\n", run, step, road.Error().c_str());
            return std::nullopt;
        };
        if (!road.SeeLoginWindow()) return failed("the login window");
        if (!road.LogIn(account.account, account.password)) return failed("the login");
        if (!road.SeeClientPageListingGames()) return failed("the client page");
        if (!road.OpenClientGame()) return failed("the client game's view");
        // The view's one button: install, then pause, unpacking, start.
        const std::optional<ScreenRect> action = road.ActionButton();
        const std::optional<ScreenRect> install = road.OpenInstallWindow();
        if (!install) return failed("the install window");
        if (!ClickOn(*install)) return std::nullopt;
        const auto clicked = Clock::now();

        // The game's folder: "<data home>/Q7Games/<its name>", the package
        // downloaded into its "q7download".
        const std::string games = root + "/home/.local/share/Q7Games";
        const auto unpacking = [&] {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(games, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if ((name == "q7manifest.data" || name == "JovSampleGame") &&
                    it->path().parent_path().filename() != "q7download")
                    return true;
            }
            return false;
        };
        const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
        const auto installReported = [&] {
            for (const StandInRequest& r : standIn.RequestsTo(report))
                if (r.Field("action") == "game_install") return true;
            return false;
        };
        Clock::time_point unpackBegun{}, installed{};
        WaitFor(
            [&] {
                if (unpackBegun == Clock::time_point{} && unpacking()) unpackBegun = Clock::now();
                if (!installReported()) return !client.Running();
                installed = Clock::now();
                return true;
            },
            std::chrono::seconds(120));
        if (installed == Clock::time_point{}) {
            std::fprintf(stderr, "run %d: the client never reported the install (%s)\n", run,
                         unpackBegun == Clock::time_point{} ? "nothing unpacked" : "the game was being unpacked");
            return std::nullopt;
        }
        if (unpackBegun == Clock::time_point{}) unpackBegun = installed;

        // "start" at once. A click the view does not take yet (still
        // finishing the install) sends no play check, and is made again.
        // The button is clicked at its place: after the modal install window
        // the client may keep showing it hovered, in another colour.
        const std::string play = OperatorStandIn::GameCentreRoute("exeGame", "play");
        Clock::time_point startClicked{};
        bool taken = false;
        for (int attempt = 0; attempt < 6 && !taken; ++attempt) {
            if (!ClickOn(*action)) return std::nullopt;
            startClicked = Clock::now();
            taken = standIn.WaitForRequests(play, 1, 2000);
            m_clicksNotTaken += !taken;
        }
        if (!taken) {
            std::fprintf(stderr, "run %d: the client never asked whether the game may start\n", run);
            return std::nullopt;
        }
        Clock::time_point processSeen{};
        const bool initAnswered = WaitFor(
            [&] {
                if (processSeen == Clock::time_point{} && ProcessUnder(root, "JovSampleGame"))
                    processSeen = Clock::now();
                return ReadAll(gameOut).find("init-ok") != std::string::npos;
            },
            std::chrono::seconds(30));
        const auto started = Clock::now();
        if (!initAnswered) {
            std::fprintf(stderr, "run %d: the game's \"init\" was not answered (%s)\n", run,
                         processSeen == Clock::time_point{} ? "no game process seen" : "its process ran");
            return std::nullopt;
        }
        if (processSeen == Clock::time_point{}) processSeen = started;
        Times t;
        t.download = Ms(clicked, unpackBegun);
        t.unpack = Ms(unpackBegun, installed);
        t.start = Ms(startClicked, started);
        t.processSeen = Ms(startClicked, processSeen);
        t.total = Ms(clicked, started);
        return t;
    }

    // A click as a hand makes it, at `r`'s centre, through XTest here (not
    // xdotool, which sleeps between the press and the release and after):
    // the pointer moved there, the press and the release, each synced, so
    // the time taken after it is when the client can see the release. Then
    // the pointer leaves for the screen's corner, so no button stays
    // hovered (a hovered button shows another colour).
    bool ClickOn(const ScreenRect& r) {
        if (!m_display) {
            std::fprintf(stderr, "no display for XTest\n");
            return false;
        }
        XTestFakeMotionEvent(m_display, -1, r.CentreX(), r.CentreY(), CurrentTime);
        XSync(m_display, False);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XSync(m_display, False);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        XTestFakeMotionEvent(m_display, -1, 0, 0, CurrentTime);
        XSync(m_display, False);
        return true;
    }

public:
    int ClicksNotTaken() const { return m_clicksNotTaken; }

private:
    std::string m_root, m_program;
    PackageServer& m_packages;
    XScreen m_screen;
    XTestInput m_input;
    Display* m_display = XOpenDisplay(nullptr);
    int m_clicksNotTaken = 0;
};

std::vector<double> Of(const std::vector<Times>& runs, double Times::*field) {
    std::vector<double> v;
    for (const Times& t : runs) v.push_back(t.*field);
    std::sort(v.begin(), v.end());
    return v;
}

double Median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

void Print(const char* name, const std::vector<double>& sorted) {
    std::printf("  %-58s best %7.1f ms   median %7.1f ms   worst %7.1f ms\n", name, sorted.front(), Median(sorted),
                sorted.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    LetVanishedWindowsPass();
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("JOV_HEADLESS");
    unsetenv("JOV_SAMPLE_GAME_OPTIONS");
    setenv("GDK_BACKEND", "x11", 1);
    const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    const std::string program = (build / "program").string();

    const std::string root = MakeBenchFolder("jov-install-bench");
    if (root.empty()) return 1;
    const RemovedAtEnd removed{root};
    // The settings (the stand-in's signing secret) are read from a copy, as
    // the client reads them; the build's folder stays as built.
    ClientProcess::CopyAsInstalled(program, root + "/settings");
    FileOps::SetProgramFolder(fs::path(root + "/settings/").wstring());

    try {
        PackageServer packages;
        const std::string package = MakeSampleGamePackage(SAMPLE_GAME, root);
        AddSampleGamePackage(packages, package);
        packages.Start();
        Bench bench(root, program, packages);
        if (!bench.Connected()) {
            std::fprintf(stderr, "InstallBench: no display (run it under xvfb-run or on a desktop)\n");
            return 1;
        }
        // One of each first: caches warm.
        if (!bench.Ours(0) || !bench.Floor(0)) return 1;
        std::vector<Times> ours, floor;
        for (int i = 1; i <= runs; ++i) {
            const std::optional<Times> o = bench.Ours(i);
            const std::optional<Times> f = bench.Floor(i);
            if (!o || !f) return 1;
            ours.push_back(*o);
            floor.push_back(*f);
        }
        std::printf("Install of the sample game, end to end (package %.1f MB; %d runs each, alternating):\n",
                    package.size() / 1e6, runs);
        Print("ours: download (click on Install to the first unpacked file)", Of(ours, &Times::download));
        Print("ours: unpack (to the client's install report)", Of(ours, &Times::unpack));
        Print("ours: start (click on start to the game's init answered)", Of(ours, &Times::start));
        Print("ours:   of which the click to the game's process seen", Of(ours, &Times::processSeen));
        Print("ours: total (click on Install to the init answered)", Of(ours, &Times::total));
        Print("floor: curl -s -o of the package", Of(floor, &Times::download));
        Print("floor: unpacked with libarchive, in-process", Of(floor, &Times::unpack));
        Print("floor: the unpacked game spawned to its exit (bad args)", Of(floor, &Times::start));
        Print("floor: total", Of(floor, &Times::total));
        const auto ratio = [&](double Times::*field) {
            return Median(Of(ours, field)) / Median(Of(floor, field));
        };
        std::printf("  ratio ours / floor (median): total %.1fx (our own cost %.1f ms); download %.1fx, unpack %.1fx, "
                    "start %.1fx\n",
                    ratio(&Times::total), Median(Of(ours, &Times::total)) - Median(Of(floor, &Times::total)),
                    ratio(&Times::download), ratio(&Times::unpack), ratio(&Times::start));
        if (bench.ClicksNotTaken() > 0)
            std::printf("  (%d clicks on start were not taken and made again; a start figure counts from the last)\n",
                        bench.ClicksNotTaken());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "InstallBench: %s\n", e.what());
        return 1;
    }
}
