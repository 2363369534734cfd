/*
 * Judges and shortens addresses by their text alone: prefix, characters and host for the one,
 * secret markers for the other.
 */
#include "GamesMainWindow/MainWindowText.h"

#include "CCharacterConversion.h"
#include "JsonCppText.h"
#include "NoCase.h"

#include <jsoncpp/json/json.h>

#include <algorithm>

namespace Browser {

bool IsWebAddress(const std::string& url) {
    size_t rest;
    if (jov::text::StartsWithNoCase(url, "http://"))
        rest = 7;
    else if (jov::text::StartsWithNoCase(url, "https://"))
        rest = 8;
    else
        return false;
    // Read as unsigned, UTF-8 bytes from 0x80 up pass; as signed chars they could be negative and
    // fail.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F) return false;
    const size_t end = url.find_first_of("/?#", rest);
    std::string authority = url.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) authority.erase(colon);
    return !authority.empty() && authority != "." && authority.find('\\') == std::string::npos;
}

std::string LoggableAddress(const std::string& url) {
    // Offsets found in this copy cut the original, so lowering must keep the length.
    const std::string lower = jov::text::ToLowerAscii(url);
    size_t cut = std::string::npos;
    for (const char* secret : {"token=", "auth=", "login_param=", "cookie"}) {
        const size_t at = lower.find(secret);
        if (at != std::string::npos) cut = std::min(cut, at);
    }
    return cut == std::string::npos ? url : url.substr(0, cut);
}

}  // namespace Browser
