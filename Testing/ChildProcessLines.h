// Test support for programs a test starts: where the test's sibling programs
// lie, and reading a child's output line by line with a time-out, so that a
// child that goes wrong fails the test instead of hanging it.
#pragma once

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

}  // namespace jov::testing
