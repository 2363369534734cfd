// The setup programs' shell and registry operations, in a sandbox root.
#include "CSetupShellFolder.h"
#include "CSystemTimeDispose.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

// Drives the setup programs' shortcuts, install folder value, service registry entries and process
// search, then the day counting for the install time. The operations on links, registry and
// processes run in fixtures built on the sandbox, and their effects are checked from outside the
// tested class: link files as text, registry values through the registry functions, processes
// through waitpid. The time tests need no sandbox. The environment declared here is handed on to
// the programs the process test starts.
extern char** environ;

namespace {

using jov::testing::Exists;
using jov::testing::Read;
using setup_test::SandboxTest;
namespace fs = std::filesystem;

// Reads a string value, or the key's default value when the name is null. The two marker texts
// keep a missing key, a missing value and an existing but empty value apart, which the tests rely
// on.
std::wstring ReadString(HKEY root, const wchar_t* subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    wchar_t buffer[1024] = {};
    // One character less than the buffer holds: the last one stays zero, so a value stored without
    // its terminator still ends there.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the status is judged, so a failed query releases the key as well.
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Links are written through the shell link object, as the setup programs do
// after initialising COM.
class ShortcutTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        CoInitialize(nullptr);
    }
    void TearDown() override {
        // COM is shut down while the sandbox's environment is still in place, the reverse of the
        // set-up order.
        CoUninitialize();
        SandboxTest::TearDown();
    }
};

TEST_F(ShortcutTest, NothingWithoutTheUninstaller) {
    File("program/JOVClient");
    CSetupShellFolder shell;
    // Without the uninstaller no partial set is made: the call gives 0 and neither the desktop
    // link nor the menu folder appears.
    EXPECT_EQ(0, shell.CreateVYLQuickWay(W(P("program")).c_str()));
    EXPECT_FALSE(Exists(Desktop("JOV Games Hub.desktop")));
    EXPECT_FALSE(Exists(Menu()));
}

TEST_F(ShortcutTest, TheSetIsMadeAndRemoved) {
    File("program/JOVClient");
    File("program/Uninstall");
    CSetupShellFolder shell;
    ASSERT_EQ(1, shell.CreateVYLQuickWay(W(P("program")).c_str()));
    ASSERT_TRUE(Exists(Desktop("JOV Games Hub.desktop")));
    const std::string desktop = Read(Desktop("JOV Games Hub.desktop"));
    EXPECT_NE(std::string::npos, desktop.find(P("program/JOVClient"))) << desktop;
    EXPECT_EQ(std::string::npos, desktop.find("Path=")) << "the desktop link has no working folder";
    const std::string client = Read(Menu("JOV Games Hub.desktop"));
    // Unlike the desktop link, the menu link does carry a working folder, the program folder
    // itself.
    EXPECT_NE(std::string::npos, client.find("Path=" + P("program"))) << client;
    EXPECT_NE(std::string::npos, Read(Menu("Uninstall.desktop")).find(P("program/Uninstall")));

    EXPECT_EQ(1, shell.DeleteVYLQuickWay());
    EXPECT_FALSE(Exists(Desktop("JOV Games Hub.desktop")));
    EXPECT_FALSE(Exists(Menu()));
    EXPECT_EQ(1, shell.DeleteVYLQuickWay()) << "removing what is gone still succeeds";
}

// The removal takes our links only (any of ours in the menu folder, by the
// mark our shell gives them), and the menu folder only once it is empty: a
// desktop file of the player's, even under one of our names, stays.
TEST_F(ShortcutTest, RemovalLeavesWhatThePlayerPutBeside) {
    // A valid launcher without our mark. Comparing its full text after the removal shows that the
    // file was neither deleted nor rewritten.
    const std::string mine = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n";
    struct Case {
        const char* name;
        std::vector<std::string> playersMenuFiles;  // put in the menu folder after the install
        bool playersDesktopLink;                    // the desktop link replaced by the player's own file
    } cases[] = {
        {"only ours", {}, false},
        {"a launcher of the player's", {"My tool.desktop"}, false},
        {"the player's file under our name", {"Uninstall.desktop"}, true},
        {"another file", {"notes.txt"}, false},
    };
    File("program/JOVClient");
    File("program/Uninstall");
    CSetupShellFolder shell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, shell.CreateVYLQuickWay(W(P("program")).c_str()));
        // A link of ours under another name (an older install's) goes too.
        fs::copy_file(Menu("JOV Games Hub.desktop"), Menu("Old Hub.desktop"));
        // File wants a path below the sandbox root while Menu gives a full one, so the root is
        // taken off, leaving for example "data/applications/JOVGames/notes.txt". In the third case
        // this replaces our own Uninstall link.
        for (const std::string& name : c.playersMenuFiles) File(fs::relative(Menu(name), root_).string(), mine);
        if (c.playersDesktopLink) File(fs::relative(Desktop("JOV Games Hub.desktop"), root_).string(), mine);

        EXPECT_EQ(1, shell.DeleteVYLQuickWay());
        EXPECT_EQ(c.playersDesktopLink, Exists(Desktop("JOV Games Hub.desktop")));
        for (const char* ours : {"JOV Games Hub.desktop", "Old Hub.desktop"}) EXPECT_FALSE(Exists(Menu(ours))) << ours;
        for (const std::string& name : c.playersMenuFiles) EXPECT_EQ(mine, Read(Menu(name))) << name;
        // The menu folder survives exactly when the player has put something into it.
        EXPECT_EQ(!c.playersMenuFiles.empty(), Exists(Menu()));
        if (c.playersDesktopLink) EXPECT_EQ(mine, Read(Desktop("JOV Games Hub.desktop")));
        // Clears what the removal rightly left, so the player's files of one case do not lie
        // beside the links of the next.
        jov::testing::RemoveTree(Menu());
        fs::remove(Desktop("JOV Games Hub.desktop"));
    }
}

class InstallDirTest : public SandboxTest {};

TEST_F(InstallDirTest, FoldersRoundTripAsUtf8) {
    CSetupShellFolder shell;
    // The empty folder comes last: it must read back as an empty text with result 1, not as the
    // folder stored before it or the "junk" in the buffer.
    for (const std::wstring folder : {L"/opt/JOVGames", L"/home/zoë/Spiele/Über 游戏 🎮", L""}) {
        ASSERT_EQ(1, shell.SetVYLInstallDir(folder.c_str()));
        wchar_t out[MAX_PATH] = L"junk";
        ASSERT_EQ(1, shell.GetOldVYLInstallDir(out));
        EXPECT_EQ(folder, out);
    }
    // Stored as UTF-8 bytes with one zero, as existing installations hold it.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, CSetupShellFolder::kInstallDirKey, 0, KEY_READ, &key));
    // Written after the key was opened: the query through the open handle has to see the new
    // value.
    ASSERT_EQ(1, shell.SetVYLInstallDir(L"/ü"));
    BYTE bytes[16] = {};
    DWORD size = sizeof bytes;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, CSetupShellFolder::kInstallDirValue, nullptr, nullptr, bytes, &size));
    RegCloseKey(key);
    // Four bytes: 2F for the slash, C3 BC for the letter, and the zero. The explicit length takes
    // in the literal's own terminator.
    EXPECT_EQ(std::string("/\xC3\xBC", 4), std::string(reinterpret_cast<char*>(bytes), size));
}

TEST_F(InstallDirTest, MissingLongAndUnterminatedValues) {
    CSetupShellFolder shell;
    wchar_t out[MAX_PATH] = L"junk";
    EXPECT_EQ(0, shell.GetOldVYLInstallDir(out)) << "nothing written yet";
    // The limit counts UTF-8 bytes, not characters: 200 characters would fit, but each takes two
    // bytes here. The value is refused, not cut short.
    EXPECT_EQ(0, shell.SetVYLInstallDir(std::wstring(200, L'é').c_str())) << "400 bytes do not fit 260";

    // A value written by someone else without its zero byte: read by its length.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, CSetupShellFolder::kInstallDirKey, 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    const std::string raw = "/srv/games";
    // The size passed is 10, the bare length of the text, so no terminator is stored. The reader
    // has to add one itself for the comparison below to hold.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, CSetupShellFolder::kInstallDirValue, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(raw.data()), static_cast<DWORD>(raw.size())));
    RegCloseKey(key);
    ASSERT_EQ(1, shell.GetOldVYLInstallDir(out));
    EXPECT_EQ(std::wstring(L"/srv/games"), out);
}

class ServiceRegistryTest : public SandboxTest {};

TEST_F(ServiceRegistryTest, WrittenThenRemoved) {
    CSetupShellFolder shell;
    const std::wstring folder = W(P("program"));
    ASSERT_EQ(1, shell.ModifyRegistry(folder.c_str()));
    EXPECT_EQ(L"JOVGames", ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server", nullptr));
    // The value is present but empty. Its presence is what marks a key as a URL scheme in the
    // Windows registry; ReadString would give "<no value>" if it were missing.
    EXPECT_EQ(L"", ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server", L"URL Protocol"));
    // The quotes keep a program folder with spaces in one argument, and the link takes the place
    // of %1.
    EXPECT_EQ(L"\"" + folder + L"/JOVService\" --UrlParam %1",
              ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server\\shell\\open\\command", nullptr));
    EXPECT_EQ(L"\"" + folder + L"/JOVService\" --AutoStart",
              ReadString(HKEY_CURRENT_USER, CSetupShellFolder::kUserRunKey, L"JOVClientService"));

    // Starts as junk to show that a full success empties the list of failed parts.
    std::wstring failed = L"junk";
    EXPECT_EQ(1, shell.DeleteRegistry(&failed));
    EXPECT_EQ(L"", failed);
    EXPECT_EQ(L"<no key>", ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server", nullptr));
    EXPECT_EQ(L"<no value>", ReadString(HKEY_CURRENT_USER, CSetupShellFolder::kUserRunKey, L"JOVClientService"));

    // Unlike the removal of the links, removing absent registry entries is a failure, and each
    // missing part is named in a fixed order.
    EXPECT_EQ(0, shell.DeleteRegistry(&failed));
    EXPECT_EQ(L"run value, url scheme", failed);
}

TEST_F(ServiceRegistryTest, SchemeGoesEvenWhenTheRunValueNeverExisted) {
    CSetupShellFolder shell;
    ASSERT_EQ(1, shell.RegisterURLProtocol(L"jovclient-local-server", L"/x/JOVService", L"JOVGames",
                                           L" --UrlParam %1"));
    std::wstring failed;
    // The result is 0 for the missing run value, yet the scheme is gone: one failing part must not
    // keep the other from being removed.
    EXPECT_EQ(0, shell.DeleteRegistry(&failed));
    EXPECT_EQ(L"run value", failed);
    EXPECT_EQ(L"<no key>", ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server", nullptr));
}

TEST_F(ServiceRegistryTest, DoubledBackslashesOfTheRunCommandAreReduced) {
    CSetupShellFolder shell;
    // After C++ escaping the folder holds two backslashes at each separator. Each pair becomes one
    // in the run command, and the program name is joined with a forward slash.
    ASSERT_EQ(1, shell.ModifyRegistry(L"C:\\\\Games\\\\VYLInstall"));
    EXPECT_EQ(L"\"C:\\Games\\VYLInstall/JOVService\" --AutoStart",
              ReadString(HKEY_CURRENT_USER, CSetupShellFolder::kUserRunKey, L"JOVClientService"));
}

// Programs started from a folder inside and one outside the sandbox.
class ProcessTest : public SandboxTest {
protected:
    void TearDown() override {
        // Started programs are ended and reaped before their folders are removed. This also runs
        // after a failed check, so a sleeping child does not outlive its test.
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!outside_.empty()) jov::testing::RemoveTree(outside_);
        SandboxTest::TearDown();
    }
    // Copies the system's sleep program under the name to search for, so the folder it runs from
    // decides whether it counts. It sleeps 600 seconds, long enough to be running while the test
    // looks for it. The process is noted for TearDown.
    pid_t StartCopy(const std::string& folder) {
        const std::string program = folder + "/JovVictim";
        if (!Exists(program)) fs::copy_file("/bin/sleep", program);
        std::string name = program, seconds = "600";
        char* argv[] = {name.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(0, ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ));
        children_.push_back(pid);
        return pid;
    }
    // Whether the child has ended (reaped here).
    bool Ended(pid_t pid) {
        // With WNOHANG the call gives 0 while the child runs and its id once it has ended, so
        // asking does not block.
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    }
    // Makes a folder beyond the sandbox root and notes it for TearDown. Just one is remembered, so
    // call this once per test.
    std::string Outside() {
        char pattern[] = "/tmp/jov-outside-XXXXXX";
        outside_ = ::mkdtemp(pattern);
        return outside_;
    }

    std::vector<pid_t> children_;
    std::string outside_;
};

TEST_F(ProcessTest, FindAndEndOnlyWhatLiesInTheSandbox) {
    CSetupShellFolder shell;
    EXPECT_EQ(0, shell.FindRunProcess(L"JovVictim.exe"));
    // Started first, while no copy runs inside, so the 0 that follows can only mean that the
    // outside program was passed over.
    const pid_t outside = StartCopy(Outside());
    EXPECT_EQ(0, shell.FindRunProcess(L"JovVictim")) << "a program outside the sandbox is not seen";

    const pid_t inside = StartCopy(P("program"));
    // /proc shows the new program once exec has happened; posix_spawn returns after it.
    EXPECT_EQ(1, shell.FindRunProcess(L"JovVictim.exe"));
    EXPECT_EQ(1, shell.FindRunProcess(L"JovVictim"));
    EXPECT_EQ(0, shell.FindRunProcess(L"jovvictim.exe")) << "letter case counts";

    // Ending ignores letter case, although the search above does not, and takes the name with or
    // without ".exe".
    EXPECT_EQ(1, shell.KillProcessFromName(L"JOVVICTIM.exe"));
    // It waited until the process was gone: the child is already a zombie.
    int status = 0;
    EXPECT_EQ(inside, ::waitpid(inside, &status, 0));
    // Shows that the program was ended by a signal and did not finish by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    // The process is reaped, so its id may be given to another program; TearDown must not send a
    // signal to it.
    std::erase(children_, inside);
    EXPECT_FALSE(Ended(outside)) << "the program outside the sandbox still runs";
    EXPECT_EQ(0, shell.FindRunProcess(L"JovVictim"));
    EXPECT_EQ(1, shell.KillProcessFromName(L"JovVictim")) << "nothing left to end";
}

TEST(SystemTimeDisposeTest, DaysSinceInstall) {
    const int64_t now = 1'800'000'000;
    // The count is in whole days of 86400 seconds and never below 1: 300 seconds and a future date
    // both give 1, while 867600 seconds give 10. The last text is taken as -9223372036854775808;
    // its distance from now exceeds a signed 64-bit number, yet the whole days must come out
    // exactly.
    const struct {
        std::wstring installed;
        std::wstring days;
    } cases[] = {
        {std::to_wstring(now - 300), L"1"},                      // minutes ago
        {std::to_wstring(now - 10 * 86400 - 3600), L"10"},       // ten days and an hour
        {std::to_wstring(now + 86400 * 3), L"1"},                // a clock set back
        {std::to_wstring(now - 2 * 86400) + L"xyz", L"2"},       // the number the text starts with
        {L"-99999999999999999999", L"106751991188133"},          // read as the least number, no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.days, CSystemTimeDispose::WorkDays(c.installed, now)) << std::string(c.installed.begin(), c.installed.end());
    }
    // With no install time there is nothing to count, so the output keeps its former text.
    std::wstring out = L"unchanged";
    CSystemTimeDispose::GetSystemWorkTimeString(L"", out);
    EXPECT_EQ(L"unchanged", out);
    CSystemTimeDispose::GetSystemTimeString(out);
    // The same string is input and output, so the time must be read before the result is written.
    // An install moments ago counts as day 1.
    CSystemTimeDispose::GetSystemWorkTimeString(out, out);
    EXPECT_EQ(L"1", out);
}

TEST(SystemTimeDisposeTest, FileTimesAndTheLocalClock) {
    FILETIME epoch{0xD53E8000u, 0x019DB1DEu};  // 1970-01-01 00:00 in file time
    EXPECT_EQ(0, CSystemTimeDispose::FileTimeToTime_t(epoch));
    // The fields are year, month, weekday, day, then the time: 17 December 2026, 04:30:15. The
    // weekday 0 is ignored. The expected number is 20804 days and 16215 seconds, with no time zone
    // shift.
    SYSTEMTIME day{2026, 12, 0, 17, 4, 30, 15, 0};
    FILETIME file{};
    ASSERT_TRUE(SystemTimeToFileTime(&day, &file));
    EXPECT_EQ(1797481815, CSystemTimeDispose::FileTimeToTime_t(file));
    // A thirteenth month must be refused, not carried into the next year.
    SYSTEMTIME bad{2026, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &file));
}

}  // namespace
