#include "ClientConfigManager.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"

#include <WinBase.h>

#include <vector>

namespace {
constexpr size_t kValueSize = 256;
// Far beyond any path or value the client writes; bounds a damaged file.
constexpr size_t kLongestValue = 1 << 20;
}

ClientConfigManager& ClientConfigManager::GetInstance() {
    static ClientConfigManager instance;
    return instance;
}

std::wstring ClientConfigManager::GetConfigPath() { return FileOps::GetCurrentDir() + kFileName; }

bool ClientConfigManager::IsExistConfigFile() { return FileOps::FileExist(GetConfigPath().c_str()) != 0; }

std::wstring ClientConfigManager::ReadConfig(const std::wstring& key, const std::wstring& defaultValue) {
    if (!IsExistConfigFile()) {
        LOG_DEBUG(CLogger::getOutPutMsg("配置文件不存在，返回默认值"), "ClientConfigManager");
        return defaultValue;
    }
    // A value that fills the buffer may have been cut: read again with more
    // room, so a long install folder comes back whole.
    const std::wstring path = GetConfigPath();
    std::vector<wchar_t> value(kValueSize);
    for (;;) {
        DWORD length = GetPrivateProfileStringW(kSection, key.c_str(), defaultValue.c_str(), value.data(),
                                                static_cast<DWORD>(value.size()), path.c_str());
        if (length + 1 < value.size() || value.size() >= kLongestValue) return std::wstring(value.data(), length);
        value.assign(value.size() * 4, L'\0');
    }
}

std::string ClientConfigManager::ReadConfig(const std::string& key, const std::string& defaultValue) {
    std::wstring wideKey, wideDefault;
    CCharacterConversion::AnsiToUnicode(key, wideKey);
    CCharacterConversion::AnsiToUnicode(defaultValue, wideDefault);
    std::string value;
    CCharacterConversion::UnicodeToAnsi(ReadConfig(wideKey, wideDefault), value);
    return value;
}

void ClientConfigManager::SaveConfig(const std::wstring& key, const std::wstring& value) {
    // A line break would start a new line of the file: the rest of the
    // value would become keys or sections of their own.
    if (key.find_first_of(L"\r\n") != std::wstring::npos || value.find_first_of(L"\r\n") != std::wstring::npos) {
        LOG_WARN(CLogger::getOutPutMsg(L"refused: a line break in the setting {}"), L"ClientConfigManager", key);
        return;
    }
    WritePrivateProfileStringW(kSection, key.c_str(), value.c_str(), GetConfigPath().c_str());
    HandleHavePlayWebGame(key, value);
}

void ClientConfigManager::SaveConfig(const std::string& key, const std::string& value) {
    std::wstring wideKey, wideValue;
    CCharacterConversion::AnsiToUnicode(key, wideKey);
    CCharacterConversion::AnsiToUnicode(value, wideValue);
    SaveConfig(wideKey, wideValue);
}

void ClientConfigManager::HandleHavePlayWebGame(const std::wstring& key, const std::wstring& value) {
    if (key != L"LastGameType" || value != L"Web") return;
    if (ReadConfig(std::wstring(L"HavePlayWebGame"), std::wstring()) == L"1") return;
    SaveConfig(std::wstring(L"HavePlayWebGame"), std::wstring(L"1"));
    LOG_INFO(CLogger::getOutPutMsg("记录玩过页游"), "ClientConfigManager");
}
