/*
 * Converts text by calling the system function twice: once to measure the result, once to fill a
 * buffer of that size. The helpers come in two families, one reading C strings and reporting a
 * status, the other taking the source by length and returning the result. The public conversions
 * mostly just choose a family and a code page; going between ANSI and UTF-8 passes through wide
 * text. The two parsers at the end work on their own, and no state is kept between calls.
 */
#include "CCharacterConversion.h"

#include <windows.h>

#include <climits>
#include <cwchar>
#include <vector>

namespace {

// Wide text -> narrow text in `codePage`, the source read up to its first NUL.
int WideToNarrowCString(UINT codePage, const std::wstring& src, std::string& dst) {
    // With length -1 the count includes the terminating NUL, so an empty source measures 1 and a 0
    // can only mean failure.
    int len = WideCharToMultiByte(codePage, 0, src.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (len == 0) return 0;
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    if (WideCharToMultiByte(codePage, 0, src.c_str(), -1, buf.data(), len, nullptr, nullptr) == 0) return 0;
    // Assigned only after both calls have succeeded, which is what keeps `dst` untouched on
    // failure.
    dst = buf.data();
    return 1;
}

// The reverse of WideToNarrowCString; the lengths here count wchar_t elements, not bytes.
int NarrowToWideCString(UINT codePage, const std::string& src, std::wstring& dst) {
    int len = MultiByteToWideChar(codePage, 0, src.c_str(), -1, nullptr, 0);
    if (len == 0) return 0;
    std::vector<wchar_t> buf(static_cast<size_t>(len) + 1, L'\0');
    if (MultiByteToWideChar(codePage, 0, src.c_str(), -1, buf.data(), len) == 0) return 0;
    dst = buf.data();
    return 1;
}

// Serves both string types, since value_type{} is the NUL of either. Text without a NUL keeps its
// length.
template <typename S>
void CutAtNul(S& s) {
    auto pos = s.find(typename S::value_type{});
    if (pos != S::npos) s.resize(pos);
}

// Whole source by its length; the result is cut at its first NUL.
std::string WideToNarrow(UINT codePage, const std::wstring& src) {
    // The system call takes an int length and treats 0 as an error, so both cases are settled
    // here. A source that is too long gives an empty result, not a shortened one.
    if (src.empty() || src.size() > static_cast<size_t>(INT_MAX)) return {};
    int n = static_cast<int>(src.size());
    int len = WideCharToMultiByte(codePage, 0, src.data(), n, nullptr, 0, nullptr, nullptr);
    if (len <= 0) return {};
    std::string out(static_cast<size_t>(len), '\0');
    if (WideCharToMultiByte(codePage, 0, src.data(), n, out.data(), len, nullptr, nullptr) == 0) return {};
    CutAtNul(out);
    return out;
}

// The reverse of WideToNarrow. Failure also gives an empty string, so a caller cannot tell it from
// an empty source.
std::wstring NarrowToWide(UINT codePage, const std::string& src) {
    if (src.empty() || src.size() > static_cast<size_t>(INT_MAX)) return {};
    int n = static_cast<int>(src.size());
    int len = MultiByteToWideChar(codePage, 0, src.data(), n, nullptr, 0);
    if (len <= 0) return {};
    std::wstring out(static_cast<size_t>(len), L'\0');
    if (MultiByteToWideChar(codePage, 0, src.data(), n, out.data(), len) == 0) return {};
    CutAtNul(out);
    return out;
}

// Text of ASCII characters only (no NUL) reads the same in UTF-8 and in any
// code page the system uses for narrow text: no conversion needed. Records of
// thousands of files are mostly that, and are written a few times a second.
bool PlainAscii(const std::string& s) {
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The unsigned copy matters where char is signed: byte 0xC3 would be negative and pass as
        // ASCII. A NUL is refused so that such text takes the full conversion, which cuts it
        // there.
        if (u == 0 || u > 0x7F) return false;
    }
    return true;
}

// One row of the key tables; the name must match as a whole.
struct KeyName {
    const wchar_t* name;
    DWORD code;
};

// Punctuation keys of a US layout (VK_OEM_*).
constexpr KeyName kSingleCharKeys[] = {
    {L"'", 222}, {L",", 188}, {L"-", 189}, {L".", 190}, {L"/", 191}, {L";", 186},
    {L"=", 187}, {L"[", 219}, {L"\\", 220}, {L"]", 221}, {L"`", 192},
};

// StrAsc2Dword looks here only for names that are not one character long, so a one-character row
// would never be found.
constexpr KeyName kNamedKeys[] = {
    {L"Space", 32},
    {L"F1", 112}, {L"F2", 113}, {L"F3", 114}, {L"F4", 115}, {L"F5", 116}, {L"F6", 117},
    {L"F7", 118}, {L"F8", 119}, {L"F9", 120}, {L"F10", 121}, {L"F11", 122}, {L"F12", 123},
    {L"BackSpace", 8}, {L"Tab", 9}, {L"Enter", 13},
    {L"Page Up", 33}, {L"Page Down", 34}, {L"End", 35}, {L"Home", 36},
    {L"Left", 37}, {L"Right", 39}, {L"Up", 38}, {L"Down", 40},
    {L"Insert", 45}, {L"Delete", 46},
    {L"NumPad 0", 96}, {L"NumPad 1", 97}, {L"NumPad 2", 98}, {L"NumPad 3", 99}, {L"NumPad 4", 100},
    {L"NumPad 5", 101}, {L"NumPad 6", 102}, {L"NumPad 7", 103}, {L"NumPad 8", 104}, {L"NumPad 9", 105},
    {L"NumPad *", 106}, {L"NumPad +", 107}, {L"NumPad -", 109}, {L"NumPad .", 110}, {L"NumPad /", 111},
};

}  // namespace

CCharacterConversion::CCharacterConversion() {}
CCharacterConversion::~CCharacterConversion() {}
// The class has no data members, so there is nothing to copy.
CCharacterConversion& CCharacterConversion::operator=(const CCharacterConversion&) { return *this; }

int CCharacterConversion::UnicodeToAnsi(std::wstring src, std::string& dst) {
    return WideToNarrowCString(CP_ACP, src, dst);
}

int CCharacterConversion::AnsiToUnicode(std::string src, std::wstring& dst) {
    return NarrowToWideCString(CP_ACP, src, dst);
}

int CCharacterConversion::Utf8ToUnicode(std::string src, std::wstring& dst) {
    return NarrowToWideCString(CP_UTF8, src, dst);
}

int CCharacterConversion::UnicodeToUtf8(std::wstring src, std::string& dst) {
    return WideToNarrowCString(CP_UTF8, src, dst);
}

std::string CCharacterConversion::GetUtf8FromeAnsi(const std::string& src) {
    if (PlainAscii(src)) return src;
    // If the first conversion fails, its empty result passes through the second and comes out
    // empty.
    return WideToNarrow(CP_UTF8, NarrowToWide(CP_ACP, src));
}

std::string CCharacterConversion::GetUtf8FromeUnicode(const std::wstring& src) {
    return WideToNarrow(CP_UTF8, src);
}

std::string CCharacterConversion::GetAnsiFromeUtf8(const std::string& src) {
    if (PlainAscii(src)) return src;
    return WideToNarrow(CP_ACP, NarrowToWide(CP_UTF8, src));
}

std::string CCharacterConversion::GetAnsiFromeUnicode(const std::wstring& src) {
    return WideToNarrow(CP_ACP, src);
}

std::wstring CCharacterConversion::GetUnicodeFromeAnsi(const std::string& src) {
    return NarrowToWide(CP_ACP, src);
}

std::wstring CCharacterConversion::GetUnicodeFromeUtf8(const std::string& src) {
    return NarrowToWide(CP_UTF8, src);
}

// The key is found as a plain substring and its first occurrence wins, even inside a longer word.
int CCharacterConversion::GetFieldByKey(const wchar_t* text, const wchar_t* key, wchar_t* out) {
    if (text == nullptr || key == nullptr || out == nullptr) return -1;
    const wchar_t* found = std::wcsstr(text, key);
    if (found == nullptr) return -1;
    size_t textLen = std::wcslen(text);
    // In "Name: Bob\r\nAge: 5", key "Name" gives start 0 + 4 + 2 = 6 and returns 3 for "Bob". Key
    // "Age" gives 11 + 3 + 2 = 16, copies "5" and returns -17.
    size_t start = static_cast<size_t>(found - text) + std::wcslen(key) + 2;  // key, then e.g. ": "
    // A start equal to the length is allowed and gives an empty value.
    if (start > textLen) return -1;
    const wchar_t* value = text + start;
    const wchar_t* crlf = std::wcsstr(value, L"\r\n");
    // `out` needs room for one element more than this, for the NUL.
    size_t valueLen = crlf ? static_cast<size_t>(crlf - value) : textLen - start;
    std::wmemcpy(out, value, valueLen);
    out[valueLen] = L'\0';
    if (crlf) return static_cast<int>(valueLen);
    // The start is at least 2, so this is -3 or lower and cannot be mistaken for the -1 of a
    // failure.
    return -1 - static_cast<int>(start);
}

DWORD CCharacterConversion::StrAsc2Dword(const std::wstring& name) {
    // Punctuation is looked up first because its key codes differ from its character codes: "-" is
    // 189, while its character code 45 is the Insert key.
    if (name.size() == 1) {
        for (const auto& k : kSingleCharKeys) {
            if (name == k.name) return k.code;
        }
        // Capital letters and digits have key codes equal to their character codes, so "A" gives
        // 65. Case is not folded.
        return static_cast<DWORD>(name[0]);
    }
    for (const auto& k : kNamedKeys) {
        if (name == k.name) return k.code;
    }
    return 0;
}
