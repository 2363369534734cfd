/*
 * Parses the JSON text of a reply into a code, a success flag, a message and a payload, and reads
 * typed values out of such payloads. The look-ups share one helper that treats a missing member
 * and a null one alike. The getters report failure by returning false and leave the output as it
 * was, which callers use to keep defaults. The login reader at the end builds on them and works on
 * the payload stored by the parsing.
 */
#include "CResponseParams.h"

#include "CCharacterConversion.h"
#include "JsonCppText.h"

#include <cstring>

namespace {

// The member `key` of an object, or null when `value` is no object or the
// member is missing or null (every look-up treats those alike).
const Json::Value* Lookup(const Json::Value& value, const std::string& key) {
    if (!value.isObject()) return nullptr;
    const Json::Value* member = value.find(key.data(), key.data() + key.size());
    if (member == nullptr || member->isNull()) return nullptr;
    return member;
}

bool ToUnicode(const std::string& utf8, std::wstring& out) {
    // Converting into a local first keeps the caller's text intact when the conversion fails.
    std::wstring converted;
    if (CCharacterConversion::Utf8ToUnicode(utf8, converted) == 0) return false;
    out = std::move(converted);
    return true;
}

}  // namespace

CResponseParams::CResponseParams() = default;

// The payload starts as the integer 0 and stays so when the text is null, empty, not a JSON object
// or has no usable "data" member.
CResponseParams::CResponseParams(const char* text) : data(0) { ResponseAnalyze(text); }

CResponseParams::CResponseParams(const CResponseParams& other) = default;

CResponseParams& CResponseParams::operator=(const CResponseParams& other) = default;

CResponseParams::~CResponseParams() = default;

// Text that is not a JSON object changes nothing. The order of the steps decides success: "code"
// sets it first, "state" then overrides it, and a member of a wrong type clears it last. So code
// 500 with state true counts as a success, while code 200 with a text as "showCode" does not.
void CResponseParams::ResponseAnalyze(const char* text) {
    if (text == nullptr || *text == '\0') return;
    Json::Value root;
    if (!JsonCppText::Parse(text, text + std::strlen(text), root)) return;
    if (!root.isObject()) return;

    // A member of an unexpected type makes the reply a failure; the members
    // that are well formed are still taken, so a message can be shown.
    bool wellFormed = true;

    if (const Json::Value* v = Lookup(root, "code")) {
        if (v->isInt()) {
            code = v->asInt();
            success = code == 200;
        } else {
            wellFormed = false;
        }
    }
    if (const Json::Value* v = Lookup(root, "state")) {
        if (v->isBool() || v->isNumeric())
            success = v->asBool();
        else
            wellFormed = false;
    }
    if (const Json::Value* v = Lookup(root, "showCode")) {
        if (v->isInt())
            showCode = v->asInt();
        else
            wellFormed = false;
    }
    bool readData = true;
    if (const Json::Value* v = Lookup(root, "msg")) {
        if (!v->isString())
            wellFormed = false;
        else if (!ToUnicode(v->asString(), msg))
            readData = false;  // a message that does not convert ends the parsing
    }
    if (readData) {
        if (const Json::Value* v = Lookup(root, "data")) data = *v;
    }
    if (!wellFormed) success = false;
}

// Gives scalar members as text: the integer 42 becomes "42" and a boolean "true" or "false". The
// stored type decides, so a member held as the real 3.0 is refused here although the int overload
// accepts it.
bool CResponseParams::GetDataValue(Json::Value value, std::string key, std::wstring& out) {
    const Json::Value* member = Lookup(value, key);
    if (member == nullptr) return false;
    std::string text;
    switch (member->type()) {
    case Json::stringValue:
        text = member->asString();
        break;
    case Json::intValue:
        text = std::to_string(member->asLargestInt());
        break;
    case Json::uintValue:
        text = std::to_string(member->asLargestUInt());
        break;
    case Json::booleanValue:
        text = member->asBool() ? "true" : "false";
        break;
    default:
        return false;  // a real, an array or an object has no text of its own
    }
    return ToUnicode(text, out);
}

bool CResponseParams::GetDataValue(Json::Value value, std::string key, int& out) {
    const Json::Value* member = Lookup(value, key);
    // isInt also checks the range, so a number too large for an int is refused rather than cut;
    // 3.5 is refused as well.
    if (member == nullptr || !member->isInt()) return false;
    out = member->asInt();
    return true;
}

bool CResponseParams::GetDataValue(Json::Value value, std::string key, double& out) {
    const Json::Value* member = Lookup(value, key);
    if (member == nullptr || !member->isNumeric()) return false;
    out = member->asDouble();
    return true;
}

bool CResponseParams::GetDataValue(Json::Value value, std::string key, bool& out) {
    const Json::Value* member = Lookup(value, key);
    // Numbers count as booleans, 0 being false and 1 true, but the text "true" is refused.
    if (member == nullptr || !(member->isBool() || member->isNumeric())) return false;
    out = member->asBool();
    return true;
}

// Returns the member's JSON text whatever its type, so arrays and objects, which the text getter
// refuses, can be taken whole.
bool CResponseParams::GetCookieValue(Json::Value value, std::string key, std::wstring& out) {
    const Json::Value* member = Lookup(value, key);
    if (member == nullptr) return false;
    return ToUnicode(JsonCppText::Styled(*member), out);
}

void CResponseParams::SetDataValue(std::string key, const std::string& value) {
    // The integer 0 stands for a reply without payload.
    if (data.isNull() || data == Json::Value(0)) data = Json::Value(Json::objectValue);
    // A payload that is already an array or a scalar other than 0 is left alone, and the new value
    // is dropped.
    if (!data.isObject()) return;
    data[key] = value;
}

// Both texts are converted before anything is stored, so a failure in either leaves the payload
// unchanged.
void CResponseParams::SetDataValue(std::wstring key, const std::wstring& value) {
    std::string narrowKey, narrowValue;
    if (CCharacterConversion::UnicodeToUtf8(key, narrowKey) == 0) return;
    if (CCharacterConversion::UnicodeToUtf8(value, narrowValue) == 0) return;
    SetDataValue(std::move(narrowKey), narrowValue);
}

// The result is not touched until both the user id and the token have been read, so a refused
// reply leaves it as it was. A numeric id is accepted too, since the text getter turns 42 into
// "42".
bool CResponseParams::GetUserSuccessData(_RESULTDATA* result) {
    if (result == nullptr || !data.isObject()) return false;
    // A login is a user and a token; a reply without them is not taken as one.
    std::wstring userId, token;
    if (!GetDataValue(data, "userId", userId) || userId.empty()) return false;
    if (!GetDataValue(data, "token", token) || token.empty()) return false;

    result->userId = userId;
    // The id serves as the name unless the reply has a readable "username", because a failed
    // look-up leaves this value in place. The other optional fields likewise keep what the caller
    // had in them.
    result->username = userId;
    GetDataValue(data, "nid", result->nid);
    GetDataValue(data, "username", result->username);
    GetDataValue(data, "name", result->name);
    GetDataValue(data, "user_img", result->user_img);
    GetDataValue(data, "auth", result->auth);
    GetCookieValue(data, "cookies", result->cookies);
    result->token = token;
    return true;
}
