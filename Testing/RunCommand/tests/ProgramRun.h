// A program a test starts with its output in files, waited for with a
// limit, and a look at which processes run a program from a folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace jov::testing {

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> FileLines(const std::string& path) {
    std::istringstream text(FileText(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Processes whose program lies under `folder` (a replaced program file
// included).
inline std::vector<pid_t> ProcessesRunningFrom(const std::string& folder) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
        if (!linkError && exe.rfind(folder + "/", 0) == 0) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts `argv` with standard output and error into `out` and `err`,
    // `env` lines added to (or replacing) the inherited ones; in a process
    // group of its own when `ownGroup` (as a terminal's foreground job is).
    bool Start(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
               const std::vector<std::string>& env = {}, bool ownGroup = false) {
        std::vector<std::string> lines;
        for (char** e = environ; *e; ++e) {
            const std::string line = *e;
            const std::string name = line.substr(0, line.find('=') + 1);
            bool replaced = false;
            for (const auto& given : env) replaced = replaced || given.rfind(name, 0) == 0;
            if (!replaced) lines.push_back(line);
        }
        lines.insert(lines.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& line : lines) envp.push_back(line.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& arg : args) argp.push_back(arg.data());
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            posix_spawnattr_setpgroup(&attributes, 0);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        }
        const int error = ::posix_spawn(&pid_, args.front().c_str(), &actions, &attributes, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) pid_ = -1;
        return pid_ > 0;
    }

    pid_t Pid() const { return pid_; }

    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }

    // Its exit code (a shell's: 128+S for signal S) once it ended within
    // `limit`; -1 when it still runs.
    int WaitForExit(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() >= until) return -1;
            ::usleep(10000);
        }
        return code_;
    }

private:
    pid_t pid_ = -1;
    int code_ = -1;
};

}  // namespace jov::testing
