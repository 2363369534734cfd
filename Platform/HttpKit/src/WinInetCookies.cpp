// The internet cookie store of the user behind InternetSetCookie* and
// InternetGetCookie*. Session cookies are kept in this process; persistent
// ones in one file of the per-user state folder that every process of the
// user shares. A change of that file is read, applied and written back under
// an exclusive lock on a lock file beside it (so two processes never lose
// each other's cookies), and written to a temporary file that is renamed over
// the old one (so a reader never sees half a file). Readers take no lock;
// they reload the file when it has been replaced. A file that cannot be read
// is never taken for an empty one: the read is tried again at the next call,
// and a change is not written over it.
#include "AtomicFile.h"
#include "StateDir.h"
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "CHttpTool.h"
#include "CookieCore.h"
#include "WinBase.h"
#include "wininet.h"

namespace {

using jov::http::CookieData;
using jov::http::detail::CookieSet;
using jov::http::detail::CookieUrl;

#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_READ_FAULT
#define ERROR_READ_FAULT 30L
#endif

// `otherwise` for errors without a closer code.
DWORD ErrorOf(int error, DWORD otherwise = ERROR_WRITE_FAULT) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        default: return otherwise;
    }
}

// Identifies one version of the store file: every write renames a new file
// into place, so a changed file differs in at least one of these.
struct FileVersion {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileVersion&) const = default;
};

FileVersion VersionOf(const struct stat& st) {
    FileVersion version;
    version.exists = true;
    version.dev = st.st_dev;
    version.ino = st.st_ino;
    version.size = st.st_size;
    version.mtimeSec = st.st_mtim.tv_sec;
    version.mtimeNsec = st.st_mtim.tv_nsec;
    return version;
}

FileVersion VersionOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? VersionOf(st) : FileVersion{};
}

// The whole file into `text`, and the version read (taken from the open
// file, so it belongs to the text). A file that does not exist is empty.
// False, with errno set, on any other error: then `text` is no content.
// (Registry.cpp's HiveFile::ReadAll works the same way but is private there.)
bool ReadWhole(const std::string& path, std::string& text, FileVersion& version) {
    text.clear();
    version = FileVersion{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    char buffer[8192];
    while (ok) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    int error = errno;
    ::close(fd);
    if (!ok) {
        errno = error;
        return false;
    }
    version = VersionOf(st);
    return true;
}

// 0 or the errno of the failing step; the temporary file never stays behind.
int WriteAtomically(const std::string& path, const std::string& text) {
    int error = 0;
    jov::platform::WriteFileAtomically(path, text, 0600, error);   // cookies are secrets
    return error;
}

class CookieStore {
public:
    // ERROR_SUCCESS or the reason the cookie was not stored.
    // `from` is the address the cookie is set for.
    DWORD Set(const CookieUrl& from, const CookieData& cookie) {
        std::lock_guard guard(m_lock);
        int64_t now = jov::http::detail::UnixNow();
        // A plain http address does not touch a Secure cookie (RFC 6265bis);
        // the file is checked again under its lock below.
        Refresh(FilePath());
        if (m_session.KeepsSecureFrom(from, cookie) || m_file.KeepsSecureFrom(from, cookie)) {
            return ERROR_INVALID_OPERATION;
        }
        bool keptSecure = false;
        auto removeFromFile = [&](CookieSet& file) {
            keptSecure = file.KeepsSecureFrom(from, cookie);
            return !keptSecure && file.RemoveKey(cookie);
        };
        if (cookie.expires == 0) {
            m_session.Store(cookie, now);
            // The newer cookie replaces a persistent namesake. Should the file
            // stay unwritable, Get still prefers the session cookie.
            if (PersistentHas(cookie)) Update(now, removeFromFile);
            return ERROR_SUCCESS;
        }
        if (jov::http::detail::IsExpired(cookie, now)) {
            m_session.RemoveKey(cookie);
            if (!PersistentHas(cookie)) return ERROR_SUCCESS;
            DWORD error = Update(now, removeFromFile);
            return error == ERROR_SUCCESS && keptSecure ? ERROR_INVALID_OPERATION : error;
        }
        DWORD error = Update(now, [&](CookieSet& file) {
            keptSecure = !file.StoreFrom(from, cookie, now);
            return !keptSecure;
        });
        if (error == ERROR_SUCCESS && keptSecure) return ERROR_INVALID_OPERATION;
        if (error == ERROR_SUCCESS) m_session.RemoveKey(cookie);
        return error;
    }

    std::vector<CookieData> Get(const CookieUrl& url, bool includeHttpOnly) {
        std::lock_guard guard(m_lock);
        int64_t now = jov::http::detail::UnixNow();
        Refresh(FilePath());
        std::vector<CookieData> cookies = m_session.For(url, now, includeHttpOnly);
        for (CookieData& cookie : m_file.For(url, now, includeHttpOnly)) {
            if (!m_session.Contains(cookie)) cookies.push_back(std::move(cookie));
        }
        jov::http::detail::SortForSending(cookies);
        return cookies;
    }

    void Reset() {
        std::lock_guard guard(m_lock);
        m_session.Clear();
        m_file.Clear();
        m_filePath.clear();
        m_fileVersion.reset();
    }

private:
    static std::string Folder() {
        std::string state = jov::platform::StateDir();
        return state.empty() ? state : state + "/INetCookies";
    }
    static std::string FilePath() {
        std::string folder = Folder();
        return folder.empty() ? folder : folder + "/cookies.dat";
    }

    // True also when the file cannot be read now: it may hold the cookie.
    bool PersistentHas(const CookieData& cookie) {
        Refresh(FilePath());
        return !m_fileVersion || m_file.Contains(cookie);
    }

    // Brings m_file up to the file's current content.
    void Refresh(const std::string& path) {
        if (m_fileVersion && path == m_filePath && (path.empty() || VersionOf(path) == *m_fileVersion)) return;
        Load(path);
    }
    // Reads the file into m_file. When it cannot be read, m_file is empty and
    // no version is recorded, so the next call reads again; false then, with
    // errno set.
    bool Load(const std::string& path) {
        m_file.Clear();
        m_filePath = path;
        m_fileVersion.reset();
        std::string text;
        FileVersion version;
        if (!path.empty() && !ReadWhole(path, text, version)) return false;
        int64_t now = jov::http::detail::UnixNow();
        for (const CookieData& cookie : jov::http::detail::ParseCookieFile(text)) m_file.Store(cookie, now);
        m_fileVersion = version;
        return true;
    }

    // Applies `change` to the file's newest content under the cross-process
    // lock and writes it back when `change` says it changed something.
    DWORD Update(int64_t now, const std::function<bool(CookieSet&)>& change) {
        std::string folder = Folder();
        if (folder.empty()) return ERROR_PATH_NOT_FOUND;
        std::string path = folder + "/cookies.dat";
        if (!jov::platform::MakeDirs(folder)) return ErrorOf(errno);
        int lockFd = ::open((folder + "/cookies.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) return ErrorOf(errno);
        while (::flock(lockFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                ::close(lockFd);
                return ErrorOf(error);
            }
        }
        // Under the lock the file is read every time: a copy read earlier may
        // be older than it looks (a reused inode, a coarse mtime) and writing
        // it back would drop other processes' cookies. A file that cannot be
        // read is not written over.
        DWORD result = ERROR_SUCCESS;
        if (!Load(path)) {
            result = ErrorOf(errno, ERROR_READ_FAULT);
        } else if (change(m_file)) {
            int error = WriteAtomically(path, jov::http::detail::SerializeCookies(m_file.All(now)));
            if (error != 0) result = ErrorOf(error);
            // Either way the cache must show what the file holds now.
            Load(path);
        }
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return result;
    }

    std::mutex m_lock;
    CookieSet m_session;
    CookieSet m_file;   // the persistent store as last read
    std::string m_filePath;
    std::optional<FileVersion> m_fileVersion;   // of m_file; unset: read it (again)
};

CookieStore& Store() {
    static CookieStore* store = new CookieStore();   // outlives every static destructor that may still set cookies
    return *store;
}

// The address as the store needs it, or the error to report.
DWORD ParseUrl(LPCWSTR url, CookieUrl& out) {
    std::string text = Ryeol::detail::WideToUtf8(url);
    if (jov::http::detail::ParseCookieUrl(text, out)) return ERROR_SUCCESS;
    std::string lower = jov::http::detail::ToLowerAscii(text);
    bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    return web ? ERROR_INTERNET_INVALID_URL : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
}

}  // namespace

DWORD InternetSetCookieExW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPCWSTR lpszCookieData, DWORD dwFlags,
                           DWORD_PTR /*dwReserved*/) {
    if (lpszUrl == nullptr || lpszCookieData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return COOKIE_STATE_UNKNOWN;
    }
    CookieUrl url;
    if (DWORD error = ParseUrl(lpszUrl, url); error != ERROR_SUCCESS) {
        SetLastError(error);
        return COOKIE_STATE_UNKNOWN;
    }
    std::string text;
    if (lpszCookieName != nullptr && *lpszCookieName != 0) {
        text = Ryeol::detail::WideToUtf8(lpszCookieName) + "=";
    }
    text += Ryeol::detail::WideToUtf8(lpszCookieData);
    CookieData cookie;
    if (!jov::http::detail::CookieFromHeader(url, text, jov::http::detail::UnixNow(), cookie) ||
        (cookie.httpOnly && !(dwFlags & INTERNET_COOKIE_HTTPONLY))) {
        SetLastError(ERROR_INVALID_OPERATION);
        return COOKIE_STATE_UNKNOWN;
    }
    if (DWORD error = Store().Set(url, cookie); error != ERROR_SUCCESS) {
        SetLastError(error);
        return COOKIE_STATE_UNKNOWN;
    }
    return COOKIE_STATE_ACCEPT;
}

BOOL InternetSetCookieW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPCWSTR lpszCookieData) {
    return InternetSetCookieExW(lpszUrl, lpszCookieName, lpszCookieData, 0, 0) != COOKIE_STATE_UNKNOWN ? TRUE
                                                                                                        : FALSE;
}

BOOL InternetGetCookieExW(LPCWSTR lpszUrl, LPCWSTR /*lpszCookieName*/, LPWSTR lpszCookieData, LPDWORD lpdwSize,
                          DWORD dwFlags, LPVOID /*lpReserved*/) {
    if (lpszUrl == nullptr || lpdwSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CookieUrl url;
    if (DWORD error = ParseUrl(lpszUrl, url); error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    std::vector<CookieData> cookies = Store().Get(url, (dwFlags & INTERNET_COOKIE_HTTPONLY) != 0);
    if (cookies.empty()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    std::wstring text = Ryeol::detail::Utf8ToWide(jov::http::detail::JoinCookieHeader(cookies));
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (lpszCookieData == nullptr) {
        *lpdwSize = needed;
        return TRUE;
    }
    if (*lpdwSize < needed) {
        *lpdwSize = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    text.copy(lpszCookieData, text.size());
    lpszCookieData[text.size()] = L'\0';
    *lpdwSize = static_cast<DWORD>(text.size());
    return TRUE;
}

BOOL InternetGetCookieW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPWSTR lpszCookieData, LPDWORD lpdwSize) {
    return InternetGetCookieExW(lpszUrl, lpszCookieName, lpszCookieData, lpdwSize, 0, nullptr);
}

namespace jov::http {
void ResetInternetCookiesForTesting() { Store().Reset(); }
}  // namespace jov::http
