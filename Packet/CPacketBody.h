// The "body" object of a log-channel packet (null until a key is added).
#pragma once

#include "PacketExport.h"

#include <json/json.h>

#include <string>

class PACKET_API CPacketBody {
public:
    CPacketBody();
    CPacketBody(const CPacketBody& other);
    CPacketBody& operator=(const CPacketBody& other);
    ~CPacketBody();

    // Set the member `key` to a text, an integer or true/false, replacing an
    // existing one. A C string is a text (it would otherwise pick the bool
    // form); a null one sets nothing. Throw Json::LogicError when the body
    // is neither null nor an object; CPacket turns that into a failure.
    void AddBodyKey(std::string key, std::string value);
    void AddBodyKey(std::string key, const char* value);
    void AddBodyKey(std::string key, int value);
    void AddBodyKey(std::string key, bool value);
    // 1 and the member's text in `out` when the body is an object with a
    // member `key` that is a string (true/false give "true"/"false"); 0
    // otherwise (numbers, arrays and objects are not text), `out` untouched.
    int GetBodyKey(std::string key, std::string& out) const;

    Json::Value GetJson() const;
    void SetJson(Json::Value value);

private:
    Json::Value m_value;
};
