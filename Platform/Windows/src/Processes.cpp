// Processes: CreateProcessW, OpenProcess, TerminateProcess, exit codes,
// waits on process handles, /proc snapshots and command-line splitting.
//
// Every process started here gets a reaper thread that blocks in waitpid
// for it and publishes the exit code; handles share that state, so a wait
// is woken by the reaper. A process opened by id that we did not start is
// followed through a pidfd (immune to id reuse) and polled by waits.
#include "Processes.h"

#include "Handles.h"
#include "ProcessThreadsAPI.h"
#include "ShellAPI.h"
#include "TlHelp32.h"
#include "Utf8Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace jov::process {

using jov::kernel::Deadline;
using jov::kernel::KernelLock;
using jov::kernel::Waitable;
using jov::text::FromUtf8;
using jov::text::ToUtf8;

namespace {

// Called by number, so no C library wrapper is needed. Gives -1 with errno set on failure.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdKill(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

class ProcessObject;

// What every handle of one process shares. Fields after `child` are
// guarded by KernelLock().
struct ProcessState {
    ProcessState(pid_t p, int fd, bool c) : pid(p), pidfd(fd), child(c) {}
    ~ProcessState() {
        if (pidfd >= 0) ::close(pidfd);
    }
    const pid_t pid;
    // -2 stands for a child whose pidfd could not be opened. It must differ from -1, or
    // IsCurrentProcess() and TerminateProcess() would take that child for this process.
    const int pidfd;         // -1 for this very process
    const bool child;        // started here: the reaper publishes the end
    // Reap() calls it once, outside KernelLock(), with the final code.
    std::function<void(DWORD)> onExit;   // set before the reaper starts
    bool done = false;
    DWORD exitCode = STILL_ACTIVE;
    // The code given to the first TerminateProcess(). SIGKILL carries no exit code, so without
    // this a process ended with code 5 would be reported as 137 (128 + 9).
    std::optional<DWORD> terminateCode;
    // The handle objects of the process, whose waiters an end must wake.
    std::vector<std::weak_ptr<ProcessObject>> objects;

    // Caller holds KernelLock(). The first call decides the code; later ones change nothing.
    void Finish(DWORD code);
};

class ProcessObject : public Waitable {
public:
    ProcessObject(std::shared_ptr<ProcessState> state, DWORD access)
        : state_(std::move(state)), access_(access) {}

    // A handle object registered with its process's state.
    static std::shared_ptr<ProcessObject> Make(const std::shared_ptr<ProcessState>& state, DWORD access) {
        auto object = std::make_shared<ProcessObject>(state, access);
        std::lock_guard lock(KernelLock());
        auto& list = state->objects;
        // Objects of closed handles are pruned on each registration, so a process opened again and
        // again does not grow the list without bound.
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
                   list.end());
        list.push_back(object);
        return object;
    }

    const std::shared_ptr<ProcessState>& State() const { return state_; }
    DWORD Access() const { return access_; }
    bool IsCurrentProcess() const override { return state_->pidfd == -1; }

    // KernelLock() held.
    bool Ended() {
        // For a child the reaper alone sets `done`, and this very process cannot have ended while
        // it asks, so neither is polled.
        if (state_->done || state_->child || state_->pidfd < 0) return state_->done;
        // A pidfd turns readable when its process ends. The zero timeout matters: the caller holds
        // KernelLock(), so this must not block.
        pollfd p{state_->pidfd, POLLIN, 0};
        // Not our child: its real code cannot be read.
        if (::poll(&p, 1, 0) > 0) state_->Finish(state_->terminateCode.value_or(0));
        return state_->done;
    }

    bool IsReady(DWORD) override { return Ended(); }
    // Acquiring consumes nothing: an ended process stays signalled for each later wait.
    std::optional<DWORD> TryAcquire(DWORD) override {
        if (Ended()) return WAIT_OBJECT_0;
        return std::nullopt;
    }
    // True for a process that has no reaper here: its end is noticed only when a wait or a query
    // polls the pidfd.
    bool SharedAcrossProcesses() const override { return !state_->child && state_->pidfd >= 0; }

    // Waits for a process that is not our child by blocking in poll() on its pidfd. Gives nothing
    // for a child or this process, whose waits do not go through a pidfd. KernelLock() is taken
    // only after poll() returns, so other threads go on meanwhile.
    std::optional<DWORD> WaitAlone(DWORD, const Deadline& deadline) override {
        if (state_->child || state_->pidfd < 0) return std::nullopt;
        for (;;) {
            int timeout = -1;
            if (!deadline.Infinite()) {
                // The cast cuts off fractions: 1.4 ms left becomes 1, and the step below makes it
                // 2. Without it the last fraction would also be spent in a loop of zero timeouts.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Left()).count();
                // Round up so a wait never returns early.
                if (deadline.Left() > std::chrono::milliseconds(left)) ++left;
                // poll() takes an int. A longer wait is cut to INT_MAX milliseconds, and the loop
                // then goes on with what is left.
                timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
            }
            pollfd p{state_->pidfd, POLLIN, 0};
            int n = ::poll(&p, 1, timeout);
            // A signal restarts the poll with a timeout worked out anew from the deadline, so
            // interruptions do not lengthen the wait.
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(KernelLock());
            if (n > 0) {
                state_->Finish(state_->terminateCode.value_or(0));
                return WAIT_OBJECT_0;
            }
            if (n < 0) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            // An expired poll is a timeout only once the real deadline has passed; a capped one
            // starts another round.
            if (!deadline.Passed()) continue;
            return WAIT_TIMEOUT;
        }
    }

private:
    std::shared_ptr<ProcessState> state_;
    DWORD access_;
};

void ProcessState::Finish(DWORD code) {
    // Two waits on one foreign process can both see its end; the second must not overwrite the
    // code or wake the waiters again.
    if (done) return;
    exitCode = code;
    // Set before the waiters are woken, so that they find the process ended when they look.
    done = true;
    for (auto& weak : objects) {
        if (auto object = weak.lock()) object->WakeWaiters();
    }
}

// Children that are still running, by id, so OpenProcess of one shares the
// state its reaper publishes.
struct ChildTable {
    // Guards the map only. It is never held together with KernelLock() here, so the two have no
    // order to keep.
    std::mutex mutex;
    // Weak, so the table keeps no state alive. While the child runs, its reaper thread owns one
    // reference, so a lookup succeeds even after every handle is closed.
    std::map<pid_t, std::weak_ptr<ProcessState>> children;
};

// Never destroyed: detached reaper threads may still use the table while static objects are torn
// down at exit.
ChildTable& Children() {
    static auto* table = new ChildTable;
    return *table;
}

// Body of the reaper thread. It holds the state by value, so a child is waited for, and leaves no
// zombie, even if nobody keeps a handle. The order is: collect the status, leave the table,
// publish the code and wake waiters, then run the callback.
void Reap(std::shared_ptr<ProcessState> state) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(state->pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    {
        // Once waitpid() has collected the child, the system may give its id to another process,
        // so the entry goes before the end is published.
        std::lock_guard lock(Children().mutex);
        Children().children.erase(state->pid);
    }
    DWORD code = 0;
    {
        std::lock_guard lock(KernelLock());
        // exit(3) gives 3. A failed waitpid() matches neither test and leaves 0.
        if (got == state->pid && WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
        // Same convention as a shell: a child killed by signal 11 gives 128 + 11 = 139.
        if (got == state->pid && WIFSIGNALED(status)) code = 128u + static_cast<DWORD>(WTERMSIG(status));
        if (state->terminateCode) code = *state->terminateCode;
        state->Finish(code);
    }
    // Runs with no lock held, so the callback may query or wait on process handles, which take
    // KernelLock().
    if (state->onExit) state->onExit(code);
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool EndsWithExe(const std::string& path) {
    // Wants a name before the suffix: "a.exe" passes, while ".exe" and "dir/.exe" do not, since
    // removing the suffix would leave no file name.
    return path.size() >= 5 && jov::text::EndsWithNoCase(path, ".exe") && path[path.size() - 5] != '/';
}

// 0: a runnable file; else the error for this candidate.
DWORD CheckProgram(const std::string& path) {
    struct stat st {};
    // stat() follows links, so a link to a program counts as one. Whatever the reason it fails,
    // the candidate counts as missing and the search goes on.
    if (::stat(path.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (::access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return 0;
}

std::string ExecutableDir() {
    char buf[PATH_MAX];
    // readlink() writes no terminator, hence the length is passed on to the string.
    // "/opt/app/tool" gives "/opt/app".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Translates the result of posix_spawn(). FindProgram() has already seen the file, so ENOENT here
// can also mean that the interpreter named in a script's first line is missing.
DWORD ErrnoToError(int err) {
    switch (err) {
        case ENOENT: case ENOTDIR: return ERROR_FILE_NOT_FOUND;
        case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return 193;   // ERROR_BAD_EXE_FORMAT
        case ENOMEM: case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_PARAMETER;
    }
}

// Owner (real uid) of a running process; nothing when it does not exist.
// Read from its status: the /proc folder of a process that changed its
// credentials can belong to root whoever runs it.
std::optional<uid_t> ProcessOwner(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line holds the label, a tab and then four ids. strtoul() skips the tab and stops
        // after the first number, the real uid.
        if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
    }
    return std::nullopt;
}

}  // namespace

// Splits a line in two grammars: the program name, where a backslash is an ordinary character, and
// the arguments, where backslashes before a quote escape it. A quote left open gives nothing at
// all, while a line of blanks gives an empty list, so callers must tell the two apart.
std::optional<std::vector<std::wstring>> SplitCommandLine(const std::wstring& line, bool firstIsProgram) {
    std::vector<std::wstring> items;
    size_t pos = 0;
    const size_t n = line.size();
    while (pos < n && IsBlank(line[pos])) ++pos;
    if (firstIsProgram && pos < n) {
        std::wstring program;
        // Because backslashes are plain here, "C:\my dir\" ends at its last quote and keeps the
        // final backslash; by the argument rules that quote would be escaped.
        if (line[pos] == L'"') {
            // Up to the closing quote; "" inside is a literal quote (a name
            // here may hold one, a Windows name never does).
            for (++pos;; ++pos) {
                if (pos >= n) return std::nullopt;
                if (line[pos] != L'"') {
                    program.push_back(line[pos]);
                } else if (pos + 1 < n && line[pos + 1] == L'"') {
                    program.push_back(L'"');
                    ++pos;
                } else {
                    break;
                }
            }
            // Steps over the closing quote. What follows without a blank starts the next item:
            // "a"b gives a and b.
            ++pos;
        } else {
            while (pos < n && !IsBlank(line[pos])) program.push_back(line[pos++]);
        }
        items.push_back(std::move(program));
    }
    for (;;) {
        while (pos < n && IsBlank(line[pos])) ++pos;
        // Reached after the blanks are skipped, so trailing blanks add no empty item.
        if (pos >= n) break;
        // An item begins at any non-blank character, so a bare pair of quotes yields an empty
        // argument.
        std::wstring item;
        bool quoted = false;
        while (pos < n) {
            wchar_t c = line[pos];
            if (IsBlank(c) && !quoted) break;
            if (c == L'\\') {
                // Backslashes are counted as a run, because their meaning depends on what comes
                // after the last one.
                size_t count = 0;
                while (pos < n && line[pos] == L'\\') {
                    ++count;
                    ++pos;
                }
                if (pos < n && line[pos] == L'"') {
                    // Before a quote each pair becomes one backslash, and an odd one left over
                    // makes the quote literal: three and a quote give \" in the item. Two and a
                    // quote give one backslash, and the quote stays unread so that the next round
                    // opens or closes quoting with it.
                    item.append(count / 2, L'\\');
                    if (count % 2 == 1) {
                        item.push_back(L'"');
                        ++pos;
                    }
                } else {
                    // Away from a quote the run is kept whole, so C:\dir\x comes through
                    // unchanged.
                    item.append(count, L'\\');
                }
            } else if (c == L'"') {
                // Inside quotes a doubled quote is one literal quote and quoting goes on: "a""b"
                // gives a"b.
                if (quoted && pos + 1 < n && line[pos + 1] == L'"') {
                    item.push_back(L'"');
                    pos += 2;
                } else {
                    // Quotes may open and close in the middle of an item: a" "b is the single
                    // argument "a b" with its blank kept.
                    quoted = !quoted;
                    ++pos;
                }
            } else {
                item.push_back(c);
                ++pos;
            }
        }
        if (quoted) return std::nullopt;
        items.push_back(std::move(item));
    }
    return items;
}

// Works on the UTF-8 bytes, where a backslash byte is never part of a longer character. Only
// separators change; a drive prefix such as "C:" stays.
std::string NativePath(const std::wstring& path) {
    std::string out = ToUtf8(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// Builds the candidate paths in order of preference and returns the first runnable one. On failure
// `error` is ERROR_FILE_NOT_FOUND, unless some candidate existed but could not be run; then the
// last such error is kept, as it tells the caller more.
std::optional<std::string> FindProgram(const std::wstring& program, DWORD& error) {
    std::string path = NativePath(program);
    error = ERROR_FILE_NOT_FOUND;
    if (path.empty()) return std::nullopt;
    std::vector<std::string> candidates;
    // A name with a folder part is tried as it stands. A bare name is looked for in the current
    // folder, then beside this program, then along PATH.
    if (path.find('/') != std::string::npos) {
        candidates.push_back(path);
    } else {
        candidates.push_back("./" + path);
        if (std::string dir = ExecutableDir(); !dir.empty()) candidates.push_back(dir + "/" + path);
        if (const char* env = std::getenv("PATH")) {
            std::stringstream dirs(env);
            std::string dir;
            while (std::getline(dirs, dir, ':')) {
                // An empty PATH entry traditionally means the current folder, which was tried
                // first already.
                if (!dir.empty()) candidates.push_back(dir + "/" + path);
            }
        }
    }
    for (const std::string& candidate : candidates) {
        DWORD found = CheckProgram(candidate);
        if (found == 0) return candidate;
        // Callers may use Windows names: when "dir/tool.exe" is missing, "dir/tool" is tried
        // before the next folder. An existing .exe file that cannot be run does not fall back.
        if (found == ERROR_FILE_NOT_FOUND && EndsWithExe(candidate)) {
            std::string bare = candidate.substr(0, candidate.size() - 4);
            DWORD bareFound = CheckProgram(bare);
            if (bareFound == 0) return bare;
            found = bareFound;
        }
        // A file that is not runnable does not end the search; a later folder may still have a
        // good one.
        if (found != ERROR_FILE_NOT_FOUND) error = found;
    }
    return std::nullopt;
}

BOOL Start(const StartRequest& request, HANDLE* process, DWORD* pid) {
    std::vector<char*> argv;
    // The pointers lead into the request's own strings, which must stay unchanged until the spawn.
    // The const_cast only fits the signature; posix_spawn() does not write to them.
    for (const std::string& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // No environment means the child inherits ours. One that is present but empty is passed on as
    // a lone null pointer, giving the child no variables.
    if (request.environment) {
        for (const std::string& entry : *request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The child carries out these actions in the order they are added: change folder, close
    // descriptors, then redirect the standard streams.
    if (!request.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workingDir.c_str());
    // Locks and sockets of this process must not live on in the child.
    if (!request.inheritHandles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Closing above began at 3, so the standard streams would still be ours; these opens replace
    // descriptors 0, 1 and 2.
    if (request.withoutConsole) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // A blocked or ignored signal stays so across exec. The child therefore starts with an empty
    // mask and default handling, or a SIGPIPE ignored here would be ignored in it too.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and the default set stored above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    // Returns the error number itself instead of setting errno.
    int err = ::posix_spawn(&child, request.program.c_str(), &actions, &attributes, argv.data(),
                            request.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        SetLastError(ErrnoToError(err));
        return FALSE;
    }
    // The child is not reaped before the reaper runs, so its id is ours.
    int pidfd = PidfdOpen(child);
    auto state = std::make_shared<ProcessState>(child, pidfd >= 0 ? pidfd : -2, true);
    state->onExit = request.onExit;
    {
        // Entered before the reaper starts: a child that ends at once would otherwise be erased
        // first and then added, leaving a stale id in the table.
        std::lock_guard lock(Children().mutex);
        Children().children[child] = state;
    }
    auto object = ProcessObject::Make(state, PROCESS_ALL_ACCESS);
    // The thread gets its own reference to the state. Nobody joins it; waits on handles are woken
    // through Finish().
    std::thread(Reap, state).detach();
    // A caller that wants no handle just lets the object go; the reaper still sees the child to
    // its end.
    if (process) *process = jov::kernel::InsertHandle(object);
    if (pid) *pid = static_cast<DWORD>(child);
    return TRUE;
}

namespace {

std::shared_ptr<ProcessObject> LookupProcess(HANDLE handle) {
    return jov::kernel::LookupObject<ProcessObject>(handle);
}

bool IsSelf(HANDLE handle) { return handle == jov::kernel::CurrentProcessPseudoHandle(); }

// Reads strings laid end to end and closed by an empty one: "A=1", "B=2" and a further terminator
// give two entries, each step passing the text and its terminator. Null gives no value, which
// Start() takes as "inherit".
std::optional<std::vector<std::string>> EnvironmentBlock(LPVOID block, bool wide) {
    if (block == nullptr) return std::nullopt;
    std::vector<std::string> out;
    if (wide) {
        for (auto* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1) out.push_back(ToUtf8(p));
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) out.emplace_back(p);
    }
    return out;
}

}  // namespace

}  // namespace jov::process

using namespace jov::process;

// Checks the request, finds the program, builds argv and lets Start() spawn it. Security
// attributes and startup information are ignored, and of the creation flags only
// CREATE_UNICODE_ENVIRONMENT is read here.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
    // An empty string counts as not given, the same as null.
    bool hasApp = applicationName && *applicationName;
    bool hasLine = commandLine && *commandLine;
    if (!hasApp && !hasLine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::wstring> items;
    if (hasLine) {
        auto split = SplitCommandLine(commandLine, true);
        // A line of blanks splits without error but names no program, so items[0] below would not
        // exist.
        if (!split || split->empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        items = std::move(*split);
    } else {
        items.push_back(applicationName);
    }
    DWORD error = 0;
    // With both given, the application name picks the file to run, while argv still comes whole
    // from the command line; argv[0] may then differ from the program.
    auto program = FindProgram(hasApp ? std::wstring(applicationName) : items[0], error);
    if (!program) {
        SetLastError(error);
        return FALSE;
    }
    StartRequest request;
    request.program = *program;
    for (const std::wstring& item : items) request.argv.push_back(ToUtf8(item));
    request.environment = EnvironmentBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    request.inheritHandles = inheritHandles != FALSE;
    if (currentDirectory && *currentDirectory) {
        request.workingDir = NativePath(currentDirectory);
        struct stat st {};
        // Tested here so that a bad folder is reported as ERROR_DIRECTORY. Left to the spawn,
        // ENOENT would come back as ERROR_FILE_NOT_FOUND, as if the program were missing.
        if (::stat(request.workingDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    HANDLE process = nullptr;
    DWORD pid = 0;
    if (!Start(request, &process, &pid)) return FALSE;
    if (info) {
        info->hProcess = process;
        // The thread handle is a second handle to the same process, so that callers can close both
        // separately. Waiting on it waits for the whole process.
        DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &info->hThread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        info->dwProcessId = pid;
        info->dwThreadId = pid;   // the main thread's id is the process id
    } else {
        // Closing the handle does not affect the child; the reaper keeps its state.
        CloseHandle(process);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Opens a process by id after checking that it exists and who owns it. The state comes from the
// child table if we started it, else is made for this process or around a new pidfd. The access
// asked for is stored in the object and tested by the later calls.
HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    const pid_t pid = static_cast<pid_t>(processId);
    // Ids from 0x80000000 up turn negative as pid_t, where they no longer name a single process.
    if (processId == 0 || pid < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto owner = ProcessOwner(pid);
    if (!owner) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DWORD harmless = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;
    // Any bit beyond waiting and querying is refused for another user's process, even when it
    // comes along with harmless ones.
    if (*owner != ::geteuid() && (desiredAccess & ~harmless) != 0) {
        // Only the user's own processes can be ended or changed, whoever we run as.
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::shared_ptr<ProcessState> state;
    {
        // Sharing a running child's state gives this handle the real exit code, which a pidfd
        // alone does not provide.
        std::lock_guard lock(Children().mutex);
        auto it = Children().children.find(pid);
        if (it != Children().children.end()) state = it->second.lock();
    }
    if (!state) {
        if (pid == ::getpid()) {
            state = std::make_shared<ProcessState>(pid, -1, false);
        } else {
            int pidfd = PidfdOpen(pid);
            if (pidfd < 0) {
                SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            state = std::make_shared<ProcessState>(pid, pidfd, false);
        }
    }
    return jov::kernel::InsertHandle(ProcessObject::Make(state, desiredAccess));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    // _exit() skips exit handlers and static destructors. The parent sees only the low 8 bits of
    // the code: 256 arrives as 0.
    if (IsSelf(process)) ::_exit(static_cast<int>(exitCode));
    auto object = LookupProcess(process);
    if (!object) return FALSE;
    if (!(object->Access() & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto& state = object->State();
    // A real handle to this process, got through OpenProcess() with our own id, ends it in the
    // same way.
    if (state->pidfd == -1) ::_exit(static_cast<int>(exitCode));
    {
        // The code is recorded before the signal goes out, because the reaper may run as soon as
        // the process dies and reads it then. If several callers race, the first code stays.
        std::lock_guard lock(KernelLock());
        if (state->done) return TRUE;
        if (!state->terminateCode) state->terminateCode = exitCode;
    }
    // The pidfd names this exact process, whatever happens to the id. The id is used only for a
    // child whose pidfd could not be opened.
    int rc = state->pidfd >= 0 ? PidfdKill(state->pidfd, SIGKILL) : ::kill(state->pid, SIGKILL);
    // ESRCH means that the process ended on its own before the signal, which is what the caller
    // wanted.
    if (rc != 0 && errno != ESRCH) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsSelf(process)) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = LookupProcess(process);
    if (!object) return FALSE;
    if (!(object->Access() & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Ended() needs this lock, and it polls a foreign process, so its end is seen here even if
    // nobody waits. Such a process reports the code given to TerminateProcess() through the same
    // state, else 0.
    std::lock_guard lock(KernelLock());
    *exitCode = object->Ended() ? object->State()->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD GetProcessId(HANDLE process) {
    if (IsSelf(process)) return static_cast<DWORD>(::getpid());
    auto object = LookupProcess(process);
    // 0 means a bad handle. No access right is needed, and an ended process still gives its id.
    return object ? static_cast<DWORD>(object->State()->pid) : 0;
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR name, LPDWORD size) {
    if (name == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pid_t pid = 0;
    if (IsSelf(process)) {
        pid = ::getpid();
    } else {
        auto object = LookupProcess(process);
        if (!object) return FALSE;
        if (!(object->Access() & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        pid = object->State()->pid;
    }
    char target[PATH_MAX];
    // The link cannot be read for a kernel thread, for an ended process or, without privileges,
    // for many processes of other users.
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string exe(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    // The kernel adds this mark once the program file is unlinked, for instance by an update:
    // "/opt/a (deleted)" is cut back to "/opt/a".
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    const std::wstring wide = FromUtf8(exe);
    // `size` comes in as room including the terminator and goes out as the length without it: a
    // path of 12 characters needs 13 and reports 12. When the room is short, neither buffer nor
    // size is changed.
    if (wide.size() + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    wide.copy(name, wide.size());
    name[wide.size()] = L'\0';
    *size = static_cast<DWORD>(wide.size());
    return TRUE;
}

// ---- command lines --------------------------------------------------------------

HLOCAL LocalFree(HLOCAL memory) {
    // Pairs with the malloc() in CommandLineToArgvW(); memory from new must not come here. Null is
    // accepted, and the null result means success.
    std::free(memory);
    return nullptr;
}

// Returns the arguments in one malloc() block, so a single LocalFree() of the array releases the
// strings as well. An empty line stands for the path of this program.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> items;
    if (commandLine == nullptr || *commandLine == L'\0') {
        wchar_t self[PATH_MAX];
        if (GetModuleFileNameW(nullptr, self, PATH_MAX) == 0) return nullptr;
        items.emplace_back(self);
    } else {
        auto split = SplitCommandLine(commandLine, true);
        if (!split) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        items = std::move(*split);
    }
    // One block: the pointer array, then the strings.
    size_t bytes = (items.size() + 1) * sizeof(LPWSTR);
    // With 8-byte pointers and 4-byte characters, "a" and "bc" take 3 * 8 bytes for the array and
    // (2 + 3) * 4 for the text: 44 in all.
    for (const auto& item : items) bytes += (item.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<LPWSTR*>(std::malloc(bytes));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The text starts after the closing null pointer. Pointers are aligned at least as strictly as
    // wchar_t, so no padding is needed.
    auto* text = reinterpret_cast<wchar_t*>(block + items.size() + 1);
    for (size_t i = 0; i < items.size(); ++i) {
        block[i] = text;
        // copy() adds no terminator, hence the next line.
        items[i].copy(text, items[i].size());
        text[items[i].size()] = L'\0';
        text += items[i].size() + 1;
    }
    block[items.size()] = nullptr;
    *count = static_cast<int>(items.size());
    return block;
}

// ---- snapshots ----------------------------------------------------------------------

namespace {

// The process list as it was at creation, with a reading position. The list is filled before the
// handle exists and only read afterwards; `next` moves under KernelLock(), and all users of the
// handle share it.
class SnapshotObject : public jov::kernel::KernelObject {
public:
    std::vector<PROCESSENTRY32W> entries;
    size_t next = 0;
};

// Reads one process from /proc. Gives nothing if it has gone, has ended or its line cannot be
// parsed; the caller then leaves it out.
std::optional<PROCESSENTRY32W> ReadProcess(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream statFile(dir + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) return std::nullopt;
    // A command name may itself hold blanks and brackets, so the first "(" and the last ")"
    // enclose it: in "12 (a) b) S 1" the name is "a) b". Splitting the whole line at blanks would
    // shift the fields.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // fields[0] is the state (3rd field of the line), [1] the parent, [17] the thread count.
    if (fields.size() < 18) return std::nullopt;
    if (fields[0] == "Z" || fields[0] == "X") return std::nullopt;   // ended, not yet reaped

    // The kernel cuts this name to 15 characters, so the file name behind the exe link is
    // preferred. The short one stays when the link cannot be read.
    std::string name = comm;
    char target[PATH_MAX];
    ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        size_t cut = exe.rfind('/');
        name = cut == std::string::npos ? exe : exe.substr(cut + 1);
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = static_cast<DWORD>(pid);
    entry.th32ParentProcessID = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    entry.cntThreads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    // The same for each process; no priority is read.
    entry.pcPriClassBase = 8;
    std::wstring wide = FromUtf8(name);
    // Leaves room for the terminator in a field of MAX_PATH characters.
    if (wide.size() >= MAX_PATH) wide.resize(MAX_PATH - 1);
    wide.copy(entry.szExeFile, wide.size());
    entry.szExeFile[wide.size()] = L'\0';
    return entry;
}

// Copies the entry at the reading position and moves on. `first` rewinds, so one snapshot can be
// walked several times and shows the same processes each time.
BOOL CopyEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
    auto object = jov::kernel::LookupObject<SnapshotObject>(snapshot);
    if (!object) return FALSE;
    // The caller must fill in dwSize beforehand; a smaller structure would be written past its
    // end.
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard lock(KernelLock());
    if (first) object->next = 0;
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = object->entries[object->next++];
    return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    // Only process lists are supported. Other flags given along with this one are ignored.
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<SnapshotObject>();
    while (dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(item->d_name, &end, 10);
        // /proc also holds entries such as "self" and "meminfo". Only a name that is a positive
        // number to its last character is a process.
        if (end == item->d_name || *end != '\0' || pid <= 0) continue;
        // A process that ends while we read it is simply not listed.
        if (auto entry = ReadProcess(static_cast<pid_t>(pid))) snapshot->entries.push_back(*entry);
    }
    ::closedir(proc);
    return jov::kernel::InsertHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return CopyEntry(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return CopyEntry(snapshot, entry, false); }
