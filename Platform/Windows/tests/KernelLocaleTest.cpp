// The user's interface language: the locale the session names for its
// messages, as a LANGID and as ISO names.
#include <windows.h>

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using jov::testing::ScopedEnv;

// Sets the locale variables of the environment and checks which interface language the layer
// derives from them, and how its ISO names are handed out. One test runs a table of LC_ALL,
// LC_MESSAGES and LANG values, reading the names back through this helper; the other checks buffer
// sizes and errors on a fixed locale. The helper turns a failed call into the text "<failed>", so
// a row can expect failure like any other name.
std::wstring Name(LCID locale, LCTYPE type) {
    // If a call reported success without writing, "untouched" would show up in the comparison.
    wchar_t text[85] = L"untouched";
    return GetLocaleInfoW(locale, type, text, 85) > 0 ? std::wstring(text) : std::wstring(L"<failed>");
}

TEST(Locale, TheSessionsMessageLocaleIsTheInterfaceLanguage) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        // The language is in the low ten bits and the region above them: zh_TW is 0x0404 and zh_CN
        // 0x0804, the same 0x04 with a different region.
        LANGID id;
        const wchar_t* language;
        const wchar_t* country;
    } cases[] = {
        {"", "", "fr_FR.UTF-8", 0x040C, L"fr", L"FR"},
        {"", "", "zh_TW.UTF-8", 0x0404, L"zh", L"TW"},
        {"", "", "zh_CN", 0x0804, L"zh", L"CN"},
        {"", "", "de", 0x0407, L"de", L"DE"},              // no country: the main region
        {"", "", "pt_XX.UTF-8", 0x0416, L"pt", L"BR"},     // unknown country: the main region
        {"", "pl_PL.UTF-8", "de_DE.UTF-8", 0x0415, L"pl", L"PL"},  // messages before LANG
        {"es_ES.UTF-8", "pl_PL", "de_DE", 0x0C0A, L"es", L"ES"},   // LC_ALL before all
        {"", "", "C", 0x0409, L"en", L"US"},               // no language named
        {"", "", "", 0x0409, L"en", L"US"},
        {"", "", "xx_YY.UTF-8", 0x0000, L"<failed>", L"<failed>"},  // not known
    };
    for (const Case& c : cases) {
        // All three are given a value in every round, so a variable from the shell that runs the
        // test cannot decide the result.
        ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        const std::string label = std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang;
        EXPECT_EQ(c.id, GetUserDefaultUILanguage()) << label;
        // A LANGID can be passed as an LCID because the default sort order is 0 in the upper bits.
        EXPECT_EQ(c.language, Name(GetUserDefaultUILanguage(), LOCALE_SISO639LANGNAME)) << label;
        EXPECT_EQ(c.country, Name(GetUserDefaultUILanguage(), LOCALE_SISO3166CTRYNAME)) << label;
        EXPECT_EQ(c.language, Name(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME)) << label;
    }
}

TEST(Locale, TheNameIsRefusedWhenItDoesNotFit) {
    wchar_t two[2] = L"x";
    SetLastError(0);
    // "zh" takes two characters and the terminator a third, so a buffer of two is refused.
    EXPECT_EQ(0, GetLocaleInfoW(0x0404, LOCALE_SISO639LANGNAME, two, 2));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(3, GetLocaleInfoW(0x0404, LOCALE_SISO639LANGNAME, nullptr, 0));  // the room it needs
    wchar_t three[3] = L"";
    EXPECT_EQ(3, GetLocaleInfoW(0x0404, LOCALE_SISO639LANGNAME, three, 3));
    EXPECT_STREQ(L"zh", three);
    // The buffer is large enough here, so the failure must come from the type; the error must
    // differ from the one for a short buffer.
    EXPECT_EQ(0, GetLocaleInfoW(0x0404, 0x1234, three, 3));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
