// Download registration, the per-game download records, and the checks of
// downloaded files.
#include "Q7DownConfigUtils.h"

#include "CCharacterConversion.h"
#include "CGameRecordsJson.h"
#include "CLogger.h"
#include "GameStoreFiles.h"
#include "MD5.h"

#include <windows.h>

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

using gamestore::kTag;

namespace {

// The record that a registration starts from.
GameDownInfoModel NewRecord(const GameInfo& info) {
    GameDownInfoModel r;
    r.game_id = info.game_id;
    r.game_name = info.game_name;
    r.version_code = info.version_code;
    r.version = info.version;
    r.state = 0;
    r.unzippercent = 0.0f;
    r.currentDownIndex = 0;
    r.total_file_size = 0;
    r.down_folder = gamestore::GameFolderOf(info.user_select_path, info.game_name) + "/q7download";
    size_t slash = info.url.rfind('/');
    r.url_prefix = slash == std::string::npos ? std::string() : info.url.substr(0, slash + 1);
    r.user_select_path = info.user_select_path;

    std::string fileName = info.game_name;
    if (slash != std::string::npos) {
        fileName = info.url.substr(slash + 1);
        std::cout << "提取的文件名是：" << fileName << std::endl;
        // The name becomes a path here: one that would leave the download
        // folder (or names none) is replaced by the game's name.
        if (!gamestore::IsSingleFolderName(fileName)) {
            LOG_ERROR(CLogger::getOutPutMsg("file name of the address refused, the game name is used: {}"), kTag,
                      fileName);
            fileName = info.game_name;
        }
    }
    GameDownFileInfoModel f;
    f.index = 0;
    f.savepath = r.down_folder + "/" + fileName;
    f.totlebytes = 0;
    f.url = info.url;
    f.savebytes = 0;
    r.data.push_back(std::move(f));
    return r;
}

struct ReplyBody {
    std::string text;
    bool tooLarge = false;
};

// Past the cap the transfer is aborted (a short count ends it) rather than
// kept: a server may send without end.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<ReplyBody*>(user);
    const size_t n = size * count;
    if (body->text.size() + n > Q7DownConfigUtils::kMaxGetReplyBytes) {
        body->tooLarge = true;
        return 0;
    }
    body->text.append(data, n);
    return n;
}

// What a debug line shows of a reply: its start and its size.
std::string LogPrefix(const std::string& body) { return CLogger::prefixForLog(body, 256); }

std::once_flag g_curlOnce;

// Points the files of a record made earlier at where the package is now:
// the one file of a single-file package at the address itself, each file of
// a file list at the list's folder followed by its name (the part of its
// save path below the download folder). True when an address changed.
bool FollowPackageAddress(GameDownInfoModel& record, const GameInfo& info) {
    if (info.url.empty()) return false;
    bool changed = false;
    if (info.url_type == Q7_GAME_URL_SINGLE_FILE) {
        if (record.data.size() == 1 && record.data[0].url != info.url) {
            record.data[0].url = info.url;
            changed = true;
        }
        return changed;
    }
    if (info.url_type != Q7_GAME_URL_FILE_LIST) return false;
    const size_t slash = info.url.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string prefix = info.url.substr(0, slash + 1);
    const std::string folder = gamestore::GameFolderOf(record.user_select_path, record.game_name) + "/q7download/";
    for (GameDownFileInfoModel& file : record.data) {
        if (file.savepath.size() <= folder.size() || file.savepath.compare(0, folder.size(), folder) != 0) continue;
        const std::string name = CCharacterConversion::GetUtf8FromeAnsi(file.savepath.substr(folder.size()));
        const std::string url = prefix + CGameRecordsJson::EncodeAddressPath(name);
        if (file.url != url) {
            file.url = url;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

std::string Q7DownConfigUtils::GetGameDownConfigPath(const std::string& installRoot, const std::string& gameName,
                                                     int32_t gameId) {
    return gamestore::GameFolderOf(installRoot, gameName) + "/q7download/" + std::to_string(gameId) + ".json";
}

bool Q7DownConfigUtils::CheckExisDownConfigFile(const GameInfo& info) {
    if (info.game_name.empty() || info.game_id == 0) return false;
    if (!gamestore::IsSingleFolderName(info.game_name)) {
        LOG_ERROR(CLogger::getOutPutMsg("game name refused, it is not one folder name: \"{}\""), kTag,
                  info.game_name);
        return false;
    }
    const std::string listPath = GetAllGamesListConfigPath();
    if (!gamestore::IsFile(listPath)) {
        gamestore::PrepareListFolder();  // private before the list appears in it
        gamestore::CreateEmptyFile(listPath);
        std::string record = GetGameDownConfigPath(info.user_select_path, info.game_name, info.game_id);
        if (!gamestore::IsFile(record)) gamestore::CreateEmptyFile(record);
    }

    bool writeRecord = false;
    // The record is read back at the path the list entry names (its game
    // name and folder): it is written there too, also when the catalogue
    // now calls the game otherwise or another folder was chosen.
    GameInfo recordInfo = info;
    const gamestore::ListChange listed = gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const AllGameConfigInfoModel& e) { return e.game_id == info.game_id; });
        if (it == list.end()) {
            AllGameConfigInfoModel e;
            e.game_id = info.game_id;
            e.game_name = info.game_name;
            e.version_code = info.version_code;
            e.version = info.version;
            e.user_select_path = info.user_select_path;
            e.game_folder = gamestore::GameFolderOf(info.user_select_path, info.game_name);
            e.state = Q7_GAME_STATE_NONE;
            list.push_back(std::move(e));
            writeRecord = true;
            return true;
        }
        if (it->state == Q7_GAME_STATE_NONE && !info.user_select_path.empty() &&
            (it->user_select_path != info.user_select_path || it->game_name != info.game_name)) {
            // Registered, nothing downloaded yet: the new choice of folder
            // (and the catalogue's name) is taken.
            it->game_name = info.game_name;
            it->user_select_path = info.user_select_path;
            it->game_folder = gamestore::GameFolderOf(info.user_select_path, info.game_name);
            writeRecord = true;
            return true;
        }
        recordInfo.game_name = it->game_name;
        if (!it->user_select_path.empty()) recordInfo.user_select_path = it->user_select_path;
        if (info.is_update != 0) {
            if (info.is_update == 1 && it->version_code < info.version_code) {
                it->version_code = info.version_code;
                it->version = info.version;
                it->state = Q7_GAME_STATE_UPDATE_PENDING;
                writeRecord = true;
                return true;
            }
            LOG_DEBUG(CLogger::getOutPutMsg("不需要更新"), kTag);
            return false;
        }
        if (it->state == Q7_GAME_STATE_INSTALLED) {
            LOG_DEBUG(CLogger::getOutPutMsg("不需要更新"), kTag);
            return false;
        }
        writeRecord = true;
        return false;
    });
    // A game that is not in the list is not registered, whatever follows.
    if (listed == gamestore::ListChange::Failed) {
        LOG_WARN(CLogger::getOutPutMsg("game {} not registered: the game list was not written"), kTag, info.game_id);
        return false;
    }
    // The file list is fetched with the list lock released: other writers
    // need not wait for the download server.
    if (writeRecord && !WriteDownInfoToDownLoadConfigInfo(recordInfo)) return false;
    return true;
}

bool Q7DownConfigUtils::WriteDownInfoToDownLoadConfigInfo(const GameInfo& info) {
    GameDownInfoModel existing = GetGameDownInfoModel(info.game_id);
    if (!existing.game_name.empty()) {
        // The package may have moved since the record was made.
        if (FollowPackageAddress(existing, info)) {
            LOG_INFO(CLogger::getOutPutMsg("the download record of game {} follows the package's address"), kTag,
                     info.game_id);
            return gamestore::WriteDownRecord(existing);
        }
        return true;
    }
    if (info.url_type == Q7_GAME_URL_SINGLE_FILE) return gamestore::WriteDownRecord(NewRecord(info));
    if (info.url_type != Q7_GAME_URL_FILE_LIST) return true;
    // A server that does not answer leaves the game registered without a
    // record; the next registration asks again.
    std::string body = PerformGetRequest(info.url);
    if (body.empty()) {
        LOG_DEBUG(CLogger::getOutPutMsg("No response data received"), kTag);
        return true;
    }
    LOG_DEBUG(CLogger::getOutPutMsg("Response data:={}"), kTag, LogPrefix(body));
    GameDownInfoModel record = NewRecord(info);
    std::string error;
    if (!CGameRecordsJson::ApplyFileListReply(body, record, &error)) {
        LOG_ERROR(CLogger::getOutPutMsg("file list reply refused: {}"), kTag, error);
        return true;
    }
    return gamestore::WriteDownRecord(record);
}

std::string Q7DownConfigUtils::PerformGetRequest(const std::string& url) {
    LOG_DEBUG(CLogger::getOutPutMsg("端游下载地址url在={}"), kTag, url);
    // Global state once per process: initialising and cleaning it around each
    // request is not safe while another thread does the same.
    std::call_once(g_curlOnce, [] { curl_global_init(CURL_GLOBAL_ALL); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("Curl initialization failed"), kTag);
        return {};
    }
    ReplyBody body;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(curl);
    if (body.tooLarge) {
        LOG_DEBUG(CLogger::getOutPutMsg("Curl request failed: reply larger than {} bytes refused"), kTag,
                  kMaxGetReplyBytes);
        return {};
    }
    if (rc != CURLE_OK) {
        LOG_DEBUG(CLogger::getOutPutMsg("Curl request failed {}"), kTag,
                  errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc)));
        return {};
    }
    if (status < 200 || status > 299) {
        LOG_DEBUG(CLogger::getOutPutMsg("Curl request failed HTTP status {}"), kTag, status);
        return {};
    }
    if (length >= 0 && static_cast<curl_off_t>(body.text.size()) < length) {
        LOG_DEBUG(CLogger::getOutPutMsg("Curl request failed body cut short: {} of {} bytes"), kTag, body.text.size(),
                  static_cast<int64_t>(length));
        return {};
    }
    return std::move(body.text);
}

namespace gamestore {

bool WriteDownRecord(const GameDownInfoModel& record) {
    if (!IsSingleFolderName(record.game_name)) {
        LOG_ERROR(CLogger::getOutPutMsg("UpdateGameDownInfo fail: game name \"{}\" is not one folder name"), kTag,
                  record.game_name);
        return false;
    }
    const std::string path =
        Q7DownConfigUtils::GetGameDownConfigPath(record.user_select_path, record.game_name, record.game_id);
    // Only the folders: the file appears whole with the rename, so a write
    // that fails leaves no empty record behind.
    if (!IsFile(path)) {
        const std::string folder = DiskPath(path).substr(0, DiskPath(path).rfind('/'));
        Q7DownConfigUtils::CreateDirectoryRecursive(Wide(folder));
        LOG_DEBUG(CLogger::getOutPutMsg("不存在创建文件存在:{} "), kTag, path);
    }
    std::string text;
    try {
        text = CGameRecordsJson::DownInfoToText(record);
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("JSON serialization error: fail={}"), kTag, e.what());
        return false;
    }
    // The downloader rewrites its record many times a second: the rename
    // keeps readers from half a file, a flush each time would only slow it.
    if (!ReplaceFile(path, text, false)) {
        LOG_WARN(CLogger::getOutPutMsg("UpdateGameDownInfo fail: {} not written: {}"), kTag, path,
                 ErrorText(::GetLastError()));
        return false;
    }
    return true;
}

}  // namespace gamestore

void Q7DownConfigUtils::UpdateGameDownInfo(const GameDownInfoModel& record) { gamestore::WriteDownRecord(record); }

GameDownInfoModel Q7DownConfigUtils::GetGameDownInfoModel(int32_t gameId) {
    AllGameConfigInfoModel entry = GetGameConfigInfoModelFromGameid(gameId);
    if (entry.game_id != gameId || gameId <= 0 || !gamestore::IsSingleFolderName(entry.game_name))
        return GameDownInfoModel{};
    const std::string path = GetGameDownConfigPath(entry.user_select_path, entry.game_name, entry.game_id);
    std::ifstream in(gamestore::DiskPath(path));
    if (!in.is_open()) return GameDownInfoModel{};
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.empty()) {
        LOG_ERROR(CLogger::getOutPutMsg("文件为空 :{} "), kTag, path);
        return GameDownInfoModel{};
    }
    GameDownInfoModel record;
    std::string error;
    if (!CGameRecordsJson::DownInfoFromText(text, record, &error)) {
        LOG_ERROR(CLogger::getOutPutMsg("json exception={}"), kTag, error);
        return GameDownInfoModel{};
    }
    return record;
}

std::string Q7DownConfigUtils::md5(const std::string& path) {
    std::ifstream in(gamestore::DiskPath(path), std::ios::binary);
    MD5 digest;
    digest.update(in);
    return digest.toString();
}

int64_t Q7DownConfigUtils::getFileSize(const GameDownInfoModel& record) {
    if (record.currentDownIndex < 0 || static_cast<size_t>(record.currentDownIndex) >= record.data.size()) return 0;
    const std::string& path = record.data[static_cast<size_t>(record.currentDownIndex)].savepath;
    HANDLE h = ::CreateFileW(gamestore::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    bool ok = h != INVALID_HANDLE_VALUE && ::GetFileSizeEx(h, &size);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (!ok) {
        LOG_ERROR(CLogger::getOutPutMsg("Error opening file :{} "), kTag, path);
        return -1;
    }
    return static_cast<int64_t>(size.QuadPart);
}

void Q7DownConfigUtils::DeleteQ7download(int32_t gameId) {
    AllGameConfigInfoModel entry = GetGameConfigInfoModelFromGameid(gameId);
    if (entry.game_id != gameId || gameId <= 0) return;
    std::string downloads = gamestore::CheckedDownloadFolder(entry);
    if (downloads.empty()) return;
    gamestore::DeleteTree(downloads);
}

bool Q7DownConfigUtils::CheckDownloadFile(const AllGameConfigInfoModel& entry) {
    if (entry.game_id < 0) return true;
    if (!gamestore::IsSingleFolderName(entry.game_name)) return true;
    const std::string record = GetGameDownConfigPath(entry.user_select_path, entry.game_name, entry.game_id);
    if (!gamestore::IsFile(record) || !gamestore::IsFolder(entry.game_folder + "/q7download")) return true;
    GameDownInfoModel info = GetGameDownInfoModel(entry.game_id);
    if (info.game_id <= 0) return false;
    size_t complete = std::min(static_cast<size_t>(std::max(info.currentDownIndex, 0)), info.data.size());
    for (size_t i = 0; i < complete; ++i) {
        if (!gamestore::IsFile(info.data[i].savepath)) {
            DelegeAllGameConfigFromGameid(entry.game_id);
            break;
        }
    }
    return true;
}
