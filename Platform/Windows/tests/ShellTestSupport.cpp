/*
 * Gives tests scoped state that undoes itself, plus file, FIFO and process helpers. Folders and
 * environment variables change in a constructor and are restored in the destructor. For a child's
 * report, a test creates a FIFO, starts a process whose command line names it, then reads until
 * the writer closes, and may split the text at its NULs. Set-up failures in the folder and FIFO
 * helpers are recorded as test failures without stopping the caller, while waiting and starting
 * report failure through their return values.
 */
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace shelltest {

namespace {

// Callback for the tree walk in ~TempDir; a non-zero result from remove() ends the walk early.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/jov-shell-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a folder's content before the folder, since remove() takes only empty ones.
    // FTW_PHYS keeps the walk from following symbolic links, so their targets outside the tree
    // stay.
    if (!path_.empty()) ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change below, as setenv may invalidate getenv's pointer. An unset variable
    // leaves old_ empty, which the destructor tells apart from one set to "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures. Passing the explicit size keeps embedded NULs and counts no
    // terminator, so n is exactly the output length.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string PeerPath() {
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    // Cuts after the last slash: "/a/b/test" gives "/a/b/" plus the peer's name.
    return path.substr(0, path.rfind('/') + 1) + "PlatformWindowsProcessPeer";
}

std::string CopyPeer(const std::string& dir, const std::string& name) {
    std::string target = dir + "/" + name;
    WriteFile(target, ReadFile(PeerPath()), 0755);
    return target;
}

std::string UniqueName(const std::string& tag) {
    static std::atomic<int> counter{0};
    // The process id separates concurrent test processes and the atomic counter separates calls
    // within one, giving for example "tag-4242-1", then "tag-4242-2".
    return tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void MakeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
}

std::optional<std::string> ReadFifo(const std::string& path, int timeoutMs) {
    // O_NONBLOCK lets the open return at once; a blocking read-only open would wait for a writer
    // with no regard for the time-out.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string content;
    bool writerSeen = false;
    for (;;) {
        // Recomputed on each pass, so interrupted polls and partial reads all spend the same
        // budget.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // Linux reports no hang-up on a FIFO that never had a writer, so the
        // poll waits for the writer to come.
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            writerSeen = true;
            content.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // End of file counts only after data came or a hang-up was reported. A writer that closes
        // without writing thus yields an empty string, while a time-out yields nullopt and drops
        // any partial content.
        if (got == 0 && (writerSeen || (p.revents & POLLHUP))) {
            ::close(fd);
            return content;
        }
        if (got < 0 && errno != EAGAIN) break;
    }
    ::close(fd);
    return std::nullopt;
}

std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        // A last item without a NUL is still kept. "a\0\0b\0" gives "a", "" and "b": inner empty
        // items survive, but the final NUL adds none.
        if (end == std::string::npos) end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content, int mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the content before the mode is set; chmod then applies the exact bits,
    // whatever the umask left at creation.
    out.close();
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool WaitGone(DWORD pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // An exited child keeps its /proc entry until it is reaped, so it is not gone before then.
        if (!Exists("/proc/" + std::to_string(pid))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

HANDLE Start(const std::wstring& commandLine, const wchar_t* workingDir, DWORD* pid) {
    // CreateProcessW takes a writable command line, hence the private copy.
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDir, &startup, &info)) {
        return nullptr;
    }
    // Only the process handle goes to the caller, who must close it; pid is written on success
    // alone.
    CloseHandle(info.hThread);
    if (pid) *pid = info.dwProcessId;
    return info.hProcess;
}

}  // namespace shelltest
