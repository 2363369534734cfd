/*
 * Keeps a current language code with its display name and pushes the choice into DuiLib's shared
 * resource manager. Init takes a configured or system code, passes it through GetSupportLanguage
 * so that it is one from the table, and gives it to ResetLanguage, which loads the matching text
 * file. Names are held as wide text and codes as narrow text, with the UTF-8 helpers converting
 * between them. Until Init runs the object reports English, but no language file has been loaded
 * by it.
 */
#include "LanguageManager.h"

#include <UIlib.h>
#include <windows.h>

#ifdef JOV_SETUP_LANGUAGE
// The setup programs' revision: no suite library, no configuration writes,
// no log.
#define LANGUAGE_LOG_INFO(...) ((void)0)
// The arguments disappear in this build, so they are never evaluated and CLogger need not exist;
// keep side effects out of log calls.
#define LANGUAGE_LOG_WARN(...) ((void)0)
#else
#include "CLogger.h"
#include "ClientConfigManager.h"
#define LANGUAGE_LOG_INFO(...) LOG_INFO(__VA_ARGS__)
#define LANGUAGE_LOG_WARN(...) LOG_WARN(__VA_ARGS__)
#endif

namespace {

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted and the result holds only the text; a failed conversion gives an empty string.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

#ifdef JOV_SETUP_LANGUAGE
// "Language" of the "ClientConfig.ini" beside the setup program itself;
// empty when the file or the key is missing.
std::string SetupConfiguredLanguage() {
    wchar_t module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A return of MAX_PATH means the path was cut off, so it counts as a failure and the caller
    // falls back to the system language.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(module, length);
    size_t slash = path.find_last_of(L"/\\");
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"ClientConfig.ini";
    wchar_t value[256] = {};
    GetPrivateProfileStringW(L"CLIENT_CONFIG", L"Language", L"", value, 256, path.c_str());
    return Utf8(value);
}
#endif

}  // namespace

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

// A copy has its own code, name and table, but ResetLanguage on it still changes the one resource
// manager that the whole process shares.
LanguageManager::LanguageManager(const LanguageManager& other) = default;
LanguageManager& LanguageManager::operator=(const LanguageManager& other) = default;
LanguageManager::~LanguageManager() = default;

void LanguageManager::Init() {
#ifdef JOV_SETUP_LANGUAGE
    std::string code = SetupConfiguredLanguage();
    if (code.empty()) code = GetSystemLanguageCode();
    ResetLanguage(GetSupportLanguage(code, 1, 1));
#else
    std::string code = ClientConfigManager::GetInstance().ReadConfig(std::string("Language"), std::string());
    if (code.empty()) {
        code = GetSystemLanguageCode();
        LANGUAGE_LOG_INFO(CLogger::getOutPutMsg("无本地配置，系统语言:{}"), "LanguageManager", code);
    }
    // Only the player's own choice (the settings window) is written: a
    // language taken from the session stays unwritten, so the next session
    // in another language gets its own.
    ResetLanguage(GetSupportLanguage(code, 1, 1));
#endif
}

std::string LanguageManager::GetSystemLanguageCode() {
    const LANGID id = GetUserDefaultUILanguage();
    wchar_t language[85] = {};
    if (GetLocaleInfoW(id, LOCALE_SISO639LANGNAME, language, 85) == 0) {
        LANGUAGE_LOG_WARN(CLogger::getOutPutMsg("LANGID转字符失败，设置默认en"), "LanguageManager");
        return "en";
    }
    // A failed country lookup leaves the country empty, which the Chinese case below treats as any
    // country other than CN.
    wchar_t country[85] = {};
    if (GetLocaleInfoW(id, LOCALE_SISO3166CTRYNAME, country, 85) == 0) country[0] = L'\0';
    const std::string languageName = Utf8(language);
    const std::string countryName = Utf8(country);
    LANGUAGE_LOG_INFO(CLogger::getOutPutMsg("系统当前语言:{},区域:{}"), "LanguageManager", languageName, countryName);
    // The table knows Chinese only as "cn", so zh with CN gives "cn". Other regions give "tc",
    // which has no table entry: zh with TW ends up as "en" once Init has passed it through
    // GetSupportLanguage.
    if (languageName == "zh") return countryName == "CN" ? "cn" : "tc";
    return languageName;
}

std::string LanguageManager::GetSupportLanguage(const std::string& value, int fromCode, int toCode) {
    for (const auto& [name, code] : m_languages) {
        // The comparison is exact and case-sensitive: "de" to a name gives "Deutsch", while "DE"
        // falls through to the default.
        std::string key = fromCode ? code : Utf8(name);
        if (key == value) return toCode ? code : Utf8(name);
    }
    std::string fallback = toCode ? "en" : "English";
    LANGUAGE_LOG_WARN(CLogger::getOutPutMsg("未找到匹配语言:{}，返回默认:{}"), "LanguageManager", value, fallback);
    return fallback;
}

void LanguageManager::SaveLanguageConfig(const std::string& code) {
#ifndef JOV_SETUP_LANGUAGE
    ClientConfigManager::GetInstance().SaveConfig(std::string("Language"), code);
#else
    (void)code;  // the setup programs never change the client's choice
#endif
}

// The code is stored and used for the file name unchecked, so callers should pass one from
// GetSupportLanguage; only the name lookup falls back to English.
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
#ifdef JOV_SETUP_LANGUAGE
    (void)name;  // the setup programs have no language list
    return -1;
#else
    // The keys must match the names in m_languages exactly. The positions have gaps and follow the
    // window's list, not the table's order: Deutsch is 5, polski 11.
    static const std::map<std::wstring, int> kIndexes = {
        {L"English", 4}, {L"Deutsch", 5}, {L"français", 6}, {L"español", 7},
        {L"português", 9}, {L"polski", 11}, {L"简体中文", 12},
    };
    auto it = kIndexes.find(name);
    return it == kIndexes.end() ? 255 : it->second;
#endif
}

DuiLib::CDuiString LanguageManager::GetLanguageFilePath(const std::string& code) const {
#ifdef JOV_SETUP_LANGUAGE
    // At the top level of the setup program's own language archive.
    return StringToDuiString("lan_" + code + ".xml");
#else
    return StringToDuiString("Language\\lan_" + code + ".xml");
#endif
}

DuiLib::CDuiString LanguageManager::StringToDuiString(const std::string& text) const {
    return DuiLib::CDuiString(Wide(text).c_str());
}
