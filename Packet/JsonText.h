// Writing and reading JSON text the way the log channel expects it; shared
// by the packet classes, not exported.
#pragma once

#include <json/json.h>

#include <string>

namespace PacketJson {

// Compact JSON, members sorted by name, texts byte for byte, final line feed.
std::string Write(const Json::Value& value);
// Parses one value from the start of `text` (comments allowed, trailing
// text ignored). false on any error, also one the JSON library throws.
bool Parse(const std::string& text, Json::Value& out, std::string* error = nullptr);
// The text of `object[key]`: a string's content, "true"/"false" for a
// boolean; false when `object` is not an object or the member is missing,
// null, a number, an array or an object.
bool MemberText(const Json::Value& object, const std::string& key, std::string& out);

}  // namespace PacketJson
