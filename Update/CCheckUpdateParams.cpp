/*
 * Turns the web API's JSON reply into four plain fields. The constructor hands the text to
 * ResponseAnalyze, which reads the outer members and passes "data" on to ResponseData for the
 * version and the address. Each field keeps its default until its value has been accepted, so a
 * reply that is cut short or holds unusable text leaves the rest empty.
 */
#include "CCheckUpdateParams.h"

#include "CCharacterConversion.h"

#include <jsoncpp/json/json.h>

#include <cstring>
#include <memory>

namespace {

// UTF-8 to wide; false when the text is not UTF-8.
bool Widen(const std::string& utf8, std::wstring& out) {
    std::wstring wide;
    // An empty text counts as valid whatever the converter returns for it; only a text with
    // content can fail.
    if (!CCharacterConversion::Utf8ToUnicode(utf8, wide) && !utf8.empty()) return false;
    out = wide;
    return true;
}

}  // namespace

CCheckUpdateParams::CCheckUpdateParams(const char* json) { ResponseAnalyze(json); }

CCheckUpdateParams::~CCheckUpdateParams() = default;

bool CCheckUpdateParams::IsPlainVersion(const std::wstring& text) {
    // "1.0.4" passes. "1..2" and "1.2." fail on an empty part, "1.2.3.4.5" on the fifth. Nine
    // digits at most keep each part, up to 999999999, within a 32-bit int.
    int parts = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find(L'.', start);
        std::wstring part = text.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
        if (part.empty() || part.size() > 9) return false;
        for (wchar_t c : part) {
            if (c < L'0' || c > L'9') return false;
        }
        if (++parts > 4) return false;
        if (dot == std::wstring::npos) return true;
        start = dot + 1;
    }
}

void CCheckUpdateParams::ResponseAnalyze(const char* json) {
    if (json == nullptr || *json == '\0') return;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const size_t length = std::strlen(json);
    if (!reader->parse(json, json + length, &root, &errors)) return;
    if (!root.isObject()) return;

    // Member access below throws Json::LogicError on a member of the wrong
    // type, which the caller treats as a failed check.
    const Json::Value& code = root["code"];
    if (!code.isNull()) m_bSuccess = code.asInt() == 200;
    const Json::Value& msg = root["msg"];
    // A message that is not UTF-8 ends the reading here: m_bSuccess may already be true while the
    // version and the address stay empty.
    if (!msg.isNull() && !Widen(msg.asString(), m_strMessage)) return;
    const Json::Value& data = root["data"];
    if (!data.isNull()) ResponseData(data);
}

void CCheckUpdateParams::ResponseData(const Json::Value& data) {
    const Json::Value& version = data["version"];
    if (!version.isNull()) {
        std::wstring text;
        if (!Widen(version.asString(), text)) return;
        // "v1.0.4" becomes "1.0.4", but "vv1" becomes "v1" and is then turned down, which leaves
        // the version empty.
        if (!text.empty() && text[0] == L'v') text.erase(0, 1);
        if (IsPlainVersion(text)) m_strVersion = text;
    }
    const Json::Value& url = data["url"];
    if (!url.isNull()) Widen(url.asString(), m_strUrl);
}
