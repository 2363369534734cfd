// The configuration files "JOVCConfig.fig" and "JOVCSettings.fig": loading
// their values, single-value saves that leave every other byte alone, broken
// and missing files, and saves from many threads at once.
#include "FileOps.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettingsConfig.h"
#include "CVYLConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The build has to define this macro as the folder holding the shipped files; they are only read
// from there, and tests write to their own folder.
const fs::path kPayload = fs::path(JOV_INSTALL_PAYLOAD_DIR);

// What the installer writes (the shipped file must be exactly this).
const std::string kInstalled =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<VYLSystem>\r\n"
    "\t<Version Value=\"1.1.0\" />\r\n"
    "\t<Language Value=\"English\" />\r\n"
    "\t<LastLoginUser Value=\"\" />\r\n"
    "\t<InstallTime Value=\"\" />\r\n"
    "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\r\n"
    "\t<ToolTip Value=\"14\" />\r\n"
    "</VYLSystem>\r\n";

// Binary mode keeps the CRLF line ends, which the tests compare byte for byte. A file that can't
// be opened reads as an empty string, so a comparison fails instead of throwing.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Changes the first occurrence only. A text that is not found fails the test, so a later edit of
// kInstalled can't quietly turn a prepared file back into the plain one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    // EXPECT and not ASSERT, because ASSERT macros return without a value and this function has to
    // return one.
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Gives each test an empty folder of its own and makes it the program folder, which is where the
// configuration classes look for their files. That setting is shared by the whole process, so it
// is put back afterwards.
class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the real name in place of the six X characters.
        char pattern[] = "/tmp/jov-config-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
        // The call returns the folder set before, which TearDown needs.
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(dir_.string()));
    }
    void TearDown() override {
        // The old folder is set again first, so that the program folder doesn't point at a
        // directory already removed.
        FileOps::SetProgramFolder(programBefore_);
        fs::remove_all(dir_);
    }
    void WriteConfig(const std::string& bytes) const { Write(CVYLConfig::kFileName, bytes); }
    void Write(const wchar_t* name, const std::string& bytes) const {
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before a test goes on to load it.
        std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string ReadConfig() const { return ReadBytes(dir_ / CVYLConfig::kFileName); }
    // The folder is also the program folder, so a failure logged by the writer
    // puts a "log" folder beside the file: only the writer's own entries count.
    size_t EntryCount() const {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != "log") ++n;
        return n;
    }

    // The test's temporary folder, removed with all its content in TearDown.
    fs::path dir_;
    // The program folder as it was before SetUp.
    std::wstring programBefore_;
};

// Ties kInstalled to the real payload. The other tests start from the constant, so they would
// drift away from the shipped file without this comparison.
TEST_F(ConfigFiles, ShippedFilesAreWhatTheInstallerWrites) {
    EXPECT_EQ(kInstalled, ReadBytes(kPayload / "JOVCConfig.fig"));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<JOVCSettings>\r\n</JOVCSettings>\r\n",
              ReadBytes(kPayload / "JOVCSettings.fig"));
}

TEST_F(ConfigFiles, FolderIsTheProgramFolderUnlessMoved) {
    const std::wstring moved = CVYLConfig::GetFolder();
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(dir_.string()) + L"/", moved);
    // An empty name ends the override, and the folder is again that of the running executable.
    FileOps::SetProgramFolder(L"");
    char exe[4096] = {};
    // readlink writes no terminator. The zeroed buffer and the size reduced by one make sure that
    // the path ends in one.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(fs::path(exe).parent_path().string() + "/"),
              CVYLConfig::GetFolder());
}

TEST_F(ConfigFiles, LoadsTheInstallersFile) {
    WriteConfig(Replaced(kInstalled, "LastLoginUser Value=\"\"", "LastLoginUser Value=\"10086\""));
    CVYLConfig config;
    ASSERT_TRUE(config.LoadConfig());
    EXPECT_EQ(L"1.1.0", config.Version);
    EXPECT_EQ(L"10086", config.LastLoginUser);
    EXPECT_EQ(L"127.0.0.1", config.LogServerIp);
    EXPECT_EQ(5000, config.LogServerPort);
    EXPECT_EQ(L"14", config.ToolTip);
    // The installer's file has neither of the optional elements, and the load succeeds all the
    // same.
    EXPECT_FALSE(config.FirstOpen);
    EXPECT_EQ(L"", config.PromotionExeGame);

    // The copy must carry the loaded values along without reading the file again.
    CVYLConfig copy(config);
    EXPECT_EQ(L"10086", copy.LastLoginUser);
    EXPECT_EQ(5000, copy.LogServerPort);
}

// FirstOpen and PromotionExeGame may be missing, but the load looks for them going forward from
// ToolTip, in that order. Once FirstOpen is found, a PromotionExeGame standing before it is passed
// over.
TEST_F(ConfigFiles, OptionalElementsAfterToolTip) {
    struct Case {
        const char* name;
        std::string tail;  // what follows ToolTip inside the root
        bool firstOpen;
        const wchar_t* promotion;
    };
    const Case cases[] = {
        {"both", "\t<FirstOpen Value=\"true\" />\r\n\t<PromotionExeGame Value=\"game.exe\" />\r\n", true, L"game.exe"},
        {"falseText", "\t<FirstOpen Value=\"false\" />\r\n", false, L"kept"},
        {"notExactlyTrue", "\t<FirstOpen Value=\"True\" />\r\n", false, L"kept"},
        {"promotionOnly", "\t<PromotionExeGame Value=\"p\" />\r\n", false, L"p"},
        {"promotionBeforeFirstOpen", "\t<PromotionExeGame Value=\"p\" />\r\n\t<FirstOpen Value=\"true\" />\r\n", true,
         L"kept"},
    };
    for (const Case& c : cases) {
        WriteConfig(Replaced(kInstalled, "</VYLSystem>", c.tail + "</VYLSystem>"));
        CVYLConfig config;
        // The two optional values treat absence differently, and these presets show it: a missing
        // PromotionExeGame keeps its old text, while a missing FirstOpen becomes false.
        config.PromotionExeGame = L"kept";
        // Starting from the opposite value proves that the load sets the flag in each case, also
        // in "promotionOnly", where true has to become false without any element.
        config.FirstOpen = !c.firstOpen;
        EXPECT_TRUE(config.LoadConfig()) << c.name;
        EXPECT_EQ(c.firstOpen, config.FirstOpen) << c.name;
        EXPECT_EQ(c.promotion, config.PromotionExeGame) << c.name;
    }

    // Standing before ToolTip, FirstOpen is not seen.
    WriteConfig(Replaced(kInstalled, "\t<ToolTip", "\t<FirstOpen Value=\"true\" />\r\n\t<ToolTip"));
    CVYLConfig config;
    ASSERT_TRUE(config.LoadConfig());
    EXPECT_FALSE(config.FirstOpen);
}

// The required elements are read one after the other and the load stops at the first one missing.
// Values read up to then stay in the object, so a false result doesn't mean that it is unchanged.
TEST_F(ConfigFiles, MissingRequiredElementStopsTheLoadWithWhatWasRead) {
    struct Case {
        const char* remove;
        // Which values are expected to be loaded before the stop. Without LogServerAddr, for
        // example, version and user are set, while the address stays empty and the port 0.
        bool version, user, server, toolTip;
    };
    const Case cases[] = {
        {"\t<Version Value=\"1.1.0\" />\r\n", false, false, false, false},
        {"\t<LastLoginUser Value=\"7\" />\r\n", true, false, false, false},
        {"\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\r\n", true, true, false, false},
        {"\t<ToolTip Value=\"14\" />\r\n", true, true, true, false},
    };
    for (const Case& c : cases) {
        // A user of "7" is needed because the installer's empty value would look the same as one
        // never read.
        const std::string withUser = Replaced(kInstalled, "LastLoginUser Value=\"\"", "LastLoginUser Value=\"7\"");
        WriteConfig(Replaced(withUser, c.remove, ""));
        CVYLConfig config;
        // ToolTip is the last required element, so in each of these cases the load ends before it
        // could replace this text.
        config.ToolTip = L"before";
        EXPECT_FALSE(config.LoadConfig()) << c.remove;
        EXPECT_EQ(c.version ? L"1.1.0" : L"", config.Version) << c.remove;
        EXPECT_EQ(c.user ? L"7" : L"", config.LastLoginUser) << c.remove;
        EXPECT_EQ(c.server ? 5000 : 0, config.LogServerPort) << c.remove;
        EXPECT_EQ(c.server ? L"127.0.0.1" : L"", config.LogServerIp) << c.remove;
        EXPECT_EQ(L"before", config.ToolTip) << c.remove;
    }

    // Out of order: LastLoginUser before Version is not found after it.
    WriteConfig(Replaced(kInstalled,
                         "\t<Version Value=\"1.1.0\" />\r\n\t<Language Value=\"English\" />\r\n"
                         "\t<LastLoginUser Value=\"\" />\r\n",
                         "\t<LastLoginUser Value=\"\" />\r\n\t<Version Value=\"1.1.0\" />\r\n"));
    CVYLConfig config;
    EXPECT_FALSE(config.LoadConfig());
    // Version is found in second place, but the search for LastLoginUser goes on from there and
    // doesn't turn back.
    EXPECT_EQ(L"1.1.0", config.Version);
}

// A port that can't be read gives 0 and does not fail the load. Blanks around the number are
// accepted, but the rest must be a number as a whole: "50x" gives 0, not 50, and so does a number
// too large for an int. A negative number is passed on as it stands.
TEST_F(ConfigFiles, PortIsADecimalNumberOrZero) {
    const std::pair<const char*, int> cases[] = {
        {"5000", 5000}, {" 80 ", 80}, {"", 0}, {"abc", 0}, {"50x", 0}, {"0x10", 0}, {"99999999999", 0}, {"-1", -1},
    };
    for (const auto& [text, port] : cases) {
        WriteConfig(Replaced(kInstalled, "Port=\"5000\"", std::string("Port=\"") + text + "\""));
        CVYLConfig config;
        // Neither 0 nor an expected port, so a load that skipped the assignment would be noticed.
        config.LogServerPort = 1234;
        EXPECT_TRUE(config.LoadConfig()) << text;
        EXPECT_EQ(port, config.LogServerPort) << text;
    }
    // A missing attribute counts like an unreadable one, unlike a missing LogServerAddr element,
    // which stops the load.
    WriteConfig(Replaced(kInstalled, " Port=\"5000\"", ""));
    CVYLConfig config;
    EXPECT_TRUE(config.LoadConfig());
    EXPECT_EQ(0, config.LogServerPort);
}

TEST_F(ConfigFiles, SaveAddsAMissingElementOnALineOfItsOwn) {
    WriteConfig(kInstalled);
    CVYLConfig writer;
    ASSERT_TRUE(writer.SaveConfig(L"FirstOpen", L"false"));
    // The new element goes directly before the root's end tag, with CRLF but without a tab. Being
    // last, it also stands after ToolTip, where the load looks for it.
    EXPECT_EQ(Replaced(kInstalled, "</VYLSystem>", "<FirstOpen Value=\"false\"/>\r\n</VYLSystem>"), ReadConfig());
    CVYLConfig reader;
    ASSERT_TRUE(reader.LoadConfig());
    EXPECT_FALSE(reader.FirstOpen);

    // Now the element exists, so this save takes the other path and replaces its value.
    ASSERT_TRUE(writer.SaveConfig(L"FirstOpen", L"true"));
    ASSERT_TRUE(reader.LoadConfig());
    EXPECT_TRUE(reader.FirstOpen);
    EXPECT_EQ(1u, EntryCount());  // no temporary file left behind
}

// Comparing the whole file shows that tabs, line ends and the blank before "/>" survive, which
// would be lost if the document were written out anew from a parsed tree.
TEST_F(ConfigFiles, SaveChangesOnlyTheValue) {
    WriteConfig(kInstalled);
    CVYLConfig config;
    ASSERT_TRUE(config.SaveConfig(L"LastLoginUser", L"123456"));
    ASSERT_TRUE(config.SaveConfig(L"ToolTip", L"2"));
    // Characters with a meaning in XML must be escaped on saving, or this value would break the
    // file for the next load.
    ASSERT_TRUE(config.SaveConfig(L"Version", L"1.2.0 <beta> & \"more\""));
    std::string expected = Replaced(kInstalled, "LastLoginUser Value=\"\"", "LastLoginUser Value=\"123456\"");
    expected = Replaced(expected, "ToolTip Value=\"14\"", "ToolTip Value=\"2\"");
    expected = Replaced(expected, "Version Value=\"1.1.0\"",
                        "Version Value=\"1.2.0 &lt;beta&gt; &amp; &quot;more&quot;\"");
    EXPECT_EQ(expected, ReadConfig());
    // Loading undoes the escaping, so the caller gets back exactly the text it saved.
    ASSERT_TRUE(config.LoadConfig());
    EXPECT_EQ(L"1.2.0 <beta> & \"more\"", config.Version);
    EXPECT_EQ(L"123456", config.LastLoginUser);
}

// The file names the last user: a save leaves it private, also when it came
// readable by all from the payload.
TEST_F(ConfigFiles, ASavedConfigurationIsPrivate) {
    WriteConfig(kInstalled);
    // Starts with read rights for group and others, so that the save has something to take away.
    fs::permissions(dir_ / CVYLConfig::kFileName, fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(CVYLConfig().SaveConfig(L"LastLoginUser", L"10001"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(dir_ / CVYLConfig::kFileName).permissions() & fs::perms::all);
}

// A missing file is an error for loading but not for saving: the save returns true and creates
// nothing. Callers can't take true as proof that the value was stored.
TEST_F(ConfigFiles, WithoutAFileLoadFailsAndSaveWritesNothing) {
    CVYLConfig config;
    config.Version = L"unchanged";
    EXPECT_FALSE(config.LoadConfig());
    EXPECT_EQ(L"unchanged", config.Version);
    EXPECT_TRUE(config.SaveConfig(L"LastLoginUser", L"1"));
    CSettingsConfig settings;
    EXPECT_FALSE(settings.LoadConfig());
    EXPECT_TRUE(settings.SaveConfig(L"UpdateShortcut", L"0"));
    // No entry at all may appear, so a save without a file must not leave a helper file behind
    // either.
    EXPECT_EQ(0u, EntryCount());

    // Something that exists but can't be read as a file is a failure for the save as well, unlike
    // a missing file.
    fs::create_directory(dir_ / CVYLConfig::kFileName);  // a folder in its place
    EXPECT_FALSE(config.LoadConfig());
    EXPECT_FALSE(config.SaveConfig(L"LastLoginUser", L"1"));
}

// A file that doesn't parse to the end is refused before any value is taken from it, so Version
// stays as it was even where its element is complete. Saving refuses too, which keeps the damaged
// bytes on disk.
TEST_F(ConfigFiles, BrokenFilesAreNeitherReadNorOverwritten) {
    std::vector<std::string> broken;
    // Tries the prefixes of 0, 3, 6 and so on bytes. The limit leaves out the cuts near the end,
    // because losing only the last CRLF still leaves a complete document. Length 0 shows that an
    // empty file counts as broken, not as missing.
    for (size_t n = 0; n < kInstalled.size() - 3; n += 3) broken.push_back(kInstalled.substr(0, n));  // cut short
    broken.push_back("<Other>\r\n\t<Version Value=\"1.1.0\" />\r\n</Other>\r\n");                // wrong root
    broken.push_back(Replaced(kInstalled, "</VYLSystem>", "</VYLsystem>"));                         // bad end tag
    broken.push_back(Replaced(kInstalled, "\t<ToolTip Value=\"14\" />", "\t<ToolTip Value=\"14\" >"));  // unclosed
    for (const std::string& bytes : broken) {
        WriteConfig(bytes);
        CVYLConfig config;
        config.Version = L"unchanged";
        EXPECT_FALSE(config.LoadConfig()) << bytes;
        EXPECT_EQ(L"unchanged", config.Version) << bytes;
        EXPECT_FALSE(config.SaveConfig(L"LastLoginUser", L"1")) << bytes;
        EXPECT_EQ(bytes, ReadConfig());
    }
}

// The element argument has to be a plain XML name. Wildcards, paths, blanks and markup are refused
// before anything is written, as they would select something else or damage the file.
TEST_F(ConfigFiles, ElementNamesThatAreNoNamesAreRefused) {
    WriteConfig(kInstalled);
    CVYLConfig config;
    for (const wchar_t* element : {L"", L"*", L"VYLSystem/Version", L"/VYLSystem/Version", L"Tool Tip", L"a<b"})
        EXPECT_FALSE(config.SaveConfig(element, L"x")) << CCharacterConversion::GetUtf8FromeUnicode(element);
    EXPECT_EQ(kInstalled, ReadConfig());
}

// Missing elements, roots and files are everyday states of these files (the
// guide and the log channel read them again and again): the false result is
// their only report, nothing goes to the log.
TEST_F(ConfigFiles, FailuresAreReportedByTheResultAlone) {
    std::ostringstream captured;
    // The sink keeps a reference to the stream, so the stream has to outlive it. It is declared
    // first and therefore destroyed last.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto logger = CLogger::get();
    // If warnings were switched off, an empty capture would prove nothing.
    ASSERT_TRUE(logger->should_log(spdlog::level::warn));
    logger->sinks().push_back(sink);
    // The logger is shared with the rest of the process. Removing the sink in a destructor also
    // covers an early exit, after which the logger would otherwise write to a stream that is gone.
    struct Detach {
        std::shared_ptr<spdlog::logger> logger;
        std::shared_ptr<spdlog::sinks::sink> sink;
        ~Detach() {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        }
    } detach{logger, sink};

    CVYLConfig config;
    WriteConfig(Replaced(kInstalled, "\t<ToolTip Value=\"14\" />\r\n", ""));
    EXPECT_FALSE(config.LoadConfig());
    EXPECT_FALSE(config.SaveConfig(L"a/b", L"x"));
    WriteConfig("<Other>\r\n\t<Version Value=\"1.1.0\" />\r\n</Other>\r\n");
    EXPECT_FALSE(config.LoadConfig());
    EXPECT_FALSE(config.SaveConfig(L"Version", L"2"));
    CSettingsConfig settings;
    Write(CSettingsConfig::kFileName, "<Q7CSettings/>");
    EXPECT_FALSE(settings.LoadConfig());
    EXPECT_FALSE(settings.SaveConfig(L"UpdateShortcut", L"0"));
    // The file has to go first, since the folder takes the same name.
    fs::remove(dir_ / CVYLConfig::kFileName);
    fs::create_directory(dir_ / CVYLConfig::kFileName);
    EXPECT_FALSE(config.LoadConfig());
    EXPECT_FALSE(config.SaveConfig(L"LastLoginUser", L"1"));
    // Pushes out whatever the logger may still hold before the capture is compared.
    logger->flush();
    EXPECT_EQ("", captured.str());
}

TEST_F(ConfigFiles, FailedWriteIsReportedAndLeavesTheFile) {
    WriteConfig(kInstalled);
    // A file-size limit below the file's size makes every write of it fail,
    // whatever the rights of the user running the test.
    struct sigaction ignore {};
    struct sigaction previous {};
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with an error
    // that the code under test can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &previous));
    struct rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights. 64 bytes is well below the length of kInstalled.
    small.rlim_cur = 64;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    CVYLConfig config;
    // The result is kept and checked only after limit and signal are restored, so that the test's
    // own output is not caught by the limit.
    const bool saved_ok = config.SaveConfig(L"LastLoginUser", L"42");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved_ok);
    // The old content is complete, so a failed save must not have truncated the file before
    // writing.
    EXPECT_EQ(kInstalled, ReadConfig());
    EXPECT_EQ(1u, EntryCount());
}

// Each writer owns one element of the same file. If two saves read the same old content, the later
// one would wipe out the other's element or set it back to an earlier round, and the final check
// would find that.
TEST_F(ConfigFiles, ConcurrentSavesLoseNothingAndReadersNeverSeeHalfAFile) {
    WriteConfig(kInstalled);
    constexpr int kWriters = 6;
    constexpr int kRounds = 15;
    std::atomic<bool> done{false};
    std::atomic<int> failedReads{0};
    std::atomic<int> failedSaves{0};
    std::thread reader([&] {
        while (!done) {
            CVYLConfig config;
            // No writer touches Version, so a failed load or another value means that a
            // half-written file was seen.
            if (!config.LoadConfig() || config.Version != L"1.1.0") ++failedReads;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is copied because the loop variable moves on while the thread runs.
        // The rest can be taken by reference, as the threads are joined before those variables go
        // away.
        writers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                CVYLConfig config;
                if (!config.SaveConfig(L"Writer" + std::to_wstring(w), std::to_wstring(round))) ++failedSaves;
            }
        });
    }
    for (auto& t : writers) t.join();
    // Set only after the writers have finished, so the reader keeps loading for as long as saves
    // are going on.
    done = true;
    reader.join();
    EXPECT_EQ(0, failedSaves.load());
    EXPECT_EQ(0, failedReads.load());
    const std::string text = ReadConfig();
    // The last round is 14, so each writer's element must end with that value.
    for (int w = 0; w < kWriters; ++w)
        EXPECT_THAT(text, HasSubstr("<Writer" + std::to_string(w) + " Value=\"" + std::to_string(kRounds - 1) +
                                    "\"/>"));
    EXPECT_EQ(1u, EntryCount());
}

// The same promise across processes, where a lock held only in one process's memory would not
// help. The saves have to exclude each other through something the processes share.
TEST_F(ConfigFiles, SavesFromSeveralProcessesLoseNothing) {
    WriteConfig(kInstalled);
    constexpr int kProcesses = 4;
    constexpr int kRounds = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_NE(-1, pid);
        // The child leaves through _exit, which skips TearDown and the exit handlers; otherwise
        // the first child to finish would remove the folder that the others still use. Its status
        // is the number of failed saves, at most 10, so it fits the eight bits an exit status
        // offers.
        if (pid == 0) {
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                CVYLConfig config;
                if (!config.SaveConfig(L"Process" + std::to_wstring(p), std::to_wstring(round))) ++failures;
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    int failedReads = 0;
    // The parent reads while the children may still be writing. A load must succeed at any moment,
    // not just after the last save.
    for (int i = 0; i < 200; ++i) {
        CVYLConfig config;
        if (!config.LoadConfig()) ++failedReads;
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        // A child ended by a signal has no exit status, so this is checked apart from the failure
        // count.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
    EXPECT_EQ(0, failedReads);
    const std::string text = ReadConfig();
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_THAT(text, HasSubstr("<Process" + std::to_string(p) + " Value=\"" + std::to_string(kRounds - 1) +
                                    "\"/>"));
}

// ---- JOVCSettings.fig ----------------------------------------------------------

TEST_F(ConfigFiles, ShortcutSettingsOfThePayloadLeaveTheUpdateOff) {
    Write(CSettingsConfig::kFileName, ReadBytes(kPayload / "JOVCSettings.fig"));
    CSettingsConfig settings;
    // Set to true so that the load has to switch it off: the payload holds no elements, and a
    // missing UpdateShortcut counts as false. The load still returns true, as only the root is
    // required here.
    settings.UpdateShortcut = true;
    settings.OldShortcut = L"old";
    ASSERT_TRUE(settings.LoadConfig());
    EXPECT_FALSE(settings.UpdateShortcut);
    EXPECT_EQ(L"old", settings.OldShortcut);  // missing: unchanged
    EXPECT_EQ(L"", settings.NewShortcut);
}

TEST_F(ConfigFiles, ShortcutSettingsReadAndWrittenBack) {
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<JOVCSettings>\r\n\t<UpdateShortcut Value=\"1\" />\r\n"
        "\t<OldShortcut Value=\"Old Games\" />\r\n\t<NewShortcut Value=\"New \xC3\xA9 Games\" />\r\n"
        "</JOVCSettings>\r\n";
    Write(CSettingsConfig::kFileName, file);
    CSettingsConfig settings;
    ASSERT_TRUE(settings.LoadConfig());
    EXPECT_TRUE(settings.UpdateShortcut);
    EXPECT_EQ(L"Old Games", settings.OldShortcut);
    // The file holds this letter as the two bytes C3 A9, so the value is decoded from UTF-8 and
    // not widened byte by byte.
    EXPECT_EQ(L"New \u00e9 Games", settings.NewShortcut);

    // A changed value leaves the other elements and the layout as they were, as with the main
    // configuration file.
    ASSERT_TRUE(settings.SaveConfig(L"UpdateShortcut", L"0"));
    EXPECT_EQ(Replaced(file, "UpdateShortcut Value=\"1\"", "UpdateShortcut Value=\"0\""),
              ReadBytes(dir_ / CSettingsConfig::kFileName));
    CSettingsConfig again;
    ASSERT_TRUE(again.LoadConfig());
    EXPECT_FALSE(again.UpdateShortcut);

    // Only "1" turns the update on; the elements are read in their order.
    Write(CSettingsConfig::kFileName,
          "<JOVCSettings><NewShortcut Value=\"n\"/><UpdateShortcut Value=\"true\"/><OldShortcut Value=\"o\"/>"
          "</JOVCSettings>");
    // A fresh object, so that the empty NewShortcut below can't be mixed up with a text loaded
    // earlier.
    CSettingsConfig ordered;
    ASSERT_TRUE(ordered.LoadConfig());
    EXPECT_FALSE(ordered.UpdateShortcut);
    EXPECT_EQ(L"o", ordered.OldShortcut);
    EXPECT_EQ(L"", ordered.NewShortcut);  // stands before the ones found
}

// A root of another name makes both calls fail. The file's UpdateShortcut of "1" is not taken
// over, and the foreign file keeps its bytes.
TEST_F(ConfigFiles, ShortcutSettingsNeedTheirRoot) {
    const std::string other = "<Q7CSettings>\r\n\t<UpdateShortcut Value=\"1\" />\r\n</Q7CSettings>\r\n";
    Write(CSettingsConfig::kFileName, other);
    CSettingsConfig settings;
    EXPECT_FALSE(settings.LoadConfig());
    EXPECT_FALSE(settings.UpdateShortcut);
    EXPECT_FALSE(settings.SaveConfig(L"UpdateShortcut", L"0"));
    EXPECT_EQ(other, ReadBytes(dir_ / CSettingsConfig::kFileName));

    Write(CSettingsConfig::kFileName, ReadBytes(kPayload / "JOVCSettings.fig"));
    // With the right root the same save succeeds and adds the element, although the root had none
    // to begin with.
    ASSERT_TRUE(settings.SaveConfig(L"UpdateShortcut", L"0"));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<JOVCSettings>\r\n<UpdateShortcut Value=\"0\"/>\r\n"
              "</JOVCSettings>\r\n",
              ReadBytes(dir_ / CSettingsConfig::kFileName));
}

}  // namespace
