/*
 * Wraps the JSON value of a packet's body: typed setters write members into it, and GetJson and
 * SetJson copy or replace it whole.
 */
#include "CPacketBody.h"

#include "JsonText.h"

CPacketBody::CPacketBody() = default;
CPacketBody::CPacketBody(const CPacketBody& other) = default;
CPacketBody& CPacketBody::operator=(const CPacketBody& other) = default;
CPacketBody::~CPacketBody() = default;

void CPacketBody::AddBodyKey(std::string key, std::string value) { m_value[key] = std::move(value); }

void CPacketBody::AddBodyKey(std::string key, const char* value) {
    if (value != nullptr) AddBodyKey(std::move(key), std::string(value));
}

void CPacketBody::AddBodyKey(std::string key, int value) { m_value[key] = value; }

// Stored as a JSON boolean, so true is written as true and not as 1, and GetBodyKey can return it
// as text.
void CPacketBody::AddBodyKey(std::string key, bool value) { m_value[key] = value; }

int CPacketBody::GetBodyKey(std::string key, std::string& out) const {
    return PacketJson::MemberText(m_value, key, out) ? 1 : 0;
}

Json::Value CPacketBody::GetJson() const { return m_value; }

void CPacketBody::SetJson(Json::Value value) { m_value = std::move(value); }
