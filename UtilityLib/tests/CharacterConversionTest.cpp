// Text conversions and the two parsers of CCharacterConversion.
#include "CCharacterConversion.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cwchar>
#include <string>

using namespace std::string_literals;

namespace {

// One text in its three forms, shared by each row's conversion tests. The label only serves to
// name the test and to print the row.
struct TextPair {
    const char* label;
    std::string utf8;
    std::wstring wide;
};

// On this platform the ANSI code page is UTF-8, so both narrow forms agree.
const TextPair kTexts[] = {
    {"ascii", "hello, world", L"hello, world"},
    {"chinese", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", L"\u4E2D\u6587\u6D4B\u8BD5"},
    {"accents", "caf\xC3\xA9 na\xC3\xAFve", L"caf\u00E9 na\u00EFve"},
    {"outside BMP", "\xF0\x9F\x8E\xAE game", L"\U0001F3AE game"},
    {"empty", "", L""},
};

// Readable test names in CTest's listing.
void PrintTo(const TextPair& t, std::ostream* os) { *os << t.label; }

// Each row of kTexts runs through the two TEST_P bodies below, so a new row is checked in both
// directions and in both calling styles at once.
class TextTable : public ::testing::TestWithParam<TextPair> {};

TEST_P(TextTable, InPlaceConversionsBothWays) {
    const auto& t = GetParam();
    // The old content shows that a conversion replaces its output instead of appending to it. For
    // the empty row it also proves that the output is cleared, with 1 still returned.
    std::wstring wide = L"stale";
    EXPECT_EQ(1, CCharacterConversion::Utf8ToUnicode(t.utf8, wide));
    EXPECT_EQ(t.wide, wide);
    // Reset again, or the ANSI call could pass on the text left by the UTF-8 call.
    wide = L"stale";
    EXPECT_EQ(1, CCharacterConversion::AnsiToUnicode(t.utf8, wide));
    EXPECT_EQ(t.wide, wide);
    std::string narrow = "stale";
    EXPECT_EQ(1, CCharacterConversion::UnicodeToUtf8(t.wide, narrow));
    EXPECT_EQ(t.utf8, narrow);
    narrow = "stale";
    EXPECT_EQ(1, CCharacterConversion::UnicodeToAnsi(t.wide, narrow));
    EXPECT_EQ(t.utf8, narrow);
}

TEST_P(TextTable, ReturningConversionsAllDirections) {
    const auto& t = GetParam();
    EXPECT_EQ(t.utf8, CCharacterConversion::GetUtf8FromeUnicode(t.wide));
    EXPECT_EQ(t.utf8, CCharacterConversion::GetAnsiFromeUnicode(t.wide));
    EXPECT_EQ(t.wide, CCharacterConversion::GetUnicodeFromeUtf8(t.utf8));
    EXPECT_EQ(t.wide, CCharacterConversion::GetUnicodeFromeAnsi(t.utf8));
    // Narrow to narrow must give back the same bytes, because both code pages are UTF-8 here.
    EXPECT_EQ(t.utf8, CCharacterConversion::GetUtf8FromeAnsi(t.utf8));
    EXPECT_EQ(t.utf8, CCharacterConversion::GetAnsiFromeUtf8(t.utf8));
}

INSTANTIATE_TEST_SUITE_P(CharacterConversionTexts, TextTable, ::testing::ValuesIn(kTexts),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "outside BMP" becomes "outside_BMP". Labels
                             // must stay distinct after this change, as duplicate names are
                             // refused.
                             std::string name = info.param.label;
                             for (auto& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The s suffix keeps the literal's full length, here 5 characters including the NUL. Without it
// the string would already be cut to "ab" before the conversion ran, and the test would show
// nothing.
TEST(CharacterConversion, InPlaceStopsAtEmbeddedNul) {
    std::string narrow;
    EXPECT_EQ(1, CCharacterConversion::UnicodeToUtf8(L"ab\0cd"s, narrow));
    EXPECT_EQ("ab", narrow);
    std::wstring wide;
    EXPECT_EQ(1, CCharacterConversion::Utf8ToUnicode("xy\0z"s, wide));
    EXPECT_EQ(L"xy", wide);
}

TEST(CharacterConversion, ReturningConvertsWholeTextButEndsAtNul) {
    EXPECT_EQ("ab", CCharacterConversion::GetUtf8FromeUnicode(L"ab\0cd"s));
    EXPECT_EQ(L"ab", CCharacterConversion::GetUnicodeFromeUtf8("ab\0cd"s));
    // With the NUL in front, nothing precedes it and the result is empty.
    EXPECT_EQ("", CCharacterConversion::GetUtf8FromeUnicode(L"\0cd"s));
}

// In the first case the literal is split after \x80 because b is a hex digit and would otherwise
// be read as part of the escape.
TEST(CharacterConversion, InvalidUtf8BecomesReplacementCharacter) {
    // A stray continuation byte, a truncated sequence and an overlong form.
    EXPECT_EQ(L"a\uFFFDb", CCharacterConversion::GetUnicodeFromeUtf8("a\x80" "b"));
    // E4 announces three bytes but only two are there; the pair gives one replacement character,
    // not one for each byte.
    EXPECT_EQ(L"a\uFFFD", CCharacterConversion::GetUnicodeFromeUtf8("a\xE4\xB8"));
    // C0 AF is likewise replaced as a whole, so the overlong form never turns into the slash it
    // would encode.
    EXPECT_EQ(L"\uFFFD", CCharacterConversion::GetUnicodeFromeUtf8("\xC0\xAF"));
    std::wstring wide;
    EXPECT_EQ(1, CCharacterConversion::AnsiToUnicode("x\xFFy", wide));
    EXPECT_EQ(L"x\uFFFDy", wide);
    // Through UTF-16 scratch text, invalid input stays replaced, not dropped.
    EXPECT_EQ("x\xEF\xBF\xBDy", CCharacterConversion::GetUtf8FromeAnsi("x\xFFy"));
}

TEST(CharacterConversion, LongTextRoundTrips) {
    std::wstring wide;
    // The values run from 0x4E00 to 0x9DFF and then repeat. They lie below the surrogate range and
    // take three bytes each in UTF-8, so the narrow text is 300000 bytes long, enough to expose a
    // fixed-size buffer.
    for (int i = 0; i < 100000; ++i) wide += static_cast<wchar_t>(0x4E00 + i % 0x5000);
    EXPECT_EQ(wide, CCharacterConversion::GetUnicodeFromeUtf8(CCharacterConversion::GetUtf8FromeUnicode(wide)));
}

// Mostly a compile-time check: it stops building if the class loses its default constructor or its
// copy assignment.
TEST(CharacterConversion, StatelessObjectsCopy) {
    CCharacterConversion a;
    CCharacterConversion b;
    b = a;
    SUCCEED();
}

// A key name and the code expected for it, where 0 stands for a name that is not known.
struct KeyCase {
    std::wstring name;
    DWORD code;
};

// GoogleTest finds this by the argument's type. The name is wide and the stream narrow, hence the
// conversion to UTF-8.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << '"' << CCharacterConversion::GetUtf8FromeUnicode(c.name) << '"';
}

class KeyNames : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyNames, MapToVirtualKey) {
    EXPECT_EQ(GetParam().code, CCharacterConversion::StrAsc2Dword(GetParam().name))
        << CCharacterConversion::GetUtf8FromeUnicode(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    CharacterConversionKeys, KeyNames,
    ::testing::Values(
        // Punctuation keys.
        KeyCase{L"'", 222}, KeyCase{L",", 188}, KeyCase{L"-", 189}, KeyCase{L".", 190}, KeyCase{L"/", 191},
        KeyCase{L";", 186}, KeyCase{L"=", 187}, KeyCase{L"[", 219}, KeyCase{L"\\", 220}, KeyCase{L"]", 221},
        KeyCase{L"`", 192},
        // Any other single character is its own code.
        KeyCase{L"A", 65}, KeyCase{L"a", 97}, KeyCase{L"5", 53}, KeyCase{L" ", 32},
        // Names, exact and case sensitive.
        KeyCase{L"Space", 32}, KeyCase{L"F1", 112}, KeyCase{L"F10", 121}, KeyCase{L"F12", 123},
        KeyCase{L"BackSpace", 8}, KeyCase{L"Tab", 9}, KeyCase{L"Enter", 13}, KeyCase{L"Page Up", 33},
        KeyCase{L"Page Down", 34}, KeyCase{L"End", 35}, KeyCase{L"Home", 36}, KeyCase{L"Left", 37},
        KeyCase{L"Right", 39}, KeyCase{L"Up", 38}, KeyCase{L"Down", 40}, KeyCase{L"Insert", 45},
        KeyCase{L"Delete", 46}, KeyCase{L"NumPad 0", 96}, KeyCase{L"NumPad 5", 101}, KeyCase{L"NumPad 9", 105},
        KeyCase{L"NumPad *", 106}, KeyCase{L"NumPad +", 107}, KeyCase{L"NumPad -", 109},
        KeyCase{L"NumPad .", 110}, KeyCase{L"NumPad /", 111},
        // Unknown.
        KeyCase{L"f12", 0}, KeyCase{L"F13", 0}, KeyCase{L"Escape", 0}, KeyCase{L"space", 0},
        KeyCase{L"NumPad  5", 0}, KeyCase{L"", 0}));

// One call of GetFieldByKey. A value closed by CRLF returns its length, such as 2 for "80"; a
// value running to the end of the text returns a negative number built from its start; -1 means
// that nothing was found.
struct FieldCase {
    const char* label;
    // Text and key are plain pointers, not strings, so that rows can pass null.
    const wchar_t* text;
    const wchar_t* key;
    int result;
    std::wstring out;  // expected content of the output buffer
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.label; }

class FieldByKey : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldByKey, ParsesValue) {
    const auto& c = GetParam();
    wchar_t out[256];
    // The filler makes any write visible: an untouched buffer still reads as 255 '#' characters,
    // the last place being the terminator.
    std::wmemset(out, L'#', 256);
    out[255] = L'\0';
    std::wstring before(out);
    EXPECT_EQ(c.result, CCharacterConversion::GetFieldByKey(c.text, c.key, out));
    // Result -1 must leave the buffer alone. A row such as "Port: " also expects empty output but
    // returns -7, so it goes to the other branch, which demands that an empty string was really
    // written.
    if (c.result == -1 && c.out.empty()) {
        EXPECT_EQ(before, std::wstring(out)) << "output touched";
    } else {
        EXPECT_EQ(c.out, std::wstring(out));
    }
}

INSTANTIATE_TEST_SUITE_P(
    CharacterConversionFields, FieldByKey,
    ::testing::Values(
        FieldCase{"value_ended_by_crlf", L"Host: example\r\nPort: 80\r\n", L"Port", 2, L"80"},
        FieldCase{"first_of_several", L"Host: example\r\nPort: 80\r\n", L"Host", 7, L"example"},
        // Runs to the end: -1 minus the value's start (6 = "Port" + ": ").
        FieldCase{"value_to_end", L"Port: 8080", L"Port", -7, L"8080"},
        FieldCase{"empty_value_at_end", L"Port: ", L"Port", -7, L""},
        FieldCase{"missing_key", L"Host: example\r\n", L"Port", -1, L""},
        FieldCase{"key_longer_than_text", L"Po", L"Port", -1, L""},
        FieldCase{"value_starts_past_end", L"Port:", L"Port", -1, L""},
        FieldCase{"null_text", nullptr, L"Port", -1, L""},
        FieldCase{"null_key", L"Port: 1\r\n", nullptr, -1, L""}),
    [](const auto& info) { return std::string(info.param.label); });

// The key and its value are present here, so the null buffer alone causes the refusal.
TEST(CharacterConversion, FieldByKeyNullOutputIsRefused) {
    EXPECT_EQ(-1, CCharacterConversion::GetFieldByKey(L"Port: 1\r\n", L"Port", nullptr));
}

}  // namespace
