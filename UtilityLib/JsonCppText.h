// jsoncpp reading and the indented writing of web replies, shared by the
// reply parsers of this library (not exported).
#pragma once

#include <jsoncpp/json/json.h>

#include <exception>
#include <memory>
#include <string>

namespace JsonCppText {

// Parses UTF-8 JSON text with the reader's lenient defaults (comments
// allowed, any root, text after the root ignored). False on a syntax error
// and on text nested deeper than the reader's limit (which the reader throws
// for); `out` is then null.
inline bool Parse(const char* begin, const char* end, Json::Value& out) {
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        return b;
    }();
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (reader->parse(begin, end, &out, &errors)) return true;
    } catch (const std::exception&) {
    }
    out = Json::Value();
    return false;
}

// Three blanks of indentation, right margin 74, a line break at the end.
inline std::string Styled(const Json::Value& value) {
    Json::StyledWriter writer;
    return writer.write(value);
}

}  // namespace JsonCppText
