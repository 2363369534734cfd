#include "CWebInternet.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"

#include <WinBase.h>
#include <wininet.h>

#include <jsoncpp/json/json.h>

#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kLoginCookieMembers[] = {"q7_uid",      "q7_nid",      "q7_name",   "q7_openid",
                                               "q7_open_flag", "q7_user_img", "q7_auth",   "q7_login_id",
                                               "in_client",   "q7_account",  "lg",        "is_new_client"};

// "<piece>;PATH=/;DOMAIN=<domain>;", as long as it needs to be.
std::wstring CookieText(std::wstring_view piece, const std::wstring& domain) {
    std::wstring text(piece);
    text += L";PATH=/;DOMAIN=";
    text += domain;
    text += L";";
    return text;
}

bool HasLoginPrefix(std::wstring_view piece) {
    return piece.size() >= 3 && (piece[0] == L'q' || piece[0] == L'Q') && piece[1] == L'7' && piece[2] == L'_';
}

}  // namespace

CWebInternet::CWebInternet() {}
CWebInternet::~CWebInternet() {}
CWebInternet& CWebInternet::operator=(const CWebInternet&) { return *this; }

std::wstring CWebInternet::CookieDomain() { return CSettings::GetW(L"CookieDomain"); }

BOOL CWebInternet::GetCookie(LPCWSTR url, LPCWSTR /*name*/, std::wstring& out) {
    // Another thread may add a cookie between asking the size and reading, so
    // a read that no longer fits asks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        if (!InternetGetCookieExW(url, nullptr, nullptr, &size, INTERNET_COOKIE_HTTPONLY, nullptr)) return FALSE;
        std::vector<wchar_t> buffer(static_cast<size_t>(size) + 1, L'\0');
        DWORD room = size + 1;
        if (InternetGetCookieExW(url, nullptr, buffer.data(), &room, INTERNET_COOKIE_HTTPONLY, nullptr)) {
            out.assign(buffer.data());
            return TRUE;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    }
    return FALSE;
}

DWORD CWebInternet::GetCookieLength(LPCWSTR url, LPCWSTR /*name*/) {
    DWORD size = 0;
    if (!InternetGetCookieExW(url, nullptr, nullptr, &size, INTERNET_COOKIE_HTTPONLY, nullptr)) return 0;
    return size;
}

BOOL CWebInternet::SetCookie(LPCWSTR url, LPCWSTR name, LPCWSTR data) {
    return InternetSetCookieExW(url, name, data, 0, 0) != COOKIE_STATE_UNKNOWN ? TRUE : FALSE;
}

int CWebInternet::SetStrCookie(LPCWSTR url, LPCWSTR name, LPCWSTR text) {
    if (text == nullptr || *text == 0) return 0;
    const std::wstring domain = CookieDomain();
    std::wstring_view rest(text);
    size_t start = 0;
    while (start < rest.size()) {
        // A piece ends before the next ";" that is not its own first character.
        size_t end = rest.find(L';', start + 1);
        if (end == std::wstring_view::npos) end = rest.size();
        std::wstring_view piece = rest.substr(start, end - start);
        if (HasLoginPrefix(piece)) {
            std::wstring cookie = CookieText(piece, domain);
            InternetSetCookieExW(url, name, cookie.c_str(), 0, 0);
        }
        start = end + 1;
    }
    return 1;
}

int CWebInternet::SetJsonCookie(LPCWSTR url, LPCWSTR name, LPCWSTR json) {
    std::string utf8;
    if (json == nullptr || !CCharacterConversion::UnicodeToUtf8(json, utf8)) return 0;
    return ResponseCookie(url, name, utf8);
}

int CWebInternet::ResponseCookie(LPCWSTR url, LPCWSTR name, const std::string& json) {
    if (json.empty()) return 0;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return 0;
    } catch (const std::exception&) {
        return 0;   // jsoncpp throws on nesting deeper than its stack limit
    }
    // Anything but an object holds no login cookies and would make jsoncpp's
    // member look-ups throw.
    if (!root.isObject()) return 0;

    const std::wstring domain = CookieDomain();
    for (const char* member : kLoginCookieMembers) {
        const Json::Value* value = root.find(member, member + std::char_traits<char>::length(member));
        if (value == nullptr || value->isNull()) continue;
        std::string text;
        if (value->isString()) {
            text = value->asString();
        } else if (value->isBool()) {
            text = value->asBool() ? "true" : "false";
        } else {
            // Numbers, arrays and objects are no cookie values. Reading them
            // as text would throw into the web window that is about to
            // navigate and end the process, so they are skipped instead.
            continue;
        }
        // A ';' would end the value and let the rest add cookie attributes
        // (an expiry that keeps a session cookie on disk, Max-Age=0, Secure).
        // Such a value is skipped, as the store skips values with CR or LF.
        if (text.find(';') != std::string::npos) {
            LOG_WARN(CLogger::getOutPutMsg("skipped login cookie {}: its value holds ';'"), "CWebInternet", member);
            continue;
        }
        std::wstring wide;
        if (!CCharacterConversion::Utf8ToUnicode(text, wide)) return 0;
        std::wstring cookie = CookieText(CCharacterConversion::GetUnicodeFromeUtf8(member) + L"=" + wide, domain);
        // A cookie the store refuses is skipped.
        InternetSetCookieExW(url, name, cookie.c_str(), 0, 0);
    }
    return 1;
}
