// Version numbers: how a text is read and how two versions compare.
#include "CVersionNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace {

struct ParseCase {
    const wchar_t* text;
    bool ok;
    int major, minor, build, revision;  // the parts after the parse (a fresh object on failure)
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    std::wstring text(c.text);
    return out << '"' << std::string(text.begin(), text.end()) << '"';
}

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsThePartsOrFails) {
    const ParseCase& c = GetParam();
    CVersionNumber version;
    EXPECT_EQ(c.ok, version.GetVersion(c.text));
    EXPECT_EQ(c.major, version.Major());
    EXPECT_EQ(c.minor, version.Minor());
    EXPECT_EQ(c.build, version.Build());
    EXPECT_EQ(c.revision, version.Revision());
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionParse,
    ::testing::Values(ParseCase{L"1.0.4.12", true, 1, 0, 4, 12},          //
                      ParseCase{L"2.5", true, 2, 5, 0, 0},                //
                      ParseCase{L"1.2.3.4.5", true, 1, 2, 3, 4},          // parts after the fourth are ignored
                      ParseCase{L"1.2.3beta", true, 1, 2, 0, 0},          // a last part that is not digits is dropped
                      ParseCase{L"1.2.", true, 1, 2, 0, 0},               // so is an empty last part
                      ParseCase{L"1.02", true, 1, 2, 0, 0},               //
                      ParseCase{L"1.2beta.3", false, 0, 0, 0, 0},         // an inner part must be digits
                      ParseCase{L"7", false, 0, 0, 0, 0},                 // one part
                      ParseCase{L"", false, 0, 0, 0, 0},                  //
                      ParseCase{L"1..2", false, 0, 0, 0, 0},              // empty inner part
                      ParseCase{L".1.2", false, 0, 0, 0, 0},              //
                      ParseCase{L"7.beta", false, 0, 0, 0, 0},            // one part left after the drop
                      ParseCase{L"-1.2", false, 0, 0, 0, 0},              // a sign is no digit
                      ParseCase{L"1.99999999999", true, 1, INT_MAX, 0, 0}  // clamped, not wrapped
                      ));

TEST(VersionNumber, AFailedParseKeepsThePartsItHad) {
    CVersionNumber version(L"3.4.5.6");
    EXPECT_FALSE(version.GetVersion(L"1..2"));
    EXPECT_EQ(CVersionNumber(L"3.4.5.6"), version);
    // A shorter text keeps the parts it does not name.
    EXPECT_TRUE(version.GetVersion(L"1.2"));
    EXPECT_EQ(CVersionNumber(L"1.2.5.6"), version);
}

TEST(VersionNumber, ComparesNumericallyPartByPart) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int expected;
    };
    const Case cases[] = {
        {L"1.10", L"1.9", 1},       {L"1.0", L"1.0.0.0", 0},   {L"1.2.0.1", L"1.2", 1},
        {L"1.2.0.0", L"1.2", 0},    {L"0.9.9.9", L"1.0", -1},  {L"2.0", L"1.99.99.99", 1},
        {L"1.0.3.2", L"1.0.4", -1}, {L"junk", L"0.0.0.0", 0},  // a text that does not parse is 0.0.0.0
    };
    for (const Case& c : cases) {
        CVersionNumber a(c.a), b(c.b);
        SCOPED_TRACE(std::string(c.a, c.a + wcslen(c.a)) + " vs " + std::string(c.b, c.b + wcslen(c.b)));
        EXPECT_EQ(c.expected, a.Compare(b));
        EXPECT_EQ(-c.expected, b.Compare(a));
        EXPECT_EQ(c.expected > 0, a > b);
        EXPECT_EQ(c.expected < 0, a < b);
        EXPECT_EQ(c.expected == 0, a == b);
        EXPECT_EQ(c.expected != 0, a != b);
    }
}

}  // namespace
