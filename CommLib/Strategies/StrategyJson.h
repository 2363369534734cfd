// The JSON conversions the bridge's strategies and session share (internal
// to the library): member reads with the bridge's type rules and the compact
// writer of every text the bridge produces.
#pragma once

#include <jsoncpp/json/json.h>

#include <cstdint>
#include <string>

namespace StrategyJson {

// message[key] as text: a string's content, "" for null or a missing key
// (also when `message` itself is null), "true"/"false" for booleans. False
// for a number, an array or an object.
bool ReadText(const Json::Value& message, const char* key, std::string& out);
// message[key] as a signed 32-bit number: integers and reals (truncated) in
// range, 0 for null or missing, 1/0 for booleans. False for anything else.
bool ReadInt(const Json::Value& message, const char* key, int32_t& out);

// Compact, members in byte order of their names, texts passed through as
// they are, one line feed at the end.
std::string Write(const Json::Value& value);

// Parses one JSON value from `text` (text after it is ignored); false when
// it does not parse, also when the parser throws.
bool Parse(const std::string& text, Json::Value& out);

}  // namespace StrategyJson
