// A helper program run as a second process by the cross-process tests: its
// standard input and output are pipes, read line by line with a time-out, so
// a peer that goes wrong fails the test instead of hanging it.
#pragma once

#include <windows.h>

#include "ChildProcessLines.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace peer_process {

using Clock = std::chrono::steady_clock;

using jov::testing::SiblingProgram;

// Our environment, with the folder of the Windows API library we run on
// first in the library path, so the peer runs on the very same build of it.
inline std::vector<std::string> PeerEnvironment() {
    Dl_info info{};
    std::string libraryDir;
    if (::dladdr(reinterpret_cast<void*>(&FindWindowW), &info) && info.dli_fname) {
        libraryDir = info.dli_fname;
        libraryDir.erase(libraryDir.rfind('/') == std::string::npos ? 0 : libraryDir.rfind('/'));
    }
    std::vector<std::string> env;
    std::string libraryPath = "LD_LIBRARY_PATH=" + libraryDir;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0)
            libraryPath += ":" + entry.substr(16);
        else
            env.push_back(entry);
    }
    env.push_back(libraryPath);
    return env;
}

class Peer {
public:
    Peer(const std::string& program, const std::vector<std::string>& args) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string path = SiblingProgram(program.c_str());
        std::vector<std::string> copies = args;
        std::vector<char*> argv{path.data()};
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = PeerEnvironment();
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toPeer_ = in[1];
        fromPeer_ = out[0];
        lines_.SetFd(fromPeer_);
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << path << ": " << rc;
        }
    }

    ~Peer() {
        if (toPeer_ != -1) ::close(toPeer_);  // the peer ends at the end of its input
        if (pid_ > 0 && Wait(std::chrono::seconds(10)) == kStillRunning) Kill();
        if (fromPeer_ != -1) ::close(fromPeer_);
    }

    pid_t Pid() const { return pid_; }

    // The next line the peer prints; empty after 10 s or at its end.
    std::string ReadLine() { return lines_.ReadLine(); }

    void Say(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(toPeer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The peer sees the end of its input.
    void CloseInput() {
        if (toPeer_ != -1) ::close(toPeer_);
        toPeer_ = -1;
    }

    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(30));
    }

    static constexpr int kStillRunning = -1000;
    // The wait status of the peer once it has ended, or kStillRunning.
    int Wait(std::chrono::seconds timeout) {
        if (pid_ <= 0) return status_;
        auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = status;
                return status;
            }
            ::usleep(2000);
        }
        return kStillRunning;
    }

private:
    pid_t pid_ = -1;
    int status_ = kStillRunning;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    jov::testing::LineReader lines_;
};

}  // namespace peer_process
