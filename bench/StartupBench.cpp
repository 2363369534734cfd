// Start-up to the main window on its start page, with the loopback stand-in
// and the real login road (the start-up's version check, the kept token
// checked with the account site, the main window loading the client page),
// measured from the process's start by its parent. No peer runs this road,
// so beside it runs the floor of the same run: a process linked with the
// same suite libraries that exits at once (StartupFloor). Runs alternate.
//
//   StartupBench [runs]      (default 15)
#include "CSettings.h"
#include "FileOps.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"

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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Spawn to the start page reported loaded (the report file is watched every
// 0.2 ms); the client then exits by itself and is waited for.
double ClientRun(const std::string& folder, int run) {
    const std::string report = folder + "/startup-" + std::to_string(run) + ".report";
    const auto start = Clock::now();
    const pid_t pid = Spawn(folder + "/JOVClient", {"JOV_PLAYER_STEPS=startup", "JOV_PLAYER_QUIET=1",
                                                    "JOV_PLAYER_REPORT=" + report});
    if (pid < 0) return -1;
    double ms = -1;
    const auto deadline = start + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (ReadAll(report).find("startPageOk=1") != std::string::npos) {
            ms = Ms(Clock::now() - start);
            break;
        }
        if (ReadAll(report).find("failed=") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

double FloorRun(const std::string& program) {
    const auto start = Clock::now();
    const pid_t pid = Spawn(program, {});
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return Ms(Clock::now() - start);
}

void Print(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-34s best %7.1f ms   median %7.1f ms   p90 %7.1f ms\n", name, ms.front(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10]);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path build = bin.parent_path();
    const std::string floor = (bin / "StartupFloor").string();

    // A program folder of its own: the built one, with the client that
    // reports its start page, the stand-in's sites and a kept login.
    char pattern[] = "/tmp/jov-startup-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string folder = root + "/program";
    fs::copy(build / "program", folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::copy_file(build / "tools" / "JovPlayerRun", folder + "/JOVClient", fs::copy_options::overwrite_existing);
    for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const std::string dir = root + "/" + name;
        fs::create_directories(dir);
        setenv(name, dir.c_str(), 1);
    }
    unsetenv("JOV_STATE_DIR");
    unsetenv("JOV_RUNTIME_DIR");

    FileOps::SetProgramFolder(fs::path(folder + "/").wstring());
    jov::testing::OperatorStandIn standIn(CSettings::Get("SignSecret"));
    standIn.SetRecording(false);
    standIn.Start();
    standIn.WriteSettingsFile(folder);
    if (!jov::testing::SeedRememberedLogin(folder, jov::testing::OperatorStandIn::BuiltInAccounts().front())) {
        std::fprintf(stderr, "cannot seed the login\n");
        return 1;
    }

    // One of each first: caches warm, the client's first-run files made.
    ClientRun(folder, -1);
    FloorRun(floor);
    std::vector<double> client, floorMs;
    for (int i = 0; i < runs; ++i) {
        const double c = ClientRun(folder, i);
        if (c < 0) {
            std::fprintf(stderr, "run %d: the start page was not reached\n", i);
            return 1;
        }
        client.push_back(c);
        floorMs.push_back(FloorRun(floor));
    }
    std::printf("Start-up to the main window on its start page (%d runs each, alternating):\n", runs);
    Print("client (stand-in, real login road)", client);
    Print("floor (load the suite, exit)", floorMs);
    std::sort(client.begin(), client.end());
    std::sort(floorMs.begin(), floorMs.end());
    const double median = client[client.size() / 2], floorMedian = floorMs[floorMs.size() / 2];
    std::printf("  ratio client/floor (median): %.1fx; the client's own cost: %.1f ms (target: start page < 150 ms)\n",
                median / floorMedian, median - floorMedian);
    standIn.Stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
