/*
 * Wraps the JSON value of a packet's head, whose members are set as texts and looked up through
 * PacketJson.
 */
#include "CPacketHeader.h"

#include "JsonText.h"

CPacketHeader::CPacketHeader() = default;
CPacketHeader::CPacketHeader(const CPacketHeader& other) = default;
CPacketHeader& CPacketHeader::operator=(const CPacketHeader& other) = default;
CPacketHeader::~CPacketHeader() = default;

void CPacketHeader::AddHeaderKey(std::string key, std::string value) { m_value[key] = std::move(value); }

int CPacketHeader::GetHeaderKey(std::string key, std::string& out) const {
    return PacketJson::MemberText(m_value, key, out) ? 1 : 0;
}

// Returns a copy, so changing the result leaves the head as it is.
Json::Value CPacketHeader::GetJson() const { return m_value; }

void CPacketHeader::SetJson(Json::Value value) { m_value = std::move(value); }
