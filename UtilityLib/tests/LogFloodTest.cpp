// What keeps the log from filling the disk: the rate limiter (on a clock
// the test moves), the file sink's size cap and its parts, and a flood
// through a real named logger.
#include "CLogFileSink.h"
#include "CLogRateLimiter.h"
#include "CLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Returns the file's bytes as they are. A file that cannot be opened gives empty text, so a check
// for expected text then fails without an exception.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Steps on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// ---- the rate limiter ----------------------------------------------------------

struct Line {
    // The time in milliseconds that the test's clock shows when the line arrives.
    uint64_t at;
    const char* key;
    // What Admit must return: true when the line may be written, false when it is held back.
    bool written;
    // The summaries handed out with this line, as "key:count".
    std::vector<std::string> summaries;
};

struct LimiterCase {
    const char* rule;
    std::vector<Line> lines;
};

// Lets googletest show the rule's wording for a failing case instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const LimiterCase& c) { return out << c.rule; }

class LogRateLimiter : public ::testing::TestWithParam<LimiterCase> {};

// Three lines of a kind per 1000 ms window.
TEST_P(LogRateLimiter, HoldsBackFloodsAndSumsThemUp) {
    // The limiter reads this variable through the lambda, so assigning to it moves time without
    // any sleeping.
    uint64_t now = 0;
    CLogRateLimiter limiter(3, 1000, [&] { return now; });
    for (const Line& line : GetParam().lines) {
        now = line.at;
        // Fresh for each line, so a summary is checked against exactly the line that brought it
        // out.
        std::vector<CLogRateLimiter::Summary> due;
        EXPECT_EQ(line.written, limiter.Admit(line.key, due)) << line.key << " at " << line.at;
        std::vector<std::string> got;
        for (const auto& summary : due) got.push_back(summary.key + ":" + std::to_string(summary.heldBack));
        EXPECT_EQ(line.summaries, got) << line.key << " at " << line.at;
    }
}

// In the third case the lines at 0 use up the three allowed, those at 5 and 6 are held back, and
// the line at exactly 1000 opens a new window carrying "a:2". In the fourth, "b" at 1500 already
// delivers "a:1", so "a" at 1600 starts afresh with no summary.
INSTANTIATE_TEST_SUITE_P(
    Rules, LogRateLimiter,
    ::testing::Values(
        LimiterCase{"a burst passes, the rest of the window is held back",
                    {{0, "a", true, {}}, {1, "a", true, {}}, {2, "a", true, {}}, {3, "a", false, {}}, {4, "a", false, {}}}},
        LimiterCase{"kinds are counted apart",
                    {{0, "a", true, {}}, {0, "a", true, {}}, {0, "a", true, {}}, {0, "a", false, {}}, {0, "b", true, {}}}},
        LimiterCase{"the next window of the kind starts with the summary of the last",
                    {{0, "a", true, {}}, {0, "a", true, {}}, {0, "a", true, {}}, {5, "a", false, {}}, {6, "a", false, {}},
                     {1000, "a", true, {"a:2"}}, {1001, "a", true, {}}}},
        LimiterCase{"a flood that stopped is summed up with the next line of any kind",
                    {{0, "a", true, {}}, {0, "a", true, {}}, {0, "a", true, {}}, {0, "a", false, {}},
                     {1500, "b", true, {"a:1"}}, {1600, "a", true, {}}}},
        LimiterCase{"a window without lines held back ends quietly",
                    {{0, "a", true, {}}, {2000, "a", true, {}}, {4000, "b", true, {}}}}));

TEST(LogRateLimiterKeys, ManyKindsAreBoundedAndTakeAllEmptiesTheCounts) {
    uint64_t now = 0;
    // With one line per window, the loop below uses up each key's allowance. The clock stands
    // still, so no window ends during the test.
    CLogRateLimiter limiter(1, 1000, [&] { return now; });
    std::vector<CLogRateLimiter::Summary> due;
    for (size_t i = 0; i < CLogRateLimiter::kMaxKeys; ++i) limiter.Admit("k" + std::to_string(i), due);
    // Past the kinds it follows, lines pass untracked rather than growing it.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Admit("one too many", due));
    // k0 had its one line in the loop above, so these two are held back and make up the count of 2
    // below.
    EXPECT_FALSE(limiter.Admit("k0", due));
    EXPECT_FALSE(limiter.Admit("k0", due));
    auto all = limiter.TakeAll();
    // Only kinds with lines held back are reported, although the limiter is following kMaxKeys of
    // them.
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ("k0", all[0].key);
    EXPECT_EQ(2u, all[0].heldBack);
    // TakeAll also resets the allowance: k0 passes again although the clock has not moved.
    EXPECT_TRUE(limiter.Admit("k0", due));
    EXPECT_TRUE(due.empty());
}

// ---- the file sink -------------------------------------------------------------

class LogFileSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. The folder is only cleared here,
        // not created, so the sink has to create it.
        folder_ = fs::temp_directory_path() / ("jov-logsink-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        base_ = (folder_ / "flood.log").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Asks the sink for the name it gives a part on today's local date, so the tests do not repeat
    // the naming scheme.
    std::string Part(int part) const {
        std::time_t now = std::time(nullptr);
        std::tm day{};
        ::localtime_r(&now, &day);
        return CLogFileSink::DayFile(base_, day, part);
    }

    fs::path folder_;
    std::string base_;
};

TEST_F(LogFileSinkTest, DayFileIsCappedAndOlderPartsAreKeptUpToTheirNumber) {
    CLogFileSink::Limits limits;
    // Each line is 99 characters and a newline, 100 bytes, so a file holds ten. A hundred lines
    // would fill ten files, of which the current one and two older parts remain.
    limits.maxFileBytes = 1000;
    limits.keptParts = 2;
    auto sink = std::make_shared<CLogFileSink>(base_, limits);
    spdlog::logger logger("flood", sink);
    // Only the message is written; a time or level prefix would upset the count of bytes per line.
    logger.set_pattern("%v");
    // Each line from a place of its own: the rate limiter lets all through.
    for (int i = 0; i < 100; ++i) {
        logger.log(spdlog::source_loc{"Flood.cpp", i + 1, "f"}, spdlog::level::warn, std::string(99, 'a' + i % 26));
    }
    logger.flush();
    EXPECT_EQ(Part(0), sink->CurrentFile());
    for (int part : {0, 1, 2}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(fs::exists(Part(part)));
        EXPECT_LE(fs::file_size(Part(part)), 1000u);
    }
    EXPECT_FALSE(fs::exists(Part(3)));
    // Ten lines a file: the newest (90 to 99) in the day's file, the ten
    // before them in part 1.
    EXPECT_THAT(ReadAll(Part(0)), HasSubstr(std::string(99, 'a' + 99 % 26)));
    EXPECT_THAT(ReadAll(Part(1)), HasSubstr(std::string(99, 'a' + 89 % 26)));
    EXPECT_THAT(ReadAll(Part(0)), ::testing::Not(HasSubstr(std::string(99, 'a' + 89 % 26))));
}

TEST_F(LogFileSinkTest, AFloodFromOnePlaceIsWrittenAFewTimesThenSummedUp) {
    uint64_t now = 0;
    CLogFileSink::Limits limits;
    limits.burst = 5;
    limits.windowMs = 60000;
    auto sink = std::make_shared<CLogFileSink>(base_, limits, [&] { return now; });
    spdlog::logger logger("flood", sink);
    logger.set_pattern("[%l] %v");
    const spdlog::source_loc place{"/src/Packet/CPacket.cpp", 111, "WriteToJson"};
    // Five of the 100000 lines are written and 99995 held back, which is the number the summary
    // must give later.
    for (int i = 0; i < 100000; ++i) logger.log(place, spdlog::level::warn, "packet root is number, not an object");
    logger.log(spdlog::source_loc{"Other.cpp", 7, "g"}, spdlog::level::err, "another line");
    logger.flush();
    std::string text = ReadAll(Part(0));
    EXPECT_EQ(5u, Count(text, "packet root is number"));
    // The limit applies per place in the source, so a line from elsewhere still gets through
    // during the flood.
    EXPECT_THAT(text, HasSubstr("another line"));
    EXPECT_LT(text.size(), 1024u);
    // The window is over: the count comes before the next line.
    now = 60000;
    logger.log(place, spdlog::level::warn, "packet root is number, not an object");
    logger.flush();
    text = ReadAll(Part(0));
    EXPECT_THAT(text, HasSubstr("[warning] 99995 more lines logged at CPacket.cpp:111 were left out of the log within 60 s\n"
                                "[warning] packet root is number, not an object"));
}

// A named logger of the suite holds a flood back the same way.
TEST(LoggerFlood, ANamedLoggerGrowsByAFewLinesOnly) {
    // The process id keeps the log file apart from those of other runs.
    const std::string name = "flood_" + std::to_string(::getpid());
    auto logger = CLogger::get(name);
    const std::string path = CLogger::getFilePath(name);
    ASSERT_FALSE(path.empty());
    // Empties the logger's buffer first, so the size taken next does not leave out lines written
    // earlier.
    logger->flush();
    const auto before = fs::file_size(path);
    for (int i = 0; i < 200000; ++i) {
        // One source line in a loop, so the 200000 messages share one place and count as one kind.
        LOGGER_WARN(logger, CLogger::getOutPutMsg("packet root is {}, not an object"), "CPacket::WriteToJson", "number");
    }
    logger->flush();
    EXPECT_LT(fs::file_size(path) - before, 8u * 1024u);
    // Asking for the path of an unknown logger gives empty text.
    EXPECT_EQ(std::string(), CLogger::getFilePath("never-made-" + name));
    // Takes the logger out of spdlog's registry, so a later lookup does not find one whose file
    // has been removed.
    spdlog::drop(name);
    fs::remove(path);
}

}  // namespace
