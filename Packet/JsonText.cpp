#include "JsonText.h"

#include <memory>
#include <sstream>

namespace PacketJson {

std::string Write(const Json::Value& value) {
    // The compact writer of the original channel passes text bytes through
    // unchanged; the builder does the same with emitUTF8 (the deprecated
    // FastWriter of this jsoncpp turns them into \u escapes instead).
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["commentStyle"] = "None";
        b["emitUTF8"] = true;
        b["enableYAMLCompatibility"] = false;
        b["dropNullPlaceholders"] = false;
        b["useSpecialFloats"] = false;
        return b;
    }();
    std::ostringstream out;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(value, &out);
    out << '\n';
    return out.str();
}

bool Parse(const std::string& text, Json::Value& out, std::string* error, unsigned depthLimit) {
    static const Json::CharReaderBuilder base = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        b["allowComments"] = true;
        b["strictRoot"] = false;
        b["failIfExtra"] = false;
        b["rejectDupKeys"] = false;
        b["allowSpecialFloats"] = false;
        return b;
    }();
    Json::CharReaderBuilder builder = base;
    builder["stackLimit"] = depthLimit;
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        Json::Value value;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            if (error) *error = errors;
            return false;
        }
        out.swap(value);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool MemberText(const Json::Value& object, const std::string& key, std::string& out) {
    if (!object.isObject()) return false;
    const Json::Value* member = object.find(key.data(), key.data() + key.size());
    if (member == nullptr) return false;
    if (member->isString()) {
        out = member->asString();
        return true;
    }
    if (member->isBool()) {
        out = member->asBool() ? "true" : "false";
        return true;
    }
    return false;
}

}  // namespace PacketJson
