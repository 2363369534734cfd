// What the desktop's own tools make of the entries the suite writes:
// desktop-file-validate (package desktop-file-utils) for a desktop entry,
// and any other tool's output and exit status, run without a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace jov::testing {

struct ToolRun {
    int exitCode = -1;   // -1 when it did not start or did not exit by itself
    std::string output;  // its standard output and error, as they came
};

// Runs `argv` (argv[0] looked up in PATH) with the test's environment and
// waits for it.
inline ToolRun RunTool(const std::vector<std::string>& argv) {
    ToolRun run;
    int fds[2] = {-1, -1};
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return run;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (error != 0) {
        run.output = "cannot start " + argv[0];
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// "" when desktop-file-validate finds nothing to say of the entry at
// `path` (no error, no warning); else what it said.
inline std::string DesktopEntryProblems(const std::string& path) {
    const ToolRun run = RunTool({"desktop-file-validate", path});
    if (run.exitCode == 0 && run.output.empty()) return "";
    return "exit " + std::to_string(run.exitCode) + ": " + run.output;
}

}  // namespace jov::testing
