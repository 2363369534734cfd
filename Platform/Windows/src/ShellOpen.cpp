// ShellExecute, file deletion through the shell and change notices.
#include "PlatformNoticeRaise.h"
#include "Processes.h"
#include "ShellAPI.h"
#include "ShlObj.h"
#include "Utf8Text.h"
#include "WinBase.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

using jov::text::EqualsNoCase;
using jov::text::FromUtf8;
using jov::text::ToUtf8;

namespace {

// ShellExecute returns a number dressed up as a handle: values above 32 mean success, the others
// are error codes. 42 stands for success throughout, and the result must never be used as a
// module.
HINSTANCE Result(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// "scheme:rest" where the scheme has two or more characters, so "C:\x" is
// a path and "http://..." or "mailto:..." an address.
bool IsAddress(const std::wstring& file) {
    size_t colon = file.find(L':');
    // The position of the colon is the length of the scheme: 1 for "C:\x", which is refused, and 6
    // for "mailto:me". A name starting with a colon fails here as well.
    if (colon == std::wstring::npos || colon < 2) return false;
    if (!std::iswalpha(file[0])) return false;
    // The first character was tested above. A space or a slash before the colon makes the text a
    // path.
    for (size_t i = 1; i < colon; ++i) {
        wchar_t c = file[i];
        if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
    }
    return true;
}

// Opens the file anew for each line and creates it readable by its owner only. A partial write
// counts as a failure and is not continued, because a second write could land after another
// writer's line.
bool AppendLine(const char* file, const std::string& line) {
    int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // One write, so lines of concurrent writers never mix.
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

// What the log may say of a target: an address without its user, query and
// fragment (they may carry a login token).
std::string TargetForTheLog(const std::string& target) {
    std::string shown = target.substr(0, target.find_first_of("?#"));
    const size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const size_t host = scheme + 3;
        const size_t path = shown.find('/', host);
        const size_t user = shown.rfind('@', path == std::string::npos ? std::string::npos : path);
        if (user != std::string::npos && user >= host) shown.erase(host, user + 1 - host);
    }
    return shown;
}

// xdg-open's exit codes.
const char* OpenerFailure(DWORD code) {
    switch (code) {
        case 1: return "a wrong command line";
        case 2: return "the file does not exist";
        case 3: return "no program to open it with";
        case 4: return "the program failed";
        default: return "it failed";
    }
}

// Hands a document, folder or address to the desktop's opener. The opener
// and what it starts (a browser) get no console, as on Windows: their output
// would land on the terminal the client was started from. A failure goes to
// the program's log.
HINSTANCE OpenWithDesktop(const std::string& target, const std::wstring& parameters) {
    // With the log set, the request is only recorded and reported as a success, and no program
    // starts. This is also the one place where the parameters are used, as the opener gets the
    // target alone.
    if (const char* log = std::getenv("JOV_SHELL_OPEN_LOG"); log && *log) {
        if (!AppendLine(log, target + "\t" + ToUtf8(parameters) + "\n")) return Result(SE_ERR_ACCESSDENIED);
        return Result(42);
    }
    DWORD error = 0;
    // Tests name a program that plays the desktop's opener (a browser).
    const char* replacement = std::getenv("JOV_SHELL_OPENER");
    // An empty variable counts as unset, so xdg-open is still looked up.
    const bool replaced = replacement != nullptr && *replacement != '\0';
    auto opener = jov::process::FindProgram(replaced ? FromUtf8(replacement) : std::wstring(L"xdg-open"), error);
    if (!opener) return Result(SE_ERR_NOASSOC);
    jov::process::StartRequest request;
    request.program = *opener;
    // The target is one argument of its own, so spaces in it need no quoting.
    request.argv = {replaced ? std::string(replacement) : std::string("xdg-open"), target};
    request.withoutConsole = true;
    // The strings are captured by value, because the opener can end long after this function has
    // returned and request is gone. The target is shortened here already, so the handler never
    // holds the full address.
    request.onExit = [opener = request.argv.front(), shown = TargetForTheLog(target)](DWORD code) {
        if (code == 0) return;
        jov::platform::LogNotice("The desktop's opener (" + opener + ") could not open " + shown + ": " +
                                 OpenerFailure(code) + " (exit code " + std::to_string(code) + ")");
    };
    HANDLE process = nullptr;
    if (!jov::process::Start(request, &process, nullptr)) return Result(SE_ERR_NOASSOC);
    // Nobody waits for the opener. The 42 says that it started, not that it could open the target,
    // and a later failure shows up only through onExit.
    CloseHandle(process);
    return Result(42);
}

}  // namespace

// Tries the target in a fixed order: address, folder, program, other existing file. Only a program
// is started directly with the parameters and the directory, and the rest goes to OpenWithDesktop.
// showCmd and the window are ignored.
HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    if (file == nullptr || *file == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return Result(0);
    }
    bool open = verb == nullptr || *verb == L'\0' || EqualsNoCase(verb, L"open");
    bool explore = verb != nullptr && EqualsNoCase(verb, L"explore");
    // Other verbs, such as "print", have no counterpart here and are answered as having no
    // association.
    if (!open && !explore) return Result(SE_ERR_NOASSOC);
    std::wstring params = parameters ? parameters : L"";
    // Split before the target is looked at, so malformed parameters fail for every kind of target.
    auto args = jov::process::SplitCommandLine(params, false);
    if (!args) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return Result(0);
    }
    std::wstring target(file);
    // Must come before NativePath, which is meant for file names and not for addresses.
    if (IsAddress(target)) return OpenWithDesktop(ToUtf8(target), params);

    std::string path = jov::process::NativePath(target);
    std::string workingDir = directory && *directory ? jov::process::NativePath(directory) : std::string();
    struct stat st {};
    // A directory that is given must exist even when the target turns out to be a document, which
    // makes no use of it.
    if (!workingDir.empty() && (::stat(workingDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        return Result(SE_ERR_PNF);
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return OpenWithDesktop(path, params);
    // Folders and addresses have been dealt with by now, so exploring anything else fails, and a
    // program is not started by that verb.
    if (explore) return Result(SE_ERR_FNF);

    DWORD error = 0;
    if (auto program = jov::process::FindProgram(target, error)) {
        jov::process::StartRequest request;
        request.program = *program;
        // The program's own path is the first entry of argv, and the caller's arguments follow it.
        request.argv.push_back(*program);
        for (const std::wstring& arg : *args) request.argv.push_back(ToUtf8(arg));
        request.workingDir = workingDir;
        HANDLE process = nullptr;
        if (!jov::process::Start(request, &process, nullptr)) {
            return Result(GetLastError() == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
        }
        CloseHandle(process);
        return Result(42);
    }
    // Not a program: a document the desktop opens, if it exists.
    if (::stat(path.c_str(), &st) == 0) return OpenWithDesktop(path, params);
    return Result(SE_ERR_FNF);
}

// Null has to stay null and not become an empty string, since ShellExecuteW is given the
// difference. The converted strings are locals, so their pointers stay valid for the length of the
// call.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd) {
    auto wide = [](LPCSTR text) -> std::wstring { return text ? FromUtf8(text) : std::wstring(); };
    std::wstring v = wide(verb), f = wide(file), p = wide(parameters), d = wide(directory);
    return ShellExecuteW(hwnd, verb ? v.c_str() : nullptr, file ? f.c_str() : nullptr,
                         parameters ? p.c_str() : nullptr, directory ? d.c_str() : nullptr, showCmd);
}

// ---- file operations ------------------------------------------------------------------

namespace {

// A non-zero result ends the walk of nftw, so the first entry that cannot be removed leaves the
// remaining ones in place. The depth-first order hands over a directory after its contents, when
// remove can succeed on it.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path) == 0 ? 0 : -1;
}

}  // namespace

// Deletes each item in turn and goes on after a failure. The result is the first error met, while
// fAnyOperationsAborted tells that at least one item failed. Deletion is final, with no recycle
// bin.
int SHFileOperationW(LPSHFILEOPSTRUCTW operation) {
    if (operation == nullptr || operation->pFrom == nullptr) return ERROR_INVALID_PARAMETER;
    operation->fAnyOperationsAborted = FALSE;
    if (operation->wFunc != FO_DELETE) return ERROR_NOT_SUPPORTED;
    int result = 0;
    // The list ends with an empty string, so pFrom needs two terminators: with "a\0b\0\0" the step
    // is 1 + 1 each time, from "a" to "b" and on to the final zero.
    for (LPCWSTR item = operation->pFrom; *item; item += std::wcslen(item) + 1) {
        std::string path = jov::process::NativePath(item);
        struct stat st {};
        // lstat looks at the link itself, so a dangling link is still found and a link to a
        // directory is not taken for a directory.
        if (::lstat(path.c_str(), &st) != 0) {
            if (result == 0) result = ERROR_FILE_NOT_FOUND;
            operation->fAnyOperationsAborted = TRUE;
            continue;
        }
        // Depth first, links removed as links and never followed.
        int rc = S_ISDIR(st.st_mode) ? ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS)
                                     : ::remove(path.c_str());
        if (rc != 0) {
            if (result == 0) result = ERROR_ACCESS_DENIED;
            operation->fAnyOperationsAborted = TRUE;
        }
    }
    return result;
}

// ---- change notices -----------------------------------------------------------------------

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID) {
    // Notices have no effect beyond this log, so nothing happens when the variable is unset or
    // empty.
    const char* log = std::getenv("JOV_SHELL_NOTIFY_LOG");
    if (log == nullptr || *log == '\0') return;
    std::string path;
    // The low byte tells what item1 points to, and the higher bits are modifiers. With any type
    // other than the two path forms the line is written with an empty path. The second item is not
    // logged.
    UINT type = flags & 0xFFu;
    if (item1 && type == SHCNF_PATHW) path = ToUtf8(static_cast<LPCWSTR>(item1));
    if (item1 && type == SHCNF_PATHA) path = static_cast<const char*>(item1);
    // Large enough for the longest head: two numbers of up to 8 digits, two tabs and the
    // terminator make 19.
    char head[32];
    std::snprintf(head, sizeof head, "%08x\t%04x\t", static_cast<unsigned>(eventId), flags);
    AppendLine(log, head + path + "\n");
}
