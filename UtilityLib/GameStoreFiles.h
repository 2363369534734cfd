// Routines the game store (Q7DownConfigUtils*.cpp) shares inside the library:
// where the program folder is, path texts, the file-creation and
// tree-deletion routines, the list lock and the replace-by-rename write.
// Not exported.
#pragma once

#include "GameRecords.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gamestore {

// The tag of every log line of the game store.
inline constexpr const char* kTag = "Q7_Download";

// The program folder (FileOps::GetCurrentDir) with a trailing "/".
std::string ProgramFolder();

// "\" becomes "/": stored paths may carry either separator.
std::string DiskPath(const std::string& path);
std::wstring Wide(const std::string& ansiPath);
// The install root followed by a separator (none added to an empty root or
// to one that ends with a separator already).
std::string RootWithSeparator(const std::string& installRoot);
// "<install root>Q7Games/<game name>".
std::string GameFolderOf(const std::string& installRoot, const std::string& gameName);

// A name that is exactly one folder name: not empty, no "/" or "\", not "."
// or "..", no NUL, no drive ("X:").
bool IsSingleFolderName(const std::string& name);

// The path names a file (links followed) / a folder (links followed) / a
// symbolic link (the entry itself).
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
bool IsLink(const std::string& path);

// Creates an empty private file with its folders; an existing file is left
// as it is.
void CreateEmptyFile(const std::string& path);
// Makes sure "Users/" and "Users/shared/" of the program folder exist and
// are private (the list names the user's games and where they lie).
void PrepareListFolder();

// The entry's game folder when it is exactly the one rebuilt from its
// install root and game name (separators aside); empty, logged, otherwise.
std::string CheckedGameFolder(const AllGameConfigInfoModel& entry);
// "<game folder>/q7download" of the entry when its game folder passes
// CheckedGameFolder and is a real folder, not a link (whose target lies
// outside the games root); empty, logged, otherwise.
std::string CheckedDownloadFolder(const AllGameConfigInfoModel& entry);
// Deletes a folder tree without following links; a link given as `folder`
// is removed as a link. True when nothing is left.
bool DeleteTree(const std::string& folder);

// Replaces the file by `text`: a temporary file in the same folder, flushed
// to the disk when `flush` is set, then renamed over it (and the folder
// flushed), so no reader ever sees half a file. False with GetLastError set.
bool ReplaceFile(const std::string& path, const std::string& text, bool flush = true);

// "error <code> (<what it means>)" for a Windows error code, for log lines.
std::string ErrorText(unsigned long code);

// How a bounded read of a shared file went.
enum class FileRead {
    Read,     // `text` holds the whole file
    Missing,  // nothing at the path
    Refused,  // a link, not a plain file, over `maxBytes`, or unreadable: `why` says which
};
// Reads a plain file of at most `maxBytes` without following a link at the
// path and without blocking on a FIFO.
FileRead ReadBounded(const std::string& path, size_t maxBytes, std::string& text, std::string& why);

// The game's program named by its manifest, made runnable. Only a plain file
// inside the game folder that is an ELF executable or a "#!" script gets the
// execute bits (where it has read bits); anything else (a Windows program, a
// link leading out, a folder) is refused with `why`. True when it can run.
bool PrepareGameProgram(const std::string& gameFolder, const std::string& relativePath, std::string& why);

// The exclusive hold of "list.data.lock": LockFileEx on the file, checked to
// still be the file the path names. The releasing holder deletes the path
// first, so a waiter that locked the old file sees it is gone and tries again.
// A process that ends loses its lock; the file it leaves holds none.
class ListLock {
public:
    ListLock();
    ~ListLock();
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

    // Waits up to `timeoutMs` for the lock (logged as an error when it runs
    // out). Writers of this process also queue on a mutex.
    bool Acquire(const std::string& lockPath, int timeoutMs);
    // Takes the lock only when it is free now; no mutex, no wait.
    bool TryAcquireNow(const std::string& lockPath);
    void Release();
    bool Held() const;
    // Whether the calling thread holds the list lock now (through any
    // ListLock): it must not wait for it again.
    static bool HeldByThisThread();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// How long a writer waits for the list lock.
inline constexpr int kListLockTimeoutMs = 30000;

// The list of every game a user can own is far below this; anything larger
// is damage (or a link to a device), never read whole.
inline constexpr size_t kMaxListBytes = 16u << 20;

// --- the list file (Q7DownConfigUtils.cpp) ----------------------------------------
// Besides the list, every game has a record of its own entry in
// "Users/shared/games/<id>.json", kept equal to the list by each write. When
// the list is damaged (not JSON, cut short, a link, not a plain file, too
// large), the damaged file is kept aside as "list.data.damaged" (logged once,
// by the writer that moves it) and the list is rebuilt from these records.

// Reads the list into `out`. A damaged list is repaired under the lock (kept
// aside, rebuilt from the records and written); when the lock cannot be had
// the rebuilt list is given without writing it.
std::vector<AllGameConfigInfoModel> ReadGameList();
// Under the lock: hands the list to the game manager, then replaces the file
// and brings the per-game records in line. A list that cannot be serialised
// replaces nothing. False when not written.
bool WriteGameListLocked(const std::vector<AllGameConfigInfoModel>& list);

enum class ListChange { Written, Unchanged, Failed };
// One read-modify-write under one hold of the lock: `change` edits the list
// read and returns whether it is to be written. Failed when the lock was not
// taken or the write failed (logged); Unchanged when `change` said so.
ListChange ModifyGameList(const std::function<bool(std::vector<AllGameConfigInfoModel>&)>& change);

// --- the download records (Q7DownConfigUtilsDownload.cpp) -------------------------
// Writes the game's download record; false, logged as a warning with the path
// and the error, when it could not be written.
bool WriteDownRecord(const GameDownInfoModel& record);

}  // namespace gamestore
