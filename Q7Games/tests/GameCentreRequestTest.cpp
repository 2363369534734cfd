// The game-centre request convention and the requests of the games facade's
// own data (details, pictures, the user's game list) against the stand-in.
#include "GameCenter/CGameCenterRequest.h"
#include "GameCenter/CGetGameDetailThread.h"
#include "GameCenter/CUpdateGameListThread.h"
#include "GameCenter/GameCentreMessages.h"
#include "GameCenter/GameCentreStore.h"
#include "GameCenter/GetGameImgThread.h"
#include "GameCenter/UserInfoRecord.h"
#include "CLogger.h"
#include "GameCentreTestSupport.h"
#include "LogCapture.h"
#include "MD5.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <ostream>

using namespace gamecentre_test;
using jov::testing::OperatorStandIn;
using jov::testing::RouteMode;
using jov::testing::StandInGame;
using jov::testing::StandInGameCentre;
using jov::testing::StandInRequest;

namespace fs = std::filesystem;

namespace {

// The same string picks the route whose mode is set and the route whose recorded requests are read
// back, so a test cannot disturb one request and then check another.
const std::string kDetailRoute = OperatorStandIn::GameCentreRoute("exeGame", "getGameDetail");
const std::string kUserListRoute = OperatorStandIn::GameCentreRoute("exeGame", "updateUserGameList");

// The time-out of a request the stand-in holds. It runs from the worker's
// start, so it must cover the connect and send on a loaded machine too, or
// the request is cut off before the server ever holds it.
constexpr DWORD kHeldRequestTimeoutMs = 2000;

// Order and repeats are kept, so comparing the result with a list of names checks the order sent
// and also fails on an extra, missing or doubled field.
std::vector<std::string> Names(const StandInRequest::Fields& fields) {
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    return names;
}

// The first match wins and an absent field reads as an empty text, so a caller that has to tell
// absent from empty must check the names as well.
std::string Field(const StandInRequest::Fields& fields, const std::string& name) {
    for (const auto& field : fields)
        if (field.first == name) return field.second;
    return {};
}

// The default status 2 stands for a listed game in these tests; the merge test uses 3 for a game
// that has been taken down. Members not set here keep the record's own defaults.
GameDetailParams Detail(const std::string& id, const std::string& name, int status = 2) {
    GameDetailParams record;
    record.gameId = id;
    record.gameName = name;
    record.status = status;
    return record;
}

}  // namespace

// ---- the cookie header ----------------------------------------------------------------

struct CookieCase {
    // The header has two different kinds of nothing: an empty text is a valid result and a request
    // follows, while nullopt means that no request may be sent.
    const char* rule;
    std::string cookieJson;
    std::optional<std::string> header;  // nullopt: no request
};
// Googletest prints a parameter through this operator, so a failing case shows its rule instead of
// raw bytes. It has to stay in the namespace of CookieCase, because argument-dependent lookup
// would not find it elsewhere.
std::ostream& operator<<(std::ostream& out, const CookieCase& c) { return out << c.rule; }

class CookieHeaderTest : public ::testing::TestWithParam<CookieCase> {};

TEST_P(CookieHeaderTest, FollowsTheRule) {
    // The expected side is an optional, so the row for "{}" passes only with a present but empty
    // text, and the row for an empty input only with nullopt.
    EXPECT_EQ(GetParam().header, CGameCenterRequest::CookieHeaderText(W(GetParam().cookieJson)));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CookieHeaderTest,
    ::testing::Values(
        CookieCase{"an empty object gives an empty header", "{}", ""},
        CookieCase{"an empty text sends no request", "", std::nullopt},
        CookieCase{"a text that is not JSON sends no request", "uid=1", std::nullopt},
        CookieCase{"a JSON text that is not an object sends no request", "[\"a\"]", std::nullopt},
        CookieCase{"members in name order, each followed by ;", R"({"b":"2","a":"1"})", "a=1;b=2;"},
        CookieCase{"names in byte order: upper case first", R"({"lg":"en","JSESSIONID":"s"})", "JSESSIONID=s;lg=en;"},
        CookieCase{"numbers, booleans and null become text", R"({"n":5,"f":1.5,"t":true,"z":null})",
                   "f=1.5;n=5;t=true;z=;"},
        CookieCase{"a nested value becomes compact JSON", R"({"o":{"k":1}})", R"(o={"k":1};)"},
        CookieCase{"UTF-8 text is kept", "{\"name\":\"J\xC3\xBCrgen\"}", "name=J\xC3\xBCrgen;"},
        CookieCase{"a line break in a value is refused", R"({"a":"x\r\nSet-Cookie: y=1"})", std::nullopt},
        CookieCase{"any control character in a value is refused", R"({"a":"x\u0001"})", std::nullopt},
        CookieCase{"a ; in a value would add a cookie: refused", R"({"a":"1; admin=1"})", std::nullopt},
        CookieCase{"a name with = is refused", R"({"a=b":"1"})", std::nullopt},
        CookieCase{"a name with a control character is refused", R"({"a\nb":"1"})", std::nullopt}));

// ---- reading reply members ------------------------------------------------------------------

TEST(GameCentreReplyMembers, TextIntAndBoolFollowTheirTypeRules) {
    Json::Value object;
    // The numbers sit on the edges of the integer rule: 7.0 is a whole value and reads as 7, 7.5
    // has a fraction and is refused, and 4294967296 is 2 to the power 32, which is above the
    // int32_t maximum of 2147483647.
    ASSERT_TRUE(CGameCenterRequest::ParseObject(
        R"({"s":"txt","b":true,"i":42,"d":7.0,"f":7.5,"big":4294967296,"n":null,"o":{},"a":[]})", object));
    std::string text = "unchanged";
    EXPECT_TRUE(CGameCenterRequest::ReadText(object, "s", text));
    EXPECT_EQ("txt", text);
    EXPECT_TRUE(CGameCenterRequest::ReadText(object, "b", text));
    EXPECT_EQ("true", text);
    // The text holds "true" from the read before, so the empty result shows that a null is a
    // successful read that clears the output, not one that skips it.
    EXPECT_TRUE(CGameCenterRequest::ReadText(object, "n", text));
    EXPECT_EQ("", text);
    EXPECT_TRUE(CGameCenterRequest::ReadText(object, "missing", text));
    EXPECT_EQ("", text);
    // A read that fails must leave the caller's value alone. The marker is put back first because
    // the reads above left the text empty.
    text = "unchanged";
    for (const char* wrong : {"i", "o", "a"}) {
        EXPECT_FALSE(CGameCenterRequest::ReadText(object, wrong, text)) << wrong;
        EXPECT_EQ("unchanged", text);
    }

    // The start value -1 differs from every value expected below, so a read that returned true
    // without writing would be noticed.
    int32_t number = -1;
    EXPECT_TRUE(CGameCenterRequest::ReadInt(object, "i", number));
    EXPECT_EQ(42, number);
    EXPECT_TRUE(CGameCenterRequest::ReadInt(object, "d", number));
    EXPECT_EQ(7, number);
    EXPECT_TRUE(CGameCenterRequest::ReadInt(object, "b", number));
    EXPECT_EQ(1, number);
    // A missing member counts as success and writes 0 over the 1 left by the read before, so a
    // caller cannot tell it from a real 0.
    EXPECT_TRUE(CGameCenterRequest::ReadInt(object, "missing", number));
    EXPECT_EQ(0, number);
    for (const char* wrong : {"s", "f", "big", "o"}) EXPECT_FALSE(CGameCenterRequest::ReadInt(object, wrong, number)) << wrong;

    // Starting from true makes the null case visible, since false can then come only from the read
    // itself. Any non-zero number counts as true, here 42.
    bool flag = true;
    EXPECT_TRUE(CGameCenterRequest::ReadBool(object, "n", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(CGameCenterRequest::ReadBool(object, "i", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(CGameCenterRequest::ReadBool(object, "s", flag));

    // The same object is passed again for the refused texts; only the return value is checked, so
    // nothing here promises what the object holds after a failed parse.
    EXPECT_FALSE(CGameCenterRequest::ParseObject("[1,2]", object)) << "only an object is a reply";
    EXPECT_FALSE(CGameCenterRequest::ParseObject("{\"a\":1} trailing", object));
    EXPECT_FALSE(CGameCenterRequest::ParseObject("", object));
}

TEST(GameCentreIds, OnlyPlainDigitsAreIdsAndTheyCompareByNumber) {
    // The longest accepted id here has 18 digits and the refused one has 19. Each 18-digit number
    // fits a signed 64-bit integer, while a 19-digit one may not. Leading zeros are allowed, so
    // "0123" is an id too.
    for (const char* id : {"1", "0123", "123456789012345678"}) EXPECT_TRUE(CGameCenterRequest::IsPlainDigits(std::string(id))) << id;
    for (const char* id : {"", "12a", "-1", " 1", "1/2", "../1", "1234567890123456789"})
        EXPECT_FALSE(CGameCenterRequest::IsPlainDigits(std::string(id))) << id;
    // Leading zeros do not count, so "0123" equals "123" and "000" equals "0". Two empty ids are
    // not the same id, which agrees with the detail merge, where an element with an empty id is
    // appended and never matched.
    EXPECT_TRUE(CGameCenterRequest::SameNumericId("0123", "123"));
    EXPECT_TRUE(CGameCenterRequest::SameNumericId("0", "000"));
    EXPECT_FALSE(CGameCenterRequest::SameNumericId("123", "1230"));
    EXPECT_FALSE(CGameCenterRequest::SameNumericId("", ""));
}

// ---- the requests against the stand-in, as a table ---------------------------------------------

namespace {

// One request of the range: how a test starts it and what the window gets.
struct RequestKind {
    const char* name;
    const char* method;
    std::string route;
    std::vector<std::string> parameters;  // in the order sent, "sign" last
    // Holds only the fields whose content is fixed by the request; the client id and the signature
    // depend on the run and are checked separately.
    std::map<std::string, std::string> values;
};

}  // namespace

// Each test is a pair of a request kind and a server behaviour. The kind is a bare index, 0 for
// details and 1 for the user's list, and StartRequest, the checks in the test body and
// RequestCaseName rely on it as well as Kinds, so a new kind has to be added in all of them.
class GameCentreRequestTable : public GameCentreFixture,
                               public ::testing::WithParamInterface<std::tuple<int, RouteMode>> {
protected:
    static std::vector<RequestKind> Kinds() {
        return {
            {"details", "GET", kDetailRoute, {"ct", "ac", "gameIds", "clientId", "sign"}, {{"gameIds", "1042,1043"}}},
            {"user game list", "POST", kUserListRoute, {"userId", "gameId", "operation", "clientId", "sign"},
             {{"userId", "10001"}, {"gameId", "1043"}, {"operation", "1"}}},
        };
    }

    // Starts the request; `callbackRan` turns true on the UI thread (details).
    // A held request gets a shorter time-out, still long enough for the request
    // to reach the server on a loaded machine: the time-out runs from the start.
    void StartRequest(int kind, RouteMode mode, std::atomic<int>& callbackRan, DWORD& callbackThread) {
        const DWORD timeoutMs = mode == RouteMode::Hang ? kHeldRequestTimeoutMs : 10000;
        if (kind == 0) {
            auto* worker = new CGetGameDetailThread(&registry, sink.Handle(), L"1042,1043");
            // The callback holds references to locals of the test, so the test must pump until the
            // request has ended before it returns. The thread id is stored before the atomic
            // counter goes up, so whoever sees the count also sees the id.
            worker->SetFinishCallback([&] {
                callbackThread = GetCurrentThreadId();
                ++callbackRan;
            });
            worker->SetTimeoutMs(timeoutMs);
            worker->Start(true);
        } else {
            // This request has no finish callback, so the counter stays 0 for it and the test
            // judges it by the server's list instead.
            auto* worker = new CUpdateGameListThread(&registry, L"", sink.Handle(), L"1043", 1);
            worker->SetTimeoutMs(timeoutMs);
            worker->Start(true);
        }
    }
};

TEST_P(GameCentreRequestTable, SendsItsParametersSignedWithTheCookieAndReportsOnlyASuccess) {
    const auto [kindIndex, mode] = GetParam();
    const RequestKind kind = Kinds()[kindIndex];
    // The mode has to be set before the worker starts, or the request could be answered in the
    // route's earlier mode.
    standIn.SetRouteMode(kind.route, mode);

    std::atomic<int> callbackRan{0};
    DWORD callbackThread = 0;
    StartRequest(kindIndex, mode, callbackRan, callbackThread);
    if (mode == RouteMode::Hang) {
        // Held by the server until the worker's time-out cancels it.
        ASSERT_TRUE(standIn.WaitForHeld(1));
        ASSERT_TRUE(PumpUntilRequestsEnded());
        // The gate opens only after the worker has ended, so the end can have come only from the
        // time-out. Opening it earlier would let the reply through and turn the case into a
        // success.
        standIn.ReleaseGate();
    } else {
        ASSERT_TRUE(PumpUntilRequestsEnded());
    }
    ASSERT_TRUE(standIn.WaitForRequests(kind.route, 1));

    // The wait above comes first because the server side fills this list on its own time; at()
    // would throw on a list that is still empty.
    const StandInRequest request = standIn.RequestsTo(kind.route).at(0);
    EXPECT_EQ(kind.method, request.method);
    EXPECT_EQ(OperatorStandIn::kPlatformPath, request.path);
    // A GET carries its parameters in the query and a POST in the form body. Picking by the method
    // received lets one set of checks serve both kinds.
    const StandInRequest::Fields& sent = request.method == "GET" ? request.query : request.form;
    EXPECT_EQ(kind.parameters, Names(sent));
    for (const auto& [name, value] : kind.values) EXPECT_EQ(value, Field(sent, name)) << name;
    EXPECT_EQ(Q7Config::Q7Utils::GetClientId(), Field(sent, "clientId"));
    EXPECT_TRUE(request.signatureChecked);
    EXPECT_TRUE(request.signatureValid);
    EXPECT_EQ(ExpectedCookieHeader(), request.Header("Cookie"));
    // Request headers are kept as a multimap, so a cookie sent as two lines would count 2 here
    // even if the first line alone had the expected text.
    EXPECT_EQ(1u, request.headers.count("Cookie")) << "one cookie header line";

    // Of the five modes only Normal is a success for the client. A refusal, junk, a server error
    // and a time-out must all look the same to it: no callback and no stored details.
    const bool success = mode == RouteMode::Normal;
    if (kindIndex == 0) {
        EXPECT_EQ(success ? 1 : 0, callbackRan.load());
        if (success) {
            // The test's own thread pumps the messages and so plays the UI thread; the worker must
            // hand the callback over instead of running it itself.
            EXPECT_EQ(GetCurrentThreadId(), callbackThread) << "the callback runs on the UI thread";
            const auto list = games.GetGameDetailList();
            ASSERT_EQ(2u, list.size());
            EXPECT_EQ("1042", list[0].gameId);
            EXPECT_EQ("Sample Game", list[0].gameName);
            EXPECT_EQ("1043", list[1].gameId);
            EXPECT_EQ(1, list[1].status);
            EXPECT_EQ(standIn.BaseAddress() + "gameimg/1042/icon_b-1.png", list[0].icon_b);
        } else {
            EXPECT_TRUE(games.GetGameDetailList().empty());
        }
    } else {
        // Nothing comes back to the client; the server acts on what reached
        // its handler (a held request too, once let go).
        const bool handled = mode == RouteMode::Normal || mode == RouteMode::Hang;
        EXPECT_EQ(handled ? std::set<std::string>{"1043"} : std::set<std::string>{},
                  standIn.GameCentre().UserGames("10001"));
    }
    EXPECT_TRUE(sink.Messages().empty()) << "neither request posts to the window";
}

std::string RequestCaseName(const ::testing::TestParamInfo<std::tuple<int, RouteMode>>& info) {
    static const std::vector<std::string> kinds = {"Details", "UserGameList"};
    static const std::vector<std::string> modes = {"Success", "Refusal", "Hang", "Junk", "ServerError"};
    // The mode's numeric value is the index into the names, so that list must follow the order of
    // the RouteMode enumerators, with Hang third. The order of the values in the instantiation
    // below does not matter. Googletest needs the names to be unique and free of spaces.
    return kinds[std::get<0>(info.param)] + modes[static_cast<int>(std::get<1>(info.param))];
}

// Two kinds times five modes give ten tests, with names such as DetailsSuccess or
// UserGameListHang.
INSTANTIATE_TEST_SUITE_P(Requests, GameCentreRequestTable,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(RouteMode::Normal, RouteMode::Refuse, RouteMode::Junk,
                                                              RouteMode::ServerError, RouteMode::Hang)),
                         RequestCaseName);

TEST_F(GameCentreFixture, NoUsableCookieTextMeansNoRequestAtAll) {
    // The first text fails to parse. The second is a valid JSON object, but its value holds a line
    // break once decoded. Both end at the same rule: no header, no request.
    for (const std::string& cookies : {std::string("not json"), std::string(R"({"a":"x\r\nb"})")}) {
        LogIn(cookies);
        (new CGetGameDetailThread(&registry, sink.Handle(), L"1042"))->Start(true);
        (new CUpdateGameListThread(&registry, L"", sink.Handle(), L"1042", 1))->Start(true);
        ASSERT_TRUE(PumpUntilRequestsEnded());
    }
    // An empty list proves something only because the workers have ended by now; before that it
    // could just mean that nothing had arrived yet.
    EXPECT_TRUE(standIn.Requests().empty());
}

// One bad id refuses the whole list: "1042,../1" starts with a good id, yet nothing is sent, not
// even a request for 1042 alone. An empty list of ids is refused as well.
TEST_F(GameCentreFixture, IdsThatAreNotPlainDigitsAreNeverSent) {
    (new CGetGameDetailThread(&registry, sink.Handle(), L"1042,../1"))->Start(true);
    (new CGetGameDetailThread(&registry, sink.Handle(), L""))->Start(true);
    (new CUpdateGameListThread(&registry, L"", sink.Handle(), L"12a", 1))->Start(true);
    ASSERT_TRUE(PumpUntilRequestsEnded());
    EXPECT_TRUE(standIn.Requests().empty());
}

// ---- game details ---------------------------------------------------------------------------

namespace {

// With state false the reply still carries the full list, so a test can show that the state alone
// makes the client drop good data. The list may be any JSON value, which lets a case put a plain
// number in its place.
std::string DetailReply(const nlohmann::json& list, bool state = true) {
    nlohmann::json reply;
    reply["code"] = state ? 200 : 500;
    reply["state"] = state;
    reply["data"]["gameInfoList"] = list;
    return reply.dump();
}

}  // namespace

class GameDetailTest : public GameCentreFixture {
protected:
    // Runs a detail request for `ids`; the number of times its callback ran.
    int RunDetails(const std::wstring& ids = L"123") {
        // The callback refers to this local, so the function may return only after the pump below
        // has seen the request end.
        std::atomic<int> ran{0};
        auto* worker = new CGetGameDetailThread(&registry, sink.Handle(), ids);
        worker->SetFinishCallback([&ran] { ++ran; });
        worker->Start(true);
        // This has to be an EXPECT, because a fatal ASSERT returns without a value and does not
        // compile in a function that returns int.
        EXPECT_TRUE(PumpUntilRequestsEnded());
        return ran.load();
    }
};

TEST_F(GameDetailTest, MergesByNumberDropsTakenDownGamesAndSkipsOnlyBadElements) {
    // Traced through the reply: "0123" matches 123 by number and updates entry 0, and 1044 with
    // status 3 leaves entry 1 as it was. The numeric id 77, the path "../5" and the text status of
    // 78 are skipped one by one. "1043" becomes entry 2 and the empty id entry 3, so two entries
    // grow to four.
    games.SetGameDetailList({Detail("123", "Old name"), Detail("1044", "Listed before it was taken down")});
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"gameId", "0123"}, {"gameName", "New name"}, {"status", 2}, {"version", "1.1"},
                    {"versionCode", 11}, {"icon_b", "http://img/b.png"}});
    list.push_back({{"gameId", "1044"}, {"gameName", "Gone"}, {"status", 3}});
    list.push_back({{"gameId", 77}, {"gameName", "an id that is a number"}, {"status", 2}});
    list.push_back({{"gameId", "../5"}, {"gameName", "an id that is a path"}, {"status", 2}});
    list.push_back({{"gameId", "78"}, {"gameName", "a status that is text"}, {"status", "2"}});
    list.push_back({{"gameId", "1043"}, {"gameName", "Appended"}, {"status", 1}});
    list.push_back({{"gameId", ""}, {"gameName", "No id"}, {"status", 2}});
    standIn.GameCentre().SetRawDetailReply(DetailReply(list));

    // Only 123 was asked for, yet 1043 is stored too: the reply is merged as it comes and is not
    // filtered by the ids of the request.
    EXPECT_EQ(1, RunDetails());

    const auto details = games.GetGameDetailList();
    ASSERT_EQ(4u, details.size());
    EXPECT_EQ("0123", details[0].gameId) << "updated in place, spelled as the reply spells it";
    EXPECT_EQ("New name", details[0].gameName);
    EXPECT_EQ(11, details[0].versionCode);
    EXPECT_EQ("http://img/b.png", details[0].icon_b);
    EXPECT_EQ("Listed before it was taken down", details[1].gameName) << "status 3 changes nothing";
    EXPECT_EQ(2, details[1].status);
    EXPECT_EQ("1043", details[2].gameId);
    EXPECT_EQ("", details[3].gameId) << "an empty id is appended without comparison";
}

TEST_F(GameDetailTest, AFailedReplyChangesNothingAndRunsNoCallback) {
    struct Case {
        const char* what;
        std::optional<std::string> reply;
        // The count separates a failed reply from a good one that holds nothing: both leave the
        // list alone, but only the good one runs the callback.
        int callbacks;
    };
    // The extra braces make this an array with one object, game 9. It is a valid element that
    // would be appended if the refused reply were merged after all.
    const nlohmann::json one = nlohmann::json::array({{{"gameId", "9"}, {"status", 2}}});
    // The reply over the cap is well-formed JSON with a good state and an empty list, so without
    // the size limit it would run the callback once. Its padding alone is kReplyCap characters
    // long, and the text around it takes the whole over the limit.
    const std::vector<Case> cases = {
        {"state false", DetailReply(one, false), 0},
        {"no data", R"({"code":200,"state":true})", 0},
        {"data without gameInfoList", R"({"code":200,"state":true,"data":{}})", 0},
        {"junk", "<html>down for maintenance</html>", 0},
        {"an empty body", "", 0},
        {"a reply over the cap", std::string(R"({"code":200,"state":true,"data":{"gameInfoList":[]},"pad":")") +
                                     std::string(CGetGameDetailThread::kReplyCap, 'x') + "\"}",
         0},
        {"an empty list: the callback runs, nothing changes", DetailReply(nlohmann::json::array()), 1},
        {"a list that is neither array nor object has no elements", DetailReply(7), 1},
    };
    // One listed game is shared by all the cases, so a reply that adds, removes or renames
    // anything shows up at once. The size is asserted before entry 0 is read.
    games.SetGameDetailList({Detail("5", "Listed")});
    for (const Case& c : cases) {
        standIn.GameCentre().SetRawDetailReply(c.reply);
        EXPECT_EQ(c.callbacks, RunDetails()) << c.what;
        ASSERT_EQ(1u, games.GetGameDetailList().size()) << c.what;
        EXPECT_EQ("Listed", games.GetGameDetailList()[0].gameName) << c.what;
    }
}

TEST_F(GameDetailTest, AWindowThatIsGoneNeverKeepsTheWorkerWaiting) {
    standIn.GameCentre().SetRawDetailReply(DetailReply(nlohmann::json::array({{{"gameId", "9"}, {"status", 2}}})));
    // The window goes before the worker starts, so the callback can never be delivered. The run
    // must still end, and storing the details must not depend on that delivery.
    sink.Destroy();
    EXPECT_EQ(0, RunDetails());
    EXPECT_EQ(1u, games.GetGameDetailList().size()) << "the details are stored all the same";
}

// ---- game pictures ---------------------------------------------------------------------------------

class GameImageTest : public GameCentreFixture {
protected:
    std::vector<GameDetailParams> CatalogueDetails(std::initializer_list<const char*> ids) {
        std::vector<GameDetailParams> list;
        for (const char* id : ids) {
            const StandInGame game = standIn.GameCentre().FindGame(id).value();
            const nlohmann::json element = standIn.GameCentre().DetailElement(game);
            GameDetailParams record = Detail(game.gameId, game.gameName, game.status);
            record.icon_b = element["icon_b"].get<std::string>();
            record.icon_s = element["icon_s"].get<std::string>();
            record.back_pic = element["back_pic"].get<std::string>();
            record.long_back_pic = element["long_back_pic"].get<std::string>();
            record.icon_shortcut = element["icon_shortcut"].get<std::string>();
            list.push_back(record);
        }
        return list;
    }
    std::string LocalFile(const std::string& id, const std::string& name, const std::string& url) const {
        // The hash is taken over the address, not over the picture's content. The same address
        // therefore gives the same file name in each run, and a new address gives a new name
        // beside the same "icon_s_" or other prefix.
        return folder + "Games/" + id + "/" + name + "_" + MD5(url).toString() + ".png";
    }
    // Runs the worker over `list` and pumps until it has ended.
    void Fetch(std::vector<GameDetailParams> list, bool notifyOne, DWORD timeoutMs = GetGameImgThread::kTimeoutMs,
               std::shared_ptr<GameCentreStore> store = nullptr) {
        // Without a store of its own the run fills the facade's store, which is the one
        // games.FindGameImages reads. A test that passes a store has to look in that one.
        auto* worker =
            new GetGameImgThread(&registry, std::move(list), store ? store : games.Store(), notifyOne, sink.Handle());
        worker->SetTimeoutMs(timeoutMs);
        worker->Start(true);
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(PumpUntilRequestsEnded());
    }
    size_t PictureRequests() const {
        const auto all = standIn.Requests();
        return std::count_if(all.begin(), all.end(),
                             [](const StandInRequest& r) { return r.path.rfind("/gameimg/", 0) == 0; });
    }
    std::vector<std::string> FilesOf(const std::string& id) const {
        std::vector<std::string> files;
        // A directory_iterator throws on a folder that does not exist, so a game without any
        // pictures yet is answered with an empty list first.
        if (!fs::exists(folder + "Games/" + id)) return files;
        for (const auto& entry : fs::directory_iterator(folder + "Games/" + id))
            files.push_back(entry.path().filename().string());
        // The order of a directory listing is unspecified, so the names are sorted to give a
        // stable result.
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(GameImageTest, PicturesAreCachedByNameAndASecondRunDownloadsNothing) {
    const auto list = CatalogueDetails({"1042", "1043"});
    Fetch(list, false);

    // Two games with five pictures each make ten downloads.
    EXPECT_EQ(10u, PictureRequests());
    const std::optional<GameImageInfo> images = games.FindGameImages("1042");
    ASSERT_TRUE(images);
    EXPECT_EQ(LocalFile("1042", "icon_b", list[0].icon_b), U(images->icon_b));
    EXPECT_EQ(LocalFile("1042", "icon_shortcut", list[0].icon_shortcut), U(images->icon_shortcut));
    EXPECT_EQ(StandInGameCentre::PictureBytes("/gameimg/1042/back_pic-1.png"), jov::testing::Read(U(images->back_pic)));
    EXPECT_TRUE(games.FindGameImages("1043"));
    EXPECT_EQ(nullptr, games.FindGameDetail("01042")) << "the map is keyed by the text";
    // A run reports once for all its games. Without notifyOne the message carries 0 and not a game
    // id, so the window has to look the games up itself.
    ASSERT_EQ(1u, sink.Messages().size());
    EXPECT_EQ(GameCentreMessages::kGameImagesReady, sink.Messages()[0].message);
    EXPECT_EQ(0, sink.Messages()[0].lParam);

    Fetch(list, false);
    EXPECT_EQ(10u, PictureRequests()) << "nothing downloaded again";
    EXPECT_EQ(images, games.FindGameImages("1042"));
    // The message is posted even when nothing had to be downloaded, so a window waiting for it is
    // not left hanging by a full cache.
    EXPECT_EQ(2u, sink.Messages().size());
}

TEST_F(GameImageTest, AChangedAddressReplacesOnlyThatPictureAndTheMapKeepsItsEntry) {
    auto list = CatalogueDetails({"1042"});
    Fetch(list, false);
    const GameImageInfo first = games.FindGameImages("1042").value();

    StandInGame game = standIn.GameCentre().FindGame("1042").value();
    game.images["icon_s"] = StandInGameCentre::PicturePath("1042", "icon_s", 2);
    standIn.GameCentre().SetGame(game);
    // The records must be built again after SetGame, since the earlier list still holds the old
    // address. Only icon_s differs now, so only its file name changes.
    list = CatalogueDetails({"1042"});
    Fetch(list, false);

    EXPECT_TRUE(jov::testing::Exists(LocalFile("1042", "icon_s", list[0].icon_s)));
    EXPECT_FALSE(jov::testing::Exists(U(first.icon_s))) << "the previous small icon is deleted";
    EXPECT_TRUE(jov::testing::Exists(U(first.icon_shortcut))) << "\"icon_shortcut\" is not an \"icon_s_\" file";
    // The new small icon takes the place of the old one, so the count stays at five. The clean-up
    // goes by the prefix "icon_s_": "icon_shortcut_" shares its first six characters but has an h
    // where the underscore would be.
    EXPECT_EQ(5u, FilesOf("1042").size());
    // An entry is added once and then kept, so its icon_s still gives the path from the first run.
    EXPECT_EQ(first, games.FindGameImages("1042").value());
}

TEST_F(GameImageTest, NotifyOneReportsASingleGameByIdAndNothingForSeveral) {
    auto one = CatalogueDetails({"1043"});
    // An empty address must not fail the game: its other pictures are fetched, the entry is added
    // with an empty path, and the message is still posted.
    one[0].back_pic.clear();
    Fetch(one, true);
    ASSERT_EQ(1u, sink.Messages().size());
    EXPECT_EQ(1043, sink.Messages()[0].lParam);
    EXPECT_EQ(L"", games.FindGameImages("1043")->back_pic) << "no address, no picture";

    Fetch(CatalogueDetails({"1042", "1044"}), true);
    // The count is still 1 from the first run: with notifyOne set, a run over two games has no
    // single id to report and posts nothing.
    EXPECT_EQ(1u, sink.Messages().size());
}

TEST_F(GameImageTest, AFailedOrCutOffPictureLeavesNoFile) {
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
        bool hang;
    };
    const std::vector<Case> cases = {
        {"404", [](httplib::Response& r) { r.status = 404; r.set_content("<html>not found</html>", "text/html"); }, false},
        {"an error page with 200", [](httplib::Response& r) { r.set_content("<html>oops</html>", "text/html"); }, false},
        {"an empty picture", [](httplib::Response& r) { r.set_content("", "image/png"); }, false},
        {"a server that hangs", [](httplib::Response& r) { r.set_content("late", "image/png"); }, true},
    };
    const auto list = CatalogueDetails({"1042"});
    const std::string path = "/gameimg/1042/icon_s-1.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A map of its own for each case: entries once added are kept.
        auto store = std::make_shared<GameCentreStore>();
        // The window's messages add up over the cases, so the hanging case compares with the count
        // at its own start and not with zero.
        const size_t messagesBefore = sink.Messages().size();
        // By value: a held request is answered after the test has moved on.
        standIn.SetRoute("GET", path, false,
                         [answer = c.answer](const StandInRequest&, httplib::Response& r) { answer(r); });
        standIn.SetRouteMode(path, c.hang ? RouteMode::Hang : RouteMode::Normal);
        // Fetch cannot be used here, because the wait for the held request has to come between the
        // start and the pump. Nothing opens the gate meanwhile, so the run ends by its time-out.
        if (c.hang) {
            auto* worker = new GetGameImgThread(&registry, list, store, false, sink.Handle());
            worker->SetTimeoutMs(kHeldRequestTimeoutMs);
            worker->Start(true);
            ASSERT_TRUE(standIn.WaitForHeld(1));
            ASSERT_TRUE(PumpUntilRequestsEnded());
            EXPECT_FALSE(store->FindGameImages("1042")) << "a cut-off run adds no entry";
            EXPECT_EQ(messagesBefore, sink.Messages().size()) << "and posts nothing";
        } else {
            Fetch(list, false, GetGameImgThread::kTimeoutMs, store);
            ASSERT_TRUE(store->FindGameImages("1042"));
            // A bad picture costs only its own path, and the run goes on to add the entry. A
            // time-out is different: it ends the whole run, and no entry is added.
            EXPECT_EQ(L"", store->FindGameImages("1042")->icon_s);
            EXPECT_NE(L"", store->FindGameImages("1042")->icon_b) << "the other pictures go on";
        }
        // The rfind call tests for a prefix. Neither a finished small icon nor a file whose name
        // starts with a tilde may be left behind, whichever way the download failed.
        for (const std::string& file : FilesOf("1042"))
            EXPECT_TRUE(file.rfind("icon_s_", 0) != 0 && file[0] != '~') << file;
    }
}

TEST_F(GameImageTest, APictureAddressIsLoggedOnlyByItsStart) {
    auto list = CatalogueDetails({"1042"});
    // The marker END comes after 16384 padding characters, so it can appear in a line only if the
    // address was logged to its end. The padding is lower case and cannot form the marker by
    // itself.
    const std::string longAddress = list[0].icon_s + "?pad=" + std::string(16 * 1024, 'a') + "END";
    list[0].icon_s = longAddress;
    // The capture has to exist before the run starts, or the lines of the fetch would be missed.
    jov::testing::LogCapture log(CLogger::get());
    Fetch(list, false);
    // The first 64 characters find the lines of this fetch. The check that some were found
    // matters, because the loop below would pass on an empty list without testing anything.
    const std::vector<std::string> lines = log.Matching(longAddress.substr(0, 64));
    ASSERT_FALSE(lines.empty()) << "the fetch is logged with the start of its address";
    for (const std::string& line : lines) {
        EXPECT_EQ(std::string::npos, line.find("END")) << "never the whole address";
        EXPECT_LT(line.size(), 4096u);
    }
}

TEST_F(GameImageTest, AnIdThatIsNotPlainDigitsNeverBecomesAPath) {
    auto list = CatalogueDetails({"1042"});
    // Only the id is changed while all five addresses stay valid, so the count of zero requests
    // must come from the check of the id, made before any download.
    list[0].gameId = "../../escape";
    Fetch(list, false);
    EXPECT_EQ(0u, PictureRequests());
    EXPECT_FALSE(fs::exists(P("escape")));
    EXPECT_FALSE(games.FindGameImages("../../escape"));
}

TEST_F(GameImageTest, TheFacadeDoesNotWaitForThePicturesAndTheWindowLearnsOfThemBy1172) {
    const std::string held = "/gameimg/1043/icon_s-1.png";
    standIn.SetRouteMode(held, RouteMode::Hang);
    games.InitGameImgByGameDetail(CatalogueDetails({"1043"}), true, sink.Handle());
    // Back on the UI thread while the server still holds the first picture.
    ASSERT_TRUE(standIn.WaitForHeld(1));
    // The download is stuck at the gate, so an empty list here shows both that the call returned
    // without waiting and that nothing is announced too early.
    EXPECT_TRUE(sink.Messages().empty());
    standIn.ReleaseGate();
    ASSERT_TRUE(PumpUntil([&] { return !sink.Messages().empty(); }));
    EXPECT_EQ(GameCentreMessages::kGameImagesReady, sink.Messages()[0].message);
    EXPECT_EQ(1043, sink.Messages()[0].lParam);
    // By the time the message has been handled the entry can be found, so the window may look the
    // pictures up as soon as it hears of them.
    EXPECT_TRUE(games.FindGameImages("1043"));
}

// ---- the user's game list ------------------------------------------------------------------------

TEST_F(GameCentreFixture, TheUserGameListUpdateSignsItsFourFieldsAndTheServerListFollows) {
    (new CUpdateGameListThread(&registry, L"", sink.Handle(), L"1042", 1))->Start(true);
    // Each update must end before the next one starts. They run on separate workers, so the server
    // could otherwise see the removal of 1042 before its addition and end with a different list.
    ASSERT_TRUE(PumpUntilRequestsEnded());
    (new CUpdateGameListThread(&registry, L"", sink.Handle(), L"1043", 1))->Start(true);
    ASSERT_TRUE(PumpUntilRequestsEnded());
    (new CUpdateGameListThread(&registry, L"", sink.Handle(), L"1042", 0))->Start(true);
    ASSERT_TRUE(PumpUntilRequestsEnded());

    const auto requests = standIn.RequestsTo(kUserListRoute);
    ASSERT_EQ(3u, requests.size());
    const StandInRequest& last = requests[2];
    EXPECT_EQ((std::vector<std::string>{"userId", "gameId", "operation", "clientId", "sign"}), last.FieldNames());
    EXPECT_EQ("0", last.Field("operation"));
    // The signature is worked out again from a map, which sorts by name: clientId, gameId,
    // operation, userId. The fields travel in another order, with userId first, and the sign field
    // is not part of what is signed.
    const std::map<std::string, std::string> signedMap = {
        {"clientId", last.Field("clientId")}, {"gameId", "1042"}, {"operation", "0"}, {"userId", "10001"}};
    EXPECT_EQ(OperatorStandIn::Sign(signedMap, kSecret), last.Field("sign"));
    // Operation 1 adds and 0 removes: after adding 1042 and 1043 and removing 1042, only 1043 is
    // left.
    EXPECT_EQ(std::set<std::string>{"1043"}, standIn.GameCentre().UserGames("10001"));
}

// ---- the user's information record ---------------------------------------------------------------

TEST(UserInfoRecordTest, ReadsTheReplyByItsRules) {
    struct Case {
        const char* what;
        std::string reply;
        std::function<void(const UserInfoRecord&)> check;
    };
    // A member of the wrong type keeps its default and does not stop the rest: with an object as
    // uid, nid is still read as "n2". The boolean status true becomes 1, while the text "yes"
    // leaves 0, and the code given as the text "200" also leaves 0.
    const std::vector<Case> cases = {
        {"not JSON leaves the defaults", "<html>", [](const UserInfoRecord& r) { EXPECT_EQ(UserInfoRecord(), r); }},
        {"no data: state and code only", R"({"state":true,"code":200})",
         [](const UserInfoRecord& r) {
             // Comparing with a whole record in which only these two members are set also proves
             // that nothing else was touched.
             UserInfoRecord expected;
             expected.state = true;
             expected.code = 200;
             EXPECT_EQ(expected, r);
         }},
        {"every member", R"({"state":true,"code":200,"data":{"uid":"10001","nid":"n1","login_id":"p@x",
            "flag":"f","status":true,"is_pwd_change":"0","birthday":"2000-01-01","sex":"m","country":"FR",
            "cid":"c","reg_ip":"1.2.3.4","reg_time":"t","platform":"pc","name":"J\u00fcrgen","userimg":"u.png",
            "client_userimg":"c.png","phone":"1","last_login_time":"lt","last_login_ip":"ip","exp":"5",
            "pay_amount":"9","adid":"a","refer":"r","msg":"m"}})",
         [](const UserInfoRecord& r) {
             EXPECT_EQ(L"10001", r.uid);
             EXPECT_EQ(L"p@x", r.loginId);
             EXPECT_EQ(1, r.status);
             // The reply holds the letter as a JSON escape inside a raw literal, so the parser
             // decodes it; on this side the compiler does. Both must give the same wide character.
             EXPECT_EQ(L"J\u00fcrgen", r.name);
             EXPECT_EQ(L"c.png", r.clientUserImg);
             EXPECT_EQ(L"ip", r.lastLoginIp);
             EXPECT_EQ(L"m", r.msg);
         }},
        {"a null name stays empty; a wrong type is left out alone",
         R"({"state":true,"data":{"name":null,"uid":{"x":1},"nid":"n2","status":"yes"},"code":"200"})",
         [](const UserInfoRecord& r) {
             EXPECT_EQ(L"", r.name);
             EXPECT_EQ(L"", r.uid);
             EXPECT_EQ(L"n2", r.nid);
             EXPECT_EQ(0, r.status);
             EXPECT_EQ(0, r.code);
             EXPECT_TRUE(r.state);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(UserInfoRecord(c.reply));
    }
}

TEST_F(GameCentreFixture, TheFacadeHandsOutCopiesOfTheUserInfoAndFindsPicturesByExactText) {
    UserInfoRecord record(R"({"state":true,"data":{"name":"Player One"}})");
    games.SetUserInfo(record);
    UserInfoRecord copy = games.GetUserInfo();
    copy.name = L"changed";
    EXPECT_EQ(L"Player One", games.GetUserInfo().name);

    GameImageInfo images;
    images.gameId = "123";
    ASSERT_TRUE(games.Store()->AddGameImages(images));
    // Changing the local record and adding it again tests two things at once: the second add is
    // refused, and the stored entry keeps the empty icon_b it was added with.
    images.icon_b = L"other";
    EXPECT_FALSE(games.Store()->AddGameImages(images)) << "an entry once added is kept";
    // Pictures are found by the exact text of the id, so "0123" finds nothing here, although the
    // merge of details treats it as the same game as "123".
    EXPECT_EQ(nullptr, games.FindGameDetail("0123"));
    ASSERT_NE(nullptr, games.FindGameDetail("123"));
    EXPECT_EQ(L"", games.FindGameDetail("123")->icon_b);
}
