// The plain file logger: file names, line format, filter, size rule, open
// failures and whole lines from many threads. Each case logs into a folder
// of its own under the test program's folder (the program folder of this
// process); the daily file is checked from a copy of this program in a
// temporary program folder.
#include "CCharacterConversion.h"
#include "CLogHelper.h"
#include "FileOps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// The logger takes wide text while the file streams and the log's bytes are UTF-8, so the cases
// convert with these two in both directions.
std::string U8(const std::wstring& w) { return CCharacterConversion::GetUtf8FromeUnicode(w); }
std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty string, so
// a case must check the content and not rely on an error here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lines of a file written with CR LF ends; each returned line has lost its CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each step moves past the two bytes of the pair, so an empty line is kept as an empty string.
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2) {
        lines.push_back(text.substr(start, pos - start));
    }
    // Holds just when the text ends with CR LF, or is empty. A half-written last line makes the
    // case fail here instead of being dropped unseen.
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

std::tm Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    return tm;
}

// Matches the date part of a log line, such as "01/05/25": eight characters and the NUL fit the
// buffer.
std::string DateText(const std::tm& tm) {
    char buf[16];
    std::strftime(buf, sizeof buf, "%m/%d/%y", &tm);
    return buf;
}

std::wstring TodaysFile() {
    std::tm tm = Now();
    // tm_year counts from 1900 and tm_mon from 0, so January 2025 arrives as 125 and 0 and is
    // passed as 2025 and 1.
    return CFileLog::DailyFileName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// A folder of its own under the program folder, removed afterwards.
class LogHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter separates the cases of one process and the process id separates test
        // programs running at the same time, so no two share a folder.
        static std::atomic<int> counter {0};
        rel_ = "loghelper-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // rel_ is appended without a separator, so this relies on GetCurrentDir ending in one. The
        // folder itself is not created here; cases that need it beforehand create it.
        dir_ = U8(FileOps::GetCurrentDir()) + rel_;
    }
    // remove_all accepts a folder that does not exist, so a case that created nothing passes too.
    void TearDown() override { fs::remove_all(dir_); }

    // Name to give Initialize for a file `name` in the case's folder.
    std::wstring Name(const std::string& name) const { return W(rel_ + "/" + name); }
    // Name and Path must lead to the same file: Name is relative, for the logger, and Path is
    // absolute, for looking at the result directly.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string rel_;
    std::string dir_;
};

// ---- names and texts -----------------------------------------------------------

TEST(LogHelperNames, DailyFileNamesHaveNoLeadingZeros) {
    // Month 1 and day 5 are written without padding, so the digits after the year vary in number.
    EXPECT_EQ(L"sys202515.log", CFileLog::DailyFileName(2025, 1, 5));
    EXPECT_EQ(L"sys20241215.log", CFileLog::DailyFileName(2024, 12, 15));
    // Two days share one name, so they share one file.
    EXPECT_EQ(L"sys2025111.log", CFileLog::DailyFileName(2025, 11, 1));
    EXPECT_EQ(L"sys2025111.log", CFileLog::DailyFileName(2025, 1, 11));
}

TEST(LogHelperNames, LevelAndTypeTexts) {
    struct LevelCase {
        LogLevel level;
        const wchar_t* text;
    };
    // The last row casts 9 to a level to reach the default branch of the switch.
    for (auto c : {LevelCase{LogLevel::None, L"None"}, LevelCase{LogLevel::Verbose, L"Verbose"},
                   LevelCase{LogLevel::Brief, L"Brief"}, LevelCase{LogLevel::Warning, L"Warning"},
                   LevelCase{LogLevel::Critical, L"Critical"}, LevelCase{static_cast<LogLevel>(9), L"None"}}) {
        EXPECT_EQ(c.text, CLogHelper::LogLeveToString(c.level));
    }
    struct ParseLevel {
        const wchar_t* text;
        LogLevel level;
    };
    // The match covers the whole text: a trailing space or a mere prefix such as "Verb" gives
    // None. The empty text does as well.
    for (auto c : {ParseLevel{L"verbose", LogLevel::Verbose}, ParseLevel{L"BRIEF", LogLevel::Brief},
                   ParseLevel{L"wArNiNg", LogLevel::Warning}, ParseLevel{L"Critical", LogLevel::Critical},
                   ParseLevel{L"none", LogLevel::None}, ParseLevel{L"", LogLevel::None},
                   ParseLevel{L"Verbose ", LogLevel::None}, ParseLevel{L"Verb", LogLevel::None}}) {
        EXPECT_EQ(c.level, CLogHelper::StringToLogLevel(c.text)) << U8(c.text);
    }
    EXPECT_EQ(L"Debug", CLogHelper::LogTypeToString(LogType::Debug));
    EXPECT_EQ(L"Information", CLogHelper::LogTypeToString(LogType::Information));
    EXPECT_EQ(L"Warning", CLogHelper::LogTypeToString(LogType::Warning));
    EXPECT_EQ(L"Error", CLogHelper::LogTypeToString(LogType::Error));
    EXPECT_EQ(L"Information", CLogHelper::LogTypeToString(static_cast<LogType>(7)));
    struct ParseType {
        const wchar_t* text;
        LogType type;
    };
    // "information" and "fatal" both end in the fallback, so a caller cannot tell a known text
    // from an unknown one by the result.
    for (auto c : {ParseType{L"ERROR", LogType::Error}, ParseType{L"debug", LogType::Debug},
                   ParseType{L"Warning", LogType::Warning}, ParseType{L"information", LogType::Information},
                   ParseType{L"fatal", LogType::Information}, ParseType{L"", LogType::Information}}) {
        EXPECT_EQ(c.type, CLogHelper::StringToLogType(c.text)) << U8(c.text);
    }
}

// ---- filter ----------------------------------------------------------------------

TEST(LogHelperFilter, LevelTable) {
    struct Row {
        LogLevel level;
        bool debug, information, warning, error;
    };
    // The levels are not a simple scale: Critical passes all four types like Verbose, and values
    // outside the enum do too. Just None, Brief and Warning hold something back.
    for (auto r : {Row{LogLevel::None, false, false, false, false}, Row{LogLevel::Verbose, true, true, true, true},
                   Row{LogLevel::Brief, false, true, true, true}, Row{LogLevel::Warning, false, false, true, true},
                   Row{LogLevel::Critical, true, true, true, true},
                   Row{static_cast<LogLevel>(-1), true, true, true, true},
                   Row{static_cast<LogLevel>(5), true, true, true, true}}) {
        // The rows run in one loop, so a failure needs the level's number to show which row it
        // belongs to.
        SCOPED_TRACE(static_cast<int>(r.level));
        EXPECT_EQ(r.debug, CFileLog::Passes(r.level, LogType::Debug));
        EXPECT_EQ(r.information, CFileLog::Passes(r.level, LogType::Information));
        EXPECT_EQ(r.warning, CFileLog::Passes(r.level, LogType::Warning));
        EXPECT_EQ(r.error, CFileLog::Passes(r.level, LogType::Error));
    }
}

TEST_F(LogHelperTest, FilterDecidesWhatReachesTheFile) {
    CLogHelper log;
    // Checked before Initialize: a new logger starts at Verbose, so nothing is filtered until
    // SetLevel is called.
    EXPECT_EQ(LogLevel::Verbose, log.GetLevel());
    ASSERT_TRUE(log.Initialize(Name("filter.log").c_str()));
    // Sends one message of each type, marked with the round's name, so the file shows which level
    // let a message through.
    auto all = [&](const char* round) {
        log.Debug(L"T", L"%s debug", round);
        log.Information(L"T", L"%s information", round);
        log.Warning(L"T", L"%s warning", round);
        log.Error(L"T", L"%s error", round);
    };
    all("verbose");
    log.SetLevel(LogLevel::Warning);
    all("warning");
    log.SetLevel(LogLevel::Critical);
    all("critical");
    log.SetLevel(LogLevel::Brief);
    all("brief");
    log.SetLevel(LogLevel::None);
    all("none");

    std::vector<std::string> messages;
    // Keeps what follows the first "]: ", which is three characters long, and so drops the time,
    // the type and the tag.
    for (const auto& line : CrLfLines(ReadAll(Path("filter.log")))) messages.push_back(line.substr(line.find("]: ") + 3));
    // Four, two, four and three messages for the first four rounds; None adds nothing. The order
    // also shows that SetLevel takes effect from the next call on the same open file.
    EXPECT_THAT(messages, ::testing::ElementsAre("verbose debug", "verbose information", "verbose warning",
                                                 "verbose error", "warning warning", "warning error", "critical debug",
                                                 "critical information", "critical warning", "critical error",
                                                 "brief information", "brief warning", "brief error"));
}

TEST_F(LogHelperTest, UpdateSilencesTheLogAndReturnsOne) {
    CFileLog file;
    ASSERT_TRUE(file.Initialize(Name("update.log").c_str()));
    file.Log(L"T", LogType::Error, L"before");
    // The text passed is "Verbose", yet the level ends at None: Update does not apply the level it
    // is given.
    EXPECT_EQ(1, file.Update(L"Verbose", nullptr));
    EXPECT_EQ(LogLevel::None, file.GetLevel());
    // The file is still open here, so it is the level that holds this line back.
    file.Log(L"T", LogType::Error, L"after");
    auto lines = CrLfLines(ReadAll(Path("update.log")));
    ASSERT_EQ(1u, lines.size());
    EXPECT_THAT(lines[0], HasSubstr("]: before"));
}

// ---- line format -------------------------------------------------------------------

TEST_F(LogHelperTest, LineFormatAndCrLfEnds) {
    CLogHelper log;
    ASSERT_TRUE(log.Initialize(Name("format.log").c_str()));
    // The date is taken before and after the calls, because midnight may fall between them; a line
    // may then carry either one.
    const std::string before = DateText(Now());
    log.Error(L"Catch Error", L"CLoginWindow::LoginSuccess %s", "timeout");
    log.Information(L"\u6807\u7B7E", L"\u4E2D\u6587 %d", 7);
    log.Warning(L"Multi", L"first\nsecond");
    // A null tag is allowed and shows up as "(null)" in the line.
    log.Debug(nullptr, L"no tag");
    const std::string after = DateText(Now());

    const std::string text = ReadAll(Path("format.log"));
    auto lines = CrLfLines(text);
    // Four calls make five lines, because the line feed inside the Warning message starts a line
    // of its own.
    ASSERT_EQ(5u, lines.size()) << text;
    // Group 1 is the date, 2 to 4 are the time and 5 is the rest of the line, which holds type,
    // tag and message.
    const std::regex stamp(R"(^\[(\d\d/\d\d/\d\d) (\d\d):(\d\d):(\d\d)\] (.*)$)");
    std::vector<std::string> rest;
    for (const auto& line : lines) {
        // This line has no time stamp, since the stamp is written once for a message and not once
        // for each of its lines.
        if (line == "second") {  // the continuation of the multi-line message
            rest.push_back(line);
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
        EXPECT_TRUE(m[1] == before || m[1] == after) << line;
        EXPECT_LT(std::stoi(m[2]), 24);
        EXPECT_LT(std::stoi(m[3]), 60);
        rest.push_back(m[5]);
    }
    EXPECT_EQ("[Error] [Catch Error]: CLoginWindow::LoginSuccess timeout", rest[0]);
    EXPECT_EQ("[Information] [\xE6\xA0\x87\xE7\xAD\xBE]: \xE4\xB8\xAD\xE6\x96\x87 7", rest[1]);
    // A line feed inside a message is stored as CR LF like every other.
    EXPECT_EQ("[Warning] [Multi]: first", rest[2]);
    EXPECT_EQ("second", lines[3]);
    EXPECT_EQ("[Debug] [(null)]: no tag", rest[4]);
    EXPECT_EQ(std::string::npos, text.find("\n\n"));
}

TEST_F(LogHelperTest, MessageIsCutTo4095Characters) {
    CLogHelper log;
    ASSERT_TRUE(log.Initialize(Name("cut.log").c_str()));
    // This character takes two bytes in UTF-8, so the expected message is 8190 bytes long; a cut
    // that counted bytes would fail the comparison.
    const std::wstring longText(5000, L'\u00E9');
    log.Error(L"Cut", L"%s", longText);
    auto lines = CrLfLines(ReadAll(Path("cut.log")));
    ASSERT_EQ(1u, lines.size());
    const std::string message = lines[0].substr(lines[0].find("]: ") + 3);
    EXPECT_EQ(U8(longText.substr(0, 4095)), message);
}

// ---- files --------------------------------------------------------------------------

TEST_F(LogHelperTest, NamedFileLiesInTheProgramFolderItselfAndFoldersAreCreated) {
    CLogHelper log;
    // The name uses backslashes and a folder that does not exist yet: the path comes back with
    // forward slashes, and Initialize creates the folders in between.
    ASSERT_TRUE(log.Initialize(W(rel_ + "\\deeper\\named.log").c_str()));
    EXPECT_EQ(FileOps::GetCurrentDir() + W(rel_ + "/deeper/named.log"), log.GetPath());
    log.Error(L"T", L"x");
    EXPECT_TRUE(fs::is_regular_file(Path("deeper/named.log")));
    EXPECT_FALSE(fs::exists(Path("log")));
}

TEST_F(LogHelperTest, AppendsToAnExistingFileAndReinitializeSwitchesFiles) {
    // An ofstream does not create folders, so the case's folder has to exist before the old file
    // can be written.
    fs::create_directories(dir_);
    { std::ofstream(Path("a.log"), std::ios::binary) << "kept\r\n"; }
    CLogHelper log;
    ASSERT_TRUE(log.Initialize(Name("a.log").c_str()));
    log.Error(L"T", L"one");
    // Initialize on a logger that is already open switches files without a Close in between. The
    // checks below show that neither file holds the other's line.
    ASSERT_TRUE(log.Initialize(Name("b.log").c_str()));
    log.Error(L"T", L"two");
    auto a = CrLfLines(ReadAll(Path("a.log")));
    ASSERT_EQ(2u, a.size());
    EXPECT_EQ("kept", a[0]);
    EXPECT_THAT(a[1], HasSubstr("]: one"));
    auto b = CrLfLines(ReadAll(Path("b.log")));
    ASSERT_EQ(1u, b.size());
    EXPECT_THAT(b[0], HasSubstr("]: two"));
}

TEST_F(LogHelperTest, SizeRuleAtOpening) {
    struct SizeCase {
        const char* name;
        uintmax_t size;
        bool restarted;
    };
    // A file exactly at the cap already restarts; the smallest size tried that is appended to lies
    // 4096 bytes below it.
    for (auto c : {SizeCase{"limit.log", CFileLog::kMaxFileSize, true},
                   SizeCase{"over.log", CFileLog::kMaxFileSize + 4096, true},
                   // Room for the line: appended (a line that would cross the
                   // cap starts the file anew, see below).
                   SizeCase{"under.log", CFileLog::kMaxFileSize - 4096, false}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir_);
        { std::ofstream(Path(c.name), std::ios::binary) << "old"; }
        // Growing a file this way fills it with zero bytes after "old", so a file near the cap is
        // made without writing its content.
        fs::resize_file(Path(c.name), c.size);
        CLogHelper log;
        ASSERT_TRUE(log.Initialize(Name(c.name).c_str()));
        log.Error(L"T", L"new");
        const uintmax_t size = fs::file_size(Path(c.name));
        if (c.restarted) {
            // One short line is far below 100 bytes, so a small size proves that the old content
            // is gone and not just that a line was added.
            EXPECT_LT(size, 100u);
            EXPECT_THAT(ReadAll(Path(c.name)), HasSubstr("]: new\r\n"));
        } else {
            EXPECT_GT(size, c.size);
            std::ifstream in(Path(c.name), std::ios::binary);
            // Three bytes at the start are enough to show that the old content was kept, so the
            // large file need not be read whole.
            std::string head(3, '\0');
            in.read(head.data(), 3);
            EXPECT_EQ("old", head);
        }
    }
}

// A file that reaches the cap while it is written moves to "<name>.1" and
// starts anew; a second move replaces the older part.
TEST_F(LogHelperTest, FileThatReachesTheCapStartsAnewKeepingOneOlderPart) {
    CFileLog file;
    ASSERT_TRUE(file.Initialize(Name("capped.log").c_str()));
    // A cap of 400 bytes makes the file move after a few lines. The repeat limit of 1000 is far
    // above the 30 lines sent, so it cannot interfere.
    file.SetLimits(400, 1000, 60000);
    // A line here takes 41 or 42 bytes, so nine fit below the cap and 30 lines come to about 1250
    // bytes. That forces more than one move and shows that the older part is replaced.
    for (int i = 0; i < 30; ++i) file.Log(L"T", LogType::Error, (L"line " + std::to_wstring(i)).c_str());
    file.Close();
    EXPECT_LE(fs::file_size(Path("capped.log")), 400u);
    EXPECT_LE(fs::file_size(Path("capped.log.1")), 400u);
    EXPECT_FALSE(fs::exists(Path("capped.log.2")));
    const std::string now = ReadAll(Path("capped.log"));
    EXPECT_THAT(now, HasSubstr("]: line 29\r\n"));
    const std::string older = ReadAll(Path("capped.log.1"));
    const auto first = CrLfLines(now);
    // Stops the case before first[0] is read from an empty list.
    ASSERT_FALSE(first.empty());
    // The older part ends with the line just before the current file's first.
    const int firstNow = std::stoi(first[0].substr(first[0].rfind(' ') + 1));
    EXPECT_THAT(older, HasSubstr("]: line " + std::to_string(firstNow - 1) + "\r\n"));
}

TEST_F(LogHelperTest, RepeatedLineIsWrittenAFewTimesThenSummedUp) {
    // The logger reads this variable through the lambda below, so the case moves time forward by
    // assignment and needs no waiting.
    uint64_t now = 0;
    CFileLog file;
    ASSERT_TRUE(file.Initialize(Name("flood.log").c_str()));
    // Allows three copies of a line within 60000 ms, by the clock passed as the last argument.
    file.SetLimits(CFileLog::kMaxFileSize, 3, 60000, [&] { return now; });
    // Three of the 10000 calls are written and 9997 are held back, which is the number the summary
    // must show.
    for (int i = 0; i < 10000; ++i) file.Log(L"User Operate Log", LogType::Error, L"server gone");
    // Another text, or another type, is another line.
    file.Log(L"User Operate Log", LogType::Error, L"server back");
    file.Log(L"User Operate Log", LogType::Warning, L"server gone");
    // The clock reaches the end of the window, so the next copy of the line is written again and
    // the count of the old window is reported.
    now = 60000;
    file.Log(L"User Operate Log", LogType::Error, L"server gone");
    file.Close();
    const auto lines = CrLfLines(ReadAll(Path("flood.log")));
    // Three copies, the other text, the other type, the summary and the first line of the new
    // window make seven.
    ASSERT_EQ(7u, lines.size());
    for (int i = 0; i < 3; ++i) EXPECT_THAT(lines[i], HasSubstr("[Error] [User Operate Log]: server gone"));
    EXPECT_THAT(lines[3], HasSubstr("[Error] [User Operate Log]: server back"));
    EXPECT_THAT(lines[4], HasSubstr("[Warning] [User Operate Log]: server gone"));
    // The summary has a type and tag of its own and stands before the line that opens the new
    // window, so the file reads in order.
    EXPECT_THAT(lines[5], HasSubstr("[Warning] [CFileLog]: 9997 more lines \"server gone\" were left out within 60 s"));
    EXPECT_THAT(lines[6], HasSubstr("[Error] [User Operate Log]: server gone"));
}

TEST_F(LogHelperTest, NothingIsWrittenBeforeInitializeAfterCloseOrAfterAFailedOpen) {
    CLogHelper log;
    log.Error(L"T", L"before initialize");  // no file: silently nothing

    // A plain file where a folder of the path should be.
    fs::create_directories(dir_);
    { std::ofstream(Path("blocker")) << "x"; }
    EXPECT_FALSE(log.Initialize(Name("blocker/f.log").c_str()));
    log.Error(L"T", L"after failure");
    // A folder where the file should be.
    fs::create_directories(Path("folder.log"));
    // The logger failed to open once already, so this also shows that a second failure is reported
    // in the same way.
    EXPECT_FALSE(log.Initialize(Name("folder.log").c_str()));
    log.Error(L"T", L"after failure");

    CFileLog file;
    ASSERT_TRUE(file.Initialize(Name("closed.log").c_str()));
    EXPECT_TRUE(file.IsOpen());
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Log(L"T", LogType::Error, L"after close");
    // Initialize has created the file, so it exists, but the line sent after Close has added no
    // bytes.
    EXPECT_EQ(0u, fs::file_size(Path("closed.log")));
    // The failed attempts must leave what stood in the way untouched.
    EXPECT_EQ("x", ReadAll(Path("blocker")));
    EXPECT_FALSE(fs::exists(Path("blocker/f.log")));
}

// ---- threads ----------------------------------------------------------------------------

TEST_F(LogHelperTest, ManyThreadsWriteWholeLines) {
    // Two loggers on one file as well: each line reaches the file in one
    // write, so even separate objects (or processes) never split a line.
    CLogHelper first;
    // Threads with an odd number use the first logger and the others this one, so the lines come
    // from two objects with separate locks.
    CLogHelper second;
    ASSERT_TRUE(first.Initialize(Name("threads.log").c_str()));
    ASSERT_TRUE(second.Initialize(Name("threads.log").c_str()));
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    // The long filler makes a torn or mixed line likely to show, because the pattern below asks
    // for exactly 600 of these letters in a row.
    const std::string filler(600, 'f');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run. The rest is taken by
        // reference and outlives them, as they are joined before the function ends.
        threads.emplace_back([&, t] {
            CLogHelper& log = t % 2 ? first : second;
            for (int i = 0; i < kLines; ++i) log.Error(L"Thread", L"t%d i%d %s end", t, i, filler);
        });
    }
    // All writers must be done before the file is read, or the line count would depend on timing.
    for (auto& th : threads) th.join();

    auto lines = CrLfLines(ReadAll(Path("threads.log")));
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
    const std::regex whole(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \[Error\] \[Thread\]: t(\d+) i(\d+) f{600} end$)");
    std::set<std::pair<int, int>> seen;
    // Starts at -1 so that the first line expected from each thread is number 0.
    std::vector<int> last(kThreads, -1);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 200);
        const int t = std::stoi(m[1]);
        const int i = std::stoi(m[2]);
        // emplace reports false for a pair it already holds, so a line written twice fails here.
        EXPECT_TRUE(seen.emplace(t, i).second);
        EXPECT_EQ(last[t] + 1, i) << "lines of one thread stay in order";
        // Moves on even after a failed check, so one line out of order does not make every later
        // line of that thread fail.
        last[t] = i;
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), seen.size());
}

// ---- the daily file, from a program folder of its own ------------------------------------

// Runs only inside the child process of the next case.
TEST(LogHelperChildProcess, DailyFileBody) {
    // The variable is set by RunChild. In a normal run of the test program it is absent and the
    // case skips itself, so no daily file is made in the real program folder.
    const char* mode = std::getenv("JOV_LOGHELPER_CHILD");
    if (mode == nullptr) GTEST_SKIP() << "runs as the child of LogHelperDailyFile cases";
    CLogHelper log;
    if (std::string(mode) == "blocked") {
        // Without a name the logger wants the daily file in "log/", where the parent has put a
        // plain file, so opening must fail.
        EXPECT_FALSE(log.Initialize());
        log.Error(L"Child", L"goes nowhere");
        return;
    }
    ASSERT_TRUE(log.Initialize());
    // The path is built here from the program folder and today's date, apart from the logger, so
    // that both parts of it are checked.
    EXPECT_EQ(FileOps::GetCurrentDir() + L"log/" + TodaysFile(), log.GetPath());
    log.Error(L"Child", L"daily %d", 1);
}

// Gives each case a program folder of its own. The logger takes its folder from the running
// program, so the cases run a copy of this test program from there as a child process.
class LogHelperDailyFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/jov-loghelper-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
        wchar_t self[1024];
        ASSERT_EQ(1, FileOps::GetMainProgramPath(self));
        // The file name must match the one RunChild starts. copy_file carries the permissions
        // over, so the copy can be run.
        fs::copy_file(U8(self), folder_ + "/JOVCLogHelperTests");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the child case in the temporary program folder; its output.
    std::string RunChild(const std::string& mode) {
        // The mode goes in as an environment variable for this one command, the filter picks the
        // single child case, and 2>&1 brings error output into the same pipe for the failure
        // messages.
        std::string cmd = "JOV_LOGHELPER_CHILD=" + mode + " '" + folder_ +
                          "/JOVCLogHelperTests' --gtest_filter=LogHelperChildProcess.DailyFileBody 2>&1";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        EXPECT_NE(nullptr, pipe);
        // EXPECT_NE does not leave the function, so a null pipe has to be caught before it is
        // read.
        if (pipe == nullptr) return {};
        std::string output;
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
        // pclose waits for the child and returns a wait status, not the plain exit code, hence the
        // two macros below. Reading to the end first keeps the child from blocking on a full pipe.
        int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        // A skipped case also exits with 0, so the exit code is not enough: this line proves that
        // the child case really ran and passed.
        EXPECT_THAT(output, HasSubstr("[  PASSED  ] 1 test"));
        return output;
    }

    std::string folder_;
};

TEST_F(LogHelperDailyFile, NullNameOpensTodaysFileInTheLogFolder) {
    // The child picks its file by its own clock, so the name is taken before and after the run in
    // case midnight falls in between.
    const std::string before = U8(TodaysFile());
    RunChild("daily");
    const std::string after = U8(TodaysFile());
    std::string path = folder_ + "/log/" + before;
    if (!fs::exists(path)) path = folder_ + "/log/" + after;  // the day changed meanwhile
    auto lines = CrLfLines(ReadAll(path));
    // The folder is new, so one line means that the child wrote exactly its own message and
    // nothing from elsewhere.
    ASSERT_EQ(1u, lines.size());
    EXPECT_THAT(lines[0], ::testing::EndsWith("] [Error] [Child]: daily 1"));
}

TEST_F(LogHelperDailyFile, LogFolderThatCannotBeCreatedFailsQuietly) {
    { std::ofstream(folder_ + "/log") << "a file where the log folder should be"; }
    // The child checks that opening fails and that logging afterwards does no harm; the parent
    // then checks that the blocking file is still a plain file.
    RunChild("blocked");
    EXPECT_TRUE(fs::is_regular_file(folder_ + "/log"));
}

}  // namespace
