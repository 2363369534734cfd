// A client game across a restart of the client, played through the X
// server as a person plays it (PlayerRoad): the real client from a
// temporary program folder with a home of its own, against the stand-in and
// the sample game's package. What the first run left (an installed game, a
// download stopped by the closing client) is what the game's view offers
// after the restart, when the game is opened from the client page.
#include "CSettings.h"
#include "ClientProcess.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "PlayerRoad.h"
#include "SamplePackage.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;

class ClientGamesAfterRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        char pattern[] = "/tmp/jov-desktop-games-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        client_ = std::make_unique<ClientProcess>(PROGRAM_DIR, root_);
        env_ = ClientProcess::FreshHome(root_);
        // The game shows its window, so that its start is seen.
        env_.push_back("JOV_SAMPLE_GAME_OPTIONS=--window");
        package_ = MakeSampleGamePackage(SAMPLE_GAME, root_);
        standIn_.Start();
        standIn_.WriteSettingsFile(client_->Folder());
    }
    void TearDown() override {
        client_.reset();
        packages_.ReleaseHold();
        standIn_.Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    // The sample game's package on its server; with `holdAt` its first
    // transfer stops there, held.
    void ServeThePackage(size_t holdAt = 0) {
        if (holdAt > 0)
            packages_.AddFile(kSamplePackageName, package_, PackageServer::Fault::Hold, holdAt);
        else
            AddSampleGamePackage(packages_, package_);
        packages_.Start();
        PointSampleGameAt(standIn_, packages_);
    }

    // The client started and logged in by typing ("Keep me logged in"
    // stays ticked), or started again and logged in by the kept login: the
    // client page shows its games. Null when a step was not seen.
    std::unique_ptr<PlayerRoad> StartAndLogIn(const std::string& name) {
        const bool again = started_++ > 0;
        if (!client_->Start(again ? std::vector<std::string>{} : std::vector<std::string>{"-CanNotAutoLogin"}, env_)) {
            ADD_FAILURE() << "the client did not start";
            return nullptr;
        }
        auto road = std::make_unique<PlayerRoad>(screen_, input_, [this] { return client_->Running(); });
        const auto& account = OperatorStandIn::BuiltInAccounts().front();
        const bool loggedIn = again ? road->SeeMainWindow() : road->LogIn(account.account, account.password);
        // Beside the view of the games the machine has, the page shows its
        // first games only.
        if (!Step(name + "-login", loggedIn, *road) ||
            !Step(name + "-page", road->SeeClientPageListingGames(again ? 1 : 3), *road))
            return nullptr;
        return road;
    }

    bool Step(const std::string& name, bool seen, const PlayerRoad& road) {
        if (!seen) {
            const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            ADD_FAILURE() << name << ": " << road.Error() << "; the client's output: " << root_ << "/JOVClient.out; "
                          << screen_.Capture(screen_.Bounds()).Save(test.substr(0, 12) + "-" + name);
        }
        return seen;
    }

    // The sample game's entry in the shared game list (null when it has none).
    nlohmann::json SampleGameRecord() const {
        std::ifstream in(client_->Folder() + "/Users/shared/list.data");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
        if (list.is_array())
            for (const auto& game : list)
                if (game.value("game_id", -1) == 1042) return game;
        return nullptr;
    }

    std::string root_;
    int started_ = 0;
    std::unique_ptr<ClientProcess> client_;
    std::vector<std::string> env_;
    std::string package_;
    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    PackageServer packages_;
    XScreen screen_;
    XTestInput input_;
};

// Installed in one run, the game opened from the client page after a
// restart offers "Play" (its button starts it) and its uninstall button,
// and the uninstall from the view takes it away.
TEST_F(ClientGamesAfterRestartTest, AnInstalledGameOffersPlayAndItsUninstallAfterARestart) {
    ServeThePackage();
    // The download takes a few seconds, so that its bar is seen running.
    packages_.SetPace(std::max<uint64_t>(1, package_.size() / 3));
    {
        auto road = StartAndLogIn("first");
        ASSERT_TRUE(road);
        ASSERT_TRUE(Step("first-view", road->OpenClientGame(), *road));
        ASSERT_TRUE(Step("install", road->Install([](int) {}), *road));
    }
    client_->End();
    const nlohmann::json installed = SampleGameRecord();
    ASSERT_FALSE(installed.is_null());
    ASSERT_EQ(5, installed.value("state", -1)) << installed.dump();
    const std::string gameFolder = installed.value("game_folder", std::string());
    ASSERT_TRUE(fs::exists(gameFolder + "/JovSampleGame"));

    auto road = StartAndLogIn("again");
    ASSERT_TRUE(road);
    ASSERT_TRUE(Step("again-view", road->OpenClientGame(), *road));
    EXPECT_TRUE(Step("uninstall-button", road->SeeUninstallButton(), *road));
    screen_.Capture(road->MainWindow()).Save("Games-installed-after-restart");
    // "Play": the game starts (an "Install" would open the install window).
    ASSERT_TRUE(Step("play", road->StartGame(), *road));
    ASSERT_TRUE(Step("close-game", road->CloseGame(), *road));

    ASSERT_TRUE(Step("uninstall", road->UninstallGame(), *road));
    EXPECT_TRUE(SampleGameRecord().is_null());
    EXPECT_FALSE(fs::exists(gameFolder));
    const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    bool reported = false;
    for (const auto& request : standIn_.RequestsTo(report))
        reported = reported || request.Field("action") == "game_uninstall";
    EXPECT_TRUE(reported);
}

// A download that the closing client left off is offered to be continued
// after the restart: the button goes on with it (no install window), from
// where it stopped, to the installed game.
TEST_F(ClientGamesAfterRestartTest, ADownloadLeftOffByTheClosingClientContinuesAfterARestart) {
    ServeThePackage(package_.size() / 2);
    {
        auto road = StartAndLogIn("first");
        ASSERT_TRUE(road);
        ASSERT_TRUE(Step("first-view", road->OpenClientGame(), *road));
        const std::optional<ScreenRect> button = road->OpenInstallWindow();
        ASSERT_TRUE(Step("install-window", button.has_value(), *road));
        ASSERT_TRUE(input_.MoveTo(button->CentreX(), button->CentreY()) && input_.Click()) << input_.Error();
        ASSERT_TRUE(packages_.WaitForHold()) << "the download never started";
    }
    client_->End();
    packages_.ReleaseHold();
    const nlohmann::json stopped = SampleGameRecord();
    ASSERT_FALSE(stopped.is_null());
    ASSERT_NE(5, stopped.value("state", -1)) << stopped.dump();
    // The rest takes a few seconds, so that its bar is seen running.
    packages_.SetPace(std::max<uint64_t>(1, (package_.size() - package_.size() / 2) / 4));

    auto road = StartAndLogIn("again");
    ASSERT_TRUE(road);
    ASSERT_TRUE(Step("again-view", road->OpenClientGame(), *road));
    EXPECT_TRUE(Step("uninstall-button", road->SeeUninstallButton(), *road));
    screen_.Capture(road->MainWindow()).Save("Games-continue-after-restart");
    ASSERT_TRUE(Step("continue", road->ContinueDownload([](int) {}), *road));
    // Unpacked after the download: installed.
    EXPECT_TRUE(WaitUntil([&] { return SampleGameRecord().value("state", -1) == 5; }, std::chrono::seconds(60),
                          [] { ::usleep(20000); }))
        << SampleGameRecord().dump();
    const auto transfers = packages_.RequestsFor(kSamplePackageName);
    ASSERT_GE(transfers.size(), 2u);
    EXPECT_EQ(0u, transfers.back().range.rfind("bytes=", 0)) << transfers.back().range;
    EXPECT_NE("bytes=0-", transfers.back().range) << "continued, not started over";
}

}  // namespace
