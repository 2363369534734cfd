// The player's whole road in one run, as it is lived: the installer puts the
// program folder into a sandbox root; the client (its start-up with a
// scripted player, JovPlayerRun, in place of JOVClient) starts from there
// against the stand-in: version check at the start (no update), login with
// the kept token, the game's page, the download of the sample game's
// package (its first transfer dropped, so it resumes), unpacking, start,
// bridge round trips, a payment window, the game closed and the client
// exited. Then the files a player keeps are read.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "SamplePackage.h"
#include "SandboxFixture.h"
#include "SetupProcess.h"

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

    // The installer, with its scripted user, into "apps"; then the client it
    // started goes, and the player's client takes its place, pointed at the
    // stand-in with a kept login.
    void InstallWithThePlayersClient() {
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
        // Removed first: a client that is still starting keeps the file busy.
        EndProcessesOf(program_ + "/JOVClient");
        fs::remove(program_ + "/JOVClient");
        setup_test::CopyProgram(PLAYER_RUN, program_ + "/JOVClient");
        EndProcessesOf(program_ + "/JOVClient");
        standIn_.WriteSettingsFile(program_);
        const std::wstring before = FileOps::SetProgramFolder(W(program_ + "/"));
        const bool seeded = jov::testing::SeedRememberedLogin(program_, account_);
        FileOps::SetProgramFolder(before);
        ASSERT_TRUE(seeded);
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
    // The sample game's package, its first transfer dropped midway.
    const std::string package = jov::testing::MakeSampleGamePackage(SAMPLE_GAME, root_);
    PackageServer packages;
    jov::testing::AddSampleGamePackage(packages, package, package.size() / 2);
    packages.Start();
    jov::testing::PointSampleGameAt(standIn_, packages);
    InstallWithThePlayersClient();
    // A player who never installed a game: the install window proposes the
    // games folder of the user's data folder.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(nullptr, dataHome);
    const std::string data = dataHome;
    ASSERT_EQ(std::string::npos, Read(program_ + "/ClientConfig.ini").find("LastInstallPath"));
    auto seen = Play({});
    const jov::testing::StandInAccount& account = account_;

    // Start-up and login.
    EXPECT_EQ(account.account, seen["loggedInAs"]);
    EXPECT_EQ("1", seen["startPageOk"]);
    EXPECT_NE(std::string::npos, seen["startPage"].find("client/index.action?token=" + account.token));
    ASSERT_TRUE(standIn_.WaitForRequests("/client/verifyToken.action", 1));
    // The start-up's version check found no update.
    EXPECT_EQ(1u, standIn_.RequestsTo(OperatorStandIn::kVersionPath).size());

    // The game's page, and its download resumed after the dropped transfer.
    EXPECT_EQ("Sample Game", seen["game"]);
    const auto transfers = packages.RequestsFor(jov::testing::kSamplePackageName);
    ASSERT_GE(transfers.size(), 2u);
    EXPECT_EQ("", transfers[0].range);
    EXPECT_EQ(0u, transfers[1].range.rfind("bytes=", 0)) << transfers[1].range;
    EXPECT_NE("bytes=0-", transfers[1].range) << "resumed, not started over";

    // The first install's folder, with the real free space of its volume;
    // the game unpacked below it.
    EXPECT_EQ(data + "/JOVGames/", seen["installWindowFolder"]);
    EXPECT_NE(std::string::npos, seen["installWindowSpace"].find("GB available.")) << seen["installWindowSpace"];
    EXPECT_GT(std::strtod(seen["installWindowSpace"].c_str(), nullptr), 0.0) << seen["installWindowSpace"];
    // Unpacked, started, and the bridge's round trips.
    const std::string gameFolder = seen["installedInto"];
    EXPECT_EQ(0u, gameFolder.rfind(data + "/Q7Games/", 0)) << gameFolder;
    EXPECT_EQ(0, ::access((gameFolder + "/JovSampleGame").c_str(), X_OK));
    EXPECT_NE(std::string::npos, seen["init"].find("\"code\":0"));
    EXPECT_NE(std::string::npos, seen["init"].find("ticket-" + account.userId + "-1042"));
    EXPECT_EQ(account.userId, seen["userInformation"]) << "the page's request for the user's information";
    EXPECT_NE(std::string::npos, seen["userInfo"].find("\"nickname\":\"" + account.name + "\"")) << seen["userInfo"];
    ASSERT_EQ(1u, standIn_.RequestsTo(OperatorStandIn::GameCentreRoute("exeGame", "play")).size());
    // The payment window opened on the purchase site's address.
    EXPECT_NE(std::string::npos, seen["payment"].find("token=paytoken-1042-")) << seen["payment"];
    EXPECT_EQ("exit 0", seen["gameClosed"]);
    std::vector<std::string> reports;
    for (const auto& r : standIn_.RequestsTo(OperatorStandIn::GameCentreRoute("exeGame", "gameReport")))
        reports.push_back(r.Field("action"));
    EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), "game_download"));
    EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), "game_install"));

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
