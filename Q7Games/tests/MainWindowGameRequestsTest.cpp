// The main window's side of the game-centre requests about one game,
// headless with the real engine, skins and English texts, against the
// stand-in: what the play check's answer does (start the game, or say why
// not - and a refused or failed check never removes a game), the
// pre-registration's reward, and the bridge actions that start requests.
#include "ManifestTestSupport.h"
#include "BrowserManager/SubWindowOpener.h"
#include "CHttpThreadBase.h"
#include "ChildProcessLines.h"
#include "ClientConfigManager.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/CGetLevelThread.h"
#include "GameRecords.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "ModalDriver.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "StandInGameCentre.h"
#include "StandInGameRequests.h"
#include "MainWindowTestSupport.h"
#include "TempFolder.h"
#include "utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Browser::CGamesManagerWindow;
using jov::client::testing::RecordingOpener;
using jov::client::testing::MainWindowFixture;
using jov::client::testing::WaitFor;
using jov::testing::OperatorStandIn;
using Auto = DuiLib::CUIAutomation;
using Window = CGamesManagerWindow;


// What a message box showed, and that it was closed with OK.
struct Box {
    // Both texts stay empty when no box appeared, so a test that expects a text also fails when
    // the box never opens.
    std::wstring title, content;
    // Set as soon as the window is found, before its texts are read. It tells a missing box from
    // one whose texts are empty.
    bool seen = false;
};

// Fixture for game requests. The server manager, the game manager and the payment opener are
// shared by the whole process, so they are reset before and after each test to keep one test's
// games out of the next.
class MainWindowGameRequestsTest : public MainWindowFixture {
protected:
    static constexpr int32_t kGameId = 71;

    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(LoadEnglishTexts());
        // Both resets come before any test installs a game, because Install writes into this same
        // game manager.
        Q7ServerManager::ResetForTesting();
        Q7GameManager::getInstance() = Q7GameManager();
        registry_.Set(&games_);
        // Payment windows are recorded in payments_ instead of being opened. The factory captures
        // this fixture, so TearDown has to take it out again before the fixture is gone.
        Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::Payment, [this] { return &payments_; });
        // The stand-in's user id is the login's.
        LogInTheStandInAccount();
    }
    void TearDown() override {
        // The process has to be ended while the manager still knows it. The fresh manager assigned
        // further down has no record of the running game.
        if (started_) Q7GameManager::getInstance().TerminateGameProcess(kGameId);
        // Request threads may still be using the managers and facades, so they get up to 30
        // seconds to finish before those are reset.
        EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
        Forget();
        // An empty function replaces the factory that points into this fixture.
        Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::Payment, {});
        Q7GameManager::getInstance() = Q7GameManager();
        Q7ServerManager::ResetForTesting();
        MainWindowFixture::TearDown();
    }


    // The game installed as version code 3 (with its program when `runnable`).
    void Install(bool runnable) {
        // Writes the game's record and folder, then has the game manager load them. Calling it
        // again puts a removed game back, which the table test relies on for each row.
        AllGameConfigInfoModel e;
        e.game_id = kGameId;
        e.game_name = "sample";
        e.user_select_path = folder_ + "/";
        e.game_folder = folder_ + "/Q7Games/sample";
        e.local_path = e.game_folder + "/JovSampleGame";
        e.state = Q7_GAME_STATE_INSTALLED;
        e.version_code = 3;
        e.version = "1.0.3";
        std::filesystem::create_directories(e.game_folder);
        // Without this step the folder exists but holds neither program nor manifest. That is the
        // state the "files missing" row needs.
        if (runnable) {
            std::filesystem::copy_file(jov::testing::SiblingProgram("JovSampleGame"), e.local_path,
                                       std::filesystem::copy_options::overwrite_existing);
            // The manifest names the program relative to the game folder and carries its key
            // enciphered. The stream is a temporary, so the file is closed and complete at the end
            // of this statement, before the manager looks at the game.
            std::ofstream(e.game_folder + "/q7manifest.data")
                << "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\""
                << Encipher("0123456789abcdef0123456789abcdef") << "\"}";
        }
        // The record is stored before InitGameData runs, so that the manager starts from the new
        // list.
        Q7DownConfigUtils::UpdateAllGameConfigModel({e});
        Q7GameManager::getInstance().InitGameData();
    }
    // A lookup for an unknown game gives a model with some other id, so comparing the ids is the
    // test for a missing record.
    bool Installed() { return Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(kGameId).game_id == kGameId; }

    // Runs `act` on this thread; a message box it opens (now or from a
    // message that arrives while `until` is waited for) is read and closed
    // with OK by a second thread.
    Box WithBox(const wchar_t* className, const std::function<void()>& act,
                const std::function<bool()>& until = [] { return true; }) {
        // Filled by the second thread and read here only after ShowModalAndDrive has returned.
        Box box;
        // Tells the waiting thread that the driver is done. It is atomic because the two threads
        // share it without a lock.
        std::atomic<bool> closed{false};
        jov::testing::ShowModalAndDrive(
            className,
            [&] {
                // The call may return before the box is open, as with a posted message or an
                // answer that comes from a request. The wait that follows covers that case.
                act();
                WaitFor([&] { return closed.load() && until(); });
            },
            [&] {
                HWND window = Auto::FindTopWindow(className, nullptr, 30000);
                if (!window) {
                    // Also set when no box came within 30 seconds, so the other thread stops
                    // waiting for it. The result then has seen false.
                    closed = true;
                    return;
                }
                box.seen = true;
                box.title = Auto::GetState(window, L"textTitle").text;
                // The two box classes name their text and OK button differently, while the title
                // has the same name in both.
                const bool rich = std::wstring(className) == L"CRichMessageBoxWindow";
                box.content = Auto::GetState(window, rich ? L"tx_html_0" : L"contentthree").text;  // a warning
                Auto::Click(window, rich ? L"okbtn_0" : L"okonebtn");
                // The next box may have the same class. Waiting until this one is gone keeps the
                // next search from finding it again.
                Auto::WaitForWindowGone(window);
                closed = true;
            });
        return box;
    }

    // Expected texts come from the loaded resources rather than from literals, so this works only
    // after SetUp has loaded the English texts.
    std::wstring English(const wchar_t* id) { return DuiLib::CResourceManager::GetInstance().GetText(id).GetData(); }

    CGamesMainFacade games_{&registry_};
    RecordingOpener payments_;
    // Set by the test that launches the program, so that TearDown ends the process.
    bool started_ = false;
};

// ---- the play check's answer -----------------------------------------------------------------

TEST_F(MainWindowGameRequestsTest, EachAnswerOfThePlayCheckSaysWhyAndOnlyTakenDownRemovesTheGame) {
    ASSERT_NE(nullptr, Open());
    struct Row {
        const char* name;
        // When false, the game manager holds no login model for the game at the time the message
        // arrives.
        bool withModel;
        int gameStatus, userStatus, versionCode;
        UINT message;
        WPARAM wParam;
        const wchar_t* text;  // the box's text id; null: no box
        bool stillInstalled;
    };
    // The installed version code is 3 and no program file is there in any row. So code 4 asks for
    // an upgrade, while code 3 with a good account gets as far as the missing files. The blocked
    // and newer rows lack the files too, which shows that account and version are judged first.
    // Message 1137 reports a failure whatever the model says, and stays silent when its game id is
    // 0.
    const Row rows[] = {
        {"blocked account", true, 2, 1, 3, 1166, kGameId, L"id_account_block_tips", true},
        {"newer version", true, 2, 0, 4, 1166, kGameId, L"id_new_version_upgrade_tips", true},
        {"files missing", true, 2, 0, 3, 1166, kGameId, L"id_game_deleted_tips", true},
        {"no login data", false, 0, 0, 0, 1166, kGameId, L"id_game_play_check_failed_tips", true},
        {"check failed", true, 2, 0, 3, 1137, kGameId, L"id_game_play_check_failed_tips", true},
        {"version check failed", true, 2, 0, 3, 1137, 0, nullptr, true},
        {"taken down", true, 3, 0, 3, 1166, kGameId, L"id_game_taken_down_tips_will_remove", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the model of the row before. Otherwise the "no login data" row would be answered
        // from the "files missing" model.
        Q7GameManager::getInstance() = Q7GameManager();
        Install(false);
        if (row.withModel) {
            GameLoginQ7InfoModel model;
            model.game_id = kGameId;
            model.gameStatus = row.gameStatus;
            model.userStatus = row.userStatus;
            model.versionCode = row.versionCode;
            model.version = "1.0.4";
            Q7GameManager::getInstance().UpdateGameLoginQ7InfoModel(model);
        }
        if (row.text) {
            const Box box = WithBox(L"CMessageBoxWindow", [&] { SendMessageW(Hwnd(), row.message, row.wParam, 0); });
            EXPECT_TRUE(box.seen);
            EXPECT_EQ(English(L"id_note"), box.title);
            EXPECT_EQ(English(row.text), box.content);
        } else {
            SendMessageW(Hwnd(), row.message, row.wParam, 0);
            // One look without waiting is enough, because SendMessageW returns only after the
            // window has handled the message.
            EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 0));
        }
        EXPECT_EQ(row.stillInstalled, Installed());
    }
}

// End to end: a game the web API refuses stays installed; one it names as
// taken down goes.
TEST_F(MainWindowGameRequestsTest, ARefusedPlayCheckKeepsTheGameAndATakenDownOneRemovesIt) {
    ASSERT_NE(nullptr, Open());
    Install(false);
    const std::string play = OperatorStandIn::GameCentreRoute("exeGame", "play");
    // Message 1168 carries plain pointers to the action name and its JSON. The local strings live
    // long enough only because the message is sent; posting it would leave the window with
    // dangling pointers.
    auto restart = [&](int gameId) {
        const std::string action = "restart_game";
        const std::string data = "{\"game_id\":" + std::to_string(gameId) + "}";
        SendMessageW(Hwnd(), 1168, reinterpret_cast<WPARAM>(action.c_str()), reinterpret_cast<LPARAM>(data.c_str()));
    };
    // Game 71 is not in the stand-in's catalogue: "state" false.
    Box box = WithBox(L"CMessageBoxWindow", [&] { restart(kGameId); });
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(English(L"id_game_play_check_failed_tips"), box.content);
    EXPECT_TRUE(Installed());
    // Exactly one request shows that the box came from the web API's answer and that the check was
    // not repeated.
    ASSERT_EQ(1u, standIn_.RequestsTo(play).size());
    EXPECT_EQ("71", standIn_.RequestsTo(play)[0].Field("gameId"));

    // A server error is a failure too.
    standIn_.SetRouteMode(play, jov::testing::RouteMode::ServerError);
    box = WithBox(L"CMessageBoxWindow", [&] { restart(kGameId); });
    EXPECT_EQ(English(L"id_game_play_check_failed_tips"), box.content);
    EXPECT_TRUE(Installed());

    // The catalogue's game 1044 is taken down.
    standIn_.SetRouteMode(play, jov::testing::RouteMode::Normal);
    AllGameConfigInfoModel other;
    other.game_id = 1044;
    other.game_folder = folder_ + "/Q7Games/gone";
    other.state = Q7_GAME_STATE_INSTALLED;
    std::filesystem::create_directories(other.game_folder);
    // The update takes the whole list, so the new record is added to the existing ones. Game 71
    // has to stay in it for the last check.
    std::vector<AllGameConfigInfoModel> list = Q7DownConfigUtils::GetAllGameConfigArray();
    list.push_back(other);
    Q7DownConfigUtils::UpdateAllGameConfigModel(list);
    Q7GameManager::getInstance().InitGameData();
    box = WithBox(L"CMessageBoxWindow", [&] { restart(1044); });
    EXPECT_EQ(English(L"id_game_taken_down_tips_will_remove"), box.content);
    EXPECT_NE(1044, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1044).game_id);
    EXPECT_TRUE(Installed()) << "the other game stays";
}

// An installed, allowed game starts: "game_open" is reported with the local
// version code and the last game is remembered.
TEST_F(MainWindowGameRequestsTest, AnAllowedGameStartsAndIsReported) {
    ASSERT_NE(nullptr, Open());
    Install(true);
    // Status 2, the default user status and version code 3, equal to the installed one, match none
    // of the refusals in the table above.
    GameLoginQ7InfoModel model;
    model.game_id = kGameId;
    model.gameStatus = 2;
    model.versionCode = 3;
    model.loginParam = "{\"ticket\":\"t\"}\n";
    Q7GameManager::getInstance().UpdateGameLoginQ7InfoModel(model);
    // Set before the message is sent, because a child process gets its environment when it is
    // launched.
    jov::testing::ScopedEnv env("JOV_SAMPLE_GAME_OPTIONS", "--no-stdin --timeout=300 --out=" + folder_ + "/game.out");
    SendMessageW(Hwnd(), 1166, kGameId, 0);
    // Set before the checks, so the game is ended even when an assertion leaves the test early.
    started_ = true;
    EXPECT_TRUE(Q7GameManager::getInstance().IsGameRunning(kGameId));
    const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    ASSERT_TRUE(standIn_.WaitForRequests(report, 1));
    const auto sent = standIn_.RequestsTo(report)[0];
    EXPECT_EQ("game_open", sent.Field("action"));
    EXPECT_EQ("3", sent.Field("game_version"));
    EXPECT_TRUE(sent.signatureValid);
    EXPECT_EQ(L"71", ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastGameId"), std::wstring()));
    EXPECT_EQ(L"Client", ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastGameType"), std::wstring()));
}

// ---- pre-registration -----------------------------------------------------------------------

TEST_F(MainWindowGameRequestsTest, APreRegistrationShowsItsRewardAndTheReplyIsFreed) {
    ASSERT_NE(nullptr, Open());
    const Box box = WithBox(L"CRichMessageBoxWindow", [&] {
        // The string is allocated here and handed over with the message; the window frees it, so
        // the test must not. Posting lets the box open while WithBox is waiting.
        PostMessageW(Hwnd(), 1174, 1043, reinterpret_cast<LPARAM>(new std::string(R"({"state":true,"data":{"point":50}})")));
    });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(English(L"id_pre_reg_title"), box.title);
    // The content also holds markup and the game's name, so only its parts are searched for. The
    // call below compares a complete text.
    EXPECT_NE(std::wstring::npos, box.content.find(English(L"id_pre_reg_success_1")));
    EXPECT_NE(std::wstring::npos, box.content.find(L"You have received 50 points."));

    EXPECT_EQ(Browser::CGameRequests::PreRegisterSuccessText(L"Moon", 7),
              English(L"id_pre_reg_success_1") + L"<n><f 1><c #FF0000>Moon</c></f><n><n>" +
                  English(L"id_pre_reg_success_3") + L"<n><n>You have received 7 points.");
}

// ---- account information ------------------------------------------------------------------

// The page asks for the user's information: it is stored, its name reaches
// the login cookies the browser facade hands out, the head picture is fetched, and a level
// reply becomes what a game's "user_info" question is answered with.
TEST_F(MainWindowGameRequestsTest, TheAccountInformationReachesCookiesPictureAndLevel) {
    ASSERT_NE(nullptr, Open());
    const std::string picture = folder_ + "/Users/10001/picture/userpicture.png";
    SendMessageW(Hwnd(), 1149, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(picture); }));
    EXPECT_EQ(jov::testing::StandInGameRequests::HeadPictureBytes(), jov::testing::Read(picture));
    EXPECT_EQ(L"Player One", games_.GetUserInfo().name);
    // 1185: the browser facade holds the login cookies with the new members.
    ASSERT_TRUE(WaitFor([&] {
        return browserFacade_.GetLoginCookie().find(L"Player One") != std::wstring::npos;
    }));
    EXPECT_EQ(loginFacade_.GetUserLoginCookie(), browserFacade_.GetLoginCookie());

    (new CGetLevelThread(&registry_, Hwnd(), L"auth-10001"))->Start(true);
    // The level is fetched on another thread and its reply comes back through the window, so it
    // has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return loginFacade_.GetPlatformLevel() == 3; }));
    EXPECT_EQ("Silver", loginFacade_.GetVipName());
}

// ---- bridge actions -------------------------------------------------------------------------

TEST_F(MainWindowGameRequestsTest, TheGamesActionsReachTheWebApi) {
    ASSERT_NE(nullptr, Open());
    auto act = [&](const std::string& action, const std::string& data) {
        SendMessageW(Hwnd(), 1168, reinterpret_cast<WPARAM>(action.c_str()), reinterpret_cast<LPARAM>(data.c_str()));
    };
    act("pay", R"({"game_id":1042,"goods_id":"g-1","role":"Knight","roleid":"r-2","extraInfo":"x","is_sub":0,"type":0})");
    // The window opens only once the web API has answered. The token in its address joins game id
    // 1042 and goods id g-1, which shows that both reached the request.
    ASSERT_TRUE(WaitFor([&] { return payments_.calls.size() == 1; }));
    EXPECT_NE(std::wstring::npos,
              payments_.calls[0].url.find(L"?ac=payment&is_micro=1&token=paytoken-1042-g-1"));
    const auto pay = standIn_.RequestsTo("/pay/")[0];
    EXPECT_FALSE(pay.Has("type")) << "type 0 is not sent";
    EXPECT_FALSE(pay.Has("versionCode")) << "a game without a record has no version code";

    // These four steps should give one login report, two game reports and one online task. Status
    // 0 is a successful login and its empty server id is sent as "1"; status 5 adds nothing.
    act("login_report", R"({"game_id":1042,"login_status":0,"server_id":""})");
    act("login_report", R"({"game_id":1042,"login_status":5})");
    act("init", R"({"game_id":1042})");
    SendMessageW(Hwnd(), 1181, 1042, 0);
    const std::string login = OperatorStandIn::GameCentreRoute("exeGame", "loginReport");
    const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    const std::string online = OperatorStandIn::GameCentreRoute("pointTask", "onlineTask");
    ASSERT_TRUE(standIn_.WaitForRequests(login, 1));
    ASSERT_TRUE(standIn_.WaitForRequests(report, 2));
    ASSERT_TRUE(standIn_.WaitForRequests(online, 1));
    // The waits above only ensure a minimum. Letting all requests finish means that a wrongly sent
    // extra one would show in the exact counts below.
    EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
    EXPECT_EQ(1u, standIn_.RequestsTo(login).size()) << "a failed game login is not reported";
    EXPECT_EQ("1", standIn_.RequestsTo(login)[0].Field("serverId"));
    std::vector<std::string> actions;
    for (const auto& r : standIn_.RequestsTo(report)) actions.push_back(r.Field("action"));
    // Requests run on their own threads and may arrive in either order, so the actions are sorted
    // before they are compared.
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ((std::vector<std::string>{"game_login", "game_login_init"}), actions);
    EXPECT_EQ(1u, standIn_.RequestsTo(online).size());
}

}  // namespace
