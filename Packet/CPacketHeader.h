// The "head" object of a log-channel packet (null until a key is added).
#pragma once

#include "PacketExport.h"

#include <json/json.h>

#include <string>

class PACKET_API CPacketHeader {
public:
    CPacketHeader();
    CPacketHeader(const CPacketHeader& other);
    CPacketHeader& operator=(const CPacketHeader& other);
    ~CPacketHeader();

    // Sets the member `key` to the text, replacing an existing one. Throws
    // Json::LogicError when the head is neither null nor an object (a parsed
    // packet can carry such a head); CPacket turns that into a failure.
    void AddHeaderKey(std::string key, std::string value);
    // 1 and the member's text in `out` when the head is an object with a
    // member `key` that is a string (true/false give "true"/"false"); 0
    // otherwise, `out` untouched.
    int GetHeaderKey(std::string key, std::string& out) const;

    Json::Value GetJson() const;
    void SetJson(Json::Value value);

private:
    Json::Value m_value;
};
