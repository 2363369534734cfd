// Test support for programs a test starts: where the test's sibling programs
// lie, and reading a child's output line by line with a time-out, so that a
// child that goes wrong fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace jov::testing {

// The folder of the running test program, with a trailing "/".
inline std::string TestProgramFolder() {
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

// A program next to the running test program.
inline std::string SiblingProgram(const char* name) { return TestProgramFolder() + name; }

// Lines read from a file descriptor (a child's output pipe).
class LineReader {
public:
    explicit LineReader(int fd = -1) : fd_(fd) {}
    void SetFd(int fd) { fd_ = fd; }

    // The next line; empty after `wait` or at the end of the output.
    std::string ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return {};
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

// Starts `args` (the program's path first) with this environment and its
// standard output on a pipe whose read end goes to *out (no other child
// inherits it). The child's id, or -1 with *out at -1.
inline pid_t SpawnWithOutput(std::vector<std::string> args, int* out) {
    *out = -1;
    int ends[2];
    if (args.empty() || ::pipe2(ends, O_CLOEXEC) != 0) return -1;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (!started) {
        ::close(ends[0]);
        return -1;
    }
    *out = ends[0];
    return pid;
}

}  // namespace jov::testing
