// The updater program run as the client starts it, in a sandbox root with a
// stub client and the operator stand-in: it ends the client, applies the
// package, reports "update" and starts the client again; and killed at any
// moment, its next start leaves a whole folder.
#include "CSettings.h"
#include "OperatorStandIn.h"
#include "SetupProcess.h"
#include "UpdateTestSupport.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace {

using archive_test::D;
using archive_test::F;
using jov::testing::Exists;
using jov::testing::Read;
using setup_test::Child;

class UpdaterProgramTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        standIn_.Start();
        starts_ = std::make_unique<setup_test::ClientStarts>(P("client.fifo"));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_STUB_CLIENT_FIFO", P("client.fifo")));
        // The updater's user answers its boxes and writes down what they said.
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PEER_REPORT", P("peer.report")));
    }
    // The boxes the updaters showed since the last call ("title|text").
    std::vector<std::string> Boxes() {
        std::vector<std::string> boxes;
        std::istringstream lines(Read(P("peer.report")));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("box=", 0) == 0) boxes.push_back(line.substr(4));
        std::remove(P("peer.report").c_str());
        return boxes;
    }

    // A program folder of version 1.0.0 under `name`.
    std::string Install(const std::string& name, int files) {
        const std::string folder = P(name);
        if (!Exists(folder)) Dir(name);
        setup_test::CopyProgram(jov::testing::SiblingProgram("JOVUpdateUnderTest"), folder + "/JOVUpdate");
        setup_test::CopyProgram(jov::testing::SiblingProgram("JovSetupStubClient"), folder + "/JOVClient");
        File(name + "/JOVCConfig.fig", update_test::Config("1.0.0"));
        Dir(name + "/Data");
        for (int i = 0; i < files; ++i) File(name + "/Data/f" + std::to_string(100 + i), Content("old", i));
        standIn_.WriteSettingsFile(folder);
        return folder;
    }
    static std::string Content(const std::string& version, int i) {
        // Large enough that a copy takes a moment.
        return version + std::to_string(i) + std::string(200 * 1024, static_cast<char>('a' + i % 26));
    }
    std::string Package(const std::string& folder, int files) {
        std::vector<archive_test::Item> items{D("Data/"), D("Added/"), F("Added/new.txt", "added in 1.1"),
                                              F("JOVUpdate", "updater 1.1", 0755)};
        for (int i = 0; i < files; ++i) items.push_back(F("Data/f" + std::to_string(100 + i), Content("new", i)));
        if (!Exists(folder + "/tmp")) ::mkdir((folder + "/tmp").c_str(), 0755);
        const std::string path = folder + "/tmp/JOVCUpdate.zip";
        EXPECT_EQ("", update_test::MakeZip(path, items));
        return path;
    }
    static std::vector<std::string> Args(const std::string& package) {
        return {"-UpdateZip", package, "-LocalVersion", "1.0.0", "-UpdateVersion", "1.1.0"};
    }
    static std::string Version(const std::string& folder, const std::string& element = "Version") {
        const std::string config = Read(folder + "/JOVCConfig.fig");
        const std::string start = "<" + element + " Value=\"";
        const size_t at = config.find(start);
        if (at == std::string::npos) return "";
        return config.substr(at + start.size(), config.find('"', at + start.size()) - at - start.size());
    }
    static bool Runnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }
    // The folder without what the updater keeps for itself and the log.
    static std::map<std::string, std::string> Versioned(const std::string& folder) {
        auto files = update_test::Snapshot(folder);
        for (auto it = files.begin(); it != files.end();) {
            const bool skip = it->first.rfind("tmp/", 0) == 0 || it->first == "JOVCConfig.fig";
            it = skip ? files.erase(it) : std::next(it);
        }
        return files;
    }

    // What `after` holds beyond `before` and the package's additions ("+name"),
    // and what it lost ("-name").
    static std::string Difference(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after) {
        static const std::set<std::string> added{"Added/", "Added/new.txt", "JOVUpdateTemp/", "JOVUpdateTemp/JOVUpdate"};
        std::string text;
        for (const auto& [name, content] : after)
            if (!before.count(name) && !added.count(name)) text += " +" + name;
        for (const auto& [name, content] : before)
            if (!after.count(name)) text += " -" + name;
        return text.empty() ? " none" : text;
    }

    jov::testing::OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    std::unique_ptr<setup_test::ClientStarts> starts_;
};

TEST_F(UpdaterProgramTest, EndsTheClientAppliesThePackageAndRestartsIt) {
    const std::string folder = Install("program", 3);
    const std::string package = Package(folder, 3);
    Child client;
    ASSERT_TRUE(client.Start(folder + "/JOVClient", {"--wait"}));
    ASSERT_EQ("--wait", starts_->Next());

    Child updater;
    ASSERT_TRUE(updater.Start(folder + "/JOVUpdate", Args(package)));
    // The running client is ended, then started again once the files are new.
    const int clientStatus = client.Wait();
    EXPECT_TRUE(WIFSIGNALED(clientStatus));
    // The new client's trial start, before the update counts; then the start.
    EXPECT_EQ("-CheckStart", starts_->Next());
    EXPECT_EQ("-R Restart", starts_->Next());
    EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
    EXPECT_TRUE(Boxes().empty()) << "nothing to tell";

    EXPECT_EQ(Content("new", 0), Read(folder + "/Data/f100"));
    EXPECT_EQ(Content("new", 2), Read(folder + "/Data/f102"));
    EXPECT_EQ("added in 1.1", Read(folder + "/Added/new.txt"));
    EXPECT_EQ("updater 1.1", Read(folder + "/JOVUpdateTemp/JOVUpdate"));
    EXPECT_NE("updater 1.1", Read(folder + "/JOVUpdate"));
    EXPECT_FALSE(Exists(folder + "/tmp/VYLUpdate"));
    EXPECT_FALSE(Exists(folder + "/tmp/Back"));
    EXPECT_EQ("1.1.0", Version(folder));

    ASSERT_TRUE(standIn_.WaitForRequests("/client/track.action", 1));
    const auto report = standIn_.RequestsTo("/client/track.action")[0];
    EXPECT_TRUE(report.signatureValid);
    EXPECT_EQ("update", report.Field("type"));
    EXPECT_EQ("1.1.0", report.Field("version"));
}

// A package made on Windows carries no Unix modes, and a careless one says
// 0644 for everything: either way the suite's programs stay runnable, and
// the client the updater starts again does start.
TEST_F(UpdaterProgramTest, TheSuitesProgramsRunAfterAnUpdateWhateverModesThePackageGives) {
    const std::string program = Read(jov::testing::SiblingProgram("JovSetupStubClient"));
    struct Case {
        const char* what;
        bool windows;
        bool newScriptRuns;  // a program the installation did not have
    };
    const Case cases[] = {{"made on Windows", true, true}, {"0644 entries", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Install(c.windows ? "windows" : "unix", 1);
        const std::vector<archive_test::Item> items{
            D("Data/"),         F("Data/f100", Content("new", 0)), F("JOVClient", program),
            F("JOVUpdate", program), D("Added/"),                  F("Added/tool.sh", "#!/bin/sh\nexit 0\n")};
        ::mkdir((folder + "/tmp").c_str(), 0755);
        const std::string package = folder + "/tmp/JOVCUpdate.zip";
        ASSERT_EQ("", c.windows ? archive_test::MakeWindowsZip(package, items) : update_test::MakeZip(package, items));

        Child updater;
        ASSERT_TRUE(updater.Start(folder + "/JOVUpdate", Args(package)));
        EXPECT_EQ("-CheckStart", starts_->Next()) << "the new client's trial";
        EXPECT_EQ("-R Restart", starts_->Next()) << "the new client started";
        EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
        EXPECT_EQ(program, Read(folder + "/JOVClient"));
        EXPECT_TRUE(Runnable(folder + "/JOVClient"));
        EXPECT_TRUE(Runnable(folder + "/JOVUpdateTemp/JOVUpdate")) << "the next updater runs too";
        EXPECT_FALSE(Runnable(folder + "/Data/f100"));
        EXPECT_EQ(c.newScriptRuns, Runnable(folder + "/Added/tool.sh"));
        EXPECT_EQ("1.1.0", Version(folder));
    }
}

// A package the updater refuses leaves the folder whole: the player is told
// why, the client is started again, and the version is remembered so it is
// not fetched again. That includes a package whose new client cannot start:
// its trial fails, and the old version comes back.
TEST_F(UpdaterProgramTest, ARefusedPackageIsToldRestartsTheClientAndIsRemembered) {
    struct Case {
        const char* what;
        std::vector<archive_test::Item> items;  // none: not a zip at all
        std::string told;
    };
    const Case cases[] = {
        {"not a zip", {}, "The update package could not be unpacked."},
        {"a file where the folder has a folder", {F("Data", "a file"), F("JOVClient", "client 1.1")},
         "The update package does not fit this installation."},
        {"a client that cannot start", {F("JOVClient", "not a program at all"), F("Data/f100", Content("new", 0))},
         "Version 1.1.0 could not start on this computer, so the update was undone."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "refused" + std::to_string(n++);
        const std::string folder = Install(name, 2);
        const auto before = Versioned(folder);
        ::mkdir((folder + "/tmp").c_str(), 0755);
        const std::string package = folder + "/tmp/JOVCUpdate.zip";
        if (c.items.empty()) {
            File(name + "/tmp/JOVCUpdate.zip", "not a zip");
        } else {
            ASSERT_EQ("", update_test::MakeZip(package, c.items));
        }
        Child updater;
        ASSERT_TRUE(updater.Start(folder + "/JOVUpdate", Args(package)));
        EXPECT_EQ("-R Restart", starts_->Next()) << "the installed client, started again";
        EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
        EXPECT_EQ(before, Versioned(folder));
        EXPECT_EQ("1.0.0", Version(folder));
        EXPECT_EQ("1.1.0", Version(folder, "RefusedUpdateVersion"));
        EXPECT_EQ("", Version(folder, "PostponedUpdateVersion"));
        EXPECT_FALSE(Exists(folder + "/tmp/VYLUpdate"));
        EXPECT_FALSE(Exists(folder + "/tmp/Back"));
        const auto boxes = Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(0u, boxes[0].rfind("Update Error|" + c.told, 0)) << boxes[0];
        EXPECT_EQ(std::string::npos, boxes[0].find("tried again")) << boxes[0];
    }
}

// A copy that cannot finish (a file of the folder cannot be written): the
// originals come back, "Version" stays, the client is started again as it
// was; the machine was at fault, so the update is tried again at the next
// start (not by the start that follows at once).
TEST_F(UpdaterProgramTest, AFailedCopyRestoresTheOriginalsAndIsTriedAgainLater) {
    const std::string folder = Install("program", 3);
    const std::string package = Package(folder, 3);
    // The last file of the package cannot be replaced.
    ASSERT_TRUE(SetFileAttributesW(W(folder + "/Data/f102").c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = Versioned(folder);
    Child updater;
    ASSERT_TRUE(updater.Start(folder + "/JOVUpdate", Args(package)));
    EXPECT_EQ("-R Restart", starts_->Next());
    EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
    EXPECT_EQ(before, Versioned(folder));
    EXPECT_EQ("1.0.0", Version(folder));
    EXPECT_FALSE(Exists(folder + "/tmp/Back"));
    EXPECT_FALSE(Exists(folder + "/tmp/VYLUpdate"));
    EXPECT_EQ("", Version(folder, "RefusedUpdateVersion"));
    EXPECT_EQ("1.1.0", Version(folder, "PostponedUpdateVersion"));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].find("The update could not be written to the disk.")) << boxes[0];
    EXPECT_NE(std::string::npos, boxes[0].find("The update will be tried again the next time JOV Games starts."))
        << boxes[0];
}

// kill -9 while the new client's trial runs: of the updater (the trial is
// left running, and ends by itself), or of the trial itself. Either way the
// folder ends whole: the old version, told to the player as an interrupted
// check that is tried again later, or restored by the next start.
TEST_F(UpdaterProgramTest, AKillDuringTheTrialStartLeavesTheOldVersionWhole) {
    // The stub client stays in its trial until it is ended.
    jov::testing::ScopedEnv hold("JOV_STUB_CLIENT_HOLD", "-CheckStart");
    for (const bool killUpdater : {true, false}) {
        SCOPED_TRACE(killUpdater ? "the updater is killed" : "the trial is killed");
        const std::string name = killUpdater ? "updater" : "trial";
        const std::string folder = Install(name, 3);
        const auto before = Versioned(folder);
        const std::string package = Package(folder, 3);
        Child updater;
        ASSERT_TRUE(updater.Start(folder + "/JOVUpdate", Args(package)));
        ASSERT_EQ("-CheckStart", starts_->Next());
        if (killUpdater) {
            updater.Kill();
            updater.Wait();
            EXPECT_EQ(1, setup_test::ProcessesUnder(folder, "JOVClient", true)) << "the trial, left alone";
            // The next start of the updater (here with a package it cannot
            // read) puts the old version back first.
            File(name + "/tmp/junk.zip", "not a zip");
            Child again;
            ASSERT_TRUE(again.Start(folder + "/JOVUpdate", Args(folder + "/tmp/junk.zip")));
            EXPECT_EQ("-R Restart", starts_->Next());
            EXPECT_EQ(0, WEXITSTATUS(again.Wait()));
        } else {
            EXPECT_EQ(1, setup_test::ProcessesUnder(folder, "JOVClient", true));
            EXPECT_EQ("-R Restart", starts_->Next());
            EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
            EXPECT_EQ("", Version(folder, "RefusedUpdateVersion"));
            EXPECT_EQ("1.1.0", Version(folder, "PostponedUpdateVersion")) << "a kill says nothing of the package";
            const auto boxes = Boxes();
            ASSERT_EQ(1u, boxes.size());
            EXPECT_NE(std::string::npos, boxes[0].find("The check of the new version did not finish")) << boxes[0];
        }
        Boxes();
        EXPECT_EQ(before, Versioned(folder));
        EXPECT_EQ("1.0.0", Version(folder));
        EXPECT_FALSE(Exists(folder + "/tmp/JOVUpdate.journal"));
        EXPECT_FALSE(Exists(folder + "/tmp/Back"));
    }
}

// SIGKILL at each step of the copy (landing wherever the updater got to
// after it told the step), and every other time also in the next start's
// restore, or past its outcome when there was nothing to restore; the start
// after that (here with a package that cannot even be read) leaves the old
// version or the new one, whole.
TEST_F(UpdaterProgramTest, KilledAtAnyMomentTheNextStartLeavesAWholeFolder) {
    constexpr int kFiles = 8;
    // The steps of the copy: two folders made, the files, the saved
    // version; then the new client's trial start, and the commit (twice, so
    // that a commit is followed by both kinds of next start).
    std::vector<std::string> steps;
    for (int i = 0; i <= kFiles + 4; ++i) steps.push_back("copy " + std::to_string(i));
    for (const char* step : {"check", "commit", "commit"}) steps.push_back(step);
    jov::testing::ScopedEnv trace("JOV_UPDATE_TRACE", "1");
    int old = 0, updated = 0;
    for (size_t round = 0; round < steps.size(); ++round) {
        const bool killRestore = round % 2 == 1;
        const std::string restore = "restore " + std::to_string(round % (kFiles + 1));
        SCOPED_TRACE("killed at " + steps[round] + (killRestore ? ", then at " + restore : ""));
        const std::string name = "program" + std::to_string(round);
        const std::string folder = Install(name, kFiles);
        const auto before = Versioned(folder);
        const std::string package = Package(folder, kFiles);
        {
            Child updater;
            ASSERT_TRUE(updater.Start(folder + "/JOVUpdate", Args(package), true));
            ASSERT_TRUE(updater.ReadUntil(steps[round]));
            updater.Kill();
            updater.Wait();
        }
        File(name + "/tmp/junk.zip", "not a zip");
        if (killRestore) {
            Child again;
            ASSERT_TRUE(again.Start(folder + "/JOVUpdate", Args(folder + "/tmp/junk.zip"), true));
            // Without a journal there is no restore: the kill lands past
            // the outcome (as the refused version is saved, say).
            again.ReadUntil(restore);
            again.Kill();
            again.Wait();
        }
        {
            Child again;
            ASSERT_TRUE(again.Start(folder + "/JOVUpdate", Args(folder + "/tmp/junk.zip"), true));
            std::string outcome;
            ASSERT_TRUE(again.ReadUntil("outcome", &outcome));
            // This start is left to end by itself: it still saves the
            // refused version and starts the client after its outcome, and
            // a kill there would be one more interrupted start.
            EXPECT_EQ(0, WEXITSTATUS(again.Wait()));
        }
        EXPECT_FALSE(Exists(folder + "/tmp/JOVUpdate.journal"));
        EXPECT_TRUE(update_test::Snapshot(folder + "/tmp/Back").empty());
        const auto after = Versioned(folder);
        if (after == before) {
            EXPECT_EQ("1.0.0", Version(folder));
            ++old;
        } else {
            ++updated;
            EXPECT_EQ("1.1.0", Version(folder));
            EXPECT_EQ("added in 1.1", Read(folder + "/Added/new.txt"));
            EXPECT_EQ("updater 1.1", Read(folder + "/JOVUpdateTemp/JOVUpdate"));
            for (int i = 0; i < kFiles; ++i) {
                EXPECT_EQ(Content("new", i), Read(folder + "/Data/f" + std::to_string(100 + i))) << i;
            }
            EXPECT_EQ(before.size() + 4, after.size())
                << "only the new files were added; beyond them:" << Difference(before, after);
        }
    }
    std::printf("killed %zu times: %d old, %d new\n", steps.size(), old, updated);
}

// A save of the configuration cut off by a kill (the updater's own after its
// outcome, or the client's as the update ends it) leaves its temporary file
// beside it; the next start of the updater removes it, whether it updates or
// only recovers for the client. A save whose process runs is under way, and
// its file stays.
TEST_F(UpdaterProgramTest, TheNextStartRemovesWhatASaveCutOffByAKillLeft) {
    // A process that has ended: its id names no process any more.
    Child ended;
    ASSERT_TRUE(ended.Start("/bin/true", {}));
    const pid_t gone = ended.Pid();
    ended.Wait();
    const std::string left = ".JOVCConfig.fig." + std::to_string(gone) + "-0.tmp";
    const std::string underWay = ".JOVCConfig.fig." + std::to_string(::getpid()) + "-0.tmp";
    for (const bool recover : {false, true}) {
        SCOPED_TRACE(recover ? "the client's hand-over" : "an update");
        const std::string name = recover ? "recover" : "update";
        const std::string folder = Install(name, 1);
        const auto before = Versioned(folder);
        Dir(name + "/tmp");
        File(name + "/tmp/junk.zip", "not a zip");
        File(name + "/" + left, Read(folder + "/JOVCConfig.fig"));
        File(name + "/" + underWay, Read(folder + "/JOVCConfig.fig"));
        Child updater;
        ASSERT_TRUE(updater.Start(folder + "/JOVUpdate",
                                  recover ? std::vector<std::string>{"-Recover"} : Args(folder + "/tmp/junk.zip")));
        if (!recover) {
            EXPECT_EQ("-R Restart", starts_->Next());
        }
        EXPECT_EQ(0, WEXITSTATUS(updater.Wait()));
        Boxes();
        EXPECT_FALSE(Exists(folder + "/" + left));
        EXPECT_TRUE(Exists(folder + "/" + underWay));
        std::remove((folder + "/" + underWay).c_str());
        EXPECT_EQ(before, Versioned(folder));
    }
}

}  // namespace
