// Writing and reading JSON text the way the log channel expects it; shared
// by the packet classes, and by the game bridge, which writes and reads its
// messages the same way.
#pragma once

#include "PacketExport.h"

#include <json/json.h>

#include <string>

namespace PacketJson {

// Compact JSON, members sorted by name, texts byte for byte, final line feed.
PACKET_API std::string Write(const Json::Value& value);
// Parses one value from the start of `text` (comments allowed, trailing
// text ignored, at most `depthLimit` levels of nesting). false on any error,
// also one the JSON library throws.
PACKET_API bool Parse(const std::string& text, Json::Value& out, std::string* error = nullptr,
                      unsigned depthLimit = 1000);
// The text of `object[key]`: a string's content, "true"/"false" for a
// boolean; false when `object` is not an object or the member is missing,
// null, a number, an array or an object. The one reader of a member as text,
// for the packets and the game bridge (which reads a missing or null member
// as "" before asking it).
PACKET_API bool MemberText(const Json::Value& object, const std::string& key, std::string& out);

}  // namespace PacketJson
