#include "LanguageManager.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "ClientConfigManager.h"

#include <UIlib.h>
#include <windows.h>

LanguageManager& LanguageManager::GetInstance() {
    static LanguageManager instance;
    return instance;
}

LanguageManager::LanguageManager()
    : m_strCurrentCode("en"),
      m_strCurrentName("English"),
      m_languages{
          {L"Deutsch", "de"},  {L"English", "en"},    {L"español", "es"}, {L"français", "fr"},
          {L"polski", "pl"},   {L"português", "pt"}, {L"简体中文", "cn"},
      } {}

LanguageManager::LanguageManager(const LanguageManager& other) = default;
LanguageManager& LanguageManager::operator=(const LanguageManager& other) = default;
LanguageManager::~LanguageManager() = default;

void LanguageManager::Init() {
    std::string code = ClientConfigManager::GetInstance().ReadConfig(std::string("Language"), std::string());
    if (code.empty()) {
        code = GetSystemLanguageCode();
        LOG_INFO(CLogger::getOutPutMsg("无本地配置，系统语言:{}"), "LanguageManager", code);
    }
    code = GetSupportLanguage(code, 1, 1);
    SaveLanguageConfig(code);
    ResetLanguage(code);
}

std::string LanguageManager::GetSystemLanguageCode() {
    const LANGID id = GetUserDefaultUILanguage();
    wchar_t language[85] = {};
    if (GetLocaleInfoW(id, LOCALE_SISO639LANGNAME, language, 85) == 0) {
        LOG_WARN(CLogger::getOutPutMsg("LANGID转字符失败，设置默认en"), "LanguageManager");
        return "en";
    }
    wchar_t country[85] = {};
    if (GetLocaleInfoW(id, LOCALE_SISO3166CTRYNAME, country, 85) == 0) country[0] = L'\0';
    const std::string languageName = CCharacterConversion::GetUtf8FromeUnicode(language);
    const std::string countryName = CCharacterConversion::GetUtf8FromeUnicode(country);
    LOG_INFO(CLogger::getOutPutMsg("系统当前语言:{},区域:{}"), "LanguageManager", languageName, countryName);
    if (languageName == "zh") return countryName == "CN" ? "cn" : "tc";
    return languageName;
}

std::string LanguageManager::GetSupportLanguage(const std::string& value, int fromCode, int toCode) {
    for (const auto& [name, code] : m_languages) {
        std::string key = fromCode ? code : CCharacterConversion::GetUtf8FromeUnicode(name);
        if (key == value) return toCode ? code : CCharacterConversion::GetUtf8FromeUnicode(name);
    }
    std::string fallback = toCode ? "en" : "English";
    LOG_WARN(CLogger::getOutPutMsg("未找到匹配语言:{}，返回默认:{}"), "LanguageManager", value, fallback);
    return fallback;
}

void LanguageManager::SaveLanguageConfig(const std::string& code) {
    ClientConfigManager::GetInstance().SaveConfig(std::string("Language"), code);
}

void LanguageManager::ResetLanguage(const std::string& code) {
    m_strCurrentCode = code;
    m_strCurrentName = GetSupportLanguage(code, 1, 0);
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    resources.SetLanguage(StringToDuiString(code));
    resources.LoadLanguage(GetLanguageFilePath(code));
}

std::string LanguageManager::GetCurrentLanguageJOVCode() const {
    return m_strCurrentCode == "cn" ? std::string("zh") : m_strCurrentCode;
}

int LanguageManager::GetLanguageUiIndex(const std::wstring& name) const {
    static const std::map<std::wstring, int> kIndexes = {
        {L"English", 4}, {L"Deutsch", 5}, {L"français", 6}, {L"español", 7},
        {L"português", 9}, {L"polski", 11}, {L"简体中文", 12},
    };
    auto it = kIndexes.find(name);
    return it == kIndexes.end() ? 255 : it->second;
}

DuiLib::CDuiString LanguageManager::GetLanguageFilePath(const std::string& code) const {
    return StringToDuiString("Language\\lan_" + code + ".xml");
}

DuiLib::CDuiString LanguageManager::StringToDuiString(const std::string& text) const {
    return DuiLib::CDuiString(CCharacterConversion::GetUnicodeFromeUtf8(text));
}
