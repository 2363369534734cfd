// The main of every test program. CTest runs each test case as a process of
// its own, many at once; windows and named objects of one process are visible
// to the others through the runtime folder, so each test process (and the peers
// it starts, which inherit the environment) gets a runtime folder of its own.
// It also gets a home folder of its own, with the XDG folders below it, so no
// test (nor a program it starts) reads or writes the user's real home. Both
// go away when the process ends, and with them the private program folders
// of the programs it started (TestProgramFolder), ended normally or not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string g_ownRuntimeDir;
// The base below the temporary folder that test processes share when no
// base is given; empty when one was given.
std::string g_sharedBase;

void RemoveOwnRuntimeDir() {
    if (g_ownRuntimeDir.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(g_ownRuntimeDir, error);
    // The last test process to leave the shared base removes it: rmdir
    // fails while the folders of others are in it.
    if (!g_sharedBase.empty()) ::rmdir(g_sharedBase.c_str());
}

// Named objects and windows of a test process, and of the peers it starts,
// live in a runtime folder of its own, so tests running side by side never
// see each other's mutexes or windows. The base is JOV_RUNTIME_DIR when set,
// else a short folder of the user's below the temporary folder (socket paths
// made below it must stay short).
void UseOwnRuntimeDir() {
    const char* given = std::getenv("JOV_RUNTIME_DIR");
    const bool shared = given == nullptr || *given == '\0';
    const std::string base = shared ? "/tmp/jov-test-run-" + std::to_string(::getuid()) : std::string(given);
    // A fresh name even when an earlier process of the same id left its
    // folder behind (process ids come round again).
    const std::string pattern = base + "/test-" + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> name;
    // Another test process that ends may remove the shared base between
    // our making it and making our folder in it: then both are made again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        std::filesystem::create_directories(base, error);
        ::chmod(base.c_str(), 0700);
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) break;
        if (errno != ENOENT) return;
        name.clear();
    }
    if (name.empty()) return;
    std::string dir = name.data();
    ::setenv("JOV_RUNTIME_DIR", dir.c_str(), 1);
    g_ownRuntimeDir = dir;
    if (shared) g_sharedBase = base;
    std::atexit(RemoveOwnRuntimeDir);
}

// The home folder and the XDG base folders point into the test process's own
// folder; the user folders (desktop, documents) fall back to the home's. A
// test that wants other folders sets them itself. A test program started by
// a test (a peer) keeps the folders it inherits: they are already private, and
// the test may have chosen them for it.
void UseOwnHome() {
    if (const char* inherited = std::getenv("JOV_TEST_HOME"); inherited != nullptr && *inherited != '\0') return;
    if (g_ownRuntimeDir.empty()) {
        std::fprintf(stderr, "test main: no private folder could be made; refusing to run against the real home\n");
        std::exit(2);
    }
    const std::string home = g_ownRuntimeDir + "/home";
    const struct {
        const char* name;
        std::string path;
    } folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_CACHE_HOME", home + "/.cache"},
    };
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::create_directories(folder.path, error);
        ::setenv(folder.name, folder.path.c_str(), 1);
    }
    ::setenv("JOV_TEST_HOME", home.c_str(), 1);
    ::unsetenv("XDG_DESKTOP_DIR");
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

}  // namespace

int main(int argc, char** argv) {
    // A test that does not ask for a display stays headless even when it is
    // started from a desktop session; window tests run on a display of their
    // own (Testing/Display/run-on-display.sh).
    if (std::getenv("JOV_DISPLAY_TEST") == nullptr) setenv("JOV_HEADLESS", "1", 0);
    UseOwnRuntimeDir();
    UseOwnHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
