/*
 * Runs headless browsers for tests and ends their processes again. Open spawns an opener program
 * and keeps its process id; browsers that a program under test starts are found later by the
 * numeric folder names under the shared folder. The destructor kills the groups from both sources
 * and then collects them, which works because the constructor made this process a subreaper.
 * DumpDom uses none of that state: it spawns a browser itself, reads the page from a pipe and ends
 * the group.
 */
#include "HeadlessChromium.h"

#include "ChildProcessLines.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace jov::testing {

namespace {

constexpr const char* kFolderVariable = "JOV_TEST_CHROMIUM_DIR";

// The sessions started under `folder`: each has a folder named by its id.
std::vector<int> Sessions(const std::string& folder) {
    std::vector<int> ids;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            // Only a name that is a whole positive number counts: "4711" gives 4711, "47x" stops
            // at the x, and "." gives 0. Zero must not pass, because kill(-0) would signal the
            // caller's own group.
            const long id = std::strtol(entry->d_name, &end, 10);
            if (id > 0 && end != entry->d_name && *end == '\0') ids.push_back(static_cast<int>(id));
        }
        ::closedir(dir);
    }
    return ids;
}

// Reaps what is left of session `id` once it was killed: its processes come
// to this process (a subreaper) as their parents end.
void Reap(int id) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Signal 0 sends nothing and only asks whether the group still has members. A dead process
    // counts until it is collected, so the loop goes on until kill fails with ESRCH.
    while (::kill(-id, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() > giveUp) return;
        int status = 0;
        if (::waitpid(-id, &status, WNOHANG) <= 0) ::poll(nullptr, 0, 10);
    }
}

}  // namespace

std::string HeadlessChromium::Binary() {
    const char* binary = "/usr/bin/chromium-headless-shell";
    return ::access(binary, X_OK) == 0 ? binary : std::string();
}

HeadlessChromium::HeadlessChromium(std::string folder) : folder_(std::move(folder)) {
    ::mkdir(folder_.c_str(), 0700);
    // Browsers a program under test started outlive it: they must come to
    // this process to be reaped.
    int was = 0;
    ::prctl(PR_GET_CHILD_SUBREAPER, &was);
    wasSubreaper_ = was != 0;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

HeadlessChromium::~HeadlessChromium() {
    if (shell_) {
        ::unsetenv("JOV_SHELL_OPENER");
        ::unsetenv(kFolderVariable);
    }
    // An opener not yet in its own session is ended by its id.
    for (int id : opened_) ::kill(id, SIGKILL);
    std::vector<int> ids = Sessions(folder_);
    ids.insert(ids.end(), opened_.begin(), opened_.end());
    // An id can stand in both lists, which does no harm. Every group is signalled before the first
    // Reap, so that the others end while the first is waited for.
    for (int id : ids) ::kill(-id, SIGKILL);
    for (int id : ids) Reap(id);
    // Reap looks for a group named by the id and misses an opener that never led one. If Reap
    // already collected it, this call fails at once.
    for (int id : opened_) ::waitpid(id, nullptr, 0);
    if (!wasSubreaper_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

void HeadlessChromium::BecomeTheShellsBrowser() {
    ::setenv("JOV_SHELL_OPENER", SiblingProgram("JovChromiumOpener").c_str(), 1);
    ::setenv(kFolderVariable, folder_.c_str(), 1);
    shell_ = true;
}

void HeadlessChromium::Open(const std::string& url) {
    const std::string opener = SiblingProgram("JovChromiumOpener");
    // The child gets this object's folder exactly once: an inherited entry is left out below,
    // since another object may have set it in this process.
    std::vector<std::string> environment{std::string(kFolderVariable) + "=" + folder_};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind(std::string(kFolderVariable) + "=", 0) != 0) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = opener;
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        throw std::runtime_error("cannot start " + opener);
    opened_.push_back(pid);
}

std::string HeadlessChromium::DumpDom(const std::string& url, const std::string& folder, int virtualTimeMs) {
    ::mkdir(folder.c_str(), 0700);
    std::string own = folder + "/dump-XXXXXX";
    if (::mkdtemp(own.data()) == nullptr) return {};
    for (const char* sub : {"/profile", "/home", "/tmp"}) ::mkdir((own + sub).c_str(), 0700);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, (own + "/chromium.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // A session of its own, so that all its processes end as one group.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<std::string> args{Binary(),
                                  "--user-data-dir=" + own + "/profile",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--no-first-run",
                                  "--disable-gpu",
                                  "--run-all-compositor-stages-before-draw",
                                  "--virtual-time-budget=" + std::to_string(virtualTimeMs),
                                  "--dump-dom"};
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    args.push_back(url);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"HOME=" + own + "/home", "TMPDIR=" + own + "/tmp"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.rfind("HOME=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0) environment.push_back(text);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // The new session makes pid the group's id as well, which the kill below relies on. Our write
    // end is closed right after, since read would never report the end of the output while it
    // stayed open.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }

    std::string dom;
    bool whole = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        // The rest of the minute is computed anew each round, so steady output cannot stretch it:
        // after 12 seconds poll may wait 48000 ms at most. A negative value must not reach poll,
        // which would then wait without limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[16384];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only the end of the stream makes the text complete. A time-out or a read error
            // leaves whole false, and the caller gets an empty string instead of half a page.
            whole = n == 0;
            break;
        }
        dom.append(chunk, static_cast<size_t>(n));
    }
    ::close(out[0]);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return whole ? dom : std::string();
}

}  // namespace jov::testing
