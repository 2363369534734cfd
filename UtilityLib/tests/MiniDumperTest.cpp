// Crash dumps: a program that installs the dumper and crashes leaves a dump
// in a folder only the user can enter and ends with a nonzero exit code.
#include "PeerProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each test starts a separate peer program that crashes, then judges it from outside: by the lines
// it prints, its wait status and the files under a private data folder. The fixture points
// XDG_DATA_HOME at that folder before a peer starts, since the peer takes its environment at that
// moment. A test reads the peer's "armed" line, which names the dump folder or nothing, waits for
// the peer to end, and then looks at the folder. The wait has to come first, because the peer may
// still be writing its dump until it ends.
const char* const kCrashPeer = "MiniDumperCrashPeer";

// A private data folder for one test: the peer inherits XDG_DATA_HOME.
class MiniDumperTest : public ::testing::Test {
protected:
    // The process id and the test name make the folder's name, so test runs side by side do not
    // share one. Removing it first clears what an earlier run with the same id may have left.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("MiniDumperTest-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // An empty saved_ stands for "was not set", and TearDown then unsets the variable. The XDG
        // rules treat an empty value and a missing one alike.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        fs::remove_all(root_);
    }
    fs::path DumpFolder() const { return root_ / "JOVMiniClient" / "CrashDumps"; }
    // With the error code a folder that cannot be opened gives an iterator already at its end, so
    // a missing folder counts as no dumps instead of throwing.
    std::vector<fs::path> Dumps() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(DumpFolder(), ec)) found.push_back(entry.path());
        return found;
    }
    fs::path root_;
    std::string saved_;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST_F(MiniDumperTest, ACrashLeavesAPrivateDumpAndANonzeroExitCode) {
    struct Case {
        const char* kind;
        const char* code;  // as the dump shows it
        int signal;
    } cases[] = {
        {"segv", "0xc0000005", SIGSEGV},
        {"abort", "0x40000015", SIGABRT},
        {"fpe", "0xc0000094", SIGFPE},
        {"ill", "0xc000001d", SIGILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Clears the previous case's dump, so that the count of one below speaks for this crash
        // alone.
        fs::remove_all(DumpFolder());
        // The two times enclose the stamp in the dump's name. They are whole seconds, so the
        // bounds must include equality: a crash often falls in the same second.
        std::time_t before = std::time(nullptr);
        peer_process::Peer peer(kCrashPeer, {c.kind, "ask"});
        EXPECT_EQ(peer.ReadLine(), "armed " + DumpFolder().string() + "/");
        int status = peer.Wait(std::chrono::seconds(20));
        std::time_t after = std::time(nullptr);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        // An exit status keeps only the low eight bits of the code. substr(8) leaves the last two
        // hex digits: "0xc0000005" gives "05", so 5, and "0xc0000094" gives "94", so 148.
        EXPECT_EQ(WEXITSTATUS(status), std::stoi(std::string(c.code).substr(8), nullptr, 16));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_EQ(peer.ReadLine(), "") << "nothing is reported after a written dump";

        struct stat folder {};
        ASSERT_EQ(::stat(DumpFolder().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        auto dumps = Dumps();
        ASSERT_EQ(dumps.size(), 1u);
        std::string name = dumps[0].filename().string();
        // "<executable>.<seconds since 1970>.dmp"
        ASSERT_EQ(name.rfind(std::string(kCrashPeer) + ".", 0), 0u) << name;
        // The dot and ".dmp" take five characters, so a longer name has at least one character for
        // the stamp. This is asserted because stoll throws when it finds no digits.
        ASSERT_GT(name.size(), std::string(kCrashPeer).size() + 5);
        EXPECT_EQ(name.substr(name.size() - 4), ".dmp");
        // stoll stops at the first character that is no digit, so ".dmp" need not be cut off.
        long long stamp = std::stoll(name.substr(std::string(kCrashPeer).size() + 1));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        struct stat file {};
        ASSERT_EQ(::stat(dumps[0].c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);

        std::string dump = ReadAll(dumps[0]);
        EXPECT_EQ(dump.rfind("JOVGames crash dump\n", 0), 0u);
        EXPECT_NE(dump.find("exception: " + std::string(c.code) + "\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("signal: " + std::to_string(c.signal) + "\n"), std::string::npos);
        // The program's name is searched from this heading on, so a mention in earlier lines does
        // not count.
        auto trace = dump.find("backtrace:\n");
        ASSERT_NE(trace, std::string::npos);
        EXPECT_NE(dump.find(kCrashPeer, trace), std::string::npos) << "no frame of the crashed program";
        EXPECT_NE(dump.find("memory map:\n"), std::string::npos);
        // A dump cut short would lack this closing line.
        EXPECT_EQ(dump.substr(dump.size() - 4), "end\n");
    }
}

TEST_F(MiniDumperTest, WithoutAPrivateFolderTheReasonIsToldAndTheProcessStillFails) {
    // The data folder is a file: the dump folder cannot be made.
    fs::remove_all(root_);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // peer starts.
    std::ofstream(root_.string()) << "not a folder";
    for (const char* ask : {"ask", "quiet"}) {
        SCOPED_TRACE(ask);
        peer_process::Peer peer(kCrashPeer, {"segv", ask});
        EXPECT_EQ(peer.ReadLine(), "armed ");
        // With "quiet" nothing is told, and the empty string is what ReadLine gives once the
        // output has ended.
        std::string told = peer.ReadLine();
        int status = peer.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 5);  // EXCEPTION_ACCESS_VIOLATION's low byte
        if (std::string(ask) == "ask") {
            EXPECT_EQ(told.rfind("Failed to create the mini-dump file '", 0), 0u) << told;
            EXPECT_NE(told.find("MiniDumperCrashPeer."), std::string::npos);
        } else {
            EXPECT_EQ(told, "");
        }
    }
    // The file must go first, as create_directories cannot make a folder where a file stands.
    fs::remove(root_);
    fs::create_directories(root_);
}

TEST_F(MiniDumperTest, AnExistingWideFolderIsNarrowedAndAForeignLinkRefused) {
    fs::create_directories(DumpFolder());
    // This sets 0777 whatever the umask, so the 0700 found later must be the peer's doing.
    fs::permissions(DumpFolder(), fs::perms::all);
    {
        peer_process::Peer peer(kCrashPeer, {"segv", "quiet"});
        EXPECT_EQ(peer.ReadLine(), "armed " + DumpFolder().string() + "/");
        int status = peer.Wait(std::chrono::seconds(20));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(DumpFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(Dumps().size(), 1u);

    // A link in place of the folder is not followed.
    fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(DumpFolder());
    // The link can take the folder's name only after the folder and its dump are gone.
    fs::create_directory_symlink(elsewhere, DumpFolder());
    peer_process::Peer peer(kCrashPeer, {"segv", "quiet"});
    EXPECT_EQ(peer.ReadLine(), "armed ");
    int status = peer.Wait(std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    // The peer already printed an empty path when it armed; the empty target shows that the crash
    // wrote nothing through the link either.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(MiniDumperTest, WithoutADumperTheCrashIsTheSystemsAgain) {
    peer_process::Peer peer(kCrashPeer, {"segv", "quiet", "disarmed"});
    EXPECT_EQ(peer.ReadLine().rfind("armed ", 0), 0u);
    int status = peer.Wait(std::chrono::seconds(20));
    // Here the signal itself ends the process, so there is no exit code to read, unlike in the
    // tests above where the dumper turns the crash into an exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(Dumps().empty());
}

}  // namespace
