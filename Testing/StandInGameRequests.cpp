// The stand-in's further game-centre requests (see StandInGameRequests.h).
// Each answer is a small fixed function of what was sent and of the game
// catalogue, so a test knows what to expect; tests that need another answer
// replace the route.
#include "StandInGameRequests.h"

#include "StandInGameCentre.h"
#include "StandInPictures.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>

namespace jov::testing {

namespace {

// The last argument is JSON text, not a plain string, so callers pass the output of dump() or a
// literal. Left out, the data is null.
void Reply(httplib::Response& response, int code, const std::string& msg, const std::string& dataJson = "null") {
    OperatorStandIn::Reply(response, code, msg, dataJson);
}

// Accepts one to ten digits: an empty text or an id of eleven digits is refused.
bool Digits(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The named query or form field (a GET's parameters are in the query).
std::string Param(const StandInRequest& request, const std::string& name) {
    // For a POST only the form is searched. Handlers that pick an action from the address of a
    // POST must therefore read request.query themselves.
    const StandInRequest::Fields& fields = request.method == "GET" ? request.query : request.form;
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return {};
}

// True for a field that is sent but empty, which Param cannot tell from an absent one.
bool HasParam(const StandInRequest& request, const std::string& name) {
    const StandInRequest::Fields& fields = request.method == "GET" ? request.query : request.form;
    return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return field.first == name; });
}

// Reports only the first missing name, as a 400, and returns true so that the caller stops. Values
// are not judged, so an empty field passes.
bool MissingParams(const StandInRequest& request, httplib::Response& response,
                   std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!HasParam(request, name)) {
            OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
            return true;
        }
    }
    return false;
}

// Returns true once it has sent the 401. A non-empty cookie header of any content passes, since
// the cookie is not compared with a known login.
bool MissingCookie(const StandInRequest& request, httplib::Response& response) {
    if (!request.Header("cookie").empty()) return false;
    OperatorStandIn::Reply(response, 401, "not logged in");
    return true;
}

// "auth-<user id>" as the account actions hand it out; "" for anything else.
std::string UserOfAuth(const std::string& auth) {
    // "auth-123" gives "123", while "auth-" and "auth-12x" give "". Callers can thus treat an
    // empty result as a failed login.
    const std::string prefix = "auth-";
    if (auth.rfind(prefix, 0) != 0) return {};
    std::string user = auth.substr(prefix.size());
    return Digits(user) ? user : std::string();
}

// An id outside the built-in accounts still gets a fixed name, "Player 77" for "77", so user
// information works for any numeric id.
std::string NameOf(const std::string& userId) {
    for (const StandInAccount& account : OperatorStandIn::BuiltInAccounts()) {
        if (account.userId == userId) return account.name;
    }
    return "Player " + userId;
}

const char* const kGameActions[] = {"game_login_init", "game_login",   "game_open",     "game_download",
                                    "game_upgrade",    "game_install", "game_uninstall"};

}  // namespace

StandInGameRequests::StandInGameRequests(OperatorStandIn& standIn) : m_standIn(standIn) { AddRoutes(); }

std::string StandInGameRequests::HeadPictureBytes() {
    // A picture is binary (NUL bytes included), never text.
    static const std::string bytes = SolidPicture(48, 48, kHeadPictureColour);
    // The picture is built on the first call only; each caller gets its own copy.
    return bytes;
}

std::string StandInGameRequests::HeadPictureAddress(const std::string& userId) const {
    // The "+ 1" skips the path's leading slash, since the base address already ends with one. The
    // route for this path does not read "uid", so the picture is the same for each user.
    return m_standIn.BaseAddress() + (kHeadPicturePath + 1) + "?uid=" + userId;
}

// Depends on nothing but the two ids, so a test can work out the token to expect: "1042" and "7"
// give "paytoken-1042-7".
std::string StandInGameRequests::PayToken(const std::string& gameId, const std::string& goodsId) {
    return "paytoken-" + gameId + "-" + goodsId;
}

void StandInGameRequests::SetBlockedUser(const std::string& userId, bool blocked) {
    // A test may change the set while a request is being served, so this and IsBlocked take the
    // same mutex. The "play" route asks on each request, so a change shows in the next answer.
    std::lock_guard lock(m_mutex);
    if (blocked)
        m_blockedUsers.insert(userId);
    else
        m_blockedUsers.erase(userId);
}

bool StandInGameRequests::IsBlocked(const std::string& userId) const {
    std::lock_guard lock(m_mutex);
    return m_blockedUsers.count(userId) != 0;
}

void StandInGameRequests::AddRoutes() {

    // "play": may the user play this game now (see the header).
    m_standIn.SetGameCentreRoute("POST", "exeGame", "play", true,
                                 [this](const StandInRequest& request, httplib::Response& response) {
        // The order decides the answer when several things are wrong: missing parameters give 400
        // before a missing cookie gives 401. The || stops at the first failure, so only one reply
        // is written.
        if (MissingParams(request, response, {"clientId", "gameId", "userId"}) || MissingCookie(request, response))
            return;
        const std::string gameId = Param(request, "gameId");
        const std::string userId = Param(request, "userId");
        // Catches fields that are present but empty as well as ids with other characters, before
        // they are used for the lookup and the ticket.
        if (!Digits(gameId) || !Digits(userId)) {
            Reply(response, 400, "bad id");
            return;
        }
        // Matched by number, so "01042" finds game 1042, while the login parameters below repeat
        // the id as it was sent. The result is a copy, so a later change to the catalogue does not
        // affect this answer.
        const std::optional<StandInGame> game = m_standIn.GameCentre().FindGame(gameId);
        if (!game) {
            Reply(response, 404, "no such game");
            return;
        }
        nlohmann::json data;
        // Only a game that is taken down (3) keeps its status here. The catalogue's 1, 2, 4 and
        // anything else are all answered as 2.
        data["gameStatus"] = game->status == 3 ? 3 : 2;
        // A blocked user still gets the full answer with status 200; only this value changes from
        // 0 to 1.
        data["userStatus"] = IsBlocked(userId) ? 1 : 0;
        data["isTestUser"] = false;
        // The ticket is made from the ids alone: user 7 and game 1042 give "ticket-7-1042".
        data["loginParam"] = {{"uid", userId}, {"gameId", gameId}, {"ticket", "ticket-" + userId + "-" + gameId}};
        data["versionCode"] = game->versionCode;
        data["version"] = game->version;
        // This is the game's own field, not PageAddress, so it is empty for a game without an
        // address set, such as the built-in ones.
        data["url"] = game->url;
        Reply(response, 200, "success", data.dump());
    });

    // A game's event report: one of the seven actions.
    m_standIn.SetGameCentreRoute("POST", "exeGame", "gameReport", true,
                       [](const StandInRequest& request, httplib::Response& response) {
                           if (MissingParams(request, response,
                                             {"action", "clientId", "client_version", "gameId", "game_version",
                                              "operatetime", "uid"}) ||
                               MissingCookie(request, response))
                               return;
                           // Of the seven fields only the action's value is checked; for the
                           // others it is enough to be present.
                           const std::string action = Param(request, "action");
                           // The comparison is by text and exact, so "Game_Open" is refused. A new
                           // action has to be added to kGameActions to be accepted.
                           if (std::none_of(std::begin(kGameActions), std::end(kGameActions),
                                            [&](const char* known) { return action == known; })) {
                               Reply(response, 400, "unknown action");
                               return;
                           }
                           Reply(response, 200, "success");
                       });

    // The user has logged into a game's server.
    m_standIn.SetGameCentreRoute("POST", "exeGame", "loginReport", true,
                       [](const StandInRequest& request, httplib::Response& response) {
                           // Nothing is recorded and the ids are not looked up: any values with a
                           // cookie succeed.
                           if (MissingParams(request, response, {"clientId", "gameId", "serverId", "userId"}) ||
                               MissingCookie(request, response))
                               return;
                           Reply(response, 200, "success");
                       });

    // The online-time point task of a game (unsigned).
    m_standIn.SetGameCentreRoute("GET", "pointTask", "onlineTask", false,
                       [](const StandInRequest& request, httplib::Response& response) {
                           if (MissingParams(request, response, {"game_id"}) || MissingCookie(request, response))
                               return;
                           // The id must be a number but need not be in the catalogue, so the
                           // points are the same for an unknown game.
                           if (!Digits(Param(request, "game_id"))) {
                               Reply(response, 400, "bad game id");
                               return;
                           }
                           Reply(response, 200, "success", R"({"point":10})");
                       });

    // The account: user information, level and privilege icons carry the
    // login's auth text instead of a signature.
    m_standIn.SetGameCentreRoute("POST", "user", "getInfo", false,
                       [this](const StandInRequest& request, httplib::Response& response) {
                           // An absent "auth" reads as "", which UserOfAuth also turns into "", so
                           // missing and malformed texts both end in the same 401 without a
                           // separate check.
                           const std::string user = UserOfAuth(Param(request, "auth"));
                           if (user.empty()) {
                               Reply(response, 401, "auth invalid");
                               return;
                           }
                           nlohmann::json data;
                           data["uid"] = user;
                           data["nid"] = "n" + user;
                           data["login_id"] = user;
                           data["name"] = NameOf(user);
                           data["userimg"] = HeadPictureAddress(user);
                           // Joined with "&" because the address already carries "?uid=".
                           data["client_userimg"] = HeadPictureAddress(user) + "&size=small";
                           data["status"] = true;
                           data["country"] = "FR";
                           // Sent as text, not as a number, unlike the level route's numeric
                           // values.
                           data["exp"] = "120";
                           Reply(response, 200, "success", data.dump());
                       });
    m_standIn.SetGameCentreRoute("POST", "miniClient", "getMyLevel", false,
                       [](const StandInRequest& request, httplib::Response& response) {
                           // The user id only proves that the auth text is well formed; the level
                           // is the same for all users.
                           if (UserOfAuth(Param(request, "auth")).empty()) {
                               Reply(response, 401, "auth invalid");
                               return;
                           }
                           Reply(response, 200, "success",
                                 R"({"level":3,"vip_name":"Silver","nextLv":"12 days until you reach Lvl. 4","percent":40})");
                       });
    m_standIn.SetGameCentreRoute("POST", "miniClient", "myPrivilegeIcon", false,
                       [](const StandInRequest& request, httplib::Response& response) {
                           if (UserOfAuth(Param(request, "auth")).empty()) {
                               Reply(response, 401, "auth invalid");
                               return;
                           }
                           Reply(response, 200, "success", R"({"privilege":3,"badge":2})");
                       });

    // The head pictures the user information names: a few bytes of PNG.
    m_standIn.SetRoute("GET", kHeadPicturePath, false, [](const StandInRequest&, httplib::Response& response) {
        response.status = 200;
        response.set_content(HeadPictureBytes(), "image/png");
    });

    // Pre-registration, on the platform site's activity page; signed over
    // "ac", "ct" and "gameid" (the stand-in checks the whole query).
    m_standIn.SetRoute("GET", kPreRegisterPath, true, [](const StandInRequest& request, httplib::Response& response) {
        // Several actions can share this path, so the handler picks by query. If a name is
        // repeated the last value counts, whereas Param returns the first.
        std::string ct, ac;
        for (const auto& [key, value] : request.query) {
            if (key == "ct") ct = value;
            if (key == "ac") ac = value;
        }
        // Checked before the parameters, so a wrong action gives 404 even when "gameid" or the
        // cookie is missing too.
        if (ct != "activity" || ac != "pre_register") {
            Reply(response, 404, "no such action");
            return;
        }
        if (MissingParams(request, response, {"gameid"}) || MissingCookie(request, response)) return;
        // The signature here covers only "ac", "ct" and "gameid", so a "clientId", which other
        // game-centre requests carry, is turned away with its own message.
        if (HasParam(request, "clientId")) {
            Reply(response, 400, "unexpected clientId");
            return;
        }
        Reply(response, 200, "success", nlohmann::json{{"point", kPreRegisterPoints}}.dump());
    });

    // The purchase site: "?ac=setClientPayData&is_micro=1" registers a purchase
    // and hands out a one-time token (unsigned, with the login's cookies).
    m_standIn.SetRoute("POST", kPayPath, false, [](const StandInRequest& request, httplib::Response& response) {
        // The action stands in the address although this is a POST, so it is read from the query;
        // Param would search the form.
        std::string ac;
        for (const auto& [key, value] : request.query) {
            if (key == "ac") ac = value;
        }
        if (ac != "setClientPayData") {
            Reply(response, 404, "no such action");
            return;
        }
        // These seven are form fields and only need to be present, so empty values pass.
        if (MissingParams(request, response, {"game_id", "goods_id", "role", "roleid", "is_sub", "extraInfo", "lang"}) ||
            MissingCookie(request, response))
            return;
        // The token is computed from the ids as sent and nothing is stored, so the same game and
        // goods get the same token again.
        Reply(response, 200, "success",
              nlohmann::json{{"token", PayToken(Param(request, "game_id"), Param(request, "goods_id"))}}.dump());
    });
}

}  // namespace jov::testing
