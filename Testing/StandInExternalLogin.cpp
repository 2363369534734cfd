#include "StandInExternalLogin.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace jov::testing {

namespace {

// The first match wins. A missing parameter and an empty one both give an empty string, which is
// why the routes test presence with HasQuery.
std::string QueryValue(const StandInRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.query) {
        if (key == name) return value;
    }
    return {};
}

bool HasQuery(const StandInRequest& request, const std::string& name) {
    return std::any_of(request.query.begin(), request.query.end(), [&](const auto& f) { return f.first == name; });
}

// Percent-encodes every byte outside the unreserved set, so a "&" or "=" in a value cannot split
// the query: "+" is 0x2B, giving digits 2 and 11, hence "%2B". The loop variable is unsigned so
// that bytes above 127 index the digit table correctly.
std::string Encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The user id is woven into "nid", "auth" and the session cookie, so each account's values differ
// and can be predicted. The "auth" form must stay in step with the getInfo route, which strips its
// prefix.
std::string LoginDataOf(const StandInAccount& account) {
    nlohmann::json data;
    data["userId"] = account.userId;
    data["nid"] = "n" + account.userId;
    data["username"] = account.account;
    data["name"] = account.name;
    data["user_img"] = "";
    data["auth"] = "auth-" + account.userId;
    data["cookies"] = {{"JSESSIONID", "session-" + account.userId}, {"uid", account.userId}, {"q7_uid", account.userId}};
    data["token"] = account.token;
    return data.dump();
}

}  // namespace

std::string ExternalCallbackAddress(const StandInAccount& account, int port, const std::string& state) {
    return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + Encode(account.token) + "&userId=" +
           Encode(account.userId) + "&username=" + Encode(account.account) + "&state=" + Encode(state);
}

// Does no checking of its own: a missing port becomes 0 here, so the redirect route validates the
// port before calling this.
std::string ExternalCallbackFor(const StandInRequest& page, const StandInAccount& account) {
    return ExternalCallbackAddress(account, std::atoi(QueryValue(page, "port").c_str()), QueryValue(page, "state"));
}

const std::string& StandInCaptchaPicture() {
    static const std::string picture = [] {
        const unsigned char bytes[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D,
                                       'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
        // The length is passed explicitly because the data contains zero bytes; treated as a C
        // string it would stop after eight. The static is built once, so the returned reference
        // stays valid.
        return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }();
    return picture;
}

void AddExternalLoginRoutes(OperatorStandIn& standIn) {
    standIn.SetRoute("GET", "/client/otherLogin.action", true,
                     [](const StandInRequest& request, httplib::Response& response) {
                         // Only presence is tested, so an empty value passes here; an empty port
                         // is then caught below, as atoi turns it into 0.
                         for (const char* name : {"clientType", "clientId", "type", "port", "state"}) {
                             if (!HasQuery(request, name)) {
                                 OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
                                 return;
                             }
                         }
                         const int port = std::atoi(QueryValue(request, "port").c_str());
                         if (port <= 0 || port > 65535) {
                             OperatorStandIn::Reply(response, 400, "bad port");
                             return;
                         }
                         const auto& accounts = OperatorStandIn::BuiltInAccounts();
                         // Type "facebook" gets the first built-in account and every other type
                         // the second, so tests can tell from the callback which kind of login was
                         // asked for. The list must hold at least two accounts.
                         const StandInAccount& account =
                             QueryValue(request, "type") == "facebook" ? accounts[0] : accounts[1];
                         response.status = 302;
                         // The site carries the program's one-time value back unchanged.
                         response.set_header("Location", ExternalCallbackFor(request, account));
                     });
    // The OpenID login site's embedded page; the page's script is played by tests.
    standIn.SetRoute("GET", "/openid/", false, [](const StandInRequest&, httplib::Response& response) {
        response.status = 200;
        response.set_content(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Login</title></head>"
            "<body><p>OpenID login page of the loopback stand-in.</p></body></html>",
            "text/html; charset=utf-8");
    });
    // The OpenID site's token login: a token some login handed out.
    standIn.SetRoute("POST", "/openid/", false, [&standIn](const StandInRequest& request, httplib::Response& response) {
        if (request.Header("Cookie").find("in_client=1") == std::string::npos) {
            OperatorStandIn::Reply(response, 403, "not in the client");
            return;
        }
        // The built-in list supplies only the account names; the token compared is the one
        // FindAccount returns at the time of the request. The same record then fills the login
        // data.
        for (const StandInAccount& account : OperatorStandIn::BuiltInAccounts()) {
            if (std::optional<StandInAccount> known = standIn.FindAccount(account.account);
                known && known->token == request.Field("token")) {
                OperatorStandIn::Reply(response, 200, "success", LoginDataOf(*known));
                return;
            }
        }
        OperatorStandIn::Reply(response, 401, "token invalid");
    });
    // The statistics site's login record.
    standIn.SetRoute("GET", "/statistics/clientLog", false,
                     [](const StandInRequest& request, httplib::Response& response) {
                         for (const char* name : {"uid", "userid", "describe", "operatetype", "operatenum",
                                                  "operateresult", "version", "logintime", "operatetime"}) {
                             if (!HasQuery(request, name)) {
                                 OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
                                 return;
                             }
                         }
                         OperatorStandIn::Reply(response, 200, "success");
                     });
}

void AddPlatformUserRoutes(OperatorStandIn& standIn) {
    // The stored-login check: a GET, beside the game centre's POST of the same action.
    standIn.SetGameCentreRoute("GET", "user", "getInfo", false,
                               [](const StandInRequest& request, httplib::Response& response) {
        const std::string auth = QueryValue(request, "auth");
        response.status = 200;
        // Both halves of a login are needed: an "auth" value starting with "auth-" and a session
        // cookie. Refusal is told by "state" false in the body, while the HTTP status stays 200.
        if (auth.rfind("auth-", 0) != 0 || request.Header("cookie").find("JSESSIONID=") == std::string::npos) {
            response.set_content(R"({"state":false,"msg":"not logged in"})", "application/json");
            return;
        }
        // Five is the length of "auth-", so "auth-10001" gives "10001", the one id that gets a
        // name; others get an empty one.
        const std::string userId = auth.substr(5);
        nlohmann::json reply;
        reply["state"] = true;
        reply["data"] = {{"name", userId == "10001" ? "Player One" : ""},
                         {"userimg", "http://127.0.0.1/img/" + userId + ".png"},
                         {"client_userimg", "http://127.0.0.1/img/c" + userId + ".png"}};
        response.set_content(reply.dump(), "application/json");
    });
    // The verification-code picture ("?ct=captcha&type=micro", no action).
    standIn.SetRoute("GET", "/platform/", false, [](const StandInRequest& request, httplib::Response& response) {
        if (QueryValue(request, "ct") != "captcha" || QueryValue(request, "type") != "micro") {
            OperatorStandIn::Reply(response, 404, "no such action");
            // Set after Reply, so the HTTP status is 404 whatever Reply left there.
            response.status = 404;
            return;
        }
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string& bytes = StandInCaptchaPicture();
        std::string base64;
        // Takes whole groups of three bytes and writes no padding, so the picture's length must
        // stay a multiple of three. Its 24 bytes make eight rounds and 32 characters.
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
            const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
            // Shifts of 18, 12, 6 and 0 cut the 24 bits into four six-bit indexes, highest first.
            for (int shift = 18; shift >= 0; shift -= 6) base64 += alphabet[(v >> shift) & 63];
        }
        nlohmann::json reply;
        reply["session_id"] = "captcha-session-1";
        // Counts the encoded characters, 32 here, not the picture's 24 bytes.
        reply["size"] = base64.size();
        reply["data"] = base64;
        response.status = 200;
        response.set_content(reply.dump(), "application/json");
    });
}

}  // namespace jov::testing
