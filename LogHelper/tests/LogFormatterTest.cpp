// printf-style messages of the plain file logger: Windows wide-printf
// conventions, arguments taken with their real types, and the 4095 cut.
#include "CLogHelper.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// The Args refer to the caller's strings, which live until the full expression ends. Formatting
// happens within it and the result is an own string, so a FormatCase can outlive its arguments.
std::wstring F(const wchar_t* format, std::initializer_list<CLogFormatter::Arg> args = {}) {
    return CLogHelper::FormatMessage(format, args);
}

// One row of the table. The message is already formatted when the row is built, so the test body
// has just two strings to compare.
struct FormatCase {
    const char* name;
    std::wstring expected;
    std::wstring actual;
};

// Names each case after its row instead of its index. The names must be unique and made of letters
// and digits, or the test library rejects them.
std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

class LogFormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogFormatTable, Formats) { EXPECT_EQ(GetParam().expected, GetParam().actual); }

const std::string kNarrowText = "CLoginWindow::LoginSuccess";
const std::wstring kWideText = L"\u767B\u5F55\u6210\u529F";
// Both arrays are larger than their text, so the captured length has to come from the first NUL
// and not from the array size.
const char kBuffer[16] = "in a buffer";
const wchar_t kWideBuffer[8] = L"wide";
// An enum is captured through its underlying type, so Red prints as 2.
enum class Color : int { Red = 2 };

// Each row pairs the expected text with a real call. The hex row shows the size rule: -1 as an int
// gives ffffffff, as a short FFFF and as a signed char ff. In the star row, -4 left-aligns "ab" in
// four columns.
INSTANTIATE_TEST_SUITE_P(
    Conversions, LogFormatTable,
    ::testing::Values(
        FormatCase{"PlainText", L"no conversion here", F(L"no conversion here")},
        FormatCase{"Percent", L"100% done", F(L"100%% done")},
        FormatCase{"Integers", L"-7 42 4000000000 18446744073709551615",
                   F(L"%d %i %u %llu", {-7, 42, 4000000000u, UINT64_MAX})},
        FormatCase{"LongLongAndMsvcLengths", L"-9223372036854775807 12 13",
                   F(L"%lld %I64d %I32u", {LLONG_MIN + 1, 12LL, 13u})},
        FormatCase{"WidthFlagsPrecision", L"[   42] [42   ] [00042] [+42] [ 42] [  007]",
                   F(L"[%5d] [%-5d] [%05d] [%+d] [% d] [%5.3d]", {42, 42, 42, 42, 42, 7})},
        FormatCase{"StarWidthAndPrecision", L"[  ab] [ab  ] [abc]",
                   F(L"[%*s] [%*s] [%.*s]", {4, "ab", -4, "ab", 3, "abcdef"})},
        FormatCase{"HexOctalOfNegativeUseTheArgumentsOwnSize", L"ffffffff FFFF ff 17 0x1f",
                   F(L"%x %X %hhx %o %#x", {-1, static_cast<short>(-1), static_cast<signed char>(-1), 15, 31})},
        FormatCase{"Reals", L"3.14 1.500000e+00 0.25 2.5", F(L"%.2f %e %g %G", {3.14159, 1.5, 0.25, 2.5f})},
        FormatCase{"IntegerForRealConversion", L"3.00", F(L"%.2f", {3})},
        FormatCase{"NarrowUtf8AndWideTextWithS", L"CLoginWindow::LoginSuccess \u767B\u5F55\u6210\u529F \u00E9",
                   F(L"%s %s %s", {kNarrowText, kWideText, "\xC3\xA9"})},
        FormatCase{"WindowsTextConversions", L"a b c d e", F(L"%S %hs %ls %ws %Z", {"a", "b", L"c", L"d", "e"})},
        FormatCase{"TextWidthAndPrecision", L"[  \u767B\u5F55] [ab ]",
                   F(L"[%4.2s] [%-3s]", {kWideText, std::string("ab")})},
        FormatCase{"NullTextPointers", L"(null) (null)",
                   F(L"%s %s", {static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr)})},
        FormatCase{"BuffersEndAtTheirFirstNul", L"in a buffer wide", F(L"%s %s", {kBuffer, kWideBuffer})},
        FormatCase{"Characters", L"A\u00E9 Z", F(L"%c%C %c", {'A', L'\u00E9', 90})},
        FormatCase{"NulCharacterIsDropped", L"ab", F(L"a%cb", {'\0'})},
        FormatCase{"BoolAndEnum", L"1 0 2", F(L"%d %d %d", {true, false, Color::Red})},
        FormatCase{"Pointer", L"00000000DEADBEEF 0000000000000000",
                   F(L"%p %p", {reinterpret_cast<void*>(0xDEADBEEF), nullptr})},
        FormatCase{"MissingArgumentsStayAsWritten", L"code 5 and %s then %d", F(L"code %d and %s then %d", {5})},
        FormatCase{"NumberOrPointerForText", L"id 17 of 2.5 at 0000000000001000",
                   F(L"id %s of %s at %s", {17, 2.5, reinterpret_cast<void*>(0x1000)})},
        FormatCase{"TextForNumber", L"n=abc x=def", F(L"n=%d x=%x", {"abc", L"def"})},
        FormatCase{"PercentNWritesNothing", L"before  after", F(L"before %n after", {nullptr})},
        FormatCase{"UnknownConversionStaysAsWritten", L"%y 5 %", F(L"%y %d %", {5})},
        FormatCase{"NullFormat", L"", F(nullptr, {1})}),
    CaseName);

TEST(LogFormatCut, LongMessagesAreCutTo4095Characters) {
    const std::wstring longText(5000, L'x');
    EXPECT_EQ(longText.substr(0, 4095), F(longText.c_str()));
    // The cut counts the whole message: two characters for "m:" leave 4093 of the argument.
    EXPECT_EQ(L"m:" + longText.substr(0, 4093), F(L"m:%s", {longText}));
    const std::string longNarrow(5000, 'n');
    // The first argument alone passes the limit, so the loop stops before the second "%s" and the
    // result is cut from 5000 to 4095.
    EXPECT_EQ(4095u, F(L"%s%s", {longNarrow, longNarrow}).size());
    EXPECT_EQ(L"exactly", F(L"exactly"));
    const std::wstring fits(4095, L'y');
    // A text of exactly the limit must come back whole, which guards against a cut one character
    // early.
    EXPECT_EQ(fits, F(fits.c_str()));
}

TEST(LogFormatCut, HugeFieldsAreBoundedAndNeverOverrun) {
    // Widths and precisions far beyond the message size give a full, cut
    // message, not a failure or an overrun.
    std::wstring wide = F(L"%999999999d|", {1});
    EXPECT_EQ(4095u, wide.size());
    // The width is capped at 4096, giving 4095 spaces and then the digit 1. The cut at 4095
    // removes that digit, so just spaces remain.
    EXPECT_EQ(std::wstring(4095, L' '), wide);
    std::wstring left = F(L"%-99999s|tail", {"a"});
    EXPECT_EQ(4095u, left.size());
    // Left alignment puts the text first and 4095 spaces after it; the cut drops the last space,
    // and "|tail" is not reached.
    EXPECT_EQ(L'a', left[0]);
    // A precision capped at 4096 gives 4098 characters with the leading "1.", which still fits the
    // number buffer and is then cut.
    EXPECT_EQ(4095u, F(L"%.99999f", {1.0}).size());
    EXPECT_EQ(4095u, F(L"%*d", {INT_MAX, 3}).size());
    std::wstring many;
    for (int i = 0; i < 2000; ++i) many += L"%4000d";
    // Two fields of 4000 already pass the limit, so the loop ends there and the other 1998
    // directives are not handled.
    EXPECT_EQ(4095u, F(many.c_str(), {1, 2, 3}).size());
}

}  // namespace
