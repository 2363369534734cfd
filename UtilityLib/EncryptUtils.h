// Encryption of short texts kept on the user's disk (the remembered password
// and login token), bound to this machine: a stored file copied to another
// machine does not decrypt there.
//
// AES-128-CBC with PKCS#7 padding and a fixed IV; the cipher text is one line
// of standard Base64. The key is the MD5 of a fixed prefix followed by the
// machine's identity (the machine id, which every user can read, else the
// board's product UUID), derived once per process by the first Instance
// call. The prefix, the IV and the key of last resort are settings
// ("LocalEncryptionPrefix", "LocalEncryptionIV",
// "LocalEncryptionDefaultKey"); texts only decrypt with the same values.
//
// Key material is never logged. When no key could be derived (the UUID read
// timed out, a setting is malformed) Encrypt and Decrypt refuse: they return
// an empty text rather than use a key that a later process would not have.
#pragma once

#include "UtilityExport.h"

#include <WinDef.h>

#include <string>
#include <vector>

namespace JOVUtils {

class UTILITY_API EncryptUtils {
public:
    // The process's single instance; the first call derives the key on the
    // calling thread (it reads the machine's UUID, waiting for it at most
    // kUuidReadTimeoutMs).
    static EncryptUtils& Instance();

    EncryptUtils(const EncryptUtils& other);
    EncryptUtils(EncryptUtils&& other) noexcept;
    ~EncryptUtils();
    EncryptUtils& operator=(const EncryptUtils&) = delete;
    EncryptUtils& operator=(EncryptUtils&&) = delete;

    // `plain` as UTF-8 bytes (any length) -> Base64 cipher text; empty on
    // failure. Texts of up to 255 bytes give at most 256 cipher bytes.
    std::string Encrypt(const std::string& plain);
    // Base64 cipher text (line breaks and blanks tolerated) -> the plain text
    // up to its first zero byte; empty on failure (not Base64, another key,
    // damaged text).
    std::string Decrypt(const std::string& cipher);

    // Where the machine's identity is read from, in order: the first
    // source that can be read and holds text wins.
    static std::vector<std::wstring> ProductUUIDSources();
    static constexpr DWORD kUuidReadTimeoutMs = 3000;

    // The UUID as the key derivation reads it from `sources` (whole content,
    // blanks, tabs, CR and LF dropped), waiting at most `timeoutMs`;
    // *timedOut tells a time-out from "nothing readable". For tests.
    static std::string ReadProductUUIDForTesting(const std::vector<std::wstring>& sources, DWORD timeoutMs,
                                                 bool* timedOut);

private:
    EncryptUtils();

    void GenSecretKey();
    // Empty when nothing could be read; *timedOut set when the read did not
    // finish in time.
    std::string GetSystemProductUUID(bool* timedOut);
    std::string GetMachineGUID();

    std::string prefix;
    unsigned char iv[16];
    int keyLength;
    std::string defaultKey;
    unsigned char key[16];
    bool keyReady = false;  // key and iv hold usable values
};

}  // namespace JOVUtils
