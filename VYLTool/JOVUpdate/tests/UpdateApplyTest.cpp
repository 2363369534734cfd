// The updater's apply step in a sandbox: unpacking, backup, copy, roll-back,
// the journal of an interrupted update, and its command line and lock.
#include "CUnZipUpdate.h"
#include "CVersionParam.h"
#include "UpdateApp.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

namespace {

using archive_test::D;
using archive_test::F;
using archive_test::L;
using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::Write;
using Outcome = CUnZipUpdate::Outcome;
using Fault = CUnZipUpdate::Fault;

LRESULT CALLBACK Receiver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class UpdateApplyTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Receiver;
        wc.lpszClassName = L"UpdateApplyTestReceiver";
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        // The installed version 1.0.0.
        File("program/JOVCConfig.fig", update_test::Config("1.0.0"));
        File("program/JOVClient", "client 1.0");
        File("program/JOVUpdate", "updater 1.0");
        Dir("program/Skin");
        File("program/Skin/a.xml", "skin a 1.0");
        File("program/Skin/b.xml", "skin b 1.0");
        Dir("program/Users");
        File("program/Users/mine.data", "the user's own");
    }
    void TearDown() override {
        DestroyWindow(window_);
        SandboxTest::TearDown();
    }

    std::wstring Package(const std::vector<archive_test::Item>& items) {
        EXPECT_EQ("", update_test::MakeZip(P("package.zip"), items));
        return W(P("package.zip"));
    }
    // The usual package: a changed file, a new file in a new folder, a new updater.
    std::wstring GoodPackage() {
        return Package({F("JOVClient", "client 1.1", 0755), D("Skin/"), F("Skin/a.xml", "skin a 1.1"),
                        F("Skin/b.xml", "skin b 1.1"), D("Games/"), F("Games/new.dll", "new in 1.1"),
                        F("JOVUpdate", "updater 1.1", 0755)});
    }

    // Applies and collects the posted messages as "number:wParam" texts.
    Outcome Apply(CUnZipUpdate& update, std::vector<std::string>* seen = nullptr) {
        const Outcome outcome = update.StartUpdate();
        MSG msg;
        while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
            if (seen && msg.message != WM_UPDATE_STEP && msg.message != WM_ROLLBACK_STEP) {
                seen->push_back(std::to_string(msg.message) + ":" + std::to_string(msg.wParam));
            }
        }
        return outcome;
    }
    // The new version's trial start passes unless a test says otherwise
    // (the folder's "JOVClient" here is text).
    CUnZipUpdate Updater(const std::wstring& package) {
        CUnZipUpdate update(window_, package, W(P("program")), L"1.1.0");
        update.trialStart = [](std::string&, Fault&) { return true; };
        return update;
    }
    // What "number:wParam" a failure posts.
    static std::string Posted(UINT message, Fault fault) {
        return std::to_string(message) + ":" + std::to_string(static_cast<WPARAM>(fault));
    }
    // The working folders the update made are gone (what it unpacked and
    // backed up); "tmp/" too when it holds nothing else.
    bool NoWorkLeft() const {
        return !Exists(P("program/tmp/VYLUpdate")) && !Exists(P("program/tmp/Back")) &&
               !Exists(P("program/tmp/JOVUpdate.journal"));
    }
    std::string Version() {
        const std::string config = Read(P("program/JOVCConfig.fig"));
        const size_t at = config.find("<Version Value=\"");
        return at == std::string::npos ? "" : config.substr(at + 16, config.find('"', at + 16) - at - 16);
    }

    HWND window_ = nullptr;
};

TEST_F(UpdateApplyTest, ReplacesAddsAndPutsTheNewUpdaterAside) {
    Dir("program/JOVUpdateTemp");
    File("program/JOVUpdateTemp/JOVUpdate", "stale updater");
    std::vector<std::string> seen;
    CUnZipUpdate update = Updater(GoodPackage());
    ASSERT_EQ(Outcome::Updated, Apply(update, &seen));

    EXPECT_EQ("client 1.1", Read(P("program/JOVClient")));
    EXPECT_EQ("skin a 1.1", Read(P("program/Skin/a.xml")));
    EXPECT_EQ("new in 1.1", Read(P("program/Games/new.dll")));
    // The running updater stays; the new one waits beside, the stale one replaced.
    EXPECT_EQ("updater 1.0", Read(P("program/JOVUpdate")));
    EXPECT_EQ("updater 1.1", Read(P("program/JOVUpdateTemp/JOVUpdate")));
    EXPECT_EQ("the user's own", Read(P("program/Users/mine.data")));
    EXPECT_EQ("1.1.0", Version());
    EXPECT_FALSE(Exists(P("program/tmp/VYLUpdate")));
    EXPECT_FALSE(Exists(P("program/tmp/Back")));
    EXPECT_FALSE(Exists(P("program/tmp/JOVUpdate.journal")));
    // 7 entries: the range is 5 x 7; then the end.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::to_string(WM_UPDATE_RANGE) + ":35", seen.front());
    EXPECT_EQ(std::to_string(WM_UPDATE_SUCCESS) + ":0", seen.back());
}

// Packages that cannot be applied leave the program folder as it was.
TEST_F(UpdateApplyTest, RefusedPackagesChangeNothing) {
    struct Case {
        const char* what;
        std::vector<archive_test::Item> items;
        bool junk;
        Outcome outcome;
    };
    const Case cases[] = {
        {"an entry leading out of the folder", {F("JOVClient", "x"), F("../../escaped", "x")}, false,
         Outcome::UnzipFailed},
        {"not an archive", {}, true, Outcome::UnzipFailed},
        {"a file where the folder has a folder", {F("Skin", "a file")}, false, Outcome::BackupFailed},
        {"a folder below a file of the folder", {D("JOVClient/"), F("JOVClient/x", "x")}, false,
         Outcome::BackupFailed},
        // A link of the folder is never followed out of it, however deep below
        // it the package's file would land.
        {"a file below a link of the folder", {F("Linked/x.dll", "x")}, false, Outcome::BackupFailed},
        {"a file two folders below a link", {F("Linked/sub/x.dll", "x")}, false, Outcome::BackupFailed},
        {"a file three folders below a link", {F("Linked/sub/deeper/x.dll", "x")}, false, Outcome::BackupFailed},
        // Links of the package that lead out of the folder.
        {"a link climbing out", {L("Skin/up", "../../outside")}, false, Outcome::UnzipFailed},
        {"an absolute link", {L("hosts", "/etc/hosts")}, false, Outcome::UnzipFailed},
        {"a link through a link of the folder", {L("theirs", "Linked/sub/theirs.dll")}, false, Outcome::BackupFailed},
        {"a link to a link of the folder", {L("theirs", "Linked")}, false, Outcome::BackupFailed},
    };
    Dir("outside");
    Dir("outside/sub");
    File("outside/sub/theirs.dll", "not the updater's");
    Link(P("outside"), "program/Linked");
    const auto outside = update_test::Snapshot(P("outside"));
    const auto before = update_test::Snapshot(P("program"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring package;
        if (c.junk) {
            File("junk.zip", "this is no zip");
            package = W(P("junk.zip"));
        } else {
            package = Package(c.items);
        }
        CUnZipUpdate update = Updater(package);
        std::vector<std::string> seen;
        EXPECT_EQ(c.outcome, Apply(update, &seen));
        const UINT expected = c.outcome == Outcome::UnzipFailed ? WM_UNZIP_FAILED : WM_BACKUP_FAILED;
        ASSERT_FALSE(seen.empty());
        // The package's own fault: fetching it again would not help.
        EXPECT_EQ(Posted(expected, Fault::Package), seen.back()) << update.FailureText();
        EXPECT_TRUE(NoWorkLeft());
        EXPECT_EQ(before, update_test::Snapshot(P("program")));
        EXPECT_EQ(outside, update_test::Snapshot(P("outside")));
        jov::testing::RemoveTree(P("program/tmp"));
    }
    EXPECT_FALSE(Exists(P("escaped")));
}

// A copy that fails half-way: every replaced file is put back, the files and
// folders the update added are gone, "Version" is unchanged.
TEST_F(UpdateApplyTest, AFailedCopyRestoresTheOldVersion) {
    const auto before = update_test::Snapshot(P("program"));
    CUnZipUpdate update = Updater(GoodPackage());
    int copies = 0;
    update.beforeCopy = [&](const std::wstring&) { return ++copies < 4; };
    std::vector<std::string> seen;
    ASSERT_EQ(Outcome::RolledBack, Apply(update, &seen));
    EXPECT_EQ(4, copies);
    EXPECT_EQ(before, update_test::Snapshot(P("program")));
    EXPECT_EQ("1.0.0", Version());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Posted(WM_ROLLBACK_FINISH, Fault::Local), seen.back());
}

// A file the user cannot write stops the copy; the roll-back does not need
// to write it (it never changed).
TEST_F(UpdateApplyTest, AReadOnlyFileOfTheFolderRollsBack) {
    ASSERT_TRUE(SetFileAttributesW(W(P("program/Skin/b.xml")).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = update_test::Snapshot(P("program"));
    CUnZipUpdate update = Updater(GoodPackage());
    ASSERT_EQ(Outcome::RolledBack, Apply(update));
    EXPECT_EQ(before, update_test::WithoutWork(update_test::Snapshot(P("program"))));
}

// Links of the package that stay inside the folder land as links, where they
// point from their own place (a versioned library's name, a file one folder
// up, the updater's own name moved aside with it).
TEST_F(UpdateApplyTest, LinksThatStayInsideTheFolderArePlacedAsLinks) {
    CUnZipUpdate update = Updater(Package({D("lib/"), F("lib/libgame.so.1", "library 1", 0755),
                                           L("lib/libgame.so", "libgame.so.1"), L("Skin/current.xml", "a.xml"),
                                           L("Skin/client", "../JOVClient"), F("Skin/a.xml", "skin a 1.1")}));
    ASSERT_EQ(Outcome::Updated, Apply(update)) << update.FailureText();
    EXPECT_EQ("-> libgame.so.1", update_test::Snapshot(P("program/lib"))["libgame.so"]);
    EXPECT_EQ("library 1", Read(P("program/lib/libgame.so")));
    EXPECT_EQ("skin a 1.1", Read(P("program/Skin/current.xml")));
    EXPECT_EQ("client 1.0", Read(P("program/Skin/client")));
    EXPECT_EQ("1.1.0", Version());
    EXPECT_TRUE(NoWorkLeft());
}

// The new version has to start before the update counts: the trial runs with
// every new file in place and the journal still there, and when it fails the
// old version comes back, whole, whoever was at fault.
TEST_F(UpdateApplyTest, AVersionThatDoesNotStartIsRolledBack) {
    const auto before = update_test::Snapshot(P("program"));
    struct Case {
        const char* what;
        Fault fault;
    };
    for (const Case& c : {Case{"its libraries do not load", Fault::Package}, Case{"its check was killed", Fault::Local}}) {
        SCOPED_TRACE(c.what);
        CUnZipUpdate update = Updater(GoodPackage());
        int trials = 0;
        update.trialStart = [&](std::string& why, Fault& fault) {
            ++trials;
            EXPECT_EQ("client 1.1", Read(P("program/JOVClient")));
            EXPECT_EQ("new in 1.1", Read(P("program/Games/new.dll")));
            EXPECT_EQ("1.1.0", Version());
            EXPECT_TRUE(Exists(P("program/tmp/JOVUpdate.journal")));
            why = c.what;
            fault = c.fault;
            return false;
        };
        std::vector<std::string> seen;
        EXPECT_EQ(Outcome::StartFailed, Apply(update, &seen));
        EXPECT_EQ(1, trials);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(Posted(WM_UPDATE_START_FAILED, c.fault), seen.back());
        EXPECT_NE(std::string::npos, update.FailureText().find(c.what));
        EXPECT_EQ(before, update_test::Snapshot(P("program")));
    }
    // The trial that passes is the last step before the update counts.
    CUnZipUpdate update = Updater(GoodPackage());
    bool journalAtTrial = false;
    update.trialStart = [&](std::string&, Fault&) { return journalAtTrial = Exists(P("program/tmp/JOVUpdate.journal")); };
    EXPECT_EQ(Outcome::Updated, Apply(update));
    EXPECT_TRUE(journalAtTrial);
    EXPECT_EQ("client 1.1", Read(P("program/JOVClient")));
}

// No room on the disk, for the unpacked package or for the backup: the
// machine's fault, told as such; what was unpacked and backed up goes, and
// the folder is as it was.
TEST_F(UpdateApplyTest, NoRoomForTheUpdateIsTheMachinesFaultAndLeavesNothingBehind) {
    const std::string big(200 * 1024, 'b');
    File("program/Skin/big.dat", big);
    const auto before = update_test::Snapshot(P("program"));
    struct Case {
        const char* what;
        std::vector<archive_test::Item> items;
        Outcome outcome;
        UINT message;
    };
    const Case cases[] = {
        {"the unpacked package", {F("JOVClient", "client 1.1"), F("Skin/huge.dat", big)}, Outcome::UnzipFailed,
         WM_UNZIP_FAILED},
        {"the backup of a replaced file", {F("JOVClient", "client 1.1"), F("Skin/big.dat", "small now")},
         Outcome::BackupFailed, WM_BACKUP_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUnZipUpdate update = Updater(Package(c.items));
        std::vector<std::string> seen;
        {
            update_test::FileSizeLimit full(64 * 1024);
            EXPECT_EQ(c.outcome, Apply(update, &seen)) << update.FailureText();
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(Posted(c.message, Fault::DiskFull), seen.back()) << update.FailureText();
        EXPECT_TRUE(NoWorkLeft());
        EXPECT_EQ(before, update_test::Snapshot(P("program")));
    }
}

// An update cut off before its journal changed nothing, but left what it had
// unpacked or backed up: the recovery removes that (and the working folder
// when nothing else is kept there), and needs no journal to do so.
TEST_F(UpdateApplyTest, TheRecoveryRemovesWhatAnUpdateCutOffBeforeItsJournalLeft) {
    for (bool packageKept : {false, true}) {
        SCOPED_TRACE(packageKept ? "the package is kept in tmp/" : "tmp/ holds nothing else");
        Dir("program/tmp");
        Dir("program/tmp/VYLUpdate");
        Dir("program/tmp/VYLUpdate/Skin");
        File("program/tmp/VYLUpdate/Skin/a.xml", "skin a 1.1");
        Dir("program/tmp/Back");
        File("program/tmp/Back/JOVClient", "client 1.0");
        if (packageKept) File("program/tmp/JOVCUpdate.zip", "zip");
        CUnZipUpdate recovery(nullptr, L"", W(P("program")), L"");
        EXPECT_TRUE(recovery.RecoverLeftover());
        EXPECT_TRUE(NoWorkLeft());
        EXPECT_EQ(packageKept, Exists(P("program/tmp"))) << "an empty working folder goes";
        EXPECT_EQ("client 1.0", Read(P("program/JOVClient")));
        jov::testing::RemoveTree(P("program/tmp"));
    }
}

// When the backup cannot be put back, it is kept with the journal (the only
// good copy), the window hears of it, and the next start finishes the job.
TEST_F(UpdateApplyTest, AFailedRollBackKeepsTheBackupForTheNextStart) {
    const auto before = update_test::Snapshot(P("program"));
    {
        CUnZipUpdate update = Updater(GoodPackage());
        int copies = 0;
        update.beforeCopy = [&](const std::wstring&) {
            if (++copies < 5) return true;
            // A file already replaced can no longer be written: its old
            // version cannot go back now.
            SetFileAttributesW(W(P("program/JOVClient")).c_str(), FILE_ATTRIBUTE_READONLY);
            return false;
        };
        std::vector<std::string> seen;
        ASSERT_EQ(Outcome::RollbackFailed, Apply(update, &seen));
        EXPECT_EQ(std::to_string(WM_ROLLBACK_FAILED) + ":0", seen.back());
        EXPECT_EQ("client 1.0", Read(P("program/tmp/Back/JOVClient")));
        EXPECT_EQ("client 1.1", Read(P("program/JOVClient")));
        EXPECT_TRUE(Exists(P("program/tmp/JOVUpdate.journal")));
        EXPECT_EQ("1.0.0", Version());
    }
    SetFileAttributesW(W(P("program/JOVClient")).c_str(), FILE_ATTRIBUTE_NORMAL);
    // A package that cannot even be unpacked: the leftover goes back first.
    File("junk.zip", "no zip");
    CUnZipUpdate again = Updater(W(P("junk.zip")));
    EXPECT_EQ(Outcome::UnzipFailed, Apply(again));
    EXPECT_EQ(before, update_test::WithoutWork(update_test::Snapshot(P("program"))));
    EXPECT_FALSE(Exists(P("program/tmp/JOVUpdate.journal")));
    EXPECT_TRUE(update_test::Snapshot(P("program/tmp/Back")).empty());
}

// The journal is read with suspicion: a path out of the folder stops the
// recovery before anything is touched.
TEST_F(UpdateApplyTest, AJournalNamingPathsOutsideIsRefused) {
    Dir("program/tmp");
    File("outside.txt", "not the updater's");
    for (const char* line : {"A\t../outside.txt", "B\t/etc/hostname", "A\tSkin/../../outside.txt"}) {
        SCOPED_TRACE(line);
        Write(P("program/tmp/JOVUpdate.journal"), std::string("JOVUpdate journal 1\n") + line + "\nend\n");
        CUnZipUpdate update = Updater(GoodPackage());
        EXPECT_EQ(Outcome::RollbackFailed, Apply(update));
        EXPECT_EQ("not the updater's", Read(P("outside.txt")));
        EXPECT_EQ("client 1.0", Read(P("program/JOVClient")));
    }
}

TEST_F(UpdateApplyTest, CommandLines) {
    const std::string package = P("with space/JOVCUpdate.zip");
    Dir("with space");
    Write(package, "zip");
    const std::string q = "\"" + package + "\"";
    struct Case {
        std::string line;
        bool accepted;
    };
    const Case cases[] = {
        {"-UpdateZip " + q + " -LocalVersion 1.0.0 -UpdateVersion 1.1.0", true},
        {"/updatezip " + q + " /LOCALVERSION 1.0.0 -updateVersion 1.1.0 -Other x", true},
        {"-UpdateZip " + q + " -UpdateVersion 1.1.0", false},              // no local version
        {"-UpdateZip \"" + P("with space") + "\" -LocalVersion 1 -UpdateVersion 2", false},  // a folder
        {"-UpdateZip " + package + " -LocalVersion 1 -UpdateVersion 2", false},  // unquoted: cut at the blank
        {"-UpdateZip " + q + " -LocalVersion 1 -UpdateVersion", false},    // a switch without value
    };
    for (const Case& c : cases) {
        CVersionParam params;
        EXPECT_EQ(c.accepted, params.Parse(std::filesystem::path(c.line).wstring())) << c.line;
        if (c.accepted) {
            EXPECT_EQ(std::filesystem::path(package).wstring(), params.packagePath);
            EXPECT_EQ(L"1.1.0", params.updateVersion);
        }
    }
}

// Two updaters never work on one folder; the lock of a folder says nothing
// about another.
TEST(UpdateLockTest, OneHolderPerFolder) {
    jovupdate::UpdateLock first(L"/sandbox/a/");
    ASSERT_TRUE(first.Held());
    bool second = true, other = false;
    std::thread([&] {
        jovupdate::UpdateLock again(L"/sandbox/a/");
        jovupdate::UpdateLock elsewhere(L"/sandbox/b/");
        second = again.Held();
        other = elsewhere.Held();
    }).join();
    EXPECT_FALSE(second);
    EXPECT_TRUE(other);
}

}  // namespace
