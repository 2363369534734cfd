// The settings module: built-in defaults and the override file.
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/jov-settings-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(folder_));
    }
    void TearDown() override {
        FileOps::SetProgramFolder(programBefore_);  // back to the program folder
        std::filesystem::remove_all(folder_);
    }
    void WriteSettings(const std::string& content) {
        std::ofstream(folder_ + "/" + CSettings::kFileName, std::ios::binary) << content;
    }
    void Reload() { CSettings::Reload(); }

    std::string folder_;
    std::wstring programBefore_;
};

TEST_F(SettingsTest, BuiltInDefaults) {
    Reload();  // a folder without a settings file
    EXPECT_TRUE(std::regex_match(CSettings::Get("TraceMarkerName"), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(CSettings::Get("TraceMarkerName")),
              CSettings::GetW(L"TraceMarkerName"));
    EXPECT_EQ("", CSettings::Get("NoSuchKey"));
    EXPECT_EQ(L"", CSettings::GetW(L""));
}

TEST_F(SettingsTest, FileOverridesAndAddsKeys) {
    WriteSettings(
        "\xEF\xBB\xBF# comment line\r\n"
        "\r\n"
        "TraceMarkerName = 0123456789abcdef0123456789abcdef\r\n"
        "   # indented comment\n"
        "SiteRoot=http://127.0.0.1:8080/api?a=b\n"
        "Greeting=\xE4\xBD\xA0\xE5\xA5\xBD\n"
        "Empty=\n"
        "Later=first\n"
        "Later=second\n");
    Reload();
    EXPECT_EQ("0123456789abcdef0123456789abcdef", CSettings::Get("TraceMarkerName"));
    EXPECT_EQ("http://127.0.0.1:8080/api?a=b", CSettings::Get("SiteRoot"));  // only the first "=" splits
    EXPECT_EQ(L"\u4F60\u597D", CSettings::GetW(L"Greeting"));
    EXPECT_EQ("", CSettings::Get("Empty"));
    EXPECT_EQ("second", CSettings::Get("Later"));
    EXPECT_EQ("", CSettings::Get("# comment line"));
}

TEST_F(SettingsTest, BrokenLinesAreReportedWithoutTheirText) {
    const std::string secret = "s3cr3t-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    WriteSettings("Good=1\n" + secret + "\n=" + secret + "\nSecret=" + secret + "\n");
    jov::testing::LogCapture log(CLogger::get());
    Reload();
    EXPECT_EQ("1", CSettings::Get("Good"));
    EXPECT_EQ(secret, CSettings::Get("Secret"));
    EXPECT_EQ("", CSettings::Get(secret));

    EXPECT_TRUE(log.Contains(folder_ + "/JOVCSuite.settings line 2 is not \"key=value\""));
    EXPECT_TRUE(log.Contains(folder_ + "/JOVCSuite.settings line 3 is not \"key=value\""));
    EXPECT_FALSE(log.Contains(secret));
}

TEST_F(SettingsTest, FollowTheProgramFolderWhenItIsNamedAnew) {
    WriteSettings("Where=first\n");
    EXPECT_EQ("first", CSettings::Get("Where"));
    const std::string other = folder_ + "/other";
    std::filesystem::create_directory(other);
    std::ofstream(other + "/" + CSettings::kFileName, std::ios::binary) << "Where=second\n";
    FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(other));
    EXPECT_EQ("second", CSettings::Get("Where"));
    // A file changed in place is read again only when asked.
    std::ofstream(other + "/" + CSettings::kFileName, std::ios::binary) << "Where=third\n";
    EXPECT_EQ("second", CSettings::Get("Where"));
    Reload();
    EXPECT_EQ("third", CSettings::Get("Where"));
}

TEST_F(SettingsTest, UnreadableFileKeepsDefaults) {
    std::filesystem::create_directory(folder_ + "/" + CSettings::kFileName);  // a folder in its place
    Reload();
    EXPECT_TRUE(std::regex_match(CSettings::Get("TraceMarkerName"), std::regex("[0-9a-f]{32}")));
}

// A file that is not UTF-8 text is refused whole (with a warning), not read
// as lines of garbage: none of its keys counts, the defaults stand.
TEST_F(SettingsTest, AFileThatIsNotTextIsRefusedWithAWarning) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"binary", std::string("Key=1\n\x7F" "ELF\x02\x01\0\0Other=2\n", 22)},
        {"UTF-16 with a byte-order mark", std::string("\xFF\xFEK\0e\0y\0=\0" "1\0\n\0", 14)},
        {"not UTF-8", "Key=1\nOther=\xC3\x28\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.content);
        jov::testing::LogCapture capture(CLogger::get());
        Reload();
        EXPECT_EQ("", CSettings::Get("Key"));
        EXPECT_EQ("", CSettings::Get("Other"));
        EXPECT_EQ(32u, CSettings::Get("TraceMarkerName").size());
        EXPECT_TRUE(capture.Contains(folder_ + "/JOVCSuite.settings is not a text file"));
    }
    // Text that is UTF-8 is still read.
    WriteSettings("Key=\xC3\xA9t\xC3\xA9\n");
    Reload();
    EXPECT_EQ(L"\u00E9t\u00E9", CSettings::GetW(L"Key"));
}

TEST(Settings, ProgramFolderFileIsReadAtFirstUse) {
    // The test program's folder has no settings file: defaults.
    EXPECT_EQ(32u, CSettings::Get("TraceMarkerName").size());
}

}  // namespace
