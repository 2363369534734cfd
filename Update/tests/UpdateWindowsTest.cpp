// The update windows driven as a user would, against the stand-in: the
// start-up guidance window on each road, the manual check's prompt, the
// progress and finish windows, and the immediate restart.
#include "CMessageBoxFacade.h"
#include "CNetWorkManager.h"
#include "CUserOperateLogFacade.h"
#include "LogServerSink.h"
#include "ModalDriver.h"
#include "UpdateMessages.h"
#include "UpdateTestSupport.h"
#include "UpdateWindows.h"

#include <UIlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace DuiLib;
using Auto = CUIAutomation;
using jov::testing::OperatorStandIn;
using jov::testing::ShowModalAndDrive;
using update_test::MessageSink;
using update_test::StubUpdater;
using update_test::W;
using Answer = OperatorStandIn::VersionAnswer;

namespace {

// A driver thread posts this to the sink's window when its work on the windows is over, which ends
// the RunUntil of the test's thread.
constexpr UINT kDriverDone = WM_USER + 1;

// Reads the control's state on its window's thread until `ready` holds
// (false after 10 s): the windows change on their own thread as messages come.
bool WaitForState(HWND window, const wchar_t* name, const std::function<bool(const Auto::ControlState&)>& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // A window that has closed can never reach the state, so the wait ends at once instead of
        // running out the ten seconds.
        if (!IsWindow(window)) return false;
        if (ready(Auto::GetState(window, name))) return true;
        std::this_thread::yield();
    }
    return false;
}

// The colour is read through the window's paint manager inside Auto::Run and handed back through a
// captured local. `name` must belong to a label in that window, because the result of the lookup
// is used without a check.
DWORD LabelColour(HWND window, const wchar_t* name) {
    DWORD colour = 0;
    Auto::Run(window, [&](CPaintManagerUI& pm) {
        auto* label = static_cast<CLabelUI*>(pm.FindControl(name)->GetInterface(_T("Label")));
        colour = label->GetTextColor();
        return true;
    });
    return colour;
}

class UpdateWindows : public update_test::UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // The paint manager's resource settings are static and would carry over from an earlier
        // test, so they are ended before the skin folder is set.
        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        const std::string english = jov::testing::Read(SKIN_SOURCE_DIR "/Language/lan_en.xml");
        // The text map belongs to a singleton. It is emptied before loading because the tests
        // compare the window texts with exact English strings.
        CResourceManager::GetInstance().ResetTextMap();
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguageFromMemory(english.data(), english.size(), L"en"));
        stub = std::make_unique<StubUpdater>(P("program/"));
        // The size matters: tests that download compare the saved file with these 3000 bytes to
        // see that all of it arrived.
        standIn.ServePackage(OperatorStandIn::kPackagePath, std::string(3000, 'p'));
    }

    // The start-up: the guidance window, modal; `drive` acts on it.
    void StartUp(const std::function<void(HWND)>& drive) {
        // The first function opens the window and blocks in it, the second acts on it meanwhile.
        // With no `drive` nobody clicks, so the call can return only if the window closes by
        // itself.
        ShowModalAndDrive(
            L"CUpdateGuidanceWindow", [&] { facade.CreateUpdateGuidanceWindow(nullptr); },
            [&] {
                if (!drive) return;
                HWND window = Auto::FindTopWindow(L"CUpdateGuidanceWindow", nullptr);
                // A failed ASSERT returns from this lambda only, not from the test, so the lines
                // after StartUp still run.
                ASSERT_NE(nullptr, window);
                drive(window);
            });
    }
    // Runs this thread's loop while `drive` acts on windows; ends when the
    // driver is done (or the loop meets the quit message).
    void RunWhile(const std::function<void()>& drive) {
        std::thread driver([&] {
            drive();
            // Posted even when an ASSERT inside `drive` gave up early, since that leaves `drive`
            // alone. Without the message the loop below would go on waiting.
            PostMessageW(sink.Handle(), kDriverDone, 0, 0);
        });
        // The loop has to run before the join: the windows live on this thread, and the driver's
        // clicks are answered only while it handles messages. Joining first would leave both
        // threads waiting for each other.
        sink.RunUntil({kDriverDone});
        driver.join();
    }

    MessageSink sink;
    std::unique_ptr<StubUpdater> stub;
};

TEST_F(UpdateWindows, StartUpGoesOnWhenNoNewerVersionExists) {
    // A reply that names the installed version and a server error that carries a message both
    // count as an answer, so the start goes on. The next test has the cases without a usable
    // answer, which end it.
    for (Answer answer : {Answer{Answer::Kind::EchoVersion}, Answer{Answer::Kind::Error, "", "", 500, "busy"}}) {
        standIn.SetVersionAnswer(answer);
        StartUp(nullptr);  // the window closes by itself
        EXPECT_TRUE(facade.GetUpdateResult());
    }
    // One request for each of the two passes, so the error reply did not lead to a second try.
    EXPECT_EQ(2u, standIn.RequestsTo(OperatorStandIn::kVersionPath).size());
}

TEST_F(UpdateWindows, AFailedStartUpCheckShowsTheFailureUntilClosedAndEndsTheStart) {
    struct Case {
        const char* name;
        Answer answer;
        bool serverGone;
    };
    const Case cases[] = {
        {"empty reply", {Answer::Kind::Empty}, false},
        {"hanging server", {Answer::Kind::Hang}, false},
        {"no server", {}, true},  // last: the server stops here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hangs = c.answer.kind == Answer::Kind::Hang;
        // Long enough to look at the window while the server holds the check.
        facade.SetCheckTimeout(hangs ? 3000 : 300);
        // Set to true before each case, so that the false expected at the end must come from this
        // run and not from the case before.
        facade.SetUpdateResult(true);
        standIn.SetVersionAnswer(c.answer);
        if (c.serverGone) standIn.Stop();
        StartUp([&](HWND window) {
            if (hangs) {
                // Once the server holds the request the check is surely under way, so the look at
                // the checking state below does not come too early.
                ASSERT_TRUE(standIn.WaitForHeld(1));
                EXPECT_FALSE(Auto::GetState(window, L"closebtn").visible) << "hidden while checking";
                EXPECT_EQ(L"Checking for new versions...", Auto::GetState(window, L"checkupdatelb").text);
            }
            // The close button appears when the check has failed, which makes it the sign that the
            // text and colour below can be read.
            ASSERT_TRUE(WaitForState(window, L"closebtn", [](const auto& s) { return s.visible; }));
            EXPECT_EQ(L"Check for updates failed!", Auto::GetState(window, L"checkupdatelb").text);
            EXPECT_EQ(kUpdateFailureColour, LabelColour(window, L"checkupdatelb"));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"closebtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(window));
        });
        // Read after StartUp has returned, that is, after the window was closed.
        EXPECT_FALSE(facade.GetUpdateResult());
    }
}

// Follows a newer version through the whole start-up: check, download, then the updater's command
// line. The server says "v1.0.4" and the updater is given "1.0.4", next to the installed 1.0.3.2.
TEST_F(UpdateWindows, ANewerVersionAtStartUpIsDownloadedAndHandedToTheUpdater) {
    stub->Install(P("program/"));
    standIn.SetVersionAnswer({Answer::Kind::Version, "v1.0.4"});
    StartUp(nullptr);  // downloads, closes and starts the updater by itself
    EXPECT_TRUE(facade.GetUpdateResult()) << "the start goes on to the login window";
    // The arguments can be read only once the stub has run, hence the wait before them.
    ASSERT_TRUE(stub->WaitStarted());
    EXPECT_EQ((std::vector<std::string>{"-UpdateZip", P("program/tmp/JOVCUpdate.zip"), "-LocalVersion", "1.0.3.2",
                                        "-UpdateVersion", "1.0.4"}),
              stub->Arguments());
    EXPECT_EQ(3000u, std::filesystem::file_size(PackageFile()));
}

// The version the updater refused last time: the start goes on with the
// installed one, nothing is fetched or handed over.
TEST_F(UpdateWindows, AVersionTheUpdaterRefusedIsNotFetchedAtStartUp) {
    // The updater is in place, so if it does not start, the refusal is the reason and not a
    // missing program.
    stub->Install(P("program/"));
    // Saved without the "v" that the server sends, so the two match only after the reply's prefix
    // is gone.
    ASSERT_TRUE(CVYLConfig().SaveConfig(L"RefusedUpdateVersion", L"1.0.4"));
    standIn.SetVersionAnswer({Answer::Kind::Version, "v1.0.4"});
    StartUp(nullptr);  // the window closes by itself
    EXPECT_TRUE(facade.GetUpdateResult());
    EXPECT_TRUE(standIn.RequestsTo(OperatorStandIn::kPackagePath).empty());
    EXPECT_FALSE(jov::testing::Exists(PackageFile()));
    EXPECT_FALSE(stub->Started());
}

TEST_F(UpdateWindows, AFailedStartUpDownloadShowsItAndTheStartGoesOn) {
    stub->Install(P("program/"));
    standIn.SetVersionAnswer({Answer::Kind::Version, "1.0.4"});
    // The 404 still has a body, which must not be taken for a package.
    standIn.ServePackage(OperatorStandIn::kPackagePath, "<html>gone</html>", OperatorStandIn::PackageMode::NotFound);
    StartUp([&](HWND window) {
        ASSERT_TRUE(WaitForState(window, L"closebtn", [](const auto& s) { return s.visible; }));
        // Tab pages count from zero, so 1 is the second page; the failure is shown on the download
        // label and not on the label of the check.
        EXPECT_EQ(1, Auto::GetState(window, L"guidancetab").curSel);
        EXPECT_EQ(L"Downloading the update failed!", Auto::GetState(window, L"downloadlb").text);
        EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"closebtn"));
        EXPECT_TRUE(Auto::WaitForWindowGone(window));
    });
    // A failed download lets the client start with the version it has, unlike a failed check,
    // which leaves this false.
    EXPECT_TRUE(facade.GetUpdateResult());
    EXPECT_FALSE(stub->Started());
}

TEST_F(UpdateWindows, AManualCheckShowsTheResultAndOpensOnlyOnePrompt) {
    // Style 2 reports the result even when there is nothing to update. Style 1, at the end of this
    // test, stays silent for the installed version.
    facade.SetUpdateStyle(2);
    // Up to date: the smile, the text and OK.
    StoreReply(L"1.0.3.2");
    ShowModalAndDrive(
        L"CUpdatePromptWindow", [&] { facade.StartUpdateWindow(nullptr); },
        [&] {
            HWND prompt = Auto::FindTopWindow(L"CUpdatePromptWindow", nullptr);
            ASSERT_NE(nullptr, prompt);
            EXPECT_EQ(L"You have the latest version.", Auto::GetState(prompt, L"showinfolb").text);
            EXPECT_EQ(L"Current version 1.0.3.2", Auto::GetState(prompt, L"versionlb").text);
            EXPECT_TRUE(Auto::GetState(prompt, L"okbtn").visible);
            EXPECT_FALSE(Auto::GetState(prompt, L"updatebtn").visible);
            // A second manual check while it is open opens nothing (it would block here).
            EXPECT_EQ(Auto::Result::Done, Auto::Run(prompt, [&](CPaintManagerUI&) {
                          facade.StartUpdateWindow(nullptr);
                          return true;
                      }));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(prompt, L"okbtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(prompt));
        });

    // A failed check: the server's text, no button.
    CCheckUpdateParams failed;
    // Only the message is set. m_bSuccess keeps its default of false, and that makes this reply a
    // failed check.
    failed.m_strMessage = L"server busy";
    facade.SetUpdateParams(failed);
    ShowModalAndDrive(
        L"CUpdatePromptWindow", [&] { facade.StartUpdateWindow(nullptr); },
        [&] {
            HWND prompt = Auto::FindTopWindow(L"CUpdatePromptWindow", nullptr);
            ASSERT_NE(nullptr, prompt);
            EXPECT_EQ(L"server busy", Auto::GetState(prompt, L"showinfolb").text);
            EXPECT_FALSE(Auto::GetState(prompt, L"okbtn").visible);
            EXPECT_FALSE(Auto::GetState(prompt, L"updatebtn").visible);
            // Neither button is shown for a failure, so the title's close button is the way out.
            EXPECT_EQ(Auto::Result::Done, Auto::Click(prompt, L"closebtn"));
        });

    // Prompt style with the installed version: no window at all.
    facade.SetUpdateStyle(1);
    StoreReply(L"1.0.3.2");
    // No driver runs here. A prompt would be modal and nobody would close it, so the plain return
    // of this call is the check.
    facade.StartUpdateWindow(nullptr);
}

TEST_F(UpdateWindows, AManualUpdateDownloadsWithProgressAndLaterUpdatesAtExit) {
    stub->Install(P("program/"));
    facade.SetUpdateStyle(2);
    StoreReply(L"1.0.4");
    // The prompt is modal inside StartUpdateWindow; the finish window is
    // modeless and outlives it, so this thread's loop runs on afterwards.
    std::thread driver([&] {
        HWND prompt = Auto::FindTopWindow(L"CUpdatePromptWindow", nullptr);
        ASSERT_NE(nullptr, prompt);
        EXPECT_EQ(L"The latest version 1.0.4", Auto::GetState(prompt, L"showinfolb").text);
        // The click opens the progress window, which is modal as well, so the result is
        // ModalRunning and not Done. The driver goes on while that window is open.
        EXPECT_EQ(Auto::Result::ModalRunning, Auto::Click(prompt, L"updatebtn"));
        // The download is quick: the progress window gives way to the finish window.
        HWND finish = Auto::FindTopWindow(L"CUpdateFinishWindow", nullptr);
        ASSERT_NE(nullptr, finish);
        EXPECT_TRUE(Auto::WaitForWindowGone(prompt)) << "the prompt closes behind the progress window";
        EXPECT_EQ(L"The new version 1.0.4 download is complete. You need to restart for the changes to take effect "
                  L"after the installation.",
                  Auto::GetState(finish, L"updateedit").text);
        // "Later" only closes the window; the update stays pending, as the checks after the join
        // show.
        EXPECT_EQ(Auto::Result::Done, Auto::Click(finish, L"laterrestartbtn"));
        EXPECT_TRUE(Auto::WaitForWindowGone(finish));
        PostMessageW(sink.Handle(), kDriverDone, 0, 0);
    });
    // Returns when the prompt has closed. The loop after it keeps the finish window answering
    // until the driver reports that it is done.
    facade.StartUpdateWindow(nullptr);
    sink.RunUntil({kDriverDone});
    driver.join();
    EXPECT_EQ(3000u, std::filesystem::file_size(PackageFile()));
    EXPECT_TRUE(facade.GetUpdateState());
    EXPECT_FALSE(stub->Started()) << "not before the client ends";
    // Releasing the facade stands for the client's exit, and this is where the pending update
    // starts the updater.
    facade.Release();
    ASSERT_TRUE(stub->WaitStarted());
    EXPECT_EQ("1.0.4", stub->Arguments().back());
}

TEST_F(UpdateWindows, RestartNowQuitsOnlyWhenTheUpdaterStarted) {
    StoreReply(L"1.0.4");
    // No updater: the window stays, the client goes on.
    std::filesystem::create_directories(P("program/tmp"));
    // No download runs in this test, so the package that one would have left is written by hand.
    jov::testing::Write(PackageFile(), "package");
    // The failure box is opened through the registry, so a message box facade has to be registered
    // before the click. It is a local object, and the registry's entry is cleared at the end of
    // the test.
    CMessageBoxFacade boxes(&registry);
    registry.Set(&boxes);
    facade.CreateDownSuccessWindow(nullptr);
    RunWhile([&] {
        HWND finish = Auto::FindTopWindow(L"CUpdateFinishWindow", nullptr);
        ASSERT_NE(nullptr, finish);
        // The click opens the failure box modal to the finish window; the
        // click returns once the box is answered.
        std::thread restart([&] { Auto::Click(finish, L"immediaterestartbtn"); });
        HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
        EXPECT_NE(nullptr, box);
        // An `if` and not an ASSERT: returning here would destroy `restart` while it is still
        // joinable, and that ends the whole process.
        if (box != nullptr) {
            EXPECT_EQ(finish, GetWindow(box, GW_OWNER));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"oktwobtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
        }
        // The click has returned after this, so the checks below see what the finish window did
        // once the box was answered.
        restart.join();
        EXPECT_TRUE(IsWindow(finish));
        EXPECT_EQ(Auto::Result::Done, Auto::Click(finish, L"closebtn"));
        EXPECT_TRUE(Auto::WaitForWindowGone(finish));
    });
    EXPECT_FALSE(sink.SawQuit());
    EXPECT_FALSE(stub->Started());

    // With the updater: it starts, the window closes and the loop ends.
    stub->Install(P("program/"));
    facade.CreateDownSuccessWindow(nullptr);
    std::thread driver([&] {
        HWND finish = Auto::FindTopWindow(L"CUpdateFinishWindow", nullptr);
        ASSERT_NE(nullptr, finish);
        // The result is not checked, because this click closes the very window it was sent to.
        Auto::Click(finish, L"immediaterestartbtn");
    });
    // With no message numbers to wait for, the loop ends on the quit message, which the successful
    // restart has to post.
    sink.RunUntil({});
    driver.join();
    EXPECT_TRUE(sink.SawQuit());
    ASSERT_TRUE(stub->WaitStarted());
    EXPECT_EQ("-UpdateZip", stub->Arguments().front());
    registry.Clear<CMessageBoxFacade>();
}

// The progress window on its own: bar and percentage from the messages, and
// the operation log's entries for a download that starts and then fails.
TEST_F(UpdateWindows, ProgressShowsKilobytesAndPercentAndTheLogTellsStartAndFailure) {
    jov::testing::LogServerSink logServer;
    // Started before the config file is written, because the file needs its port number.
    logServer.Start();
    File("program/JOVCConfig.fig", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n"
                                   "\t<Version Value=\"1.0.3.2\" />\r\n\t<LastLoginUser Value=\"\" />\r\n"
                                   "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"" + std::to_string(logServer.Port()) +
                                   "\" />\r\n\t<ToolTip Value=\"14\" />\r\n</VYLSystem>\r\n");
    CNetWorkManager network{60000, 3000, 3000};
    ASSERT_EQ(1, network.Initialize());
    registry.Set(&network);
    CUserOperateLogFacade operateLog(&registry);
    ASSERT_EQ(1, operateLog.Initialize());
    registry.Set(&operateLog);
    // The real download fails, so afterwards the bar can be set with messages posted by hand.
    standIn.ServePackage(OperatorStandIn::kPackagePath, "<html>gone</html>", OperatorStandIn::PackageMode::NotFound);

    auto* progress = new CVYLUpdateWindow(&registry, PackageUrl());
    ASSERT_NE(nullptr, progress->Create(nullptr, L"Check for updates", kUpdateWindowStyle, kUpdateWindowExStyle));
    ShowModalAndDrive(
        L"CVYLUpdateWindow", [&] { progress->ShowModal(); },
        [&] {
            HWND window = Auto::FindTopWindow(L"CVYLUpdateWindow", nullptr);
            ASSERT_NE(nullptr, window);
            EXPECT_EQ(L"Current version 1.0.3.2", Auto::GetState(window, L"versionlb").text);
            // Waiting for the failure first keeps messages of the real download from mixing with
            // the two posted below.
            ASSERT_TRUE(WaitForState(window, L"showinfolb",
                                     [](const auto& s) { return s.text == L"Downloading the update failed!"; }));
            // The total goes first, then the amount received. The bar counts in kilobytes: 4096
            // bytes give a maximum of 4, 2048 bytes a value of 2, and the label shows 50%.
            PostMessageW(window, WM_UPDATE_DOWN_SIZE, 4096, 0);
            PostMessageW(window, WM_UPDATE_DOWN_PROGRESS, 2048, 0);
            int max = 0;
            EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI& pm) {
                          max = static_cast<CProgressUI*>(pm.FindControl(L"updateprogress")->GetInterface(L"Progress"))
                                    ->GetMaxValue();
                          return true;
                      }));
            EXPECT_EQ(4, max);
            EXPECT_EQ(2, Auto::GetState(window, L"updateprogress").value);
            EXPECT_EQ(L"50%", Auto::GetState(window, L"progresslb").text);
            EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"closebtn"));
        });
    // The entries arrive over the network after the window has closed. The failure is the later of
    // the two, so waiting for it is enough to have both.
    ASSERT_TRUE(logServer.WaitUntil([](const jov::testing::LogServerSink::Snapshot& s) {
        return !s.received.empty() && s.received[0].find("operateresult\":false") != std::string::npos;
    }));
    const std::string wire = logServer.Received(0);
    const size_t started = wire.find("\"operateresult\":true");
    const size_t failed = wire.find("\"operateresult\":false");
    EXPECT_NE(std::string::npos, started) << wire;
    // npos is the largest value, so a missing start entry fails this comparison too.
    EXPECT_LT(started, failed) << wire;
    EXPECT_NE(std::string::npos, wire.find("Update http download")) << wire;
    EXPECT_NE(std::string::npos, wire.find("\"operatetype\":11")) << wire;
    operateLog.Release();
    network.Close();
}

TEST(UpdateProgressText, PercentNeverDividesByZeroAndUsesSixtyFourBits) {
    EXPECT_EQ(L"50%", CVYLUpdateWindow::PercentText(2048, 4096));
    // An unknown total of 0 gives 0%, whatever has been received.
    EXPECT_EQ(L"0%", CVYLUpdateWindow::PercentText(2048, 0));
    EXPECT_EQ(L"100%", CVYLUpdateWindow::PercentText(4096, 4096));
    // More bytes than announced stay at 100%.
    EXPECT_EQ(L"100%", CVYLUpdateWindow::PercentText(5000, 4096));
    // The total is 6442450944 and a third of it 2147483648, which gives 33 after rounding down.
    // Cut to 32 bits the total would itself become 2147483648, and the text would say 100%.
    const uint64_t big = 6ull * 1024 * 1024 * 1024;  // past 32 bits
    EXPECT_EQ(L"33%", CVYLUpdateWindow::PercentText(big / 3, big));
}

}  // namespace
