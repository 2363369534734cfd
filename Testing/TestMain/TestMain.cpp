// The main of every test program. CTest runs each test case as a process of
// its own, many at once; windows and named objects of one process are visible
// to the others through the runtime folder, so each test process (and the peers
// it starts, which inherit the environment) gets a runtime folder of its own
// below the one CTest names. The folder goes away when the process ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string g_ownRuntimeDir;

void RemoveOwnRuntimeDir() {
    if (g_ownRuntimeDir.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(g_ownRuntimeDir, error);
}

void UseOwnRuntimeDir() {
    const char* base = std::getenv("JOV_RUNTIME_DIR");
    if (base == nullptr || *base == '\0') return;
    std::error_code error;
    std::filesystem::create_directories(base, error);
    ::chmod(base, 0700);
    std::string dir = std::string(base) + "/test-" + std::to_string(::getpid());
    if (::mkdir(dir.c_str(), 0700) != 0) return;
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
