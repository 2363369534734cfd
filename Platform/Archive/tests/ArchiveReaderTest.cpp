// Unpacking real zip and 7z archives made at test time: content, sizes,
// callbacks, overwrite modes, hostile packages and failures.
#include "ArchiveMaker.h"
#include "TempFolder.h"
#include "bit7z/bit7z.h"

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

using namespace bit7z;
using archive_test::D;
using archive_test::F;
using archive_test::Item;
using archive_test::L;
using jov::testing::Exists;
using jov::testing::IsDirectory;
using jov::testing::IsLink;
using jov::testing::Read;

namespace bit7z {
// Readable test names: "Zip" rather than the enum's bytes.
void PrintTo(BitFormat format, std::ostream* os) { *os << (format == BitFormat::Zip ? "Zip" : "SevenZip"); }
}  // namespace bit7z

namespace {

// A linear congruential generator: the same seed gives the same bytes, so a test can make its
// expected content again instead of keeping it. The product wraps, which is defined for unsigned.
// The byte comes from bits 16 to 23, since the lowest bits repeat after few steps. The result
// hardly compresses, and the tests that damage packed data count on that.
std::string Noise(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Compressible, but not so much that it fits a single block.
std::string Text(size_t n) {
    std::string s;
    s.reserve(n + 32);
    // The number changes from line to line (0, 7919, 15838), so lines are alike but not equal. A
    // line has at most 25 characters, so the reserve of n + 32 covers the overshoot that resize
    // cuts off.
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 100003) + " of the level\n";
    s.resize(n);
    return s;
}

// A set, because readdir gives names in no fixed order. A folder that cannot be opened gives an
// empty set, just like an empty folder, so tests that need the folder to exist check that
// separately.
std::set<std::string> List(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        ::closedir(d);
    }
    return names;
}

// lstat looks at a link itself, not at what it points to. A missing path gives 0, which is no file
// type and has no permission bits.
mode_t ModeOf(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

const char* Ext(BitFormat f) { return f == BitFormat::Zip ? ".zip" : ".7z"; }

// Keeps the calling thread on one core for its lifetime: the kit then
// unpacks a zip on one thread, with that one thread's lag.
class OnOneCore {
public:
    // Threads started later by a pinned thread inherit its mask, so the pin also covers what the
    // reader starts while this object lives.
    OnOneCore() {
        saved_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first core the thread is already allowed to use. Core 0 may be outside that
        // set, in a container for example, and pinning to it would then fail.
        for (int cpu = 0; saved_ && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        pinned_ = saved_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneCore() {
        // Without a successful pin there is nothing to undo, and before_ may not hold a mask.
        if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_{};
    bool saved_ = false;
    bool pinned_ = false;
};

class ArchiveTest : public jov::testing::TempFolderTest {
protected:
    // Reports a failed write without stopping, as gtest's ASSERT macros cannot be used in a
    // function that returns a value. The path comes back in either case.
    std::string Make(const std::string& name, BitFormat format, const std::vector<Item>& items) {
        const std::string path = P(name + Ext(format));
        const std::string error = archive_test::MakeArchive(path, format, items);
        EXPECT_EQ("", error) << path;
        return path;
    }
    Bit7zLibrary lib_{"7z.dll"};
};

// The tests written with TEST_P run once per format; those on ArchiveTest itself use a format of
// their own choice.
class FormatTest : public ArchiveTest, public ::testing::WithParamInterface<BitFormat> {};

// One entry per trait to be kept or dropped: a folder without an entry (game/data), a set-user-ID
// bit, a name beyond ASCII, an empty file, a file its owner may not write, and a link. The big
// file is 17 bytes over 3 MiB, so it does not end on a round block boundary.
std::vector<Item> GameTree() {
    return {
        D("game/"),
        D("game/bin/"),
        F("game/bin/run.sh", "#!/bin/sh\necho hi\n", 0755),
        F("game/bin/setuid", "s", 04755),
        F("game/data/a.txt", "alpha"),
        F("game/data/\xe6\x95\xb0\xe6\x8d\xae.txt", "utf-8 name"),
        F("game/data/big.bin", Noise(3 * 1024 * 1024 + 17, 7)),
        F("game/empty.txt", ""),
        F("game/readonly.txt", "ro", 0400),
        L("game/current", "data/a.txt"),
    };
}

TEST_P(FormatTest, RoundTripOfAFolderTree) {
    const auto items = GameTree();
    const std::string archive = Make("pkg", GetParam(), items);
    BitArchiveReader reader(lib_, archive, GetParam());
    uint64_t expected = 0;
    // Folders and links add nothing. The text files give 18 + 1 + 5 + 10 + 2 = 36 bytes and the
    // big one 3145745, so 3145781 is expected.
    for (const Item& i : items) expected += i.kind == Item::File ? i.data.size() : 0;
    EXPECT_EQ(expected, reader.size());
    EXPECT_EQ(items.size(), reader.itemsCount());

    std::vector<uint64_t> progress;
    std::vector<std::string> files;
    std::vector<uint64_t> totals;
    reader.setProgressCallback([&](uint64_t n) {
        progress.push_back(n);
        return true;
    });
    reader.setFileCallback([&](std::string name) { files.push_back(std::move(name)); });
    reader.setTotalCallback([&](uint64_t n) { totals.push_back(n); });
    reader.extractTo(P("out"));

    // The link is left out of this loop and checked after it.
    for (const Item& i : items) {
        const std::string at = P("out/" + i.name);
        if (i.kind == Item::File) {
            EXPECT_EQ(i.data, Read(at)) << i.name;
            EXPECT_TRUE(S_ISREG(ModeOf(at))) << i.name;
        } else if (i.kind == Item::Dir) {
            EXPECT_TRUE(IsDirectory(at)) << i.name;
        }
    }
    ASSERT_TRUE(IsLink(P("out/game/current")));
    // Reads through the link, which shows that its relative target resolves inside the output
    // folder.
    EXPECT_EQ("alpha", Read(P("out/game/current")));
    EXPECT_TRUE(ModeOf(P("out/game/bin/run.sh")) & S_IXUSR);
    EXPECT_FALSE(ModeOf(P("out/game/data/a.txt")) & S_IXUSR);
    // The entry asks for 04755; the special bits must not reach the disk.
    EXPECT_FALSE(ModeOf(P("out/game/bin/setuid")) & (S_ISUID | S_ISGID));
    // Stored as 0400, yet the owner gets write permission as well, so a later update can replace
    // or change the file.
    EXPECT_TRUE(ModeOf(P("out/game/readonly.txt")) & S_IRUSR);
    EXPECT_TRUE(ModeOf(P("out/game/readonly.txt")) & S_IWUSR);

    // The total is announced exactly once, and it equals what size() said before.
    ASSERT_EQ(std::vector<uint64_t>{expected}, totals);
    std::set<std::string> stored;
    for (const Item& i : items) stored.insert(i.name);
    // The count catches a name reported twice, which the comparison of sets below would hide.
    EXPECT_EQ(items.size(), files.size());
    EXPECT_EQ(stored, std::set<std::string>(files.begin(), files.end()));
    // Each file with data is counted after its name (counts of one file may
    // be merged when the caller lags, never those of different files).
    ASSERT_GT(progress.size(), 4u);
    // Equal neighbours are allowed, since an empty file adds nothing to the count.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_EQ(expected, progress.back());
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), expected);
}

TEST_P(FormatTest, EachNameComesBeforeTheCountsOfItsBytes) {
    // Sizes 4, 2 and 1 differ, so the running sum shows which files have been counted, whatever
    // their order.
    const std::string archive = Make("pkg", GetParam(), {F("one.txt", "1111"), F("two.txt", "22"), F("three.txt", "3")});
    BitArchiveReader reader(lib_, archive, GetParam());
    std::vector<std::string> events;
    reader.setFileCallback([&](std::string name) { events.push_back(name); });
    reader.setProgressCallback([&](uint64_t n) {
        events.push_back(std::to_string(n));
        return true;
    });
    reader.extractTo(P("out"));
    // 7z may store its entries in another order than they were added; each
    // name is still followed by the count that includes its own bytes.
    ASSERT_EQ(6u, events.size());
    // In stored order the events are one.txt, 4, two.txt, 6, three.txt, 7. If two.txt came first,
    // its count would be 2 and the sum would follow that order.
    uint64_t seen = 0;
    for (size_t i = 0; i < events.size(); i += 2) {
        seen += Read(P("out/" + events[i])).size();
        EXPECT_EQ(std::to_string(seen), events[i + 1]) << events[i];
    }
}

TEST_P(FormatTest, BackslashNamesBecomeFolders) {
    const std::string archive = Make("pkg", GetParam(), {F("win\\sub\\g.txt", "bs"), F("plain.txt", "p")});
    BitArchiveReader reader(lib_, archive, GetParam());
    reader.extractTo(P("out"));
    // No entry names this folder; it comes from splitting the name at its backslashes.
    EXPECT_TRUE(IsDirectory(P("out/win/sub")));
    EXPECT_EQ("bs", Read(P("out/win/sub/g.txt")));
}

TEST_P(FormatTest, EmptyArchive) {
    // For zip this is a file with nothing but an end record, which libarchive itself refuses to
    // open.
    const std::string archive = Make("empty", GetParam(), {});
    BitArchiveReader reader(lib_, archive, GetParam());
    EXPECT_EQ(0u, reader.size());
    EXPECT_EQ(0u, reader.itemsCount());
    std::vector<uint64_t> totals;
    reader.setTotalCallback([&](uint64_t n) { totals.push_back(n); });
    // Accepts a count of 0 and nothing else: any other value would cancel the extraction and make
    // extractTo throw.
    reader.setProgressCallback([&](uint64_t n) { return n == 0; });
    reader.extractTo(P("out/deeper"));
    // Both levels of the output path are created even though there is nothing to put in them.
    EXPECT_TRUE(IsDirectory(P("out/deeper")));
    EXPECT_TRUE(List(P("out/deeper")).empty());
    EXPECT_EQ(std::vector<uint64_t>{0}, totals);
}

TEST_P(FormatTest, CancelFromProgressStopsWithAnError) {
    // Larger than twice the lag of one unpacking thread behind the callbacks
    // (8 MB); runs of one byte, which even LZMA packs in no time.
    OnOneCore oneThread;
    // With more cores, more threads could unpack, and the lag that the sizes below are chosen for
    // would no longer hold.
    ASSERT_TRUE(oneThread.pinned());
    const std::string archive = Make("pkg", GetParam(),
                                     {F("a.bin", std::string(12 << 20, 'a')), F("b.bin", std::string(12 << 20, 'b')),
                                      F("c.txt", "c")});
    BitArchiveReader reader(lib_, archive, GetParam());
    int calls = 0;
    // The first count is accepted and the second refused, so the stop comes in the middle of the
    // work and not before it.
    reader.setProgressCallback([&](uint64_t) { return ++calls < 2; });
    try {
        reader.extractTo(P("out"));
        FAIL() << "no exception";
    } catch (const BitException& ex) {
        EXPECT_NE(std::string::npos, std::string(ex.what()).find("extraction cancelled")) << ex.what();
    }
    // Nothing is reported after the stop, and the unpacking, at most its lag
    // ahead, never reaches the last entry.
    EXPECT_EQ(2, calls);
    // The first two files hold 24 MiB, and the lag is far less than what remains at the stop, so
    // the last entry must still be untouched.
    EXPECT_FALSE(Exists(P("out/c.txt")));
}

TEST_P(FormatTest, ThrowingCallbackBecomesAKitError) {
    const std::string archive = Make("pkg", GetParam(), {F("a.txt", "a")});
    BitArchiveReader reader(lib_, archive, GetParam());
    // The exception is not a kit type. It must not pass through extractTo as it is, but its text
    // has to survive in the BitException.
    reader.setFileCallback([](std::string) { throw std::runtime_error("window gone"); });
    try {
        reader.extractTo(P("out"));
        FAIL() << "no exception";
    } catch (const BitException& ex) {
        EXPECT_NE(std::string::npos, std::string(ex.what()).find("window gone")) << ex.what();
    }
}

// An update over an installed game: same names replaced, others kept.
TEST_P(FormatTest, OverwriteModes) {
    const std::string archive =
        Make("update", GetParam(), {D("game/"), F("game/a.txt", "new a"), F("game/b.txt", "new b"), F("game/c.txt", "new c")});
    struct Case {
        OverwriteMode mode;
        bool throws;
        std::string a;  // what game/a.txt holds afterwards
    };
    // With Skip, a.txt stays old while the missing b.txt and c.txt are still written. With None,
    // the first existing file ends the extraction.
    const Case cases[] = {
        {OverwriteMode::Overwrite, false, "new a"},
        {OverwriteMode::Skip, false, "old a"},
        {OverwriteMode::None, true, "old a"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = P("out" + std::to_string(n++));
        ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((out + "/game").c_str(), 0755));
        jov::testing::Write(out + "/game/a.txt", "old a");
        // The package does not hold this name, so it must survive in all three modes.
        jov::testing::Write(out + "/game/keep.txt", "keep");
        BitArchiveReader reader(lib_, archive, GetParam());
        reader.setOverwriteMode(c.mode);
        uint64_t last = 0;
        reader.setProgressCallback([&](uint64_t v) {
            last = v;
            return true;
        });
        // After a refusal the state of b.txt and c.txt is left unchecked; a.txt and keep.txt are
        // checked below for each mode.
        if (c.throws) {
            try {
                reader.extractTo(out);
                ADD_FAILURE() << "no exception";
            } catch (const BitException& ex) {
                EXPECT_NE(std::string::npos, std::string(ex.what()).find("a.txt")) << ex.what();
            }
        } else {
            EXPECT_NO_THROW(reader.extractTo(out));
            EXPECT_EQ("new b", Read(out + "/game/b.txt"));
            EXPECT_EQ("new c", Read(out + "/game/c.txt"));
            // Skipped bytes count too. The three files hold 5 bytes each, so the last count is 15
            // even when Skip leaves a.txt as it was.
            EXPECT_EQ(reader.size(), last);
        }
        EXPECT_EQ(c.a, Read(out + "/game/a.txt")) << static_cast<int>(c.mode);
        EXPECT_EQ("keep", Read(out + "/game/keep.txt"));
    }
}

// Hostile packages are refused when opened, before anything is written.
TEST_P(FormatTest, UnsafeEntriesAreRefusedAtOpen) {
    // Some of these look harmless by name alone. In game/, "here/../../evil" reads as evil beside
    // game, but since here is game itself, the two steps up end outside the output folder. The
    // link game/data leads to the output folder, which is inside; that case is refused because a
    // file would be written through a link.
    const std::vector<std::vector<Item>> cases = {
        {F("../evil.txt", "x")},
        {F("game/../../evil.txt", "x")},
        {F("game\\..\\..\\evil.txt", "x")},
        {F("/tmp/evil.txt", "x")},
        {F("C:\\evil.txt", "x")},
        {F("\\\\server\\share\\evil.txt", "x")},
        {L("game/etc", "/etc")},
        {L("game/sub/up", "../../../evil")},
        {L("up", "..")},
        {D("game/"), L("game/here", "."), L("game/out", "here/../../evil")},
        {L("game/data", "../"), F("game/data/evil.txt", "x")},
        {L("game/etc", "/etc"), F("game/etc/evil.txt", "x")},
    };
    int n = 0;
    for (const auto& hostile : cases) {
        // A harmless entry comes first, so a check that looked at the first entry alone would let
        // the archive pass.
        std::vector<Item> items = {F("first.txt", "harmless")};
        items.insert(items.end(), hostile.begin(), hostile.end());
        const std::string name = "hostile" + std::to_string(n++);
        const std::string archive = Make(name, GetParam(), items);
        EXPECT_THROW(BitArchiveReader(lib_, archive, GetParam()), BitException) << hostile.back().name;
        // The archive is still the one thing in the folder: neither first.txt nor an output folder
        // has appeared.
        EXPECT_EQ(std::set<std::string>{name + Ext(GetParam())}, List(root_)) << hostile.back().name;
        // The listing above expects a single name, so the archive goes before the next round.
        ASSERT_EQ(0, ::unlink(archive.c_str()));
    }
}

// A stop, from the progress or the file callback, ends the extraction with an
// error, and no callback comes after it, however far the unpacking got.
TEST_P(FormatTest, AStopEndsTheExtractionAndNothingIsReportedAfterIt) {
    std::vector<Item> items;
    // Small entries, so many may already be unpacked when the caller's stop arrives.
    for (int i = 0; i < 20; ++i) items.push_back(F("f" + std::to_string(i) + ".txt", "small " + std::to_string(i)));
    const std::string archive = Make("pkg", GetParam(), items);
    {
        BitArchiveReader reader(lib_, archive, GetParam());
        int calls = 0;
        // Refuses the very first count; a second call would show that callbacks go on after a
        // stop.
        reader.setProgressCallback([&](uint64_t) {
            ++calls;
            return false;
        });
        EXPECT_THROW(reader.extractTo(P("progress")), BitException);
        EXPECT_EQ(1, calls);
    }
    {
        BitArchiveReader reader(lib_, archive, GetParam());
        int seen = 0;
        reader.setFileCallback([&](std::string) {
            // The third name throws. Were callbacks to go on, seen would pass 3.
            if (++seen == 3) throw std::runtime_error("closed");
        });
        try {
            reader.extractTo(P("file"));
            ADD_FAILURE() << "no exception";
        } catch (const BitException& ex) {
            EXPECT_NE(std::string::npos, std::string(ex.what()).find("closed")) << ex.what();
        }
        EXPECT_EQ(3, seen);
    }
}

// A package of many small files reports every name, in order, and a count
// that ends on the total, without the unpacking waiting on each file.
TEST_P(FormatTest, ManySmallFilesReportEveryNameInOrder) {
    std::vector<Item> items;
    uint64_t total = 0;
    for (int i = 0; i < 3000; ++i) {
        // 30 folders of 100 files, with sizes from 64 to 563 bytes.
        items.push_back(F("d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".cfg", Text(64 + i % 500)));
        total += items.back().data.size();
    }
    const std::string archive = Make("pkg", GetParam(), items);
    BitArchiveReader reader(lib_, archive, GetParam());
    std::vector<std::string> names;
    uint64_t last = 0;
    bool rising = true;
    reader.setFileCallback([&](std::string name) { names.push_back(std::move(name)); });
    reader.setProgressCallback([&](uint64_t n) {
        // Gathers the comparisons into one flag, so a broken order gives one failure and not
        // thousands.
        rising = rising && n >= last;
        last = n;
        return true;
    });
    reader.extractTo(P("out"));
    // Equal counts and equal sets together mean that no name is missing and none came twice.
    ASSERT_EQ(items.size(), names.size());
    std::set<std::string> expected;
    for (const Item& i : items) expected.insert(i.name);
    EXPECT_EQ(expected, std::set<std::string>(names.begin(), names.end()));
    EXPECT_TRUE(rising);
    EXPECT_EQ(total, last);
    // A sample from the middle: d4/f1234.cfg, with 64 + 234 = 298 bytes.
    EXPECT_EQ(items[1234].data, Read(P("out/" + items[1234].name)));
}

// An empty file compressed with LZMA inside a zip (as some Windows tools
// write it): nothing is read for it, so its decoder never fails the package.
TEST_F(ArchiveTest, AnEmptyLzmaFileInAZipUnpacks) {
    // a.txt "hello", empty.txt (nothing), b.txt "world", all LZMA (method 14).
    const std::string hex =
        "504b03043f0002000e00f608915d86a61036180000000500000005000000612e747874090405005d0000800000341949ee8e6821"
        "ffffffb9e00000504b03043f0002000e00f608915d00000000130000000000000009000000656d7074792e747874090405005d00"
        "0080000083fffbffffc0000000504b03043f0002000e00f608915d4311773a180000000500000005000000622e74787409040500"
        "5d00008000003b9bcaab740b4b42fffffcb87000504b01023f033f0002000e00f608915d86a61036180000000500000005000000"
        "0000000000000000800100000000612e747874504b01023f033f0002000e00f608915d0000000013000000000000000900000000"
        "0000000000000080013b000000656d7074792e747874504b01023f033f0002000e00f608915d4311773a18000000050000000500"
        "00000000000000000000800175000000622e747874504b050600000000030003009d000000b00000000000";
    std::string bytes;
    // Two hex digits make one byte. The bytes are fixed here because MakeArchive is not asked for
    // LZMA entries.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    jov::testing::Write(P("lzma.zip"), bytes);
    BitArchiveReader reader(lib_, P("lzma.zip"), BitFormat::Zip);
    // Five bytes each from a.txt and b.txt; the empty file adds nothing.
    EXPECT_EQ(10u, reader.size());
    reader.extractTo(P("out"));
    EXPECT_EQ("hello", Read(P("out/a.txt")));
    // Existence is checked apart from the content, since an empty file must be created even though
    // no data is read for it.
    EXPECT_TRUE(Exists(P("out/empty.txt")));
    EXPECT_EQ("", Read(P("out/empty.txt")));
    EXPECT_EQ("world", Read(P("out/b.txt")));
}

TEST_P(FormatTest, BackslashesInLinkTargetsBecomeSlashes) {
    const std::string archive = Make("pkg", GetParam(), {F("sub\\f.txt", "f"), L("lnk", "sub\\f.txt")});
    BitArchiveReader reader(lib_, archive, GetParam());
    reader.extractTo(P("out"));
    ASSERT_TRUE(IsLink(P("out/lnk")));
    // readlink writes no terminator. The zeroed buffer and the one byte held back make the result
    // a proper C string.
    char target[256] = {};
    ASSERT_LT(0, ::readlink(P("out/lnk").c_str(), target, sizeof target - 1));
    EXPECT_STREQ("sub/f.txt", target);
    // The file's own name was changed in the same way, so the rewritten target finds it.
    EXPECT_EQ("f", Read(P("out/lnk")));
}

// A package replaced between opening and unpacking must not slip through
// with entries the checks at open never saw.
TEST_P(FormatTest, ArchiveChangedAfterOpenIsRefused) {
    struct Case {
        std::vector<Item> before, after;
    };
    // Each pair changes something different: a file into a link, the size (2 to 4 bytes), a link's
    // target while its length stays 1, and an empty file into a folder.
    const Case cases[] = {
        {{F("x", "12345678")}, {L("x", "/etc")}},
        {{F("x", "aa")}, {F("x", "aaaa")}},
        {{L("x", "a")}, {L("x", "b")}},
        {{F("x", "")}, {D("x/")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "pkg" + std::to_string(n);
        const std::string out = P("out" + std::to_string(n++));
        const std::string archive = Make(name, GetParam(), c.before);
        BitArchiveReader reader(lib_, archive, GetParam());
        // Removed first, so the path then names a new file and not the old one with new content.
        // The reader was made before that.
        ASSERT_EQ(0, ::unlink(archive.c_str()));
        Make(name, GetParam(), c.after);
        try {
            reader.extractTo(out);
            ADD_FAILURE() << "no exception for " << c.after.front().name << " -> " << c.after.front().data;
        } catch (const BitException& ex) {
            EXPECT_NE(std::string::npos, std::string(ex.what()).find("changed")) << ex.what();
        }
        // The difference must be noticed before the changed entry is written, not after.
        EXPECT_FALSE(Exists(out + "/x")) << n;
    }
}

// The generator gives names such as Formats/FormatTest.EmptyArchive/Zip, so one format can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::Values(BitFormat::Zip, BitFormat::SevenZip),
                         [](const auto& info) { return info.param == BitFormat::Zip ? "Zip" : "SevenZip"; });

// A link that already sits inside the output folder is never followed.
TEST_F(ArchiveTest, ExistingSymlinkInTargetIsNotFollowed) {
    Dir("outside");
    File("outside/victim.txt", "untouched");
    // The first file would pass through a linked folder, and the second lies where a link to a
    // file sits. Both targets are outside the output folder.
    const std::string archive = Make("pkg", BitFormat::Zip, {F("game/data/victim.txt", "evil"), F("game/note.txt", "evil")});
    for (OverwriteMode mode : {OverwriteMode::None, OverwriteMode::Overwrite, OverwriteMode::Skip}) {
        // Each mode starts from fresh links, as an earlier round may have changed the folder.
        jov::testing::RemoveTree(P("out"));
        Dir("out");
        Dir("out/game");
        Link(P("outside"), "out/game/data");
        Link(P("outside/victim.txt"), "out/game/note.txt");
        BitArchiveReader reader(lib_, archive, BitFormat::Zip);
        reader.setOverwriteMode(mode);
        // Skip throws as well: the linked folder is part of the path and not an existing file that
        // could be passed over.
        EXPECT_THROW(reader.extractTo(P("out")), BitException) << static_cast<int>(mode);
        EXPECT_EQ("untouched", Read(P("outside/victim.txt")));
        // The content check above would miss a new file written beside the old one; the listing
        // catches it.
        EXPECT_EQ(std::set<std::string>{"victim.txt"}, List(P("outside")));
    }
    // A link as the file itself: Overwrite replaces the link, not its target.
    jov::testing::RemoveTree(P("out"));
    Dir("out");
    Dir("out/game");
    Link(P("outside/victim.txt"), "out/game/note.txt");
    const std::string single = Make("single", BitFormat::Zip, {F("game/note.txt", "new")});
    BitArchiveReader reader(lib_, single, BitFormat::Zip);
    reader.setOverwriteMode(OverwriteMode::Overwrite);
    reader.extractTo(P("out"));
    EXPECT_FALSE(IsLink(P("out/game/note.txt")));
    EXPECT_EQ("new", Read(P("out/game/note.txt")));
    EXPECT_EQ("untouched", Read(P("outside/victim.txt")));
}

// The mode of an unpacked file, by the one rule of every package: a Unix
// mode is taken (0755 or 0644); a zip made on Windows has none, so a file
// keeps the mode of the one it replaces, else a program is runnable and
// anything else plain.
TEST_F(ArchiveTest, FileModesFollowThePackageRule) {
    // The umask can be read only by setting it, so it is set to a passing value and put back at
    // once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // Split into two literals because E is a hex digit: written as one, the escape would run on
    // into the name. The rest only fills the file up.
    const std::string elf = std::string("\x7f" "ELF", 4) + "\x02\x01 a program";
    struct Case {
        const char* what;
        bool windows;
        unsigned perm;
        std::string content;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    // For the Windows cases the stored permission plays no part, as MakeWindowsZip wipes it. The
    // content and the replaced file then decide: 0600 stays 0600, while a new file starting with
    // ELF or #! gets 0755.
    const Case cases[] = {
        {"Unix 0644 program stays plain", false, 0644, elf, std::nullopt, 0644},
        {"Unix 0755 text is runnable", false, 0755, "text", std::nullopt, 0755},
        {"Unix mode replaces the old file's", false, 0644, "data", 0755, 0644},
        {"Windows program is runnable", true, 0644, elf, std::nullopt, 0755},
        {"Windows script is runnable", true, 0644, "#!/bin/sh\nexit 0\n", std::nullopt, 0755},
        {"Windows data is plain", true, 0644, "data", std::nullopt, 0644},
        {"Windows keeps a private file private", true, 0644, "settings", 0600, 0600},
        {"Windows keeps a program runnable", true, 0644, "new data", 0755, 0755},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "pkg" + std::to_string(n++);
        const std::string archive = P(name + ".zip");
        const std::vector<Item> items{D("game/"), F("game/file", c.content, c.perm)};
        ASSERT_EQ("", c.windows ? archive_test::MakeWindowsZip(archive, items) : archive_test::MakeArchive(
                                                                                     archive, BitFormat::Zip, items));
        const std::string out = P(name);
        if (c.existing) {
            ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
            ASSERT_EQ(0, ::mkdir((out + "/game").c_str(), 0755));
            jov::testing::Write(out + "/game/file", "old");
            // Set by chmod, because the mode of a newly written file depends on the umask.
            ASSERT_EQ(0, ::chmod((out + "/game/file").c_str(), *c.existing));
        }
        BitArchiveReader reader(lib_, archive, BitFormat::Zip);
        const auto listed = reader.items();
        ASSERT_EQ(2u, listed.size());
        // Zip entries are listed in stored order, so the file comes after its folder.
        EXPECT_EQ("game/file", listed[1].path());
        EXPECT_FALSE(listed[1].isDir());
        // The listing tells the two kinds apart by this flag; it must be absent for DOS
        // attributes.
        EXPECT_EQ(!c.windows, (listed[1].attributes() & PackageFileMode::kUnixExtension) != 0);
        reader.setOverwriteMode(OverwriteMode::Overwrite);
        reader.extractTo(out);
        EXPECT_EQ(c.content, Read(out + "/game/file"));
        // A new file's mode is cut by the umask: under 027 an expected 0755 would become 0750.
        // Where a file existed before, the mode is expected in full. The mask 07777 drops the file
        // type bits.
        EXPECT_EQ(c.existing ? c.expected : c.expected & ~mask, ModeOf(out + "/game/file") & 07777);
    }
}

TEST_F(ArchiveTest, OpeningFailures) {
    File("notes.txt", "just some text, not an archive\n");
    File("empty.bin", "");
    Dir("folder");
    const std::string zip = Make("real", BitFormat::Zip, {F("a.txt", "a")});
    const std::string sevenZip = Make("real", BitFormat::SevenZip, {F("a.txt", "a")});
    struct Case {
        std::string path;
        BitFormat format;
    };
    // Besides missing and unreadable input, real archives are opened with the other format: the
    // format given is binding and is not corrected by looking at the content.
    const Case cases[] = {
        {P("missing.zip"), BitFormat::Zip},
        {P("folder"), BitFormat::Zip},
        {P("notes.txt"), BitFormat::Zip},
        {P("notes.txt"), BitFormat::SevenZip},
        {P("empty.bin"), BitFormat::Zip},
        {zip, BitFormat::SevenZip},
        {sevenZip, BitFormat::Zip},
        {"", BitFormat::Zip},
    };
    for (const Case& c : cases) {
        try {
            BitArchiveReader reader(lib_, c.path, c.format);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const BitException& ex) {
            // The message must name the path, so a user can tell which package failed.
            EXPECT_NE(std::string::npos, std::string(ex.what()).find(c.path)) << ex.what();
        }
    }
    EXPECT_THROW(Bit7zLibrary(""), BitException);
    // A library object made without a name falls back to this one.
    EXPECT_EQ("7z.dll", Bit7zLibrary().name());
}

TEST_F(ArchiveTest, DamagedDataFailsExtraction) {
    const std::string data = Noise(1 << 20, 3);
    // The first file is a run of one letter and packs to almost nothing, so the middle of the
    // archive lies in the noise of b.bin.
    const std::string archive = Make("pkg", BitFormat::Zip, {F("a.bin", std::string(1 << 20, 'a')), F("b.bin", data)});
    // Spoil bytes in the middle of the compressed data; headers stay intact.
    std::string bytes = Read(archive);
    // Inverting changes each of the 64 bytes for certain, where writing a fixed value might hit a
    // byte that already had it.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    jov::testing::Write(archive, bytes);
    BitArchiveReader reader(lib_, archive, BitFormat::Zip);
    EXPECT_THROW(reader.extractTo(P("out")), BitException);
}

// Whose fault a failure was: the machine's carries its error (a missing
// file, no room to write), the archive's own carries none, so a caller can
// tell a retry that may pass from one that never will.
TEST_F(ArchiveTest, AFailureNamesTheSystemsErrorOnlyWhenTheMachineFailed) {
    File("notes.txt", "just some text, not an archive\n");
    const std::string big = Make("big", BitFormat::Zip, {F("a.bin", Noise(256 * 1024, 5))});
    std::string damaged = Read(Make("damaged", BitFormat::Zip, {F("b.bin", Noise(1 << 20, 3))}));
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    jov::testing::Write(P("damaged.zip"), damaged);
    const std::string unsafe = Make("unsafe", BitFormat::Zip, {F("../out.txt", "x")});
    // Three outcomes are kept apart: no exception gives an empty optional, an exception without a
    // system error gives a code that tests false, and one with an error gives that code. Calling
    // value() on the empty one throws and so fails the test.
    auto codeOf = [&](const std::function<void()>& run) -> std::optional<std::error_code> {
        try {
            run();
        } catch (const BitException& ex) {
            return ex.code();
        }
        return std::nullopt;
    };
    // The path is captured by copy, since the returned lambda runs after the parameter's lifetime.
    auto open = [&](const std::string& path) { return [&, path] { BitArchiveReader(lib_, path, BitFormat::Zip); }; };
    int outputs = 0;
    auto extract = [&](const std::string& path) {
        // Each extraction gets a folder of its own (out1, out2), so files left by a failed one
        // cannot affect the next.
        return [&, path] { BitArchiveReader(lib_, path, BitFormat::Zip).extractTo(P("out" + std::to_string(++outputs))); };
    };
    EXPECT_EQ(std::errc::no_such_file_or_directory, codeOf(open(P("missing.zip"))).value());
    EXPECT_FALSE(codeOf(open(P("notes.txt"))).value()) << "not an archive";
    EXPECT_FALSE(codeOf(open(unsafe)).value()) << "unsafe";
    EXPECT_FALSE(codeOf(extract(P("damaged.zip"))).value()) << "damaged data";
    {
        // Writes beyond 64 KiB fail (EFBIG), as a full disk would.
        struct sigaction ignore {}, previous {};
        // By default this signal ends the process. Ignored, it lets the write fail with EFBIG
        // instead.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous);
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // Just the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without privileges. The file to unpack has 256 KiB, well over the limit.
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        const auto code = codeOf(extract(big));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &previous, nullptr);
        // Checked after limit and signal are back in place, because a failed ASSERT leaves the
        // test at once and later tests run in this process.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(std::errc::file_too_large, *code);
    }
}

TEST_F(ArchiveTest, OutputFolderThatIsAFileFails) {
    File("taken", "x");
    const std::string archive = Make("pkg", BitFormat::Zip, {F("a.txt", "a")});
    BitArchiveReader reader(lib_, archive, BitFormat::Zip);
    // The file at the path must not be replaced by a folder.
    EXPECT_THROW(reader.extractTo(P("taken")), BitException);
    EXPECT_THROW(reader.extractTo(""), BitException);
}

TEST_F(ArchiveTest, EncryptedZipNeedsTheRightPassword) {
    const std::string archive = P("secret.zip");
    const std::string error =
        archive_test::MakeArchive(archive, BitFormat::Zip, {F("a.txt", "secret content")}, "open sesame");
    // Whether libarchive can encrypt depends on how it was built, so a refusal skips the test and
    // does not fail it.
    if (!error.empty()) GTEST_SKIP() << "libarchive cannot write encrypted zips here: " << error;
    // A missing or wrong password is reported when the archive is opened, before an output folder
    // comes into play.
    EXPECT_THROW(BitArchiveReader(lib_, archive, BitFormat::Zip), BitException);
    EXPECT_THROW(BitArchiveReader(lib_, archive, BitFormat::Zip, "wrong"), BitException);
    BitArchiveReader reader(lib_, archive, BitFormat::Zip, "open sesame");
    reader.extractTo(P("out"));
    EXPECT_EQ("secret content", Read(P("out/a.txt")));
}

// Readers on several threads at once, each with its own folder; the process's
// working folder is left alone.
TEST_F(ArchiveTest, ReadersOnSeveralThreads) {
    char before[4096];
    ASSERT_NE(nullptr, ::getcwd(before, sizeof before));
    constexpr int kThreads = 4;
    std::vector<std::string> archives;
    for (int t = 0; t < kThreads; ++t) {
        // Even threads use zip and odd ones 7z. Seed and id come from the thread's number, so
        // output that went to the wrong folder would show in the content.
        archives.push_back(Make("pkg" + std::to_string(t), t % 2 ? BitFormat::SevenZip : BitFormat::Zip,
                                {F("game/data.bin", Noise(1 << 20, t)), F("game/id.txt", std::to_string(t))}));
    }
    // The threads report through an atomic counter, which the main thread checks after joining
    // them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                // Later rounds unpack over the files of the first, hence the overwrite mode.
                for (int round = 0; round < 3; ++round) {
                    BitArchiveReader reader(lib_, archives[t], t % 2 ? BitFormat::SevenZip : BitFormat::Zip);
                    reader.setOverwriteMode(OverwriteMode::Overwrite);
                    const std::thread::id self = std::this_thread::get_id();
                    reader.setProgressCallback([&](uint64_t) {
                        // Callbacks belong to the thread that called extractTo, even if other
                        // threads do the unpacking.
                        if (std::this_thread::get_id() != self) ++failures;
                        return true;
                    });
                    reader.extractTo(P("out" + std::to_string(t)));
                }
            } catch (const std::exception&) {
                // An exception leaving the thread's function would end the whole process, so it is
                // counted here.
                ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(std::to_string(t), Read(P("out" + std::to_string(t) + "/game/id.txt")));
        EXPECT_EQ(Noise(1 << 20, t), Read(P("out" + std::to_string(t) + "/game/data.bin")));
    }
    char after[4096];
    ASSERT_NE(nullptr, ::getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
}

// A new link whose target runs through a link already in the folder resolves
// by what is on disk, not by its name: it is refused when unpacked.
TEST_F(ArchiveTest, NewLinkThroughAnExistingLinkIsRefused) {
    Dir("outside");
    File("outside/secret.txt", "secret");
    struct Case {
        std::string diskLink, diskTarget;  // below "out"
        Item link;
    };
    // In the first case the target read by name goes four steps up from a/b/here/here and ends at
    // the output folder. On disk both "here" are a/b itself, so the same steps end two levels
    // above that folder. The second leaves through an existing link; the third stays inside but
    // still passes through one.
    const Case cases[] = {
        // Lexically inside, physically two levels up for each "here".
        {"a/b/here", ".", L("a/b/out", "here/here/../../../../secret.txt")},
        {"data", P("outside"), L("cfg", "data/secret.txt")},
        {"a/b/here", ".", L("a/b/deep/x", "../here/v")},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (OverwriteMode mode : {OverwriteMode::None, OverwriteMode::Overwrite, OverwriteMode::Skip}) {
            const std::string out = "out" + std::to_string(n++);
            // The parents must exist before the link can be placed. They are made for the second
            // case as well, where they do no harm.
            std::filesystem::create_directories(P(out + "/a/b"));
            Link(c.diskTarget, out + "/" + c.diskLink);
            // The archive itself gives no ground for refusal at open; the trouble comes from the
            // link on disk.
            const std::string archive = Make("pkg" + std::to_string(n), BitFormat::Zip, {F("first.txt", "1"), c.link});
            try {
                BitArchiveReader reader(lib_, archive, BitFormat::Zip);
                reader.setOverwriteMode(mode);
                reader.extractTo(P(out));
                ADD_FAILURE() << "no exception for " << c.link.name;
            } catch (const BitException& ex) {
                const std::string why = ex.what();
                // Either reason will do: the target passes through a link, or it goes up again
                // after a name.
                EXPECT_TRUE(why.find("passes through the symbolic link") != std::string::npos ||
                            why.find("climbs back after a name") != std::string::npos)
                    << why;
            }
            EXPECT_FALSE(Exists(P(out + "/" + c.link.name))) << c.link.name;
        }
    }
    EXPECT_EQ(std::set<std::string>{"secret.txt"}, List(P("outside")));
}

// A link of the package that cannot replace the real folder on disk does
// not decide where another link leads: the folder on disk does.
TEST_F(ArchiveTest, ALinkThatCannotReplaceARealFolderIsNotFollowed) {
    Dir("outside");
    File("outside/secret.txt", "secret");
    std::filesystem::create_directories(P("out/a/l"));
    Link(P("outside"), "out/a/l/X");
    // By the package alone, a/l leads to a/c/d, so y would reach the file "mine" inside the
    // output. On disk a/l is a real folder that a link does not replace, and its X leads outside.
    // So y would really point at outside/secret.txt, and that is the reading that counts.
    const std::string archive =
        Make("pkg", BitFormat::Zip, {L("y", "a/l/X/secret.txt"), L("a/l", "c/d"), F("a/c/d/X/secret.txt", "mine")});
    try {
        BitArchiveReader reader(lib_, archive, BitFormat::Zip);
        reader.setOverwriteMode(OverwriteMode::Overwrite);
        reader.extractTo(P("out"));
        ADD_FAILURE() << "no exception";
    } catch (const BitException& ex) {
        EXPECT_NE(std::string::npos, std::string(ex.what()).find("passes through the symbolic link")) << ex.what();
    }
    EXPECT_FALSE(IsLink(P("out/y")));
    EXPECT_EQ(std::set<std::string>{"secret.txt"}, List(P("outside")));
}

// Links of the package itself may be used in another link's target, in
// either order, and again when the package is unpacked over itself.
TEST_F(ArchiveTest, LinksOfThePackageMayChain) {
    // here is game itself, so here/here/a.txt is game/a.txt. In the second order cur comes before
    // both the link and the file it depends on.
    const std::vector<std::vector<Item>> orders = {
        {D("game/"), F("game/a.txt", "a"), L("game/here", "."), L("game/cur", "here/here/a.txt")},
        {D("game/"), L("game/cur", "here/here/a.txt"), L("game/here", "."), F("game/a.txt", "a")},
    };
    int n = 0;
    for (const auto& items : orders) {
        const std::string archive = Make("pkg" + std::to_string(n++), BitFormat::Zip, items);
        // Both rounds use the same folder: None fills it, then Overwrite meets the links of the
        // first round, which must not count as foreign.
        for (OverwriteMode mode : {OverwriteMode::None, OverwriteMode::Overwrite}) {
            BitArchiveReader reader(lib_, archive, BitFormat::Zip);
            reader.setOverwriteMode(mode);
            EXPECT_NO_THROW(reader.extractTo(P("out" + std::to_string(n))));
            EXPECT_EQ("a", Read(P("out" + std::to_string(n) + "/game/cur")));
        }
    }
}

// A link already in the folder stops an update the same way whether or not
// the package stores the folder entry itself.
TEST_F(ArchiveTest, FolderEntryOverAnExistingLinkIsRefused) {
    // The link leads to lib64 within the same output folder, so nothing would escape. It is still
    // refused, because writing through a link is ruled out whatever its target.
    const std::vector<std::vector<Item>> packages = {
        {D("lib/"), F("lib/x.so", "x")},
        {F("lib/x.so", "x")},
    };
    int n = 0;
    for (const auto& items : packages) {
        const std::string archive = Make("pkg" + std::to_string(n), BitFormat::Zip, items);
        for (OverwriteMode mode : {OverwriteMode::None, OverwriteMode::Overwrite, OverwriteMode::Skip}) {
            // Counts on across both packages, so the six runs use the folders out0 to out5.
            const std::string out = "out" + std::to_string(n++);
            std::filesystem::create_directories(P(out + "/lib64"));
            Link("lib64", out + "/lib");
            BitArchiveReader reader(lib_, archive, BitFormat::Zip);
            reader.setOverwriteMode(mode);
            EXPECT_THROW(reader.extractTo(P(out)), BitException) << items.size() << " " << static_cast<int>(mode);
            // Overwrite must not swap the link for a folder either, since that would break an
            // installed tree that relies on it.
            EXPECT_TRUE(IsLink(P(out + "/lib")));
            EXPECT_FALSE(Exists(P(out + "/lib64/x.so")));
        }
    }
}

TEST_F(ArchiveTest, ThrowingTotalCallbackBecomesAKitError) {
    const std::string archive = Make("pkg", BitFormat::Zip, {F("a.txt", "a")});
    BitArchiveReader reader(lib_, archive, BitFormat::Zip);
    reader.setTotalCallback([](uint64_t) { throw std::runtime_error("no window"); });
    try {
        reader.extractTo(P("out"));
        FAIL() << "no exception";
    } catch (const BitException& ex) {
        EXPECT_NE(std::string::npos, std::string(ex.what()).find("no window")) << ex.what();
    }
    // The total is announced before the first file is written, so a failure there leaves no
    // output.
    EXPECT_FALSE(Exists(P("out/a.txt")));
}


// Entries that depend on earlier ones come out as if the archive were
// unpacked in order, however many threads unpack it: a name stored twice
// (a large first copy, a small second one that would otherwise be done
// first), a file where a later entry needs a folder, and a link after the
// file it names.
TEST_F(ArchiveTest, EntriesThatDependOnEarlierOnesKeepTheArchivesOrder) {
    const std::string big = Noise(3 << 20, 11);
    struct Case {
        const char* name;
        std::vector<Item> items;
        OverwriteMode mode;
        bool throws;
        std::string file;  // a file's path and what it holds afterwards
        std::string content;
    };
    std::vector<Item> many;
    // d3/f3 is stored three times in all: "v1" from this loop at i = 3, then the large copy, then
    // "v2" from the last loop. The large one takes longest to unpack and would win if the copies
    // were written side by side.
    for (int i = 0; i < 200; ++i) many.push_back(F("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "v1"));
    many.push_back(F("d3/f3", big));
    for (int i = 0; i < 200; ++i) many.push_back(F("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "v2"));
    // Where the extraction throws, the earlier entry must still be whole: the large first copy, or
    // the file x that stands where x/y needs a folder. The folder entry after its files succeeds
    // with None, as an existing folder is no conflict.
    const Case cases[] = {
        {"twice, the later wins", {F("a.bin", big), F("b.txt", "b"), F("a.bin", "second")}, OverwriteMode::Overwrite, false,
         "a.bin", "second"},
        {"twice, the first stays", {F("a.bin", big), F("a.bin", "second")}, OverwriteMode::Skip, false, "a.bin", big},
        {"twice, refused", {F("a.bin", big), F("a.bin", "second")}, OverwriteMode::None, true, "a.bin", big},
        {"many names twice", many, OverwriteMode::Overwrite, false, "d3/f3", "v2"},
        {"a file in the way of a folder", {F("x", big), F("x/y", "y")}, OverwriteMode::Overwrite, true, "x", big},
        {"a folder entry after its files", {F("g/a", big), F("g/b", "b"), D("g/")}, OverwriteMode::None, false, "g/a", big},
        {"a link after its file", {F("g/a", big), L("g/l", "a"), F("g/c", "c")}, OverwriteMode::None, false, "g/l", big},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = Make("pkg" + std::to_string(n), BitFormat::Zip, c.items);
        const std::string out = P("out" + std::to_string(n++));
        BitArchiveReader reader(lib_, archive, BitFormat::Zip);
        reader.setOverwriteMode(c.mode);
        std::vector<std::string> names;
        reader.setFileCallback([&](std::string name) { names.push_back(std::move(name)); });
        if (c.throws) {
            // How many names were reported before the failure is left open here.
            EXPECT_THROW(reader.extractTo(out), BitException);
        } else {
            EXPECT_NO_THROW(reader.extractTo(out));
            // A skipped entry is reported too: "twice, the first stays" gives both names.
            ASSERT_EQ(c.items.size(), names.size());
            // Compared one by one and not as sets: threads may finish in any order, but names are
            // reported in the archive's.
            for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(c.items[i].name, names[i]);
        }
        EXPECT_EQ(c.content, Read(out + "/" + c.file));
    }
}

// libarchive sets the umask to 0 for a moment whenever it writes a folder or
// a link; files and folders made by other threads meanwhile still get the
// caller's umask.
TEST_F(ArchiveTest, EveryFileKeepsTheUmaskWhileFoldersAreWrittenBesideIt) {
    std::vector<Item> items;
    for (int i = 0; i < 1500; ++i) {
        // 300 folder entries spread among the files, so folders are being made while files are
        // written. File 7 goes to d5/sub, and "sub" has no entry of its own.
        if (i % 5 == 0) items.push_back(D("d" + std::to_string(i) + "/"));
        items.push_back(F("d" + std::to_string(i - i % 5) + "/sub/f" + std::to_string(i), "x", 0666));
    }
    const std::string archive = Make("pkg", BitFormat::Zip, items);
    // Removes the permissions for others, so a file or folder made while the umask was 0 stands
    // out by those bits.
    const mode_t previous = ::umask(027);
    try {
        BitArchiveReader(lib_, archive, BitFormat::Zip).extractTo(P("out"));
    } catch (...) {
        ::umask(previous);
        throw;
    }
    ::umask(previous);
    int open = 0;
    for (const Item& item : items) {
        const mode_t mode = ModeOf(P("out/" + item.name));
        // The lowest three bits are the permissions for others, which 027 takes away.
        if (mode & 07) ++open;
        // Looks at the folder holding the file as well, because "sub" is not in the item list and
        // would otherwise go unchecked.
        if (item.kind == Item::File && (ModeOf(P("out/" + item.name.substr(0, item.name.rfind('/')))) & 07)) ++open;
    }
    EXPECT_EQ(0, open) << "files or folders readable by others despite the umask";
}

// Files of every kind unpacked on many threads at once: each keeps the mode
// its own entry gives it, and each link, written beside the pool's files,
// points where its entry says.
TEST_F(ArchiveTest, ModesAndLinksHoldWhenManyThreadsUnpack) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string elf = std::string("\x7f" "ELF", 4) + "\x02\x01 a program";
    std::vector<Item> unix, windows;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "g/d" + std::to_string(i % 13) + "/f" + std::to_string(i);
        const bool program = i % 3 == 0;
        // Content and mode contradict each other on purpose: text gets 0755 and an ELF start gets
        // 0644. A mode guessed from the content, or taken from a neighbouring entry, would be
        // wrong.
        unix.push_back(F(name, program ? "text " + std::to_string(i) : elf, program ? 0755 : 0644));
        // Here it is the content that must decide, as the Windows zip stores no mode.
        windows.push_back(F(name, program ? elf : "data " + std::to_string(i)));
        // A Windows zip stores no links.
        if (i % 50 == 49) unix.push_back(L(name + ".lnk", "f" + std::to_string(i)));
    }
    ASSERT_EQ("", archive_test::MakeArchive(P("unix.zip"), BitFormat::Zip, unix));
    ASSERT_EQ("", archive_test::MakeWindowsZip(P("windows.zip"), windows));
    for (const char* kind : {"unix", "windows"}) {
        SCOPED_TRACE(kind);
        const std::vector<Item>& items = std::string(kind) == "unix" ? unix : windows;
        BitArchiveReader(lib_, P(std::string(kind) + ".zip"), BitFormat::Zip).extractTo(P(kind));
        int wrong = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string path = P(std::string(kind) + "/" + items[i].name);
            if (items[i].kind == Item::Symlink) {
                char target[256] = {};
                wrong += IsLink(path) && ::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
                                 items[i].data == target
                             ? 0
                             : 1;
                continue;
            }
            // An ELF start is runnable only in the Windows zip. For other content the stored
            // permission decides, which is 0755 just for the Unix texts.
            const bool runnable = items[i].data == elf ? std::string(kind) == "windows" : items[i].perm == 0755;
            const mode_t expected = (runnable ? 0755 : 0644) & ~mask;
            if ((ModeOf(path) & 07777) != expected || Read(path) != items[i].data) {
                ADD_FAILURE() << path << " mode " << std::oct << (ModeOf(path) & 07777);
                // Stops at the sixth failure; if something is broken throughout, more would only
                // fill the log.
                if (++wrong > 5) break;
            }
        }
        EXPECT_EQ(0, wrong);
    }
}

// A process killed while it unpacks leaves only entries of the package, each
// whole or cut short, inside the output folder; unpacking again over it with
// overwrite gives the whole package.
TEST_F(ArchiveTest, AKillLeavesPiecesThatALaterExtractionReplaces) {
    std::vector<Item> items;
    // Each large file is a little over 1 MiB, 40 in all, far more than the unpacking can run
    // ahead, so the kill finds it unfinished.
    for (int i = 0; i < 40; ++i) items.push_back(F("g/big" + std::to_string(i) + ".bin", Text((1 << 20) + i)));
    for (int i = 0; i < 400; ++i) items.push_back(F("g/s" + std::to_string(i % 9) + "/f" + std::to_string(i), Text(100 + i)));
    items.push_back(L("g/last", "big0.bin"));
    const std::string archive = Make("pkg", BitFormat::Zip, items);
    // The child writes one byte here at its first count, which tells the parent that unpacking is
    // under way.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One unpacking thread, and a caller that stops taking callbacks after
        // the first count: the unpacking runs its lag ahead, then waits.
        OnOneCore oneThread;
        BitArchiveReader reader(lib_, archive, BitFormat::Zip);
        reader.setProgressCallback([&](uint64_t) {
            const char c = 'x';
            // _exit skips the clean-up of the test program copied by the fork, which belongs to
            // the parent. A status of 2 or 3 tells that the child ended by itself.
            if (::write(ready[1], &c, 1) != 1) ::_exit(3);
            // Never returns, so the child stays in its first callback until the parent kills it.
            for (;;) ::pause();
            return true;
        });
        try {
            reader.extractTo(P("out"));
        } catch (...) {
        }
        ::_exit(2);
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the byte comes. The parent has closed its own writing end, so a child that dies
    // early gives an end of file here and not an endless wait.
    const bool started = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // Waiting for the child's end makes sure that nothing more is written while the folder is
    // examined.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the child ended before unpacking";
    // An ordinary exit would mean that the extraction ended or failed before the kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    // No working files may be left beside the output folder.
    EXPECT_EQ((std::set<std::string>{"out", "pkg.zip"}), List(P("")));
    std::map<std::string, std::string> expected;
    for (const Item& item : items) expected[item.name] = item.data;
    size_t whole = 0;
    // A std::function, because the lambda has to call itself for subfolders. `rel` is empty at the
    // top, so paths match the entries' names.
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        for (const std::string& name : List(P("out/" + rel))) {
            const std::string path = rel.empty() ? name : rel + "/" + name;
            if (IsDirectory(P("out/" + path))) {
                walk(path);
                continue;
            }
            const auto it = expected.find(path);
            // An ASSERT in a lambda leaves just this call of walk; the test goes on.
            ASSERT_NE(expected.end(), it) << path << " is not in the package";
            if (IsLink(P("out/" + path))) continue;
            const std::string data = Read(P("out/" + path));
            // The content must be a beginning of the entry's data: "abc" passes for "abcdef",
            // while "abd" or anything longer than the entry does not.
            EXPECT_EQ(0u, it->second.compare(0, data.size(), data)) << path << " holds what its entry does not";
            whole += data.size() == it->second.size() ? 1 : 0;
        }
    };
    walk("");
    EXPECT_LT(whole, items.size()) << "the kill came after the end";

    BitArchiveReader reader(lib_, archive, BitFormat::Zip);
    // The pieces have the names of real entries, so without Overwrite they would count as existing
    // files.
    reader.setOverwriteMode(OverwriteMode::Overwrite);
    reader.extractTo(P("out"));
    for (const Item& item : items) {
        if (item.kind == Item::File) {
            // Compares the full content, so a piece left short by the kill would show.
            ASSERT_EQ(item.data, Read(P("out/" + item.name))) << item.name;
        }
    }
    EXPECT_TRUE(IsLink(P("out/g/last")));
}

}  // namespace
