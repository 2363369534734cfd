#include "Q7ConfigUtils.h"

#include "AtomicReplace.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"

#include <ShlObj.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace Q7Config {

namespace {

std::wstring Wide(const std::string& utf8) { return CCharacterConversion::GetUnicodeFromeUtf8(utf8); }
std::string Narrow(const std::wstring& wide) { return CCharacterConversion::GetUtf8FromeUnicode(wide); }

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string& content) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    content.clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) {
        content.append(buffer, got);
    }
    ::CloseHandle(file);
    return ok;
}

}  // namespace

std::string Q7ConfigUtils::GetMiniClientDir() {
    PWSTR known = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &known);
    std::wstring base = (SUCCEEDED(hr) && known != nullptr) ? std::wstring(known) : std::wstring();
    ::CoTaskMemFree(known);
    if (base.empty()) {
        std::printf("无法获取AppData\\Local路径\n");
        // This platform has no system drive to fall back on: without the
        // folder the id is still handed out, only not kept.
        return {};
    }
    if (base.back() != L'/' && base.back() != L'\\') base += L'/';
    std::wstring folder = base + Wide(kFolderName);
    // The client id is the user's: the folder is private, also one made
    // before this rule.
    if (!FileOps::MakeSurePrivateDirExist((folder + L"/").c_str())) {
        std::printf("无法创建文件夹\n");
        return {};
    }
    return Narrow(folder);
}

std::string Q7ConfigUtils::GetSharedConfPath() {
    std::string folder = GetMiniClientDir();
    if (folder.empty()) return {};
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + kSharedConfName;
}

std::string Q7ConfigUtils::GetAppConfPath() {
    std::string folder = GetMiniClientDir();
    if (folder.empty()) return {};
    std::string q7 = folder + "/Q7";
    std::wstring wideQ7 = Wide(q7);
    if (!FileOps::MakeSurePrivateDirExist((wideQ7 + L"/").c_str())) {
        std::printf("Cant Create Path:%s\n", q7.c_str());
        q7 = folder;
    }
    return q7 + "/AppConf";
}

nlohmann::json Q7ConfigUtils::DefaultConfigJson() {
    nlohmann::json json = nlohmann::json::object();
    json[kClientIdKey] = "";
    return json;
}

nlohmann::json Q7ConfigUtils::ReadConfigJson() {
    const std::string path = GetSharedConfPath();
    LOG_DEBUG(CLogger::getOutPutMsg("读clientid配置path={}"), "Q7Games", path);
    if (path.empty()) return DefaultConfigJson();
    std::string content;
    if (!ReadWholeFile(Wide(path), content)) return DefaultConfigJson();
    FileOps::MakePrivate(Wide(path).c_str());  // a file written before files were private
    nlohmann::json json = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return DefaultConfigJson();
    return json;
}

bool Q7ConfigUtils::WriteCofnigJson(const nlohmann::json& json, bool shared) {
    const std::string path = shared ? GetSharedConfPath() : GetAppConfPath();
    LOG_DEBUG(CLogger::getOutPutMsg("写入clientid配置path={}"), "Q7Games", path);
    if (path.empty()) return false;
    std::string text;
    try {
        // Compact; invalid UTF-8 in a member read from the file is replaced
        // rather than failing the whole write.
        text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return false;
    }
    return jovfiles::ReplaceFileContent(Wide(path), text);
}

}  // namespace Q7Config
