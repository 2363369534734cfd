// A stand-in for the client and the programs of its folder, copied under
// their names ("JOVClient", "JOVUpdate", ...) into a test's folder. Its
// arguments are steps, done in order:
//   code=N           the exit code (0 by default)
//   ready            says "<name> <pid> ready" on standard output
//   wait             waits for SIGINT, SIGTERM or SIGHUP and says
//                    "<name> <pid> got <signal number>" on standard output
//   waitparent       waits until the process that started it has ended (and
//                    was reaped)
//   waitchild        waits until a program it started has ended, and leaves
//                    it unreaped
//   setsid           leaves its process group and session
//   die=S            ends by signal S
//   spawn=P:A:B...   starts P (a name in its folder, or a path) with the
//                    arguments A B ..., and goes on
//   start=P          starts P with the rest of the steps as its arguments,
//                    and ends
// Anything else is an argument of the real program's and is passed over.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string g_folder, g_name;

void Start(const std::string& program, std::vector<std::string> args) {
    const std::string path = program.find('/') == std::string::npos ? g_folder + program : program;
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The closes stay blocked in the child: one sent before it is ready
    // waits for its "wait".
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "%s: cannot start %s\n", g_name.c_str(), path.c_str());
        std::exit(126);
    }
}

void Say(const std::string& what) {
    std::printf("%s %d %s\n", g_name.c_str(), static_cast<int>(::getpid()), what.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before anything (and inherited so from a fake that started
    // it): a close sent early waits for "wait".
    sigset_t closes;
    sigemptyset(&closes);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&closes, sig);
    ::sigprocmask(SIG_BLOCK, &closes, nullptr);

    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    g_folder = path.substr(0, path.rfind('/') + 1);
    g_name = path.substr(path.rfind('/') + 1);
    // The process that started it (it may have ended already).
    const char* starter = std::getenv("FAKE_STARTER");
    const pid_t parent = starter ? static_cast<pid_t>(std::atoi(starter)) : ::getppid();
    ::setenv("FAKE_STARTER", std::to_string(::getpid()).c_str(), 1);

    int code = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const std::string value = step.substr(step.find('=') + 1);
        if (step.rfind("code=", 0) == 0) {
            code = std::atoi(value.c_str());
        } else if (step == "ready") {
            Say("ready");
        } else if (step == "wait") {
            int sig = 0;
            ::sigwait(&closes, &sig);
            Say("got " + std::to_string(sig));
        } else if (step == "waitparent") {
            while (::kill(parent, 0) == 0) ::usleep(1000);
        } else if (step == "waitchild") {
            siginfo_t info{};
            while (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
        } else if (step == "setsid") {
            ::setsid();
        } else if (step.rfind("die=", 0) == 0) {
            const int sig = std::atoi(value.c_str());
            ::signal(sig, SIG_DFL);
            ::sigprocmask(SIG_UNBLOCK, &closes, nullptr);
            ::raise(sig);
        } else if (step.rfind("spawn=", 0) == 0) {
            std::vector<std::string> parts;
            size_t from = 0;
            for (size_t colon; (colon = value.find(':', from)) != std::string::npos; from = colon + 1)
                parts.push_back(value.substr(from, colon - from));
            parts.push_back(value.substr(from));
            Start(parts.front(), std::vector<std::string>(parts.begin() + 1, parts.end()));
        } else if (step.rfind("start=", 0) == 0) {
            Start(value, std::vector<std::string>(argv + i + 1, argv + argc));
            return code;
        }
    }
    return code;
}
