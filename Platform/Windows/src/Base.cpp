// Errors, ids, ticks, the module path and the code-page conversions.
#include "WinBase.h"
#include "WinResource.h"
#include "Utf8Text.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

namespace {

// One value per thread, so a failure in one thread can't overwrite the code another is about to
// read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Reads one UTF-8 sequence starting at s[i]; returns the code point (U+FFFD
// for an invalid or truncated sequence) and advances i past what it used.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i, bool& invalid) {
    // The caller guarantees i < n. Every path below advances i by at least one, which the loop in
    // MultiByteToWideChar needs to end.
    unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    char32_t cp;
    char32_t min;
    // `min` is the smallest code point that needs this many bytes; it exposes overlong forms. C0
    // 80 decodes to 0, below 0x80, and is rejected.
    if ((c & 0xE0) == 0xC0) {
        extra = 1; cp = c & 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2; cp = c & 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3; cp = c & 0x07; min = 0x10000;
    } else {
        // A stray continuation byte, or a byte from 0xF8 up, can't start a sequence and is
        // replaced on its own.
        ++i;
        invalid = true;
        return 0xFFFD;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= n || (s[j] & 0xC0) != 0x80) {
            // Replace the maximal valid prefix by one U+FFFD, as Windows does.
            i = j;
            invalid = true;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (s[j] & 0x3F);
    }
    i = j;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        invalid = true;
        return 0xFFFD;
    }
    return cp;
}

}  // namespace

namespace jov::text {

// Writes 1 to 4 bytes, without a terminator, and returns how many. Surrogates and values above
// 0x10FFFF are written as U+FFFD, so the output is valid UTF-8 for any input.
size_t EncodeUtf8(char32_t cp, char out[4]) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void EncodeUtf8(char32_t cp, std::string& out) {
    char bytes[4];
    // The inner call fills `bytes` and gives the count before append reads them.
    out.append(bytes, EncodeUtf8(cp, bytes));
}

}  // namespace jov::text

namespace {

using jov::text::EncodeUtf8;

// All of these are treated as UTF-8 by the conversions below, in line with GetACP.
bool KnownCodePage(UINT cp) {
    return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP || cp == CP_UTF8;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD GetCurrentThreadId() {
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

namespace {

// getpid is a system call, and every message a window handles from another
// thread asks for it: kept, and forgotten in a forked child.
std::atomic<DWORD> g_processId{0};

}  // namespace

DWORD GetCurrentProcessId() {
    DWORD id = g_processId.load(std::memory_order_relaxed);
    if (id != 0) return id;
    // Registered once, before this function first stores an id, so a child forked afterwards
    // doesn't inherit the parent's id. Threads that race here store the same value, which is why
    // relaxed ordering is enough.
    static const bool forgetInChild = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_processId.store(0, std::memory_order_relaxed); });
        return true;
    }();
    (void)forgetInChild;
    id = static_cast<DWORD>(::getpid());
    g_processId.store(id, std::memory_order_relaxed);
    return id;
}

ULONGLONG GetTickCount64() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits, so it wraps to 0 about every 49.7 days; compare times by unsigned
// subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        // pause returns after a handled signal, hence the loop.
        for (;;) ::pause();
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time left back into `ts`, so after a signal the sleep goes on with the
    // remainder instead of starting again.
    while (::nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

UINT GetACP() { return CP_UTF8; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int length, LPWSTR wide,
                        int wideSize) {
    if (!KnownCodePage(codePage) || multiByte == nullptr || length == 0 || length < -1 ||
        wideSize < 0) {
        SetLastError(KnownCodePage(codePage) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(multiByte);
    // With -1 the terminator is converted and counted too: "abc" gives 4, but 3 with an explicit
    // length of 3, and then the output is not terminated.
    size_t n = length == -1 ? std::char_traits<char>::length(multiByte) + 1 : static_cast<size_t>(length);
    std::wstring out;
    out.reserve(n);
    bool invalid = false;
    // One wchar_t per code point; a four-byte sequence also counts as one. Invalid input becomes
    // U+FFFD and fails the call only when MB_ERR_INVALID_CHARS is set.
    for (size_t i = 0; i < n;) out.push_back(static_cast<wchar_t>(DecodeUtf8(s, n, i, invalid)));
    if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A size of 0 asks for the length needed, so `wide` may be null here. Otherwise the output is
    // written whole or not at all.
    if (wideSize == 0) return static_cast<int>(out.size());
    if (wide == nullptr || out.size() > static_cast<size_t>(wideSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(wide, out.size());
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR wide, int length, LPSTR multiByte,
                        int multiByteSize, LPCSTR /*defaultChar*/, LPBOOL usedDefaultChar) {
    if (!KnownCodePage(codePage) || wide == nullptr || length == 0 || length < -1 ||
        multiByteSize < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = length == -1 ? std::char_traits<wchar_t>::length(wide) + 1 : static_cast<size_t>(length);
    std::string out;
    out.reserve(n);
    // Each wide character is taken as a full code point; surrogate halves are not joined, and each
    // becomes U+FFFD.
    for (size_t i = 0; i < n; ++i) EncodeUtf8(static_cast<char32_t>(wide[i]), out);
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (out.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (multiByteSize == 0) return static_cast<int>(out.size());
    if (multiByte == nullptr || out.size() > static_cast<size_t>(multiByteSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(multiByte, out.size());
    return static_cast<int>(out.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    // Only the executable is a module here; libraries of the suite asking for
    // "their" path get the executable's, which is what the suite relies on.
    (void)module;
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path(PATH_MAX, '\0');
    ssize_t len = ::readlink("/proc/self/exe", path.data(), path.size());
    if (len <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // readlink doesn't terminate its result; the returned length is what bounds the path.
    path.resize(static_cast<size_t>(len));
    // First call for the length, second to fill a string of exactly that size.
    int wlen = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(wlen), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), w.data(), wlen);
    // `>=` because the terminator needs a place: a 10-character path with size 10 is cut to 9 and
    // returns 10, while size 11 holds it all and also returns 10. A result equal to `size`
    // therefore means truncation.
    if (w.size() >= size) {
        // Windows truncates, terminates and reports the buffer size.
        w.copy(fileName, size - 1);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    w.copy(fileName, w.size());
    fileName[w.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(w.size());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    // The executable's module handle is a fixed token; named modules are the
    // loaded libraries, which the resource table knows.
    static int s_module;
    // The address of the static serves only as a unique, non-null value; it is not where the
    // executable is loaded.
    if (moduleName == nullptr) return reinterpret_cast<HMODULE>(&s_module);
    HMODULE module = nullptr;
    // The flag leaves the library's reference count alone, so the caller must not release the
    // handle it gets.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, moduleName, &module);
    return module;
}
