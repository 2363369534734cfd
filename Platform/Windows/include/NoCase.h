// Comparing text without regard to case: the one rule of the whole suite.
//
// Only the ASCII letters fold: 'A'-'Z' compare equal to 'a'-'z'; every other
// character, a non-ASCII letter too ("Ä" and "ä"), compares exactly. This is
// what the C library's _stricmp and _wcsicmp do in the "C" locale, and it does
// not change with the process locale, as towlower and tolower would. What is
// compared this way is ASCII by nature: URL schemes, header, cookie attribute
// and profile names, file extensions, command-line switches, skin class and
// attribute names, registry and window class names. File names are not
// folded at all; only the patterns of FindFirstFileW match by this rule.
//
// A null pointer is taken as the empty text.
#pragma once

#include <string>
#include <string_view>

namespace jov::text {

constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr wchar_t FoldAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}
constexpr wchar_t UpperAscii(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// <0, 0 or >0 as `a` sorts before, with or after `b` once both are folded.
template <typename Char>
int CompareNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const Char x = FoldAscii(a[i]), y = FoldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
inline int CompareNoCase(std::string_view a, std::string_view b) { return CompareNoCase<char>(a, b); }
inline int CompareNoCase(std::wstring_view a, std::wstring_view b) { return CompareNoCase<wchar_t>(a, b); }
inline int CompareNoCase(const wchar_t* a, const wchar_t* b) {
    return CompareNoCase<wchar_t>(a ? a : L"", b ? b : L"");
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCase<char>(a, b) == 0;
}
inline bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && CompareNoCase<wchar_t>(a, b) == 0;
}
inline bool EqualsNoCase(const char* a, const char* b) { return EqualsNoCase(std::string_view(a ? a : ""), b ? b : ""); }
inline bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
    return EqualsNoCase(std::wstring_view(a ? a : L""), b ? b : L"");
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
inline bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
inline bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}
inline bool EndsWithNoCase(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// The text folded, as a key for maps that look names up without regard to case.
inline std::string ToLowerAscii(std::string text) {
    for (char& c : text) c = FoldAscii(c);
    return text;
}
inline std::wstring ToLowerAscii(std::wstring text) {
    for (wchar_t& c : text) c = FoldAscii(c);
    return text;
}
inline std::wstring ToUpperAscii(std::wstring text) {
    for (wchar_t& c : text) c = UpperAscii(c);
    return text;
}

}  // namespace jov::text
