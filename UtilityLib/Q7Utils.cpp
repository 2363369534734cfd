#include "Q7Utils.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "Q7ConfigUtils.h"

#include <WinReg.h>
#include <WinUser.h>
#include <windows.h>

#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Q7Config {

namespace {

std::mutex g_clientIdMutex;
std::string g_clientId;

// Lower-case hex of the digest of `text`; empty when the digest fails.
std::string HexDigest(const EVP_MD* md, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

// Serialises the first fill of the client id between the processes of the
// user, so that two programs started at once on a machine without a GUID
// agree on one id instead of each writing its own.
class ClientIdFileLock {
public:
    ClientIdFileLock() {
        m_handle = ::CreateMutexW(nullptr, FALSE, L"Local\\JOVMiniClientSharedConf");
        if (m_handle == nullptr) return;
        DWORD result = ::WaitForSingleObject(m_handle, 10000);
        m_owned = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ~ClientIdFileLock() {
        if (m_owned) ::ReleaseMutex(m_handle);
        if (m_handle != nullptr) ::CloseHandle(m_handle);
    }
    ClientIdFileLock(const ClientIdFileLock&) = delete;
    ClientIdFileLock& operator=(const ClientIdFileLock&) = delete;

private:
    HANDLE m_handle = nullptr;
    bool m_owned = false;
};

// A new random UUID in its usual text form (lower case, with dashes).
std::string NewUuidText() {
    uuid_t uuid;
    uuid_generate(uuid);
    char text[37] = {0};
    uuid_unparse_lower(uuid, text);
    return text;
}

}  // namespace

std::string Q7Utils::GetClientId() {
    // One caller computes the id; racing callers wait and get the same one.
    std::lock_guard<std::mutex> lock(g_clientIdMutex);
    if (!g_clientId.empty()) {
        std::printf("Using cached ClientId: %s\n", g_clientId.c_str());
        return g_clientId;
    }

    ClientIdFileLock fileLock;
    nlohmann::json config = Q7ConfigUtils::ReadConfigJson();
    // A root that is not an object, or a "ClientId" that is not a string,
    // counts as a missing id.
    if (!config.is_object()) config = Q7ConfigUtils::DefaultConfigJson();
    auto found = config.find(Q7ConfigUtils::kClientIdKey);
    if (found != config.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
        g_clientId = found->get<std::string>();
        std::printf("Read ClientId :%s\n", g_clientId.c_str());
        return g_clientId;
    }

    std::string id = MachineGUID();
    if (id.empty()) {
        std::printf("MachineGUID is empty, try uuid ...\n");
        id = NewUuidText();
        std::printf("Random UUID Reuslt:%s\n", id.c_str());
    }
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());

    g_clientId = id;
    config[Q7ConfigUtils::kClientIdKey] = id;
    Q7ConfigUtils::WriteCofnigJson(config, true);
    std::printf("Init ClientId :%s\n", id.c_str());
    return id;
}

void Q7Utils::ResetClientIdCacheForTesting() {
    std::lock_guard<std::mutex> lock(g_clientIdMutex);
    g_clientId.clear();
}

std::string Q7Utils::GenerateSignature(const std::map<std::string, std::string>& params) {
    // Every request that carries the user's token is signed: this is the one
    // place that keeps them all in while the settings are not to be trusted.
    if (!CSettings::Usable()) {
        throw std::runtime_error(std::string(CSettings::kFileName) +
                                 " cannot be used: no signed request is sent until it is fixed");
    }
    // std::string keys order by unsigned byte value, as the web API expects.
    std::string text;
    for (const auto& [key, value] : params) {
        text += key;
        text += '=';
        text += value;
        text += '&';
    }
    text += CSettings::Get("SignSecret");
    return sha256(text);
}

std::string Q7Utils::GenerateSignatureW(const std::map<std::wstring, std::wstring>& params) {
    // Proper UTF-8 (one sequence per code point, also beyond the Basic
    // Multilingual Plane): the bytes the form carries are the bytes signed.
    std::map<std::string, std::string> narrow;
    for (const auto& [key, value] : params) {
        narrow.insert_or_assign(CCharacterConversion::GetUtf8FromeUnicode(key),
                                CCharacterConversion::GetUtf8FromeUnicode(value));
    }
    return GenerateSignature(narrow);
}

std::string Q7Utils::EncryptMD5(const std::string& text) { return HexDigest(EVP_md5(), text); }

std::string Q7Utils::sha256(const std::string& text) { return HexDigest(EVP_sha256(), text); }

bool Q7Utils::Is64BitWindows() {
    // Native processes here: never a 32-bit process under WOW64.
    return false;
}

std::string Q7Utils::MachineGUID() {
    // This build is a native 64-bit process, so it reads the machine's own
    // (64-bit) view, as a WOW64 process would ask for explicitly.
    const bool view64 = Is64BitWindows() || sizeof(void*) == 8;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                        KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &key) != ERROR_SUCCESS) {
        std::printf(view64 ? "Failed to open registry key x64\n" : "Failed to open registry key x86\n");
        return {};
    }
    std::string result;
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
        std::printf("Failed to query value size\n");
    } else if (type != REG_SZ) {
        std::printf("Incorrect registry value type\n");
    } else {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        if (::RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                               &size) != ERROR_SUCCESS) {
            std::printf("Failed to read registry value\n");
        } else {
            result = CCharacterConversion::GetUtf8FromeUnicode(std::wstring(buffer.data()));
        }
    }
    ::RegCloseKey(key);
    return result;
}

void Q7Utils::GetDesktopResolution(int& width, int& height) {
    // The desktop window starts at (0, 0): its right and bottom edges are
    // the screen's size.
    width = ::GetSystemMetrics(SM_CXSCREEN);
    height = ::GetSystemMetrics(SM_CYSCREEN);
}

}  // namespace Q7Config
