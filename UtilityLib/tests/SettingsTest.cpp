// The settings module: built-in defaults and the override file.
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LogCapture.h"
#include "Q7Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    // Something is there that was meant to be used: refused, not ignored.
    EXPECT_FALSE(CSettings::Usable());
}

// A line that is not UTF-8 costs that line only: the others are used, and the
// line is logged by its number (never its text).
TEST_F(SettingsTest, ALineThatIsNotTextIsSkippedAndTheRestIsUsed) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Latin-1", "\xE9t\xE9"},
        {"a lead byte without its continuation", "\xC3\x28"},
        {"an overlong form", "\xC0\xAF"},
        {"a UTF-16 surrogate", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings("WebSiteBase=http://sites.test/\nBad=" + c.bytes + "\nPlatformSite=http://platform.test/\n");
        jov::testing::LogCapture log(CLogger::get());
        Reload();
        EXPECT_TRUE(CSettings::Usable());
        EXPECT_EQ("http://sites.test/", CSettings::Get("WebSiteBase"));
        EXPECT_EQ("http://platform.test/", CSettings::Get("PlatformSite"));
        EXPECT_EQ("", CSettings::Get("Bad"));
        EXPECT_TRUE(log.Contains(folder_ + "/JOVCSuite.settings line 2 is not UTF-8 text; ignored"));
        EXPECT_FALSE(log.Contains(c.bytes));
    }
}

// A file that cannot be read as text at all is refused with an error: none
// of its keys counts, the built-in values stand, and nothing is signed (so
// no request with the user's token goes to the built-in addresses) until
// the file is fixed and read again.
TEST_F(SettingsTest, AFileThatIsNotTextIsRefusedAndNothingIsSignedUntilItIsFixed) {
    const struct {
        const char* name;
        std::string content;
        const char* why;
    } cases[] = {
        {"binary", std::string("Key=1\n\x7F" "ELF\x02\x01\0\0Other=2\n", 22), "NUL bytes"},
        {"UTF-16 with a byte-order mark", std::string("\xFF\xFEK\0e\0y\0=\0" "1\0\n\0", 14), "NUL bytes"},
        {"UTF-16 of characters without NUL bytes", "\xFF\xFE\x60\x4F\x7D\x59", "UTF-16"},
        {"no line of UTF-8", "Key=\xE9\n\nOther=\xFC\n", "none of its lines"},
    };
    const std::map<std::string, std::string> params = {{"a", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.content);
        jov::testing::LogCapture capture(CLogger::get());
        Reload();
        EXPECT_FALSE(CSettings::Usable());
        EXPECT_EQ("", CSettings::Get("Key"));
        EXPECT_EQ("", CSettings::Get("Other"));
        EXPECT_EQ(32u, CSettings::Get("TraceMarkerName").size());
        const std::vector<std::string> errors =
            capture.Matching(folder_ + "/JOVCSuite.settings cannot be read as text: ");
        ASSERT_EQ(1u, errors.size());
        EXPECT_THAT(errors[0], HasSubstr(c.why));
        EXPECT_THAT(errors[0], HasSubstr("no signed request is sent until it is fixed"));
        EXPECT_THROW(Q7Config::Q7Utils::GenerateSignature(params), std::runtime_error);
    }
    // Fixed and read again: used, and signing works again.
    WriteSettings("Key=\xC3\xA9t\xC3\xA9\n");
    Reload();
    EXPECT_TRUE(CSettings::Usable());
    EXPECT_EQ(L"\u00E9t\u00E9", CSettings::GetW(L"Key"));
    EXPECT_EQ(64u, Q7Config::Q7Utils::GenerateSignature(params).size());
}

TEST(Settings, ProgramFolderFileIsReadAtFirstUse) {
    // The test program's folder has no settings file: defaults.
    EXPECT_EQ(32u, CSettings::Get("TraceMarkerName").size());
}

}  // namespace
