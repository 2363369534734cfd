/*
 * Does the program's work on files and folders: existence checks, creating, deleting, moving,
 * copying, sizes, times, name parts and the program's own folder. Path arguments of the disk
 * operations pass through Prepare first, and the helpers behind it work on "/" separated strings.
 * Tree operations read a folder's complete listing before they act on its entries, and they do not
 * enter links found there. Failures come back as return values and are mostly logged with the
 * thread's last error, so helpers save that error around clean-up calls. State kept between calls
 * is the named program folder, guarded by a mutex, and its change counter.
 */
#include "FileOps.h"

#include "NoCase.h"
#include "CCharacterConversion.h"
#include "CLogger.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kSep = L'/';

bool IsSep(wchar_t c) { return c == L'/' || c == L'\\'; }

// Log lines show at most the start of a very long path. Characters that
// stand for stray bytes of a name that is not UTF-8 show as U+FFFD.
std::wstring Printable(std::wstring text) {
    for (auto& c : text) {
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    }
    return text;
}
std::wstring Shown(const std::wstring& path) {
    constexpr size_t kShown = 160;
    return Printable(path.size() <= kShown ? path : path.substr(0, kShown) + L"...");
}
std::wstring Shown(const wchar_t* path) { return path ? Shown(std::wstring(path)) : std::wstring(L"(null)"); }

// A short reason for a Windows error code, for log lines.
std::string ErrorText(DWORD code) {
    const char* text = nullptr;
    switch (code) {
        case ERROR_FILE_NOT_FOUND: text = "no such file"; break;
        case ERROR_PATH_NOT_FOUND: text = "no such folder"; break;
        case ERROR_ACCESS_DENIED: text = "access denied"; break;
        case ERROR_NOT_SAME_DEVICE: text = "on another file system"; break;
        case ERROR_WRITE_PROTECT: text = "read-only file system"; break;
        case ERROR_SHARING_VIOLATION: text = "in use"; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: text = "already exists"; break;
        case ERROR_DISK_FULL: text = "disk full"; break;
        case ERROR_DIR_NOT_EMPTY: text = "folder not empty"; break;
        case ERROR_FILENAME_EXCED_RANGE: text = "name too long"; break;
        case ERROR_DIRECTORY: text = "not a folder"; break;
        case ERROR_INVALID_NAME: text = "invalid name"; break;
        default: break;
    }
    // A code without a reason above shows its number alone: 5 gives "access denied (error 5)", 87
    // gives "(error 87)".
    std::string out = text ? std::string(text) + " " : std::string();
    return out + "(error " + std::to_string(code) + ")";
}
// Reads the last error at the moment of the call; where other work may come in between, callers
// save the code first and use ErrorText.
std::string LastErrorText() { return ErrorText(GetLastError()); }

// Checks a path argument and gives it with "/" separators. Null, empty and
// over-long paths are refused with a warning naming the operation.
bool Prepare(const wchar_t* path, const char* op, std::wstring& out, size_t limit = FileOps::kMaxPath) {
    if (path == nullptr || path[0] == L'\0') {
        LOG_WARN(CLogger::getOutPutMsg("refused: the path is null or empty"), op);
        return false;
    }
    // The length leaves out the terminator, so a path of exactly `limit` characters passes and
    // needs a buffer of limit + 1.
    size_t len = std::wcslen(path);
    if (len > limit) {
        LOG_WARN(CLogger::getOutPutMsg(L"refused: the path has {} characters, more than {}: {}"), op, len,
                 limit, Shown(path));
        return false;
    }
    // Separators are the one thing changed here: relative paths stay relative, and "." or doubled
    // separators are kept. On a refusal `out` is left as it was.
    out.assign(path, len);
    for (auto& c : out) {
        if (c == L'\\') c = kSep;
    }
    return true;
}

// Without trailing separators (so that a link named with a trailing "/" is
// meant itself, not what it points at); the root stays "/".
std::wstring StripTrailing(std::wstring path) {
    while (path.size() > 1 && path.back() == kSep) path.pop_back();
    return path;
}

// Adds a separator unless the folder ends in one: "/" and "a" give "/a", "/a" and "b" give "/a/b".
// An empty folder would give a path at the root; Prepare refuses empty paths before they get this
// far.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == kSep) return folder + name;
    return folder + kSep + name;
}

// ---- what is at a path ---------------------------------------------------------

bool IsLinkAttr(DWORD a) { return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
// A folder itself, not a link to one.
bool IsRealDirAttr(DWORD a) { return (a & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkAttr(a); }

// The entry itself (a link is not followed); false when there is none.
bool LInfo(const std::wstring& path, DWORD& attributes) {
    attributes = ::GetFileAttributesW(StripTrailing(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// What the path leads to (links followed), as Windows reads it through a
// handle opened for its attributes only.
bool Info(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, bool followLinks = true) {
    // Without the backup flag Windows does not open a handle to a folder. With links not followed,
    // the handle is for the link itself.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0u : FILE_FLAG_OPEN_REPARSE_POINT);
    // No access rights are requested and sharing is fully open, so a file that cannot be read, or
    // that others have open, can still be described.
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = ::GetFileInformationByHandle(h, &info);
    // Saved because closing the handle may change the last error, which the callers put in their
    // log lines.
    DWORD err = ::GetLastError();
    ::CloseHandle(h);
    ::SetLastError(err);
    return ok != FALSE;
}

// Follows links, so a link to a folder counts as a folder here; IsRealDirAttr is the test that
// tells the two apart.
bool IsDir(const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return Info(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 0 give 4294967296.
uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Seconds since 1970 of a FILETIME.
int64_t Seconds(const FILETIME& ft) {
    // A FILETIME counts steps of 100 ns from 1601, and this is the distance from there to 1970 in
    // seconds. 116444736010000000 ticks are 11644473601 seconds, which gives 1.
    constexpr int64_t kEpochDiff = 11644473600LL;
    int64_t ticks = static_cast<int64_t>(SizeOf(ft.dwHighDateTime, ft.dwLowDateTime));
    return ticks / 10000000LL - kEpochDiff;
}

// Tells whether two paths lead to the same entry, whatever their spelling. The index is unique
// within one volume, so both fields must match.
struct FileId {
    DWORD volume = 0;
    uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, SizeOf(info.nFileIndexHigh, info.nFileIndexLow)};
}

// The id of a folder of a walk (no link followed); none when unreadable.
bool FolderId(const std::wstring& path, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Info(path, info, false)) return false;
    id = IdOf(info);
    return true;
}

// ---- listing ------------------------------------------------------------------

struct Found {
    // The bare name without its folder; the walks build the full path with ChildPath.
    std::wstring name;
    // Describes the entry itself, so a link shows as a link. The walks choose by this value
    // without asking the disk again.
    DWORD attributes = 0;
    uint64_t size = 0;
};

// Entries of a folder, without "." and "..". False (last error set) when it
// cannot be listed.
bool List(const std::wstring& folder, std::vector<Found>& entries) {
    // Entries are appended, so callers pass an empty vector. The search is closed before they act,
    // so deleting or moving entries cannot disturb a listing in progress.
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(Join(folder, L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // nothing in it
    do {
        // Left in, these two names would send a walk back into the same folder or up into its
        // parent.
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        entries.push_back({data.cFileName, data.dwFileAttributes, SizeOf(data.nFileSizeHigh, data.nFileSizeLow)});
    } while (::FindNextFileW(find, &data));
    // FindNextFileW returns false both at the end and on an error, and the code alone tells them
    // apart. It is read before FindClose can change it. After an error `entries` holds what was
    // listed so far.
    DWORD err = ::GetLastError();
    ::FindClose(find);
    ::SetLastError(err);
    return err == ERROR_NO_MORE_FILES;
}

// A child path of a walk; false (with a warning) when it exceeds the limit
// in characters.
bool ChildPath(const std::wstring& folder, const std::wstring& name, const char* op, std::wstring& child,
               size_t limit = FileOps::kMaxPath) {
    // Filled in even when the result is false, since the warning shows it. The deleting, moving
    // and sizing walks then pass over the entry, while CopyTree gives up.
    child = Join(folder, name);
    if (child.size() > limit) {
        LOG_WARN(CLogger::getOutPutMsg(L"skipped: the path is longer than {} characters: {}"), op, limit,
                 Shown(child));
        return false;
    }
    return true;
}

// ---- deleting, copying, moving one entry ------------------------------------------

// Deletes a file or a link (a link to a folder as a link); a read-only file
// goes too, as the suite's deletions have always meant it to.
bool DeleteEntry(const std::wstring& path, DWORD attributes) {
    // Windows treats a link to a folder as a folder entry, which DeleteFileW refuses.
    // RemoveDirectoryW takes away the link and leaves the folder it points at.
    if (IsLinkAttr(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::RemoveDirectoryW(path.c_str());
    if (::DeleteFileW(path.c_str())) return true;
    // Another attempt makes sense just when the read-only attribute can be the cause. For other
    // errors, and for real folders, the first error stands.
    if (::GetLastError() != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        IsRealDirAttr(attributes))
        return false;
    // Keeps the refusal of the delete as the reported reason, in place of the error from the
    // failed attribute change.
    DWORD err = ::GetLastError();
    if (!::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        ::SetLastError(err);
        return false;
    }
    return ::DeleteFileW(path.c_str());
}

// Copies a regular file (a link is followed, as for a single file). Logs why
// it fails, except for an existing target the caller asked not to replace.
bool CopyFileTo(const std::wstring& from, const std::wstring& to, bool failIfExists, const char* op) {
    // The link is resolved for this check, so a link to a folder is refused as a source and a link
    // to a file is copied as the file's content.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Info(from, info)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot open {}: {}"), op, Shown(from), LastErrorText());
        return false;
    }
    DWORD target = 0;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a file"), op, Shown(from));
        return false;
    }
    // Looks at the entry itself, so the message about a folder is given for a real folder and not
    // for a link.
    if (LInfo(to, target) && IsRealDirAttr(target)) {
        LOG_WARN(CLogger::getOutPutMsg(L"the target {} is a folder"), op, Shown(to));
        return false;
    }
    if (::CopyFileW(from.c_str(), to.c_str(), failIfExists ? TRUE : FALSE)) return true;
    DWORD err = ::GetLastError();
    // With failIfExists set, an existing target is an expected outcome: the caller gets false and
    // the log stays quiet.
    if (!(failIfExists && err == ERROR_FILE_EXISTS))
        LOG_WARN(CLogger::getOutPutMsg(L"cannot copy {} to {}: {}"), op, Shown(from), Shown(to), ErrorText(err));
    return false;
}

// Moves one entry that is not a folder, replacing a target file; across file
// systems it is copied (a link as a link) and the source removed.
bool MoveEntry(const std::wstring& from, const std::wstring& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

// ---- tree walks ---------------------------------------------------------------
// Links are never followed: the listing describes each entry itself, and
// only real folders are entered.

// Deletes everything inside the folder `path`.
void DeleteTreeContent(const std::wstring& path) {
    const char* op = "FileOps::DeleteDirectory";
    std::vector<Found> entries;
    // Nothing is deleted in a folder that cannot be listed. The caller's attempt to remove it then
    // fails if it still holds something, and that is logged too.
    if (!List(path, entries)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(path), LastErrorText());
        return;
    }
    for (const auto& entry : entries) {
        std::wstring child;
        // An entry passed over here stays on disk, so the removal of its parent folders fails
        // later as well.
        if (!ChildPath(path, entry.name, op, child)) continue;
        if (IsRealDirAttr(entry.attributes)) {
            // Read-only does not protect a folder from this delete (as on
            // Windows); without write and search rights its entries could not go.
            if (entry.attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Contents go before the folder, because RemoveDirectoryW takes empty folders only. An
            // entry that could not be deleted does not stop the rest.
            DeleteTreeContent(child);
            if (!::RemoveDirectoryW(child.c_str()))
                LOG_WARN(CLogger::getOutPutMsg(L"cannot remove folder {}: {}"), op, Shown(child), LastErrorText());
        } else if (!DeleteEntry(child, entry.attributes)) {
            // Files, links (the link itself) and anything else.
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), op, Shown(child), LastErrorText());
        }
    }
}

// Works from the deepest folder up, so a folder that held nothing but empty folders is empty
// itself when its turn comes. With a/b/c and one file in a/b, c goes while b and a stay.
void RemoveEmptyFolders(const std::wstring& folder) {
    std::vector<Found> entries;
    // A folder that cannot be listed is left alone, and so its parents stay too.
    if (!List(folder, entries)) return;
    for (const auto& entry : entries) {
        std::wstring child;
        if (!ChildPath(folder, entry.name, "FileOps::DeleteDirectoryIfEmpty", child)) continue;
        // Files and links are neither entered nor deleted; their presence is what keeps a folder.
        if (IsRealDirAttr(entry.attributes)) RemoveEmptyFolders(child);
    }
    ::RemoveDirectoryW(folder.c_str());  // fails, as wanted, while it still holds something
}

// Adds up the sizes from the listings. Folders that cannot be listed and paths over the limit add
// 0, so the sum can be too low without the caller being told.
uint64_t TreeSize(const std::wstring& folder) {
    std::vector<Found> entries;
    if (!List(folder, entries)) return 0;
    uint64_t total = 0;
    for (const auto& entry : entries) {
        std::wstring child;
        if (!ChildPath(folder, entry.name, "FileOps::GetDirectorySize", child)) continue;
        if (IsRealDirAttr(entry.attributes)) {
            total += TreeSize(child);
        } else if (!IsLinkAttr(entry.attributes) && !(entry.attributes & FILE_ATTRIBUTE_DEVICE)) {
            // The listed length of a plain file. Links and devices are left out, and a file with
            // two names in the tree counts twice.
            total += entry.size;
        }
    }
    return total;
}

// Creates `folder` inside a walk unless it is there already.
bool EnsureFolder(const std::wstring& folder, const char* op) {
    // Links are followed, so a link to a folder at this place is accepted and the walk writes
    // through it. A file of that name makes the creation below fail.
    if (IsDir(folder)) return true;
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return true;
    LOG_WARN(CLogger::getOutPutMsg(L"cannot create folder {}: {}"), op, Shown(folder), LastErrorText());
    return false;
}

// Whether the folder `path` of a walk is the walk's target folder `top`.
bool IsTop(const std::wstring& path, const FileId& top) {
    FileId id;
    // When the id cannot be read the answer is false, and the walk treats the folder as an
    // ordinary one.
    return FolderId(path, id) && id == top;
}

// Moves files and links one by one and recreates the folders at the target. Source folders are not
// removed, and an entry that fails is logged while the walk goes on. `top` is the id of the target
// folder at the start of the walk.
void MoveTree(const std::wstring& from, const std::wstring& to, const FileId& top) {
    const char* op = "FileOps::MoveDirectory";
    std::vector<Found> entries;
    if (!List(from, entries)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(from), LastErrorText());
        return;
    }
    for (const auto& entry : entries) {
        std::wstring src, dst;
        if (!ChildPath(from, entry.name, op, src) || !ChildPath(to, entry.name, op, dst)) continue;
        if (IsRealDirAttr(entry.attributes)) {
            // When /a is moved into /a/b, the walk of /a meets b. Entering it would create /a/b/b,
            // then /a/b/b/b, and so on. Ids are compared rather than names, as one folder can be
            // reached by several paths.
            if (IsTop(src, top)) continue;  // the target folder inside the source
            if (EnsureFolder(dst, op)) MoveTree(src, dst, top);
        } else if (!MoveEntry(src, dst)) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot move {} to {}: {}"), op, Shown(src), Shown(dst), LastErrorText());
        }
    }
}

// Stops at the first failure and returns false; what was copied up to then stays at the target.
bool CopyTree(const std::wstring& from, const std::wstring& to, bool overwrite, const FileId& top) {
    const char* op = "FileOps::CopyDirectory";
    std::vector<Found> entries;
    if (!List(from, entries)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(from), LastErrorText());
        return false;
    }
    for (const auto& entry : entries) {
        std::wstring src, dst;
        // A path over the limit ends the copy with false, so that a result of true does not hide a
        // missing entry.
        if (!ChildPath(from, entry.name, op, src) || !ChildPath(to, entry.name, op, dst)) return false;
        if (IsRealDirAttr(entry.attributes)) {
            if (IsTop(src, top)) continue;  // the target folder inside the source
            if (!EnsureFolder(dst, op) || !CopyTree(src, dst, overwrite, top)) return false;
        } else if (IsLinkAttr(entry.attributes)) {
            // The link is copied as a link, without its content. Links are handled before the
            // plain files because CopyFileTo would follow them.
            DWORD flags = COPY_FILE_COPY_SYMLINK | (overwrite ? 0u : COPY_FILE_FAIL_IF_EXISTS);
            if (!::CopyFileExW(src.c_str(), dst.c_str(), nullptr, nullptr, nullptr, flags)) {
                LOG_WARN(CLogger::getOutPutMsg(L"cannot copy link {} to {}: {}"), op, Shown(src), Shown(dst),
                         LastErrorText());
                return false;
            }
        } else if (!(entry.attributes & FILE_ATTRIBUTE_DEVICE)) {
            // With `overwrite` off, the first file that exists at the target ends the whole copy,
            // without a log line.
            if (!CopyFileTo(src, dst, !overwrite, op)) return false;
        } else {
            // A device has no content to copy; it is passed over and does not make the copy fail.
            LOG_WARN(CLogger::getOutPutMsg(L"skipped special file {}"), op, Shown(src));
        }
    }
    return true;
}

}  // namespace

namespace FileOps {

// GetCurrentDir and GetMainProgramPath never log: the logger itself uses them.
int GetMainProgramPath(wchar_t* out) {
    // `out` needs room for kMaxPath + 1 characters. It is cleared first, so it holds an empty text
    // when the call fails.
    if (out == nullptr) return 0;
    out[0] = L'\0';
    wchar_t buf[kMaxPath + 1] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, buf, kMaxPath + 1);
    if (n == 0 || n > kMaxPath) return 0;  // n == size means truncated
    // Copies n characters and the terminator.
    std::wmemcpy(out, buf, n + 1);
    return 1;
}

namespace {

// Guards g_programFolder, which one thread may replace while another copies it out.
std::mutex g_programFolderMutex;
std::wstring g_programFolder;  // named by SetProgramFolder; empty: the executable's folder
// Atomic, so that it can be read without the mutex.
std::atomic<unsigned> g_programFolderGeneration{0};

}  // namespace

// Brings the name into the form GetCurrentDir hands out: "\opt\app" is kept as "/opt/app/". An
// empty name goes back to the executable's folder. The earlier value is returned in the same form,
// so a caller can pass it in again to restore it.
std::wstring SetProgramFolder(const std::wstring& folder) {
    std::wstring named = folder;
    std::replace(named.begin(), named.end(), L'\\', kSep);
    if (!named.empty() && named.back() != kSep) named += kSep;
    std::lock_guard<std::mutex> lock(g_programFolderMutex);
    std::wstring before = std::move(g_programFolder);
    g_programFolder = std::move(named);
    // Raised while the lock is still held, after the new name is in place. A thread that sees the
    // new number and then asks for the folder gets this name or a later one.
    g_programFolderGeneration.fetch_add(1);
    return before;
}

// The number has meaning just in comparison with an earlier one: a difference says that
// SetProgramFolder ran, even if it named the same folder again.
unsigned ProgramFolderGeneration() { return g_programFolderGeneration.load(); }

// Gives the folder with its trailing separator, so a file name can be appended directly. `out`
// needs room for kMaxPath + 1 characters.
int GetCurrentDir(wchar_t* out) {
    if (out == nullptr) return 0;
    {
        std::lock_guard<std::mutex> lock(g_programFolderMutex);
        // A named folder over the limit would not fit the caller's buffer, so it is ignored and
        // the executable's folder is used.
        if (!g_programFolder.empty() && g_programFolder.size() <= kMaxPath) {
            std::wmemcpy(out, g_programFolder.c_str(), g_programFolder.size() + 1);
            return 1;
        }
    }
    if (!GetMainProgramPath(out)) return 0;
    wchar_t* last = std::wcsrchr(out, kSep);
    if (last == nullptr) {
        // Without a separator `out` still holds the program's name, which must not pass for a
        // folder.
        out[0] = L'\0';
        return 0;
    }
    // Cuts behind the last separator: "/opt/app/run" becomes "/opt/app/".
    last[1] = L'\0';
    return 1;
}

std::wstring GetCurrentDir() {
    wchar_t buf[kMaxPath + 1] = {};
    // An empty result can only mean failure, as a folder that was found holds at least its
    // separator.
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
    // The copy has no length check, so `out` needs room for kMaxPath + 1 characters.
    std::wcscpy(out, last ? last + 1 : buf);
    return 1;
}

int FileExist(const wchar_t* path) {
    std::wstring p;
    if (!Prepare(path, "FileOps::FileExist", p)) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    // Links are followed, so a link whose target is gone gives 0. What is not a folder counts as a
    // file here, devices included.
    return Info(p, info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int DirExist(const wchar_t* path) {
    std::wstring p;
    if (!Prepare(path, "FileOps::DirExist", p)) return 0;
    // A link to a folder gives 1 as well.
    return IsDir(p) ? 1 : 0;
}

namespace {

// MakeSureDirExist and MakeSurePrivateDirExist.
int MakeSureDirExistAs(const wchar_t* path, bool ownerOnly, const char* op) {
    std::wstring p;
    if (!Prepare(path, op, p)) return 0;
    LPSECURITY_ATTRIBUTES security = ownerOnly ? ::OwnerOnlySecurity() : nullptr;
    // The part after the last separator is never created.
    size_t pos = p.rfind(kSep);
    // "a/b/c" asks for a/b and leaves c alone, while "a/b/c/" asks for all three. Callers who mean
    // the whole path must end it with a separator.
    if (pos == std::wstring::npos) return 1;  // a name in the working folder
    // Walk back to the deepest folder that exists: "/" for an absolute path,
    // the working folder for a relative one.
    std::vector<size_t> cuts;
    // For "/x/y/z/f" where /x exists, the cuts 6 and 4 are noted and the loop ends at 2. Taken in
    // reverse they create /x/y and then /x/y/z.
    for (;;) {
        // This stop also keeps pos - 1 below from wrapping around.
        if (pos == 0) break;  // the root
        if (IsDir(p.substr(0, pos))) break;
        cuts.push_back(pos);
        size_t prev = p.rfind(kSep, pos - 1);
        if (prev == std::wstring::npos) break;  // the working folder
        pos = prev;
    }
    // Parents first, because CreateDirectoryW creates one level at a time.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        std::wstring folder = p.substr(0, *it);
        if (folder.back() == kSep) continue;  // "a//b": nothing between the separators
        if (!::CreateDirectoryW(folder.c_str(), security)) {
            DWORD err = ::GetLastError();
            // The code says that the name is taken, but not by what; a file there is a real
            // failure.
            if (err == ERROR_ALREADY_EXISTS && IsDir(folder)) continue;  // made meanwhile by someone else
            LOG_WARN(CLogger::getOutPutMsg(L"cannot create folder {}: {}"), op, Shown(folder),
                     err == ERROR_ALREADY_EXISTS ? std::string("a file of that name is in the way") : ErrorText(err));
            return 0;
        }
    }
    if (ownerOnly) {
        // Made by someone else meanwhile, or there before: narrowed now.
        const std::wstring folder = p.substr(0, p.rfind(kSep));
        // Just the deepest folder is narrowed here; parents that were there before keep their
        // rights. The name is empty when the path lies directly under the root, which is left as
        // it is.
        if (!folder.empty() && !::RestrictToOwnerW(folder.c_str())) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot make folder {} private: {}"), op, Shown(folder), LastErrorText());
            return 0;
        }
    }
    return 1;
}

}  // namespace

int MakeSureDirExist(const wchar_t* path) { return MakeSureDirExistAs(path, false, "FileOps::MakeSureDirExist"); }

int MakeSurePrivateDirExist(const wchar_t* path) {
    return MakeSureDirExistAs(path, true, "FileOps::MakeSurePrivateDirExist");
}

bool MakePrivate(const wchar_t* path) {
    std::wstring p;
    if (!Prepare(path, "FileOps::MakePrivate", p)) return false;
    if (::RestrictToOwnerW(p.c_str())) return true;
    LOG_WARN(CLogger::getOutPutMsg(L"cannot make {} private: {}"), "FileOps::MakePrivate", Shown(p), LastErrorText());
    return false;
}

bool MakeDir(const wchar_t* path) {
    std::wstring p;
    if (!Prepare(path, "FileOps::MakeDir", p)) return false;
    // Creates one level: a missing parent or a folder that is there already gives false, without a
    // log line.
    return ::CreateDirectoryW(p.c_str(), nullptr) != FALSE;
}

int RemoveFile(const wchar_t* path) {
    std::wstring p;
    if (!Prepare(path, "FileOps::RemoveFile", p)) return 0;
    p = StripTrailing(p);
    DWORD attributes = 0;
    bool found = LInfo(p, attributes);
    // Sets an error by hand, because nothing has failed yet and the shared branch below reports
    // the last error.
    if (found && IsRealDirAttr(attributes)) ::SetLastError(ERROR_ACCESS_DENIED);  // files and links only
    if (!found || IsRealDirAttr(attributes) || !DeleteEntry(p, attributes)) {
        DWORD err = ::GetLastError();
        // A file that is not there gives 0 too, but is no reason for a warning.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), "FileOps::RemoveFile", Shown(p), ErrorText(err));
        return 0;
    }
    return 1;
}

int MvFile(const wchar_t* from, const wchar_t* to, int overwrite) {
    const char* op = "FileOps::MvFile";
    std::wstring src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return 0;
    src = StripTrailing(src);
    dst = StripTrailing(dst);
    DWORD attributes = 0;
    // The entry itself is looked up, so a link whose target is gone can still be moved.
    if (!LInfo(src, attributes)) {
        LOG_WARN(CLogger::getOutPutMsg(L"nothing to move at {}"), op, Shown(src));
        return 0;
    }
    DWORD target = 0;
    if (LInfo(dst, target)) {
        // A real folder at the target is refused even with `overwrite` set. A link there is not,
        // and is replaced as an entry.
        if (IsRealDirAttr(target)) {
            LOG_WARN(CLogger::getOutPutMsg(L"the target {} is a folder"), op, Shown(dst));
            return 0;
        }
        if (overwrite == 0) return 0;  // the caller asked not to replace
    }
    // Leaving out the replace flag lets the system refuse a target that appeared after the check
    // above, so nothing is overwritten in between.
    DWORD flags = MOVEFILE_COPY_ALLOWED | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0u);
    if (!::MoveFileExW(src.c_str(), dst.c_str(), flags)) {
        DWORD err = ::GetLastError();
        if (overwrite == 0 && err == ERROR_ALREADY_EXISTS) return 0;  // appeared meanwhile
        LOG_WARN(CLogger::getOutPutMsg(L"cannot move {} to {}: {}"), op, Shown(src), Shown(dst), ErrorText(err));
        return 0;
    }
    return 1;
}

// The flag works the other way round from the one in MvFile and CopyDirectory: non-zero keeps an
// existing target, and the call then gives 0 without a log line.
int CpFile(const wchar_t* from, const wchar_t* to, int failIfExists) {
    const char* op = "FileOps::CpFile";
    std::wstring src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return 0;
    return CopyFileTo(src, StripTrailing(dst), failIfExists != 0, op) ? 1 : 0;
}

// Linux has no rename-at-restart facility of its own; the platform records
// the operations where Windows does, in the order Windows carries them out:
// the old target is deleted first, then the file moved.
int MoveFileAfterReboot(const wchar_t* from, const wchar_t* to) {
    const char* op = "FileOps::MoveFileAfterReboot";
    std::wstring src, dst;
    if (!Prepare(from, op, src)) return 0;
    // A null target is allowed and means deletion; an empty one is refused, so it cannot turn a
    // move into a deletion.
    if (to != nullptr && !Prepare(to, op, dst)) return 0;
    // A null target name tells MoveFileExW to record a deletion. If recording the deletion of the
    // old target fails, the move is not recorded.
    bool ok = to == nullptr
                  ? ::MoveFileExW(src.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)
                  : ::MoveFileExW(dst.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
                        ::MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        LOG_ERROR(CLogger::getOutPutMsg(L"cannot record the operation on {}: {}"), op, Shown(src), LastErrorText());
        return 0;
    }
    return 1;
}

// The null target selects the deletion branch.
int DeleteFileAfterReboot(const wchar_t* path) { return MoveFileAfterReboot(path, nullptr); }

int DeleteDirectory(const wchar_t* path, bool recursive) {
    const char* op = "FileOps::DeleteDirectory";
    std::wstring p;
    if (!Prepare(path, op, p)) return 0;
    // Also turns "//" into "/", so that the root check further down catches it.
    p = StripTrailing(p);
    DWORD attributes = 0;
    // This branch removes an empty folder and nothing else; one with entries makes
    // RemoveDirectoryW fail.
    if (!recursive) {
        // A link is refused here, while the recursive branch removes a link to a folder.
        if (LInfo(p, attributes) && IsLinkAttr(attributes)) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot remove folder {}: {}"), op, Shown(p), ErrorText(ERROR_DIRECTORY));
            return 0;
        }
        if (!::RemoveDirectoryW(p.c_str())) {
            LOG_WARN(CLogger::getOutPutMsg(L"cannot remove folder {}: {}"), op, Shown(p), LastErrorText());
            return 0;
        }
        return 1;
    }
    // Everything is checked before the first deletion.
    if (p == L"/") {
        LOG_ERROR(CLogger::getOutPutMsg("refused: will not delete the root folder"), op);
        return 0;
    }
    // Reads the entry itself and not what a link points at; the choices below depend on it.
    if (!LInfo(p, attributes)) {
        LOG_WARN(CLogger::getOutPutMsg(L"no folder {}: {}"), op, Shown(p), LastErrorText());
        return 0;
    }
    if (IsLinkAttr(attributes)) {
        // A link to a folder goes as a link; what it points at stays.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(p));
            return 0;
        }
        return ::RemoveDirectoryW(p.c_str()) ? 1 : 0;
    }
    if (!IsRealDirAttr(attributes)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(p));
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Reports no result. Whether the contents are gone shows in the removal below, which fails
    // while something is left.
    DeleteTreeContent(p);
    if (!::RemoveDirectoryW(p.c_str())) {
        LOG_WARN(CLogger::getOutPutMsg(L"the folder {} is still there: {}"), op, Shown(p), LastErrorText());
        return 0;
    }
    return 1;
}

bool DeleteFiles(const wchar_t* folder) {
    const char* op = "FileOps::DeleteFiles";
    std::wstring p;
    if (!Prepare(folder, op, p)) return false;
    std::vector<Found> entries;
    // A listing failure is what makes the result false; an entry that cannot be deleted is logged
    // and the result stays true.
    if (!List(p, entries)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(p), LastErrorText());
        return false;
    }
    for (const auto& entry : entries) {
        std::wstring child;
        if (!ChildPath(p, entry.name, op, child)) continue;
        // Subfolders and their contents stay. A link to a folder is not a real folder and is
        // deleted as a link.
        if (IsRealDirAttr(entry.attributes)) continue;
        if (!DeleteEntry(child, entry.attributes))
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), op, Shown(child), LastErrorText());
    }
    return true;
}

bool DeleteDirectoryIfEmpty(const wchar_t* folder) {
    const char* op = "FileOps::DeleteDirectoryIfEmpty";
    std::wstring p;
    if (!Prepare(folder, op, p)) return false;
    p = StripTrailing(p);
    DWORD attributes = 0;
    // A link is refused, so the walk cannot clear folders somewhere else through it.
    if (!LInfo(p, attributes) || !IsRealDirAttr(attributes)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(p));
        return false;
    }
    RemoveEmptyFolders(p);
    // Says that the walk ran, not that the folder is gone: it stays when something is left inside.
    return true;
}

bool DeleteFilesWithExtension(const wchar_t* folder, const wchar_t* ext) {
    const char* op = "FileOps::DeleteFilesWithExtension";
    std::wstring p;
    // The shorter limit applies here and again to the full path of each child.
    if (!Prepare(folder, op, p, kMaxShortPath)) return false;
    if (ext == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg("refused: the extension is null"), op);
        return false;
    }
    std::vector<Found> entries;
    if (!List(p, entries)) {
        // Saved first, since writing to the error stream may change the last error.
        DWORD err = ::GetLastError();
        std::cerr << "Error finding files in the folder." << std::endl;
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(p), ErrorText(err));
        return false;
    }
    for (const auto& entry : entries) {
        std::wstring child;
        if (!ChildPath(p, entry.name, op, child, kMaxShortPath)) continue;
        if (IsRealDirAttr(entry.attributes)) continue;
        // The dot is part of the comparison, so `ext` must be ".log" and not "log". The last dot
        // counts: "a.tar.gz" matches ".gz" but not ".tar.gz".
        const wchar_t* dot = std::wcsrchr(entry.name.c_str(), L'.');
        if (dot == nullptr || !jov::text::EqualsNoCase(dot, ext)) continue;
        std::cout << "Deleting file: " << CCharacterConversion::GetUtf8FromeUnicode(Printable(entry.name)) << std::endl;
        if (!DeleteEntry(child, entry.attributes)) {
            // Taken before the output below can replace it; both messages use the same code.
            DWORD err = ::GetLastError();
            std::cerr << "Error deleting file: " << err << std::endl;
            LOG_WARN(CLogger::getOutPutMsg(L"cannot delete {}: {}"), op, Shown(child), ErrorText(err));
        }
    }
    return true;
}

// Links are followed. A result of 0 can mean an empty file, a folder or device, or a failure; of
// these, the failures are logged.
uint64_t GetFileSize(const wchar_t* path) {
    const char* op = "FileOps::GetFileSize";
    std::wstring p;
    if (!Prepare(path, op, p)) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Info(p, info)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot read the size of {}: {}"), op, Shown(p), LastErrorText());
        return 0;
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return 0;
    return SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
}

uint64_t GetDirectorySize(const wchar_t* folder) {
    const char* op = "FileOps::GetDirectorySize";
    std::wstring p;
    // Failure is reported as 1, because 0 is the normal result for an empty folder.
    if (!Prepare(folder, op, p)) return 1;
    std::vector<Found> probe;
    // TreeSize gives 0 for a folder it cannot list, so the top folder is listed once beforehand to
    // catch that case.
    if (!List(p, probe)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot list {}: {}"), op, Shown(p), LastErrorText());
        return 1;
    }
    return TreeSize(p);
}

bool MoveDirectory(const wchar_t* from, const wchar_t* to) {
    const char* op = "FileOps::MoveDirectory";
    std::wstring src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return false;
    src = StripTrailing(src);
    dst = StripTrailing(dst);
    if (!IsDir(src)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(src));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The separator is added because MakeSureDirExist leaves out the part behind the last one.
    // Info then follows links, so the id is that of the folder actually written to.
    if (!MakeSureDirExist((dst + kSep).c_str()) || !Info(dst, info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot use the target folder {}"), op, Shown(dst));
        return false;
    }
    MoveTree(src, dst, IdOf(info));
    // Entries that could not be moved are in the log and do not change the result.
    return true;
}

int CopyDirectory(const wchar_t* from, const wchar_t* to, int overwrite) {
    const char* op = "FileOps::CopyDirectory";
    std::wstring src, dst;
    if (!Prepare(from, op, src) || !Prepare(to, op, dst)) return 0;
    src = StripTrailing(src);
    dst = StripTrailing(dst);
    if (!IsDir(src)) {
        LOG_WARN(CLogger::getOutPutMsg(L"{} is not a folder"), op, Shown(src));
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The target must exist before the walk, which needs its id to recognise it inside the source.
    if (!MakeSureDirExist((dst + kSep).c_str()) || !Info(dst, info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot use the target folder {}"), op, Shown(dst));
        return 0;
    }
    // Unlike MoveDirectory, one failed entry makes the result 0.
    return CopyTree(src, dst, overwrite != 0, IdOf(info)) ? 1 : 0;
}

namespace {
// Seconds since 1970 of one of the file's times (links followed); 0 when
// they cannot be read.
int64_t TimeOf(const wchar_t* path, const char* op, FILETIME BY_HANDLE_FILE_INFORMATION::*pick) {
    std::wstring p;
    if (!Prepare(path, op, p)) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Info(p, info)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot read the times of {}: {}"), op, Shown(p), LastErrorText());
        return 0;
    }
    // `pick` names the field to read, so the three functions below share the checks and the
    // logging.
    return Seconds(info.*pick);
}
}  // namespace

int64_t GetFileCreationTime(const wchar_t* path) {
    return TimeOf(path, "FileOps::GetFileCreationTime", &BY_HANDLE_FILE_INFORMATION::ftCreationTime);
}

int64_t GetFileLastWriteTime(const wchar_t* path) {
    return TimeOf(path, "FileOps::GetFileLastWriteTime", &BY_HANDLE_FILE_INFORMATION::ftLastWriteTime);
}

int64_t GetFileLastAccessTime(const wchar_t* path) {
    return TimeOf(path, "FileOps::GetFileLastAccessTime", &BY_HANDLE_FILE_INFORMATION::ftLastAccessTime);
}

const wchar_t* GetFileExtName(const wchar_t* path) {
    if (path == nullptr) return nullptr;
    // The result includes the dot and points into the caller's text, so it is valid as long as
    // that text is. Without a dot it is null.
    return std::wcsrchr(path, L'.');
}

const wchar_t* GetFileBaseName(const wchar_t* path) {
    if (path == nullptr) return nullptr;
    const wchar_t* base = path;
    for (const wchar_t* c = path; *c; ++c) {
        // Moves on behind each separator of either kind: "a\b/c.txt" gives "c.txt". A path that
        // ends in a separator gives an empty text, not null.
        if (IsSep(*c)) base = c + 1;
    }
    return base;
}

int GetFileParentDir(const wchar_t* path, wchar_t* out) {
    if (out == nullptr) return 0;
    // Cleared before `path` is read, so the two must not share a buffer: the path would then count
    // as empty.
    out[0] = L'\0';
    std::wstring p;
    if (!Prepare(path, "FileOps::GetFileParentDir", p)) return 0;
    size_t pos = p.rfind(kSep);
    if (pos == std::wstring::npos) return 0;
    // "/a/b" gives "/a", "/a" gives "/", and "/a/b/" gives "/a/b", since a trailing separator is
    // not stripped first.
    std::wstring parent = pos == 0 ? std::wstring(1, kSep) : p.substr(0, pos);
    std::wmemcpy(out, parent.c_str(), parent.size() + 1);
    return 1;
}

// Without a shell, the type names Windows Explorer would show for a folder
// and for a file without a registered type.
int GetFileTypeName(const wchar_t* path, wchar_t* out, int len) {
    if (out == nullptr || len <= 0) return 0;
    out[0] = L'\0';
    std::wstring p;
    if (!Prepare(path, "FileOps::GetFileTypeName", p)) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Info(p, info)) return 0;
    std::wstring name;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        name = L"File folder";
    } else {
        // Searched in the base name, so a dot in a folder's name does not count.
        const wchar_t* dot = std::wcsrchr(GetFileBaseName(path), L'.');
        // A name that ends in its dot has no type of its own and becomes "File"; "a.txt" becomes
        // "TXT File".
        if (dot && dot[1]) {
            name = jov::text::ToUpperAscii(dot + 1) + L" File";
        } else {
            name = L"File";
        }
    }
    // Cuts the name to leave room for the terminator: with len 4, "TXT File" becomes "TXT". The
    // check for len <= 0 above keeps the subtraction from wrapping.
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
        // Dots, underscores and separators are replaced too, so "a_b.txt" becomes "a-b-txt". Pass
        // a bare name part, not a path or a name whose extension matters.
        if (std::wcschr(L"\\/:*?\"<>|_.", *c)) *c = L'-';
    }
}

void FilterIllegalChars(std::wstring& text) {
    for (auto& c : text) {
        // wcschr also finds the terminator of its list, so without the first test a zero inside
        // the string would become "-".
        if (c != L'\0' && std::wcschr(L"\\/:*?\"<>|_.", c)) c = L'-';
    }
}

}  // namespace FileOps
