#include "Q7ZlibHelper.h"

#include "NoCase.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "GameStoreFiles.h"
#include "Q7DownConfigUtils.h"
#include "ZlibHelper.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr const char* kStartTag = "StartUnzip";
constexpr const char* kTag = "Unzip";

}  // namespace

Q7ZlibHelper::Q7ZlibHelper(int32_t id, HWND hwnd) : gameId(id), window(hwnd) {}

void Q7ZlibHelper::SetProgressCallback(std::function<void(double)> callback) {
    progressCallback = std::move(callback);
}

void Q7ZlibHelper::SetUnzipFileProgressCallback(std::function<void(std::string)> callback) {
    fileCallback = std::move(callback);
}

void Q7ZlibHelper::StartUnzip() {
    LOG_DEBUG(CLogger::getOutPutMsg("调用StartUnzip方法"), kStartTag);
    lastRatio = 0.0;
    reported = false;
    auto fail = [this] { ::PostMessageW(window, WM_DOWNLOAD_UNZIP_ERROR, static_cast<WPARAM>(gameId), 0); };

    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(gameId);
    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(gameId);
    if (entry.state != Q7_GAME_STATE_DOWNLOADED) {
        LOG_ERROR(CLogger::getOutPutMsg("StartUnzipFile 状态错误"), kTag);
        fail();
        return;
    }
    if (record.data.empty()) {
        fail();
        return;
    }
    const GameDownFileInfoModel file = record.data.front();
    if (record.filetype == Q7_GAME_URL_SINGLE_FILE) {
        LOG_ERROR(CLogger::getOutPutMsg("FT_Exe 类型传递错误 <= 0"), kTag);
        return;
    }

    // Only the state changes, and only from "downloaded", read and written
    // under the list's lock: whatever another thread or client changed in
    // the entry meanwhile stays, and two unpackers of one game cannot both
    // start.
    bool stillDownloaded = false;
    const gamestore::ListChange marked = gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
        for (auto& e : list) {
            if (e.game_id != gameId) continue;
            stillDownloaded = e.state == Q7_GAME_STATE_DOWNLOADED;
            if (!stillDownloaded) return false;
            e.state = Q7_GAME_STATE_UNPACKING;
            entry = e;
            return true;
        }
        return false;
    });
    if (!stillDownloaded) {
        LOG_ERROR(CLogger::getOutPutMsg("StartUnzipFile 状态错误"), kTag);
        fail();
        return;
    }
    if (marked != gamestore::ListChange::Written) {
        LOG_ERROR(CLogger::getOutPutMsg("game {} not unpacked: its state could not be written"), kTag, gameId);
        fail();
        return;
    }

    const std::string archivePath = gamestore::DiskPath(CCharacterConversion::GetUtf8FromeAnsi(file.savepath));
    // The list is shared: unpack only into the folder the entry's own root
    // and name give, never where a changed "game_folder" points.
    // A linked game folder leads outside the games root: the install could
    // never be finished there either.
    const std::string targetPath = CCharacterConversion::GetUtf8FromeAnsi(gamestore::CheckedGameFolder(entry));
    if (targetPath.empty() || gamestore::CheckedDownloadFolder(entry).empty()) {
        fail();
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(archivePath, error) || std::filesystem::is_directory(archivePath, error)) {
        fail();
        LOG_ERROR(CLogger::getOutPutMsg("传递的解压文件不存在{}"), kTag, archivePath);
        return;
    }
    // The package is code that will run: unpack only what the download
    // server described.
    const std::string expected = jov::text::ToLowerAscii(file.md5);
    if (!expected.empty() && Q7DownConfigUtils::md5(file.savepath) != expected) {
        LOG_ERROR(CLogger::getOutPutMsg("解压文件校验失败{}"), kTag, archivePath);
        fail();
        return;
    }

    LOG_DEBUG(CLogger::getOutPutMsg("解压"), kTag);
    try {
        ZlibHelper helper(archivePath, targetPath, false);
        helper.SetProgress([this](double ratio) { return UnzipProgressCallback(ratio); });
        helper.SetFileProgress([this](std::string name) { UnzipFileProgressCallback(std::move(name)); });
        helper.Extract();
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("解压exception{}"), kTag, e.what());
        fail();
        LOG_DEBUG(CLogger::getOutPutMsg("完成"), kTag);
        return;
    }
    // A complete unpacking always ends on 1, also for a package of nothing.
    UnzipProgressCallback(1.0);

    // The game is recorded as installed once, after the whole package is
    // out, and before the caller learns that StartUnzip is done.
    LOG_DEBUG(CLogger::getOutPutMsg("解压完成.开始删除下载文件"), kTag);
    if (!Q7DownConfigUtils::UnzipFinieshUpdateConfig(gameId)) {
        LOG_ERROR(CLogger::getOutPutMsg("解压后无法完成安装{}"), kTag, gameId);
        fail();
    }
    LOG_DEBUG(CLogger::getOutPutMsg("完成"), kTag);
}

bool Q7ZlibHelper::UnzipProgressCallback(double ratio) {
    // The window shows a bar: it never goes back or past the end, and the
    // same share is told once.
    if (!(ratio >= lastRatio)) ratio = lastRatio;
    if (ratio > 1.0) ratio = 1.0;
    if (reported && ratio == lastRatio) return true;
    reported = true;
    lastRatio = ratio;
    if (progressCallback) progressCallback(ratio);
    return true;
}

void Q7ZlibHelper::UnzipFileProgressCallback(std::string name) {
    if (fileCallback) fileCallback(std::move(name));
}
