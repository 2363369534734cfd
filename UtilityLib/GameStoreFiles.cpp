/*
 * Does the file work beneath the game store: it normalises stored paths, checks that an entry's
 * folders are the ones its install root and name imply, reads shared files under a size bound, and
 * readies a game's program to run. Paths pass through DiskPath, so comparisons work on forward
 * slashes, and Wide converts them for the Windows calls. Checks report refusal through an empty
 * string, false or a FileRead value. ListLock guards the list between processes by a file lock and
 * within this one by a mutex and a per-thread count, so a hold must be released by the thread that
 * acquired it.
 */
#include "GameStoreFiles.h"
#include "NoCase.h"

#include "AtomicReplace.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"
#include "Q7DownConfigUtils.h"
#include "bit7z/PackageFileMode.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

namespace gamestore {

namespace {

// Writers of this process queue here before they poll the file lock: cheap,
// and visible to the thread sanitizer.
std::mutex g_writerMutex;


// Raised by both acquiring methods of ListLock and lowered by Release. It belongs to the thread,
// not to the lock object, so releasing on a different thread would leave one count too high and
// the other too low, and HeldByThisThread would answer wrongly on both.
thread_local int t_listLocksHeld = 0;

// Polling interval of a writer that finds the lock taken.
constexpr auto kLockPoll = std::chrono::milliseconds(3);

// Gives two spellings of one path the same text for comparison: "D:\Play\\Q7Games/Chess/" becomes
// "D:/Play/Q7Games/Chess". The loop that trims the end stops at one character, so "/" stays "/"
// and does not become empty.
std::string CollapseSeparators(std::string path) {
    path = DiskPath(path);
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// A link at the lock path is never ours (a writer only makes plain files):
// it is removed, never followed.
void RemoveLinkAt(const std::wstring& path) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    LOG_WARN(CLogger::getOutPutMsg("list.data lock path was a link, removed"), kTag);
    // A link to a folder is itself a directory entry, which DeleteFileW refuses, so the attribute
    // decides which call removes it.
    if (a & FILE_ATTRIBUTE_DIRECTORY) ::RemoveDirectoryW(path.c_str());
    else ::DeleteFileW(path.c_str());
}

// Sharing for read, write and delete lets several waiters have the file open at once and lets the
// holder delete the path while they do. The reparse flag covers a link that appears between the
// removal and the open: the link itself is opened, not its target.
HANDLE OpenLockFile(const std::wstring& path, DWORD disposition) {
    RemoveLinkAt(path);
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Fails at once when another handle has the range, so that Acquire can keep its own deadline.
// Acquire reads GetLastError after a failure to tell a taken lock from a file system that cannot
// lock; nothing that may change the error belongs between the two.
bool TryLockHandle(HANDLE h) {
    OVERLAPPED ov{};
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
                        &ov) != FALSE;
}

// The range has to match the one given to LockFileEx exactly, or nothing is unlocked.
void UnlockHandle(HANDLE h) {
    OVERLAPPED ov{};
    ::UnlockFileEx(h, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &ov);
}

// True when `path` still names the file that `h` has open.
bool StillNamedBy(HANDLE h, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION held{};
    if (!::GetFileInformationByHandle(h, &held)) return false;
    // Access 0 asks for the attributes alone, which is enough to read the file's identity. Both
    // handles are open during the comparison, so the file index cannot be reused by another file
    // meanwhile.
    HANDLE fresh = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (fresh == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION named{};
    bool ok = ::GetFileInformationByHandle(fresh, &named) != FALSE;
    ::CloseHandle(fresh);
    // Volume serial number and file index together identify a file. A file deleted and created
    // again under the same name differs here, although the path text is equal.
    return ok && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

}  // namespace

// --- places and names -----------------------------------------------------------

std::string ProgramFolder() { return CCharacterConversion::GetAnsiFromeUnicode(FileOps::GetCurrentDir()); }

std::string DiskPath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::wstring Wide(const std::string& ansiPath) { return CCharacterConversion::GetUnicodeFromeAnsi(DiskPath(ansiPath)); }

std::string RootWithSeparator(const std::string& installRoot) {
    if (installRoot.empty() || installRoot.back() == '/' || installRoot.back() == '\\') return installRoot;
    return installRoot + "/";
}

std::string GameFolderOf(const std::string& installRoot, const std::string& gameName) {
    return RootWithSeparator(installRoot) + "Q7Games/" + gameName;
}

bool IsSingleFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // string would end before it and a name with an embedded NUL would pass.
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    return true;
}

bool IsFile(const std::string& path) {
    // With an error code the query does not throw: a path that cannot be examined simply counts as
    // not being a file. IsFolder works the same way.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(DiskPath(path)), ec);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(DiskPath(path)), ec);
}

bool IsLink(const std::string& path) {
    // Trailing separators are cut first, because a path such as "games/link/" can resolve to the
    // link's target, and the attributes would then describe the target.
    std::string p = DiskPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    DWORD a = ::GetFileAttributesW(Wide(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// --- files and folders ------------------------------------------------------------

void CreateEmptyFile(const std::string& path) {
    std::string p = DiskPath(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        std::cerr << "无法提取文件名" << std::endl;
        return;
    }
    // A slash at position 0 means the file sits directly in the root, so there is no folder to
    // create. When the folders cannot be made, the file is not attempted.
    if (slash > 0 && !Q7DownConfigUtils::CreateDirectoryRecursive(Wide(p.substr(0, slash)))) return;
    // OPEN_ALWAYS: a file that appeared meanwhile (another process's list,
    // renamed into place) keeps its content.
    HANDLE h = ::CreateFileW(Wide(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             ::OwnerOnlySecurity(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::cout << "文件创建失败: " << path << std::endl;
        return;
    }
    ::CloseHandle(h);
}

void PrepareListFolder() {
    const std::wstring users = FileOps::GetCurrentDir() + L"Users/";
    // The outer folder comes first, and "shared" is created only once "Users" is known to exist
    // and be private.
    if (FileOps::MakeSurePrivateDirExist(users.c_str())) FileOps::MakeSurePrivateDirExist((users + L"shared/").c_str());
}

std::string CheckedGameFolder(const AllGameConfigInfoModel& entry) {
    // The name is tested before any path is built from it: a name like ".." or "a/b" would make
    // the rebuilt path point outside "Q7Games", and a stored folder spelled the same way would
    // then match it.
    if (entry.user_select_path.empty() || !IsSingleFolderName(entry.game_name)) {
        LOG_ERROR(CLogger::getOutPutMsg("game folder refused: install root \"{}\", game name \"{}\""), kTag,
                  entry.user_select_path, entry.game_name);
        return {};
    }
    // The stored folder is only compared; the rebuilt one is returned. With root "D:\Play\" and
    // name "Chess", a stored "D:\Play\Q7Games\Chess" matches "D:/Play/Q7Games/Chess", while
    // "D:\Play" alone is refused. The comparison is case-sensitive.
    std::string rebuilt = CollapseSeparators(GameFolderOf(entry.user_select_path, entry.game_name));
    if (CollapseSeparators(entry.game_folder) != rebuilt) {
        LOG_ERROR(CLogger::getOutPutMsg("game folder refused: \"{}\" is not \"{}\""), kTag, entry.game_folder,
                  rebuilt);
        return {};
    }
    return rebuilt;
}

std::string CheckedDownloadFolder(const AllGameConfigInfoModel& entry) {
    std::string folder = CheckedGameFolder(entry);
    // A refusal has to stop here, since appending to the empty string would give "/q7download", a
    // path at the root of the disk. CheckedGameFolder has already logged the reason.
    if (folder.empty()) return {};
    if (IsLink(folder)) {
        LOG_ERROR(CLogger::getOutPutMsg("game folder refused: \"{}\" is a link"), kTag, folder);
        return {};
    }
    return folder + "/q7download";
}

bool DeleteTree(const std::string& folder) {
    std::string p = DiskPath(folder);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::wstring w = Wide(p);
    DWORD a = ::GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link goes; what it points at is not ours.
        return (a & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(w.c_str()) != FALSE
                                              : ::DeleteFileW(w.c_str()) != FALSE;
    }
    return FileOps::DeleteDirectory(w.c_str(), true) == 1;
}

bool ReplaceFile(const std::string& path, const std::string& text, bool flush) {
    return jovfiles::ReplaceFileContent(Wide(DiskPath(path)), text, flush);
}

// A known code gets its meaning in brackets, as in "error 112 (the disk is full)"; one not in the
// table gives just the number, as in "error 87".
std::string ErrorText(unsigned long code) {
    const char* what = nullptr;
    switch (code) {
    case ERROR_DISK_FULL: what = "the disk is full"; break;
    case ERROR_ACCESS_DENIED: what = "access denied"; break;
    case ERROR_FILE_NOT_FOUND: what = "no such file"; break;
    case ERROR_PATH_NOT_FOUND: what = "no such folder"; break;
    case ERROR_WRITE_PROTECT: what = "read-only file system"; break;
    case ERROR_FILENAME_EXCED_RANGE: what = "name too long"; break;
    case ERROR_GEN_FAILURE: what = "write failed (file size limit or device error)"; break;
    default: break;
    }
    return "error " + std::to_string(code) + (what ? std::string(" (") + what + ")" : std::string());
}

FileRead ReadBounded(const std::string& path, size_t maxBytes, std::string& text, std::string& why) {
    text.clear();
    why.clear();
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(std::filesystem::path(DiskPath(path)), ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
        // Absence may arrive with an error code set, so that one code falls through to Missing.
        // Other failures, such as a denied lookup, are Refused, which keeps a caller from taking
        // an unreadable file for one that does not exist.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            why = "cannot be inspected: " + ec.message();
            return FileRead::Refused;
        }
        return FileRead::Missing;
    }
    if (status.type() == std::filesystem::file_type::symlink) {
        why = "is a symbolic link";
        return FileRead::Refused;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        why = "is not a plain file";
        return FileRead::Refused;
    }
    // No link followed even if one took the file's place meanwhile; a FIFO
    // does not block the open.
    HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The file can vanish between the status query and the open, for instance when it is
        // deleted by another process; that is still Missing, not an error.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::Missing;
        why = "cannot be opened: " + ErrorText(error);
        return FileRead::Refused;
    }
    FileRead result = FileRead::Read;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size)) {
        why = "cannot be read: " + ErrorText(::GetLastError());
        result = FileRead::Refused;
    } else if (static_cast<uint64_t>(size.QuadPart) > maxBytes) {
        why = "is larger than " + std::to_string(maxBytes) + " bytes";
        result = FileRead::Refused;
    } else {
        // The extra byte lets the end of the file show without growing the buffer. A file of 10
        // bytes gets 11: the first read can fill 10, the next returns 0 and the loop ends.
        text.resize(static_cast<size_t>(size.QuadPart) + 1);
        size_t done = 0;
        for (;;) {
            if (done == text.size()) {
                // It grew while read: one byte past the bound is enough to tell.
                if (done > maxBytes) break;
                // If that file has grown to 11 bytes or more, the buffer becomes 11 * 2 + 4096 =
                // 4118 bytes, capped at maxBytes + 1. Reaching the cap proves the file too large
                // without reading the rest.
                text.resize(std::min(maxBytes + 1, text.size() * 2 + 4096));
            }
            DWORD got = 0;
            if (!::ReadFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &got, nullptr)) {
                why = "cannot be read: " + ErrorText(::GetLastError());
                result = FileRead::Refused;
                break;
            }
            if (got == 0) break;
            done += got;
        }
        text.resize(done);
        if (result == FileRead::Read && done > maxBytes) {
            why = "is larger than " + std::to_string(maxBytes) + " bytes";
            result = FileRead::Refused;
        }
    }
    ::CloseHandle(h);
    // A read that failed midway or went over the bound leaves part of the file in the buffer; it
    // is dropped so that a refused file never hands content to the caller.
    if (result != FileRead::Read) text.clear();
    return result;
}

bool PrepareGameProgram(const std::string& gameFolder, const std::string& relativePath, std::string& why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Folder and program are both resolved to real paths before they are compared; otherwise a
    // link in the folder's own path would make a program inside it look as if it lay outside.
    const fs::path folder = fs::canonical(fs::path(DiskPath(gameFolder)), ec);
    if (ec) {
        why = "the game folder " + gameFolder + " cannot be reached: " + ec.message();
        return false;
    }
    std::string named = DiskPath(gameFolder) + "/" + DiskPath(relativePath);
    // "game.exe" may name the program "game", as when the game is started.
    if (!fs::exists(fs::symlink_status(fs::path(named), ec)) && named.size() > 4) {
        if (jov::text::EndsWithNoCase(named, ".exe")) named.resize(named.size() - 4);
    }
    // A link of the package may lead to the program, never out of the folder.
    const fs::path program = fs::canonical(fs::path(named), ec);
    if (ec) {
        why = "the game's program " + named + " is missing: " + ec.message();
        return false;
    }
    // The closing separator makes the prefix end at a folder boundary: without it, a program in
    // "/g/Chess2" would pass as lying inside "/g/Chess".
    const std::string inside = folder.string() + "/";
    if (program.string().compare(0, inside.size(), inside) != 0) {
        why = "the game's program " + named + " lies outside the game folder";
        return false;
    }
    const fs::file_status status = fs::symlink_status(program, ec);
    if (ec || status.type() != fs::file_type::regular) {
        why = "the game's program " + named + " is not a plain file";
        return false;
    }
    char head[4] = {};
    size_t got = 0;
    {
        HANDLE h = ::CreateFileW(Wide(program.string()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            why = "the game's program " + named + " cannot be read: " + ErrorText(::GetLastError());
            return false;
        }
        DWORD n = 0;
        // A read may return fewer bytes than asked for, so it is repeated until four are there or
        // the file ends. A shorter file passes on only the `got` bytes that were read.
        while (got < sizeof head && ::ReadFile(h, head + got, static_cast<DWORD>(sizeof head - got), &n, nullptr) &&
               n > 0) {
            got += n;
        }
        ::CloseHandle(h);
    }
    if (!bit7z::PackageFileMode::IsProgram(std::string_view(head, got))) {
        why = "the game's program " + named + " is not a program this system can run (neither an ELF executable nor a #! script)";
        return false;
    }
    // The package's rule for a program that has to run, whatever the
    // package said of its mode.
    std::string reason;
    // Comes last because it is the one step that changes the file; a program refused by an earlier
    // check keeps its mode.
    if (!bit7z::PackageFileMode::MakeRunnable(program.string(), reason)) {
        why = "the game's program " + named + " cannot be made executable: " + reason;
        return false;
    }
    return true;
}

// --- the list lock ------------------------------------------------------------------

struct ListLock::State {
    // Deferred, because TryAcquireNow works without the mutex. `file` doubles as the held flag
    // behind Held, and `path` is kept so that Release deletes the same path that was locked.
    std::unique_lock<std::mutex> writers{g_writerMutex, std::defer_lock};
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
};

ListLock::ListLock() : m_state(std::make_unique<State>()) {}

ListLock::~ListLock() { Release(); }

bool ListLock::Held() const { return m_state->file != INVALID_HANDLE_VALUE; }

bool ListLock::HeldByThisThread() { return t_listLocksHeld > 0; }

bool ListLock::TryAcquireNow(const std::string& lockPath) {
    if (Held()) return true;
    std::wstring path = Wide(lockPath);
    // OPEN_EXISTING creates nothing, so a path without a lock file yields false.
    HANDLE h = OpenLockFile(path, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The identity is checked after locking, since a check made earlier could be out of date by
    // the time the lock is granted. Closing the handle also gives up a lock taken on a file the
    // path no longer names.
    if (!TryLockHandle(h) || !StillNamedBy(h, path)) {
        ::CloseHandle(h);
        return false;
    }
    m_state->file = h;
    m_state->path = path;
    ++t_listLocksHeld;
    return true;
}

bool ListLock::Acquire(const std::string& lockPath, int timeoutMs) {
    // An object that already holds the lock returns at once, without comparing lockPath. This also
    // prevents a second lock() on its own mutex; a different ListLock on the same thread has no
    // such guard, which is what HeldByThisThread is for.
    if (Held()) return true;
    using Clock = std::chrono::steady_clock;
    // Writers of this process queue here first; each one ahead holds the file
    // lock only for one write, so the wait below is what can run out.
    m_state->writers.lock();
    // The clock starts once the mutex is owned, so time spent queued behind this process's other
    // writers does not count towards timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::wstring path = Wide(lockPath);
    bool waitLogged = false;
    for (;;) {
        // Opened afresh each round, since the previous handle may refer to a file its holder has
        // deleted. OPEN_ALWAYS creates the file when the path is free, so the first writer needs
        // no separate step.
        HANDLE h = OpenLockFile(path, OPEN_ALWAYS);
        if (h == INVALID_HANDLE_VALUE) {
            // Not a lock held by someone: no wait makes it go away (a
            // read-only folder, a folder in the way).
            DWORD error = ::GetLastError();
            if (m_state->writers.owns_lock()) m_state->writers.unlock();
            LOG_ERROR(CLogger::getOutPutMsg("list.data lock file cannot be opened ({}), the write is not made"), kTag,
                      error);
            return false;
        }
        {
            if (TryLockHandle(h)) {
                if (StillNamedBy(h, path)) {
                    m_state->file = h;
                    m_state->path = path;
                    ++t_listLocksHeld;
                    return true;
                }
                // The holder we waited for deleted this file: the next round
                // locks the new one (after the usual pause, so a path that
                // keeps changing cannot spin this thread).
                ::CloseHandle(h);
            } else {
                DWORD error = ::GetLastError();
                ::CloseHandle(h);
                if (error != ERROR_LOCK_VIOLATION) {
                    // The file system cannot lock: waiting would not help.
                    if (m_state->writers.owns_lock()) m_state->writers.unlock();
                    LOG_ERROR(CLogger::getOutPutMsg("list.data lock cannot be taken ({}), the write is not made"),
                              kTag, error);
                    return false;
                }
            }
        }
        if (!waitLogged) {
            LOG_DEBUG(CLogger::getOutPutMsg("配置文件正在写入，等待中.\n"), kTag);
            waitLogged = true;
        }
        // Tested after an attempt, so even a timeout of 0 tries the lock once.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kLockPoll);
    }
    if (m_state->writers.owns_lock()) m_state->writers.unlock();
    LOG_ERROR(CLogger::getOutPutMsg("list.data lock not taken within {} ms, the write is not made"), kTag,
              timeoutMs);
    return false;
}

void ListLock::Release() {
    if (Held()) {
        // Path first, lock after: a waiter that locks this file then finds
        // the path gone (or naming a newer file) and does not use it.
        ::DeleteFileW(m_state->path.c_str());
        UnlockHandle(m_state->file);
        ::CloseHandle(m_state->file);
        m_state->file = INVALID_HANDLE_VALUE;
        --t_listLocksHeld;
    }
    // The mutex goes last, so the next writer of this process finds the file lock already free.
    // The ownership test is needed because a hold from TryAcquireNow, or no hold at all, leaves
    // the mutex unowned, and unlocking it then would throw. That also lets the destructor call
    // Release unconditionally.
    if (m_state->writers.owns_lock()) m_state->writers.unlock();
}

}  // namespace gamestore
