// Text conversions between wide text (std::wstring), UTF-8 and the system's
// ANSI code page, and two small parsers (a "key: value" line, key names).
//
// On this platform wide text is 32-bit wchar_t (one element per code point)
// and the ANSI code page is UTF-8, so Ansi and Utf8 conversions agree and no
// character is ever lost; invalid UTF-8 becomes U+FFFD.
#pragma once

#include "UtilityExport.h"

#include <WinDef.h>

#include <string>

class UTILITY_API CCharacterConversion {
public:
    CCharacterConversion();
    ~CCharacterConversion();
    CCharacterConversion(const CCharacterConversion&) = default;
    CCharacterConversion& operator=(const CCharacterConversion&);

    // In place: the source is read up to its first NUL. 1 on success (the
    // destination is replaced), 0 on failure (the destination is untouched).
    // An empty source gives an empty destination and 1.
    static int UnicodeToAnsi(std::wstring src, std::string& dst);
    static int AnsiToUnicode(std::string src, std::wstring& dst);
    static int Utf8ToUnicode(std::string src, std::wstring& dst);
    static int UnicodeToUtf8(std::wstring src, std::string& dst);

    // Returning: the whole source is converted, the result is cut at its
    // first NUL. An empty source gives an empty result.
    static std::string GetUtf8FromeAnsi(const std::string& src);
    static std::string GetUtf8FromeUnicode(const std::wstring& src);
    static std::string GetAnsiFromeUtf8(const std::string& src);
    static std::string GetAnsiFromeUnicode(const std::wstring& src);
    static std::wstring GetUnicodeFromeAnsi(const std::string& src);
    static std::wstring GetUnicodeFromeUtf8(const std::string& src);

    // Finds `key` in `text` and copies the value that starts two characters
    // after it (after e.g. ": ") up to the next CR LF into `out` (the caller
    // provides room). Returns the value's length when a CR LF ends it,
    // -1 - (start of the value) when it runs to the end of the text, and -1
    // when `text`, `key` or `out` is null, the key is missing or the value
    // would start past the end of the text.
    static int GetFieldByKey(const wchar_t* text, const wchar_t* key, wchar_t* out);

    // Virtual-key code of a hot-key name ("F12", "NumPad 5", "-", "A"...);
    // names are case sensitive; 0 for an unknown name.
    static DWORD StrAsc2Dword(const std::wstring& name);
};
