#include "FileOps.h"

#include "CCharacterConversion.h"
#include "CLogger.h"

#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kSep = L'/';

bool IsSep(wchar_t c) { return c == L'/' || c == L'\\'; }

// Paths are handled as wide text at the interface and as UTF-8 bytes inside:
// names read from a folder are used as the bytes they are, so that a name
// that is not valid UTF-8 is still reached.
std::string Native(const std::wstring& path) { return CCharacterConversion::GetUtf8FromeUnicode(path); }
std::wstring Wide(const std::string& path) { return CCharacterConversion::GetUnicodeFromeUtf8(path); }

// Log lines show at most the start of a very long path.
std::wstring Shown(const std::wstring& path) {
    constexpr size_t kShown = 160;
    return path.size() <= kShown ? path : path.substr(0, kShown) + L"...";
}
std::wstring Shown(const wchar_t* path) { return path ? Shown(std::wstring(path)) : std::wstring(L"(null)"); }
std::wstring Shown(const std::string& path) { return Shown(Wide(path)); }

std::string ErrorText(int err) { return std::strerror(err); }

// Checks a path argument and gives it with "/" separators, as UTF-8. Null,
// empty and over-long paths are refused with a warning naming the operation.
bool Prepare(const wchar_t* path, const char* op, std::string& out, size_t limit = FileOps::kMaxPath) {
    if (path == nullptr || path[0] == L'\0') {
        LOG_WARN(CLogger::getOutPutMsg("refused: the path is null or empty"), op);
        return false;
    }
    size_t len = std::wcslen(path);
    if (len > limit) {
        LOG_WARN(CLogger::getOutPutMsg(L"refused: the path has {} characters, more than {}: {}"), op, len,
                 limit, Shown(path));
        return false;
    }
    std::wstring w(path, len);
    for (auto& c : w) {
        if (c == L'\\') c = kSep;
    }
    out = Native(w);
    return true;
}

// Without trailing separators (so that a link named with a trailing "/" is
// not followed); the root stays "/".
std::string StripTrailing(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool LStat(const std::string& path, struct stat& st) { return ::lstat(StripTrailing(path).c_str(), &st) == 0; }
bool Stat(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool IsDir(const std::string& path) {
    struct stat st {};
    return Stat(path, st) && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Names in a folder, without "." and "..". False when it cannot be listed.
bool ListNames(DIR* dir, std::vector<std::string>& names) {
    if (dir == nullptr) return false;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

bool ListNames(const std::string& folder, std::vector<std::string>& names, int* err = nullptr) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr && err) *err = errno;
    return ListNames(dir, names);
}

bool ListNames(int dirFd, std::vector<std::string>& names) {
    int fd = ::dup(dirFd);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) ::close(fd);
    return ListNames(dir, names);
}

// A child path of a walk; false (with a warning) when it exceeds the limit
// in characters.
bool ChildPath(const std::string& folder, const std::string& name, const char* op, std::string& child,
               size_t limit = FileOps::kMaxPath) {
    child = Join(folder, name);
    std::wstring wide = Wide(child);
    if (wide.size() > limit) {
        LOG_WARN(CLogger::getOutPutMsg(L"skipped: the path is longer than {} characters: {}"), op, limit,
                 Shown(wide));
        return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    auto pos = path.rfind('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

// Copies an open regular file into a temporary file beside `to` and renames
// it into place, so that no reader ever sees half a file. With `noReplace` an
// existing target makes it fail.
bool CopyOpenFile(int srcFd, const struct stat& srcSt, const std::string& to, bool noReplace, int& err) {
    std::string tmp = FolderOf(to) + "/.jovcp-XXXXXX";
    int dstFd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (dstFd < 0) {
        err = errno;
        return false;
    }
    bool ok = true;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(srcFd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(dstFd, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                err = errno;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok) {
        ::fchmod(dstFd, srcSt.st_mode & 07777);
        const struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
        ::futimens(dstFd, times);
    }
    if (::close(dstFd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok) {
        int rc = noReplace ? ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                           : ::rename(tmp.c_str(), to.c_str());
        if (rc != 0 && noReplace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: check, then rename.
            struct stat st {};
            if (::lstat(to.c_str(), &st) == 0) {
                errno = EEXIST;
            } else {
                rc = ::rename(tmp.c_str(), to.c_str());
            }
        }
        if (rc != 0) {
            err = errno;
            ok = false;
        }
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Recreates the link `from` as `to` (replacing an existing non-folder entry
// unless `noReplace`).
bool CopyLink(const std::string& from, const std::string& to, bool noReplace, int& err) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) {
        err = errno;
        return false;
    }
    target.resize(static_cast<size_t>(n));
    if (noReplace) {
        if (::symlink(target.c_str(), to.c_str()) != 0) {
            err = errno;
            return false;
        }
        return true;
    }
    static std::atomic<unsigned> s_counter{0};
    std::string tmp = FolderOf(to) + "/.jovln-" + std::to_string(::getpid()) + "-" +
                      std::to_string(s_counter.fetch_add(1));
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        err = errno;
        return false;
    }
    if (::rename(tmp.c_str(), to.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Moves one entry that is not a folder; across file systems it is copied
// (a link as a link) and the source removed.
bool MoveEntry(const std::string& from, const std::string& to, int& err) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    bool ok = false;
    if (S_ISLNK(st.st_mode)) {
        ok = CopyLink(from, to, false, err);
    } else if (S_ISREG(st.st_mode)) {
        int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            err = errno;
            return false;
        }
        ok = CopyOpenFile(fd, st, to, false, err);
        ::close(fd);
    } else {
        err = EXDEV;  // folders and special files do not move across file systems
        return false;
    }
    if (ok && ::unlink(from.c_str()) != 0) {
        err = errno;
        return false;
    }
    return ok;
}

// Copies a regular file (a link is followed, as for a single file). Logs why
// it fails, except for an existing target the caller asked not to replace.
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists, const char* op) {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot open {}: {}"), op, Shown(from), ErrorText(errno));
        return false;
    }
    struct stat st {};
    struct stat dstSt {};
    int err = 0;
    bool ok = false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a file"), op, Shown(from));
    } else if (LStat(to, dstSt) && S_ISDIR(dstSt.st_mode)) {
        LOG_WARN(CLogger::getOutPutMsg(L"the target {} is a folder"), op, Shown(to));
    } else if (!(ok = CopyOpenFile(fd, st, to, failIfExists, err)) && !(failIfExists && err == EEXIST)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot copy {} to {}: {}"), op, Shown(from), Shown(to), ErrorText(err));
    }
    ::close(fd);
    return ok;
}

// Deletes everything inside the open folder `dirFd` (whose path is `path`,
// used for the length limit and log lines), working on descriptors so that
// no link is ever followed, not even one swapped in during the walk.
void DeleteTreeContent(int dirFd, const std::string& path) {
    const char* op = "FileOps::DeleteDirectory";
    std::vector<std::string> names;
    if (!ListNames(dirFd, names)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}"), op, Shown(path));
        return;
    }
    for (const auto& name : names) {
        std::string child;
        if (!ChildPath(path, name, op, child)) continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Read-only does not protect a folder from this delete (as on
            // Windows); without write and search rights its entries could not go.
            if ((st.st_mode & S_IRWXU) != S_IRWXU)
                ::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
            int childFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0) {
                DeleteTreeContent(childFd, child);
                ::close(childFd);
            }
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
                LOG_WARN(CLogger::getOutPutMsg(L"cannot remove folder {}: {}"), op, Shown(child), ErrorText(errno));
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            // Files, links (the link itself) and anything else; a file's own
            // read-only mode does not matter for unlinking here.
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), op, Shown(child), ErrorText(errno));
        }
    }
}

void RemoveEmptyFolders(const std::string& folder) {
    std::vector<std::string> names;
    if (!ListNames(folder, names)) return;
    for (const auto& name : names) {
        std::string child;
        if (!ChildPath(folder, name, "FileOps::DeleteDirectoryIfEmpty", child)) continue;
        struct stat st {};
        if (LStat(child, st) && S_ISDIR(st.st_mode)) RemoveEmptyFolders(child);
    }
    ::rmdir(folder.c_str());  // fails, as wanted, while it still holds something
}

uint64_t TreeSize(const std::string& folder) {
    std::vector<std::string> names;
    if (!ListNames(folder, names)) return 0;
    uint64_t total = 0;
    for (const auto& name : names) {
        std::string child;
        if (!ChildPath(folder, name, "FileOps::GetDirectorySize", child)) continue;
        struct stat st {};
        if (!LStat(child, st)) continue;
        if (S_ISDIR(st.st_mode)) {
            total += TreeSize(child);
        } else if (S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
        }
    }
    return total;
}

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Creates `folder` inside a walk unless it is there already.
bool EnsureFolder(const std::string& folder, const char* op) {
    if (IsDir(folder)) return true;
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    LOG_WARN(CLogger::getOutPutMsg(L"cannot create folder {}: {}"), op, Shown(folder), ErrorText(errno));
    return false;
}

void MoveTree(const std::string& from, const std::string& to, const FileId& top) {
    const char* op = "FileOps::MoveDirectory";
    std::vector<std::string> names;
    int err = 0;
    if (!ListNames(from, names, &err)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(from), ErrorText(err));
        return;
    }
    for (const auto& name : names) {
        std::string src, dst;
        if (!ChildPath(from, name, op, src) || !ChildPath(to, name, op, dst)) continue;
        struct stat st {};
        if (!LStat(src, st)) continue;
        if (S_ISDIR(st.st_mode)) {
            if (IdOf(st) == top) continue;  // the target folder inside the source
            if (EnsureFolder(dst, op)) MoveTree(src, dst, top);
        } else if (!MoveEntry(src, dst, err)) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot move {} to {}: {}"), op, Shown(src), Shown(dst), ErrorText(err));
        }
    }
}

bool CopyTree(const std::string& from, const std::string& to, bool overwrite, const FileId& top) {
    const char* op = "FileOps::CopyDirectory";
    std::vector<std::string> names;
    int err = 0;
    if (!ListNames(from, names, &err)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(from), ErrorText(err));
        return false;
    }
    for (const auto& name : names) {
        std::string src, dst;
        if (!ChildPath(from, name, op, src) || !ChildPath(to, name, op, dst)) return false;
        struct stat st {};
        if (!LStat(src, st)) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot read {}: {}"), op, Shown(src), ErrorText(errno));
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (IdOf(st) == top) continue;  // the target folder inside the source
            if (!EnsureFolder(dst, op) || !CopyTree(src, dst, overwrite, top)) return false;
        } else if (S_ISLNK(st.st_mode)) {
            if (!CopyLink(src, dst, !overwrite, err)) {
                LOG_WARN(CLogger::getOutPutMsg(L"cannot copy link {} to {}: {}"), op, Shown(src), Shown(dst),
                         ErrorText(err));
                return false;
            }
        } else if (S_ISREG(st.st_mode)) {
            if (!CopyFileTo(src, dst, !overwrite, op)) return false;
        } else {
            LOG_WARN(CLogger::getOutPutMsg(L"skipped special file {}"), op, Shown(src));
        }
    }
    return true;
}

// The platform state folder: JOV_STATE_DIR, else $XDG_STATE_HOME/jovgames,
// else ~/.local/state/jovgames.
std::string StateFolder() {
    if (const char* dir = std::getenv("JOV_STATE_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return Join(xdg, "jovgames");
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return Join(home, ".local/state/jovgames");
}

// Appends one pending operation (a line "<from>\t<to>", `to` empty for a
// deletion) with a single write, so lines of concurrent writers never mix.
int AppendPendingOperation(const std::string& from, const std::string& to) {
    const char* op = "FileOps::MoveFileAfterReboot";
    std::string folder = StateFolder();
    if (folder.empty() || !FileOps::MakeSureDirExist((Wide(folder) + kSep).c_str())) {
        LOG_ERROR(CLogger::getOutPutMsg("no state folder for pending operations ({})"), op, folder);
        return 0;
    }
    std::string file = Join(folder, "PendingFileRenameOperations");
    std::string line = from + "\t" + to + "\n";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot open {}: {}"), op, file, ErrorText(errno));
        return 0;
    }
    ssize_t n = ::write(fd, line.data(), line.size());
    int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(line.size())) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot write {}: {}"), op, file, ErrorText(err));
        return 0;
    }
    return 1;
}

bool EqualsNoCaseAscii(const wchar_t* a, const wchar_t* b) {
    auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

}  // namespace

namespace FileOps {

// GetCurrentDir and GetMainProgramPath never log: the logger itself uses them.
int GetMainProgramPath(wchar_t* out) {
    if (out == nullptr) return 0;
    out[0] = L'\0';
    wchar_t buf[kMaxPath + 1] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, buf, kMaxPath + 1);
    if (n == 0 || n > kMaxPath) return 0;  // n == size means truncated
    std::wmemcpy(out, buf, n + 1);
    return 1;
}

int GetCurrentDir(wchar_t* out) {
    if (!GetMainProgramPath(out)) return 0;
    wchar_t* last = std::wcsrchr(out, kSep);
    if (last == nullptr) {
        out[0] = L'\0';
        return 0;
    }
    last[1] = L'\0';
    return 1;
}

std::wstring GetCurrentDir() {
    wchar_t buf[kMaxPath + 1] = {};
    if (!GetCurrentDir(buf)) return {};
    return buf;
}

int GetMainProgramName(wchar_t* out) {
    if (out == nullptr) return 0;
    wchar_t buf[kMaxPath + 1] = {};
    if (!GetMainProgramPath(buf)) {
        out[0] = L'\0';
        return 0;
    }
    const wchar_t* last = std::wcsrchr(buf, kSep);
    std::wcscpy(out, last ? last + 1 : buf);
    return 1;
}

int FileExist(const wchar_t* path) {
    std::string p;
    if (!Prepare(path, "FileOps::FileExist", p)) return 0;
    struct stat st {};
    return Stat(p, st) && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int DirExist(const wchar_t* path) {
    std::string p;
    if (!Prepare(path, "FileOps::DirExist", p)) return 0;
    return IsDir(p) ? 1 : 0;
}

int MakeSureDirExist(const wchar_t* path) {
    const char* op = "FileOps::MakeSureDirExist";
    std::string p;
    if (!Prepare(path, op, p)) return 0;
    // The part after the last separator is never created.
    size_t pos = p.rfind('/');
    if (pos == std::string::npos) return 1;  // a name in the working folder
    // Walk back to the deepest folder that exists: "/" for an absolute path,
    // the working folder for a relative one.
    std::vector<size_t> cuts;
    for (;;) {
        if (pos == 0) break;  // the root
        if (IsDir(p.substr(0, pos))) break;
        cuts.push_back(pos);
        size_t prev = p.rfind('/', pos - 1);
        if (prev == std::string::npos) break;  // the working folder
        pos = prev;
    }
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        std::string folder = p.substr(0, *it);
        if (folder.back() == '/') continue;  // "a//b": nothing between the separators
        if (::mkdir(folder.c_str(), 0777) != 0) {
            int err = errno;
            if (err == EEXIST && IsDir(folder)) continue;  // made meanwhile by someone else
            LOG_WARN(CLogger::getOutPutMsg(L"cannot create folder {}: {}"), op, Shown(folder),
                     err == EEXIST ? std::string("a file of that name is in the way") : ErrorText(err));
            return 0;
        }
    }
    return 1;
}

bool MakeDir(const wchar_t* path) {
    std::string p;
    if (!Prepare(path, "FileOps::MakeDir", p)) return false;
    return ::mkdir(p.c_str(), 0777) == 0;
}

int RemoveFile(const wchar_t* path) {
    std::string p;
    if (!Prepare(path, "FileOps::RemoveFile", p)) return 0;
    p = StripTrailing(p);
    if (::unlink(p.c_str()) != 0) {
        if (errno != ENOENT)
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), "FileOps::RemoveFile", Shown(p),
                     ErrorText(errno));
        return 0;
    }
    return 1;
}

int MvFile(const wchar_t* from, const wchar_t* to, int overwrite) {
    const char* op = "FileOps::MvFile";
    std::string src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return 0;
    src = StripTrailing(src);
    dst = StripTrailing(dst);
    struct stat st {};
    if (!LStat(src, st)) {
        LOG_WARN(CLogger::getOutPutMsg(L"nothing to move at {}"), op, Shown(src));
        return 0;
    }
    struct stat dstSt {};
    if (LStat(dst, dstSt)) {
        if (S_ISDIR(dstSt.st_mode)) {
            LOG_WARN(CLogger::getOutPutMsg(L"the target {} is a folder"), op, Shown(dst));
            return 0;
        }
        if (overwrite == 0) return 0;  // the caller asked not to replace
    }
    int err = 0;
    if (!MoveEntry(src, dst, err)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot move {} to {}: {}"), op, Shown(src), Shown(dst), ErrorText(err));
        return 0;
    }
    return 1;
}

int CpFile(const wchar_t* from, const wchar_t* to, int failIfExists) {
    const char* op = "FileOps::CpFile";
    std::string src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return 0;
    return CopyFileTo(src, StripTrailing(dst), failIfExists != 0, op) ? 1 : 0;
}

// Linux has no rename-at-restart facility. The pending operations are kept,
// one a line, in "PendingFileRenameOperations" of the platform state folder,
// in the order Windows would carry them out: a line "<to>\t" first deletes
// the old target, "<from>\t<to>" then moves; "<path>\t" alone deletes.
int MoveFileAfterReboot(const wchar_t* from, const wchar_t* to) {
    const char* op = "FileOps::MoveFileAfterReboot";
    std::string src, dst;
    if (!Prepare(from, op, src)) return 0;
    if (to == nullptr) return AppendPendingOperation(src, "");
    if (!Prepare(to, op, dst)) return 0;
    AppendPendingOperation(dst, "");
    return AppendPendingOperation(src, dst);
}

int DeleteFileAfterReboot(const wchar_t* path) { return MoveFileAfterReboot(path, nullptr); }

int DeleteDirectory(const wchar_t* path, bool recursive) {
    const char* op = "FileOps::DeleteDirectory";
    std::string p;
    if (!Prepare(path, op, p)) return 0;
    p = StripTrailing(p);
    if (!recursive) {
        if (::rmdir(p.c_str()) != 0) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot remove folder {}: {}"), op, Shown(p), ErrorText(errno));
            return 0;
        }
        return 1;
    }
    // Everything is checked before the first deletion.
    if (p == "/") {
        LOG_ERROR(CLogger::getOutPutMsg("refused: will not delete the root folder"), op);
        return 0;
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        LOG_WARN(CLogger::getOutPutMsg(L"no folder {}: {}"), op, Shown(p), ErrorText(errno));
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes as a link; what it points at stays.
        if (!IsDir(p)) {
            LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(p));
            return 0;
        }
        return ::unlink(p.c_str()) == 0 ? 1 : 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(p));
        return 0;
    }
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(p.c_str(), (st.st_mode & 07777) | S_IRWXU);
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot open folder {}: {}"), op, Shown(p), ErrorText(errno));
        return 0;
    }
    DeleteTreeContent(fd, p);
    ::close(fd);
    if (::rmdir(p.c_str()) != 0) {
        LOG_WARN(CLogger::getOutPutMsg(L"the folder {} is still there: {}"), op, Shown(p), ErrorText(errno));
        return 0;
    }
    return 1;
}

bool DeleteFiles(const wchar_t* folder) {
    const char* op = "FileOps::DeleteFiles";
    std::string p;
    if (!Prepare(folder, op, p)) return false;
    std::vector<std::string> names;
    int err = 0;
    if (!ListNames(p, names, &err)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(p), ErrorText(err));
        return false;
    }
    for (const auto& name : names) {
        std::string child;
        if (!ChildPath(p, name, op, child)) continue;
        struct stat st {};
        if (!LStat(child, st) || S_ISDIR(st.st_mode)) continue;
        if (::unlink(child.c_str()) != 0)
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), op, Shown(child), ErrorText(errno));
    }
    return true;
}

bool DeleteDirectoryIfEmpty(const wchar_t* folder) {
    const char* op = "FileOps::DeleteDirectoryIfEmpty";
    std::string p;
    if (!Prepare(folder, op, p)) return false;
    p = StripTrailing(p);
    struct stat st {};
    if (!LStat(p, st) || !S_ISDIR(st.st_mode)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(p));
        return false;
    }
    RemoveEmptyFolders(p);
    return true;
}

bool DeleteFilesWithExtension(const wchar_t* folder, const wchar_t* ext) {
    const char* op = "FileOps::DeleteFilesWithExtension";
    std::string p;
    if (!Prepare(folder, op, p, kMaxShortPath)) return false;
    if (ext == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg("refused: the extension is null"), op);
        return false;
    }
    std::vector<std::string> names;
    int err = 0;
    if (!ListNames(p, names, &err)) {
        std::cerr << "Error finding files in the folder." << std::endl;
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(p), ErrorText(err));
        return false;
    }
    for (const auto& name : names) {
        std::string child;
        if (!ChildPath(p, name, op, child, kMaxShortPath)) continue;
        struct stat st {};
        if (!LStat(child, st) || S_ISDIR(st.st_mode)) continue;
        std::wstring wname = Wide(name);
        const wchar_t* dot = std::wcsrchr(wname.c_str(), L'.');
        if (dot == nullptr || !EqualsNoCaseAscii(dot, ext)) continue;
        std::cout << "Deleting file: " << name << std::endl;
        if (::unlink(child.c_str()) != 0) {
            int e = errno;
            std::cerr << "Error deleting file: " << e << std::endl;
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), op, Shown(child), ErrorText(e));
        }
    }
    return true;
}

uint64_t GetFileSize(const wchar_t* path) {
    const char* op = "FileOps::GetFileSize";
    std::string p;
    if (!Prepare(path, op, p)) return 0;
    struct stat st {};
    if (!Stat(p, st)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot read the size of {}: {}"), op, Shown(p), ErrorText(errno));
        return 0;
    }
    return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t GetDirectorySize(const wchar_t* folder) {
    const char* op = "FileOps::GetDirectorySize";
    std::string p;
    if (!Prepare(folder, op, p)) return 1;
    std::vector<std::string> probe;
    int err = 0;
    if (!ListNames(p, probe, &err)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(p), ErrorText(err));
        return 1;
    }
    return TreeSize(p);
}

bool MoveDirectory(const wchar_t* from, const wchar_t* to) {
    const char* op = "FileOps::MoveDirectory";
    std::string src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return false;
    src = StripTrailing(src);
    dst = StripTrailing(dst);
    if (!IsDir(src)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(src));
        return false;
    }
    struct stat dstSt {};
    if (!MakeSureDirExist((Wide(dst) + kSep).c_str()) || !Stat(dst, dstSt) || !S_ISDIR(dstSt.st_mode)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot use the target folder {}"), op, Shown(dst));
        return false;
    }
    MoveTree(src, dst, IdOf(dstSt));
    return true;
}

int CopyDirectory(const wchar_t* from, const wchar_t* to, int overwrite) {
    const char* op = "FileOps::CopyDirectory";
    std::string src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return 0;
    src = StripTrailing(src);
    dst = StripTrailing(dst);
    if (!IsDir(src)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(src));
        return 0;
    }
    struct stat dstSt {};
    if (!MakeSureDirExist((Wide(dst) + kSep).c_str()) || !Stat(dst, dstSt) || !S_ISDIR(dstSt.st_mode)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot use the target folder {}"), op, Shown(dst));
        return 0;
    }
    return CopyTree(src, dst, overwrite != 0, IdOf(dstSt)) ? 1 : 0;
}

int64_t GetFileCreationTime(const wchar_t* path) {
    const char* op = "FileOps::GetFileCreationTime";
    std::string p;
    if (!Prepare(path, op, p)) return 0;
    struct statx stx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &stx) != 0) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot read the times of {}: {}"), op, Shown(p), ErrorText(errno));
        return 0;
    }
    if (stx.stx_mask & STATX_BTIME) return stx.stx_btime.tv_sec;
    return std::min<int64_t>(stx.stx_mtime.tv_sec, stx.stx_ctime.tv_sec);
}

namespace {
// Seconds since 1970 of one of the file's stat times; 0 when unreadable.
int64_t StatSeconds(const wchar_t* path, const char* op, time_t(*pick)(const struct stat&)) {
    std::string p;
    if (!Prepare(path, op, p)) return 0;
    struct stat st {};
    if (!Stat(p, st)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot read the times of {}: {}"), op, Shown(p), ErrorText(errno));
        return 0;
    }
    return pick(st);
}
}  // namespace

int64_t GetFileLastWriteTime(const wchar_t* path) {
    return StatSeconds(path, "FileOps::GetFileLastWriteTime", [](const struct stat& st) { return st.st_mtim.tv_sec; });
}

int64_t GetFileLastAccessTime(const wchar_t* path) {
    return StatSeconds(path, "FileOps::GetFileLastAccessTime", [](const struct stat& st) { return st.st_atim.tv_sec; });
}

const wchar_t* GetFileExtName(const wchar_t* path) {
    if (path == nullptr) return nullptr;
    return std::wcsrchr(path, L'.');
}

const wchar_t* GetFileBaseName(const wchar_t* path) {
    if (path == nullptr) return nullptr;
    const wchar_t* base = path;
    for (const wchar_t* c = path; *c; ++c) {
        if (IsSep(*c)) base = c + 1;
    }
    return base;
}

int GetFileParentDir(const wchar_t* path, wchar_t* out) {
    if (out == nullptr) return 0;
    out[0] = L'\0';
    std::string p;
    if (!Prepare(path, "FileOps::GetFileParentDir", p)) return 0;
    size_t pos = p.rfind('/');
    if (pos == std::string::npos) return 0;
    std::wstring parent = Wide(pos == 0 ? std::string("/") : p.substr(0, pos));
    std::wmemcpy(out, parent.c_str(), parent.size() + 1);
    return 1;
}

// Without a shell, the type names Windows Explorer would show for a folder
// and for a file without a registered type.
int GetFileTypeName(const wchar_t* path, wchar_t* out, int len) {
    if (out == nullptr || len <= 0) return 0;
    out[0] = L'\0';
    std::string p;
    if (!Prepare(path, "FileOps::GetFileTypeName", p)) return 0;
    struct stat st {};
    if (!Stat(p, st)) return 0;
    std::wstring name;
    if (S_ISDIR(st.st_mode)) {
        name = L"File folder";
    } else {
        const wchar_t* dot = std::wcsrchr(GetFileBaseName(path), L'.');
        if (dot && dot[1]) {
            for (const wchar_t* c = dot + 1; *c; ++c)
                name += (*c >= L'a' && *c <= L'z') ? static_cast<wchar_t>(*c - L'a' + L'A') : *c;
            name += L" File";
        } else {
            name = L"File";
        }
    }
    size_t n = std::min(name.size(), static_cast<size_t>(len) - 1);
    std::wmemcpy(out, name.c_str(), n);
    out[n] = L'\0';
    return 1;
}

void FilterIllegalChars(wchar_t* text) {
    if (text == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg("refused: the text is null"), "FileOps::FilterIllegalChars");
        return;
    }
    for (wchar_t* c = text; *c; ++c) {
        if (std::wcschr(L"\\/:*?\"<>|_.", *c)) *c = L'-';
    }
}

void FilterIllegalChars(std::wstring& text) {
    for (auto& c : text) {
        if (c != L'\0' && std::wcschr(L"\\/:*?\"<>|_.", c)) c = L'-';
    }
}

}  // namespace FileOps
