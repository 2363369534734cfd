// The client's interface language: chosen at start-up from the key
// "Language" of "ClientConfig.ini" (the session's language when it is empty,
// which is then not written there), applied to the window framework's text
// resources, and handed to the parts that send it elsewhere. Seven languages are supported; anything else
// becomes English. A process-wide singleton used on the UI thread.
//
// Language files: "Language\lan_<code>.xml" in the skin resources, root "Res"
// with one "Text" per text ("id", "value"); once loaded, the framework shows
// their texts for every text id and answers CResourceManager::GetText.
//
// The setup programs build the same source with JOV_SETUP_LANGUAGE (the
// static library JOVSetupLanguage, which needs no library of the suite):
// Init reads "Language" of the "ClientConfig.ini" beside the setup program
// and neither saves the choice nor logs; the language file is "lan_<code>.xml"
// at the top level of the setup program's language archive; the settings
// window's list positions do not exist (-1).
#pragma once

#include "UsersSettingExport.h"

#include <map>
#include <string>

namespace DuiLib {
class CDuiString;
}

class USERSSETTING_API LanguageManager {
public:
    static LanguageManager& GetInstance();
    // A copy to work on (the settings window's choice before it is saved).
    LanguageManager(const LanguageManager& other);
    LanguageManager& operator=(const LanguageManager& other);
    ~LanguageManager();

    // Reads the configured code (or takes the system's), keeps it when it
    // is supported ("en" otherwise) and applies it. Nothing is written: the
    // key holds only what the player chose in the settings window.
    void Init();
    // Translates between names and codes along the language table: with
    // `fromCode` V is a code, else a name (UTF-8); the result is a code when
    // `toCode`, else a name (UTF-8). No match: "en" / "English".
    std::string GetSupportLanguage(const std::string& value, int fromCode, int toCode);
    // Writes the code under "Language" of "ClientConfig.ini".
    void SaveLanguageConfig(const std::string& code);
    // Makes the code current and loads its language file.
    void ResetLanguage(const std::string& code);
    std::string GetCurrentLanguageCode() const { return m_strCurrentCode; }
    // The current language's own name (UTF-8).
    std::string GetCurrentLanguage() const { return m_strCurrentName; }
    // The code the operator's services expect: "zh" for "cn", else the code.
    std::string GetCurrentLanguageJOVCode() const;
    // The position of a language in the settings window's list; 255 for
    // any other text.
    int GetLanguageUiIndex(const std::wstring& name) const;

private:
    LanguageManager();
    std::string GetSystemLanguageCode();
    DuiLib::CDuiString GetLanguageFilePath(const std::string& code) const;
    DuiLib::CDuiString StringToDuiString(const std::string& text) const;

    std::string m_strCurrentCode;
    std::string m_strCurrentName;
    std::map<std::wstring, std::string> m_languages;
};
