#include "StrategyJson.h"

#include "JsonText.h"


namespace StrategyJson {

namespace {

const Json::Value* Member(const Json::Value& message, const char* key) {
    if (!message.isObject()) return nullptr;
    return message.find(key, key + std::char_traits<char>::length(key));
}

}  // namespace

bool ReadText(const Json::Value& message, const char* key, std::string& out) {
    // Missing and null read as the empty text here; the rest as the packets read it.
    const Json::Value* member = Member(message, key);
    if (member == nullptr || member->isNull()) {
        out.clear();
        return true;
    }
    return PacketJson::MemberText(message, key, out);
}

bool ReadInt(const Json::Value& message, const char* key, int32_t& out) {
    const Json::Value* member = Member(message, key);
    if (member == nullptr || member->isNull()) {
        out = 0;
        return true;
    }
    if (member->isBool()) {
        out = member->asBool() ? 1 : 0;
        return true;
    }
    if (member->isInt()) {   // an integer inside the signed 32-bit range
        out = member->asInt();
        return true;
    }
    if (member->isDouble() && !member->isIntegral()) {
        const double d = member->asDouble();
        if (d > -2147483649.0 && d < 2147483648.0) {
            out = static_cast<int32_t>(d);   // towards zero
            return true;
        }
    }
    return false;
}

std::string Write(const Json::Value& value) { return PacketJson::Write(value); }

bool Parse(const std::string& text, Json::Value& out) {
    // A deeply nested message from a game must not exhaust the stack.
    return PacketJson::Parse(text, out, nullptr, 200);
}

}  // namespace StrategyJson
