// The uninstaller: its removal in process (links never followed, files it
// cannot remove reported, a stop between entries), and the program run with
// a scripted user in a sandbox root with the operator stand-in.
#include "CSetupShellFolder.h"
#include "CSettings.h"
#include "CSystemTimeDispose.h"
#include "OperatorStandIn.h"
#include "SetupProcess.h"
#include "UninstallWorker.h"
#include "UpdateTestSupport.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using jov::testing::Exists;
using jov::testing::IsDirectory;
using jov::testing::Read;
using setup_test::Child;

// Gives a marker text instead of failing, so a test can tell a missing key from a key that lacks
// the value. A null or empty name reads the key's default value.
std::wstring ReadString(HKEY root, const wchar_t* subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    wchar_t buffer[1024] = {};
    // One character of the zeroed buffer is held back, so the text ends in a null even when the
    // stored value has none.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// A program folder with plain files, nested folders and three links that lead out of it. What lies
// outside has its own contents, so a removal that followed a link would show.
class UninstallWorkerTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Dir("outside");
        File("outside/keep.txt", "not the client's");
        File("outside-file.txt", "not the client's either");
        File("program/Uninstall", "the running uninstaller");
        File("program/JOVClient", "client");
        Dir("program/Skin");
        File("program/Skin/a.xml", "a");
        Dir("program/Users");
        Dir("program/Users/10001");
        File("program/Users/10001/UserSetting.data", "settings");
        // This link lies two folders down, where DeleteTree meets it; the next two lie at the top,
        // where DeleteInstallFiles does. The two methods test for links separately, so both need a
        // case.
        Link(P("outside"), "program/Users/10001/Games");
        Link(P("outside"), "program/OutsideFolder");
        Link(P("outside-file.txt"), "program/OutsideFile");
    }
};

// Calls the removal step directly, without Start. There is no thread and no window then, and the
// worker drops its messages.
TEST_F(UninstallWorkerTest, RemovesLinksNeverWhatTheyPointAt) {
    UninstallWorker worker(W(P("program")), L"Uninstall");
    EXPECT_TRUE(worker.DeleteInstallFiles());
    EXPECT_TRUE(worker.Failures().empty());
    EXPECT_EQ("the running uninstaller", Read(P("program/Uninstall")));
    // Compares the whole folder, so a leftover other than the uninstaller fails the test too.
    EXPECT_EQ((std::map<std::string, std::string>{{"Uninstall", "the running uninstaller"}}),
              update_test::Snapshot(P("program")));
    EXPECT_EQ("not the client's", Read(P("outside/keep.txt")));
    EXPECT_EQ("not the client's either", Read(P("outside-file.txt")));
}

// What cannot be removed is told, by its path in the folder; the rest goes.
TEST_F(UninstallWorkerTest, ReportsWhatItCouldNotRemove) {
    // The read-only attribute makes DeleteFileW fail. One file lies in a folder and one at the
    // top, which covers both ways a failed path is put together.
    ASSERT_TRUE(SetFileAttributesW(W(P("program/Skin/a.xml")).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(W(P("program/JOVClient")).c_str(), FILE_ATTRIBUTE_READONLY));
    UninstallWorker worker(W(P("program")), L"Uninstall");
    EXPECT_FALSE(worker.DeleteInstallFiles());
    auto failures = worker.Failures();
    // The worker reports in the order the folder was listed, which is not fixed.
    std::sort(failures.begin(), failures.end());
    // "Skin/" is not in the list although it could not be removed either: the file left inside
    // already accounts for it.
    EXPECT_EQ((std::vector<std::wstring>{L"JOVClient", L"Skin/a.xml"}), failures);
    // The walk goes on after a failure, so an untouched neighbour folder still disappears.
    EXPECT_FALSE(Exists(P("program/Users")));
}

// The closing window names a bounded number of the files left.
TEST(UninstallFailureListTest, NamesTheFirstFilesOnly) {
    struct Case {
        std::vector<std::wstring> failures;
        size_t shown;
        std::wstring text;
    };
    // The edges are an empty list, a list exactly as long as the limit, which gets no dots, one
    // path more, which does, and a limit of 0, where the dots stand without a comma before them.
    const Case cases[] = {
        {{}, 3, L""},
        {{L"a"}, 3, L"a"},
        {{L"a", L"b", L"c"}, 3, L"a, b, c"},
        {{L"a", L"b", L"c", L"d"}, 3, L"a, b, c, ..."},
        {{L"a", L"b"}, 0, L"..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, UninstallWorker::FailureList(c.failures, c.shown)) << c.failures.size() << "/" << c.shown;
    }
    // A path has 26 characters. Ten of them make 260, the nine separators 18 and the closing ",
    // ..." 5, so 283 in all, well below 400 however many files fail.
    const std::vector<std::wstring> many(100000, L"Data/a-file-that-stays.bin");
    EXPECT_LT(UninstallWorker::FailureList(many).size(), 400u);
}

TEST_F(UninstallWorkerTest, AStoppedWorkerRemovesNothingMoreAndIsJoined) {
    UninstallWorker worker(W(P("program")), L"Uninstall");
    // No thread was started, so there is nothing to wait for and just the stop flag is set.
    // Nothing clears it again, which is why the call below gives up before its first entry.
    worker.Stop();
    // False although no file failed: a stopped removal does not count as complete.
    EXPECT_FALSE(worker.DeleteInstallFiles());
    EXPECT_TRUE(Exists(P("program/Skin/a.xml")));
    EXPECT_TRUE(Exists(P("program/JOVClient")));
}

// The uninstaller of an installed folder, run as the user would.
class UninstallProgramTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        CoInitialize(nullptr);
        standIn_.Start();
        starts_ = std::make_unique<setup_test::ClientStarts>(P("client.fifo"));
        // The uninstaller runs as a child process, so its settings travel through environment
        // variables. The objects are kept in env_ to hold the values for the length of the test.
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_STUB_CLIENT_FIFO", P("client.fifo")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_REPORT", P("report.txt")));
        // Ticks the first and the third reason, unless a test sets the variable again.
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_REASONS", "13"));
        folder_ = P("program");
    }
    void TearDown() override {
        CoUninitialize();
        SandboxTest::TearDown();
    }

    // An installed folder, ten days old, with its registrations and links.
    void Install(bool withConfig = true) {
        setup_test::CopyProgram(jov::testing::SiblingProgram("UninstallRunPeer"), folder_ + "/Uninstall");
        setup_test::CopyProgram(jov::testing::SiblingProgram("JovSetupStubClient"), folder_ + "/JOVClient");
        setup_test::CopyProgram(jov::testing::SiblingProgram("JovSetupStubClient"), folder_ + "/JOVService");
        if (withConfig) {
            // Ten days and one hour back, 864000 + 3600 = 867600 seconds. The extra hour keeps the
            // count of whole days at 10 however the seconds fall while the test runs.
            const std::string installed = std::to_string(CSystemTimeDispose::LocalSeconds() - 10 * 86400 - 3600);
            std::string config = update_test::Config("1.1.0");
            // 21 is the length of the searched text with its empty quotes, so the whole of it is
            // replaced by the filled attribute. Should the text be missing, replace throws instead
            // of leaving the time empty.
            config.replace(config.find("<InstallTime Value=\"\""), 21, "<InstallTime Value=\"" + installed + "\"");
            File(rel_ + "/JOVCConfig.fig", config);
        }
        Dir(rel_ + "/Skin");
        File(rel_ + "/Skin/a.xml", "a");
        Dir(rel_ + "/Users");
        Dir("outside");
        File("outside/keep.txt", "not the client's");
        Link(P("outside"), rel_ + "/Users/Linked");
        Link(P("outside"), rel_ + "/OutsideFolder");
        standIn_.WriteSettingsFile(folder_);
        CSetupShellFolder shell;
        // A failed ASSERT leaves Install alone; the test that called it runs on with the failure
        // recorded.
        ASSERT_EQ(1, shell.ModifyRegistry(W(folder_).c_str()));
        ASSERT_EQ(1, shell.SetVYLInstallDir(W(P("")).c_str()));
        ASSERT_EQ(1, shell.CreateVYLQuickWay(W(folder_).c_str()));
        // Checked here so that their absence after the removal proves something.
        ASSERT_TRUE(Exists(Desktop("JOV Games Hub.desktop")));
        ASSERT_TRUE(Exists(Menu("Uninstall.desktop")));
    }
    // The values of one key in the order they were reported. The "=" belongs to the searched
    // prefix, so asking for "text" does not pick up a "textcount" line.
    std::vector<std::string> Reported(const std::string& key) {
        std::vector<std::string> values;
        std::istringstream lines(Read(P("report.txt")));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
        }
        return values;
    }
    // Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS, not the exit code
    // itself.
    int RunUninstaller() {
        Child uninstaller;
        EXPECT_TRUE(uninstaller.Start(folder_ + "/Uninstall", {}));
        return uninstaller.Wait();
    }

    // Takes the same signing setting the tests read, so it can tell whether a request's signature
    // is valid.
    jov::testing::OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    std::unique_ptr<setup_test::ClientStarts> starts_;
    // The same folder twice: relative for the sandbox helpers, and in full for the programs and
    // the shell calls. A test that moves to another folder has to change both.
    std::string rel_ = "program";
    std::string folder_;
};

TEST_F(UninstallProgramTest, RemovesEverythingSendsTheSurveyAndRemovesItself) {
    Install();
    // The registrations have to be there beforehand, or the checks for their absence at the end
    // would pass without a removal.
    ASSERT_EQ("jovgames-url-jovclient-local-server.desktop", DefaultSchemeHandler());
    ASSERT_TRUE(Exists(ServiceAutostart()));
    Child client, service;
    ASSERT_TRUE(client.Start(folder_ + "/JOVClient", {"--wait"}));
    // Waits for the stub to report its start, so the client is really running when the uninstaller
    // looks for it.
    ASSERT_EQ("--wait", starts_->Next());
    // The service is not among the programs Confirm ends, so it lives until the worker reaches it.
    ASSERT_TRUE(service.Start(folder_ + "/JOVService", {"--wait"}));
    ASSERT_EQ("--wait", starts_->Next());

    const int status = RunUninstaller();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The running client was ended after the retry box, the service by the removal.
    EXPECT_TRUE(WIFSIGNALED(client.Wait()));
    EXPECT_TRUE(WIFSIGNALED(service.Wait()));

    const auto boxes = Reported("box");
    // Confirmation, running client and farewell. The middle box appears because the client was
    // started above.
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ("Uninstall JOV Games 1.1.0|Do you really want to remove JOV Games 1.1.0 and all of its components?",
              boxes[0]);
    EXPECT_EQ("JOVGames 1.1.0 is running|JOV Games is still running. Retry closes it and goes on with the "
              "uninstallation.",
              boxes[1]);
    EXPECT_EQ("Uninstall JOV Games client 1.1.0|You have been with us for 10 days. Do you really want to leave us?",
              boxes[2]);
    EXPECT_EQ((std::vector<std::string>{"JOV Games has been uninstalled."}), Reported("success"));

    ASSERT_TRUE(standIn_.WaitForRequests("/client/uninstallTrack.action", 1));
    const auto survey = standIn_.RequestsTo("/client/uninstallTrack.action")[0];
    EXPECT_TRUE(survey.signatureValid);
    // The ticks from JOV_PEER_REASONS, "13", joined by Option.
    EXPECT_EQ("1&3", survey.Field("option"));
    // Nothing was typed, so the field still holds the placeholder. It is sent along because
    // reasons were ticked.
    EXPECT_EQ("Tell us why you are leaving (optional)", survey.Field("feedback"));
    EXPECT_EQ((std::vector<std::string>{"clientId", "clientType", "feedback", "option", "sign"}), survey.FieldNames());
    // The progress window's own report, separate from the survey. It goes out because the
    // configuration could be read.
    ASSERT_TRUE(standIn_.WaitForRequests("/client/track.action", 1));
    EXPECT_EQ("uninstall", standIn_.RequestsTo("/client/track.action")[0].Field("type"));

    // The run key is shared with other programs, so just the value goes. The scheme's key below
    // belongs to the client and goes as a whole, hence the different markers.
    EXPECT_EQ(L"<no value>", ReadString(HKEY_CURRENT_USER, CSetupShellFolder::kUserRunKey,
                                        CSetupShellFolder::kServiceRunValue));
    EXPECT_EQ(L"<no key>", ReadString(HKEY_CLASSES_ROOT, CSetupShellFolder::kServiceScheme, L""));
    EXPECT_FALSE(Exists(Desktop("JOV Games Hub.desktop")));
    EXPECT_FALSE(Exists(Menu()));
    // Nor does the desktop know them any more.
    EXPECT_EQ("", DefaultSchemeHandler());
    EXPECT_FALSE(Exists(SchemeHandler()));
    EXPECT_FALSE(Exists(ServiceAutostart()));
    // The folder went with the uninstaller; what the links led to stays.
    EXPECT_FALSE(Exists(folder_));
    EXPECT_EQ("not the client's", Read(P("outside/keep.txt")));
}

// A typed reason is counted, cut at 250 characters and sent without ticks;
// with nothing ticked and nothing typed no survey goes out.
TEST_F(UninstallProgramTest, TheSurveySendsWhatWasTypedAndNothingWhenNothingWasGiven) {
    // Set after the "13" of SetUp and so in force for the rest of this test: no reason gets
    // ticked.
    env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_REASONS", ""));
    {
        // Ten characters over the limit of 250. The variable lasts to the end of this block, so
        // the second run finds no text to type.
        jov::testing::ScopedEnv typed("JOV_PEER_TEXT", std::string(260, 'x'));
        Install();
        RunUninstaller();
        EXPECT_EQ((std::vector<std::string>{"250/250"}), Reported("textcount"));
        ASSERT_TRUE(standIn_.WaitForRequests("/client/uninstallTrack.action", 1));
        const auto survey = standIn_.RequestsTo("/client/uninstallTrack.action")[0];
        EXPECT_EQ("", survey.Field("option"));
        EXPECT_EQ(std::string(250, 'x'), survey.Field("feedback"));
    }
    // The first folder went with its uninstaller, so the second run gets a fresh one.
    rel_ = "second";
    folder_ = P("second");
    Dir("second");
    // Install makes this folder again, so the one from the first run has to go first.
    jov::testing::RemoveTree(P("outside"));
    Install();
    RunUninstaller();
    EXPECT_FALSE(Exists(folder_));
    // The uninstaller waits for its requests before it ends: none was sent.
    EXPECT_EQ(1u, standIn_.RequestsTo("/client/uninstallTrack.action").size());
}

// A folder whose configuration cannot be read is no installation: a notice,
// and nothing is removed.
TEST_F(UninstallProgramTest, RefusesAFolderThatIsNotAnInstall) {
    // The client and the registrations are in place and just the configuration is absent, so that
    // alone must cause the refusal.
    Install(false);
    const auto before = update_test::Snapshot(folder_);
    const int status = RunUninstaller();
    ASSERT_TRUE(WIFEXITED(status));
    const auto boxes = Reported("box");
    // The single box is the notice: the check comes before the first question.
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("JOV Games Uninstall|This folder does not hold a JOV Games installation, or its configuration cannot "
              "be read. Nothing was removed.",
              boxes[0]);
    EXPECT_EQ(before, update_test::Snapshot(folder_));
    EXPECT_TRUE(Exists(Desktop("JOV Games Hub.desktop")));
    // The registrations live outside the folder, so the snapshot does not cover them.
    EXPECT_NE(L"<no value>", ReadString(HKEY_CURRENT_USER, CSetupShellFolder::kUserRunKey,
                                        CSetupShellFolder::kServiceRunValue));
}

// A file that cannot be removed is named in the closing window, and the
// uninstaller stays to try again.
TEST_F(UninstallProgramTest, NamesTheFilesItCouldNotRemoveAndStays) {
    Install();
    // Makes one nested file impossible to delete; the rest of the installation can go.
    ASSERT_TRUE(SetFileAttributesW(W(folder_ + "/Skin/a.xml").c_str(), FILE_ATTRIBUTE_READONLY));
    RunUninstaller();
    EXPECT_EQ((std::vector<std::string>{
                  "JOV Games has been uninstalled, but these files could not be removed: Skin/a.xml"}),
              Reported("success"));
    // With a failure in the list removeSelf stays false, and RunApp leaves its own file and the
    // folder alone.
    EXPECT_TRUE(Exists(folder_ + "/Uninstall"));
    EXPECT_TRUE(Exists(folder_ + "/Skin/a.xml"));
    // One failure does not hold up the removal of the other entries.
    EXPECT_FALSE(Exists(folder_ + "/JOVClient"));
}

}  // namespace
