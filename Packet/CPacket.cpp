/*
 * Keeps a packet as separate head and body parts and joins them only for text conversion.
 * ReadFromJson gathers both under m_root and writes that out; WriteToJson parses a text, checks
 * its root and splits it back into the two parts. Added keys go straight to the part concerned,
 * and an exception thrown on the way becomes the result 0.
 */
#include "CPacket.h"

#include "CLogger.h"
#include "JsonText.h"

#include <exception>

namespace {

const char* TypeName(const Json::Value& v) {
    switch (v.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: return "number";
    case Json::stringValue: return "string";
    case Json::booleanValue: return "boolean";
    case Json::arrayValue: return "array";
    case Json::objectValue: return "object";
    }
    return "unknown";
}

// Runs a head or body change; a JSON library error becomes 0.
template <typename F>
int Guarded(F&& change) {
    try {
        change();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

CPacket::CPacket() = default;
CPacket::CPacket(const CPacket& other) = default;
CPacket& CPacket::operator=(const CPacket& other) = default;
CPacket::~CPacket() = default;

int CPacket::AddHeaderKey(std::string key, std::string value) {
    if (key.empty()) return 0;
    // Guarded runs the lambda before it returns, so the parameters captured by reference are still
    // alive. A head parsed as an array makes the write throw, and the caller gets 0.
    return Guarded([&] { m_head.AddHeaderKey(std::move(key), std::move(value)); });
}

int CPacket::AddBodyKey(std::string key, std::string value) {
    if (key.empty()) return 0;
    return Guarded([&] { m_body.AddBodyKey(std::move(key), std::move(value)); });
}

int CPacket::AddBodyKey(std::string key, const char* value) {
    // Checked first because building a std::string from a null pointer is undefined; an empty key
    // is left to the string overload.
    if (value == nullptr) return 0;
    return AddBodyKey(std::move(key), std::string(value));
}

int CPacket::AddBodyKey(std::string key, int value) {
    if (key.empty()) return 0;
    return Guarded([&] { m_body.AddBodyKey(std::move(key), value); });
}

int CPacket::AddBodyKey(std::string key, bool value) {
    if (key.empty()) return 0;
    return Guarded([&] { m_body.AddBodyKey(std::move(key), value); });
}

int CPacket::GetHeaderKey(std::string key, std::string& out) {
    if (key.empty()) return 0;
    try {
        return m_head.GetHeaderKey(std::move(key), out);
    } catch (const std::exception&) {
        return 0;
    }
}

int CPacket::GetBodyKey(std::string key, std::string& out) {
    if (key.empty()) return 0;
    try {
        return m_body.GetBodyKey(std::move(key), out);
    } catch (const std::exception&) {
        return 0;
    }
}

int CPacket::ReadFromJson(std::string& out) {
    try {
        // A fresh object drops what m_root held, including extra root members swapped in by
        // WriteToJson, so the text has just head and body.
        m_root = Json::Value(Json::objectValue);
        m_root["head"] = m_head.GetJson();
        m_root["body"] = m_body.GetJson();
        out = PacketJson::Write(m_root);
    } catch (const std::exception& e) {
        // Only running out of memory gets here: no text, and 0 says so.
        LOG_ERROR(CLogger::getOutPutMsg("cannot write a packet: {}"), "CPacket::ReadFromJson", e.what());
        out.clear();
        return 0;
    }
    return 1;
}

int CPacket::WriteToJson(std::string text) {
    if (text.empty()) return 0;
    if (text.size() > kMaxPacketText) {
        LOG_WARN(CLogger::getOutPutMsg("packet text of {} bytes refused"), "CPacket::WriteToJson", text.size());
        return 0;
    }
    Json::Value root;
    std::string error;
    if (!PacketJson::Parse(text, root, &error)) return 0;
    if (!root.isObject()) {
        // A server may send anything; only an object can be a packet.
        LOG_WARN(CLogger::getOutPutMsg("packet root is {}, not an object"), "CPacket::WriteToJson", TypeName(root));
        return 0;
    }
    try {
        m_root.swap(root);
        // The default replaces an absent part with null instead of keeping the earlier one:
        // {"body":{"a":"1"}} clears the head.
        m_head.SetJson(m_root.get("head", Json::Value()));
        m_body.SetJson(m_root.get("body", Json::Value()));
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}
