// A stand-in for a client game, started by the game manager's tests.
//
// Environment:
//   JOV_STUB_ARGS_FILE       when set, argv is written there, one per line
//                            (argv[0] first);
//   JOV_STUB_SPAWN_CHILD=1   starts one child copy of this program and writes
//                            its pid to JOV_STUB_CHILD_PID_FILE;
//   JOV_STUB_EXIT_AT_ONCE=1  exits 0 right away, else sleeps until killed
//                            (at most 120 s).
// The child copy (JOV_STUB_CHILD=1) only sleeps.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

// Written aside and renamed, so a test polling for the file never reads half of it.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(temp.c_str(), path.c_str());
}

[[noreturn]] void SleepThenExit() {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing is printed; a stub left running must not keep the test
    // runner's output pipe open.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    if (IsSet("JOV_STUB_CHILD")) SleepThenExit();

    if (const char* argsFile = std::getenv("JOV_STUB_ARGS_FILE")) {
        std::string text;
        for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
        WriteWhole(argsFile, text);
    }

    if (IsSet("JOV_STUB_SPAWN_CHILD")) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("JOV_STUB_CHILD", "1", 1);
            ::execl("/proc/self/exe", argv[0], static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (child > 0) {
            if (const char* pidFile = std::getenv("JOV_STUB_CHILD_PID_FILE")) {
                WriteWhole(pidFile, std::to_string(child));
            }
        }
    }

    if (IsSet("JOV_STUB_EXIT_AT_ONCE")) return 0;
    SleepThenExit();
}
