// "ClientConfig.ini" beside the client program: the machine-wide client
// settings (interface language, last game, last install folder, whether a
// web game was ever played), all in the section "CLIENT_CONFIG". The only
// reader and writer of that file; a process-wide singleton with no state.
//
// Nothing fails visibly: a missing file gives the defaults and a failed
// write is ignored. Used on the UI thread.
#pragma once

#include "UsersSettingExport.h"

#include <string>

class USERSSETTING_API ClientConfigManager {
public:
    static constexpr const wchar_t* kFileName = L"ClientConfig.ini";
    static constexpr const wchar_t* kSection = L"CLIENT_CONFIG";

    static ClientConfigManager& GetInstance();
    ClientConfigManager(const ClientConfigManager&) = delete;
    ClientConfigManager& operator=(const ClientConfigManager&) = delete;

    bool IsExistConfigFile();
    // The value of `key`, or `defaultValue` when the file or the key is
    // missing; values come back whole, however long.
    std::wstring ReadConfig(const std::wstring& key, const std::wstring& defaultValue);
    // The same with texts in the ANSI code page.
    std::string ReadConfig(const std::string& key, const std::string& defaultValue);
    // Writes `value` under `key` (the file is created when missing), then
    // records a first web game (HandleHavePlayWebGame).
    void SaveConfig(const std::wstring& key, const std::wstring& value);
    void SaveConfig(const std::string& key, const std::string& value);
    // "LastGameType" = "Web" sets "HavePlayWebGame" to "1" unless it is already.
    void HandleHavePlayWebGame(const std::wstring& key, const std::wstring& value);

private:
    ClientConfigManager() = default;
    std::wstring GetConfigPath();
};
