// The new updater left in "JOVUpdateTemp" by the last update: put in place
// of the installed one only whole, and never at the cost of the only copy.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "CCharacterConversion.h"
#include "FileOps.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Browser::CGamesManagerWindow;
namespace fs = std::filesystem;

// A 64-bit little-endian ELF header whose section table (at `sectionsAt`,
// `sections` entries of 64 bytes) and nothing else follows; `size` bytes in
// all (zero-padded). A header naming a table past the end is a copy cut short.
std::string Elf(uint64_t sectionsAt, uint16_t sections, size_t size) {
    std::string bytes(size, '\0');
    const char ident[] = {'\x7f', 'E', 'L', 'F', 2, 1, 1};
    bytes.replace(0, sizeof ident, ident, sizeof ident);
    auto put = [&](size_t at, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(0x28, sectionsAt, 8);  // e_shoff
    put(0x34, 64, 2);          // e_ehsize
    put(0x3A, 64, 2);          // e_shentsize
    put(0x3C, sections, 2);    // e_shnum
    return bytes;
}

// A real program of the build (the stub updater beside the test program),
// or "" when it is not there.
std::string RealProgram() {
    wchar_t self[1024] = {};
    if (!FileOps::GetMainProgramPath(self)) return {};
    const fs::path stub = fs::path(self).parent_path() / "JovStubUpdater";
    if (!fs::exists(stub)) return {};
    return jov::testing::Read(stub.string());
}

class UpdaterHandOverTest : public jov::testing::TempFolderTest {
protected:
    std::wstring Folder() const { return CCharacterConversion::GetUnicodeFromeUtf8(root_ + "/"); }
    void Executable(const std::string& rel, const std::string& content) {
        File(rel, content);
        fs::permissions(P(rel), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    bool HandOver() { return CGamesManagerWindow::HandOverNewUpdater(Folder()); }
    // Nothing half-written is left beside the installed updater.
    bool NoStagingLeft() const {
        for (const auto& entry : fs::directory_iterator(root_))
            if (entry.path().filename().string().find(".new") != std::string::npos) return false;
        return true;
    }
};

TEST_F(UpdaterHandOverTest, ACompleteNewUpdaterReplacesTheOldOneAndTheTemporaryFolderGoes) {
    const struct {
        const char* name;
        std::string content;
        bool installedBefore;
        bool leftRunnable = true;  // the update left the new copy executable
    } cases[] = {
        {"a program", Elf(64, 2, 64 + 2 * 64), true},
        {"a script", "#!/bin/sh\necho updater 1.1\n", true},
        {"nothing installed yet", "#!/bin/sh\necho first\n", false},
        {"a real program of the build", RealProgram(), true},
        {"a copy left without its execute bit", Elf(64, 2, 64 + 2 * 64), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content.empty()) continue;  // no program built to copy
        if (c.installedBefore) Executable("JOVUpdate", "#!/bin/sh\necho updater 1.0\n");
        Dir("JOVUpdateTemp");
        Executable("JOVUpdateTemp/JOVUpdate", c.content);
        if (!c.leftRunnable) fs::permissions(P("JOVUpdateTemp/JOVUpdate"), fs::perms::owner_read | fs::perms::owner_write);
        File("JOVUpdateTemp/JOVUpdate.journal", "left by the updater");

        EXPECT_TRUE(HandOver());
        EXPECT_EQ(c.content, jov::testing::Read(P("JOVUpdate")));
        const fs::perms perms = fs::status(P("JOVUpdate")).permissions();
        EXPECT_NE(fs::perms::none, perms & fs::perms::owner_exec) << "the updater must stay a program";
        EXPECT_FALSE(jov::testing::Exists(P("JOVUpdateTemp"))) << "the whole folder goes, other files too";
        EXPECT_TRUE(NoStagingLeft());
        fs::remove(P("JOVUpdate"));
    }
}

// A start that died between writing the copy beside the installed updater
// and renaming it left that copy behind: the next start still hands over,
// and never writes through what it finds there.
TEST_F(UpdaterHandOverTest, ACopyLeftBesideByAStartThatDiedMidWayIsReplaced) {
    const std::string fresh = "#!/bin/sh\necho updater 1.1\n";
    enum class Left { ReadOnlyPart, LinkElsewhere };
    const struct {
        const char* name;
        Left left;
    } cases[] = {
        {"a read-only part of an earlier copy", Left::ReadOnlyPart},
        {"a link to another file", Left::LinkElsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Executable("JOVUpdate", "#!/bin/sh\necho updater 1.0\n");
        Dir("JOVUpdateTemp");
        Executable("JOVUpdateTemp/JOVUpdate", fresh);
        File("elsewhere", "not the updater's");
        if (c.left == Left::ReadOnlyPart) {
            File("JOVUpdate.new", "#!/bin/sh\necho upd");
            fs::permissions(P("JOVUpdate.new"), fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            fs::create_symlink(P("elsewhere"), P("JOVUpdate.new"));
        }

        EXPECT_TRUE(HandOver());
        EXPECT_EQ(fresh, jov::testing::Read(P("JOVUpdate")));
        EXPECT_FALSE(fs::is_symlink(P("JOVUpdate")));
        EXPECT_EQ("not the updater's", jov::testing::Read(P("elsewhere")));
        EXPECT_FALSE(jov::testing::Exists(P("JOVUpdateTemp")));
        EXPECT_TRUE(NoStagingLeft());
        fs::remove(P("JOVUpdate"));
        fs::remove(P("JOVUpdate.new"));
        fs::remove(P("elsewhere"));
        fs::remove_all(P("JOVUpdateTemp"));
    }
}

// Whatever goes wrong, the installed updater stays as it was and the new
// copy waits in its folder for the next start.
TEST_F(UpdaterHandOverTest, AMissingIncompleteOrUnreadableCopyOrAReadOnlyFolderKeepsBoth) {
    const std::string installed = "#!/bin/sh\necho updater 1.0\n";
    enum class Fault { NoCopy, EmptyCopy, TruncatedProgram, Unreadable, ReadOnlyFolder, NoRoomBeside };
    const struct {
        const char* name;
        Fault fault;
        std::string content;
    } cases[] = {
        {"only an empty folder", Fault::NoCopy, ""},
        {"an empty copy", Fault::EmptyCopy, ""},
        {"a program cut short", Fault::TruncatedProgram, Elf(4096, 10, 200)},
        {"a real program cut short", Fault::TruncatedProgram, RealProgram().substr(0, RealProgram().size() / 2)},
        {"an unreadable copy", Fault::Unreadable, "#!/bin/sh\necho updater 1.1\n"},
        {"a read-only program folder", Fault::ReadOnlyFolder, "#!/bin/sh\necho updater 1.1\n"},
        // The copy beside the installed one cannot be written (as in a
        // read-only folder, also for the superuser).
        {"no room beside the installed one", Fault::NoRoomBeside, "#!/bin/sh\necho updater 1.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault == Fault::TruncatedProgram && c.content.empty()) continue;  // no program built to cut
        Executable("JOVUpdate", installed);
        Dir("JOVUpdateTemp");
        if (c.fault != Fault::NoCopy) Executable("JOVUpdateTemp/JOVUpdate", c.content);
        if (c.fault == Fault::NoRoomBeside) {
            Dir("JOVUpdate.new");
            File("JOVUpdate.new/in-the-way");
        }
        bool applies = true;
        if (c.fault == Fault::Unreadable) {
            fs::permissions(P("JOVUpdateTemp/JOVUpdate"), fs::perms::none);
            applies = !std::ifstream(P("JOVUpdateTemp/JOVUpdate")).good();
        }
        if (c.fault == Fault::ReadOnlyFolder) {
            fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
            applies = !std::ofstream(P("probe")).good();
        }
        if (!applies) {
            // The superuser reads and writes anyway: nothing to show here.
            fs::permissions(root_, fs::perms::owner_all);
            fs::remove_all(P("JOVUpdateTemp"));
            continue;
        }

        EXPECT_FALSE(HandOver());
        fs::permissions(root_, fs::perms::owner_all);
        EXPECT_EQ(installed, jov::testing::Read(P("JOVUpdate")));
        EXPECT_TRUE(jov::testing::IsDirectory(P("JOVUpdateTemp")));
        if (c.fault != Fault::NoCopy) {
            fs::permissions(P("JOVUpdateTemp/JOVUpdate"), fs::perms::owner_all);
            EXPECT_EQ(c.content, jov::testing::Read(P("JOVUpdateTemp/JOVUpdate")));
        }
        if (c.fault == Fault::NoRoomBeside) {
            EXPECT_TRUE(jov::testing::Exists(P("JOVUpdate.new/in-the-way")));
            fs::remove_all(P("JOVUpdate.new"));
        }
        EXPECT_TRUE(NoStagingLeft());
        fs::remove_all(P("JOVUpdateTemp"));
    }
}

}  // namespace
