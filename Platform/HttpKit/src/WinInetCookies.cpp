// The internet cookie store of the user behind InternetSetCookie* and
// InternetGetCookie*. Session cookies are kept in this process; persistent
// ones in one file of the per-user state folder that every process of the
// user shares. A change of that file is read, applied and written back under
// an exclusive lock on a lock file beside it (so two processes never lose
// each other's cookies), and written to a temporary file that is renamed over
// the old one (so a reader never sees half a file). Readers take no lock;
// they reload the file when it has been replaced.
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

DWORD ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        default: return ERROR_WRITE_FAULT;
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

FileVersion VersionOf(const std::string& path) {
    FileVersion version;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return version;
    version.exists = true;
    version.dev = st.st_dev;
    version.ino = st.st_ino;
    version.size = st.st_size;
    version.mtimeSec = st.st_mtim.tv_sec;
    version.mtimeNsec = st.st_mtim.tv_nsec;
    return version;
}

// The file's text; empty when it does not exist or cannot be read (a store
// that cannot be read holds no cookies).
std::string ReadWhole(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[8192];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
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
    DWORD Set(const CookieData& cookie) {
        std::lock_guard guard(m_lock);
        int64_t now = jov::http::detail::UnixNow();
        if (cookie.expires == 0) {
            m_session.Store(cookie, now);
            // The newer cookie replaces a persistent namesake. Should the file
            // stay unwritable, Get still prefers the session cookie.
            if (PersistentHas(cookie)) Update(now, [&](CookieSet& file) { return file.RemoveKey(cookie); });
            return ERROR_SUCCESS;
        }
        if (jov::http::detail::IsExpired(cookie, now)) {
            m_session.RemoveKey(cookie);
            if (!PersistentHas(cookie)) return ERROR_SUCCESS;
            return Update(now, [&](CookieSet& file) { return file.RemoveKey(cookie); });
        }
        DWORD error = Update(now, [&](CookieSet& file) {
            file.Store(cookie, now);
            return true;
        });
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
        m_fileVersion = FileVersion{};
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

    bool PersistentHas(const CookieData& cookie) {
        Refresh(FilePath());
        return m_file.Contains(cookie);
    }

    // Brings m_file up to the file's current content.
    void Refresh(const std::string& path) {
        FileVersion version = path.empty() ? FileVersion{} : VersionOf(path);
        if (path == m_filePath && version == m_fileVersion) return;
        Load(path, version);
    }
    void Load(const std::string& path, const FileVersion& version) {
        m_file.Clear();
        m_filePath = path;
        m_fileVersion = version;
        if (!version.exists) return;
        for (const CookieData& cookie : jov::http::detail::ParseCookieFile(ReadWhole(path))) {
            m_file.Store(cookie, jov::http::detail::UnixNow());
        }
    }

    // Applies `change` to the file's newest content under the cross-process
    // lock and writes it back when `change` says it changed something.
    DWORD Update(int64_t now, const std::function<bool(CookieSet&)>& change) {
        std::string folder = Folder();
        if (folder.empty()) return ERROR_PATH_NOT_FOUND;
        std::string path = folder + "/cookies.dat";
        Refresh(path);
        if (!m_fileVersion.exists && !jov::platform::MakeDirs(folder)) return ErrorOf(errno);
        int lockFd = ::open((folder + "/cookies.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) return ErrorOf(errno);
        while (::flock(lockFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                ::close(lockFd);
                return ErrorOf(error);
            }
        }
        Refresh(path);
        DWORD result = ERROR_SUCCESS;
        if (change(m_file)) {
            int error = WriteAtomically(path, jov::http::detail::SerializeCookies(m_file.All(now)));
            if (error != 0) result = ErrorOf(error);
            // Either way the cache must show what the file holds now.
            Load(path, VersionOf(path));
        }
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return result;
    }

    std::mutex m_lock;
    CookieSet m_session;
    CookieSet m_file;   // the persistent store as last read
    std::string m_filePath;
    FileVersion m_fileVersion;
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
    if (DWORD error = Store().Set(cookie); error != ERROR_SUCCESS) {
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
