// The game manifest, the game key and the end of an install.
#include "Q7DownConfigUtils.h"

#include "CGameRecordsJson.h"
#include "CLogger.h"
#include "CSettings.h"
#include "FileOps.h"
#include "GameStoreFiles.h"
#include "utility.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

using gamestore::kTag;

namespace {

// The 16 bytes of the manifest key setting; false when it is not 32
// hexadecimal characters.
bool ManifestKey(unsigned char out[16]) {
    return utility::HexToBytes(CSettings::Get("ManifestKey"), out, 16);
}

}  // namespace

Q7manifestModel Q7DownConfigUtils::GetGameMainifestModel(int32_t gameId) {
    AllGameConfigInfoModel entry = GetGameConfigInfoModelFromGameid(gameId);
    if (entry.game_id != gameId) {
        LOG_ERROR(CLogger::getOutPutMsg("游戏id不存在"), kTag);
        return {};
    }
    const std::string path = gamestore::DiskPath(entry.game_folder) + "/q7manifest.data";
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return {};
    // The manifest carries the game's key: other users may not read it.
    FileOps::MakePrivate(gamestore::Wide(path).c_str());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.empty()) {
        std::cerr << "文件为空" << std::endl;
        return {};
    }
    Q7manifestModel manifest;
    std::string error;
    if (!CGameRecordsJson::ManifestFromText(text, manifest, &error)) {
        LOG_ERROR(CLogger::getOutPutMsg("manifest of game {} refused: {}"), kTag, gameId, error);
        return {};
    }
    return manifest;
}

std::string Q7DownConfigUtils::AesDecrptyKey(const std::string& secretKey) {
    if (secretKey.empty()) return {};
    unsigned char key[16];
    if (!ManifestKey(key)) {
        LOG_ERROR(CLogger::getOutPutMsg("the setting ManifestKey is not 32 hexadecimal characters"), kTag);
        return {};
    }
    auto [cipher, length] = utility::Base64Decode(secretKey.c_str());
    if (cipher == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("SecretKey is not Base64"), kTag);
        return {};
    }
    std::vector<unsigned char> plain(length + 1);
    int plainLength = 0;
    bool ok = utility::aes_decrypt(cipher, static_cast<int>(length), key, key, plain.data(), &plainLength);
    std::free(cipher);
    if (!ok) {
        // The bytes before a failed padding check are no key at all.
        LOG_ERROR(CLogger::getOutPutMsg("SecretKey does not decipher with the manifest key"), kTag);
        return {};
    }
    std::string text(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(plainLength));
    return text.substr(0, text.find('\0'));
}

bool Q7DownConfigUtils::UnzipFinieshUpdateConfig(int32_t gameId) {
    AllGameConfigInfoModel entry = GetGameConfigInfoModelFromGameid(gameId);
    if (entry.game_id != gameId) return false;
    Q7manifestModel manifest = GetGameMainifestModel(gameId);
    if (manifest.ExeRelativePath.empty()) return false;
    std::string folder = gamestore::CheckedGameFolder(entry);
    std::string downloads = gamestore::CheckedDownloadFolder(entry);
    if (folder.empty() || downloads.empty()) return false;
    // Packages made on Windows carry no execute bits: a game whose program
    // cannot run is not installed, whatever the unpacking said.
    std::string why;
    if (!gamestore::PrepareGameProgram(folder, manifest.ExeRelativePath, why)) {
        LOG_ERROR(CLogger::getOutPutMsg("game {} not installed: {}"), kTag, gameId, why);
        return false;
    }
    const std::string localPath = folder + "/" + gamestore::DiskPath(manifest.ExeRelativePath);
    // The entry as it is under the lock: a concurrent update of another
    // member (or another game) is kept.
    const gamestore::ListChange recorded = gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
        for (auto& e : list) {
            if (e.game_id == gameId) {
                e.local_path = localPath;
                e.state = Q7_GAME_STATE_INSTALLED;
                return true;
            }
        }
        std::cout << "Element with game_id " << gameId << " not found" << std::endl;
        return false;
    });
    // The package goes only once the install is on record: a failed write
    // leaves everything needed to try again.
    if (recorded != gamestore::ListChange::Written) {
        LOG_ERROR(CLogger::getOutPutMsg("game {} not recorded as installed, its package is kept"), kTag, gameId);
        return false;
    }
    gamestore::DeleteTree(downloads);
    return true;
}
