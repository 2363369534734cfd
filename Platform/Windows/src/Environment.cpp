// The process command line in Windows form and the environment variables.
#include "WinBase.h"
#include "ShellAPI.h"

#include "Utf8Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The program token: quoted only when it must be.
std::wstring QuoteProgram(const std::wstring& program) {
    // An empty name is quoted as well, or the first token would vanish from the line. /usr/bin/app
    // stays bare, /opt/my app gets quotes.
    if (!program.empty() && program.find_first_of(L" \t\"") == std::wstring::npos) return program;
    return JovQuoteCommandLineProgram(program);
}

std::vector<std::string> ReadArguments() {
    std::vector<std::string> args;
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    // An empty list is the answer when /proc cannot be read; GetCommandLineW then yields an empty
    // line.
    if (fd < 0) return args;
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    size_t pos = 0;
    while (pos < content.size()) {
        // Each argument is closed by a NUL, so "a\0\0b\0" gives "a", "" and "b": an empty argument
        // keeps its place.
        size_t end = content.find('\0', pos);
        if (end == std::string::npos) end = content.size();
        args.push_back(content.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

// Serializes reads with writes, because setenv and unsetenv may invalidate the string getenv
// returned.
std::mutex& EnvironmentLock() {
    // Never destroyed, so code that still runs while the process exits can take it.
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

LPWSTR GetCommandLineW() {
    // Built once and never freed: callers keep the pointer for the process's life.
    static std::wstring* line = [] {
        auto* text = new std::wstring;
        std::vector<std::string> args = ReadArguments();
        for (size_t i = 0; i < args.size(); ++i) {
            std::wstring arg = jov::text::FromUtf8(args[i]);
            if (i > 0) text->push_back(L' ');
            *text += i == 0 ? QuoteProgram(arg) : JovQuoteCommandLineArgument(arg);
        }
        return text;
    }();
    // Every caller gets the same writable buffer, so a change one makes is seen by the others.
    return line->data();
}

// The result has two meanings: the length without the NUL on success, or the size needed with the
// NUL when the buffer is null or too small. For "abc", size 4 returns 3, while size 3 returns 4
// and leaves the buffer untouched.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (name == nullptr || *name == L'\0') {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::string key = jov::text::ToUtf8(name);
    std::wstring value;
    {
        std::lock_guard<std::mutex> guard(EnvironmentLock());
        const char* found = std::getenv(key.c_str());
        if (found == nullptr) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        // Converted while the lock is held; afterwards found may no longer be valid.
        value = jov::text::FromUtf8(found);
    }
    if (buffer == nullptr || value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
    value.copy(buffer, value.size());
    buffer[value.size()] = L'\0';
    // An empty value also returns 0, and the cleared error is what tells it from a missing
    // variable.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    // '=' ends the name in an environment entry, so it cannot be part of one.
    if (name == nullptr || *name == L'\0' || std::wstring(name).find(L'=') != std::wstring::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string key = jov::text::ToUtf8(name);
    std::lock_guard<std::mutex> guard(EnvironmentLock());
    // A null value deletes the variable, and deleting one that does not exist succeeds.
    int rc = value == nullptr ? ::unsetenv(key.c_str()) : ::setenv(key.c_str(), jov::text::ToUtf8(value).c_str(), 1);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

std::wstring JovQuoteCommandLineProgram(const std::wstring& program) {
    std::wstring out = L"\"";
    for (wchar_t c : program) {
        out.push_back(c);
        if (c == L'"') out.push_back(L'"');
    }
    out.push_back(L'"');
    return out;
}

std::wstring JovQuoteCommandLineArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            // Held back until the next character shows whether the run stands before a quote.
            continue;
        }
        // Backslashes count double only before a quote (the argument's own or
        // the closing one).
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}
