// Wide text <-> UTF-8 for the parts of the subset that talk to the file
// system and to other programs (registry store, processes, shell).
#pragma once

#include "WinBase.h"
#include "NoCase.h"

#include <string>

namespace jov::text {

// One code point as UTF-8 into `out`, returning its 1 to 4 bytes; lone
// surrogates and values beyond U+10FFFF become U+FFFD. Allocates nothing
// (a crash handler may call it).
size_t EncodeUtf8(char32_t cp, char out[4]);
// The same, appended to `out`.
void EncodeUtf8(char32_t cp, std::string& out);

inline std::string ToUtf8(const wchar_t* text, size_t length) {
    if (text == nullptr || length == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}
inline std::string ToUtf8(const std::wstring& text) { return ToUtf8(text.data(), text.size()); }
inline std::string ToUtf8(const wchar_t* text) {
    return text ? ToUtf8(text, std::char_traits<wchar_t>::length(text)) : std::string();
}

inline std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Copies `text` with its NUL into `out` of `capacity` characters; false
// (nothing written but an empty string when there is room) if it does not fit.
inline bool CopyOut(const std::wstring& text, wchar_t* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    if (text.size() + 1 > capacity) {
        out[0] = L'\0';
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = L'\0';
    return true;
}

}  // namespace jov::text
