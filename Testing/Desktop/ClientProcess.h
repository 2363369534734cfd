// The real client run from a temporary program folder of its own (a copy of
// the built one), on the test's display, with its output kept in files
// beside the folder. Ended as an interrupt ends it, and every process whose
// program lies under the folder is gone when the object goes.
#pragma once

#include "WaitFor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace jov::testing {

class ClientProcess {
public:
    // Copies `builtProgramFolder` to "<root>/program" (CopyAsInstalled).
    ClientProcess(const std::string& builtProgramFolder, const std::string& root)
        : m_root(root), m_folder(root + "/program") {
        CopyAsInstalled(builtProgramFolder, m_folder);
    }

    // Copies a built program folder to `to` as the installer would lay it
    // down: without what a run of the client left there (a person's
    // `scripts/run.sh` logs the stand-in's account in from the build's folder).
    static void CopyAsInstalled(const std::string& from, const std::string& to) {
        namespace fs = std::filesystem;
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            const std::string name = entry.path().filename().string();
            if (name == "Users" || name == "Cache" || name == "Games" || name == "log" || name == "tmp" ||
                name == "ClientConfig.ini")
                continue;
            fs::copy(entry.path(), to + "/" + name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        ForgetLastLogin(to + "/JOVCConfig.fig");
    }
    ~ClientProcess() { End(); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    const std::string& Folder() const { return m_folder; }

    // Starts "<folder>/<program>" with `args` in the folder, its standard
    // output and error into "<root>/<program>.out"; `env` lines are added
    // (in place of inherited ones of the same name).
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::string& program = "JOVClient") {
        // The lines given replace inherited ones of the same name.
        std::vector<std::string> envLines;
        for (char** e = environ; *e; ++e) {
            const std::string line = *e;
            const std::string name = line.substr(0, line.find('=') + 1);
            bool replaced = false;
            for (const auto& given : env) replaced = replaced || given.rfind(name, 0) == 0;
            if (!replaced) envLines.push_back(line);
        }
        envLines.insert(envLines.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : envLines) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = m_folder + "/" + program;
        std::vector<std::string> argStrings{path};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = m_root + "/" + program + ".out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, m_folder.c_str());
        const int error = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) m_pid = -1;
        return m_pid > 0;
    }

    pid_t Pid() const { return m_pid; }

    // Environment lines giving a client a home of its own under `root`
    // (made here) and a state folder beside it: a player who never ran it.
    static std::vector<std::string> FreshHome(const std::string& root) {
        const std::string home = root + "/home";
        for (const char* folder : {"/.config", "/.local/share", "/.local/state", "/.cache"})
            std::filesystem::create_directories(home + folder);
        return {"HOME=" + home,
                "XDG_CONFIG_HOME=" + home + "/.config",
                "XDG_DATA_HOME=" + home + "/.local/share",
                "XDG_STATE_HOME=" + home + "/.local/state",
                "XDG_CACHE_HOME=" + home + "/.cache",
                "JOV_STATE_DIR=" + root + "/state",
                "JOV_SHELL_OPEN_LOG=" + root + "/opened.log"};
    }

    // Empties the configuration's "LastLoginUser", which a run leaves set.
    static void ForgetLastLogin(const std::string& config) {
        std::ifstream in(config);
        if (!in) return;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string key = "<LastLoginUser Value=\"";
        const size_t at = text.find(key);
        if (at == std::string::npos) return;
        const size_t end = text.find('"', at + key.size());
        if (end == std::string::npos) return;
        text.erase(at + key.size(), end - at - key.size());
        std::ofstream(config, std::ios::trunc) << text;
    }

    // True while it runs (reaps it once it has ended).
    bool Running() {
        if (m_pid <= 0) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }

    // True while it runs, or another client of its folder does (a client
    // that logs out starts itself again).
    bool AnyClientRunning() {
        const bool own = Running();
        const std::string program = m_folder + "/JOVClient";
        for (pid_t pid : ProcessesUnder(m_folder)) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && exe == program) return true;
        }
        return own;
    }

    // Its wait status once it has ended by itself within `timeout`.
    bool WaitForExit(std::chrono::milliseconds timeout) {
        return WaitUntil([&] { return !Running(); }, timeout, [] { ::usleep(5000); });
    }
    int WaitStatus() const { return m_status; }

    // What a failed test tells of the client, so that one failure is enough
    // to see why: its threads (name, state and where each waits), the end
    // of its output and of its log files.
    std::string Report(size_t lines = 40) const {
        std::string text;
        if (m_pid > 0) {
            text += "threads of " + std::to_string(m_pid) + ":\n";
            std::error_code ec;
            const std::string task = "/proc/" + std::to_string(m_pid) + "/task";
            for (const auto& thread : std::filesystem::directory_iterator(task, ec)) {
                const auto read = [&](const char* name) {
                    std::ifstream in(thread.path() / name);
                    std::string line;
                    std::getline(in, line);
                    return line;
                };
                const std::string stat = read("stat");
                const size_t state = stat.rfind(')');
                text += "  " + thread.path().filename().string() + " " + read("comm") + " " +
                        (state != std::string::npos && state + 2 < stat.size() ? stat.substr(state + 2, 1) : "?") +
                        " " + read("wchan") + "\n";
            }
        } else {
            text += "it has ended (status " + std::to_string(m_status) + ")\n";
        }
        const auto tail = [&](const std::string& path) {
            std::ifstream in(path);
            std::vector<std::string> kept;
            for (std::string line; std::getline(in, line);) {
                kept.push_back(line);
                if (kept.size() > lines) kept.erase(kept.begin());
            }
            text += "--- the end of " + path + ":\n";
            for (const auto& line : kept) text += line + "\n";
        };
        tail(m_root + "/JOVClient.out");
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/log", ec))
            if (entry.path().extension() == ".log") tail(entry.path().string());
        return text;
    }

    // An interrupt (the client closes as its window's close would), then
    // after a limit a kill; the same for any program of its folder that it
    // started (companions, the sample game).
    void End() {
        if (Running()) {
            ::kill(m_pid, SIGTERM);
            if (!WaitForExit(std::chrono::seconds(30)) && m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &m_status, 0);
                m_pid = -1;
            }
        }
        for (pid_t other : ProcessesUnder(m_root)) ::kill(other, SIGKILL);
    }

    // Processes whose program lies under `folder`.
    static std::vector<pid_t> ProcessesUnder(const std::string& folder) {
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

private:
    std::string m_root, m_folder;
    pid_t m_pid = -1;
    int m_status = 0;
};

}  // namespace jov::testing
