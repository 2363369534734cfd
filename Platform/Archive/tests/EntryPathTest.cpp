// The name rules alone, including names no archive writer produces.
#include "EntryPath.h"

#include <gtest/gtest.h>

using namespace bit7z::detail;

// Table-driven checks of how an archive entry's name becomes path parts and whether links could
// lead outside the unpack folder. SplitEntryName fills the parts and returns a reason, which is
// empty when the name is accepted. The link checks take those parts together with a set of link
// paths already joined with "/", so each test splits its name first.
TEST(EntryPathTest, NamesSplitOrRefused) {
    struct Case {
        std::string name;
        std::string joined;  // empty: refused
    };
    // A ".." part is refused rather than resolved: "a/b/.." fails although it would stay inside.
    // The last case passes its length, 10, because a plain literal would end at the NUL and become
    // just "a".
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"game/bin/run.sh", "game/bin/run.sh"},
        {"game\\bin\\run.exe", "game/bin/run.exe"},
        {"game/", "game"},
        {"./game//data/./a", "game/data/a"},
        {"..a/b..", "..a/b.."},  // dots inside a name are fine
        {"", ""},
        {".", ""},
        {"./", ""},
        {"..", ""},
        {"../x", ""},
        {"a/../../x", ""},
        {"a/b/..", ""},
        {"a\\..\\x", ""},
        {"/etc/passwd", ""},
        {"\\\\server\\share\\x", ""},
        {"\\x", ""},
        {"C:\\Windows\\x", ""},
        {"c:x", ""},
        {std::string("a\0/../../x", 10), ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        const std::string why = SplitEntryName(c.name, parts);
        if (c.joined.empty()) {
            EXPECT_FALSE(why.empty()) << "accepted: " << c.name;
        } else {
            EXPECT_TRUE(why.empty()) << c.name << ": " << why;
            EXPECT_EQ(c.joined, JoinParts(parts, parts.size())) << c.name;
        }
    }
}

TEST(EntryPathTest, SymlinkTargetsStayInside) {
    struct Case {
        std::string link;
        std::string target;
        bool safe;
    };
    const std::set<std::string> links = {"game/cur", "game/lnk"};
    // Targets count from the link's own folder. From "game/sub/lnk", two ".." reach the root and
    // pass; a third leaves it.
    const Case cases[] = {
        {"game/lnk", "data/a.txt", true},
        {"game/sub/lnk", "../data/a.txt", true},
        {"game/sub/lnk", "../../top.txt", true},
        {"game/sub/lnk", "../../../x", false},
        {"lnk", "../x", false},
        {"lnk", "a/../../x", false},
        {"game/lnk", "/etc/passwd", false},
        {"game/lnk", "C:\\Windows", false},
        {"game/lnk", "..\\..\\x", false},
        {"game/lnk", "", false},
        // "cur" is a link itself: ".." after it is resolved from wherever it points.
        {"game/x", "cur/../data", false},
        {"game/x", "cur/data", true},
        // ".." after a name depends on what that name is when followed.
        {"game/sub/lnk", "x/../y", false},
        {"game/sub/lnk", "../x/../y", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        ASSERT_TRUE(SplitEntryName(c.link, parts).empty());
        const std::string why = CheckSymlinkTarget(parts, c.target, links);
        EXPECT_EQ(c.safe, why.empty()) << c.link << " -> " << c.target << ": " << why;
    }
}

TEST(EntryPathTest, WritingThroughAnArchiveLinkIsSeen) {
    const std::set<std::string> links = {"game/data"};
    std::vector<std::string> parts;
    ASSERT_TRUE(SplitEntryName("game/data/passwd", parts).empty());
    // Leaving out the last part checks only the folders above the entry, here "game" and
    // "game/data".
    EXPECT_TRUE(PassesThroughLink(parts, parts.size() - 1, links));
    // The vector is reused, so this relies on SplitEntryName dropping the earlier parts; leftovers
    // would still lead through "game/data".
    ASSERT_TRUE(SplitEntryName("game/database/x", parts).empty());
    // "game/database" merely begins with the link's text; whole parts must match.
    EXPECT_FALSE(PassesThroughLink(parts, parts.size() - 1, links));
    // A hard link naming the link itself counts too (the whole name is checked).
    ASSERT_TRUE(SplitEntryName("game/data", parts).empty());
    EXPECT_TRUE(PassesThroughLink(parts, parts.size(), links));
}
