// Client-game package download throughput on loopback: the package
// downloader (Q7FileDownloader: transfer, save files, every file's MD5,
// throttled progress and record writes) against the curl command-line tool
// fetching the same files from the same server in the same run, in
// alternating runs, each side in a process of its own:
//   - "large": one package file of 1 GiB (`curl -s -o`);
//   - "small": a package of 2,000 files of 64 KiB (one curl with a config
//     of 2,000 url/output pairs, so it keeps its connection alive).
// Printed per case: best and median MB/s of ours, of ours with progress and
// record writes switched off (their cost), of curl, and of curl followed by
// `md5sum` of what it fetched (the same checking work as ours); the ratios;
// each side's CPU time (on a busy machine the side doing more work gets no
// more of the CPU: the ratio then follows the CPU times) and peak resident
// memory; the machine's load before and after.
// Run: build/bench-bin/PackageDownloadBench [large MiB, 1024] [small files, 2000] [runs, 3]
//      BENCH_ONLY=large|small runs one case.
#include "CCharacterConversion.h"
#include "FileOps.h"
#include "GameCenter/Q7FileDownloader.h"
#include "PackageServer.h"
#include "Q7DownConfigUtils.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- the client side (a child process) --------------------------------------

int RunClient(const std::string& listUrl, const std::string& root, int gameId, bool quiet) {
    FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeAnsi(root + "/program/"));
    GameInfo info;
    info.game_id = gameId;
    info.game_name = "BenchGame";
    info.url = listUrl;
    info.url_type = Q7_GAME_URL_FILE_LIST;
    info.version = "1.0";
    info.version_code = 1;
    info.user_select_path = root + "/install/";
    Q7FileDownloader downloader(info, nullptr);
    if (quiet) {
        Q7FileDownloader::Limits limits;
        limits.progressInterval = std::chrono::hours(1);
        limits.recordInterval = std::chrono::hours(1);
        downloader.SetLimits(limits);
    }
    long reports = 0;
    downloader.SetProgressCallback([&reports](const Q7DownProgressModel&) { ++reports; });
    const Clock::time_point start = Clock::now();
    const bool ok = downloader.StartDownload();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("RESULT %d %.6f %ld\n", ok ? 1 : 0, seconds, reports);
    return ok ? 0 : 1;
}

// --- the server side (a child process, so that the 1 GiB it serves counts
// in neither side's memory) ---------------------------------------------------

std::string Fill(size_t size, uint64_t seed);

std::vector<std::pair<std::string, size_t>> PackageFiles(const std::string& kind, size_t n) {
    std::vector<std::pair<std::string, size_t>> files;
    if (kind == "large") {
        files.emplace_back("large.bin", n << 20);
    } else {
        char name[32];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "f%05zu.bin", i);
            files.emplace_back(name, 64 * 1024);
        }
    }
    return files;
}

int RunServer(const std::string& kind, size_t n) {
    PackageServer server;
    uint64_t seed = 7;
    for (const auto& f : PackageFiles(kind, n)) server.AddFile(f.first, Fill(f.second, ++seed));
    server.Start();
    std::printf("%s %s\n", server.ListUrl().c_str(), server.FileUrl("").c_str());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// --- the measuring side -----------------------------------------------------

struct RunResult {
    bool ok = false;
    double seconds = 0;
    long maxRssKb = 0;
    double cpuSeconds = 0;  // user and system
    std::string output;
};

// A child whose standard input and output are pipes of ours.
struct Child {
    pid_t pid = 0;
    int in = -1;
    int out = -1;
};

Child StartChild(const std::vector<std::string>& args) {
    Child c;
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
}

std::string ReadLine(int fd) {
    std::string line;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

RunResult Spawn(const std::vector<std::string>& args) {
    RunResult r;
    int out[2];
    if (::pipe(out) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.maxRssKb = usage.ru_maxrss;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string SelfPath() {
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Fill(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    uint64_t state = seed;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        std::memcpy(&s[i], &state, 8);
    }
    for (; i < size; ++i) s[i] = static_cast<char>(i);
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<double> mbps;
    std::vector<double> cpu;
    long maxRssKb = 0;
    void Add(double bytes, const RunResult& r, double seconds, double cpuSeconds) {
        mbps.push_back(bytes / 1e6 / seconds);
        cpu.push_back(cpuSeconds);
        maxRssKb = std::max(maxRssKb, r.maxRssKb);
    }
    double Best() const { return mbps.empty() ? 0 : *std::max_element(mbps.begin(), mbps.end()); }
    double Med() const { return mbps.empty() ? 0 : Median(mbps); }
};

void Print(const char* name, const Series& s) {
    std::printf("  %-34s best %8.1f MB/s  median %8.1f MB/s  CPU median %5.2f s  peak RSS %7.1f MiB\n", name,
                s.Best(), s.Med(), s.cpu.empty() ? 0.0 : Median(s.cpu), s.maxRssKb / 1024.0);
}

// The machine's load (1 minute): the ratios hold for one run only.
std::string Load() {
    double one = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    char text[48];
    std::snprintf(text, sizeof text, "load %.1f", one);
    return text;
}

void RunCase(const char* title, const std::string& kind, size_t n, int runs, const fs::path& work) {
    const auto files = PackageFiles(kind, n);
    double bytes = 0;
    for (const auto& f : files) bytes += static_cast<double>(f.second);
    const std::string self = SelfPath();
    Child serverChild = StartChild({self, "--server", kind, std::to_string(n)});
    const std::string urls = ReadLine(serverChild.out);
    const size_t space = urls.find(' ');
    if (serverChild.pid == 0 || space == std::string::npos) {
        std::printf("%s: the server did not start\n", title);
        return;
    }
    const std::string listUrl = urls.substr(0, space);
    const std::string fileBase = urls.substr(space + 1);

    // The curl side: one process for all files, a connection kept alive.
    const fs::path curlDir = work / "curl";
    const fs::path config = work / "curl.cfg";
    {
        std::ofstream cfg(config);
        for (const auto& f : files)
            cfg << "url = \"" << fileBase << f.first << "\"\noutput = \"" << (curlDir / f.first).string()
                << "\"\n";
    }
    std::vector<std::string> md5sum{"md5sum"};
    for (const auto& f : files) md5sum.push_back((curlDir / f.first).string());

    const std::string loadBefore = Load();
    Series ours, quiet, curl, curlMd5;
    (void)title;
    long reports = 0;
    int gameId = 100;
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 3; ++side) {
            std::error_code ignored;
            if (side < 2) {
                const fs::path root = work / "ours";
                fs::remove_all(root, ignored);
                fs::create_directories(root / "program");
                fs::create_directories(root / "install");
                const RunResult r = Spawn({self, "--client", listUrl, root.string(), std::to_string(++gameId),
                                           side == 1 ? "1" : "0"});
                int ok = 0;
                double seconds = 0;
                long n = 0;
                const size_t at = r.output.find("RESULT ");
                if (!r.ok || at == std::string::npos ||
                    std::sscanf(r.output.c_str() + at, "RESULT %d %lf %ld", &ok, &seconds, &n) != 3 || ok != 1) {
                    std::printf("  our download failed: %s\n", r.output.c_str());
                    continue;
                }
                (side == 0 ? ours : quiet).Add(bytes, r, seconds, r.cpuSeconds);
                if (side == 0) reports = n;
                fs::remove_all(root, ignored);
            } else {
                fs::remove_all(curlDir, ignored);
                fs::create_directories(curlDir);
                const RunResult r = Spawn({"curl", "-s", "--fail", "--create-dirs", "-K", config.string()});
                if (!r.ok) {
                    std::printf("  curl failed\n");
                    continue;
                }
                curl.Add(bytes, r, r.seconds, r.cpuSeconds);
                const RunResult m = Spawn(md5sum);
                if (m.ok) curlMd5.Add(bytes, r, r.seconds + m.seconds, r.cpuSeconds + m.cpuSeconds);
                fs::remove_all(curlDir, ignored);
            }
        }
    }
    ::close(serverChild.in);  // the server ends
    ::close(serverChild.out);
    ::waitpid(serverChild.pid, nullptr, 0);
    std::printf("%s: %zu file(s), %.1f MB, %d runs; %s before, %s after\n", title, files.size(), bytes / 1e6, runs,
                loadBefore.c_str(), Load().c_str());
    Print("ours (Q7FileDownloader)", ours);
    Print("ours, no progress/record writes", quiet);
    Print("curl", curl);
    Print("curl, then md5sum of its files", curlMd5);
    std::printf("  ratio ours/curl: best %.2fx median %.2fx; ours/(curl+md5sum): best %.2fx median %.2fx\n",
                ours.Best() / curl.Best(), ours.Med() / curl.Med(), ours.Best() / curlMd5.Best(),
                ours.Med() / curlMd5.Med());
    std::printf("  cost of progress and record writes: %.1f%% (median; %ld progress reports per download)\n",
                quiet.Med() > 0 ? (1.0 - ours.Med() / quiet.Med()) * 100.0 : 0.0, reports);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--server") == 0)
        return RunServer(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc == 6 && std::strcmp(argv[1], "--client") == 0)
        return RunClient(argv[2], argv[3], std::atoi(argv[4]), std::strcmp(argv[5], "1") == 0);

    const size_t largeMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const size_t smallCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const char* only = std::getenv("BENCH_ONLY");

    // Memory-backed where there is one, so the disk's write-back does not
    // decide the figures of either side.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path work = base / ("jov-package-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    if (only == nullptr || std::strcmp(only, "large") == 0) RunCase("large", "large", largeMiB, runs, work);
    if (only == nullptr || std::strcmp(only, "small") == 0) RunCase("small", "small", smallCount, runs, work);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
