// Runs the client for scripts/run.sh and follows it through the restarts it
// makes itself: a log-out, a language change, a cleared cache or an update
// starts a new client (or JOVUpdate, JOVClearCache, which start one) and
// ends the old one.
//
//   JovClientRun [--output FILE] -- PROGRAM [ARGUMENTS...]
//
// It makes itself the reaper of everything the run starts (a child
// subreaper): a client started by a client that has ended becomes its child,
// whatever process group or session it went to, so the run's processes are
// exactly its descendants and the last client's exit code is its to read.
// The run lasts while a client (PROGRAM's file) or a program of its folder
// that starts one again runs. On standard output:
//   ==> client started (pid N)
//   ==> client restarted (pid N)
// SIGINT, SIGTERM and SIGHUP are handed to each client of the run once (also
// to a client that starts after them: a restart that crossed the close).
// When no client is left, the companions of its folder still running
// (JOVThirdLogin waiting for a callback no client can take) are ended, and
// the rest of what the run started has a few seconds to end by itself; a
// program the run started elsewhere (a browser) is left running and named.
// It exits with the last client's exit code (128+S when signal S ended it).
//
// --output FILE  the run's standard output (the client's own lines) goes to
//                FILE, made anew and private; standard error stays.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Programs of the client's folder that end the client and start it again.
const char* const kRestarters[] = {"JOVUpdate", "JOVClearCache"};
// A client started this way only loads its libraries and ends (the
// updater's trial start): not the player's client.
const char* const kCheckSwitch = "-CheckStart";
// How long what is left of the run has to end by itself.
constexpr auto kGrace = std::chrono::seconds(5);
// How often the run is looked at while no client runs (an updater is about
// to start one).
constexpr int kLookMs = 100;
// The kernel keeps this much of a program's name for a process.
constexpr size_t kNameLength = 15;

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The program file of a process; a replaced file (an update) keeps its path.
std::string ExeOf(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string exe(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

std::vector<std::string> ArgumentsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

std::string NameOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The fields of /proc/<pid>/stat after the name (which may hold anything,
// so they start after its last ')'): [0] is the state (field 3), [1] the
// parent, [6] the flags, [19] the start time. Readable for a zombie too.
std::vector<std::string> StatFields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) return {};
    std::istringstream text(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string field; text >> field;) fields.push_back(field);
    return fields;
}

// Every process's parent.
std::map<pid_t, pid_t> Parents() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return parents;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::vector<std::string> fields = StatFields(static_cast<pid_t>(pid));
        if (fields.size() > 1) parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(std::stol(fields[1]));
    }
    ::closedir(proc);
    return parents;
}

// A child between its fork and its exec still shows its parent's program
// and arguments (PF_FORKNOEXEC).
bool NotYetExecuted(pid_t pid) {
    const std::vector<std::string> fields = StatFields(pid);
    constexpr unsigned long kForkNoExec = 0x40;
    return fields.size() < 7 || (std::stoul(fields[6]) & kForkNoExec) != 0;
}

// Ending or ended, not yet reaped (exiting, or a zombie).
bool Exiting(pid_t pid) {
    const std::vector<std::string> fields = StatFields(pid);
    constexpr unsigned long kExiting = 0x4;
    return fields.size() >= 7 && (fields[0] == "Z" || fields[0] == "X" || (std::stoul(fields[6]) & kExiting) != 0);
}

unsigned long long StartTime(pid_t pid) {
    const std::vector<std::string> fields = StatFields(pid);
    return fields.size() < 20 ? 0 : std::stoull(fields[19]);
}

std::set<pid_t> DescendantsOf(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, parent] : Parents()) children[parent].push_back(pid);
    std::set<pid_t> found;
    std::vector<pid_t> open{root};
    while (!open.empty()) {
        const pid_t next = open.back();
        open.pop_back();
        for (pid_t child : children[next])
            if (found.insert(child).second) open.push_back(child);
    }
    return found;
}

// The exit code a shell gives a wait status.
int ShellCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

void Say(const std::string& line) {
    std::printf("==> %s\n", line.c_str());
    std::fflush(stdout);
}

class ClientRun {
public:
    ClientRun(std::string client, std::vector<std::string> command, std::string output)
        : client_(std::move(client)), folder_(client_.substr(0, client_.rfind('/') + 1)),
          clientName_(client_.substr(folder_.size(), kNameLength)),
          command_(std::move(command)), output_(std::move(output)) {}

    int Run() {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
            std::perror("JovClientRun: cannot follow the client's restarts (PR_SET_CHILD_SUBREAPER)");
            return 127;
        }
        sigset_t handled;
        sigemptyset(&handled);
        for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, sig);
        ::sigprocmask(SIG_BLOCK, &handled, nullptr);
        signals_ = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signals_ < 0) {
            std::perror("JovClientRun: signalfd");
            return 127;
        }
        const pid_t first = Start();
        if (first <= 0) return 127;
        Say("client started (pid " + std::to_string(first) + ")");
        Follow(first);
        while (LookAtTheRun()) Wait(clients_.empty() ? kLookMs : -1);
        EndTheRest();
        return lastCode_;
    }

private:
    struct Client {
        int pidfd = -1;
        unsigned long long started = 0;
        std::set<int> told;   // signals handed on to it
    };

    pid_t Start() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The client reads nothing; a process group that is not the
        // terminal's must not touch it.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!output_.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW, 0600);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv;
        for (std::string& arg : command_) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, command_.front().c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            std::fprintf(stderr, "JovClientRun: %s cannot be started: %s\n", command_.front().c_str(),
                         std::strerror(error));
            return -1;
        }
        return pid;
    }

    // A new client of the run: held by a pidfd (immune to id reuse), told of
    // every close asked so far.
    void Follow(pid_t pid) {
        Client client;
        client.pidfd = PidfdOpen(pid);
        client.started = StartTime(pid);
        clients_[pid] = client;
        seen_.insert(pid);
        for (int sig : asked_) Tell(pid, sig);
    }

    void Tell(pid_t pid, int sig) {
        Client& client = clients_[pid];
        if (!client.told.insert(sig).second) return;
        if (client.pidfd >= 0) PidfdSignal(client.pidfd, sig);
    }

    enum class Kind { Client, TrialStart, Other };

    Kind KindOf(pid_t pid) const {
        if (ExeOf(pid) != client_ || NotYetExecuted(pid)) return Kind::Other;
        for (const std::string& arg : ArgumentsOf(pid))
            if (::strcasecmp(arg.c_str(), kCheckSwitch) == 0) return Kind::TrialStart;
        return Kind::Client;
    }

    bool IsRestarter(const std::string& exe) const {
        if (exe.compare(0, folder_.size(), folder_) != 0) return false;
        const std::string name = exe.substr(exe.rfind('/') + 1);
        for (const char* restarter : kRestarters)
            if (name == restarter) return true;
        return false;
    }

    // Reaps what ended, takes in new clients; true while a client, or a
    // program that starts one again, still runs.
    bool LookAtTheRun() {
        Reap();
        bool going = false;
        for (pid_t pid : DescendantsOf(::getpid())) {
            if (clients_.count(pid)) {
                going = true;
                continue;
            }
            const Kind kind = seen_.count(pid) ? Kind::Other : KindOf(pid);
            if (kind == Kind::Client) {
                Follow(pid);
                Say("client restarted (pid " + std::to_string(pid) + ")");
                going = true;
            } else if (kind == Kind::TrialStart) {
                seen_.insert(pid);   // known, so its end is not taken for a client's
            } else if (NotYetExecuted(pid) || Exiting(pid) || IsRestarter(ExeOf(pid))) {
                // A child between its fork and its exec may be about to
                // become an updater or a client, and one ending since the
                // reaping above (its program no longer readable) may have
                // been one: the run waits for the next look.
                going = true;
            }
        }
        return going;
    }

    // The run's code is that of the newest client that ended: the one the
    // run restarted into, whatever order the ends are seen in.
    void Ended(unsigned long long started, int status) {
        if (started < lastStarted_) return;
        lastStarted_ = started;
        lastCode_ = ShellCode(status);
    }

    void Reap() {
        int status = 0;
        for (auto it = clients_.begin(); it != clients_.end();) {
            pollfd p{it->second.pidfd, POLLIN, 0};
            if (it->second.pidfd < 0 || ::poll(&p, 1, 0) <= 0) {
                ++it;
                continue;
            }
            const pid_t got = ::waitpid(it->first, &status, WNOHANG);
            if (got == 0) {   // ours, but its end is not waitable yet
                ++it;
                continue;
            }
            if (got == it->first) {
                Ended(it->second.started, status);
            } else {
                // Another's child (an updater that started it still runs):
                // gone all the same. Its code comes to the run if that
                // parent ends without reaping it.
                strays_[it->first] = it->second.started;
            }
            it = Forget(it);
        }
        // Everything else that ended is ours too. Looked at before it is
        // reaped: a client that came and went between two looks is known by
        // its name and still counts.
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) break;
            const pid_t pid = info.si_pid;
            auto client = clients_.find(pid);
            const bool unseen = client == clients_.end() && !seen_.count(pid) && NameOf(pid) == clientName_ &&
                                !NotYetExecuted(pid);
            const unsigned long long started = client != clients_.end() ? client->second.started : StartTime(pid);
            const auto stray = strays_.find(pid);
            const bool known = client != clients_.end() || (stray != strays_.end() && stray->second == started);
            if (::waitpid(pid, &status, 0) != pid) break;
            if (unseen) {
                seen_.insert(pid);
                Say("client restarted (pid " + std::to_string(pid) + ")");
            }
            if (known || unseen) Ended(started, status);
            if (client != clients_.end()) Forget(client);
            if (stray != strays_.end()) strays_.erase(stray);
        }
    }

    std::map<pid_t, Client>::iterator Forget(std::map<pid_t, Client>::iterator client) {
        if (client->second.pidfd >= 0) ::close(client->second.pidfd);
        return clients_.erase(client);
    }

    // Until a signal comes, a client ends, or `timeoutMs` passes (-1: no
    // limit). A close asked is handed to every client.
    void Wait(int timeoutMs) {
        std::vector<pollfd> fds{{signals_, POLLIN, 0}};
        for (const auto& [pid, client] : clients_)
            if (client.pidfd >= 0) fds.push_back({client.pidfd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
        signalfd_siginfo info;
        while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            const int sig = static_cast<int>(info.ssi_signo);
            if (sig == SIGCHLD) continue;
            bool known = false;
            for (int asked : asked_) known = known || asked == sig;
            if (!known) asked_.push_back(sig);
            for (auto& [pid, client] : clients_) Tell(pid, sig);
        }
    }

    // No client is left: the folder's companions are ended, the rest gets a
    // few seconds to go by itself.
    void EndTheRest() {
        for (pid_t pid : DescendantsOf(::getpid())) {
            const std::string exe = ExeOf(pid);
            if (exe.compare(0, folder_.size(), folder_) != 0) continue;
            seen_.insert(pid);   // ended here: its end is not a client's
            const int pidfd = PidfdOpen(pid);
            if (pidfd < 0) continue;
            PidfdSignal(pidfd, SIGTERM);
            ::close(pidfd);
        }
        const auto until = std::chrono::steady_clock::now() + kGrace;
        std::set<pid_t> left;
        for (;;) {
            Reap();
            left = DescendantsOf(::getpid());
            const auto now = std::chrono::steady_clock::now();
            if (left.empty() || now >= until) break;
            // Woken by an end (SIGCHLD); signals now change nothing.
            const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            pollfd p{signals_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(kLookMs, leftMs)));
            signalfd_siginfo info;
            while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
        }
        for (pid_t pid : left)
            std::fprintf(stderr, "JovClientRun: %s (pid %d), started during the run, is left running\n",
                         NameOf(pid).c_str(), static_cast<int>(pid));
    }

    const std::string client_, folder_;
    const std::string clientName_;   // as the kernel keeps it
    std::vector<std::string> command_;
    const std::string output_;
    int signals_ = -1;
    std::map<pid_t, Client> clients_;
    std::set<pid_t> seen_;
    std::map<pid_t, unsigned long long> strays_;   // clients that ended as another's child: start time
    std::vector<int> asked_;
    int lastCode_ = 0;
    unsigned long long lastStarted_ = 0;
};

int Usage() {
    std::fprintf(stderr, "usage: JovClientRun [--output FILE] -- PROGRAM [ARGUMENTS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else {
            return Usage();
        }
    }
    if (i >= argc) return Usage();
    std::vector<std::string> command(argv + i, argv + argc);
    const std::string client = RealPath(command.front());
    if (client.empty()) {
        std::fprintf(stderr, "JovClientRun: %s: %s\n", command.front().c_str(), std::strerror(errno));
        return 127;
    }
    return ClientRun(client, std::move(command), output).Run();
}
