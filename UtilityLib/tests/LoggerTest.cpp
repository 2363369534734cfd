// Named loggers of CLogger and the logging macros. Loggers live for the
// whole process and their level is fixed at creation, so every case uses
// logger names of its own (with the process id) and removes its files.
#include "CLogger.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// LogFile appends "log/" straight to this path, so it has to end with a separator.
std::string ProgramDir() { return CCharacterConversion::GetUtf8FromeUnicode(FileOps::GetCurrentDir()); }

// Uses local time, as the logger does for its file names and time stamps. The clock is read at
// each call, so paths built before and after midnight name different files.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    // YYYY-MM-DD takes ten characters and a terminator, so 16 bytes are enough.
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// The name "same_1234" gives log/same_1234_YYYY-MM-DD.log under the program folder. This has to
// follow the naming scheme of CLogger, because the cases find, read and delete the files through
// it.
std::string LogFile(const std::string& name) { return ProgramDir() + "log/" + name + "_" + Today() + ".log"; }

// In process 1234 the prefix "same" gives "same_1234". Equal prefixes give equal names within one
// process, so each case needs a prefix of its own, or it would get a logger whose level was
// already fixed.
std::string Unique(const std::string& prefix) { return prefix + "_" + std::to_string(::getpid()); }

// Reads the bytes unchanged, so UTF-8 text can be compared exactly. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The newline that ends the last record adds no empty entry, so a file with two records gives two
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// CLogger writes this record when it creates a logger, so the number of its occurrences in a file
// tells how often a logger was created for it.
const char* kInitRecord = "JOVClient Logger init successful.";

// Removes the log files of the loggers a case created.
struct LogFiles {
    std::vector<std::string> names;
    // Hands the name back so that it can be registered in the same expression that creates the
    // logger. Registering comes first, so the file is removed even when an assertion ends the case
    // early.
    std::string Add(const std::string& name) {
        names.push_back(name);
        return name;
    }
    // Flushing comes before removal so that buffered records do not outlast the case. A name that
    // never became a logger yields null from spdlog::get and only has its file removed. The
    // loggers themselves stay registered.
    ~LogFiles() {
        for (const auto& n : names) {
            if (auto l = spdlog::get(n)) l->flush();
            std::remove(LogFile(n).c_str());
        }
    }
};

// ---- getOutPutMsg -------------------------------------------------------------

TEST(LoggerMessage, OutPutMsgPrefixesCallerPlaceholder) {
    // The added prefix holds a placeholder of its own, so the first argument of a log call fills
    // the caller's name and the remaining ones fill the message.
    EXPECT_EQ("[{}]: open {}", CLogger::getOutPutMsg("open {}"));
    EXPECT_EQ(L"[{}]: \u6253\u5F00 {}", CLogger::getOutPutMsg(L"\u6253\u5F00 {}"));
    EXPECT_EQ("[{}]: ", CLogger::getOutPutMsg(std::string()));
    // The format string is put together at run time, so fmt::runtime is needed to pass it by the
    // compile-time format check.
    EXPECT_EQ("[Q7GameManager::StartGame]: open game 7",
              fmt::format(fmt::runtime(CLogger::getOutPutMsg("open game {}")), "Q7GameManager::StartGame", 7));
}

// ---- creation -------------------------------------------------------------------

TEST(LoggerCreation, EmptyNameThrowsAndCreatesNothing) {
    // A try block instead of EXPECT_THROW, because the text of the exception is compared as well.
    try {
        CLogger::get("");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("loggerName 为空", e.what());
    }
    struct stat st {};
    // An empty name would give a file called log/_YYYY-MM-DD.log; a failing stat shows that none
    // was made.
    EXPECT_NE(0, ::stat(LogFile("").c_str(), &st));
}

TEST(LoggerCreation, GetReturnsTheSameLoggerAndDefaultIsSys) {
    LogFiles files;
    std::string name = files.Add(Unique("same"));
    auto a = CLogger::get(name);
    auto b = CLogger::get(name);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(name, a->name());
    // The logger "sys" is shared by the whole process, so it is not added to the files this case
    // removes.
    EXPECT_EQ(CLogger::get("sys"), CLogger::get());
    EXPECT_EQ("sys", CLogger::get()->name());
    a->flush();
    // Two calls of get but one init record: the second call found the existing logger and did not
    // set it up again.
    EXPECT_EQ(1u, Count(ReadAll(LogFile(name)), kInitRecord));
}

TEST(LoggerCreation, FileNameAndRecordPattern) {
    LogFiles files;
    std::string name = files.Add(Unique("pattern"));
    auto logger = CLogger::get(name);
    LOGGER_WARN(logger, CLogger::getOutPutMsg("value {} of {}"), "LoggerTest::Pattern", 42, "x");
    // Has to stay directly below the LOGGER_WARN call, because the record carries the line of the
    // macro and the pattern below expects exactly that number.
    const int line = __LINE__ - 1;
    logger->flush();

    auto lines = Lines(ReadAll(LogFile(name)));
    // The init record written at creation comes first, then the warning of this case.
    ASSERT_EQ(2u, lines.size());
    // Matches date, time with milliseconds and the offset from UTC. The only group captures the
    // date, which is compared with Today() below.
    const std::string stamp = R"(^\[(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\.\d{3} [+-]\d{2}:\d{2}\] )";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        lines[0], m, std::regex(stamp + R"(\[warning\] \[T \d+\] \[CLogger\.cpp:\d+\] JOVClient Logger init successful\.$)")))
        << lines[0];
    EXPECT_EQ(Today(), m[1].str());
    // The record shows the kernel's thread id, which differs from the value of pthread_self, so it
    // is fetched with the system call.
    const std::string tid = std::to_string(::syscall(SYS_gettid));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(\[warning\] \[T )" + tid + R"(\] \[LoggerTest\.cpp:)" +
                                                          std::to_string(line) +
                                                          R"(\] \[LoggerTest::Pattern\]: value 42 of x$)")))
        << lines[1];
}

// Each round needs a new name: once a logger exists, get merely looks it up and there is no
// creation left to race for.
TEST(LoggerCreation, TwoThreadsCreatingTheSameNewLoggerShareIt) {
    LogFiles files;
    for (int round = 0; round < 10; ++round) {
        std::string name = files.Add(Unique("race" + std::to_string(round)));
        // Holds both threads until the second has arrived, so that their calls of get overlap as
        // closely as possible.
        std::latch start(2);
        std::shared_ptr<spdlog::logger> got[2];
        std::thread t1([&] {
            start.arrive_and_wait();
            got[0] = CLogger::get(name);
        });
        std::thread t2([&] {
            start.arrive_and_wait();
            got[1] = CLogger::get(name);
        });
        t1.join();
        t2.join();
        ASSERT_NE(nullptr, got[0]);
        EXPECT_EQ(got[0], got[1]);
        got[0]->flush();
        // Sharing the pointer is not enough: a single init record shows that the file was also set
        // up just once.
        EXPECT_EQ(1u, Count(ReadAll(LogFile(name)), kInitRecord)) << name;
    }
}

// ---- level by the trace marker --------------------------------------------------------

// Writes one record per level, each with its own token, and reads them back.
std::string WriteAllLevels(const std::shared_ptr<spdlog::logger>& logger, const std::string& tag) {
    LOGGER_TRACE(logger, "{}-trace", tag);
    LOGGER_DEBUG(logger, "{}-debug", tag);
    LOGGER_INFO(logger, "{}-info", tag);
    LOGGER_WARN(logger, "{}-warn", tag);
    LOGGER_ERROR(logger, "{}-error", tag);
    LOGGER_CRITICAL(logger, "{}-critical", tag);
    logger->flush();
    return ReadAll(LogFile(logger->name()));
}

// The level is chosen once, when a logger is created. Each stage therefore changes the marker
// first and then creates a logger under a new name.
TEST(LoggerLevel, FollowsTheTraceMarkerFileAtCreation) {
    const std::string markerName = CSettings::Get("TraceMarkerName");
    // With an empty name the marker path would be the program folder itself, and the remove_all
    // below would delete it. The assertion has to stay ahead of that call.
    ASSERT_FALSE(markerName.empty());
    const std::string marker = ProgramDir() + markerName;
    std::filesystem::remove_all(marker);  // a leftover of an interrupted run
    // Removes the marker also when an assertion leaves the case early; otherwise loggers created
    // by later cases would start at trace level. remove_all copes with a file, a folder or nothing
    // at that path.
    struct MarkerGuard {
        std::string path;
        ~MarkerGuard() { std::filesystem::remove_all(path); }
    } guard{marker};
    LogFiles files;

    // No marker: warn and above.
    auto quiet = CLogger::get(files.Add(Unique("lvl_absent")));
    EXPECT_EQ(spdlog::level::warn, quiet->level());
    std::string text = WriteAllLevels(quiet, "absent");
    for (auto lvl : {"trace", "debug", "info"}) EXPECT_THAT(text, Not(HasSubstr(std::string("absent-") + lvl)));
    for (auto lvl : {"warn", "error", "critical"}) EXPECT_THAT(text, HasSubstr(std::string("absent-") + lvl));

    // The marker as a plain file: everything.
    { std::ofstream(marker) << "content is never read"; }
    auto verbose = CLogger::get(files.Add(Unique("lvl_file")));
    EXPECT_EQ(spdlog::level::trace, verbose->level());
    text = WriteAllLevels(verbose, "file");
    for (auto lvl : {"trace", "debug", "info", "warn", "error", "critical"})
        EXPECT_THAT(text, HasSubstr(std::string("file-") + lvl));
    // The marker exists by now, yet the logger created before it keeps its level.
    EXPECT_EQ(spdlog::level::warn, quiet->level()) << "fixed at creation";
    // The file has to go first, because a folder cannot be created under a name that a file holds.
    std::filesystem::remove(marker);

    // A folder of that name counts as absent.
    std::filesystem::create_directory(marker);
    auto folder = CLogger::get(files.Add(Unique("lvl_folder")));
    EXPECT_EQ(spdlog::level::warn, folder->level());
    text = WriteAllLevels(folder, "folder");
    EXPECT_THAT(text, Not(HasSubstr("folder-info")));
    EXPECT_THAT(text, HasSubstr("folder-warn"));
}

// ---- macros -----------------------------------------------------------------------------

std::atomic<int> g_formatted{0};
// An argument whose formatter counts its calls, which shows whether a log call formatted its
// arguments at all.
struct Counted {};

}  // namespace

// A specialization has to be declared in a namespace enclosing the template, so the unnamed
// namespace is closed before it and opened again after it. Parsing of the format spec is inherited
// from the string_view formatter.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const Counted&, FormatContext& ctx) const {
        ++g_formatted;
        return fmt::formatter<std::string_view>::format("counted", ctx);
    }
};

namespace {

// Gives each case a logger of its own, named after the running test, with its level set to warn.
// The files_ member removes the log file when the fixture is destroyed after the case.
class LoggerMacros : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = files_.Add(Unique("macros_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        logger_ = CLogger::get(name_);
        logger_->set_level(spdlog::level::warn);  // independent of a marker another test may hold
    }
    std::string Text() {
        logger_->flush();
        return ReadAll(LogFile(name_));
    }
    LogFiles files_;
    std::string name_;
    std::shared_ptr<spdlog::logger> logger_;
};

// Mixes wide and narrow text both as format and as argument. The expected strings are spelled as
// UTF-8 bytes: U+8DEF, for example, has to arrive in the file as E8 B7 AF.
TEST_F(LoggerMacros, WideFormatsAndArgumentsAreWrittenAsUtf8) {
    LOGGER_WARN(logger_, CLogger::getOutPutMsg(L"\u8DEF\u5F84 {} \u5927\u5C0F {}"), "Tag", std::wstring(L"C:/\u6E38\u620F"), 5);
    LOGGER_WARN(logger_, "narrow {} and {}", L"\u5BBD", std::wstring(L"wide"));
    LOGGER_WARN(logger_, L"wide {} and {}", "\xE7\xAA\x84", std::string("narrow"));
    LOGGER_WARN(logger_, L"chars {}{}", 'a', L'\u00E9');
    // A placeholder without any argument; the case only needs this call not to throw.
    LOGGER_WARN(logger_, "no arguments {}");
    std::string text = Text();
    EXPECT_THAT(text, HasSubstr("[Tag]: \xE8\xB7\xAF\xE5\xBE\x84 C:/\xE6\xB8\xB8\xE6\x88\x8F \xE5\xA4\xA7\xE5\xB0\x8F 5"));
    EXPECT_THAT(text, HasSubstr("narrow \xE5\xAE\xBD and wide"));
    EXPECT_THAT(text, HasSubstr("wide \xE7\xAA\x84 and narrow"));
    EXPECT_THAT(text, HasSubstr("chars a\xC3\xA9"));
}

// Four ways to fail: an unclosed brace, too few arguments, a number format for a string and a null
// C string. In each of them the constant part of the format still has to reach the file.
TEST_F(LoggerMacros, BadFormatsWriteTheRawTextInsteadOfThrowing) {
    EXPECT_NO_THROW(LOGGER_WARN(logger_, "broken {", 1));
    EXPECT_NO_THROW(LOGGER_WARN(logger_, "two {} {} one arg", 1));
    EXPECT_NO_THROW(LOGGER_WARN(logger_, L"number {:d} of text", L"x"));
    EXPECT_NO_THROW(LOGGER_WARN(logger_, "null text {}", static_cast<const char*>(nullptr)));
    std::string text = Text();
    EXPECT_THAT(text, HasSubstr("broken {"));
    EXPECT_THAT(text, HasSubstr("two {} {} one arg"));
    EXPECT_THAT(text, HasSubstr("number {:d} of text"));
    EXPECT_THAT(text, HasSubstr("null text"));
}

TEST_F(LoggerMacros, RecordsBelowTheLevelAreNotFormatted) {
    // The counter is global to the process, so it is reset before it is used.
    g_formatted = 0;
    LOGGER_INFO(logger_, "{}", Counted{});
    LOGGER_DEBUG(logger_, L"{}", 1);
    EXPECT_EQ(0, g_formatted.load());
    LOGGER_WARN(logger_, "{} record", Counted{});
    // Exactly one call: the two records below warn left the counter at 0, and the written one
    // formatted its argument once.
    EXPECT_EQ(1, g_formatted.load());
    EXPECT_THAT(Text(), HasSubstr("counted record"));
}

// The macros take a raw pointer as well as a shared one, and a null of either kind makes the call
// do nothing.
TEST_F(LoggerMacros, AcceptPlainPointersStringsAndNullLoggers) {
    LOGGER_ERROR(logger_.get(), std::string("plain pointer {}"), 7);
    LOGGER_LOG(logger_, spdlog::level::critical, std::wstring(L"by level {}"), 8);
    std::shared_ptr<spdlog::logger> none;
    EXPECT_NO_THROW(LOGGER_CRITICAL(none, "nowhere {}", 9));
    spdlog::logger* nullRaw = nullptr;
    EXPECT_NO_THROW(LOGGER_CRITICAL(nullRaw, "nowhere {}", 9));
    std::string text = Text();
    EXPECT_THAT(text, HasSubstr("[error]"));
    EXPECT_THAT(text, HasSubstr("plain pointer 7"));
    EXPECT_THAT(text, HasSubstr("by level 8"));
}

// The level of "sys" depends on the marker at the time it was first created, so only records of
// warn and above are checked.
TEST(LoggerDefaultMacros, GoToTheSysLogger) {
    // The file of "sys" also holds records of other cases and earlier runs; the token picks out
    // those of this one.
    const std::string token = Unique("sys-token");
    char argv0[] = "/opt/jov/JOVClient";
    char* arg = argv0;
    LOG_WARN(CLogger::getOutPutMsg("JOVClient started from {} {}"), "main", arg, token);
    LOG_ERROR(CLogger::getOutPutMsg(L"{}"), "LoggerTest", token + "-error");
    LOG_CRITICAL("{}-critical", token);
    LOG_INFO("{}-info", token);  // usually filtered; never throws
    LOG_DEBUG("{}-debug", token);
    LOG_TRACE("{}-trace", token);
    CLogger::get()->flush();
    std::string text = ReadAll(LogFile("sys"));
    EXPECT_THAT(text, HasSubstr("[main]: JOVClient started from /opt/jov/JOVClient " + token));
    EXPECT_THAT(text, HasSubstr("[LoggerTest]: " + token + "-error"));
    EXPECT_THAT(text, HasSubstr(token + "-critical"));
}

// ---- private files ------------------------------------------------------------------------

TEST(LoggerFiles, FolderAndFilesArePrivateAndAPlantedLinkIsReplaced) {
    // Under this mask new files would usually be 0644 and folders 0755, so the 0600 and 0700
    // expected below can only come from the logger itself. The old mask is put back afterwards
    // because it applies to the whole process.
    const mode_t oldMask = ::umask(022);
    LogFiles files;
    const std::string name = files.Add(Unique("private"));
    // A link planted where the file will be, pointing at a file of the user's.
    const std::string victim = ProgramDir() + Unique("victim");
    { std::ofstream(victim) << "keep"; }
    // The folder is made in advance and opened to 0755, so the case also covers tightening the
    // mode of a folder that already exists.
    std::filesystem::create_directories(ProgramDir() + "log");
    ::chmod((ProgramDir() + "log").c_str(), 0755);
    std::filesystem::create_symlink(victim, LogFile(name));

    auto logger = CLogger::get(name);
    LOGGER_WARN(logger, "written {}", 1);
    logger->flush();
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(0, ::lstat((ProgramDir() + "log").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    // lstat does not follow links, so a link left in place would fail the regular-file check
    // instead of passing for its target.
    ASSERT_EQ(0, ::lstat(LogFile(name).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    // The record must not have been written through the link, so its target keeps its old content.
    EXPECT_EQ("keep", ReadAll(victim));
    EXPECT_THAT(ReadAll(LogFile(name)), HasSubstr("written 1"));
    std::remove(victim.c_str());
}

// ---- a log folder that cannot be created --------------------------------------------------

// Runs only inside the child process of the next case, from a program folder
// whose "log" is a plain file.
TEST(LoggerChildProcess, UnwritableLogFolderBody) {
    // Without the variable, which only the parent case sets, an ordinary run skips this body, as
    // its log folder would be usable.
    if (std::getenv("JOV_LOGGER_CHILD") == nullptr) GTEST_SKIP() << "runs as the child of UnwritableLogFolderDoesNotCrash";
    std::shared_ptr<spdlog::logger> logger;
    ASSERT_NO_THROW(logger = CLogger::get("child"));
    ASSERT_NE(nullptr, logger);
    // A logger that could not open its file is still registered, so later calls get the same one.
    EXPECT_EQ(logger, CLogger::get("child"));
    LOGGER_CRITICAL(logger, "goes nowhere {}", 1);
    LOG_ERROR("neither does this {}", 2);
}

TEST(LoggerFailure, UnwritableLogFolderDoesNotCrash) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/jov-logger-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string folder = pattern;
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{folder};

    // A copy of this program in a program folder of its own; its libraries
    // are found through the absolute run path of the build.
    wchar_t self[1024];
    ASSERT_EQ(1, FileOps::GetMainProgramPath(self));
    const std::string child = folder + "/JOVCUtilityTests";
    // The log folder is looked up beside the running program, so a copy in a new folder gets a
    // "log" path that the case can block with a plain file.
    std::filesystem::copy_file(CCharacterConversion::GetUtf8FromeUnicode(self), child);
    { std::ofstream(folder + "/log") << "a file where the log folder should be"; }

    // popen hands over only standard output, so standard error is merged into it; the message
    // about the log file is searched in the combined text.
    std::string cmd = "JOV_LOGGER_CHILD=1 '" + child + "' --gtest_filter=LoggerChildProcess.UnwritableLogFolderBody 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    // Called after the output has been read to its end, since a child blocked on a full pipe would
    // never exit. The result is a wait status and has to be decoded with the macros below.
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(0, WEXITSTATUS(status)) << output;
    // A skipped test also exits with 0, so the count of one passed test proves that the body
    // really ran.
    EXPECT_THAT(output, HasSubstr("[  PASSED  ] 1 test"));
    EXPECT_THAT(output, HasSubstr("CLogger: cannot open the log file " + folder + "/log/child.log"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/log"));
}

}  // namespace

// LogCapture sets the logger to trace while it lives and puts back the level it found. Captures
// may be nested: the inner one finds trace and restores trace, the outer one restores warn.
TEST(LogCaptureOfTheTests, CatchesATokenLoggedAtTraceAndPutsTheLevelsBack) {
    LogFiles files;
    auto logger = CLogger::get(files.Add(Unique("capture")));
    ASSERT_EQ(spdlog::level::warn, logger->level());
    const std::string token = Unique("secret-token");
    {
        jov::testing::LogCapture log(logger);
        LOGGER_TRACE(logger, "trace {}", token);
        LOGGER_DEBUG(logger, "debug {}", token);
        EXPECT_EQ(2u, log.Matching(token).size());
        {
            jov::testing::LogCapture inner(logger);
            LOGGER_TRACE(logger, "inner {}", token);
            EXPECT_TRUE(inner.Contains("inner " + token));
        }
        EXPECT_EQ(spdlog::level::trace, logger->level()) << "the outer capture still lives";
    }
    EXPECT_EQ(spdlog::level::warn, logger->level());
    // The level of the sinks has to be restored as well; a sink left at a higher level would drop
    // records even when the logger lets them pass.
    for (const auto& sink : logger->sinks()) EXPECT_EQ(spdlog::level::trace, sink->level());
    LOGGER_TRACE(logger, "after {}", token);
    logger->flush();
    // The token appears nowhere in the file: the captured records were kept from it, and the last
    // one fell below the restored level.
    EXPECT_THAT(ReadAll(LogFile(logger->name())), Not(HasSubstr(token))) << "the file kept the logger's level";
}

// ---- what a log line shows of a text from outside -----------------------------------------

TEST(LoggerPrefixForLog, KeepsShortTextsAndCutsLongOnesOnACharacterBoundary) {
    // A text of more than max bytes is cut and followed by its full size in bytes, so "abcdef"
    // with a max of 4 becomes "abcd... (6 bytes)". A text of exactly max bytes stays whole.
    struct Case {
        std::string text;
        size_t max;
        std::string shown;
    };
    const Case cases[] = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcdef", 4, "abcd... (6 bytes)"},
        // "é" is two bytes: a cut inside it moves back before it.
        {"abc\xC3\xA9xyz", 4, "abc... (8 bytes)"},
        {"\xC3\xA9\xC3\xA9", 1, "... (4 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, CLogger::prefixForLog(c.text, c.max)) << c.text;
}
