#include "CMainWebParams.h"

#include "CCharacterConversion.h"
#include "JsonCppText.h"

#include <cstring>

namespace {

// A missing or null member reads as empty text and the reading goes on; a
// member of another type, or a text that does not convert, stops it.
bool ReadText(const Json::Value& obj, const char* key, std::wstring& out) {
    if (!obj.isObject() && !obj.isNull()) return false;
    const Json::Value& v = obj[key];
    if (v.isNull()) return true;
    if (!v.isString()) return false;
    std::wstring converted;
    if (CCharacterConversion::Utf8ToUnicode(v.asString(), converted) == 0) return false;
    out = std::move(converted);
    return true;
}

}  // namespace

CMainWebParams::CMainWebParams() = default;

CMainWebParams::CMainWebParams(const char* text) {
    if (text == nullptr || *text == '\0') return;
    Json::Value root;
    if (!JsonCppText::Parse(text, text + std::strlen(text), root)) return;
    const Json::Value& message = root;
    if (!ReadText(message, "type", type)) return;
    ReadText(message["data"], "url", url);
}

CMainWebParams::CMainWebParams(const CMainWebParams& other) = default;
CMainWebParams& CMainWebParams::operator=(const CMainWebParams& other) = default;
CMainWebParams::~CMainWebParams() = default;
