// Crashes: the signal handlers behind SetUnhandledExceptionFilter, the dump
// file writer and OutputDebugStringW. Everything that runs in a handler is
// async-signal-safe: fixed buffers, hand-made number formatting, write(2),
// backtrace_symbols_fd (its library is loaded before any crash).
#include "DbgHelp.h"
#include "DebugAPI.h"
#include "ErrHandlingAPI.h"
#include "Utf8Text.h"
#include "WinBase.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif

namespace {

// InstallHandlers routes each of these to OnCrash, and CodeOf turns them into exception codes.
// SIGABRT has no case of its own there and takes the default.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Atomic because OnCrash reads it inside a signal handler, where taking a lock could deadlock.
// Null means no filter, and the signal's default action follows.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_installed{false};
// The thread handling a crash, so that a crash inside the filter ends the
// process instead of looping.
std::atomic<long> g_crashingThread{0};

// Dump file handles are tagged file descriptors, outside the handle table.
constexpr uintptr_t kDumpTag = 0x0D0D000000000000ull;
// The top 16 bits carry the tag and the low 32 the descriptor: descriptor 5 becomes
// 0x0D0D000000000005.
constexpr uintptr_t kDumpMask = 0xFFFF000000000000ull;

HANDLE DumpHandle(int fd) { return reinterpret_cast<HANDLE>(kDumpTag | static_cast<uintptr_t>(fd)); }
// Gives -1 for a handle without the tag. INVALID_HANDLE_VALUE is among these, since its top bits
// are all ones.
int DumpFd(HANDLE file) {
    auto value = reinterpret_cast<uintptr_t>(file);
    if ((value & kDumpMask) != kDumpTag) return -1;
    return static_cast<int>(value & 0xFFFFFFFFu);
}

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case ELOOP:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_WRITE_FAULT;
    }
}

// UTF-8 of a wide path into `out` (size bytes); false if it does not fit.
bool Utf8Path(LPCWSTR text, char* out, size_t size) {
    size_t n = 0;
    for (const wchar_t* p = text; *p; ++p) {
        char bytes[4];
        const size_t count = jov::text::EncodeUtf8(static_cast<char32_t>(*p), bytes);
        // With >= one byte stays free for the terminator: two encoded bytes need a size of at
        // least 3. On false, `out` is left unterminated.
        if (n + count >= size) return false;
        for (size_t i = 0; i < count; ++i) out[n++] = bytes[i];
    }
    out[n] = '\0';
    return true;
}

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is simply repeated.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteText(int fd, const char* text) { return WriteAll(fd, text, std::strlen(text)); }

bool WriteNumber(int fd, uint64_t value, unsigned base) {
    // A 64-bit value has at most 20 decimal or 16 hex digits, so both buffers suffice for the
    // bases used here, 10 and 16. A smaller base could need more room.
    char digits[24];
    size_t n = 0;
    // Digits come out lowest first and are reversed below: 26 in base 16 gives 'a', '1', then
    // "0x1a". The test at the end lets zero still produce one digit.
    do {
        unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    char text[26];
    size_t t = 0;
    if (base == 16) {
        text[t++] = '0';
        text[t++] = 'x';
    }
    while (n) text[t++] = digits[--n];
    return WriteAll(fd, text, t);
}

bool WriteLine(int fd, const char* key, uint64_t value, unsigned base) {
    return WriteText(fd, key) && WriteNumber(fd, value, base) && WriteText(fd, "\n");
}

DWORD CodeOf(int sig) {
    switch (sig) {
        case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
        case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        default: return STATUS_FATAL_APP_EXIT;
    }
}

// This returns to its caller, so OnCrash has to return straight after it for the signal to take
// effect.
void DefaultAction(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    // Still blocked while we are in the handler: delivered on return, or the
    // faulting instruction runs again under the default action.
    ::raise(sig);
}

// Claims the crash for this thread, describes it in a Windows-style record, and lets the filter's
// verdict choose between exiting, resuming and the signal's default action.
void OnCrash(int sig, siginfo_t* info, void* context) {
    long self = ::syscall(SYS_gettid);
    for (;;) {
        // Reset on every pass, because a failed exchange overwrites it with the current owner's
        // thread id.
        long expected = 0;
        if (g_crashingThread.compare_exchange_strong(expected, self)) break;
        if (expected == self) {  // the filter itself crashed
            DefaultAction(sig);
            return;
        }
        // Another thread is handling its crash (which normally ends the
        // process): one at a time.
        timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    EXCEPTION_RECORD record{};
    record.ExceptionCode = CodeOf(sig);
    // An abort has no faulting address, so its record carries null.
    bool fault = sig != SIGABRT && info != nullptr;
    record.ExceptionAddress = fault ? info->si_addr : nullptr;
    record.NumberParameters = 2;
    // MiniDumpWriteDump prints this first element as the signal number, so the order of the two
    // must stay in step with it.
    record.ExceptionInformation[0] = static_cast<ULONG_PTR>(sig);
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    EXCEPTION_POINTERS pointers{&record, static_cast<PCONTEXT>(context)};
    // Loaded once, so the null test and the call use the same filter even if another thread swaps
    // it meanwhile.
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    LONG verdict = filter ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
    // _exit skips exit handlers and static destructors, which could hang or fault in a crashed
    // process. The parent sees only the low 8 bits: 0xC0000005 arrives as 5.
    if (verdict == EXCEPTION_EXECUTE_HANDLER) ::_exit(static_cast<int>(record.ExceptionCode));
    // Released before resuming, so that a waiting thread can proceed and a later crash of this
    // thread counts as a new one.
    g_crashingThread.store(0);
    if (verdict == EXCEPTION_CONTINUE_EXECUTION) return;
    DefaultAction(sig);
}

void InstallHandlers() {
    // A stack of its own for the handler, so a stack overflow of this thread
    // still reaches the filter. Never freed: it serves until the process ends.
    static char* altStack = new char[1 << 16];
    // sigaltstack affects the calling thread alone, here the one that first sets a filter.
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = 1 << 16;
    ::sigaltstack(&stack, nullptr);
    // backtrace() loads its unwinder on first use (which allocates): do it now.
    void* frames[4];
    (void)::backtrace(frames, 4);
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnCrash;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // Only the signal being handled is blocked. A different one raised inside the filter
        // therefore nests in OnCrash and is caught by its test for the same thread.
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    // The filter is stored before the handlers go in, so the first crash they catch already finds
    // it. Passing null leaves the handlers installed.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    bool expected = false;
    if (g_installed.compare_exchange_strong(expected, true)) InstallHandlers();
    return previous;
}

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr) return;
    // In pieces through a fixed buffer: no allocation.
    char buffer[512];
    size_t n = 0;
    for (const wchar_t* p = text; *p; ++p) {
        // Going one character at a time keeps each encoded sequence whole within a single write.
        wchar_t one[2] = {*p, L'\0'};
        char bytes[8];
        if (!Utf8Path(one, bytes, sizeof bytes)) continue;
        size_t count = std::strlen(bytes);
        // With 510 bytes held, a 3-byte character would reach 513, so the 510 are written first
        // and the buffer starts over.
        if (n + count > sizeof buffer) {
            WriteAll(STDERR_FILENO, buffer, n);
            n = 0;
        }
        std::memcpy(buffer + n, bytes, count);
        n += count;
    }
    WriteAll(STDERR_FILENO, buffer, n);
}

HANDLE MiniDumpCreateFileW(LPCWSTR path) {
    char narrow[4096];
    if (path == nullptr || !Utf8Path(path, narrow, sizeof narrow)) {
        SetLastError(path ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    do {
        // O_NOFOLLOW makes a symbolic link as the last path component fail with ELOOP, reported as
        // access denied. The mode given here applies only to a newly created file.
        fd = ::open(narrow, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    ::fchmod(fd, 0600);  // a replaced file keeps no wider mode
    return DumpHandle(fd);
}

BOOL MiniDumpCloseFile(HANDLE file) {
    // The handle is just the descriptor's number, so it must not be used after closing: a later
    // open may get the same number.
    int fd = DumpFd(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::close(fd);
    return TRUE;
}

BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PVOID, PVOID) {
    int fd = DumpFd(file);
    // Only the calling process can be dumped, as the backtrace and the memory map are its own.
    if (fd < 0 || process != GetCurrentProcess() || processId != static_cast<DWORD>(::getpid())) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each step runs only if the one before succeeded, so the first failed write stops the dump.
    bool ok = WriteText(fd, "JOVGames crash dump\n") && WriteLine(fd, "process: ", processId, 10) &&
              WriteLine(fd, "type: ", static_cast<uint64_t>(dumpType), 16);
    if (ok && exceptionParam) {
        ok = WriteLine(fd, "thread: ", exceptionParam->ThreadId, 10);
        const EXCEPTION_POINTERS* pointers = exceptionParam->ExceptionPointers;
        if (ok && pointers && pointers->ExceptionRecord) {
            const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
            ok = WriteLine(fd, "exception: ", record.ExceptionCode, 16) &&
                 WriteLine(fd, "signal: ", record.NumberParameters > 0 ? record.ExceptionInformation[0] : 0, 10) &&
                 WriteLine(fd, "address: ", reinterpret_cast<uintptr_t>(record.ExceptionAddress), 16);
        }
    }
    if (ok) ok = WriteText(fd, "backtrace:\n");
    if (ok) {
        // Deeper stacks are cut at 128 frames. Called from a filter, the list begins with this
        // function and the crash handling above the fault.
        void* frames[128];
        int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
    }
    // This flag adds the list of mapped regions, not their contents. If the list cannot be opened,
    // the heading stands alone and the dump still succeeds.
    if (ok && (dumpType & MiniDumpWithFullMemory)) {
        ok = WriteText(fd, "memory map:\n");
        int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char chunk[4096];
            ssize_t n;
            while (ok && ((n = ::read(maps, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
                if (n > 0) ok = WriteAll(fd, chunk, static_cast<size_t>(n));
            ::close(maps);
        }
    }
    // A dump lacking this last line was cut short.
    if (ok) ok = WriteText(fd, "end\n");
    if (!ok) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MiniDumpPrepareFolderW(LPCWSTR folder) {
    char narrow[4096];
    if (folder == nullptr || !Utf8Path(folder, narrow, sizeof narrow) || narrow[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // std::string allocates, so this belongs in normal running, before a crash. Trailing slashes
    // are dropped because lstat would follow a link named with one.
    std::string path(narrow);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Creates each level in turn: "/a/b" makes "/a" at 2 and "/a/b" at 4. Starting at 1 keeps a
    // leading slash from yielding an empty name.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        // EEXIST also covers a name that is not a folder; the lstat check below settles that for
        // the last level.
        if (::mkdir(path.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);  // a link or someone else's folder
        return FALSE;
    }
    // Any group or other permission triggers the change: 0755 & 077 leaves 055, while 0700 leaves
    // 0 and is kept.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
