// Machine identity, client id and request signing.
//
// Every signed request to the operator's web API carries "clientId" (from
// GetClientId) and "sign" (GenerateSignature / GenerateSignatureW over the
// request's parameter map). The signature is the lower-case hex SHA-256 of
// every parameter in key order as key "=" value "&", followed by the signing
// secret (setting "SignSecret"). Nothing is URL-encoded; wide text is signed
// as its UTF-8 bytes.
//
// The client id is kept in "SharedConf" (a JSON object, member "ClientId")
// in the folder "JOVMiniClient" of the user's local application-data folder,
// so every program of the suite sends the same id. It is the machine GUID or,
// without one, a new UUID, with the dashes removed; it is computed once per
// process (the first of several racing callers computes it, the others wait
// for it) and the file is replaced atomically, keeping its other members.
#pragma once

#include "UtilityExport.h"

#include <map>
#include <string>

namespace JOVUtils {
class EncryptUtils;
}

namespace Q7Config {

class UTILITY_API Q7Utils {
public:
    // The client id (narrow ASCII text); empty only when neither a machine
    // GUID nor a UUID could be had.
    static std::string GetClientId();

    // 64 lower-case hex characters. Keys are walked in byte order. Throws
    // std::runtime_error while the settings file is refused
    // (CSettings::Usable): a request that cannot be signed is not sent, so
    // no login, token or report goes to the built-in addresses.
    static std::string GenerateSignature(const std::map<std::string, std::string>& params);
    // Keys and values converted to UTF-8 first (a later key converting to
    // the same bytes replaces the earlier value).
    static std::string GenerateSignatureW(const std::map<std::wstring, std::wstring>& params);

    // 32 lower-case hex characters: MD5 of the bytes of `text`.
    static std::string EncryptMD5(const std::string& text);

    // The right and bottom edges of the desktop (its width and height).
    static void GetDesktopResolution(int& width, int& height);

    // Forgets the cached client id, so a test can start over as a new
    // process would.
    static void ResetClientIdCacheForTesting();

private:
    // The local string encryption keys on the machine GUID as well.
    friend class JOVUtils::EncryptUtils;
    static std::string MachineGUID();
    static std::string sha256(const std::string& text);
    static bool Is64BitWindows();
};

}  // namespace Q7Config
