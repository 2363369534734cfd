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
    bool usable = true;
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

bool IsUtf8(const std::string& text) {
    if (text.empty()) return true;
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                 0) > 0;
}

// What was wrong with the file: notices (line numbers only, values may be
// secrets), and the refusal of a file that is no UTF-8 text at all.
struct LoadReport {
    std::vector<std::string> notices;
    std::string refusal;
};

// Why `content` cannot be read as UTF-8 text lines at all; empty when it can.
// NUL bytes mean a binary file or UTF-16/UTF-32 text; a UTF-16 byte-order
// mark means the latter even where no NUL happens to show.
std::string NotText(const std::string& content, const std::vector<std::string>& lines) {
    if (content.find('\0') != std::string::npos) return "it holds NUL bytes (a binary file, or UTF-16 text)";
    if (content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0) {
        return "it is UTF-16 text";
    }
    bool anyText = false;
    bool anyOther = false;
    for (const std::string& line : lines) {
        if (Trim(line).empty()) continue;
        (IsUtf8(line) ? anyText : anyOther) = true;
    }
    if (anyOther && !anyText) return "none of its lines is UTF-8 text";
    return {};
}

// Fills `values` with the defaults and the settings file of `folder`.
LoadReport Load(const std::wstring& folder, std::map<std::string, std::string>& values) {
    values.clear();
    for (const auto& entry : JOVSettingsDefaults::kEntries) values[entry.key] = entry.value;

    LoadReport report;
    if (folder.empty()) {
        report.notices.emplace_back("the program folder is unknown; built-in settings are used");
        return report;
    }
    std::wstring widePath = folder;
    if (widePath.back() != L'/' && widePath.back() != L'\\') widePath += L'/';
    widePath += CCharacterConversion::GetUnicodeFromeUtf8(CSettings::kFileName);
    std::string path = CCharacterConversion::GetUtf8FromeUnicode(widePath);
    HANDLE file = ::CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return report;  // the defaults stand
        report.refusal = path + " cannot be read";
        return report;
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
        report.refusal = path + " cannot be read";
        return report;
    }
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);  // UTF-8 BOM
    const std::string notText = NotText(content, lines);
    if (!notText.empty()) {
        report.refusal = path + " cannot be read as text: " + notText;
        return report;
    }
    // One bad line costs that line only.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = path + " line " + std::to_string(i + 1);
        if (!IsUtf8(lines[i])) {
            report.notices.push_back(where + " is not UTF-8 text; ignored");
            continue;
        }
        std::string text = Trim(lines[i]);
        if (text.empty() || text[0] == '#') continue;
        size_t eq = text.find('=');
        std::string key = eq == std::string::npos ? std::string() : Trim(text.substr(0, eq));
        if (key.empty()) {
            report.notices.push_back(where + " is not \"key=value\"; ignored");
            continue;
        }
        values[key] = Trim(text.substr(eq + 1));
    }
    return report;
}

// Reads the store anew; what to report comes back, to be logged once the
// store is unlocked.
LoadReport ReloadLocked(Store& store) {
    const unsigned generation = FileOps::ProgramFolderGeneration();
    LoadReport report = Load(FileOps::GetCurrentDir(), store.values);
    store.loaded = true;
    store.folderGeneration = generation;
    store.usable = report.refusal.empty();
    return report;
}

// Also when the program folder was named anew since the last read.
LoadReport EnsureLoadedLocked(Store& store) {
    if (store.loaded && store.folderGeneration == FileOps::ProgramFolderGeneration()) return {};
    return ReloadLocked(store);
}

void Report(const LoadReport& report) {
    for (const auto& notice : report.notices) LOG_WARN(CLogger::getOutPutMsg("{}"), "CSettings", notice);
    if (!report.refusal.empty()) {
        LOG_ERROR(CLogger::getOutPutMsg("{}; the file is not used, and no signed request is sent until it is fixed"),
                  "CSettings", report.refusal);
    }
}

}  // namespace

std::string CSettings::Get(const std::string& key) {
    Store& store = TheStore();
    LoadReport report;
    std::string value;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        report = EnsureLoadedLocked(store);
        auto it = store.values.find(key);
        if (it != store.values.end()) value = it->second;
    }
    Report(report);  // the logger reads settings itself: never under the lock
    return value;
}

std::wstring CSettings::GetW(const std::wstring& key) {
    return CCharacterConversion::GetUnicodeFromeUtf8(Get(CCharacterConversion::GetUtf8FromeUnicode(key)));
}

bool CSettings::Usable() {
    Store& store = TheStore();
    LoadReport report;
    bool usable;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        report = EnsureLoadedLocked(store);
        usable = store.usable;
    }
    Report(report);
    return usable;
}

void CSettings::Reload() {
    Store& store = TheStore();
    LoadReport report;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        report = ReloadLocked(store);
    }
    Report(report);
}
