// Lets a test act once another thread of the process really sleeps in a
// blocking call (a wait, a lock, a send), instead of sleeping and hoping the
// other thread got there. The thread publishes its id, then makes the call;
// the test waits until the kernel shows the thread asleep.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace jov::testing {

// The kernel's id of the calling thread.
inline pid_t ThisThreadTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True once thread `tid` of this process is asleep in the kernel (state S or
// D in /proc); false when it has not slept within 10 s or has ended.
inline bool WaitUntilAsleep(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(path);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        // "tid (name) state ...": the name may hold spaces and parentheses.
        const std::string stat = text.str();
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) {
            const char state = stat[close + 2];
            if (state == 'S' || state == 'D') return true;
        }
        std::this_thread::yield();
    }
    return false;
}

}  // namespace jov::testing
