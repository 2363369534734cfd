// The shared game list file, its lock, and the small file routines of the
// game store. Registration and records: Q7DownConfigUtilsDownload.cpp; the
// manifest and the end of an install: Q7DownConfigUtilsManifest.cpp.
#include "Q7DownConfigUtils.h"

#include "CCharacterConversion.h"
#include "CGameRecordsJson.h"
#include "CLogger.h"
#include "GameStoreFiles.h"
#include "Q7GameManager.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>

using gamestore::kTag;

namespace {

std::string ListPath() { return Q7DownConfigUtils::GetAllGamesListConfigPath(); }
std::string LockPath() { return ListPath() + ".lock"; }
std::string SharedFolder() { return gamestore::ProgramFolder() + "Users/shared"; }
std::string RecordsFolder() { return SharedFolder() + "/games"; }
std::string RecordPath(int32_t id) { return RecordsFolder() + "/" + std::to_string(id) + ".json"; }

// A per-game record is one entry; anything much larger is not one of ours.
constexpr size_t kMaxRecordBytes = 1u << 20;
// A reader that finds the list damaged waits this long to repair it; it
// gets the rebuilt list either way.
constexpr int kReaderRepairWaitMs = 3000;

// The game id a record's file name gives, or 0.
int32_t RecordIdOf(const std::string& name) {
    const std::string suffix = ".json";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    const std::string digits = name.substr(0, name.size() - suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return 0;
    return static_cast<int32_t>(std::stol(digits));
}

// The names of the entries of a folder (none when it cannot be listed).
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(std::filesystem::path(gamestore::DiskPath(folder)), ec), end;
         !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool HasRecords() {
    for (const auto& name : NamesIn(RecordsFolder()))
        if (RecordIdOf(name) > 0) return true;
    return false;
}

// The list as the per-game records give it, in game id order.
std::vector<AllGameConfigInfoModel> RebuildFromRecords() {
    std::map<int32_t, AllGameConfigInfoModel> games;
    for (const auto& name : NamesIn(RecordsFolder())) {
        const int32_t id = RecordIdOf(name);
        if (id <= 0) continue;
        std::string text, why;
        if (gamestore::ReadBounded(RecordsFolder() + "/" + name, kMaxRecordBytes, text, why) !=
            gamestore::FileRead::Read) {
            LOG_WARN(CLogger::getOutPutMsg("game record {} skipped: it {}"), kTag, name, why);
            continue;
        }
        std::vector<AllGameConfigInfoModel> one;
        std::string error;
        if (!CGameRecordsJson::GameListFromText(text, one, &error) || one.size() != 1 || one[0].game_id != id) {
            LOG_WARN(CLogger::getOutPutMsg("game record {} skipped: not one entry of game {} {}"), kTag, name, id,
                     error);
            continue;
        }
        games[id] = std::move(one[0]);
    }
    std::vector<AllGameConfigInfoModel> list;
    for (auto& [id, entry] : games) list.push_back(std::move(entry));
    return list;
}

struct ListRead {
    std::vector<AllGameConfigInfoModel> list;
    bool damaged = false;
    std::string why;       // what is wrong with the file
    std::string excerpt;   // the start of a file that did not parse
};

ListRead ReadListFile() {
    ListRead r;
    const std::string path = ListPath();
    gamestore::PrepareListFolder();
    std::string text;
    gamestore::FileRead got = gamestore::ReadBounded(path, gamestore::kMaxListBytes, text, r.why);
    if (got == gamestore::FileRead::Missing) {
        gamestore::CreateEmptyFile(path);
        text.clear();
    } else if (got == gamestore::FileRead::Refused) {
        r.damaged = true;
        return r;
    }
    if (text.find_first_not_of(std::string("\0", 1)) == std::string::npos) {
        // Empty is how a fresh install starts; with games recorded it is a
        // list that was cut to nothing.
        if (HasRecords()) {
            r.damaged = true;
            r.why = "is empty while games are recorded";
        }
        return r;
    }
    std::string error;
    if (!CGameRecordsJson::GameListFromText(text, r.list, &error)) {
        r.damaged = true;
        r.why = "is not a whole game list: " + error;
        r.excerpt = text.substr(0, 512);
        r.list.clear();
    }
    return r;
}

// Under the lock: moves the damaged file (or link, or folder) out of the
// list's way, keeping the latest one for whoever looks into it.
void SetAside(const ListRead& damaged, size_t rebuiltEntries) {
    const std::string path = ListPath();
    const std::string aside = path + ".damaged";
    std::wstring from = gamestore::Wide(path), to = gamestore::Wide(aside);
    bool moved = ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (!moved && (gamestore::IsLink(aside) || std::filesystem::exists(gamestore::DiskPath(aside)))) {
        gamestore::DeleteTree(aside);
        ::DeleteFileW(to.c_str());
        moved = ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    }
    if (!damaged.excerpt.empty()) {
        LOG_ERROR(CLogger::getOutPutMsg("json exception={}"), kTag, damaged.why);
        LOG_ERROR(CLogger::getOutPutMsg("fileContent={}"), kTag, damaged.excerpt);
    }
    LOG_ERROR(CLogger::getOutPutMsg("the game list {} {}: {}; rebuilt from {} game records"), kTag, path, damaged.why,
              moved ? "kept aside as " + aside : "it could not be moved aside (" + gamestore::ErrorText(::GetLastError()) + ")",
              rebuiltEntries);
}

// Under the lock every temporary file of the list and of the records belongs
// to a writer that died holding it (a live writer holds the lock while its
// temporary file exists).
void RemoveStaleTemporaries() {
    auto sweep = [](const std::string& folder, const std::string& prefix) {
        for (const auto& name : NamesIn(folder)) {
            if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - 4, 4, ".tmp") != 0)
                continue;
            if (::DeleteFileW(gamestore::Wide(folder + "/" + name).c_str()))
                LOG_DEBUG(CLogger::getOutPutMsg("removed the temporary file {} of a writer that ended"), kTag, name);
        }
    };
    sweep(SharedFolder(), "list.data.");
    sweep(RecordsFolder(), "");
}

// Brings the per-game records in line with the list just written. They only
// serve a rebuild, so a failure is logged and the write still counts.
void SyncRecords(const std::vector<AllGameConfigInfoModel>& list) {
    std::map<int32_t, const AllGameConfigInfoModel*> latest;  // a later duplicate wins, as in the game table
    for (const auto& e : list)
        if (e.game_id > 0) latest[e.game_id] = &e;
    if (!latest.empty()) Q7DownConfigUtils::CreateDirectoryRecursive(gamestore::Wide(RecordsFolder()));
    for (const auto& [id, entry] : latest) {
        std::string text;
        try {
            text = CGameRecordsJson::GameListToText({*entry});
        } catch (const std::exception&) {
            continue;  // the list itself could not have been written either
        }
        std::string now, why;
        const std::string path = RecordPath(id);
        if (gamestore::ReadBounded(path, kMaxRecordBytes, now, why) == gamestore::FileRead::Read && now == text)
            continue;
        if (!gamestore::ReplaceFile(path, text, false)) {
            LOG_WARN(CLogger::getOutPutMsg("game record {} not written: {}"), kTag, path,
                     gamestore::ErrorText(::GetLastError()));
        }
    }
    for (const auto& name : NamesIn(RecordsFolder())) {
        const int32_t id = RecordIdOf(name);
        if (id > 0 && latest.count(id) == 0) ::DeleteFileW(gamestore::Wide(RecordsFolder() + "/" + name).c_str());
    }
}

// Under the lock: the list, repaired when damaged (`repaired` then tells
// that it must be written even if nothing else changes).
std::vector<AllGameConfigInfoModel> ReadListLocked(bool& repaired) {
    ListRead r = ReadListFile();
    repaired = r.damaged;
    if (!r.damaged) return std::move(r.list);
    std::vector<AllGameConfigInfoModel> rebuilt = RebuildFromRecords();
    SetAside(r, rebuilt.size());
    return rebuilt;
}

}  // namespace

namespace gamestore {

std::vector<AllGameConfigInfoModel> ReadGameList() {
    ListRead r = ReadListFile();
    if (!r.damaged) return std::move(r.list);
    // A writer of this thread repairs it under the lock it holds.
    if (ListLock::HeldByThisThread()) return RebuildFromRecords();
    ListLock lock;
    if (!lock.Acquire(LockPath(), kReaderRepairWaitMs)) {
        LOG_DEBUG(CLogger::getOutPutMsg("the game list {} {}; read from the game records"), kTag, ListPath(), r.why);
        return RebuildFromRecords();
    }
    RemoveStaleTemporaries();
    bool repaired = false;
    std::vector<AllGameConfigInfoModel> list = ReadListLocked(repaired);
    if (repaired) WriteGameListLocked(list);
    return list;
}

bool WriteGameListLocked(const std::vector<AllGameConfigInfoModel>& list) {
    Q7GameManager::getInstance().UpdateAllGameConfigModel(list);
    std::string text;
    try {
        text = CGameRecordsJson::GameListToText(list);
    } catch (const std::exception& e) {
        // The file keeps its last good content.
        LOG_ERROR(CLogger::getOutPutMsg("JSON serialization error: fail={}"), kTag, e.what());
        return false;
    }
    if (!ReplaceFile(ListPath(), text)) {
        LOG_ERROR(CLogger::getOutPutMsg("UpdateAllGameConfigModel fail: {} not written: {}"), kTag, ListPath(),
                  ErrorText(::GetLastError()));
        return false;
    }
    SyncRecords(list);
    return true;
}

ListChange ModifyGameList(const std::function<bool(std::vector<AllGameConfigInfoModel>&)>& change) {
    // The lock file lives beside the list, in the user's private folders.
    PrepareListFolder();
    ListLock lock;
    if (!lock.Acquire(LockPath(), kListLockTimeoutMs)) return ListChange::Failed;
    LOG_DEBUG(CLogger::getOutPutMsg("list.data 锁创建 "), kTag);
    RemoveStaleTemporaries();
    bool repaired = false;
    std::vector<AllGameConfigInfoModel> list = ReadListLocked(repaired);
    const bool changed = change(list);
    ListChange result = changed ? ListChange::Written : ListChange::Unchanged;
    if ((changed || repaired) && !WriteGameListLocked(list)) result = ListChange::Failed;
    LOG_DEBUG(CLogger::getOutPutMsg("准备移除 "), kTag);
    return result;
}

}  // namespace gamestore

// --- the shared game list ---------------------------------------------------------

std::string Q7DownConfigUtils::GetAllGamesListConfigPath() {
    return gamestore::ProgramFolder() + "Users/shared/list.data";
}

std::vector<AllGameConfigInfoModel> Q7DownConfigUtils::GetAllGameConfigArray() { return gamestore::ReadGameList(); }

void Q7DownConfigUtils::UpdateAllGameConfigModel(std::vector<AllGameConfigInfoModel> list) {
    LOG_DEBUG(CLogger::getOutPutMsg("UpdateAllGameConfigModel "), kTag);
    // The manager mirrors what this process asked for, written or not.
    Q7GameManager::getInstance().UpdateAllGameConfigModel(list);
    gamestore::PrepareListFolder();
    gamestore::ListLock lock;
    if (!lock.Acquire(LockPath(), gamestore::kListLockTimeoutMs)) return;
    LOG_DEBUG(CLogger::getOutPutMsg("list.data 锁创建 "), kTag);
    RemoveStaleTemporaries();
    // The whole list is replaced; a damaged file is still kept aside first.
    ListRead before = ReadListFile();
    if (before.damaged) SetAside(before, 0);
    gamestore::WriteGameListLocked(list);
    LOG_DEBUG(CLogger::getOutPutMsg("准备移除 "), kTag);
}

void Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(const AllGameConfigInfoModel& entry) {
    LOG_DEBUG(CLogger::getOutPutMsg("start UpdateAllGameConfigWithSimpleModel "), kTag);
    gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
        for (auto& e : list) {
            if (e.game_id == entry.game_id) {
                e = entry;
                return true;
            }
        }
        std::cout << "Element with game_id " << entry.game_id << " not found" << std::endl;
        return false;
    });
    LOG_DEBUG(CLogger::getOutPutMsg("UpdateAllGameConfigWithSimpleModel end "), kTag);
}

AllGameConfigInfoModel Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(int32_t gameId) {
    for (auto& e : GetAllGameConfigArray()) {
        if (e.game_id == gameId) return e;
    }
    return AllGameConfigInfoModel{};
}

bool Q7DownConfigUtils::DelegeAllGameConfigFromGameid(int32_t gameId) {
    AllGameConfigInfoModel found = GetGameConfigInfoModelFromGameid(gameId);
    if (found.game_id <= 0) {
        LOG_ERROR(CLogger::getOutPutMsg("游戏不存在={}"), kTag, gameId);
        return false;
    }
    bool removed = false;
    LOG_DEBUG(CLogger::getOutPutMsg("准备更新文件UpdateAllGameConfigModel="), kTag);
    const gamestore::ListChange written = gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
        bool first = true;
        for (auto it = list.begin(); it != list.end();) {
            if (it->game_id == gameId) {
                if (first) found = *it;  // the entry as it is now
                first = false;
                it = list.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    });
    if (written != gamestore::ListChange::Written) {
        // Nothing was removed from the list: its folder stays with it.
        LOG_ERROR(CLogger::getOutPutMsg("game {} not removed from the list, its folder is kept"), kTag, gameId);
        return false;
    }
    // The folder goes after the list is written, so a long deletion does not
    // hold every other writer at the lock.
    if (gamestore::IsFolder(found.game_folder) || gamestore::IsLink(found.game_folder)) {
        std::string folder = gamestore::CheckedGameFolder(found);
        if (!folder.empty()) {
            gamestore::DeleteTree(folder);
            LOG_DEBUG(CLogger::getOutPutMsg("删除文件={}"), kTag, folder);
        }
    }
    LOG_DEBUG(CLogger::getOutPutMsg("卸载完成"), kTag);
    return true;
}

void Q7DownConfigUtils::RemoveConfigLockFile() {
    // Only a lock file nobody holds: a writer at work keeps its own.
    gamestore::ListLock lock;
    lock.TryAcquireNow(LockPath());
}

// --- small file routines --------------------------------------------------------------

nlohmann::json Q7DownConfigUtils::GetJsonFromAnsi(std::string text) {
    return nlohmann::json::parse(CCharacterConversion::GetUtf8FromeAnsi(text));
}

std::string Q7DownConfigUtils::readFile(const std::string& path) {
    std::ifstream in(gamestore::DiskPath(path));
    if (!in.is_open()) return {};
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        text += line;
        text += "\n";
    }
    return text;
}

bool Q7DownConfigUtils::writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(gamestore::DiskPath(path), std::ios::trunc);
    if (!out.is_open()) return false;
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

bool Q7DownConfigUtils::CreateDirectoryRecursive(const std::wstring& path) {
    if (path.empty()) return false;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return true;
    if (error != ERROR_PATH_NOT_FOUND) return false;
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    if (slash > 0 && !CreateDirectoryRecursive(path.substr(0, slash))) return false;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

