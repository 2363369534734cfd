// Files and folders: handles over file descriptors, attributes from the
// file's status, enumeration, and the delete/move/copy calls.
#include "FileAPI.h"

#include "Handles.h"
#include "Utf8Text.h"
#include "WinBase.h"
#include "WinReg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using jov::kernel::InsertHandle;
using jov::kernel::KernelObject;
using jov::kernel::LookupObject;

// ---- path text ---------------------------------------------------------------


// Wide path -> bytes on disk: separators become "/", U+DC80..U+DCFF become
// the stray byte they stand for. False (ERROR_INVALID_NAME) for characters
// no name can hold.
bool ToDisk(const std::wstring& text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    // wchar_t holds a whole code point here, so a surrogate is never half of a pair; those outside
    // the stray-byte range are refused.
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (c == U'\\') c = U'/';
        if (c >= 0xDC80 && c <= 0xDCFF) {
            // U+DCE9 becomes the single byte 0xE9, undoing what FromDisk did to a byte that was
            // not UTF-8.
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        } else {
            jov::text::EncodeUtf8(c, out);
        }
    }
    return true;
}

// Bytes on disk -> wide text, the inverse of ToDisk.
std::wstring FromDisk(const std::string& bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // The lead byte gives the number of continuation bytes; -1 marks a byte that cannot start
        // a sequence.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // A sequence cut off by the end of the name is treated as stray bytes, and nothing is read
        // past the end.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
        if (ok && extra > 0) {
            for (int k = 1; ok && k <= extra; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) {
                    ok = false;
                } else {
                    cp = (cp << 6) | (s[i + k] & 0x3F);
                }
            }
            // The smallest code point each length may carry. The bytes C0 AF decode to 0x2F, below
            // 0x80, so this overlong "/" is kept as two stray bytes and not as a separator.
            static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
            if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        }
        if (!ok) {
            // Only the first byte is given up and decoding resumes at the next one. That byte is
            // 0x80 or above, as ASCII cannot fail, so the result lies in U+DC80..U+DCFF, the range
            // ToDisk turns back.
            out.push_back(static_cast<wchar_t>(0xDC00 + c));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The path argument of a call as bytes; sets the error and returns false for
// null (ERROR_INVALID_PARAMETER), empty (ERROR_PATH_NOT_FOUND) or
// unrepresentable (ERROR_INVALID_NAME) paths.
bool PathArg(LPCWSTR path, std::string& out) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (path[0] == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!ToDisk(path, out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Without trailing separators, so that the entry itself (a link, say) is
// meant and not what it points at; the root stays "/".
std::string StripTrailing(std::string path, bool* had = nullptr) {
    bool stripped = false;
    // "dir//" becomes "dir", and "//" stops at "/" because the last character is never removed.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
        stripped = true;
    }
    if (had) *had = stripped;
    return path;
}

// Works on the text alone: "name" gives ".", "/name" gives "/" and "a/b" gives "a". "a/b/" would
// give "a/b", so callers that mean the parent strip trailing separators first.
std::string FolderOf(const std::string& path) {
    auto pos = path.rfind('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

// Follows links, so a link to a folder counts. A failed stat, as for a dangling link, counts as no
// folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The descriptor OwnerOnlySecurity() hands out; only its address matters.
char g_ownerOnlyDescriptor;
// Shared by all callers and recognised by the descriptor's address in IsOwnerOnly, so a copy of
// this structure works as well as the original.
SECURITY_ATTRIBUTES g_ownerOnly{sizeof(SECURITY_ATTRIBUTES), &g_ownerOnlyDescriptor, FALSE};

bool IsOwnerOnly(LPSECURITY_ATTRIBUTES security) {
    return security != nullptr && security->lpSecurityDescriptor == &g_ownerOnlyDescriptor;
}

// A file carrying FILE_ATTRIBUTE_READONLY (no owner write bit). Writers check
// it themselves: the permission bits alone do not stop a process running as
// root, and Windows refuses every writer whoever asks.
bool IsReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// ---- errors -----------------------------------------------------------------

DWORD FromErrno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;  // no room for it: the disk, a quota or the file's size limit
        case EROFS: return ERROR_WRITE_PROTECT;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        default: return ERROR_GEN_FAILURE;
    }
}

// Sets the error for a failed call on `path`: a missing entry is
// ERROR_FILE_NOT_FOUND when its folder exists, else ERROR_PATH_NOT_FOUND.
void FailOn(const std::string& path, int err) {
    // err comes in by value, so the stat inside IsFolder cannot disturb it by changing errno. For
    // "a/b" with no folder "a" the answer is ERROR_PATH_NOT_FOUND.
    if (err == ENOENT && !IsFolder(FolderOf(StripTrailing(path)))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return;
    }
    SetLastError(FromErrno(err));
}

// ---- status ------------------------------------------------------------------

constexpr int64_t kEpochDiff = 11644473600LL;  // seconds from 1601 to 1970

// A FILETIME counts 100 ns ticks from 1601 in two halves. Second 0 of 1970 with 250 ns is
// 116444736000000002 ticks; the last 50 ns are lost.
FILETIME ToFileTime(int64_t seconds, uint32_t nanoseconds) {
    uint64_t ticks = static_cast<uint64_t>((seconds + kEpochDiff) * 10000000LL + nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// The inverse of ToFileTime. A remainder of 5 ticks gives 500 ns, and times before 1970 get a
// negative tv_sec with tv_nsec still counting forward, as the kernel expects.
struct timespec ToTimespec(const FILETIME& ft) {
    int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    int64_t since1601 = ticks / 10000000LL;
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(since1601 - kEpochDiff);
    ts.tv_nsec = static_cast<long>((ticks % 10000000LL) * 100);
    return ts;
}

// Zeroed at the start, so stx_mask shows no field as present until statx has filled it.
struct Status {
    struct statx stx {};
};

// statx of `path` relative to `dirFd`; `flags` as for statx.
bool StatOf(int dirFd, const char* path, int flags, Status& out) {
    return ::statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &out.stx) == 0;
}

// Not every file system records a birth time. Without one the earlier of the last write and the
// last status change stands in: a restored old write time wins over a recent ctime, and after a
// later write the older ctime wins.
FILETIME CreationOf(const struct statx& stx) {
    if (stx.stx_mask & STATX_BTIME) return ToFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    const auto& m = stx.stx_mtime;
    const auto& c = stx.stx_ctime;
    bool mFirst = m.tv_sec < c.tv_sec || (m.tv_sec == c.tv_sec && m.tv_nsec <= c.tv_nsec);
    return mFirst ? ToFileTime(m.tv_sec, m.tv_nsec) : ToFileTime(c.tv_sec, c.tv_nsec);
}

// Attributes of an entry; `pointsAtFolder` tells, for a link, whether its
// target is a folder.
DWORD AttributesOf(mode_t mode, bool pointsAtFolder) {
    if (S_ISLNK(mode)) {
        return FILE_ATTRIBUTE_REPARSE_POINT | (pointsAtFolder ? FILE_ATTRIBUTE_DIRECTORY : 0u);
    }
    if (S_ISDIR(mode)) {
        // A folder shows as read-only when its owner lacks any of read, write and search, so 0555
        // does and 0755 does not. SetFileAttributesW restores all three bits to match.
        DWORD a = FILE_ATTRIBUTE_DIRECTORY;
        if ((mode & S_IRWXU) != S_IRWXU) a |= FILE_ATTRIBUTE_READONLY;
        return a;
    }
    // FILE_ATTRIBUTE_NORMAL stands alone, so it is given only when no other attribute applies.
    if (S_ISREG(mode)) return (mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_DEVICE;
}

// 0x100000005 splits into high 1 and low 5.
void SplitSize(uint64_t size, DWORD& high, DWORD& low) {
    high = static_cast<DWORD>(size >> 32);
    low = static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// Fills the standard attribute data of an entry (links not followed);
// `linkDirFd`/`linkName` locate the entry again to follow a link.
void Describe(const Status& st, int dirFd, const char* name, DWORD& attributes, FILETIME& creation,
              FILETIME& access, FILETIME& write, DWORD& sizeHigh, DWORD& sizeLow) {
    const struct statx& x = st.stx;
    bool pointsAtFolder = false;
    if (S_ISLNK(x.stx_mode)) {
        struct stat target {};
        // Flag 0 makes fstatat follow the link. A dangling link fails here and is reported without
        // the directory attribute.
        pointsAtFolder = ::fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    attributes = AttributesOf(x.stx_mode, pointsAtFolder);
    creation = CreationOf(x);
    access = ToFileTime(x.stx_atime.tv_sec, x.stx_atime.tv_nsec);
    write = ToFileTime(x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec);
    // Folders, links and devices report size 0, whatever the file system stores for them.
    uint64_t size = S_ISREG(x.stx_mode) ? x.stx_size : 0;
    SplitSize(size, sizeHigh, sizeLow);
}

// ---- kernel objects -----------------------------------------------------------

class FileObject : public KernelObject {
public:
    // Takes ownership of fd; the caller must not close it once the object exists.
    FileObject(int fd, bool canRead, bool canWrite, bool infoOnly, std::string path)
        : fd_(fd), canRead_(canRead), canWrite_(canWrite), infoOnly_(infoOnly), path_(std::move(path)) {}
    // Runs when the last shared pointer goes, so a call still holding the object keeps a valid
    // descriptor.
    ~FileObject() override { ::close(fd_); }
    int Fd() const { return fd_; }
    bool CanRead() const { return canRead_; }
    bool CanWrite() const { return canWrite_; }
    bool InfoOnly() const { return infoOnly_; }
    const std::string& Path() const { return path_; }
    // A folder opened with write access (and FILE_FLAG_BACKUP_SEMANTICS): it
    // can be flushed, so that renames inside it reach the disk.
    bool FolderForWrite() const { return folderForWrite_; }
    void SetFolderForWrite() { folderForWrite_ = true; }

private:
    int fd_;
    // Granted access, not merely requested: CreateFileW leaves both flags false for folders and
    // O_PATH descriptors, and the read and write calls test them before touching the descriptor.
    bool canRead_;
    bool canWrite_;
    bool infoOnly_;   // an O_PATH descriptor: status only
    // The path as given to CreateFileW, possibly relative; it is looked up again only to follow a
    // link when attributes are described.
    std::string path_;
    bool folderForWrite_ = false;
};

struct FoundEntry {
    WIN32_FIND_DATAW data;
};

// A snapshot taken by FindFirstFileW. next is the index FindNextFileW hands out next; entry 0 has
// already gone to the caller when the handle exists.
class FindObject : public KernelObject {
public:
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

// ---- copying -----------------------------------------------------------------

std::atomic<unsigned> g_tempCounter{0};

// The name lies in the target's own folder so that the final rename stays within one file system.
// The process id separates processes and the counter separates calls: for "/a/b" and tag "jovln",
// process 1234 first gets "/a/.jovln-1234-0".
std::string TempBeside(const std::string& target, const char* tag) {
    return FolderOf(target) + "/." + tag + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(g_tempCounter.fetch_add(1));
}

// Renames `tmp` to `to`; with `noReplace` an existing `to` fails with EEXIST.
int RenameInto(const std::string& tmp, const std::string& to, bool noReplace) {
    // A plain rename swaps the target in one step, so others see either the old entry or the new
    // one.
    if (!noReplace) return ::rename(tmp.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS say that the flag is not supported; any other error is a real answer and
    // ends the attempt.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails on an
    // existing name, atomically.
    if (::link(tmp.c_str(), to.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return 0;
    }
    // Other link failures do not settle whether the move is possible, so only an existing name
    // ends it here.
    if (errno == EEXIST) return EEXIST;
    // No hard links either (or a folder): check, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(tmp.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies the open regular file into a temporary file beside `to` and renames
// it into place. Returns 0 or an errno value.
int CopyOpenFile(int srcFd, const struct stat& srcSt, const std::string& to, bool noReplace) {
    // Working beside the target means that a failed copy leaves an existing target untouched and
    // that a half-written file never appears under its name.
    std::string tmp = FolderOf(to) + "/.jovcp-XXXXXX";
    int dstFd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (dstFd < 0) return errno;
    int err = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(srcFd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) break;
        // write may take only part of the block, so the loop goes on from done until all n bytes
        // are out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(dstFd, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                err = errno;
                break;
            }
            done += w;
        }
        // The inner break leaves only the write loop; this one ends the copy.
        if (err) break;
    }
    if (!err) {
        ::fchmod(dstFd, srcSt.st_mode & 07777);
        // Set after the last write, which would otherwise move the modification time again. The
        // mode can lose its write bit by now because dstFd is already open.
        const struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
        ::futimens(dstFd, times);
    }
    // Some file systems report a failed write only at close, so its result counts before the file
    // is renamed into place. An earlier error is kept.
    if (::close(dstFd) != 0 && !err) err = errno;
    if (!err) err = RenameInto(tmp, to, noReplace);
    // Covers failures of both the copy and the rename, so no temporary file is left behind.
    if (err) ::unlink(tmp.c_str());
    return err;
}

// Recreates the link `from` as `to` with the same target text.
int CopyLink(const std::string& from, const std::string& to, bool noReplace) {
    std::string target(4096, '\0');
    // Linux limits a link's text to 4095 bytes, so the buffer never cuts it. readlink adds no NUL,
    // hence the resize to n.
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return errno;
    target.resize(static_cast<size_t>(n));
    // symlink itself fails with EEXIST on a taken name, so no separate check is needed.
    if (noReplace) return ::symlink(target.c_str(), to.c_str()) == 0 ? 0 : errno;
    // symlink cannot replace an entry, so the link is made under a temporary name and renamed over
    // the target.
    std::string tmp = TempBeside(to, "jovln");
    if (::symlink(target.c_str(), tmp.c_str()) != 0) return errno;
    if (::rename(tmp.c_str(), to.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return err;
    }
    return 0;
}

// CopyFileExW's work; sets the error and returns FALSE on failure.
BOOL CopyEntry(const std::string& from, const std::string& to, bool noReplace, bool copyLink) {
    struct stat lst {};
    if (copyLink && ::lstat(from.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        struct stat dst {};
        // lstat looks at the target name itself: an existing link there is replaced, not written
        // through.
        if (::lstat(to.c_str(), &dst) == 0) {
            if (noReplace) {
                SetLastError(ERROR_FILE_EXISTS);
                return FALSE;
            }
            if (S_ISDIR(dst.st_mode) || IsReadOnlyFile(dst)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
        }
        int err = CopyLink(from, to, noReplace);
        if (err) {
            if (err == EEXIST) {
                SetLastError(ERROR_FILE_EXISTS);
            } else {
                FailOn(to, err);
            }
            return FALSE;
        }
        return TRUE;
    }
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the fstat below then
    // turns away whatever is not a regular file.
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        FailOn(from, errno);
        return FALSE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat dst {};
    // Gives the exact error before any data is copied. A target that appears later is still caught
    // by RenameInto, which reports EEXIST when noReplace is set.
    if (::lstat(to.c_str(), &dst) == 0) {
        if (noReplace) {
            ::close(fd);
            SetLastError(S_ISDIR(dst.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
            return FALSE;
        }
        // The rename would replace a read-only file without complaint, since it needs rights on
        // the folder and not on the file, so the refusal has to be made here.
        if (S_ISDIR(dst.st_mode) || IsReadOnlyFile(dst)) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    int err = CopyOpenFile(fd, st, to, noReplace);
    ::close(fd);
    if (err) {
        if (err == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            FailOn(to, err);
        }
        return FALSE;
    }
    return TRUE;
}

// ---- moves after a restart ----------------------------------------------------

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(std::strlen(cwd.c_str()));
    std::string rel = path;
    while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
    if (rel == ".") return cwd;
    return cwd == "/" ? "/" + rel : cwd + "/" + rel;
}

constexpr const wchar_t* kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingValue = L"PendingFileRenameOperations";

// Appends one pair to the pending operations. The registry makes each call
// atomic; a named mutex makes the read and the write one step for every
// process of the user.
BOOL AppendPendingRename(const std::wstring& from, const std::wstring& to) {
    HANDLE guard = CreateMutexW(nullptr, FALSE, L"JovPendingFileRenameOperations");
    if (guard == nullptr) return FALSE;
    DWORD waited = WaitForSingleObject(guard, INFINITE);
    // WAIT_ABANDONED also grants the mutex. A holder that died leaves no half-written list,
    // because the value is set by a single registry call.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(guard);
        return FALSE;
    }
    LSTATUS status = ERROR_SUCCESS;
    HKEY key = nullptr;
    status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        std::vector<wchar_t> data;
        DWORD type = REG_NONE;
        DWORD bytes = 0;
        // The first query only learns type and size; the second one fetches the data.
        LSTATUS q = RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &bytes);
        if (q == ERROR_SUCCESS && type == REG_MULTI_SZ && bytes >= sizeof(wchar_t)) {
            data.resize(bytes / sizeof(wchar_t));
            q = RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                                 &bytes);
            if (q != ERROR_SUCCESS) status = q;
            // bytes now holds what was really delivered, which may be less than the first query
            // announced.
            data.resize(bytes / sizeof(wchar_t));
            // Drop the list's closing NUL; every entry keeps its own.
            if (!data.empty() && data.back() == L'\0') data.pop_back();
        } else if (q != ERROR_SUCCESS && q != ERROR_FILE_NOT_FOUND) {
            status = q;
        }
        if (status == ERROR_SUCCESS) {
            // Entries count in pairs, and an empty second string means delete. From "A" with no
            // target the data is A,0,0 plus the closing 0; the next call drops that one NUL and
            // appends its pair after A,0,0, so the empty entry survives.
            for (const std::wstring* part : {&from, &to}) {
                data.insert(data.end(), part->begin(), part->end());
                data.push_back(L'\0');
            }
            data.push_back(L'\0');
            status = RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size() * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
    ReleaseMutex(guard);
    CloseHandle(guard);
    // The error is set only after the mutex and key calls, so they cannot overwrite it.
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    return TRUE;
}

// ---- enumeration -----------------------------------------------------------------

// '*' and '?' over names folded for case.
bool Matches(const wchar_t* pattern, const wchar_t* name) {
    // Where to resume after a mismatch: the last star, and the name position from which it is
    // trying. Remembering only the last star is enough, since an earlier one never needs to take
    // more.
    const wchar_t* starP = nullptr;
    const wchar_t* starN = nullptr;
    while (*name) {
        if (*pattern == L'*') {
            starP = pattern++;
            starN = name;
        } else if (*pattern == L'?' || (*pattern && jov::text::FoldAscii(*pattern) == jov::text::FoldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starP) {
            // Lets the star swallow one more character and tries again. For "a*b" against "acab"
            // the star takes "c", then "ca", and the final b matches.
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    // The name is used up, so whatever remains of the pattern may only be stars.
    return *pattern == L'\0';
}

// False leaves the entry out of the listing: it vanished since the folder was read, its status is
// unreadable, or its name does not fit.
bool FillFound(int dirFd, const std::string& name, WIN32_FIND_DATAW& data) {
    Status st;
    if (!StatOf(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, st)) return false;
    std::wstring wide = FromDisk(name);
    // cFileName has MAX_PATH places including the NUL, so a name of exactly MAX_PATH characters is
    // already too long.
    if (wide.size() >= MAX_PATH) return false;
    data = WIN32_FIND_DATAW{};
    Describe(st, dirFd, name.c_str(), data.dwFileAttributes, data.ftCreationTime, data.ftLastAccessTime,
             data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow);
    // For a reparse point this field carries the tag that tells which kind it is, so callers can
    // recognise a symbolic link.
    if (S_ISLNK(st.stx.stx_mode)) data.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    wide.copy(data.cFileName, wide.size());
    data.cFileName[wide.size()] = L'\0';
    return true;
}

}  // namespace

// ---- opening, reading, writing --------------------------------------------

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    std::string path;
    if (!PathArg(fileName, path)) return INVALID_HANDLE_VALUE;
    // Opens in five stages: turn the arguments into open flags, open or create while noting
    // whether the file existed, check type and read-only state, then empty the file, and last wrap
    // the descriptor in a handle. Each exit after the open closes the descriptor until the
    // FileObject owns it.
    const bool noFollow = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    const bool folderOk = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    // With a trailing separator the system would resolve the link before O_NOFOLLOW could apply.
    if (noFollow) path = StripTrailing(path);
    // Only the generic rights are looked at; a request without them, and without a creating
    // disposition, gets a status-only handle.
    const bool read = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool write = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;

    int create = 0;
    bool tryNewFirst = false;
    switch (creationDisposition) {
        case CREATE_NEW: create = O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: tryNewFirst = true; create = O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: tryNewFirst = true; break;
        case TRUNCATE_EXISTING:
            // Emptying a file needs write access, so the request is refused before anything is
            // opened.
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            create = O_TRUNC;
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    const bool creates = creationDisposition != OPEN_EXISTING && creationDisposition != TRUNCATE_EXISTING;
    const bool infoOnly = !read && !write && !creates;
    int base = O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const bool ownerOnly = IsOwnerOnly(security);
    // Used only when a file is created. Owner-only reduces 0666 to 0600 and 0444 to 0400.
    mode_t perms = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (ownerOnly) perms &= 0700;

    // An existing file is cut only after the read-only check below.
    const bool truncates = (create & O_TRUNC) != 0;
    create &= ~O_TRUNC;
    int fd = -1;
    bool existed = false;
    bool pathOnly = infoOnly;
    // Only one case repeats: the file existed for the exclusive create but was gone for the plain
    // open. The limit of 8 keeps a file that is constantly created and deleted from holding the
    // call forever.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (infoOnly) {
            fd = ::open(path.c_str(), base | O_PATH);
        } else if (tryNewFirst) {
            // An exclusive create tells without doubt whether this call made the file. That
            // decides the read-only check, the exact permissions and the ERROR_ALREADY_EXISTS
            // report.
            fd = ::open(path.c_str(), base | mode | O_CREAT | O_EXCL | O_NONBLOCK, perms);
            if (fd < 0 && errno == EEXIST) {
                existed = true;
                fd = ::open(path.c_str(), base | mode | create | O_NONBLOCK);
                if (fd < 0 && errno == ENOENT) continue;  // deleted meanwhile: try again
            }
        } else {
            fd = ::open(path.c_str(), base | mode | create | O_NONBLOCK, perms);
            existed = fd >= 0 && creationDisposition != CREATE_NEW;
        }
        // Opening a folder for writing fails with EISDIR. With FILE_FLAG_BACKUP_SEMANTICS it is
        // reopened read-only; the write request lives on as SetFolderForWrite so that the handle
        // can be flushed.
        if (fd < 0 && errno == EISDIR && folderOk && !(create & O_CREAT) && !truncates) {
            // A folder opened for its times and attributes.
            fd = ::open(path.c_str(), base | O_RDONLY | O_DIRECTORY);
        }
        // O_NOFOLLOW reports a link as the last part of the path with ELOOP.
        if (fd < 0 && errno == ELOOP && noFollow) {
            // The link itself: its status can be read, not its "content".
            fd = ::open(path.c_str(), base | O_PATH);
            pathOnly = fd >= 0;
        }
        break;
    }
    if (fd < 0) {
        int err = errno;
        if (err == EEXIST && creationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            FailOn(path, err);
        }
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        SetLastError(FromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    // Folders need FILE_FLAG_BACKUP_SEMANTICS. The read-only test applies only to files that
    // existed: one just created with FILE_ATTRIBUTE_READONLY must stay writable through the handle
    // that made it.
    if ((S_ISDIR(st.st_mode) && !folderOk) || (existed && !pathOnly && (write || truncates) && IsReadOnlyFile(st))) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The umask never widens or narrows an owner-only file.
    if (!existed && ownerOnly && S_ISREG(st.st_mode)) ::fchmod(fd, perms);
    if (existed && truncates && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        SetLastError(FromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK was only there to keep the open from waiting; reads and writes on the handle
    // should block as usual.
    if (!pathOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool isFolder = S_ISDIR(st.st_mode);
    auto object = std::make_shared<FileObject>(fd, read && !pathOnly && !isFolder, write && !pathOnly && !isFolder,
                                               pathOnly, path);
    if (isFolder && write && !pathOnly) object->SetFolderForWrite();
    HANDLE handle = InsertHandle(std::move(object));
    // Success with ERROR_ALREADY_EXISTS is how callers learn that CREATE_ALWAYS or OPEN_ALWAYS met
    // an existing file. It is set last, so nothing after it can overwrite it.
    bool reportsExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    // Cleared before any check, so the caller never sees a stale count after a failure.
    if (read) *read = 0;
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!object->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    for (;;) {
        ssize_t n = ::read(object->Fd(), buffer, toRead);
        // A signal arrived before any data did; nothing has been consumed, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(FromErrno(errno));
            return FALSE;
        }
        // At the end of the file n is 0 and the call succeeds, so a loop over ReadFile must stop
        // on a zero count and not on FALSE. Fewer bytes than asked for are also a success.
        if (read) *read = static_cast<DWORD>(n);
        return TRUE;
    }
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!object->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const char* data = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        // A short write continues where it stopped: if 4096 of 10000 bytes were taken, the next
        // call starts at data + 4096 with 5904 to go.
        ssize_t n = ::write(object->Fd(), data + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The bytes already written stay in the file, and the count tells the caller how many
            // there are.
            if (written) *written = done;
            SetLastError(FromErrno(errno));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD moveMethod) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END ? SEEK_END : -1;
    // -1 marks an unknown move method. Status-only handles have no file position to move.
    if (whence < 0 || object->InfoOnly()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t at = ::lseek(object->Fd(), static_cast<off_t>(distance.QuadPart), whence);
    if (at < 0) {
        // For a valid method EINVAL means that the result would lie before the start of the file.
        // Going past the end is allowed and leaves the size as it is.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : FromErrno(errno));
        return FALSE;
    }
    if (newPointer) newPointer->QuadPart = at;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    if (!object->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Moving by 0 only reads the position. At position 10 a file of 100 bytes is cut to 10, while
    // one of 4 bytes grows to 10, filled with zeros.
    off_t at = ::lseek(object->Fd(), 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(object->Fd(), at) != 0) {
        SetLastError(FromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    // CanWrite is always false for a folder, so one opened with write access is let through by its
    // own flag.
    if (!object->CanWrite() && !object->FolderForWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::fsync(object->Fd()) != 0) {
        SetLastError(FromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace {
bool HandleStatus(const FileObject& object, Status& st) {
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself. It works on O_PATH
    // descriptors and stays right after the file was renamed.
    if (!StatOf(object.Fd(), "", AT_EMPTY_PATH, st)) {
        SetLastError(FromErrno(errno));
        return false;
    }
    return true;
}
}  // namespace

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Status st;
    if (!HandleStatus(*object, st)) return FALSE;
    // The same rule as in Describe: anything but a regular file has size 0.
    size->QuadPart = S_ISREG(st.stx.stx_mode) ? static_cast<LONGLONG>(st.stx.stx_size) : 0;
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    Status st;
    if (!HandleStatus(*object, st)) return FALSE;
    if (creation) *creation = CreationOf(st.stx);
    if (lastAccess) *lastAccess = ToFileTime(st.stx.stx_atime.tv_sec, st.stx.stx_atime.tv_nsec);
    if (lastWrite) *lastWrite = ToFileTime(st.stx.stx_mtime.tv_sec, st.stx.stx_mtime.tv_nsec);
    return TRUE;
}

// The creation time is accepted but not applied, since Linux has no call to set it.
BOOL SetFileTime(HANDLE file, LPCFILETIME, LPCFILETIME lastAccess, LPCFILETIME lastWrite) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    struct timespec times[2];
    // UTIME_OMIT leaves a time alone, so a null argument changes nothing; tv_sec is ignored in
    // that case.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess) times[0] = ToTimespec(*lastAccess);
    if (lastWrite) times[1] = ToTimespec(*lastWrite);
    int rc;
    if (object->InfoOnly()) {
        // O_PATH descriptors take no futimens; name the file through /proc.
        std::string self = "/proc/self/fd/" + std::to_string(object->Fd());
        rc = ::utimensat(AT_FDCWD, self.c_str(), times, 0);
    } else {
        rc = ::futimens(object->Fd(), times);
    }
    if (rc != 0) {
        SetLastError(FromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return FALSE;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Status st;
    if (!HandleStatus(*object, st)) return FALSE;
    *info = BY_HANDLE_FILE_INFORMATION{};
    // The recorded path comes into play only when the handle is a link and its target must be
    // examined; all else comes from the descriptor's status.
    Describe(st, AT_FDCWD, object->Path().c_str(), info->dwFileAttributes, info->ftCreationTime,
             info->ftLastAccessTime, info->ftLastWriteTime, info->nFileSizeHigh, info->nFileSizeLow);
    uint64_t dev = (static_cast<uint64_t>(st.stx.stx_dev_major) << 32) | st.stx.stx_dev_minor;
    // Folding the upper half onto the lower gives major XOR minor, so device 8:1 yields 9.
    info->dwVolumeSerialNumber = static_cast<DWORD>(dev ^ (dev >> 32));
    info->nNumberOfLinks = st.stx.stx_nlink;
    // The inode number in two halves; together with the volume number it lets callers compare
    // whether two handles mean the same file.
    info->nFileIndexHigh = static_cast<DWORD>(st.stx.stx_ino >> 32);
    info->nFileIndexLow = static_cast<DWORD>(st.stx.stx_ino & 0xFFFFFFFFu);
    return TRUE;
}

// ---- locks ------------------------------------------------------------------
// flock locks belong to the open file description, which is what a handle is
// here: two CreateFileW calls conflict even inside one process, and the lock
// goes with the last descriptor or the process.

namespace {

// The file object of a lock call, or null with the error set.
std::shared_ptr<FileObject> LockableFile(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                                         LPOVERLAPPED overlapped) {
    auto object = LookupObject<FileObject>(file);
    if (!object) return nullptr;
    // The range is only checked for not being empty, and the offset in overlapped is not read:
    // flock covers the file as a whole.
    if (reserved != 0 || overlapped == nullptr || (bytesLow == 0 && bytesHigh == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // flock does not work on an O_PATH descriptor, so such handles are turned away with a clear
    // error.
    if (object->InfoOnly()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

}  // namespace

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                LPOVERLAPPED overlapped) {
    auto object = LockableFile(file, reserved, bytesLow, bytesHigh, overlapped);
    if (!object) return FALSE;
    // Locking again through the same handle does not conflict with itself; flock converts the held
    // lock to the new kind.
    int op = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? LOCK_EX : LOCK_SH;
    if (flags & LOCKFILE_FAIL_IMMEDIATELY) op |= LOCK_NB;
    for (;;) {
        if (::flock(object->Fd(), op) == 0) return TRUE;
        // Without LOCKFILE_FAIL_IMMEDIATELY the call may wait for long, and a signal must not end
        // that wait as a failure.
        if (errno == EINTR) continue;
        SetLastError(errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : FromErrno(errno));
        return FALSE;
    }
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
    auto object = LockableFile(file, reserved, bytesLow, bytesHigh, overlapped);
    if (!object) return FALSE;
    // Drops the whole lock, however it was taken, and also succeeds when none is held.
    if (::flock(object->Fd(), LOCK_UN) != 0) {
        SetLastError(FromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// ---- attributes -------------------------------------------------------------

DWORD GetFileAttributesW(LPCWSTR fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The error is already set by GetFileAttributesExW, which also rejects null and empty names.
    if (!GetFileAttributesExW(fileName, GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    if (level != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (!PathArg(fileName, path)) return FALSE;
    bool trailing = false;
    // Stripped so that "link/" describes the link itself; whether a separator was there is checked
    // after the attributes are known.
    std::string entry = StripTrailing(path, &trailing);
    Status st;
    if (!StatOf(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, st)) {
        FailOn(entry, errno);
        return FALSE;
    }
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    Describe(st, AT_FDCWD, entry.c_str(), data->dwFileAttributes, data->ftCreationTime, data->ftLastAccessTime,
             data->ftLastWriteTime, data->nFileSizeHigh, data->nFileSizeLow);
    if (trailing && !(data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // "file/" names no folder.
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::string path;
    if (!PathArg(fileName, path)) return FALSE;
    path = StripTrailing(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        FailOn(path, errno);
        return FALSE;
    }
    if (S_ISLNK(st.st_mode)) return TRUE;  // a link has no mode of its own
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    // Only the read-only attribute has an effect; others are accepted and ignored.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // Takes the write bit from everyone, while clearing the attribute gives it back to the
        // owner alone: 0644 becomes 0444, and 0664 ends as 0644 after a round trip.
        wanted &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        wanted |= S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
    }
    // Skipping an unneeded chmod lets the call succeed on files whose mode this user may not
    // change.
    if (wanted != mode && ::chmod(path.c_str(), wanted) != 0) {
        FailOn(path, errno);
        return FALSE;
    }
    return TRUE;
}

// ---- enumeration ------------------------------------------------------------

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    std::string path;
    if (!PathArg(fileName, path)) return INVALID_HANDLE_VALUE;
    if (findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder = FolderOf(path);
    std::string patternBytes = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::wstring pattern = FromDisk(patternBytes);
    // In Windows usage "*.*" means every name, even one without a dot, which Matches would not
    // accept.
    if (pattern == L"*.*") pattern = L"*";
    // A path ending in a separator names no entry to search for.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        int err = errno;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : FromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // Belongs to dir, so all FillFound calls must come before closedir.
    int dirFd = ::dirfd(dir);
    std::vector<std::string> names;
    // The root lists neither "." nor "..", as on Windows; elsewhere they come first.
    if (StripTrailing(folder) != "/") {
        names.emplace_back(".");
        names.emplace_back("..");
    }
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        // These were placed by hand above and would otherwise show up twice.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    for (const std::string& name : names) {
        if (!Matches(pattern.c_str(), FromDisk(name).c_str())) continue;
        FoundEntry entry{};
        // Skips entries that disappeared between readdir and here, so one deletion does not fail
        // the whole search.
        if (FillFound(dirFd, name, entry.data)) find->entries.push_back(entry);
    }
    ::closedir(dir);
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = find->entries[0].data;
    find->next = 1;
    HANDLE handle = InsertHandle(std::move(find));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
    auto object = LookupObject<FindObject>(find);
    if (!object) return FALSE;
    if (findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Works on the snapshot alone, so files created or deleted since FindFirstFileW do not change
    // the sequence.
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = object->entries[object->next++].data;
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // The typed lookup comes first, so that a handle of another kind is not removed by mistake.
    if (!LookupObject<FindObject>(find)) return FALSE;
    jov::kernel::RemoveHandle(find);
    return TRUE;
}

// ---- folders, deleting, moving, copying ---------------------------------------

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security) {
    std::string path;
    if (!PathArg(pathName, path)) return FALSE;
    const bool ownerOnly = IsOwnerOnly(security);
    if (::mkdir(path.c_str(), ownerOnly ? 0700 : 0777) != 0) {
        int err = errno;
        // mkdir reports ENOENT when the parent is missing, since the folder itself is not expected
        // to exist.
        SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(err));
        return FALSE;
    }
    // Exactly 0700, whatever the umask took away.
    if (ownerOnly) ::chmod(StripTrailing(path).c_str(), 0700);
    return TRUE;
}

LPSECURITY_ATTRIBUTES OwnerOnlySecurity() { return &g_ownerOnly; }

BOOL RestrictToOwnerW(LPCWSTR path) {
    std::string p;
    if (!PathArg(path, p)) return FALSE;
    p = StripTrailing(p);
    // O_PATH needs no read permission on the entry, and with O_NOFOLLOW a link is opened as itself
    // and then refused below.
    int fd = ::open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        FailOn(p, errno);
        return FALSE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
        ::close(fd);
        SetLastError(S_ISLNK(st.st_mode) ? ERROR_CANT_RESOLVE_FILENAME : FromErrno(errno));
        return FALSE;
    }
    // Clears the group's and others' bits and keeps the rest: 0755 becomes 0700 and 0644 becomes
    // 0600.
    mode_t narrowed = st.st_mode & 07700;
    int rc = 0;
    if (narrowed != (st.st_mode & 07777)) {
        // O_PATH descriptors take no fchmod; name the entry through /proc,
        // which still is the entry opened, not a name someone may swap.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        rc = ::chmod(self.c_str(), narrowed);
    }
    // Saved before close, which may change errno.
    int err = errno;
    ::close(fd);
    if (rc != 0) {
        SetLastError(FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    std::string path;
    if (!PathArg(pathName, path)) return FALSE;
    path = StripTrailing(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        FailOn(path, errno);
        return FALSE;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder counts as a folder here; only the link goes, and the folder behind it
        // keeps its contents.
        if (!IsFolder(path)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (::unlink(path.c_str()) != 0) {
            FailOn(path, errno);
            return FALSE;
        }
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (::rmdir(path.c_str()) != 0) {
        int err = errno;
        // rmdir may report a folder that is not empty as either EEXIST or ENOTEMPTY; both must
        // give the same error.
        SetLastError(err == EEXIST ? ERROR_DIR_NOT_EMPTY : FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string path;
    if (!PathArg(fileName, path)) return FALSE;
    bool trailing = false;
    path = StripTrailing(path, &trailing);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        FailOn(path, errno);
        return FALSE;
    }
    // unlink asks only for rights on the folder and would delete a read-only file, so the
    // attribute is enforced here.
    if (S_ISDIR(st.st_mode) || IsReadOnlyFile(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // "name/" is accepted only for a link to a folder; for a plain file the separator makes the
    // name invalid.
    if (trailing && !(S_ISLNK(st.st_mode) && IsFolder(path))) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        FailOn(path, errno);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    std::string from;
    if (!PathArg(existingFileName, from)) return FALSE;
    from = StripTrailing(from);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // A delayed move cannot promise a copy across volumes, so the two flags exclude each
        // other.
        if (flags & MOVEFILE_COPY_ALLOWED) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Stays empty when there is no new name, which records a deletion instead of a move.
        std::wstring to;
        if (newFileName != nullptr) {
            std::string target;
            if (!PathArg(newFileName, target)) return FALSE;
            to = L"\\??\\" + FromDisk(Absolute(StripTrailing(target)));
        }
        return AppendPendingRename(L"\\??\\" + FromDisk(Absolute(from)), to);
    }
    if (newFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string to;
    if (!PathArg(newFileName, to)) return FALSE;
    to = StripTrailing(to);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat src {};
    if (::lstat(from.c_str(), &src) != 0) {
        FailOn(from, errno);
        return FALSE;
    }
    struct stat dst {};
    if (::lstat(to.c_str(), &dst) == 0) {
        if (!replace) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // Device and inode together identify an entry. A folder or read-only file moved onto its
        // own name is therefore not refused.
        const bool same = src.st_dev == dst.st_dev && src.st_ino == dst.st_ino;
        if ((S_ISDIR(dst.st_mode) || IsReadOnlyFile(dst)) && !same) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // With replace off, a target that appeared after the lstat above still yields EEXIST.
    int err = RenameInto(from, to, !replace);
    if (err == 0) return TRUE;
    if (err == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (err != EXDEV) {
        // The source was there a moment ago, so ENOENT most likely means the target's folder is
        // missing, and the error is worked out from that path.
        FailOn(err == ENOENT ? to : from, err);
        return FALSE;
    }
    // Across file systems only single files and links can be moved by copying; folders are
    // refused.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !(S_ISREG(src.st_mode) || S_ISLNK(src.st_mode))) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    if (!CopyEntry(from, to, !replace, true)) {
        // CopyEntry speaks with the error of a copy; a move reports the same situation as
        // ERROR_ALREADY_EXISTS.
        if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // The source goes only after the copy is complete and in place. If this fails, both entries
    // exist and the call reports failure.
    if (::unlink(from.c_str()) != 0) {
        FailOn(from, errno);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    // No MOVEFILE_REPLACE_EXISTING, so an existing target makes the move fail.
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, LPPROGRESS_ROUTINE progress, LPVOID,
                 LPBOOL cancel, DWORD copyFlags) {
    // Refused rather than ignored, because the caller would wait for callbacks or rely on a cancel
    // that never takes effect.
    if (progress != nullptr || cancel != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::string from, to;
    if (!PathArg(existingFileName, from) || !PathArg(newFileName, to)) return FALSE;
    bool copyLink = (copyFlags & COPY_FILE_COPY_SYMLINK) != 0;
    // Without the flag the separator stays, so "file/" fails to open instead of being copied as
    // "file".
    if (copyLink) from = StripTrailing(from);
    return CopyEntry(from, StripTrailing(to), (copyFlags & COPY_FILE_FAIL_IF_EXISTS) != 0, copyLink);
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    return CopyFileExW(existingFileName, newFileName, nullptr, nullptr, nullptr,
                       failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0u);
}

BOOLEAN CreateSymbolicLinkW(LPCWSTR symlinkFileName, LPCWSTR targetFileName, DWORD) {
    std::string link, target;
    // The target also passes through PathArg, so its backslashes become "/". It need not exist,
    // and a relative one is resolved from the link's folder.
    if (!PathArg(symlinkFileName, link) || !PathArg(targetFileName, target)) return FALSE;
    link = StripTrailing(link);
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        int err = errno;
        SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    std::string path;
    if (!PathArg(directoryName, path)) return FALSE;
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        FailOn(path, errno);
        return FALSE;
    }
    // Block counts are in units of f_frsize; f_bsize serves when that is 0. With 4096-byte units,
    // 1000 free blocks are 4096000 bytes.
    const unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out the blocks reserved for root, so this can be smaller than the total free
    // space from f_bfree.
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = unit * vfs.f_bavail;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = unit * vfs.f_bfree;
    return TRUE;
}
