// Unpacking game packages with our kit's BitArchiveReader::extractTo against
// `bsdtar -xf <package> -C <folder>`: a ~200 MB deflate zip (many small text
// files, some medium ones, a few large random and compressible ones), a zip
// of 20,000 files of 1-8 KB, and 7z (LZMA2) packages of the same ~200 MB
// and of the same 20,000 files. Five
// alternating runs each, both sides in processes of their own: best and
// median times, MB/s, the ratio ours/bsdtar, and the peak memory of each.
// Run: build/bench-bin/ArchiveBench [work folder]
//
// Each package is built in a temporary folder (removed at the end). The
// machine's load is printed with each package, and the CPU time each side
// used beside its time: ours unpacks a zip on every core, and where the
// desktop shares the CPU out by session (autogroup), other sessions' work
// decides how many cores one run gets.
// Without bsdtar on PATH only our figures are printed. Our runs set a progress
// and a file callback as the client does; BENCH_NO_PROGRESS=1 leaves them
// unset; BENCH_ONLY=large.zip|large.7z|small.zip|small.7z runs one package
// ("large" or "small": both of that size).
#include "bit7z/bit7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Generator {
    uint64_t state;
    char Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<char>(state >> 56);
    }
};

// Text that deflates like source files and logs do.
std::string TextChunk(size_t n, uint64_t seed) {
    static const char* words[] = {"game", "player", "level", "score", "texture", "sound", "config", "value",
                                  "=", "true", "false", "0.25", "\n", "map", "entity", "{", "}", ";"};
    Generator g{seed};
    std::string s;
    s.reserve(n + 16);
    while (s.size() < n) {
        s += words[static_cast<unsigned char>(g.Next()) % (sizeof words / sizeof *words)];
        s += ' ';
    }
    s.resize(n);
    return s;
}

std::string RandomChunk(size_t n, uint64_t seed) {
    Generator g{seed};
    std::string s(n, '\0');
    for (char& c : s) c = g.Next();
    return s;
}

void AddFile(archive* a, const std::string& name, uint64_t size, bool random, uint64_t seed) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(size));
    archive_write_header(a, e);
    // Streamed in 1 MB pieces so building the package does not raise our peak memory.
    constexpr uint64_t kChunk = 1 << 20;
    for (uint64_t done = 0; done < size; done += kChunk) {
        const size_t n = static_cast<size_t>(std::min(kChunk, size - done));
        const std::string piece = random ? RandomChunk(n, seed + done) : TextChunk(n, seed + done);
        archive_write_data(a, piece.data(), piece.size());
    }
    archive_entry_free(e);
}

// One package to unpack: its entries are added by `fill`.
struct Package {
    std::string title;
    std::string file;        // name inside the work folder
    bit7z::BitFormat format;
    void (*fill)(const std::function<void(const std::string&, uint64_t, bool, uint64_t)>& add);
};

uint64_t BuildPackage(const std::string& path, const Package& package, int& files) {
    archive* a = archive_write_new();
    if (package.format == bit7z::BitFormat::Zip) {
        archive_write_set_format_zip(a);
        archive_write_set_options(a, "zip:compression=deflate");
    } else {
        archive_write_set_format_7zip(a);
        archive_write_set_options(a, "7zip:compression=lzma2");
    }
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), archive_error_string(a));
        std::exit(1);
    }
    uint64_t total = 0;
    package.fill([&](const std::string& name, uint64_t size, bool random, uint64_t seed) {
        AddFile(a, name, size, random, seed);
        total += size;
        ++files;
    });
    archive_write_close(a);
    archive_write_free(a);
    return total;
}

// ~200 MB: many small text files, some medium ones, a few large random and
// compressible ones.
void FillLarge(const std::function<void(const std::string&, uint64_t, bool, uint64_t)>& add) {
    for (int i = 0; i < 4000; ++i) {  // ~20 MB of small text files in 40 folders
        add("game/scripts/s" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".lua", 2048 + (i * 37) % 6144,
            false, static_cast<uint64_t>(i));
    }
    for (int i = 0; i < 30; ++i) {  // 30 MB of medium files, half random
        add("game/data/medium" + std::to_string(i) + ".pak", 1 << 20, i % 2 == 0, 1000u + static_cast<uint64_t>(i));
    }
    for (int i = 0; i < 2; ++i) {  // 80 MB random (already compressed assets)
        add("game/assets/video" + std::to_string(i) + ".bin", 40ull << 20, true, 5000u + static_cast<uint64_t>(i));
    }
    for (int i = 0; i < 2; ++i) {  // 70 MB compressible
        add("game/assets/level" + std::to_string(i) + ".dat", 35ull << 20, false, 7000u + static_cast<uint64_t>(i));
    }
}

// 20,000 files of 1-8 KB in 100 folders: where the cost per file shows.
void FillSmall(const std::function<void(const std::string&, uint64_t, bool, uint64_t)>& add) {
    for (int i = 0; i < 20000; ++i) {
        add("game/res/d" + std::to_string(i % 100) + "/item" + std::to_string(i) + ".cfg", 1024 + (i * 7919) % 7169,
            false, static_cast<uint64_t>(i));
    }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        const std::string dir = rest.substr(start, end - start);
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A child started from this process carries this process's peak memory into
// its own figure (the kernel keeps the larger of the two at exec), so bsdtar is
// started by a small helper, this program again in "--child-rss" mode, which
// reports its child's figure (RUSAGE_CHILDREN) on stdout.
int ChildRssHelper(char** argv) {
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 127;
    int status = 0;
    ::waitpid(pid, &status, 0);
    rusage r {};
    ::getrusage(RUSAGE_CHILDREN, &r);
    const double cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                       static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    std::printf("%ld %.3f\n", r.ru_maxrss, cpu);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs `args` under the helper; the time includes the helper's own start (~1 ms).
// `cpu` gets the CPU seconds the run used (user and system).
double RunMeasured(const std::string& self, std::vector<std::string> args, long& peakKb, double* cpu = nullptr) {
    args.insert(args.begin(), {self, "--child-rss"});
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1;
    }
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = Seconds(Clock::now() - start);
    long rss = 0;
    double used = 0;
    std::sscanf(text.c_str(), "%ld %lf", &rss, &used);
    peakKb = std::max(peakKb, rss);
    if (cpu) *cpu = used;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// The "--extract" mode: one run of our kit in a process of its own, with a
// progress and a file callback set as the client sets them. Exit code 0 when
// the last ratio was 1.
int ExtractOnce(const std::string& format, const std::string& archivePath, const std::string& folder) try {
    bit7z::Bit7zLibrary lib("7z.dll");
    bit7z::BitArchiveReader reader(lib, archivePath, format == "7z" ? bit7z::BitFormat::SevenZip : bit7z::BitFormat::Zip);
    reader.setOverwriteMode(bit7z::OverwriteMode::Overwrite);
    const double total = static_cast<double>(reader.size());
    double last = 0;
    uint64_t progressCalls = 0, fileCalls = 0;
    const bool callbacks = !std::getenv("BENCH_NO_PROGRESS");
    if (callbacks) {
        reader.setProgressCallback([&](uint64_t n) {
            last = static_cast<double>(n) / total;
            ++progressCalls;
            return true;
        });
        reader.setFileCallback([&](std::string name) { fileCalls += name.empty() ? 0 : 1; });
    }
    reader.extractTo(folder);
    if (std::getenv("BENCH_VERBOSE")) {
        std::fprintf(stderr, "callbacks: %llu counts, %llu names\n", static_cast<unsigned long long>(progressCalls),
                     static_cast<unsigned long long>(fileCalls));
    }
    return last >= 1.0 || !callbacks ? 0 : 3;
} catch (const std::exception& ex) {
    std::fprintf(stderr, "extraction failed: %s\n", ex.what());
    return 2;
}

// Upper median of the runs that succeeded; `times` must not be empty.
double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double Best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

void Report(const char* what, const std::vector<double>& times, const std::vector<double>& cpu, double mb) {
    std::printf("%-8s best %.3f s (%.0f MB/s)  median %.3f s (%.0f MB/s)  CPU median %.3f s\n", what, Best(times),
                mb / Best(times), Median(times), mb / Median(times), cpu.empty() ? 0.0 : Median(cpu));
}

std::string Load() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    double one = 0, five = 0;
    if (f) {
        if (std::fscanf(f, "%lf %lf", &one, &five) != 2) one = five = 0;
        std::fclose(f);
    }
    char text[96];
    std::snprintf(text, sizeof text, "load %.1f (1 min), %.1f (5 min) on %u cores", one, five,
                  std::thread::hardware_concurrency());
    return text;
}

void RunPackage(const std::string& self, const std::string& work, const Package& package, bool haveBsdtar,
                int& failures) {
    const std::string path = work + "/" + package.file;
    std::printf("\n== %s\n", package.title.c_str());
    const auto built = Clock::now();
    int files = 0;
    const uint64_t unpacked = BuildPackage(path, package, files);
    const double mb = static_cast<double>(unpacked) / 1e6;
    std::printf("package: %.1f MB unpacked, %.1f MB packed, %d files (built in %.1f s)\n", mb,
                static_cast<double>(fs::file_size(path)) / 1e6, files, Seconds(Clock::now() - built));
    std::printf("before the runs: %s\n", Load().c_str());
    const std::string format = package.format == bit7z::BitFormat::Zip ? "zip" : "7z";
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    long oursPeak = 0, bsdtarPeak = 0;
    constexpr size_t kRuns = 5;
    for (size_t run = 0; run < kRuns; ++run) {
        // Alternating, each into a fresh folder, so both meet the same cache state.
        const std::string a = work + "/ours" + std::to_string(run);
        double cpu = 0;
        const double s = RunMeasured(self, {self, "--extract", format, path, a}, oursPeak, &cpu);
        if (s < 0) {
            ++failures;
        } else {
            ours.push_back(s);
            oursCpu.push_back(cpu);
        }
        fs::remove_all(a);
        if (haveBsdtar) {
            const std::string b = work + "/bsdtar" + std::to_string(run);
            fs::create_directories(b);
            const double t = RunMeasured(self, {"bsdtar", "-xf", path, "-C", b}, bsdtarPeak, &cpu);
            if (t < 0) {
                ++failures;
            } else {
                theirs.push_back(t);
                theirsCpu.push_back(cpu);
            }
            fs::remove_all(b);
        }
    }
    std::printf("after the runs: %s\n", Load().c_str());
    if (!ours.empty()) Report("ours", ours, oursCpu, mb);
    if (!theirs.empty()) Report("bsdtar", theirs, theirsCpu, mb);
    // A ratio over unequal sets of runs would compare different things.
    if (ours.size() == kRuns && theirs.size() == kRuns) {
        std::printf("ratio ours/bsdtar: best %.2f, median %.2f  (below 1.00: ours is faster)\n",
                    Best(ours) / Best(theirs), Median(ours) / Median(theirs));
    } else if (haveBsdtar) {
        std::printf("no ratio: not every run succeeded\n");
    }
    std::printf("peak memory: ours %ld KB", oursPeak);
    if (haveBsdtar) std::printf(", bsdtar %ld KB", bsdtarPeak);
    std::printf("\n");
    fs::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--child-rss") return ChildRssHelper(argv + 2);
    if (argc == 5 && std::string(argv[1]) == "--extract") return ExtractOnce(argv[2], argv[3], argv[4]);
    // Building a package allocates and frees a compressor per entry; without
    // this the heap is handed back to the kernel after every entry, which on a
    // busy virtual machine costs more than the compression itself. Only this
    // building process is tuned: the measured runs are processes of their own.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string base = argc > 1 ? argv[1] : fs::temp_directory_path().string();
    std::string pattern = base + "/archive-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = pattern;
    std::printf("work folder %s; five alternating runs per package, each in a process of its own\n", work.c_str());
    const bool haveBsdtar = OnPath("bsdtar");
    if (!haveBsdtar) std::printf("bsdtar is not on PATH: no comparison (apt-get install libarchive-tools)\n");
    if (haveBsdtar) {
        long floor = 0;
        RunMeasured(self, {"true"}, floor);
        std::printf("peak memory of `true` measured the same way: %ld KB\n", floor);
    }
    const std::vector<Package> packages = {
        {"zip package, ~200 MB", "large.zip", bit7z::BitFormat::Zip, &FillLarge},
        {"7z package, ~200 MB", "large.7z", bit7z::BitFormat::SevenZip, &FillLarge},
        {"zip of 20,000 files of 1-8 KB", "small.zip", bit7z::BitFormat::Zip, &FillSmall},
        {"7z of 20,000 files of 1-8 KB", "small.7z", bit7z::BitFormat::SevenZip, &FillSmall},
    };
    const char* only = std::getenv("BENCH_ONLY");  // a package's file name, or the start of one
    int failures = 0;
    for (const Package& package : packages) {
        if (only && package.file.rfind(only, 0) != 0) continue;
        RunPackage(self, work, package, haveBsdtar, failures);
    }
    fs::remove_all(work);
    if (failures) std::printf("%d runs failed\n", failures);
    return failures ? 1 : 0;
}
