// The block the stand-in program keeps in a program folder's settings file:
// the user's own lines survive every write and removal, byte for byte.
#include "SettingsBlock.h"
#include "TempFolder.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace jov::testing {
namespace {

const char* const kName = "Tool";
// The exact bytes expected from a call with kName, the note "a note" and the lines A=1 and B=2: an
// opening mark, the lines and a closing mark, each ended by a newline.
const std::string kBlock = "# >>> Tool: a note\nA=1\nB=2\n# <<< Tool\n";
// An earlier block with another note and other lines. The cases expect it to be found all the
// same, so a block is known by the name in its marks and not by the note.
const std::string kOtherBlock = "# >>> Tool: old\nA=0\n# <<< Tool\n";

class SettingsBlockTest : public TempFolderTest {
protected:
    std::string SettingsFile() const { return root_ + "/JOVCSuite.settings"; }
};

struct Case {
    const char* what;
    // The optional keeps "no file" apart from a file that exists but is empty; an empty string
    // could not tell the two apart.
    std::optional<std::string> before;  // none: no file
    std::vector<std::string> lines;     // empty: remove the block
    std::optional<std::string> after;   // none: no file
};

TEST_F(SettingsBlockTest, KeepsTheUsersLinesAndOnlyReplacesItsOwnBlock) {
    const std::vector<std::string> block = {"A=1", "B=2"};
    const Case cases[] = {
        {"no file: one is made with the block", std::nullopt, block, kBlock},
        {"no file, nothing to write: none is made", std::nullopt, {}, std::nullopt},
        {"the user's lines come first", "# mine\nX=1\n", block, "# mine\nX=1\n" + kBlock},
        {"a last line without its end gets one", "X=1", block, "X=1\n" + kBlock},
        {"an old block in the middle moves to the end", "X=1\n" + kOtherBlock + "Y=2\n", block,
         "X=1\nY=2\n" + kBlock},
        {"removal leaves the user's lines as they were", "X=1\n" + kOtherBlock + "Y=2", {}, "X=1\nY=2"},
        {"removal of the only content removes the file", "\n" + kOtherBlock, {}, std::nullopt},
        {"a file without a block is left alone, even blank", "\n", {}, "\n"},
        {"another tool's block is no block of ours", "# >>> Toolbox: x\nZ=1\n# <<< Toolbox\n", {},
         "# >>> Toolbox: x\nZ=1\n# <<< Toolbox\n"},
        {"a block cut short takes the rest of the file", "X=1\n# >>> Tool: old\nA=0\n", block, "X=1\n" + kBlock},
    };
    for (const Case& c : cases) {
        // All cases use the same path, so the file left by the case before must go first, or a
        // case without a starting file would find one. The result is ignored because the first
        // round has nothing to remove.
        SCOPED_TRACE(c.what);
        ::unlink(SettingsFile().c_str());
        if (c.before) Write(SettingsFile(), *c.before);
        KeepSettingsBlock(SettingsFile(), kName, "a note", c.lines);
        if (c.after) {
            // Read needs a file, so a case that should have left one stops the test here; the
            // trace names that case.
            ASSERT_TRUE(Exists(SettingsFile()));
            EXPECT_EQ(*c.after, Read(SettingsFile()));
        } else {
            EXPECT_FALSE(Exists(SettingsFile()));
        }
    }
}

TEST_F(SettingsBlockTest, KeepsThePermissionsAndWritesThroughALink) {
    // The user's file may hold the signing secret: it stays private.
    const std::string real = root_ + "/real.settings";
    Write(real, "SignSecret=x\n");
    ASSERT_EQ(0, ::chmod(real.c_str(), 0600));
    ASSERT_EQ(0, ::symlink(real.c_str(), SettingsFile().c_str()));

    KeepSettingsBlock(SettingsFile(), kName, "a note", {"A=1", "B=2"});

    // A writer that renamed a new file over the path would replace the link itself. The link must
    // survive, and the next check finds the new text in the file it points to.
    EXPECT_TRUE(IsLink(SettingsFile()));
    EXPECT_EQ("SignSecret=x\n" + kBlock, Read(real));
    struct stat info {};
    ASSERT_EQ(0, ::stat(real.c_str(), &info));
    // st_mode also carries the file type: a plain file with these permissions reads 0100600, and
    // the mask leaves 0600.
    EXPECT_EQ(0600u, info.st_mode & 07777);
}

TEST_F(SettingsBlockTest, AFolderInTheFilesPlaceIsRefused) {
    ASSERT_EQ(0, ::mkdir(SettingsFile().c_str(), 0700));
    // The refusal must come as an exception, and the folder must still stand afterwards.
    EXPECT_THROW(KeepSettingsBlock(SettingsFile(), kName, "", {"A=1"}), std::runtime_error);
    EXPECT_TRUE(IsDirectory(SettingsFile()));
}

}  // namespace
}  // namespace jov::testing
