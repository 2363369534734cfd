// The main of every test program. CTest runs each test case as a process of
// its own, many at once; windows and named objects of one process are visible
// to the others through the runtime folder, so each test process (and the peers
// it starts, which inherit the environment) gets a runtime folder of its own.
// The folder goes away when the process ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string g_ownRuntimeDir;

void RemoveOwnRuntimeDir() {
    if (g_ownRuntimeDir.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(g_ownRuntimeDir, error);
}

// Named objects and windows of a test process, and of the peers it starts,
// live in a runtime folder of its own, so tests running side by side never
// see each other's mutexes or windows. The base is JOV_RUNTIME_DIR when set,
// else a short folder of the user's below the temporary folder (socket paths
// made below it must stay short).
void UseOwnRuntimeDir() {
    std::string fallback = "/tmp/jov-test-run-" + std::to_string(::getuid());
    const char* base = std::getenv("JOV_RUNTIME_DIR");
    if (base == nullptr || *base == '\0') base = fallback.c_str();
    std::error_code error;
    std::filesystem::create_directories(base, error);
    ::chmod(base, 0700);
    // A fresh name even when an earlier process of the same id left its
    // folder behind (process ids come round again).
    std::string pattern = std::string(base) + "/test-" + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) return;
    std::string dir = name.data();
    ::setenv("JOV_RUNTIME_DIR", dir.c_str(), 1);
    g_ownRuntimeDir = dir;
    std::atexit(RemoveOwnRuntimeDir);
}

}  // namespace

int main(int argc, char** argv) {
    UseOwnRuntimeDir();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
