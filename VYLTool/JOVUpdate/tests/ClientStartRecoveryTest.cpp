// The client's own start after an updater was killed half-way: before the
// suite runs, the folder is made whole (the old version, or the new one when
// the update had been done), and a client of that folder starts. The real
// client and updater, from a copy of the built program folder.
#include "CSetupShellFolder.h"
#include "CSettings.h"
#include "OperatorStandIn.h"
#include "SetupProcess.h"
#include "UpdateApp.h"
#include "UpdateTestSupport.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using archive_test::D;
using archive_test::F;
using jov::testing::Exists;
using jov::testing::Read;
using setup_test::Child;

constexpr int kFiles = 4;

class ClientStartRecoveryTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        standIn_.Start();
        folder_ = P("program");
        // What an installation holds: the programs, libraries and
        // configuration of the built folder (no run's leftovers).
        for (const auto& entry : fs::directory_iterator(JOV_BUILT_PROGRAM_DIR)) {
            if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(folder_) / entry.path().filename());
        }
        standIn_.WriteSettingsFile(folder_);
    }
    void TearDown() override {
        setup_test::ProcessesUnder(folder_, "JOVClient", true);
        SandboxTest::TearDown();
    }

    static std::string Content(const std::string& version, int i) {
        return version + std::to_string(i) + std::string(200 * 1024, static_cast<char>('a' + i));
    }
    // Version 1.0.0 of the folder's data, whatever an earlier round left.
    void Reset() {
        jov::testing::RemoveTree(folder_ + "/Added");
        jov::testing::RemoveTree(folder_ + "/JOVUpdateTemp");
        jov::testing::RemoveTree(folder_ + "/tmp");
        jov::testing::RemoveTree(folder_ + "/Data");
        Dir("program/Data");
        for (int i = 0; i < kFiles; ++i) File("program/Data/f" + std::to_string(i), Content("old", i));
        File("program/JOVCConfig.fig", update_test::Config("1.0.0"));
        Dir("program/tmp");
    }
    std::string Package() {
        std::vector<archive_test::Item> items{D("Data/"), D("Added/"), F("Added/new.txt", "added in 1.1"),
                                              F("JOVUpdate", "updater 1.1", 0755)};
        for (int i = 0; i < kFiles; ++i) items.push_back(F("Data/f" + std::to_string(i), Content("new", i)));
        const std::string path = folder_ + "/tmp/JOVCUpdate.zip";
        EXPECT_EQ("", update_test::MakeZip(path, items));
        return path;
    }
    static std::vector<std::string> Args(const std::string& package) {
        return {"-UpdateZip", package, "-LocalVersion", "1.0.0", "-UpdateVersion", "1.1.0"};
    }
    // The version the folder holds, whole: "1.0.0", "1.1.0", or why it is neither.
    std::string WholeVersion() const {
        int old = 0, updated = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string data = Read(folder_ + "/Data/f" + std::to_string(i));
            old += data == Content("old", i);
            updated += data == Content("new", i);
        }
        const bool added = Exists(folder_ + "/Added/new.txt") && Exists(folder_ + "/JOVUpdateTemp/JOVUpdate");
        const std::string config = Read(folder_ + "/JOVCConfig.fig");
        if (old == kFiles && !added && config.find("\"1.0.0\"") != std::string::npos) return "1.0.0";
        if (updated == kFiles && added && config.find("\"1.1.0\"") != std::string::npos) return "1.1.0";
        return "mixed: " + std::to_string(old) + " old, " + std::to_string(updated) + " new files";
    }
    std::string Journal() const { return folder_ + "/tmp/JOVUpdate.journal"; }
    // The built library's bytes, as the folder was installed.
    static std::string Built(const std::string& name) { return Read(std::string(JOV_BUILT_PROGRAM_DIR) + "/" + name); }
    // Everything the programs of the folder logged.
    std::string Logs() const {
        std::string all;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_ + "/log", error)) all += Read(entry.path().string());
        return all;
    }

    jov::testing::OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    std::string folder_;
};

// kill -9 at points of the copy (two new folders, the files, the saved
// version), then a start of the client, not of the updater.
TEST_F(ClientStartRecoveryTest, TheClientStartsFromAWholeFolderWhereverTheUpdaterWasKilled) {
    struct Case {
        const char* what;
        const char* step;  // the trace line after which the updater is killed
    };
    const Case cases[] = {
        {"before the first new folder", "copy 0"},
        {"between the new folders", "copy 1"},
        {"before the first file", "copy 2"},
        {"half-way through the files", "copy 4"},
        {"before the last file", "copy 7"},
        {"before the version is saved", "copy 8"},
        {"before the new version's trial start", "check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        const std::string package = Package();
        {
            jov::testing::ScopedEnv trace("JOV_UPDATE_TRACE", "1");
            Child updater;
            ASSERT_TRUE(updater.Start(folder_ + "/JOVUpdate", Args(package), true));
            ASSERT_TRUE(updater.ReadUntil(c.step));
            updater.Kill();
            updater.Wait();
        }
        // A trial start the updater made just before it was killed ends by
        // itself; only then is this folder's client counted below. Until its
        // exec it still runs the updater's program, so every program of the
        // folder is waited for.
        const auto trialGone = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (setup_test::ProcessesUnder(folder_) > 0 && std::chrono::steady_clock::now() < trialGone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Exists(Journal())) {
            // The kill came after the update was done.
            EXPECT_EQ("1.1.0", WholeVersion());
            continue;
        }
        Child client;
        ASSERT_TRUE(client.Start(folder_ + "/JOVClient", {"-ToExeGame", "1042"}));
        const int status = client.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ("1.0.0", WholeVersion());
        EXPECT_FALSE(Exists(Journal()));
        EXPECT_TRUE(update_test::Snapshot(folder_ + "/tmp/Back").empty());
        // The client of the restored folder runs in its place.
        EXPECT_EQ(1, setup_test::ProcessesUnder(folder_, "JOVClient"));
        ASSERT_EQ(1, setup_test::ProcessesUnder(folder_, "JOVClient", true));
        // The updater says so, naming the folder.
        EXPECT_NE(std::string::npos,
                  Logs().find("[CUnZipUpdate]: " + folder_ + "/: an interrupted update is rolled back"))
            << Logs();
        // Its working folders go with the roll-back (the package stays).
        EXPECT_FALSE(Exists(folder_ + "/tmp/Back"));
        EXPECT_FALSE(Exists(folder_ + "/tmp/VYLUpdate"));
    }
}

// A start while an updater works on the folder leaves the journal to it:
// nothing is put back under it, and this start ends. Once no updater holds
// the folder, the next start restores it.
TEST_F(ClientStartRecoveryTest, AStartWhileAnUpdaterWorksLeavesTheUpdateToIt) {
    Reset();
    const std::string package = Package();
    {
        jov::testing::ScopedEnv trace("JOV_UPDATE_TRACE", "1");
        // Stopped there, so the kill finds the update half done.
        jov::testing::ScopedEnv hold("JOV_UPDATE_HOLD_AT", "copy 4");
        Child updater;
        ASSERT_TRUE(updater.Start(folder_ + "/JOVUpdate", Args(package), true));
        ASSERT_TRUE(updater.ReadUntil("copy 4"));
        updater.Kill();
        updater.Wait();
    }
    ASSERT_TRUE(Exists(Journal()));
    const auto halfDone = update_test::Snapshot(folder_ + "/Data");
    {
        // As the updater holds it while it works.
        jovupdate::UpdateLock working(W(folder_ + "/"));
        ASSERT_TRUE(working.Held());
        Child client;
        ASSERT_TRUE(client.Start(folder_ + "/JOVClient", {}));
        const int status = client.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(Exists(Journal())) << "nothing was undone under the updater";
        EXPECT_EQ(halfDone, update_test::Snapshot(folder_ + "/Data"));
        // Nor was a client of this folder left running or started again
        // (clients of other tests may run meanwhile: only this folder's count).
        EXPECT_EQ(0, setup_test::ProcessesUnder(folder_, "JOVClient"));
    }
    Child client;
    ASSERT_TRUE(client.Start(folder_ + "/JOVClient", {}));
    client.Wait();
    EXPECT_EQ("1.0.0", WholeVersion());
    EXPECT_FALSE(Exists(Journal()));
}

// An update killed before its journal (while it unpacked or backed up)
// changed nothing, but left its working folders: the next start of the
// client has the updater remove them, and goes on.
TEST_F(ClientStartRecoveryTest, WhatAnUpdateKilledBeforeItsJournalLeftGoesAtTheNextStart) {
    Reset();
    Dir("program/tmp/VYLUpdate");
    Dir("program/tmp/VYLUpdate/Data");
    File("program/tmp/VYLUpdate/Data/f0", Content("new", 0));
    Dir("program/tmp/Back");
    File("program/tmp/Back/JOVCConfig.fig", update_test::Config("1.0.0"));
    Child client;
    ASSERT_TRUE(client.Start(folder_ + "/JOVClient", {}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((Exists(folder_ + "/tmp/VYLUpdate") || Exists(folder_ + "/tmp/Back")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Exists(folder_ + "/tmp/VYLUpdate"));
    EXPECT_FALSE(Exists(folder_ + "/tmp/Back"));
    EXPECT_EQ("1.0.0", WholeVersion());
    // The same start goes on: nothing of the folder's libraries had changed.
    EXPECT_EQ(0, ::waitpid(client.Pid(), nullptr, WNOHANG)) << "this client still runs";
}

// A package with one library that is not a library at all (a valid zip
// entry of garbage): the new client's trial start cannot load it, so the
// updater puts the old version back instead of keeping a folder that never
// starts again. The log and the player are told, the version is not fetched
// again, and the client that comes back starts. The real client; the updater
// with a user who answers its box.
TEST_F(ClientStartRecoveryTest, APackageWithAGarbageLibraryIsRolledBackAndTheClientStarts) {
    Reset();
    setup_test::CopyProgram(jov::testing::SiblingProgram("JOVUpdateUnderTest"), folder_ + "/JOVUpdate");
    const auto installed = update_test::Snapshot(folder_);
    const std::string package = folder_ + "/tmp/JOVCUpdate.zip";
    ASSERT_EQ("", update_test::MakeZip(package, {F("libJOVCComm.so", std::string(4096, 'g'), 0755),
                                                 D("Data/"), F("Data/f0", Content("new", 0))}));
    jov::testing::ScopedEnv report("JOV_PEER_REPORT", folder_ + "/../peer.report");
    Child updater;
    ASSERT_TRUE(updater.Start(folder_ + "/JOVUpdate", Args(package)));
    EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));

    // Every file of the installation as it was (the client started again may
    // add its own meanwhile; the updater saves its settings).
    const auto now = update_test::Snapshot(folder_);
    for (const auto& [path, content] : installed) {
        if (path == "JOVCConfig.fig") continue;
        const auto found = now.find(path);
        EXPECT_TRUE(found != now.end() && found->second == content) << path;
    }
    EXPECT_EQ(Built("libJOVCComm.so"), Read(folder_ + "/libJOVCComm.so"));
    EXPECT_EQ("1.0.0", WholeVersion());
    EXPECT_FALSE(Exists(Journal()));
    EXPECT_NE(std::string::npos, Read(folder_ + "/JOVCConfig.fig").find("<RefusedUpdateVersion Value=\"1.1.0\""));
    // Said in the log, with why, and to the player.
    const std::string logs = Logs();
    EXPECT_NE(std::string::npos, logs.find("version 1.1.0 is rolled back: the new version did not start: its libraries "
                                           "could not be loaded"))
        << logs;
    EXPECT_NE(std::string::npos,
              Read(folder_ + "/../peer.report")
                  .find("box=Update Error|Version 1.1.0 could not start on this computer, so the update was undone."));
    // The client the updater started again runs from the restored folder.
    EXPECT_EQ(1, setup_test::ProcessesUnder(folder_, "JOVClient"));
}

// The page engine's module is loaded by the client only after its first
// window, so a start alone would not show it missing or broken: the trial
// start loads it too, and names it on standard error.
TEST_F(ClientStartRecoveryTest, TheTrialStartFailsWithoutAWholePageEngine) {
    const std::string module = folder_ + "/libPlatformPageEngine.so";
    struct Case {
        const char* what;
        std::function<void()> make;
        int code;
    };
    const Case cases[] = {
        {"as installed", [] {}, 0},
        {"a module of garbage", [&] { File("program/libPlatformPageEngine.so", std::string(4096, 'g')); }, 3},
        {"no module", [&] { fs::remove(module); }, 3},
        {"as installed again", [&] { fs::copy_file(std::string(JOV_BUILT_PROGRAM_DIR) + "/libPlatformPageEngine.so",
                                                   module, fs::copy_options::overwrite_existing); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        Child check;
        ASSERT_TRUE(check.Start(folder_ + "/JOVClient", {"-CheckStart"}, true));
        std::string said;
        const bool named = check.ReadUntil("JOVClient: the page engine cannot be loaded", &said, "\x01");
        const int status = check.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(c.code, WEXITSTATUS(status));
        EXPECT_EQ(c.code != 0, named) << said;
    }
}

// An update whose page engine module does not load is rolled back like one
// whose linked library does not, though the client loads the module late.
TEST_F(ClientStartRecoveryTest, APackageWithABrokenPageEngineIsRolledBack) {
    Reset();
    setup_test::CopyProgram(jov::testing::SiblingProgram("JOVUpdateUnderTest"), folder_ + "/JOVUpdate");
    const std::string package = folder_ + "/tmp/JOVCUpdate.zip";
    ASSERT_EQ("", update_test::MakeZip(package, {F("libPlatformPageEngine.so", std::string(4096, 'g'), 0755),
                                                 D("Data/"), F("Data/f0", Content("new", 0))}));
    jov::testing::ScopedEnv report("JOV_PEER_REPORT", folder_ + "/../peer.report");
    Child updater;
    ASSERT_TRUE(updater.Start(folder_ + "/JOVUpdate", Args(package)));
    EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
    EXPECT_EQ(Built("libPlatformPageEngine.so"), Read(folder_ + "/libPlatformPageEngine.so"));
    EXPECT_EQ("1.0.0", WholeVersion());
    EXPECT_FALSE(Exists(Journal()));
}

}  // namespace
