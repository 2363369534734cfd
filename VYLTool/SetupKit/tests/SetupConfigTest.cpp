// The setup programs' configuration file: what counts as readable, and a
// save that needs the file.
#include "SandboxFixture.h"
#include "SetupConfig.h"

#include <gtest/gtest.h>

namespace {

using jov::testing::Exists;
using jov::testing::Read;

// Exercises reading the program folder's JOVCConfig.fig, changing single values in it, and filling
// placeholders in message texts. The file tests write their own file below the sandbox's program
// folder and hand Load or Save the folder, not the file. The placeholder test touches no files and
// so runs without the sandbox.
class SetupConfigTest : public setup_test::SandboxTest {};

TEST_F(SetupConfigTest, LoadNeedsEveryElementOfAnInstall) {
    const std::string all =
        "<Version Value=\"1.1.0\" /><Language Value=\"English\" /><LastLoginUser Value=\"\" />"
        "<InstallTime Value=\"1700000000\" /><LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />";
    struct Case {
        const char* what;
        std::string body;
        bool loads;
    };
    const Case cases[] = {
        {"every element", all, true},
        {"no InstallTime", "<Version Value=\"1\" /><Language Value=\"E\" /><LastLoginUser Value=\"\" />"
                           "<LogServerAddr Ip=\"\" Port=\"1\" />", false},
        {"no LogServerAddr", "<Version Value=\"1\" /><Language Value=\"E\" /><LastLoginUser Value=\"\" />"
                             "<InstallTime Value=\"\" />", false},
        {"another root", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty body doubles as the mark of the last case: its file becomes an Other element
        // with nothing inside. The other cases keep the VYLSystem root, so a refusal there comes
        // from the missing element.
        const std::string root = c.body.empty() ? "Other" : "VYLSystem";
        File("program/JOVCConfig.fig", "<?xml version=\"1.0\"?><" + root + ">" + c.body + "</" + root + ">");
        // A fresh object each round keeps values loaded by the first case out of the later ones.
        setup::SetupConfig config;
        EXPECT_EQ(c.loads, config.Load(W(P("program"))));
        if (c.loads) {
            EXPECT_EQ(L"1.1.0", config.Version);
            EXPECT_EQ(L"English", config.Language);
            EXPECT_EQ(L"1700000000", config.InstallTime);
        }
    }
}

TEST_F(SetupConfigTest, SaveOnAMissingFileFailsAndWritesNothing) {
    EXPECT_FALSE(setup::SetupConfig::Save(W(P("program")), L"Version", L"1.1.0"));
    EXPECT_FALSE(Exists(P("program/JOVCConfig.fig")));
    File("program/JOVCConfig.fig", "<?xml version=\"1.0\"?><VYLSystem><Version Value=\"1.0.0\" /></VYLSystem>");
    EXPECT_TRUE(setup::SetupConfig::Save(W(P("program")), L"Version", L"1.1.0"));
    // The folder is accepted with a closing slash too, and an element the file lacks, here
    // Language, is added.
    EXPECT_TRUE(setup::SetupConfig::Save(W(P("program/")), L"Language", L"English"));
    const std::string saved = Read(P("program/JOVCConfig.fig"));
    EXPECT_NE(std::string::npos, saved.find("<Version Value=\"1.1.0\""));
    EXPECT_NE(std::string::npos, saved.find("<Language Value=\"English\""));
    // A slash cannot stand in an XML element name, so the save is refused although the file
    // exists.
    EXPECT_FALSE(setup::SetupConfig::Save(W(P("program")), L"a/b", L"x"));
}

TEST(SetupTextTest, PlaceholdersAreFilledAsText) {
    EXPECT_EQ(L"Restoring version 1.0: 40%", setup::FormatText(L"Restoring version %s: %d%%", L"1.0", 40));
    EXPECT_EQ(L"%n stays, 7", setup::FormatText(L"%n stays, %d", L"", 7));
    // The inserted text is not scanned again: its own "%s" stays as it is.
    EXPECT_EQ(L"a %s b", setup::FormatText(L"a %ls b", L"%s"));
}

}  // namespace
