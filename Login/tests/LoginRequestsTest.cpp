// The account site's requests against the stand-in: what they send, and the
// one message each request ends in, whatever the site does.
#include "CLoginRequests.h"
#include "CThirdPartyLoginWindow.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "LogCapture.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using jov::testing::OperatorStandIn;
using jov::testing::RouteMode;

// A message-only window of the test's thread that the requests post to.
class Receiver {
public:
    // The static makes the class registration run once per process, since a second one under the
    // same name would fail. Each Receiver still gets a window of its own.
    Receiver() {
        static ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = L"LoginRequestsTestReceiver";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        // Posted messages go to the queue of the thread that creates the window, so Next and the
        // destructor must run on that same thread.
        hwnd = CreateWindowExW(0, L"LoginRequestsTestReceiver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
    }
    ~Receiver() { DestroyWindow(hwnd); }
    // The next message of the login library (every request ends in one).
    MSG Next() {
        // GetMessageW waits without a limit, so call this only when a message is sure to come.
        // Messages below WM_USER are dispatched and skipped; a quit message or an error ends the
        // loop.
        MSG msg{};
        while (GetMessageW(&msg, hwnd, 0, 0) > 0) {
            if (msg.message >= WM_USER) return msg;
            DispatchMessageW(&msg);
        }
        return msg;
    }
    HWND hwnd = nullptr;
};

class LoginRequests : public jov::testing::TempFolderTest {
protected:
    // The base goes first because root_ belongs to it. The program folder is switched only once
    // the settings file lies in it.
    void SetUp() override {
        TempFolderTest::SetUp();
        standIn.Start();
        standIn.WriteSettingsFile(root_);
        programFolder = std::make_unique<jov::testing::ProgramFolderScope>(root_);
    }
    // The folder scope is dropped before the base cleans up, since it was built on root_.
    void TearDown() override {
        standIn.Stop();
        programFolder.reset();
        TempFolderTest::TearDown();
    }

    // Starts a password login and returns its one message with its reply.
    std::pair<MSG, std::unique_ptr<CResponseParams>> Login(const std::wstring& account, const std::wstring& password) {
        // The ticket ties the steps together: the request gets it, its message carries it back in
        // wParam, and Take uses it to fetch the reply. The reply is null when the request ended
        // without one.
        const uint64_t ticket = box->Open();
        (new CUserLoginThread(nullptr, account, password, receiver.hwnd, box, ticket))->Start(true);
        MSG msg = receiver.Next();
        EXPECT_EQ(ticket, msg.wParam);
        return {msg, box->Take(msg.wParam)};
    }

    std::unique_ptr<jov::testing::ProgramFolderScope> programFolder;
    // The secret is read while the fixture is being constructed, before SetUp writes the test's
    // own settings file.
    OperatorStandIn standIn{CSettings::Get("SignSecret")};
    Receiver receiver;
    // The box is shared with each request, so it does not depend on the fixture alone to stay
    // alive.
    std::shared_ptr<CLoginReplyBox> box = std::make_shared<CLoginReplyBox>();
};

TEST_F(LoginRequests, APasswordLoginSendsItsSixParametersSignedAndGetsTheAccount) {
    auto [msg, reply] = Login(L"player@jovgames.test", L"password1");
    EXPECT_EQ(LoginMessages::kLoginReply, msg.message);
    ASSERT_NE(nullptr, reply);
    EXPECT_TRUE(reply->success);
    _RESULTDATA data;
    ASSERT_TRUE(reply->GetUserSuccessData(&data));
    EXPECT_EQ(L"10001", data.userId);
    EXPECT_EQ(L"standin-token-10001", data.token);

    auto requests = standIn.RequestsTo("/client/login.action");
    // Exactly one request may arrive: a login is not sent twice.
    ASSERT_EQ(1u, requests.size());
    // The six names include the signature itself: five parameters plus sign.
    EXPECT_EQ((std::vector<std::string>{"account", "clientId", "clientType", "password", "request_locale", "sign"}),
              requests[0].FieldNames());
    EXPECT_TRUE(requests[0].signatureValid);
    EXPECT_EQ("pcClient", requests[0].Field("clientType"));
    EXPECT_EQ("player@jovgames.test", requests[0].Field("account"));
}

TEST_F(LoginRequests, AWrongPasswordBringsTheSitesMessage) {
    auto [msg, reply] = Login(L"player@jovgames.test", L"wrong");
    // A refused login uses the same message as a successful one; only the reply's success flag and
    // text tell them apart.
    EXPECT_EQ(LoginMessages::kLoginReply, msg.message);
    ASSERT_NE(nullptr, reply);
    EXPECT_FALSE(reply->success);
    EXPECT_EQ(L"Wrong account or password", reply->msg);
}

// Whatever goes wrong, exactly one message comes: the window's button always
// comes back.
struct FailureCase {
    const char* name;
    RouteMode mode;
    UINT message;
    bool withReply;
};

class LoginRequestFailure : public LoginRequests, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoginRequestFailure, EndsInOneMessage) {
    const FailureCase& c = GetParam();
    // The mode must be set before the login starts, or the request could still meet the normal
    // route.
    standIn.SetRouteMode("/client/login.action", c.mode);
    auto [msg, reply] = Login(L"player@jovgames.test", L"password1");
    EXPECT_EQ(c.message, msg.message);
    EXPECT_EQ(c.withReply, reply != nullptr);
    if (reply) EXPECT_FALSE(reply->success);
    // Nothing else follows (the time-out's cancelled transfer posts nothing more).
    standIn.ReleaseGate();
    // Posted messages are taken in order, so this marker works as a fence: if it is the next one
    // read, the request had put nothing else in the queue before it. It also keeps Next from
    // waiting forever.
    PostMessageW(receiver.hwnd, WM_USER + 999, 0, 0);
    EXPECT_EQ(static_cast<UINT>(WM_USER + 999), receiver.Next().message);
}

// A refusal or junk still hands over an unsuccessful reply under the usual message. An empty
// server error, a hang and a cut transfer leave no reply and end in the time-out message.
INSTANTIATE_TEST_SUITE_P(
    Modes, LoginRequestFailure,
    ::testing::Values(FailureCase{"Refused", RouteMode::Refuse, LoginMessages::kLoginReply, true},
                      FailureCase{"Junk", RouteMode::Junk, LoginMessages::kLoginReply, true},
                      FailureCase{"EmptyServerError", RouteMode::ServerError, LoginMessages::kRequestTimedOut, false},
                      FailureCase{"Hung", RouteMode::Hang, LoginMessages::kRequestTimedOut, false},
                      FailureCase{"CutShort", RouteMode::Cut, LoginMessages::kRequestTimedOut, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginRequests, AnUnreachableSiteEndsInTheTimeOutMessage) {
    standIn.Stop();
    auto [msg, reply] = Login(L"player@jovgames.test", L"password1");
    EXPECT_EQ(LoginMessages::kRequestTimedOut, msg.message);
    EXPECT_EQ(nullptr, reply);
}

// Replies are read whole up to 1 MiB: a long one is parsed, a longer one is
// a failure rather than a cut text.
TEST_F(LoginRequests, RepliesAreReadWholeUpToTheCap) {
    // The cap is 1,048,576 bytes. 3,000 characters stay far below it and 2,097,152 go far beyond,
    // so the few bytes of JSON around the padding do not matter.
    for (size_t padding : {size_t(3000), size_t(2 * 1024 * 1024)}) {
        SCOPED_TRACE(padding);
        standIn.SetRoute("POST", "/client/login.action", true,
                         [padding](const jov::testing::StandInRequest&, httplib::Response& response) {
                             OperatorStandIn::Reply(response, 200, std::string(padding, 'x'),
                                                    "null");
                         });
        auto [msg, reply] = Login(L"player@jovgames.test", L"password1");
        // An overlong reply still ends in the login message with a reply object, not in the
        // time-out message.
        EXPECT_EQ(LoginMessages::kLoginReply, msg.message);
        ASSERT_NE(nullptr, reply);
        // Below the cap every padding character must arrive. Above it the message must be empty,
        // because a partly filled one would mean that cut text was used.
        if (padding < CLoginRequest::kMaxReplyBytes) {
            EXPECT_TRUE(reply->success);
            EXPECT_EQ(padding, reply->msg.size());
        } else {
            EXPECT_FALSE(reply->success);
            EXPECT_TRUE(reply->msg.empty());
        }
    }
}

TEST_F(LoginRequests, ATokenCheckSignsBeforeTheTokenAndKeepsTheTokenSent) {
    const uint64_t ticket = box->Open();
    (new CLoginByTokenThread(nullptr, L"standin-token-10002", receiver.hwnd, box, ticket))->Start(true);
    MSG msg = receiver.Next();
    EXPECT_EQ(LoginMessages::kTokenLoginReply, msg.message);
    auto reply = box->Take(ticket);
    ASSERT_NE(nullptr, reply);
    _RESULTDATA data;
    ASSERT_TRUE(reply->GetUserSuccessData(&data)) << "the site's reply has no token: the sent one is added";
    EXPECT_EQ(L"10002", data.userId);
    EXPECT_EQ(L"standin-token-10002", data.token);

    auto requests = standIn.RequestsTo("/client/verifyToken.action");
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ((std::vector<std::string>{"clientId", "clientType", "sign", "token"}), requests[0].FieldNames());
    EXPECT_TRUE(requests[0].signatureValid);
}

TEST_F(LoginRequests, ARefusedTokenHandsNoReply) {
    const uint64_t ticket = box->Open();
    (new CLoginByTokenThread(nullptr, L"forged", receiver.hwnd, box, ticket))->Start(true);
    MSG msg = receiver.Next();
    // Unlike a wrong password, a refused token brings no reply with the site's text. By the
    // message alone it looks the same as a site that never answered.
    EXPECT_EQ(LoginMessages::kRequestTimedOut, msg.message);
    EXPECT_EQ(nullptr, box->Take(ticket));
}

TEST_F(LoginRequests, ARegistrationAddsTheAccountAndAnswersWithItsLogin) {
    const uint64_t ticket = box->Open();
    (new CUserRegThread(nullptr, L"newbie@jovgames.test", L"longenough", receiver.hwnd, box, ticket))->Start(true);
    MSG msg = receiver.Next();
    // A registration answers with the password login's message, so a window can treat both alike.
    EXPECT_EQ(LoginMessages::kLoginReply, msg.message);
    auto reply = box->Take(ticket);
    ASSERT_NE(nullptr, reply);
    EXPECT_TRUE(reply->success);
    auto requests = standIn.RequestsTo("/client/register.action");
    ASSERT_EQ(1u, requests.size());
    EXPECT_TRUE(requests[0].signatureValid);
    EXPECT_TRUE(standIn.FindAccount("newbie@jovgames.test").has_value());
}

TEST_F(LoginRequests, NeitherThePasswordNorTheTokenIsLogged) {
    // The capture starts before the first request so that it covers both logins.
    jov::testing::LogCapture capture(CLogger::get());
    Login(L"player@jovgames.test", L"password1");
    const uint64_t ticket = box->Open();
    (new CLoginByTokenThread(nullptr, L"standin-token-10001", receiver.hwnd, box, ticket))->Start(true);
    // Waiting for the message lets the token check reach its end before the log is searched.
    receiver.Next();
    box->Take(ticket);
    EXPECT_FALSE(capture.Contains("password1"));
    EXPECT_FALSE(capture.Contains("standin-token-10001"));
}

// The token login of the external road reads its reply once: a reply the
// site cut short is a failure (logged, nothing posted), never a login done.
TEST_F(LoginRequests, TheTokenLoginReportsNoLoginForAReplyCutShort) {
    const std::string whole = R"({"code":200,"state":true,"showCode":0,"msg":"",)"
                              R"("data":{"userId":"10001","username":"player","token":"t-10001"}})";
    standIn.SetRoute("POST", "/openid/", false, [&](const jov::testing::StandInRequest&, httplib::Response& response) {
        response.set_content(whole, "application/json");
    });
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "whole");
        standIn.SetRouteMode("/openid/", cut ? RouteMode::Cut : RouteMode::Normal);
        (new CThirdPartyLoginThread(nullptr, L"external-token", receiver.hwnd))->Start(true);
        // This login takes no box or ticket and posts nothing on failure, so waiting for a message
        // could block forever. The test waits for the request itself to end instead.
        ASSERT_TRUE(CHttpThreadBase::WaitForAllRequests(10000));
        PostMessageW(receiver.hwnd, WM_USER + 999, 0, 0);
        // With the request over, the queue tells the outcome: a cut reply leaves only the marker,
        // a whole one puts the login message in front of it.
        EXPECT_EQ(cut ? static_cast<UINT>(WM_USER + 999) : LoginMessages::kWebLoginDone, receiver.Next().message);
        if (!cut) EXPECT_EQ(static_cast<UINT>(WM_USER + 999), receiver.Next().message);
    }
    // One request for each pass: the cut reply is not tried again.
    EXPECT_EQ(2u, standIn.RequestsTo("/openid/").size());
}

// While the settings file is refused, the kept token's check is never
// built, let alone sent (it cannot be signed): it ends as a failed check.
// Once the file is fixed, the check goes out again.
TEST_F(LoginRequests, NoTokenCheckGoesOutWhileTheSettingsFileIsRefused) {
    // The length is given because the text holds zero bytes: without it the string would end at
    // the first one, after three bytes instead of eight. The first two bytes are the UTF-16
    // little-endian mark.
    File(CSettings::kFileName, std::string("\xFF\xFEW\0e\0b\0", 8));
    // Writing the file is followed by a reload both here and after the repair, so that the request
    // works with the file's new state.
    CSettings::Reload();
    jov::testing::LogCapture capture(CLogger::get());
    const uint64_t ticket = box->Open();
    (new CLoginByTokenThread(nullptr, L"standin-token-10001", receiver.hwnd, box, ticket))->Start(true);
    EXPECT_EQ(LoginMessages::kRequestTimedOut, receiver.Next().message);
    EXPECT_EQ(nullptr, box->Take(ticket));
    EXPECT_TRUE(capture.Contains("JOVCSuite.settings cannot be used: no signed request is sent until it is fixed"));
    EXPECT_FALSE(capture.Contains("standin-token-10001"));

    // The same process recovers: a good file and a reload are enough, with no restart.
    standIn.WriteSettingsFile(root_);
    CSettings::Reload();
    const uint64_t again = box->Open();
    (new CLoginByTokenThread(nullptr, L"standin-token-10001", receiver.hwnd, box, again))->Start(true);
    EXPECT_EQ(LoginMessages::kTokenLoginReply, receiver.Next().message);
    EXPECT_NE(nullptr, box->Take(again));
    // Two checks were started but one arrived, which shows that the first never reached the site.
    EXPECT_EQ(1u, standIn.RequestsTo("/client/verifyToken.action").size());
}

TEST(LoginReplyBox, AReplyForAWindowThatIsGoneIsFreedAtOnce) {
    CLoginReplyBox box;
    const uint64_t ticket = box.Open();
    EXPECT_NE(0u, ticket);
    // Two calls must give different tickets, or one request's reply could be taken for another's.
    EXPECT_NE(ticket, box.Open());
    // A made-up handle that stands for a window already destroyed.
    HWND gone = reinterpret_cast<HWND>(0x7fff0001);
    EXPECT_FALSE(box.Deliver(ticket, gone, LoginMessages::kLoginReply, std::make_unique<CResponseParams>()));
    // The failed delivery must not leave the reply under its ticket, since no message would ever
    // prompt anyone to take it.
    EXPECT_EQ(nullptr, box.Take(ticket));
}

}  // namespace
