// The installer: its page engine check, and the program run with a scripted
// user in a sandbox root, installing the real payload.
#include "CSetupShellFolder.h"
#include "CSettings.h"
#include "CSystemTimeDispose.h"
#include "DesktopEntryCheck.h"
#include "InstallApp.h"
#include "OperatorStandIn.h"
#include "SetupProcess.h"
#include "UpdateTestSupport.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using jov::testing::Exists;
using jov::testing::IsDirectory;
using jov::testing::Read;
using setup_test::Child;

void SetBrowserValue(const wchar_t* name, const wchar_t* value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, jovinstall::kBrowserKey, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    if (name) {
        const std::wstring text(value);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

class InstallTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        CoInitialize(nullptr);
        standIn_.Start();
        Dir("setup");
        setup_test::CopyProgram(jov::testing::SiblingProgram("InstallRunPeer"), P("setup/JOVClientInstall"));
        standIn_.WriteSettingsFile(P("setup"));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_REPORT", P("report.txt")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_INSTALL_DIR", P("apps")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_SHELL_OPEN_LOG", P("open.log")));
    }
    void TearDown() override {
        // The installed client was started: end it with the sandbox.
        setup_test::ProcessesUnder(root_, "JOVClient", true);
        setup_test::ProcessesUnder(root_, "JOVService", true);
        CoUninitialize();
        SandboxTest::TearDown();
    }
    int RunInstaller() {
        Child installer;
        EXPECT_TRUE(installer.Start(P("setup/JOVClientInstall"), {}));
        const int status = installer.Wait();
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status);
    }
    std::vector<std::string> Reported(const std::string& key) {
        std::vector<std::string> values;
        std::istringstream lines(Read(P("report.txt")));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
        }
        return values;
    }
    static std::string Element(const std::string& config, const std::string& name) {
        const std::string start = "<" + name + " Value=\"";
        const size_t at = config.find(start);
        if (at == std::string::npos) return "<none>";
        return config.substr(at + start.size(), config.find('"', at + start.size()) - at - start.size());
    }

    jov::testing::OperatorStandIn standIn_{CSettings::Get("SignSecret")};
};

TEST_F(InstallTest, InstallsTheSuiteRegistersItAndStartsTheClient) {
    // The current user has the emulation key; the machine has none.
    HKEY emulation = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, jovinstall::kEmulationKey, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &emulation, nullptr));
    RegCloseKey(emulation);
    Dir("apps");

    EXPECT_EQ(1, RunInstaller());
    EXPECT_TRUE(Reported("box").empty());
    EXPECT_EQ((std::vector<std::string>{P("apps")}), Reported("folder"));

    const std::string program = P("apps/JOVGames/VYLInstall");
    for (const char* name : {"JOVClient", "JOVUpdate", "Uninstall", "JOVService", "JOVThirdLogin", "JOVClearCache",
                             "libJOVCUtility.so", "libPlatformWindows.so", "JOVCConfig.fig"}) {
        EXPECT_TRUE(Exists(program + "/" + name)) << name;
    }
    EXPECT_EQ(0, ::access((program + "/JOVClient").c_str(), X_OK));
    EXPECT_EQ(0, ::access((program + "/JOVClearCache").c_str(), X_OK));
    // Only the install folder is left beside it: no temporary archive.
    EXPECT_EQ((std::map<std::string, std::string>{{"JOVGames/", ""}}),
              [&] {
                  auto top = update_test::Snapshot(P("apps"));
                  for (auto it = top.begin(); it != top.end();) {
                      it = it->first.find('/') + 1 == it->first.size() ? std::next(it) : top.erase(it);
                  }
                  return top;
              }());
    EXPECT_FALSE(Exists(P("apps/JOVGames/JOVInstall.zip")));

    const std::string config = Read(program + "/JOVCConfig.fig");
    EXPECT_EQ("1.1.0", Element(config, "Version"));
    EXPECT_EQ("English", Element(config, "Language"));
    const long long installed = std::stoll(Element(config, "InstallTime"));
    EXPECT_LE(std::llabs(installed - CSystemTimeDispose::LocalSeconds()), 600);

    wchar_t folder[MAX_PATH] = {};
    CSetupShellFolder shell;
    ASSERT_EQ(1, shell.GetOldVYLInstallDir(folder));
    EXPECT_EQ(W(P("apps/JOVGames")), folder);
    EXPECT_EQ(0, ::access(Desktop("JOV Games Hub.desktop").c_str(), X_OK)) << "a launcher the desktop trusts";
    EXPECT_TRUE(Exists(Menu("JOV Games Hub.desktop")));
    EXPECT_TRUE(Exists(Menu("Uninstall.desktop")));
    // The launch service: its links open it, and it starts at logon.
    EXPECT_EQ("jovgames-url-jovclient-local-server.desktop", DefaultSchemeHandler());
    EXPECT_NE(std::string::npos, Read(ServiceAutostart()).find("Exec=" + program + "/JOVService --AutoStart\n"));
    // The page engine answers "11.0": 11000 where the key was there.
    DWORD value = 0, size = sizeof value;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, jovinstall::kEmulationKey, 0, KEY_READ, &emulation));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(emulation, L"JOVCBrowser.exe", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&value), &size));
    RegCloseKey(emulation);
    EXPECT_EQ(11000u, value);
    HKEY machine = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, jovinstall::kEmulationKey, 0, KEY_READ, &machine));

    EXPECT_EQ(1, setup_test::ProcessesUnder(program, "JOVClient")) << "the installed client runs";
    ASSERT_TRUE(standIn_.WaitForRequests("/client/track.action", 1));
    EXPECT_EQ("install", standIn_.RequestsTo("/client/track.action")[0].Field("type"));
}

// A link of the launch service's scheme, opened the desktop's way, starts
// the service, which starts the client at that game.
TEST_F(InstallTest, ALinkOfTheServiceSchemeStartsTheClientAtItsGame) {
    Dir("apps");
    ASSERT_EQ(1, RunInstaller());
    const std::string program = P("apps/JOVGames/VYLInstall");
    // The installed client reports how it is started.
    ASSERT_EQ(1, setup_test::ProcessesUnder(program, "JOVClient", true));
    setup_test::CopyProgram(jov::testing::SiblingProgram("JovSetupStubClient"), program + "/JOVClient");
    setup_test::ClientStarts starts(P("client.fifo"));
    jov::testing::ScopedEnv fifo("JOV_STUB_CLIENT_FIFO", P("client.fifo"));
    // xdg-open asks the scheme's handler only where there is a display.
    jov::testing::ScopedEnv display("DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0");

    Child opener;
    ASSERT_TRUE(opener.Start("/usr/bin/xdg-open", {"jovclient-local-server://openExeGame/1042"}));
    EXPECT_EQ("-ToExeGame 1042", starts.Next());
    // The service stays to serve (or ends when its port is taken); then the opener ends.
    setup_test::ProcessesUnder(program, "JOVService", true);
    opener.Wait();
    EXPECT_EQ(0, setup_test::ProcessesUnder(program, "JOVService"));
}

// A folder named with a quote and letters beyond ASCII, on the desktop of a
// player who keeps a launcher of his own in the menu folder and a handler of
// his own for the launch service's links: what is installed there is valid,
// the desktop's own tools start our programs from it, and the uninstaller
// takes only ours away and gives the player's handler back.
TEST_F(InstallTest, AQuotedFolderBesideThePlayersOwnEntriesInstallsAndUninstalls) {
    const std::string mine = "[Desktop Entry]\nType=Application\nName=My tool\nExec=/bin/true\n";
    for (const char* folder : {"data", "data/applications", "data/applications/JOVGames", "config", "apps",
                               "apps/My Games"})
        Dir(folder);
    File("data/applications/JOVGames/My tool.desktop", mine);
    File("data/applications/players-handler.desktop",
         "[Desktop Entry]\nType=Application\nName=Handler\nExec=/bin/true %u\n"
         "MimeType=x-scheme-handler/jovclient-local-server;\n");
    const std::string playersLine = "x-scheme-handler/jovclient-local-server=players-handler.desktop";
    File("config/mimeapps.list", "[Default Applications]\n" + playersLine + "\n");
    ASSERT_EQ("players-handler.desktop", DefaultSchemeHandler());

    const std::string chosen = P("apps/My Games/\xc3\xbcn\xc3\xaf \"x\"");
    {
        jov::testing::ScopedEnv folder("JOV_PEER_INSTALL_DIR", chosen);
        ASSERT_EQ(1, RunInstaller());
    }
    const std::string program = chosen + "/JOVGames/VYLInstall";
    ASSERT_TRUE(Exists(program + "/JOVClient"));
    setup_test::ProcessesUnder(program, "JOVClient", true);
    // The client's own start at logon, as its settings write it.
    const std::string clientAutostart = P("config/autostart/jovgames-run-Q7GamesVYL.desktop");
    HKEY run = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, CSetupShellFolder::kUserRunKey, 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &run, nullptr));
    const std::wstring command = JovQuoteCommandLineProgram(W(program + "/JOVClient"));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(run, CSetupShellFolder::kClientRunValue, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(command.c_str()),
                                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))));
    RegCloseKey(run);

    const std::vector<std::string> ours = {Desktop("JOV Games Hub.desktop"), Menu("JOV Games Hub.desktop"),
                                           Menu("Uninstall.desktop"), SchemeHandler(), ServiceAutostart(),
                                           clientAutostart};
    for (const std::string& entry : ours) EXPECT_EQ("", jov::testing::DesktopEntryProblems(entry)) << entry;
    EXPECT_EQ("jovgames-url-jovclient-local-server.desktop", DefaultSchemeHandler());

    // Each entry started by the desktop's own launcher starts our program
    // (a script in its place tells how it was started).
    setup_test::ClientStarts starts(P("client.fifo"));
    jov::testing::ScopedEnv fifo("JOV_STUB_CLIENT_FIFO", P("client.fifo"));
    for (const char* name : {"/JOVClient", "/JOVService", "/Uninstall"}) {
        std::filesystem::remove(program + name);
        std::ofstream(program + name) << "#!/bin/sh\nline=\"$0\"\nfor a in \"$@\"; do line=\"$line $a\"; done\n"
                                         "echo \"$line\" > \"$JOV_STUB_CLIENT_FIFO\"\n";
        std::filesystem::permissions(program + name, std::filesystem::perms::owner_all);
    }
    const struct {
        std::string entry, argument, started;
    } launches[] = {
        {Desktop("JOV Games Hub.desktop"), "", program + "/JOVClient"},
        {Menu("JOV Games Hub.desktop"), "", program + "/JOVClient"},
        {Menu("Uninstall.desktop"), "", program + "/Uninstall"},
        {SchemeHandler(), "jovclient-local-server://openExeGame/1042",
         program + "/JOVService --UrlParam jovclient-local-server://openExeGame/1042"},
        {ServiceAutostart(), "", program + "/JOVService --AutoStart"},
        {clientAutostart, "", program + "/JOVClient"},
    };
    for (const auto& launch : launches) {
        std::vector<std::string> argv = {"gio", "launch", launch.entry};
        if (!launch.argument.empty()) argv.push_back(launch.argument);
        const jov::testing::ToolRun gio = jov::testing::RunTool(argv);
        EXPECT_EQ(0, gio.exitCode) << launch.entry << ": " << gio.output;
        EXPECT_EQ(launch.started, starts.Next()) << launch.entry;
    }

    // The uninstaller, with a scripted user, from the folder.
    setup_test::CopyProgram(jov::testing::SiblingProgram("UninstallRunPeer"), program + "/Uninstall");
    standIn_.WriteSettingsFile(program);
    jov::testing::ScopedEnv reasons("JOV_PEER_REASONS", "1");
    setup_test::Child uninstaller;
    ASSERT_TRUE(uninstaller.Start(program + "/Uninstall", {}));
    uninstaller.Wait();
    EXPECT_FALSE(Exists(program));
    for (const std::string& entry : ours) EXPECT_FALSE(Exists(entry)) << entry;
    EXPECT_EQ(mine, Read(Menu("My tool.desktop")));
    const std::string associations = Read(P("config/mimeapps.list"));
    EXPECT_NE(std::string::npos, associations.find("[Default Applications]\n" + playersLine + "\n")) << associations;
    EXPECT_EQ(std::string::npos, associations.find("jovgames")) << associations;
    EXPECT_EQ("players-handler.desktop", DefaultSchemeHandler());
}

// An installed version that sorts after this one (by the text) asks first;
// "Cancel" leaves it as it was.
TEST_F(InstallTest, ANewerInstalledVersionShowsTheRollBackBox) {
    env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_BOX", "other"));
    Dir("old");
    Dir("old/VYLInstall");
    ASSERT_EQ(1, CSetupShellFolder().SetVYLInstallDir(W(P("old")).c_str()));
    for (const char* version : {"1.2.0", "1.10.0"}) {
        SCOPED_TRACE(version);
        File("old/VYLInstall/JOVCConfig.fig", update_test::Config(version));
        std::remove(P("report.txt").c_str());
        EXPECT_EQ(1, RunInstaller());
        EXPECT_EQ((std::vector<std::string>{"JOV Games Setup Wizard|A newer version of JOV Games is installed. "
                                            "Install this older version over it?"}),
                  Reported("box"));
        EXPECT_TRUE(Reported("progress").empty());
        EXPECT_EQ(version, Element(Read(P("old/VYLInstall/JOVCConfig.fig")), "Version"));
    }
}

// An old page engine shows the note; "Upgrade" opens the download page and
// ends the installer with nothing installed.
TEST_F(InstallTest, AnOldBrowserShowsTheNoteAndUpgradeOpensTheDownloadPage) {
    SetBrowserValue(L"Version", L"8.0");
    EXPECT_EQ(0, RunInstaller());
    const auto boxes = Reported("box");
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].rfind("Note|The page engine of this system is older than version 9.", 0)) << boxes[0];
    EXPECT_NE(std::string::npos, Read(P("open.log")).find("internet-explorer")) << Read(P("open.log"));
    EXPECT_FALSE(Exists(P("apps")));
}

// What the check reads: the registry's value where the key exists, else the
// page engine's own version.
TEST_F(InstallTest, BrowserVersionValues) {
    EXPECT_EQ(L"11.0", jovinstall::BrowserVersionValue(L"Version"));
    SetBrowserValue(nullptr, nullptr);
    EXPECT_EQ(L"", jovinstall::BrowserVersionValue(L"Version"));
    SetBrowserValue(L"svcVersion", L"9.11.1");
    EXPECT_EQ(L"9.11.1", jovinstall::BrowserVersionValue(L"svcVersion"));

    struct Case {
        const wchar_t* version;
        bool tooOld;
        DWORD emulation;
    };
    for (const Case& c : {Case{L"11.0", false, 11000}, Case{L"9.11.1", false, 9000}, Case{L"8.0", true, 8000},
                          Case{L"", true, 0}, Case{L"11", true, 0}, Case{L"x.1", true, 0}}) {
        EXPECT_EQ(c.tooOld, jovinstall::BrowserTooOld(c.version)) << std::wstring(c.version).size();
        EXPECT_EQ(c.emulation, jovinstall::EmulationValue(c.version));
    }
}

}  // namespace
