/*
 * Stores one account as a remembered login, working from the token outwards. The token is
 * encrypted first, then the account's user settings are written, and only after that does the
 * config file name the account as the last user. Each stage returns false at its first failure, so
 * LastLoginUser is not set for an account whose settings could not be stored.
 */
#include "LoginSeed.h"

#include "CCharacterConversion.h"
#include "CUserSettingStore.h"
#include "CVYLConfig.h"
#include "EncryptUtils.h"
#include "FileOps.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"

#include <filesystem>
#include <fstream>

namespace jov::testing {

bool SeedRememberedLogin(const std::string& folderText, const StandInAccount& account) {
    std::string folder = folderText;
    // The config path is built by plain joining, so "/tmp/app" must become "/tmp/app/" first.
    if (folder.empty() || folder.back() != '/') folder += '/';
    ProgramFolderScope scope{std::filesystem::path(folder)};
    const std::wstring userId = CCharacterConversion::GetUnicodeFromeUtf8(account.userId);
    const std::wstring token = CCharacterConversion::GetUnicodeFromeUtf8(
        JOVUtils::EncryptUtils::Instance().Encrypt(account.token));
    if (token.empty()) return false;

    // The && chain stops at the first failing call; values set before it are not rolled back.
    bool ok = CUserSettingStore::InitUserSetting(userId.c_str()) &&
              CUserSettingStore::SetUserSetting(userId.c_str(), L"UserName",
                                                CCharacterConversion::GetUnicodeFromeUtf8(account.account).c_str()) &&
              CUserSettingStore::SetUserSetting(userId.c_str(), L"Password", L"1") &&
              CUserSettingStore::SetUserSetting(userId.c_str(), L"LoginToken", token.c_str()) &&
              CUserSettingStore::SetUserSetting(userId.c_str(), L"AutoLogin", L"1");
    if (!ok) return false;

    const std::string config = folder + "JOVCConfig.fig";
    // An existing config file keeps its other entries; the minimal one is written only when there
    // is none.
    if (!FileOps::FileExist(CCharacterConversion::GetUnicodeFromeUtf8(config).c_str())) {
        std::ofstream out(config, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VYLSystem>\n\t<Version Value=\"1.0.0\" />\n"
               "\t<LastLoginUser Value=\"\" />\n\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\n"
               "\t<ToolTip Value=\"0\" />\n</VYLSystem>\n";
        if (!out) return false;
    }
    return CVYLConfig().SaveConfig(L"LastLoginUser", userId);
}

}  // namespace jov::testing
