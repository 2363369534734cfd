#include "EncryptUtils.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "Q7Utils.h"
#include "utility.h"

#include <windows.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace JOVUtils {

namespace {

constexpr const char* kTag = "Q7Games";
constexpr DWORD kUuidMaxBytes = 10000;  // a UUID source is a few dozen bytes; more is not a UUID
constexpr DWORD kUuidChunk = 4096;

// Reads the whole content of one source (up to kUuidMaxBytes). False when it
// cannot be opened or read.
bool ReadWhole(const std::wstring& path, std::string& content) {
    content.clear();
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::vector<char> chunk(kUuidChunk);
    // A device or pipe may hand its content out in pieces: read to the end.
    while (content.size() < kUuidMaxBytes) {
        DWORD got = 0;
        const DWORD want = std::min<DWORD>(kUuidChunk, kUuidMaxBytes - static_cast<DWORD>(content.size()));
        if (!::ReadFile(file, chunk.data(), want, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        content.append(chunk.data(), got);
    }
    ::CloseHandle(file);
    return ok;
}

// The UUID text of a source's content: up to its first zero byte, with
// blanks, tabs, CR and LF dropped.
std::string CleanUuid(const std::string& content) {
    std::string text;
    for (char c : content) {
        if (c == '\0') break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        text.push_back(c);
    }
    return text;
}

// What the reading thread and the waiting caller share. The caller may give
// up waiting; the thread then finishes alone and the last owner frees this.
struct UuidRead {
    std::vector<std::wstring> sources;
    std::mutex mutex;
    std::string uuid;
};

DWORD WINAPI UuidReadThread(LPVOID param) {
    std::unique_ptr<std::shared_ptr<UuidRead>> owner(static_cast<std::shared_ptr<UuidRead>*>(param));
    const std::shared_ptr<UuidRead>& read = *owner;
    std::string uuid;
    for (const auto& source : read->sources) {
        std::string content;
        if (!ReadWhole(source, content)) continue;
        uuid = CleanUuid(content);
        if (!uuid.empty()) break;
    }
    std::lock_guard lock(read->mutex);
    read->uuid = uuid;
    return 0;
}

std::string ReadProductUUID(const std::vector<std::wstring>& sources, DWORD timeoutMs, bool* timedOut) {
    if (timedOut) *timedOut = false;
    auto read = std::make_shared<UuidRead>();
    read->sources = sources;
    auto* param = new std::shared_ptr<UuidRead>(read);
    HANDLE thread = ::CreateThread(nullptr, 0, UuidReadThread, param, 0, nullptr);
    if (!thread) {
        delete param;
        if (timedOut) *timedOut = true;  // could not read: the same as no answer in time
        return {};
    }
    // A source that never answers (a stalled device) must not hold the
    // caller, usually the UI thread; the reader is left to end by itself.
    const DWORD wait = ::WaitForSingleObject(thread, timeoutMs);
    ::CloseHandle(thread);
    if (wait != WAIT_OBJECT_0) {
        if (timedOut) *timedOut = true;
        return {};
    }
    std::lock_guard lock(read->mutex);
    return read->uuid;
}

}  // namespace

EncryptUtils& EncryptUtils::Instance() {
    static EncryptUtils s_instance;
    return s_instance;
}

EncryptUtils::EncryptUtils() : keyLength(16) {
    std::memset(iv, 0, sizeof iv);
    std::memset(key, 0, sizeof key);
    prefix = CSettings::Get("LocalEncryptionPrefix");
    defaultKey = CSettings::Get("LocalEncryptionDefaultKey");
    if (!utility::HexToBytes(CSettings::Get("LocalEncryptionIV"), iv, sizeof iv)) {
        LOG_ERROR(CLogger::getOutPutMsg("The setting LocalEncryptionIV is not 32 hexadecimal characters; "
                                        "local encryption is off."),
                  kTag);
        return;
    }
    GenSecretKey();
}

EncryptUtils::EncryptUtils(const EncryptUtils& other)
    : prefix(other.prefix), keyLength(other.keyLength), defaultKey(other.defaultKey), keyReady(other.keyReady) {
    std::memcpy(iv, other.iv, sizeof iv);
    std::memcpy(key, other.key, sizeof key);
}

EncryptUtils::EncryptUtils(EncryptUtils&& other) noexcept : EncryptUtils(static_cast<const EncryptUtils&>(other)) {}

EncryptUtils::~EncryptUtils() {
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
}

std::vector<std::wstring> EncryptUtils::ProductUUIDSources() {
    // The installation's machine id first: every user can read it, so a
    // process run as root and the user's own processes derive one key. The
    // board's UUID (root only on most systems) is the fallback for a system
    // without a machine id.
    return {L"/etc/machine-id", L"/sys/class/dmi/id/product_uuid"};
}

std::string EncryptUtils::ReadProductUUIDForTesting(const std::vector<std::wstring>& sources, DWORD timeoutMs,
                                                     bool* timedOut) {
    return ReadProductUUID(sources, timeoutMs, timedOut);
}

void EncryptUtils::GenSecretKey() {
    keyReady = false;
    try {
        bool timedOut = false;
        const std::string uuid = GetSystemProductUUID(&timedOut);
        if (timedOut) {
            // Another process would read the UUID and get another key: refuse
            // rather than store texts that no later process can read.
            LOG_ERROR(CLogger::getOutPutMsg("The product UUID was not read in time; local encryption is off."),
                      kTag);
            return;
        }
        std::string keyText = Q7Config::Q7Utils::EncryptMD5(prefix + uuid);
        LOG_DEBUG(CLogger::getOutPutMsg("Use CSP UUID as secret key."), kTag);
        if (keyText.empty()) {
            keyText = Q7Config::Q7Utils::EncryptMD5(prefix + GetMachineGUID());
            LOG_DEBUG(CLogger::getOutPutMsg("Use GUID as secret key."), kTag);
        }
        if (keyText.empty()) {
            keyText = defaultKey;
            LOG_DEBUG(CLogger::getOutPutMsg("Use default key as secret key."), kTag);
        }
        keyReady = utility::HexToBytes(keyText, key, static_cast<size_t>(keyLength));
        OPENSSL_cleanse(keyText.data(), keyText.size());
        if (!keyReady) {
            std::memset(key, 0, sizeof key);
            LOG_ERROR(CLogger::getOutPutMsg("No usable secret key; local encryption is off."), kTag);
        }
    } catch (const std::exception& e) {
        keyReady = false;
        LOG_ERROR(CLogger::getOutPutMsg("Generate secret key exception: {}"), kTag, e.what());
    }
}

std::string EncryptUtils::GetSystemProductUUID(bool* timedOut) {
    LOG_DEBUG(CLogger::getOutPutMsg("GetSystemProductUUID start."), kTag);
    LOG_DEBUG(CLogger::getOutPutMsg("GetSystemProductUUID cmd start."), kTag);
    std::string uuid = ReadProductUUID(ProductUUIDSources(), kUuidReadTimeoutMs, timedOut);
    LOG_DEBUG(CLogger::getOutPutMsg("GetSystemProductUUID end."), kTag);
    return uuid;
}

std::string EncryptUtils::GetMachineGUID() { return Q7Config::Q7Utils::MachineGUID(); }

std::string EncryptUtils::Encrypt(const std::string& plain) {
    try {
        if (!keyReady) {
            LOG_ERROR(CLogger::getOutPutMsg("Encrypt refused: no secret key."), kTag);
            return {};
        }
        if (plain.size() > static_cast<size_t>(INT_MAX - 32)) return {};
        const int length = static_cast<int>(plain.size());
        // Sized for the text, so no length can overrun it.
        std::vector<unsigned char> cipher(static_cast<size_t>(utility::aes_encrypt_size(length)));
        int cipherLength = 0;
        if (!utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), length, key, iv,
                                  cipher.data(), &cipherLength)) {
            return {};
        }
        std::unique_ptr<char, decltype(&std::free)> text(
            utility::Base64Encode(cipher.data(), static_cast<unsigned long>(cipherLength)), &std::free);
        return text ? std::string(text.get()) : std::string();
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("Encrypt exception: {}"), kTag, e.what());
        return {};
    }
}

std::string EncryptUtils::Decrypt(const std::string& cipher) {
    try {
        if (!keyReady) {
            LOG_ERROR(CLogger::getOutPutMsg("Decrypt refused: no secret key."), kTag);
            return {};
        }
        auto [bytes, length] = utility::Base64Decode(cipher.c_str());
        std::unique_ptr<unsigned char, decltype(&std::free)> decoded(bytes, &std::free);
        if (!decoded || length > static_cast<unsigned long>(INT_MAX)) return {};
        std::vector<unsigned char> plain(length + 1, 0);
        int plainLength = 0;
        std::string result;
        if (utility::aes_decrypt(decoded.get(), static_cast<int>(length), key, iv, plain.data(), &plainLength)) {
            const auto* begin = reinterpret_cast<const char*>(plain.data());
            result.assign(begin, strnlen(begin, static_cast<size_t>(plainLength)));
        }
        OPENSSL_cleanse(plain.data(), plain.size());
        return result;
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("Decrypt exception: {}"), kTag, e.what());
        return {};
    }
}

}  // namespace JOVUtils
