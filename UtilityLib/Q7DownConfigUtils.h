// The game store on disk: the shared game list "Users/shared/list.data" of
// the program folder with its lock, the per-game download records, the game
// manifests and the end of an install. Static operations only; the class has
// no state of its own.
//
// Paths are narrow texts in the ANSI code page (UTF-8 here). The paths this
// class builds use "/"; a "\" in a stored or received path is taken as a
// separator too, as everywhere in the suite.
//
// The list is shared by every client process of the installation and every
// thread of a process. A writer holds the lock file "list.data.lock" (an
// exclusive LockFileEx on it, so a crashed writer leaves no lock behind) from
// its read to its write, writes a temporary file and renames it over the
// list, then flushes the folder: no write is dropped (a writer gives up,
// logged, only after 30 s), a reader never sees half a list, and temporary
// files of writers that were killed are removed by the next holder of the
// lock. Each write also brings the per-game records "Users/shared/games/
// <id>.json" in line, from which a damaged list is rebuilt (the damaged file
// kept aside); the list is never read through a link nor beyond 16 MiB.
// Each write first replaces the game table of the process's game manager
// (Q7GameManager).
//
// Names that come from outside (game names, file names of a file list, the
// manifest's executable path) must stay inside their folder; only folders
// below "<install root>Q7Games/" are ever deleted.
#pragma once

#include "GameRecords.h"
#include "UtilityExport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

class UTILITY_API Q7DownConfigUtils {
public:
    // The largest file-list reply taken; a larger one is refused.
    static constexpr size_t kMaxGetReplyBytes = 1u << 20;
    // --- the shared game list -------------------------------------------
    // The program folder followed by "Users/shared/list.data".
    static std::string GetAllGamesListConfigPath();
    // The entries of the list file, in order. Creates an empty list file
    // (with its folders) when there is none. A damaged list (not JSON, cut
    // short, a link, not a plain file, over 16 MiB) is kept aside as
    // "list.data.damaged" and rebuilt from the per-game records that every
    // write keeps in "Users/shared/games".
    static std::vector<AllGameConfigInfoModel> GetAllGameConfigArray();
    // Replaces the game manager's table by `list`, then replaces the list
    // file by `list` under the lock.
    static void UpdateAllGameConfigModel(std::vector<AllGameConfigInfoModel> list);
    // Replaces the entry with the same game id (read, replace and write under
    // one hold of the lock). An entry that is not in the list is not added.
    static void UpdateAllGameConfigWithSimpleModel(const AllGameConfigInfoModel& entry);
    // The first entry of the list file with that game id, or the default
    // entry (game id -1).
    static AllGameConfigInfoModel GetGameConfigInfoModelFromGameid(int32_t gameId);
    // Removes the game's entries, deletes its game folder and writes the
    // list. False when the list has no entry with a positive id for it.
    static bool DelegeAllGameConfigFromGameid(int32_t gameId);
    // Deletes a lock file that no writer holds; a missing file is no error.
    static void RemoveConfigLockFile();

    // Parses ANSI text as JSON (after conversion to UTF-8); a syntax error
    // throws nlohmann::json::parse_error.
    static nlohmann::json GetJsonFromAnsi(std::string text);
    // The file's lines, each followed by "\n"; empty when it cannot be opened.
    static std::string readFile(const std::string& path);
    // Creates or truncates the file and writes the text; false when it
    // cannot be opened or written.
    static bool writeFile(const std::string& path, const std::string& text);
    // Creates the folder and every missing parent; true when it exists after.
    static bool CreateDirectoryRecursive(const std::wstring& path);

    // --- download registration and records --------------------------------
    // "<install root>Q7Games/<game name>/q7download/<game id>.json".
    static std::string GetGameDownConfigPath(const std::string& installRoot, const std::string& gameName,
                                             int32_t gameId);
    // Registers a game for download: the list entry (state -1 when new) and
    // its download record, fetching the file list when the request names
    // one. A record made earlier is kept, its files' addresses following the
    // request's address (the package may have moved). False for a request without a usable game name (empty, or not a
    // single folder name) or with game id 0, and when the entry did not reach
    // the list or the record could not be written (logged with the path and
    // the error); a file list server that does not answer is no failure.
    static bool CheckExisDownConfigFile(const GameInfo& info);
    // Writes the record to its file, creating the file when missing; a
    // failure is logged as a warning with the path and the error.
    static void UpdateGameDownInfo(const GameDownInfoModel& record);
    // The game's record; the default record (game id -1) when there is none.
    static GameDownInfoModel GetGameDownInfoModel(int32_t gameId);
    // MD5 of the file's bytes, 32 lower-case hexadecimal characters (the
    // digest of no bytes when the file cannot be opened).
    static std::string md5(const std::string& path);
    // Size of the file "currentDownIndex" points at; 0 when the index is
    // outside the file list; -1 when the file cannot be opened.
    static int64_t getFileSize(const GameDownInfoModel& record);
    // Deletes the game's folder "q7download" with all it holds.
    static void DeleteQ7download(int32_t gameId);
    // Removes the game (entry and folder) when a file that its record counts
    // as complete has gone. False only for a record that cannot be read.
    static bool CheckDownloadFile(const AllGameConfigInfoModel& entry);

    // --- manifest, game key and install completion -----------------------
    // The game's "q7manifest.data"; empty members when there is none.
    static Q7manifestModel GetGameMainifestModel(int32_t gameId);
    // Deciphers a manifest's "SecretKey" with the manifest key setting. Empty
    // when the text is not Base64 or does not decipher.
    static std::string AesDecrptyKey(const std::string& secretKey);
    // Records an unpacked game as installed: makes the manifest's program
    // executable (an ELF file or "#!" script inside the game folder), sets
    // "local_path" and state 5, and only then removes the download folder.
    // False, with the package kept, when the game or its manifest is
    // missing, the program cannot run here (logged with the reason) or the
    // list was not written.
    static bool UnzipFinieshUpdateConfig(int32_t gameId);

private:
    // False only when a record was due and could not be written.
    static bool WriteDownInfoToDownLoadConfigInfo(const GameInfo& info);
    // The body of an HTTP GET; empty on any failure (no answer, a status
    // that is not 2xx, a body cut short, more than 3 s, a body larger than
    // kMaxGetReplyBytes: the transfer stops there).
    static std::string PerformGetRequest(const std::string& url);
};
