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

#include <fstream>
#include <iostream>
#include <sstream>

using gamestore::kTag;

namespace {

std::string LockPath() { return Q7DownConfigUtils::GetAllGamesListConfigPath() + ".lock"; }

// Reads the list file; `broken` tells a read that must not be written back.
std::vector<AllGameConfigInfoModel> ReadList(bool& broken) {
    broken = false;
    std::vector<AllGameConfigInfoModel> list;
    const std::string path = Q7DownConfigUtils::GetAllGamesListConfigPath();
    if (!gamestore::IsFile(path)) gamestore::CreateEmptyFile(path);
    std::ifstream in(gamestore::DiskPath(path));
    if (!in.is_open()) {
        LOG_ERROR(CLogger::getOutPutMsg("GetAllGameArray无法打开文件进行读取{}"), kTag, path);
        broken = true;
        return list;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.empty()) return list;
    std::string error;
    if (!CGameRecordsJson::GameListFromText(text, list, &error)) {
        LOG_ERROR(CLogger::getOutPutMsg("json exception={}"), kTag, error);
        LOG_ERROR(CLogger::getOutPutMsg("fileContent={}"), kTag, text);
        broken = true;
    }
    return list;
}

}  // namespace

namespace gamestore {

bool ReadGameList(std::vector<AllGameConfigInfoModel>& out) {
    bool broken = false;
    out = ReadList(broken);
    return !broken;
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
    if (!ReplaceFile(Q7DownConfigUtils::GetAllGamesListConfigPath(), text)) {
        LOG_ERROR(CLogger::getOutPutMsg("UpdateAllGameConfigModel fail"), kTag);
        return false;
    }
    return true;
}

bool ModifyGameList(const std::function<bool(std::vector<AllGameConfigInfoModel>&)>& change) {
    const std::string path = Q7DownConfigUtils::GetAllGamesListConfigPath();
    if (!IsFile(path)) CreateEmptyFile(path);
    ListLock lock;
    if (!lock.Acquire(LockPath(), kListLockTimeoutMs)) return false;
    LOG_DEBUG(CLogger::getOutPutMsg("list.data 锁创建 "), kTag);
    std::vector<AllGameConfigInfoModel> list;
    bool written = false;
    if (!ReadGameList(list)) {
        LOG_ERROR(CLogger::getOutPutMsg("the game list could not be read whole, it is not written back: {}"), kTag,
                  path);
    } else if (change(list)) {
        written = WriteGameListLocked(list);
    }
    LOG_DEBUG(CLogger::getOutPutMsg("准备移除 "), kTag);
    return written;
}

}  // namespace gamestore

// --- the shared game list ---------------------------------------------------------

std::string Q7DownConfigUtils::GetAllGamesListConfigPath() {
    return gamestore::ProgramFolder() + "Users/shared/list.data";
}

std::vector<AllGameConfigInfoModel> Q7DownConfigUtils::GetAllGameConfigArray() {
    bool broken = false;
    return ReadList(broken);
}

void Q7DownConfigUtils::UpdateAllGameConfigModel(std::vector<AllGameConfigInfoModel> list) {
    LOG_DEBUG(CLogger::getOutPutMsg("UpdateAllGameConfigModel "), kTag);
    // The manager mirrors what this process asked for, written or not.
    Q7GameManager::getInstance().UpdateAllGameConfigModel(list);
    const std::string path = GetAllGamesListConfigPath();
    if (!gamestore::IsFile(path)) gamestore::CreateEmptyFile(path);
    gamestore::ListLock lock;
    if (!lock.Acquire(LockPath(), gamestore::kListLockTimeoutMs)) return;
    LOG_DEBUG(CLogger::getOutPutMsg("list.data 锁创建 "), kTag);
    std::string text;
    try {
        text = CGameRecordsJson::GameListToText(list);
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("JSON serialization error: fail={}"), kTag, e.what());
        LOG_DEBUG(CLogger::getOutPutMsg("准备移除 "), kTag);
        return;
    }
    if (!gamestore::ReplaceFile(path, text)) LOG_ERROR(CLogger::getOutPutMsg("UpdateAllGameConfigModel fail"), kTag);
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
    bool written = gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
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
    if (!written) {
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

void Q7DownConfigUtils::SetProgramFolderForTesting(const std::string& folder) { gamestore::SetProgramFolder(folder); }
