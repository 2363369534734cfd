// Text tools of the HTTP kit: the kit works in UTF-8 inside; the tool of a
// client or response turns its callers' text (narrow or wide) into UTF-8 and
// back. Wide text is one code point per element; the narrow "ANSI" text of
// this platform is UTF-8 already.
#pragma once

#include <string>
#include <string_view>

#include "HttpKitExport.h"

namespace Ryeol {

namespace detail {
// UTF-8 of wide text; elements that are not code points become U+FFFD.
HTTPKIT_API std::string WideToUtf8(std::wstring_view text);
// Wide text of UTF-8; invalid sequences become U+FFFD.
HTTPKIT_API std::wstring Utf8ToWide(std::string_view text);
}  // namespace detail

struct CHttpToolA {
    typedef char CharType;
    typedef std::string String;
    static std::string ToUtf8(const char* text) { return text ? std::string(text) : std::string(); }
    static String FromUtf8(std::string_view text) { return String(text); }
};

struct CHttpToolW {
    typedef wchar_t CharType;
    typedef std::wstring String;
    static std::string ToUtf8(const wchar_t* text) {
        return text ? detail::WideToUtf8(text) : std::string();
    }
    static String FromUtf8(std::string_view text) { return detail::Utf8ToWide(text); }
};

}  // namespace Ryeol
