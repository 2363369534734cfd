// The player's whole road in one run, as it is lived: the installer puts the
// program folder into a sandbox root, and the client it installed starts
// from there against the stand-in, on a virtual display, played from
// outside as a person plays it (PlayerRoad: the X server's pointer and
// keys, the pages' real scripts): version check at the start (no update),
// login by typing, the client page, the download of the sample game's
// package (its first transfer dropped, so it resumes), unpacking, start,
// the game's bridge requests from its window, a payment window, the game
// closed, a web game, and the exit from the account menu. Then the files a
// player keeps are read. The menu's version checks are played by the
// scripted player (JovPlayerRun) through the automation interface.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "SamplePackage.h"
#include "SandboxFixture.h"
#include "SetupProcess.h"
#include "PlayerRoad.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using jov::testing::OperatorStandIn;
using jov::testing::Read;

// Processes whose program is `program`, or was before it was replaced (a
// client the installer started).
std::vector<pid_t> ProcessesOf(const std::string& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && (exe == fs::path(program) || exe == fs::path(program + " (deleted)")))
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Ends them as an interrupt would (the client closes and exits) and waits
// for them to go; polling with a limit, as for any other process's state.
void EndProcessesOf(const std::string& program) {
    for (pid_t pid : ProcessesOf(program)) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessesOf(program).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : ProcessesOf(program)) ::kill(pid, SIGKILL);
}

std::map<std::string, std::string> ReadReport(const std::string& path) {
    std::map<std::string, std::string> values;
    std::istringstream in(Read(path));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string QueryValue(const jov::testing::StandInRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.query)
        if (key == name) return value;
    return {};
}

class EndToEndTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Dir("setup");
        Dir("apps");
        for (const char* name : {"home", "home/config", "home/data", "home/cache"}) Dir(name);
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("HOME", P("home")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("XDG_CONFIG_HOME", P("home/config")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("XDG_CACHE_HOME", P("home/cache")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_SHELL_OPEN_LOG", P("opened.log")));
        standIn_.Start();
    }
    void TearDown() override {
        EndProcessesOf(program_ + "/JOVClient");
        standIn_.Stop();
        SandboxTest::TearDown();
    }

    // The version check answers with the installed version (the start-up's
    // check and the first from the menu), then with a newer one.
    void AnswerNewerVersionFromTheThirdCheck() {
        standIn_.SetRoute("GET", OperatorStandIn::kVersionPath, true,
                          [this](const jov::testing::StandInRequest& request, httplib::Response& response) {
                              nlohmann::json data;
                              data["version"] = ++versionChecks_ >= 3 ? "9.9.9" : request.Field("version");
                              data["url"] = standIn_.BaseAddress() + "packages/JOVCUpdate.zip";
                              OperatorStandIn::Reply(response, 200, "success", data.dump());
                          });
    }

    // The installed client replaced by the scripted player's, with a kept
    // login.
    void InstallWithThePlayersClient() {
        InstallTheClient();
        if (HasFatalFailure()) return;
        // Removed first: a client that is still starting keeps the file busy.
        fs::remove(program_ + "/JOVClient");
        setup_test::CopyProgram(PLAYER_RUN, program_ + "/JOVClient");
        EndProcessesOf(program_ + "/JOVClient");
        const std::wstring before = FileOps::SetProgramFolder(W(program_ + "/"));
        const bool seeded = jov::testing::SeedRememberedLogin(program_, account_);
        FileOps::SetProgramFolder(before);
        ASSERT_TRUE(seeded);
    }

    // The installer, with its scripted user, into "apps"; the client it
    // started goes, and the folder is pointed at the stand-in.
    void InstallTheClient() {
        setup_test::CopyProgram(INSTALL_PEER, P("setup/JOVClientInstall"));
        standIn_.WriteSettingsFile(P("setup"));
        {
            jov::testing::ScopedEnv report("JOV_PEER_REPORT", P("install.report"));
            jov::testing::ScopedEnv folder("JOV_PEER_INSTALL_DIR", P("apps"));
            setup_test::Child installer;
            ASSERT_TRUE(installer.Start(P("setup/JOVClientInstall"), {}));
            installer.Wait();
        }
        program_ = P("apps/JOVGames/VYLInstall");
        ASSERT_TRUE(jov::testing::Exists(program_ + "/JOVClient"));
        EndProcessesOf(program_ + "/JOVClient");
        standIn_.WriteSettingsFile(program_);
    }

    // Runs the player's client to its end; what it saw.
    std::map<std::string, std::string> Play(const std::vector<std::pair<std::string, std::string>>& settings) {
        std::vector<std::unique_ptr<jov::testing::ScopedEnv>> env;
        env.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_PLAYER_REPORT", P("player.report")));
        for (const auto& [name, value] : settings) env.push_back(std::make_unique<jov::testing::ScopedEnv>(name.c_str(), value));
        setup_test::Child client;
        EXPECT_TRUE(client.Start(program_ + "/JOVClient", {}));
        const int status = client.Wait();
        auto seen = ReadReport(P("player.report"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ("1", seen["played"]) << "stopped at: " << seen["failed"];
        EXPECT_EQ("0", seen["exit"]);
        return seen;
    }

    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    const jov::testing::StandInAccount account_ = OperatorStandIn::BuiltInAccounts().front();
    std::atomic<int> versionChecks_{0};
    std::string program_;
};

TEST_F(EndToEndTest, InstallLogInDownloadWithAResumePlayPayCloseAndExitThenTheKeptFiles) {
    JOV_REQUIRE_DISPLAY();
    // The sample game's package, its first transfer dropped midway, paced
    // so that the view's progress shows.
    const std::string package = jov::testing::MakeSampleGamePackage(SAMPLE_GAME, root_);
    PackageServer packages;
    jov::testing::AddSampleGamePackage(packages, package, package.size() / 2);
    packages.SetPace(1024 * 1024);
    packages.Start();
    jov::testing::PointSampleGameAt(standIn_, packages);
    InstallTheClient();
    // A player who never installed a game: the install window proposes the
    // games folder of the user's data folder.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(nullptr, dataHome);
    const std::string data = dataHome;
    ASSERT_EQ(std::string::npos, Read(program_ + "/ClientConfig.ini").find("LastInstallPath"));

    // The game the client starts shows its window and keeps what it hears.
    jov::testing::ScopedEnv gameOptions("JOV_SAMPLE_GAME_OPTIONS", "--window --out=" + P("game.out"));
    setup_test::Child client;
    ASSERT_TRUE(client.Start(program_ + "/JOVClient", {}));
    jov::testing::XScreen screen;
    jov::testing::XTestInput input;
    const std::string clientProgram = program_ + "/JOVClient";
    jov::testing::PlayerRoad road(screen, input, [&] { return !ProcessesOf(clientProgram).empty(); });
    const jov::testing::StandInAccount& account = account_;
    const auto step = [&](const char* name, bool seen) {
        if (!seen) screen.Capture(screen.Bounds()).Save(std::string("EndToEnd-") + name);
        return seen;
    };
    ASSERT_TRUE(step("login", road.LogIn(account.account, account.password))) << road.Error();
    ASSERT_TRUE(step("client-page", road.SeeClientPageListingGames())) << road.Error();
    ASSERT_TRUE(step("game-view", road.OpenClientGame())) << road.Error();
    int lastPercent = -1;
    ASSERT_TRUE(step("install", road.Install([&](int percent) { lastPercent = percent; }))) << road.Error();
    EXPECT_EQ(100, lastPercent);
    ASSERT_TRUE(step("start", road.StartGame())) << road.Error();
    ASSERT_TRUE(step("user-info", road.AskUserInfo())) << road.Error();
    ASSERT_TRUE(step("pay", road.PayAndClosePayment())) << road.Error();
    ASSERT_TRUE(step("close-game", road.CloseGame())) << road.Error();
    ASSERT_TRUE(step("web-game", road.PlayWebGameAndCloseIt())) << road.Error();
    ASSERT_TRUE(step("exit", road.ExitFromTheMenu())) << road.Error();
    const int status = client.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Start-up and login.
    ASSERT_EQ(1u, standIn_.RequestsTo("/client/login.action").size());
    EXPECT_EQ(account.account, standIn_.RequestsTo("/client/login.action").front().Field("account"));
    EXPECT_TRUE(standIn_.RequestsTo("/client/login.action").front().signatureValid);
    ASSERT_TRUE(standIn_.WaitForRequests("/client/index.action", 1));
    EXPECT_EQ(account.token, QueryValue(standIn_.RequestsTo("/client/index.action").front(), "token"));
    // The start-up's version check found no update (the client the log-out
    // starts again checks once more).
    EXPECT_LE(1u, standIn_.RequestsTo(OperatorStandIn::kVersionPath).size());

    // The download resumed after the dropped transfer.
    const auto transfers = packages.RequestsFor(jov::testing::kSamplePackageName);
    ASSERT_GE(transfers.size(), 2u);
    EXPECT_EQ("", transfers[0].range);
    EXPECT_EQ(0u, transfers[1].range.rfind("bytes=", 0)) << transfers[1].range;
    EXPECT_NE("bytes=0-", transfers[1].range) << "resumed, not started over";

    // What the game heard over the bridge.
    const std::string heard = Read(P("game.out"));
    EXPECT_NE(std::string::npos, heard.find("init-ok")) << heard;
    EXPECT_NE(std::string::npos, heard.find("ticket-" + account.userId + "-1042")) << heard;
    EXPECT_NE(std::string::npos, heard.find("\"nickname\":\"" + account.name + "\"")) << heard;
    EXPECT_NE(std::string::npos, heard.find("exit 0")) << heard;
    ASSERT_EQ(1u, standIn_.RequestsTo(OperatorStandIn::GameCentreRoute("exeGame", "play")).size());
    // The payment window loaded the purchase site's page with the order.
    bool paymentPage = false;
    for (const auto& r : standIn_.RequestsTo("/pay/"))
        paymentPage = paymentPage || QueryValue(r, "token").rfind("paytoken-1042-", 0) == 0;
    EXPECT_TRUE(paymentPage);
    std::vector<std::string> reports;
    for (const auto& r : standIn_.RequestsTo(OperatorStandIn::GameCentreRoute("exeGame", "gameReport")))
        reports.push_back(r.Field("action"));
    EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), "game_download"));
    EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), "game_install"));
    const nlohmann::json list = nlohmann::json::parse(Read(program_ + "/Users/shared/list.data"), nullptr, false);
    ASSERT_TRUE(list.is_array() && list.size() == 1) << Read(program_ + "/Users/shared/list.data");
    const std::string gameFolder = list[0].value("game_folder", std::string());
    EXPECT_EQ(0u, gameFolder.rfind(data + "/Q7Games/", 0)) << gameFolder;
    EXPECT_EQ(0, ::access((gameFolder + "/JovSampleGame").c_str(), X_OK));

    // ---- what the player keeps ----
    // The shared game list and the game's own record: one entry, installed,
    // version 100, in the folder it was unpacked to.
    for (const char* file : {"/Users/shared/list.data", "/Users/shared/games/1042.json"}) {
        SCOPED_TRACE(file);
        const nlohmann::json games = nlohmann::json::parse(Read(program_ + file), nullptr, false);
        ASSERT_TRUE(games.is_array() && games.size() == 1) << Read(program_ + file);
        const nlohmann::json& game = games[0];
        EXPECT_EQ(1042, game.value("game_id", -1));
        EXPECT_EQ(5, game.value("state", -1));
        EXPECT_EQ(100, game.value("version_code", -1));
        EXPECT_EQ(gameFolder, game.value("game_folder", std::string()));
        EXPECT_EQ(gameFolder + "/JovSampleGame", game.value("local_path", std::string()));
        EXPECT_EQ(static_cast<int64_t>(package.size()), game.value("totlebytes", int64_t(-1)));
    }
    // The user's settings: the kept login, and the install folder used.
    EXPECT_NE(std::string::npos, Read(program_ + "/JOVCConfig.fig").find("LastLoginUser Value=\"" + account.userId));
    EXPECT_TRUE(jov::testing::Exists(program_ + "/Users/" + account.userId + "/UserSetting.data"));
    const std::string config = Read(program_ + "/ClientConfig.ini");
    const size_t last = config.find("LastInstallPath=");
    ASSERT_NE(std::string::npos, last) << config;
    const size_t lineEnd = config.find_first_of("\r\n", last);
    EXPECT_EQ("LastInstallPath=" + data + "/", config.substr(last, lineEnd - last));
    // The run's cookies, written at the close: the login token among them.
    const nlohmann::json cookies = nlohmann::json::parse(Read(program_ + "/Cache/1/Data/Cookies"), nullptr, false);
    ASSERT_TRUE(cookies.is_object() && cookies.contains("cookies")) << Read(program_ + "/Cache/1/Data/Cookies");
    bool token = false;
    for (const auto& cookie : cookies["cookies"])
        token = token || (cookie.value("name", "") == "jov_token" && cookie.value("value", "") == account.token);
    EXPECT_TRUE(token) << cookies.dump();
}

// The version check from the main menu: first the installed version is the
// latest, then a newer one is offered and declined (nothing is fetched).
TEST_F(EndToEndTest, TheMenusVersionCheckFindsTheLatestThenANewerOneThatIsDeclined) {
    AnswerNewerVersionFromTheThirdCheck();
    InstallWithThePlayersClient();
    auto seen = Play({{"JOV_PLAYER_STEPS", "versions"}, {"JOV_PLAYER_VERSION_CHECKS", "2"}});
    EXPECT_EQ(3, versionChecks_.load()) << "the start-up's and two from the menu";
    EXPECT_EQ("latest", seen["versionCheck1"]);
    EXPECT_EQ("offered", seen["versionCheck2"]);
    EXPECT_NE(std::string::npos, seen["versionText2"].find("9.9.9"));
    EXPECT_FALSE(jov::testing::Exists(program_ + "/tmp/JOVCUpdate.zip")) << "declined: nothing downloaded";
}

}  // namespace
