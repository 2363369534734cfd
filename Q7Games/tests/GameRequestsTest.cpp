// The game-centre requests about one game and the logged-in account, against
// the operator stand-in: what each sends (method, parameters in order, a
// valid "sign" where signed, the login cookies where sent) and what its
// owner window receives for a success, a refusal, junk and a hang; then the
// rules of each reply that matter to the user.
#include "CCharacterConversion.h"
#include "CHttpThreadBase.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "EngineFixture.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/CGetHeadPictureThread.h"
#include "GameCenter/CGetLevelThread.h"
#include "GameCenter/CGetPrivilegeIconThread.h"
#include "GameCenter/CGetUserInfoThread.h"
#include "GameCenter/CPreRegisterThread.h"
#include "GameCenter/EventReportThread.h"
#include "GameCenter/GetGameLoginInfoThread.h"
#include "GameCenter/GetPayTokenThread.h"
#include "GameCenter/LogintReportThread.h"
#include "GameCenter/OnlinePointTaskReportThread.h"
#include "OperatorStandIn.h"
#include "Q7GameManager.h"
#include "StandInGameCentre.h"
#include "StandInGameRequests.h"
#include "TempFolder.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <condition_variable>
#include <future>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using jov::client::testing::LogCapture;
using jov::testing::OperatorStandIn;
using jov::testing::RouteMode;
using jov::testing::StandInRequest;
using Messages = std::vector<UINT>;

// Widens byte by byte without decoding, so it is right only for ASCII text such as addresses and
// ids. UTF-8 text has to go through CCharacterConversion, as the cookie check of the
// user-information test does.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The owner window, on a thread of its own that pumps its messages: records
// what arrives, keeps a copy of the texts 1173 lends and 1174 hands over
// (and frees the latter, as the main window must).
class OwnerWindow {
public:
    // One message as the window saw it. `text` is a copy of its own, filled for 1173 and 1174 and
    // empty for the rest; for 1173 `wParam` is still the sender's pointer and must not be followed
    // later.
    struct Received {
        UINT message;
        WPARAM wParam;
        std::string text;
    };

    // A window's messages are handled on the thread that created it, so the new thread creates the
    // window and hands the handle back through the promise. The constructor returns once the
    // handle is there, so a test can give it to a request at once.
    OwnerWindow() {
        std::promise<HWND> made;
        auto future = made.get_future();
        thread_ = std::thread([this, &made] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &OwnerWindow::Proc;
            wc.lpszClassName = L"JOVGameRequestsTestOwner";
            // Each fixture registers the class again. From the second one on the call fails
            // because the name is taken, which does no harm: the first registration, with the same
            // Proc, serves for the rest of the process.
            RegisterClassExW(&wc);
            HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr);
            // Set before the handle is handed out, so no request can post to a window whose Proc
            // does not yet know its object. Messages sent during creation find a null pointer and
            // get the default handling.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            made.set_value(hwnd);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(hwnd);
        });
        hwnd_ = future.get();
    }
    ~OwnerWindow() {
        // WM_QUIT makes GetMessageW return 0, which ends the loop after the messages posted before
        // it. The thread then destroys its own window, as Windows demands, and the join keeps the
        // members alive until Proc can no longer run.
        PostMessageW(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }

    HWND hwnd() const { return hwnd_; }

    // The messages received so far (without the markers of Drain).
    std::vector<Received> All() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    Messages Numbers() const {
        Messages numbers;
        // Works on the copy that All makes, so the lock is not held here and must not be taken
        // again around this call.
        for (const Received& r : All()) numbers.push_back(r.message);
        return numbers;
    }
    bool WaitFor(UINT message) {
        std::unique_lock lock(mutex_);
        // Looks through the whole history, so a message that came before the call counts too, and
        // a second wait for the same number returns at once. To wait for a further message of that
        // number use Settle and compare counts. False after 30 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const Received& r : received_)
                if (r.message == message) return true;
            return false;
        });
    }
    // Every request object gone and every message they posted handled.
    bool Settle() {
        // The requests have to end first: a marker posted while one still runs could be handled
        // before that request's last message, and a test that expects silence would pass too
        // early.
        if (!CHttpThreadBase::WaitForAllRequests(30000)) return false;
        std::unique_lock lock(mutex_);
        // The count is read before the marker is posted, so a fast window thread cannot be missed:
        // with 0 read here and the marker already handled, `markers_` is 1 and the wait below ends
        // at once. Posted messages are handled in order, so all earlier ones are recorded by then.
        const int before = markers_;
        lock.unlock();
        PostMessageW(hwnd_, kMarker, 0, 0);
        lock.lock();
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return markers_ > before; });
    }

private:
    // Lies above WM_USER, so Proc does not pass it to the default handling, and at 33777 it is far
    // from the request messages, which run from 1132 to 1324 in these tests.
    static constexpr UINT kMarker = WM_APP + 0x3F1;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // WM_USER is 1024, so the requests' numbers go on to be recorded, while system messages
        // below it get their default handling and do not show up in the expected lists.
        if (!self || message < WM_USER) return DefWindowProcW(hwnd, message, wParam, lParam);
        std::lock_guard lock(self->mutex_);
        if (message == kMarker) {
            ++self->markers_;
        } else {
            Received r{message, wParam, {}};
            if (message == CPreRegisterThread::kReplyMessage) {
                // The receiver owns this string: the unique_ptr frees it when the block ends,
                // after the copy is made. A null pointer is recorded as "(null)", so that a test
                // sees it as a wrong text and not as an empty reply.
                std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
                r.text = text ? *text : "(null)";
            } else if (message == GetPayTokenThread::kPaymentAddressMessage) {
                // Here the pointer is borrowed and travels in wParam, not lParam. It is copied
                // while the message is being handled and is not freed.
                r.text = reinterpret_cast<const char*>(wParam);
            }
            self->received_.push_back(r);
        }
        // WaitFor and Settle share this condition variable, so all waiters are woken and each
        // checks its own condition again.
        self->changed_.notify_all();
        return 0;
    }

    HWND hwnd_ = nullptr;
    std::thread thread_;
    // Guards `received_` and `markers_`, which the window thread writes and the test thread reads.
    // Mutable so that the const All can lock it. `hwnd_` needs no lock, as it is written once in
    // the constructor.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    int markers_ = 0;
};

constexpr const wchar_t* kUserId = L"10001";
constexpr const wchar_t* kAuth = L"auth-10001";
// The cookie text is a JSON object, which the requests turn into a Cookie header: the table looks
// for "JSESSIONID=session-10001;" in it. Text that does not parse counts as having no cookies,
// which some tests use on purpose.
constexpr const wchar_t* kCookies = L"{\"JSESSIONID\":\"session-10001\",\"uid\":\"10001\"}";

class GameRequestsTest : public ::testing::Test {
protected:
public:
    // The secret matters to the tests: the pre-registration test computes its expected signature
    // with the same "test-secret", so the two must change together.
    GameRequestsTest() : login_(&registry_), games_(&registry_), standIn_("test-secret") {}

protected:

    void SetUp() override {
        folder_ = jov::client::testing::NewTempFolder("jov-gamerequests-");
        ASSERT_FALSE(folder_.empty());
        programBefore_ = FileOps::SetProgramFolder(Wide(folder_));
        standIn_.Start();
        standIn_.WriteSettingsFile(folder_);
        CSettings::Reload();
        LogIn(kCookies);
        registry_.Set(&login_);
        registry_.Set(&games_);
    }
    void TearDown() override {
        // Comes first, because running requests use the registry, the facades and the owner
        // window, which are destroyed after this. A request that does not end within 30 seconds
        // fails the test here.
        EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
        standIn_.Stop();
        FileOps::SetProgramFolder(programBefore_);
        jov::testing::RemoveTree(folder_);
        // Reloaded after the former program folder is back, so that the next test does not start
        // with settings that point at a stopped server and a deleted folder.
        CSettings::Reload();
    }

    // May be called again within a test to swap the cookies while user id, auth and token stay as
    // they were. The token is no part of `cookies`, yet it reaches the Cookie header as
    // "jov_token=tok-1;".
    void LogIn(const std::wstring& cookies) {
        _RESULTDATA data;
        data.userId = kUserId;
        data.username = L"player@jovgames.test";
        data.name = L"Player One";
        data.auth = kAuth;
        data.cookies = cookies;
        data.token = L"tok-1";
        login_.SetLoginSuccessResult(true, &data);
    }

public:
    // Order matters: both facades take the registry's address when they are built, so it comes
    // first and is destroyed last. The members are public because the table's starters reach
    // `standIn_` from outside the class.
    jov::testing::TestRegistry registry_;
    CLoginFacade login_;
    CGamesMainFacade games_;
    OperatorStandIn standIn_;
    OwnerWindow owner_;
    std::string folder_;
    std::wstring programBefore_;
};

// ---- the table: what each request sends and what its owner gets ---------------------------

// Starts one request with `timeoutMs` for its waiting side.
using Starter = std::function<void(GameRequestsTest& test, CFacadeBase* registry, HWND owner, DWORD timeoutMs)>;

// One row of the table. `fields` holds names only, values are checked by the single tests further
// down. The four message lists are compared whole and in order, so an empty list demands that the
// owner hears nothing at all, and an extra message is a failure.
struct RequestCase {
    const char* name;
    Starter start;
    std::string route;  // what the stand-in records it under
    const char* method;
    std::vector<std::string> fields;  // the query of a GET, the form of a POST, in order
    bool signedRequest;
    bool cookies;
    Messages success, refused, junk, hang;
};

// Sets the time-out before the start, since it has to be in place when the waiting begins. The
// worker is not deleted here; Settle and TearDown wait until the request objects are gone.
template <class Worker>
void Go(Worker* worker, DWORD timeoutMs) {
    worker->SetTimeoutMs(timeoutMs);
    worker->Start(true);
}

std::string GameCentre(const char* ct, const char* ac) { return OperatorStandIn::GameCentreRoute(ct, ac); }

std::vector<RequestCase> Cases() {
    const std::vector<std::string> accountForm = {"auth"};
    return {
        {"play", [](auto&, CFacadeBase* r, HWND o, DWORD t) { Go(new GetGameLoginInfoThread(r, L"1042", o), t); },
         GameCentre("exeGame", "play"), "POST", {"clientId", "gameId", "userId", "sign"}, true, true,
         {1166}, {1137}, {1137}, {1137}},
        {"event report",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) { Go(new EventReportThread(r, {"1042", "3", "game_open"}, o), t); },
         GameCentre("exeGame", "gameReport"), "POST",
         {"action", "clientId", "client_version", "gameId", "game_version", "operatetime", "uid", "sign"}, true, true,
         {}, {}, {}, {}},
        {"payment token",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) {
             // `isSub`, `type` and `versionCode` keep their defaults. The form then ends at "lang"
             // with seven fields; the payment test below sets all three and gets nine, so the last
             // two are sent on demand.
             PayTokenParams params;
             params.gameId = 1042;
             params.goodsId = L"goods-7";
             params.role = L"Knight";
             params.roleId = L"r-9";
             params.extraInfo = L"extra";
             params.language = L"en";
             Go(new GetPayTokenThread(r, params, o), t);
         },
         "/pay/", "POST", {"game_id", "goods_id", "role", "roleid", "is_sub", "extraInfo", "lang"}, false, true,
         {1173}, {}, {}, {}},
        {"login report",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) { Go(new LogintReportThread(r, "1042", "", o), t); },
         GameCentre("exeGame", "loginReport"), "POST", {"clientId", "gameId", "serverId", "userId", "sign"}, true,
         true, {}, {}, {}, {}},
        {"online-time task",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) { Go(new OnlinePointTaskReportThread(1042, r, o), t); },
         GameCentre("pointTask", "onlineTask"), "GET", {"ct", "ac", "game_id"}, false, true, {}, {}, {}, {}},
        {"pre-registration",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) { Go(new CPreRegisterThread(r, o, L"1043"), t); },
         "/platform/activity/", "GET", {"ct", "ac", "gameid", "sign"}, true, true, {1174}, {1174}, {}, {}},
        {"user information",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) {
             Go(new CGetUserInfoThread(r, CGameCenterRequest::GameCentreAddress("user", "getInfo"), kAuth, o), t);
         },
         GameCentre("user", "getInfo"), "POST", accountForm, false, false, {1136, 1185}, {}, {}, {}},
        {"level", [](auto&, CFacadeBase* r, HWND o, DWORD t) { Go(new CGetLevelThread(r, o, kAuth), t); },
         GameCentre("miniClient", "getMyLevel"), "POST", accountForm, false, true, {1141}, {1141}, {1141}, {1324}},
        {"privilege icons",
         [](auto&, CFacadeBase* r, HWND o, DWORD t) {
             // The icons post 1140 for a success, a refusal and junk alike, so the number does not
             // tell the owner how the request went. A hang differs: it ends with 1324, the number
             // the level request uses for it too.
             Go(new CGetPrivilegeIconThread(r, kAuth, CGameCenterRequest::GameCentreAddress("miniClient", "myPrivilegeIcon"),
                                            o),
                t);
         },
         GameCentre("miniClient", "myPrivilegeIcon"), "POST", accountForm, false, false, {1140}, {1140}, {1140},
         {1324}},
        {"head picture",
         [](GameRequestsTest& test, CFacadeBase* r, HWND o, DWORD t) {
             Go(new CGetHeadPictureThread(r, Wide(test.standIn_.GameRequests().HeadPictureAddress("10001")), o), t);
         },
         "/images/head.png", "GET", {"uid"}, false, false, {1132}, {}, {}, {}},
    };
}

class GameRequestTable : public GameRequestsTest, public ::testing::WithParamInterface<RequestCase> {
protected:
    // Runs the case's request once with the route in `mode`; the messages
    // its owner got once the request is over.
    Messages RunWith(RouteMode mode, DWORD timeoutMs = 30000) {
        const RequestCase& c = GetParam();
        standIn_.SetRouteMode(c.route, mode);
        const size_t before = standIn_.RequestsTo(c.route).size();
        const size_t received = owner_.Numbers().size();
        c.start(*this, &registry_, owner_.hwnd(), timeoutMs);
        if (mode == RouteMode::Hang) {
            EXPECT_TRUE(standIn_.WaitForHeld(1));
        } else {
            EXPECT_TRUE(standIn_.WaitForRequests(c.route, before + 1));
        }
        // Needed before the messages are read: a request that reached the server may still have to
        // handle its reply and post.
        EXPECT_TRUE(owner_.Settle());
        const Messages all = owner_.Numbers();
        return Messages(all.begin() + static_cast<std::ptrdiff_t>(received), all.end());
    }
};

TEST_P(GameRequestTable, SendsItsParametersInOrderWithSignatureAndCookiesAsItsRequestSays) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(c.success, RunWith(RouteMode::Normal));
    const auto requests = standIn_.RequestsTo(c.route);
    ASSERT_EQ(1u, requests.size());
    const StandInRequest& request = requests[0];
    EXPECT_EQ(c.method, request.method);
    std::vector<std::string> fields;
    // A GET carries its parameters in the query and a POST in the form. Names are collected in the
    // order received, so a swapped, missing or doubled parameter makes the lists differ.
    for (const auto& field : request.method == "GET" ? request.query : request.form) fields.push_back(field.first);
    EXPECT_EQ(c.fields, fields);
    if (c.signedRequest) EXPECT_TRUE(request.signatureValid);
    EXPECT_EQ(200, request.status);
    const std::string cookie = request.Header("Cookie");
    if (c.cookies) {
        // The closing semicolon is part of the search so that a longer value, such as
        // "session-100010", does not match.
        EXPECT_NE(std::string::npos, cookie.find("JSESSIONID=session-10001;")) << cookie;
        EXPECT_NE(std::string::npos, cookie.find("jov_token=tok-1;")) << cookie;
    } else {
        EXPECT_EQ("", cookie);
    }
    // The reply carries a code of its own next to the HTTP status, so both are checked. Parsing
    // without exceptions gives a discarded value for the picture's bytes, which skips the check; a
    // JSON object without "code" reads as 0 and fails.
    nlohmann::json answer = nlohmann::json::parse(request.answer, nullptr, false);
    if (!answer.is_discarded() && answer.is_object()) EXPECT_EQ(200, answer.value("code", 0)) << request.answer;
}

TEST_P(GameRequestTable, ARefusalJunkAndAHangEachEndAsTheirRequestSays) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(c.refused, RunWith(RouteMode::Refuse)) << "refused";
    EXPECT_EQ(c.junk, RunWith(RouteMode::Junk)) << "junk";
    // Cut off by its waiting side while the stand-in holds it (last: the
    // stand-in's gate stays open once released). The time-out runs from the
    // start, so it leaves a loaded machine time to connect and send first.
    EXPECT_EQ(c.hang, RunWith(RouteMode::Hang, 2000)) << "hang";
}

INSTANTIATE_TEST_SUITE_P(Requests, GameRequestTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                             // The test framework allows only letters, digits and underscores in
                             // these names and wants them unique, so the rest is dropped:
                             // "online-time task" becomes "onlinetimetask". Two rows must not
                             // differ merely in spaces or hyphens.
                             std::string name;
                             // The cast below is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (char ch : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// ---- the play check -------------------------------------------------------------------------

TEST(GameLoginInfoReply, OnlyATrueStateWithReadableDataIsALoginModel) {
    // One reply text and what Analyse makes of it. The three values behind `outcome` are compared
    // for Ready rows alone; the other rows fill them with zeros and empty text that nobody reads.
    struct Row {
        const char* reply;
        GetGameLoginInfoThread::Outcome outcome;
        int gameStatus;
        const char* loginParam;
        int versionCode;
    };
    using O = GetGameLoginInfoThread::Outcome;
    // Ready needs a true state and a data object. Fields absent from it get 0 for the status, -1
    // for the version and empty text for the parameter. `loginParam` is written back as JSON text
    // with a newline, so the string x becomes "x" with its quotes. A true state without data is
    // KeepModel, while a status of the wrong type fails the whole reply.
    const Row rows[] = {
        {R"({"state":true,"data":{"gameStatus":2,"loginParam":{"a":1},"versionCode":4}})", O::Ready, 2, "{\"a\":1}\n", 4},
        {R"({"state":true,"data":{"gameStatus":3}})", O::Ready, 3, "", -1},
        {R"({"state":true,"data":{"loginParam":"x"}})", O::Ready, 0, "\"x\"\n", -1},
        {R"({"state":true,"data":{"loginParam":null,"versionCode":null}})", O::Ready, 0, "", -1},
        {R"({"state":true})", O::KeepModel, 0, "", 0},
        {R"({"state":true,"data":null})", O::KeepModel, 0, "", 0},
        // A refusal is not "taken down": nothing is stored.
        {R"({"state":false})", O::Failed, 0, "", 0},
        {R"({"state":false,"data":{"gameStatus":3}})", O::Failed, 0, "", 0},
        {R"({"code":200})", O::Failed, 0, "", 0},
        {R"({"state":null})", O::Failed, 0, "", 0},
        {R"({"state":true,"data":{"gameStatus":"3"}})", O::Failed, 0, "", 0},
        {R"({"state":true,"data":[1]})", O::Failed, 0, "", 0},
        {"<html>", O::Failed, 0, "", 0},
        {"", O::Failed, 0, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        GameLoginQ7InfoModel model;
        // A mark that no reply can produce, so an Analyse that touches the model before it knows
        // the outcome is noticed.
        model.game_id = -7;
        EXPECT_EQ(row.outcome, GetGameLoginInfoThread::Analyse(1042, row.reply, model));
        if (row.outcome != O::Ready) {
            EXPECT_EQ(-7, model.game_id) << "left as it was";
            continue;
        }
        // The id comes from the argument, not from the reply: none of the rows contains one.
        EXPECT_EQ(1042, model.game_id);
        EXPECT_EQ(row.gameStatus, model.gameStatus);
        EXPECT_EQ(row.loginParam, model.loginParam);
        EXPECT_EQ(row.versionCode, model.versionCode);
    }
}

TEST_F(GameRequestsTest, PlayStoresTheModelAndARefusalKeepsTheOldOneAndNeverReadsAsTakenDown) {
    LogCapture log;
    (new GetGameLoginInfoThread(&registry_, L"1042", owner_.hwnd()))->Start(true);
    // The model is read as soon as 1166 arrives, without waiting for the request to end. The test
    // thus relies on the worker storing the model before it posts the message, as a window
    // reacting to 1166 would.
    ASSERT_TRUE(owner_.WaitFor(1166));
    GameLoginQ7InfoModel model = Q7GameManager::getInstance().GetQ7LoginModelFromGameid(1042);
    EXPECT_EQ(1042, model.game_id);
    EXPECT_EQ(2, model.gameStatus);
    EXPECT_EQ("{\"gameId\":\"1042\",\"ticket\":\"ticket-10001-1042\",\"uid\":\"10001\"}\n", model.loginParam);

    // The catalogue's taken-down game says so explicitly.
    (new GetGameLoginInfoThread(&registry_, L"1044", owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    // Status 3 comes in a successful reply and is stored like any other model. This is the
    // contrast to the refusal below, which must not end up as 3.
    EXPECT_EQ(3, Q7GameManager::getInstance().GetQ7LoginModelFromGameid(1044).gameStatus);

    // Refused (state false) for a game it had a model of: an error, and the model stays.
    standIn_.SetGameCentreRoute("POST", "exeGame", "play", true, [](const StandInRequest&, httplib::Response& res) {
        OperatorStandIn::Reply(res, 500, "busy");
    });
    (new GetGameLoginInfoThread(&registry_, L"1042", owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    const auto received = owner_.All();
    // One message for each of the three play requests. They ran one after the other, so index 2 is
    // the refused one.
    ASSERT_EQ(3u, received.size());
    EXPECT_EQ(1137u, received[2].message);
    EXPECT_EQ(1042u, received[2].wParam) << "the window learns which game failed";
    EXPECT_EQ(2, Q7GameManager::getInstance().GetQ7LoginModelFromGameid(1042).gameStatus);
    // The login data never reaches the log.
    EXPECT_FALSE(log.Contains("ticket-10001"));
}

TEST_F(GameRequestsTest, WithoutUsableLoginCookiesNothingIsSentAndThePlayCheckSaysItFailed) {
    LogIn(L"not json");
    (new GetGameLoginInfoThread(&registry_, L"1042", owner_.hwnd()))->Start(true);
    (new EventReportThread(&registry_, {"1042", "-1", EventReportThread::kInstall}, owner_.hwnd()))->Start(true);
    (new CPreRegisterThread(&registry_, owner_.hwnd(), L"1043"))->Start(true);
    (new OnlinePointTaskReportThread(1042, &registry_, owner_.hwnd()))->Start(true);
    (new LogintReportThread(&registry_, "1042", "7", owner_.hwnd()))->Start(true);
    // Waits until all five have ended, as the two checks below are about things that must not
    // happen. Four of the requests give up silently; the play check alone reports, with a single
    // 1137.
    ASSERT_TRUE(owner_.Settle());
    EXPECT_TRUE(standIn_.Requests().empty());
    EXPECT_EQ(Messages{1137}, owner_.Numbers());
}

// ---- payment token ----------------------------------------------------------------------------

TEST_F(GameRequestsTest, APaymentAddressCarriesTheTokenWhichNeverReachesTheLog) {
    // Created before the request starts, so that no line written by the worker is missed.
    LogCapture log;
    PayTokenParams params;
    params.gameId = 1042;
    params.goodsId = L"goods-7";
    params.isSub = 1;
    params.type = 2;
    params.versionCode = 5;
    (new GetPayTokenThread(&registry_, params, owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.WaitFor(1173));
    const std::string token = jov::testing::StandInGameRequests::PayToken("1042", "goods-7");
    const std::string pay = "http://127.0.0.1:" + std::to_string(standIn_.Port()) + "/pay/";
    EXPECT_EQ(pay + "?ac=payment&is_micro=1&token=" + token, owner_.All()[0].text);
    // The log line breaks off right after "token=". The search for the token itself below is what
    // proves that nothing follows it there or turns up in another line.
    EXPECT_TRUE(log.Contains("发送拉起支付事件:" + pay + "?ac=payment&is_micro=1&token="));
    EXPECT_FALSE(log.Contains(token));
    // "type" and "versionCode" go along when they are set.
    const auto form = standIn_.RequestsTo("/pay/")[0].FieldNames();
    // `role`, `roleId`, `extraInfo` and `language` were left unset, yet their fields are sent. The
    // two optional ones come last, so the order of the first seven is the same as in the table.
    EXPECT_EQ((std::vector<std::string>{"game_id", "goods_id", "role", "roleid", "is_sub", "extraInfo", "lang", "type",
                                        "versionCode"}),
              form);

    // A token cannot add to the payment address's query.
    EXPECT_EQ(pay + "?ac=payment&is_micro=1&token=a%26b%23c%20d", GetPayTokenThread::PaymentAddress("a&b#c d"));
    EXPECT_EQ(pay + "?ac=payment&is_micro=1&token=",
              GetPayTokenThread::LoggablePaymentAddress(GetPayTokenThread::PaymentAddress("secret")));
}

TEST_F(GameRequestsTest, AReplyWithoutATokenOpensNoPaymentWindowAndSaysSo) {
    standIn_.SetRoute("POST", "/pay/", false, [](const StandInRequest&, httplib::Response& res) {
        // The reply is a success in every other respect, code 200 included, so the worker has to
        // look at the token's value and cannot go by the code.
        OperatorStandIn::Reply(res, 200, "success", R"({"token":""})");
    });
    LogCapture log;
    (new GetPayTokenThread(&registry_, PayTokenParams{}, owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    EXPECT_TRUE(owner_.Numbers().empty());
    EXPECT_TRUE(log.Contains("支付拉起失败，token为空"));
}

// ---- pre-registration -------------------------------------------------------------------------

TEST_F(GameRequestsTest, PreRegistrationPostsTheWholeReplyEvenARefusalAndIsSignedOverThreePairs) {
    (new CPreRegisterThread(&registry_, owner_.hwnd(), L"1043"))->Start(true);
    ASSERT_TRUE(owner_.WaitFor(1174));
    const auto request = standIn_.RequestsTo("/platform/activity/")[0];
    EXPECT_EQ(OperatorStandIn::Sign({{"ac", "pre_register"}, {"ct", "activity"}, {"gameid", "1043"}}, "test-secret"),
              request.query.back().second);
    EXPECT_EQ(request.answer, owner_.All()[0].text);
    // The game id comes back as a number in wParam, so the window can tell which game the reply
    // text belongs to.
    EXPECT_EQ(1043u, owner_.All()[0].wParam);

    // A game id that is not plain digits is never sent.
    (new CPreRegisterThread(&registry_, owner_.hwnd(), L"1043&gameid=1"))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    // Still the one request from before. Sent as it stands, the second id would have put another
    // gameid parameter into the query.
    EXPECT_EQ(1u, standIn_.RequestsTo("/platform/activity/").size());
}

// ---- reports ----------------------------------------------------------------------------------

TEST_F(GameRequestsTest, ReportsCarryTheirValues) {
    (new LogintReportThread(&registry_, "1042", "", owner_.hwnd()))->Start(true);
    (new EventReportThread(&registry_, {"1042", "-1", EventReportThread::kUninstall}, owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    const auto login = standIn_.RequestsTo(GameCentre("exeGame", "loginReport"));
    ASSERT_EQ(1u, login.size());
    // The report was started with an empty server id, and "1" is sent in its place.
    EXPECT_EQ("1", login[0].Field("serverId")) << "a game that names no server";
    EXPECT_EQ("10001", login[0].Field("userId"));
    const auto report = standIn_.RequestsTo(GameCentre("exeGame", "gameReport"));
    ASSERT_EQ(1u, report.size());
    EXPECT_EQ("game_uninstall", report[0].Field("action"));
    // The version is handed on as the text it was given; -1 is not replaced or left out.
    EXPECT_EQ("-1", report[0].Field("game_version"));
    EXPECT_EQ("10001", report[0].Field("uid"));
    EXPECT_FALSE(report[0].Field("operatetime").empty());
    EXPECT_EQ(200, report[0].status);
}

TEST_F(GameRequestsTest, TheOnlineTimeTaskSkipsGameZeroAndLogsARefusalWithTheReply) {
    LogCapture log;
    (new OnlinePointTaskReportThread(0, &registry_, owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    EXPECT_TRUE(standIn_.Requests().empty());

    (new OnlinePointTaskReportThread(1042, &registry_, owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    // This request posts nothing to its owner, whether it succeeds or fails, so the log is where
    // its outcome can be seen.
    EXPECT_TRUE(log.Contains("Request for report onlinePointTask success, gameId: 1042"));

    standIn_.SetRouteMode(GameCentre("pointTask", "onlineTask"), RouteMode::Refuse);
    (new OnlinePointTaskReportThread(1042, &registry_, owner_.hwnd()))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    EXPECT_TRUE(log.Contains("Request for report onlinePointTask failed, resp: "));
    EXPECT_TRUE(log.Contains("refused by the stand-in"));
}

// ---- account ----------------------------------------------------------------------------------

TEST_F(GameRequestsTest, UserInformationIsStoredAndItsNameAndClientPictureBecomeCookies) {
    (new CGetUserInfoThread(&registry_, CGameCenterRequest::GameCentreAddress("user", "getInfo"), kAuth,
                            owner_.hwnd()))
        ->Start(true);
    ASSERT_TRUE(owner_.Settle());
    EXPECT_EQ((Messages{1136, 1185}), owner_.Numbers());
    const UserInfoRecord info = games_.GetUserInfo();
    EXPECT_TRUE(info.state);
    EXPECT_EQ(L"Player One", info.name);
    const std::wstring picture = Wide(standIn_.GameRequests().HeadPictureAddress("10001"));
    EXPECT_EQ(picture, info.userImg);
    // The worker changes the login's cookie text, so it is read back from the login facade and not
    // from the stored user information. The parse throws if the text is no longer valid JSON,
    // which fails the test.
    const nlohmann::json cookie =
        nlohmann::json::parse(CCharacterConversion::GetUtf8FromeUnicode(login_.GetUserLoginCookie()));
    EXPECT_EQ("Player One", cookie.value("q7_name", ""));
    // The cookie asks for the small picture while the stored address stays as the server sent it.
    // The address already has a query with the uid, so the size is joined with an ampersand.
    EXPECT_EQ(standIn_.GameRequests().HeadPictureAddress("10001") + "&size=small", cookie.value("q7_user_img", ""));
}

TEST_F(GameRequestsTest, LevelAndPrivilegeRepliesReachTheReplySlotEvenWhenNotJson) {
    (new CGetLevelThread(&registry_, owner_.hwnd(), kAuth))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    CResponseParams level = login_.GetHttpResponse();
    EXPECT_TRUE(level.success);
    int value = 0;
    // The reply slot keeps the data as the server gave it, and the level is picked out by its key.
    // A missing key would return false and leave `value` at 0.
    EXPECT_TRUE(CResponseParams::GetDataValue(level.data, "level", value));
    EXPECT_EQ(3, value);

    // Without usable cookies the level is asked for all the same.
    LogIn(L"not json");
    standIn_.SetRouteMode(GameCentre("miniClient", "getMyLevel"), RouteMode::Junk);
    (new CGetLevelThread(&registry_, owner_.hwnd(), kAuth))->Start(true);
    ASSERT_TRUE(owner_.Settle());
    // Both runs post 1141, so the window has to look at `success` in the reply slot to tell a
    // level from junk.
    EXPECT_EQ((Messages{1141, 1141}), owner_.Numbers());
    EXPECT_FALSE(login_.GetHttpResponse().success);
    // The second request went out without a Cookie header. The reports and the play check behave
    // differently: they send nothing when the cookies cannot be used.
    EXPECT_EQ("", standIn_.RequestsTo(GameCentre("miniClient", "getMyLevel")).back().Header("Cookie"));
}

// The head picture: only a whole picture replaces the stored one.
TEST_F(GameRequestsTest, OnlyACompletePictureReplacesTheHeadPicture) {
    const std::string path = folder_ + "/Users/10001/picture/userpicture.png";
    struct Row {
        const char* name;
        int status;
        const char* type;
        std::string body;
        bool stored;
    };
    const std::string png = jov::testing::StandInGameRequests::HeadPictureBytes();
    const Row rows[] = {
        {"a picture", 200, "image/png", png, true},
        {"any binary type", 200, "application/octet-stream", png + "2", true},
        {"an error page", 404, "text/html", "<html>not found</html>", false},
        {"an error page with 200", 200, "text/html", "<html>oops</html>", false},
        {"a JSON refusal", 200, "application/json", R"({"state":false})", false},
        {"a server error", 500, "image/png", png, false},
        {"nothing", 200, "image/png", "", false},
    };
    // Carries the last stored body from row to row. After the second row it is the picture plus
    // "2", and each later row must leave just that on disk. The server-error row sends the plain
    // picture, so storing it by mistake would show.
    std::string expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standIn_.SetRoute("GET", "/images/head.png", false, [row](const StandInRequest&, httplib::Response& res) {
            res.status = row.status;
            res.set_content(row.body, row.type);
        });
        const size_t before = owner_.Numbers().size();
        (new CGetHeadPictureThread(&registry_, Wide(standIn_.GameRequests().HeadPictureAddress("10001")),
                                   owner_.hwnd()))
            ->Start(true);
        ASSERT_TRUE(owner_.Settle());
        if (row.stored) expected = row.body;
        // The owner hears of a picture that was stored and of nothing else, so a failed download
        // leaves it with the picture it shows.
        EXPECT_EQ(row.stored ? 1u : 0u, owner_.Numbers().size() - before);
        EXPECT_EQ(expected, jov::testing::Read(path));
    }
}

TEST_F(GameRequestsTest, AUserIdThatIsNotPlainNeverBecomesAPath) {
    // The user id becomes a folder name. Ids with separators, dots, a trailing blank or no
    // characters at all give an empty path, so that no file is written outside the user's own
    // folder.
    for (const wchar_t* id : {L"../10001", L"a/b", L"", L"..", L"10001 "}) {
        _RESULTDATA data;
        data.userId = id;
        data.cookies = kCookies;
        login_.SetLoginSuccessResult(true, &data);
        EXPECT_EQ(L"", CGetHeadPictureThread::PicturePath(&registry_)) << id;
    }
    LogIn(kCookies);
    // The valid login shows that the empty paths above came from the ids. This is the same file
    // the picture test reads back, so a change of the layout has to be made in both.
    EXPECT_EQ(Wide(folder_) + L"/Users/10001/picture/userpicture.png", CGetHeadPictureThread::PicturePath(&registry_));
}

}  // namespace
