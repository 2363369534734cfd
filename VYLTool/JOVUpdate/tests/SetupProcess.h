// Child processes of the setup programs' tests: started with posix_spawn,
// their standard error readable line by line, waited for with waitpid.
#pragma once

#include "ChildProcessLines.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace setup_test {

// True when the process of /proc/<pid> `proc` is gone or a zombie whose
// threads have all ended.
inline bool Finished(const std::filesystem::path& proc) {
    std::ifstream status(proc / "status");
    if (!status) return true;
    std::string line;
    bool zombie = false;
    int threads = 0;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
        if (line.rfind("Threads:", 0) == 0) threads = std::atoi(line.c_str() + 8);
    }
    return zombie && threads <= 1;
}

// Running processes whose program lies inside `folder` (and is named `name`,
// when one is given), found by their executable's path: other tests run the
// same programs from folders of their own meanwhile, and are left alone.
// With `kill` they are ended (SIGKILL). Returns how many there were.
inline int ProcessesUnder(const std::string& folder, const std::string& name = "", bool kill = false) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string root = fs::weakly_canonical(folder, ec).string() + "/";
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code readError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", readError);
        if (readError || exe.string().rfind(root, 0) != 0) continue;
        if (!name.empty() && exe.filename() != name) continue;
        ++count;
        if (!kill) continue;
        ::kill(static_cast<pid_t>(std::stol(entry.path().filename().string())), SIGKILL);
        // Gone once every thread has left it (a zombie leader with no thread
        // left maps nothing), so its program file can be replaced at once.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp && !Finished(entry.path())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return count;
}

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (err_ >= 0) ::close(err_);
    }

    // Starts `program` with `args`; with `readErr` its standard error goes to
    // a pipe that Lines() reads.
    bool Start(const std::string& program, const std::vector<std::string>& args, bool readErr = false) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (readErr) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        }
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (readErr) {
            ::close(pipeFds[1]);
            err_ = pipeFds[0];
            lines_.SetFd(err_);
        }
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    // Lines until one starts with `prefix` (true), or with `orElse` or the
    // output ends (false).
    bool ReadUntil(const std::string& prefix, std::string* line = nullptr, const std::string& orElse = "outcome") {
        for (;;) {
            std::string got = lines_.ReadLine(std::chrono::seconds(60));
            if (got.empty()) return false;
            if (got.rfind(prefix, 0) != 0 && got.rfind(orElse, 0) == 0) return false;
            if (got.rfind(prefix, 0) == 0) {
                if (line) *line = got;
                return true;
            }
        }
    }
    void Kill(int signal = SIGKILL) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    // The exit status as waitpid gives it; -1 when there is no child.
    int Wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    jov::testing::LineReader lines_;
};

// A FIFO the stub client reports its starts on, read line by line.
class ClientStarts {
public:
    explicit ClientStarts(const std::string& path) : path_(path) {
        ::mkfifo(path.c_str(), 0600);
        // Read and write: a stub never blocks on opening it, and the reader
        // sees no end while no stub has it open.
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        lines_.SetFd(fd_);
    }
    ~ClientStarts() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string Next(int seconds = 60) { return lines_.ReadLine(std::chrono::seconds(seconds)); }

private:
    std::string path_;
    int fd_ = -1;
    jov::testing::LineReader lines_;
};

inline void CopyProgram(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

}  // namespace setup_test
