// A flat JSON object of narrow texts, written as one compact line.
#pragma once

#include "PacketExport.h"

#include <json/json.h>

#include <string>

class PACKET_API CJsonString {
public:
    // A null value.
    CJsonString();
    // Parses `text` when it is not null or empty. A text that does not parse
    // leaves a null value, without any report.
    explicit CJsonString(const char* text);
    CJsonString(const CJsonString& other);
    CJsonString& operator=(const CJsonString& other);
    ~CJsonString();

    // Sets the member to the text. An empty key does nothing, and so does a
    // value that is not an object (a parsed array or number).
    void AddKey(std::string key, std::string value);
    // true and the member's text (true/false give "true"/"false") when it
    // exists and is a string or boolean; false for an empty key, a value
    // that is not an object, or a missing, null or non-text member.
    bool GetKey(std::string key, std::string& out) const;
    // The compact JSON text of the object with a final line feed. Always true.
    bool ReadFromJson(std::string& out) const;

private:
    Json::Value m_value;
};
