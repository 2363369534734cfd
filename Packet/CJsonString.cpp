/*
 * Holds one JSON value, filled by parsing a text or by adding members, and leaves parsing, text
 * lookup and writing to PacketJson.
 */
#include "CJsonString.h"

#include "JsonText.h"

CJsonString::CJsonString() = default;

CJsonString::CJsonString(const char* text) {
    if (text == nullptr || *text == '\0') return;
    Json::Value value;
    if (PacketJson::Parse(text, value)) m_value.swap(value);
}

CJsonString::CJsonString(const CJsonString& other) = default;
CJsonString& CJsonString::operator=(const CJsonString& other) = default;
CJsonString::~CJsonString() = default;

void CJsonString::AddKey(std::string key, std::string value) {
    if (key.empty()) return;
    // Null passes because the first keyed write turns it into an object; on an array or number
    // that write would throw Json::LogicError.
    if (!m_value.isNull() && !m_value.isObject()) return;
    m_value[key] = std::move(value);
}

bool CJsonString::GetKey(std::string key, std::string& out) const {
    if (key.empty()) return false;
    return PacketJson::MemberText(m_value, key, out);
}

bool CJsonString::ReadFromJson(std::string& out) const {
    out = PacketJson::Write(m_value);
    return true;
}
