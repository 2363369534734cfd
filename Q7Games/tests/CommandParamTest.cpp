/*
 * Checks how CCommandParam turns a command line into a restart text, an auto-login flag and an
 * optional game id. A table runs each text through the constructor, which parses it, and compares
 * the three fields. The separate tests take what the table does not show: what is logged, what a
 * failed number leaves behind, the cut of a long restart text, and a second GetCommandParam call
 * on an object that already holds values.
 */
#include "App/CCommandParam.h"

#include "CLogger.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One row of the table. An empty gameId means that toExeGameId must stay unset, not that it goes
// unchecked.
struct ParseCase {
    const wchar_t* text;
    std::wstring restart;
    bool autoLogin;
    std::optional<int32_t> gameId;
};

// GoogleTest prints a failing row through this. Each character is cut to a char, which keeps the
// text readable as long as the rows are plain ASCII.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    std::string narrow;
    for (const wchar_t* p = c.text; *p; ++p)
        narrow.push_back(static_cast<char>(*p));
    return out << '"' << narrow << '"';
}

class CommandParamTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandParamTable, ParsesTheSwitches) {
    const ParseCase& c = GetParam();
    CCommandParam param(c.text);
    EXPECT_EQ(c.restart, std::wstring(param.restartText));
    EXPECT_EQ(c.autoLogin, param.autoLogin);
    // The ASSERT ends the test before an unset optional would be dereferenced.
    if (c.gameId) {
        ASSERT_TRUE(param.toExeGameId);
        EXPECT_EQ(*c.gameId, *param.toExeGameId);
    } else {
        EXPECT_FALSE(param.toExeGameId);
    }
}

// autoLogin is true unless CanNotAutoLogin is read as a switch of its own. Names match in any case
// after "-" or "/", and a value may itself begin with "-": "-ToExeGame -5" gives -5. Quotes are
// dropped and the parts joined, so "a""b" becomes ab.
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandParamTable,
    ::testing::Values(
        ParseCase{L"", L"", true, std::nullopt},
        ParseCase{L"-R Restart -CanNotAutoLogin", L"Restart", false, std::nullopt},
        ParseCase{L"/toexegame 1234", L"", true, 1234},
        ParseCase{L"-CanNotAutoLogin -ToExeGame 7", L"", false, 7},
        ParseCase{L"-TOEXEGAME 12abc", L"", true, 12},
        ParseCase{L"-ToExeGame +42", L"", true, 42},
        ParseCase{L"-ToExeGame -5", L"", true, -5},
        ParseCase{L"-ToExeGame 2147483647", L"", true, 2147483647},
        ParseCase{L"-ToExeGame -2147483648", L"", true, INT32_MIN},
        ParseCase{L"-R \"with blank\"", L"with blank", true, std::nullopt},
        ParseCase{L"-R \"a\"\"b\"", L"ab", true, std::nullopt},
        // A value-taking switch swallows the next token, even a switch.
        ParseCase{L"-UpdateVersion -CanNotAutoLogin", L"", true, std::nullopt},
        ParseCase{L"-UpdateVersion 1.2.3 -canNotAutoLogin", L"", false, std::nullopt},
        // The later value wins.
        ParseCase{L"-R one -r two -ToExeGame 1 /ToExeGame 2", L"two", true, 2},
        // Two blanks give an empty token, which is not a value-taking
        // switch's "missing" value but an empty one.
        ParseCase{L"-R  x", L"", true, std::nullopt},
        // Switches given last have nothing to take.
        ParseCase{L"-CanNotAutoLogin -R", L"", false, std::nullopt},
        ParseCase{L"-ToExeGame", L"", true, std::nullopt},
        ParseCase{L"-UpdateVersion", L"", true, std::nullopt},
        // Not switches, or not ours.
        ParseCase{L"R Restart CanNotAutoLogin --type=renderer -ToExeGame7", L"", true, std::nullopt},
        // Tabs do not separate.
        ParseCase{L"-R\tx -CanNotAutoLogin", L"", false, std::nullopt}));

TEST(CommandParam, ABadGameIdIsLoggedAndTheParseGoesOn) {
    struct BadCase {
        const wchar_t* text;
        const char* error;
    };
    // "abc" has no digits to convert, while "12abc" in the table gives 12. 2147483648 is one more
    // than the largest id the table accepts.
    for (const BadCase& c : {BadCase{L"-ToExeGame abc -CanNotAutoLogin", "invalid stoi argument"},
                             BadCase{L"-ToExeGame 99999999999 -CanNotAutoLogin", "stoi argument out of range"},
                             BadCase{L"-ToExeGame 2147483648 -CanNotAutoLogin", "stoi argument out of range"},
                             BadCase{L"-ToExeGame \"\" -CanNotAutoLogin", "invalid stoi argument"}}) {
        // Set up before the constructor, since that already parses and logs.
        jov::testing::LogCapture log(CLogger::get());
        CCommandParam param(c.text);
        EXPECT_FALSE(param.toExeGameId);
        EXPECT_FALSE(param.autoLogin) << "the parse goes on after the bad value";
        auto lines = log.Matching("Parse 'ToExeGameId' exception");
        ASSERT_EQ(1u, lines.size());
        // These are the messages of the Microsoft library's std::stoi; another standard library
        // words them differently.
        EXPECT_NE(std::string::npos, lines[0].find(c.error)) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find("CCommandParam::GetCommandParam")) << lines[0];
    }
}

// The 5 is stored first; the failing x neither overwrites nor clears it.
TEST(CommandParam, ABadValueKeepsAnEarlierGameId) {
    CCommandParam param(L"-ToExeGame 5 -ToExeGame x");
    ASSERT_TRUE(param.toExeGameId);
    EXPECT_EQ(5, *param.toExeGameId);
}

TEST(CommandParam, ALongRestartTextIsCutAndStaysTerminated) {
    // The length must stay above kRestartTextSize - 1, or nothing would be cut.
    std::wstring longValue(400, L'x');
    CCommandParam param(L"-R " + longValue);
    EXPECT_EQ(std::wstring(CCommandParam::kRestartTextSize - 1, L'x'), std::wstring(param.restartText));
    EXPECT_EQ(L'\0', param.restartText[CCommandParam::kRestartTextSize - 1]);
    // A shorter later value replaces all of it.
    param.GetCommandParam(L"-R ab");
    EXPECT_EQ(L"ab", std::wstring(param.restartText));
}

TEST(CommandParam, TheConstructorLogsTheText) {
    auto logger = CLogger::get();
    // The level belongs to the logger the other tests use too, so it is put back before the
    // assertions, where a failure could leave the test early.
    auto level = logger->level();
    logger->set_level(spdlog::level::debug);
    jov::testing::LogCapture log(logger);
    CCommandParam param(L"-R Restart");
    logger->set_level(level);
    auto lines = log.Matching("CommandParam: -R Restart");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("CCommandParam::CCommandParam"));
}

// A parse that reset the fields would bring autoLogin back to true, the result for an empty text
// in a new object.
TEST(CommandParam, AnEmptyTextIsNotParsed) {
    CCommandParam param(L"-CanNotAutoLogin");
    EXPECT_FALSE(param.GetCommandParam(L""));
    EXPECT_FALSE(param.autoLogin);
}

}  // namespace
