// One message of the TCP log channel: {"body": ..., "head": ...}.
//
// ReadFromJson WRITES the packet text and WriteToJson READS one: the names
// are the reverse of what the operations do, and the channel relies on them
// as they are. The packet text is compact JSON with the members of every
// object in ascending byte order of their names, texts byte for byte (bytes
// from 0x80 up unchanged; quotation mark, backslash and control characters
// escaped), and one final line feed. No operation throws.
#pragma once

#include "PacketExport.h"

#include "CPacketBody.h"
#include "CPacketHeader.h"

#include <json/json.h>

#include <cstddef>
#include <string>

class PACKET_API CPacket {
public:
    // Longest text WriteToJson takes; the channel receives at most 8191
    // bytes at a time, so anything near this is not a packet.
    static constexpr size_t kMaxPacketText = 1 << 20;

    CPacket();
    CPacket(const CPacket& other);
    CPacket& operator=(const CPacket& other);
    ~CPacket();

    // 0 for an empty key or when the head/body cannot hold members; else 1.
    int AddHeaderKey(std::string key, std::string value);
    int AddBodyKey(std::string key, std::string value);
    int AddBodyKey(std::string key, const char* value);
    int AddBodyKey(std::string key, int value);
    int AddBodyKey(std::string key, bool value);
    // 0 for an empty key or a failure; otherwise the head's / body's result.
    int GetHeaderKey(std::string key, std::string& out);
    int GetBodyKey(std::string key, std::string& out);

    // Serialises the packet into `out` (final line feed included). 1; 0
    // (and an empty text) only when memory runs out.
    int ReadFromJson(std::string& out);
    // Parses a packet text (comments allowed; one value read from its
    // start) into head and body, each null when absent. 1 on success; 0 for
    // an empty, unparsable or over-long text and for a root that is not an
    // object (logged), head and body then keep their earlier values.
    int WriteToJson(std::string text);

    const CPacketHeader& GetHeader() const { return m_head; }
    const CPacketBody& GetBody() const { return m_body; }

private:
    CPacketHeader m_head;
    CPacketBody m_body;
    Json::Value m_root;
};
