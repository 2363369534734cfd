#include "CSettings.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"
#include "SettingsDefaults.h"

#include <windows.h>

#include <sstream>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Store {
    std::mutex mutex;
    bool loaded = false;
    unsigned folderGeneration = 0;  // of the program folder the values were read from
    std::map<std::string, std::string> values;
};

Store& TheStore() {
    static Store s_store;
    return s_store;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A settings file is UTF-8 text: a NUL byte or bytes that are not UTF-8 mean
// something else (a binary file, or another encoding such as UTF-16) that
// would otherwise read as one long, meaningless line.
bool IsText(const std::string& content) {
    if (content.empty()) return true;
    if (content.find('\0') != std::string::npos) return false;
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, content.data(), static_cast<int>(content.size()),
                                 nullptr, 0) > 0;
}

// Fills `values` with the defaults and the settings file of `folder`.
// Returns what was wrong with the file (line numbers only: values may be
// secrets), to be logged once the store is unlocked.
std::vector<std::string> Load(const std::wstring& folder, std::map<std::string, std::string>& values) {
    values.clear();
    for (const auto& entry : JOVSettingsDefaults::kEntries) values[entry.key] = entry.value;

    std::vector<std::string> notices;
    if (folder.empty()) {
        notices.emplace_back("the program folder is unknown; built-in settings are used");
        return notices;
    }
    std::wstring widePath = folder;
    if (widePath.back() != L'/' && widePath.back() != L'\\') widePath += L'/';
    widePath += CCharacterConversion::GetUnicodeFromeUtf8(CSettings::kFileName);
    std::string path = CCharacterConversion::GetUtf8FromeUnicode(widePath);
    HANDLE file = ::CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return notices;  // the defaults stand
        notices.push_back(path + " cannot be read; built-in settings are used");
        return notices;
    }
    // Only a plain file is read (a pipe or device could block or never end).
    BY_HANDLE_FILE_INFORMATION info{};
    bool readable = ::GetFileInformationByHandle(file, &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    std::string content;
    char buffer[8192];
    DWORD got = 0;
    while (readable && (readable = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0)
        content.append(buffer, got);
    ::CloseHandle(file);
    if (!readable) {
        notices.push_back(path + " cannot be read; built-in settings are used");
        return notices;
    }
    if (!IsText(content)) {
        notices.push_back(path + " is not a text file; built-in settings are used");
        return notices;
    }
    std::istringstream in(content);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 BOM
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        size_t eq = text.find('=');
        std::string key = eq == std::string::npos ? std::string() : Trim(text.substr(0, eq));
        if (key.empty()) {
            notices.push_back(path + " line " + std::to_string(number) + " is not \"key=value\"; ignored");
            continue;
        }
        values[key] = Trim(text.substr(eq + 1));
    }
    return notices;
}

void Report(const std::vector<std::string>& notices) {
    for (const auto& notice : notices) LOG_WARN(CLogger::getOutPutMsg("{}"), "CSettings", notice);
}

}  // namespace

std::string CSettings::Get(const std::string& key) {
    Store& store = TheStore();
    std::vector<std::string> notices;
    std::string value;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        // Read again when the program folder was named anew.
        const unsigned generation = FileOps::ProgramFolderGeneration();
        if (!store.loaded || store.folderGeneration != generation) {
            notices = Load(FileOps::GetCurrentDir(), store.values);
            store.loaded = true;
            store.folderGeneration = generation;
        }
        auto it = store.values.find(key);
        if (it != store.values.end()) value = it->second;
    }
    Report(notices);  // the logger reads settings itself: never under the lock
    return value;
}

std::wstring CSettings::GetW(const std::wstring& key) {
    return CCharacterConversion::GetUnicodeFromeUtf8(Get(CCharacterConversion::GetUtf8FromeUnicode(key)));
}

void CSettings::Reload() {
    Store& store = TheStore();
    std::vector<std::string> notices;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        const unsigned generation = FileOps::ProgramFolderGeneration();
        notices = Load(FileOps::GetCurrentDir(), store.values);
        store.loaded = true;
        store.folderGeneration = generation;
    }
    Report(notices);
}
