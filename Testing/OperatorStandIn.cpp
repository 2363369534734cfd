/*
 * Plays the operator's web sites on a loopback port. The constructor fills a table of routes keyed
 * by method and path, and the HTTP server hands each request from an allowed host to Dispatch,
 * which parses it, finds the route, checks the signature, applies a fault mode if one is set, runs
 * the handler and records the request with its answer. Handlers run on worker threads while a test
 * changes routes, modes, accounts or the version answer, so each of these has a mutex that is
 * released before a handler runs or waits. Held handlers wait at a gate that Stop() opens for
 * good.
 */
#include "OperatorStandIn.h"
#include "StandInExternalLogin.h"
#include "StandInFeedback.h"

#include "StandInGameCentre.h"
#include "StandInGameRequests.h"
#include "StandInPages.h"
#include "StandInSetup.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace jov::testing {

namespace {

// ---- the web API's actions -----------------------------------------------------
// One handler per action; signatures are checked before they run.

bool Missing(const StandInRequest& request, httplib::Response& response, std::initializer_list<const char*> names) {
    // Stops at the first absent name. True means the 400 answer is already written, so the caller
    // must return at once. Only presence is tested: a parameter sent with an empty value passes.
    for (const char* name : names) {
        if (!request.Has(name)) {
            OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
            return true;
        }
    }
    return false;
}

// Account site, "client/track.action": one use event of the client.
void TrackAction(const StandInRequest& request, httplib::Response& response) {
    if (Missing(request, response, {"type", "clientId", "clientType", "version"})) return;
    if (request.Field("clientType") != "pcClient") {
        OperatorStandIn::Reply(response, 400, "unknown clientType");
        return;
    }
    OperatorStandIn::Reply(response, 200, "success");
}

struct BuiltInRoute {
    const char* method;
    const char* path;
    bool signedRoute;
    void (*handler)(const StandInRequest&, httplib::Response&);
};

// The pages the login windows open in the user's browser.
void SimplePage(const StandInRequest& request, httplib::Response& response) {
    response.status = 200;
    response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + request.path +
                             "</title></head><body><p>" + request.path + " of the loopback stand-in.</p></body></html>",
                         "text/html; charset=utf-8");
}

// Only the client's own call is signed. The pages are opened by a browser, which has no secret to
// sign with.
const BuiltInRoute kBuiltInRoutes[] = {
    {"POST", "/client/track.action", true, TrackAction},
    {"GET", "/forgetPassword.action", false, SimplePage},
    {"GET", "/terms_of_use.html", false, SimplePage},
    {"GET", "/privacy_policy.html", false, SimplePage},
    {"GET", "/support/support/index.action", false, SimplePage},
};

// ---- helpers ----------------------------------------------------------------------

int HexValue(char c) {
    // A result of -1 lets Decode tell a broken escape from a digit of value 0.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a blank, %XX a byte; a broken escape stays as it is.
std::string Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // One pass over the raw text, so decoded output is not decoded again: "a%2Bb+c" gives "a+b
        // c", with the escaped plus kept as a plus.
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // For "%2B" this is 2 * 16 + 11 = 43, the plus sign. The length test before it lets
            // "%4" at the end of the text fall through and stay as it is.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

StandInRequest::Fields ParseFields(const std::string& text) {
    // A list rather than a map, so the order of sending and repeated names survive; SignatureValid
    // relies on seeing the repeats.
    StandInRequest::Fields fields;
    size_t start = 0;
    // The end position is still a valid start: "a=1&" runs a second round with an empty pair,
    // which is skipped. After the last pair start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            // The split is at the first "=" and comes before decoding, so "a=b=c" gives the value
            // "b=c" and an escaped "%3D" or "%26" cannot split a field. A name without "=" gets an
            // empty value.
            size_t eq = pair.find('=');
            if (eq == std::string::npos) fields.emplace_back(Decode(pair), "");
            else fields.emplace_back(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string Lower(std::string text) {
    // The unsigned char parameter matters: passing a negative char to tolower is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// ---- StandInRequest ---------------------------------------------------------------

bool StandInRequest::Has(const std::string& name) const {
    // Looks at the form only. Handlers of GET routes have to read request.query themselves, as the
    // version route does.
    return std::any_of(form.begin(), form.end(), [&](const auto& field) { return field.first == name; });
}

std::string StandInRequest::Field(const std::string& name) const {
    // The first of several equal names wins. An absent field and an empty one both give "", so use
    // Has to tell them apart.
    for (const auto& field : form) {
        if (field.first == name) return field.second;
    }
    return {};
}

std::vector<std::string> StandInRequest::FieldNames() const {
    std::vector<std::string> names;
    for (const auto& field : form) names.push_back(field.first);
    return names;
}

std::string StandInRequest::Header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

// ---- OperatorStandIn ----------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& OperatorStandIn::SitePaths() {
    // Keep in step with the defaults in cmake/settings/sites.cmake.
    static const std::vector<std::pair<std::string, std::string>> paths = {
        {"WebSiteBase", "/"},          {"StartPage", "/"},          {"AboutHomePage", "/"},
        {"PlatformSite", "/platform/"}, {"PaySite", "/pay/"},        {"SupportSite", "/support/"},
        {"OpenIdLoginSite", "/openid/"}, {"StatisticsSite", "/statistics/"}, {"CorporateSite", "/corporate/"},
    };
    // ClientSettings puts the scheme, host and port in front of these, so each path has to begin
    // with a slash.
    return paths;
}

OperatorStandIn::OperatorStandIn(std::string signingSecret)
    : m_secret(std::move(signingSecret)), m_server(std::make_unique<httplib::Server>()) {
    // Room for held handlers besides the ones that answer.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Address reuse for a quick restart on the same port, but no port
    // sharing: a second stand-in on a taken port must fail, not split the
    // requests with the first.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });
    // This runs before routing, so a request with a foreign host name does not reach Dispatch and
    // is neither recorded nor shown to the watcher.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (HostAllowed(req)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("unknown host", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    // The library sees just these catch-all patterns; the real lookup happens in Dispatch for each
    // request. That is why routes can be added or replaced while the server runs.
    m_server->Get(".*", dispatch);
    // POST bodies are read here rather than by the library, which refuses
    // form bodies over 8 KiB (a feedback picture is a form field of up to
    // about 3 MB); still bounded.
    m_server->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
        constexpr size_t kMaxBody = 16 * 1024 * 1024;
        std::string body;
        bool tooLong = false;
        reader([&](const char* data, size_t length) {
            // Tested before appending, so the body does not grow past the limit. Returning false
            // makes the library stop reading.
            if (body.size() + length > kMaxBody) {
                tooLong = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // The body was given up half-read, so the request ends here with 413 and is not recorded.
        if (tooLong) {
            res.status = 413;
            return;
        }
        // The library's request is const and its body is empty when a content reader is used, so
        // Dispatch gets a copy that carries the collected body.
        httplib::Request withBody = req;
        withBody.body = std::move(body);
        Dispatch(withBody, res);
    });
    m_server->Put(".*", dispatch);
    m_server->Delete(".*", dispatch);
    AddBuiltInRoutes();
}

// The worker threads use this object through captured pointers, so they must have ended before its
// members go.
OperatorStandIn::~OperatorStandIn() { Stop(); }

std::string OperatorStandIn::GameCentreRoute(const std::string& ct, const std::string& ac) {
    // Always puts ct before ac. Dispatch builds its key with this same function, so the order in
    // which a client sends the two does not matter.
    return std::string(kPlatformPath) + "?ct=" + ct + "&ac=" + ac;
}

void OperatorStandIn::SetGameCentreRoute(const std::string& method, const std::string& ct, const std::string& ac,
                                         bool signedRoute, Handler handler, SignedParams signedParams) {
    std::lock_guard lock(m_routesMutex);
    // Replaces an earlier route with the same key. A non-empty signedParams supplies the
    // parameters the signature is computed over, in place of the request's own fields.
    m_routes[{method, GameCentreRoute(ct, ac)}] = Route{signedRoute, std::move(handler), std::move(signedParams)};
}

void OperatorStandIn::AddBuiltInRoutes() {
    // All registration goes through the same table, where a later route replaces an earlier one
    // with the same method and path, so order counts wherever two of the calls below overlap.
    for (const BuiltInRoute& route : kBuiltInRoutes) {
        SetRoute(route.method, route.path, route.signedRoute, route.handler);
    }
    AddVersionRoute();
    m_accounts = BuiltInAccounts();
    AddAccountRoutes();
    // Each adds its routes in a file of its own.
    m_gameCentre = std::make_unique<StandInGameCentre>(*this);
    m_gameRequests = std::make_unique<StandInGameRequests>(*this);
    AddSetupRoutes(*this);
    AddExternalLoginRoutes(*this);
    AddFeedbackRoutes(*this);
    // The start pages, the store, payment and web-game pages.
    AddPageRoutes(*this);
}

const std::vector<StandInAccount>& OperatorStandIn::BuiltInAccounts() {
    // The tokens are fixed, so verifyToken accepts one of these accounts without a login before
    // it.
    static const std::vector<StandInAccount> accounts = {
        {"player@jovgames.test", "password1", "10001", "Player One", "standin-token-10001"},
        {"second@jovgames.test", "password2", "10002", "Second Player", "standin-token-10002"},
    };
    return accounts;
}

void OperatorStandIn::AddAccount(const StandInAccount& account) {
    std::lock_guard lock(m_accountsMutex);
    // The account name is the key, compared exactly. A known name has its whole entry replaced,
    // including user id and token; otherwise the account is appended.
    for (StandInAccount& known : m_accounts) {
        if (known.account == account.account) {
            known = account;
            return;
        }
    }
    m_accounts.push_back(account);
}

std::optional<StandInAccount> OperatorStandIn::FindAccount(const std::string& account) const {
    std::lock_guard lock(m_accountsMutex);
    for (const StandInAccount& known : m_accounts) {
        // Returns a copy, which stays valid after the lock is gone even if AddAccount changes the
        // list.
        if (known.account == account) return known;
    }
    return std::nullopt;
}

std::string OperatorStandIn::LoginData(const StandInAccount& account, bool withToken) {
    // Everything is derived from the account alone, so no session is stored: user id 10001 gives
    // nid "n10001" and auth "auth-10001" at each login.
    nlohmann::json data;
    data["userId"] = account.userId;
    data["nid"] = "n" + account.userId;
    data["username"] = account.account;
    data["name"] = account.name;
    data["user_img"] = "";
    data["auth"] = "auth-" + account.userId;
    // The JSON library turns a list of two-element lists that start with a string into an object,
    // so this becomes one object with three keys.
    data["cookies"] = {{"JSESSIONID", "session-" + account.userId}, {"uid", account.userId}, {"q7_uid", account.userId}};
    // Without a token the key is left out altogether, not sent empty.
    if (withToken) data["token"] = account.token;
    return data.dump();
}

void OperatorStandIn::AddAccountRoutes() {
    // Account site, "client/login.action": an account and its password.
    SetRoute("POST", "/client/login.action", true, [this](const StandInRequest& request, httplib::Response& response) {
        if (Missing(request, response, {"account", "password", "clientId", "clientType", "request_locale"})) return;
        std::optional<StandInAccount> account = FindAccount(request.Field("account"));
        // An unknown account and a wrong password get the same answer. The test for an account
        // comes first, since reading the password of an empty optional is not allowed.
        if (!account || account->password != request.Field("password")) {
            Reply(response, 401, "Wrong account or password");
            return;
        }
        Reply(response, 200, "success", LoginData(*account, true));
    });
    // "client/register.action": a new account, logged in at once.
    SetRoute("POST", "/client/register.action", true,
             [this](const StandInRequest& request, httplib::Response& response) {
                 if (Missing(request, response, {"account", "password", "clientId", "clientType", "request_locale"}))
                     return;
                 // Declared outside the locked block, so the reply can be built from it after the
                 // lock is released.
                 StandInAccount account;
                 {
                     std::lock_guard lock(m_accountsMutex);
                     // The search and the insertion share one lock; otherwise two simultaneous
                     // registrations could both find the name free and both be added.
                     for (const StandInAccount& known : m_accounts) {
                         if (known.account == request.Field("account")) {
                             Reply(response, 409, "This email is already registered");
                             return;
                         }
                     }
                     account.account = request.Field("account");
                     account.password = request.Field("password");
                     // Taken under the lock, so two registrations cannot get the same id, nor the
                     // same token, which is made from it.
                     account.userId = std::to_string(m_nextUserId++);
                     account.name = account.account.substr(0, account.account.find('@'));
                     account.token = "standin-token-" + account.userId;
                     m_accounts.push_back(account);
                 }
                 Reply(response, 200, "success", LoginData(account, true));
             });
    // "client/verifyToken.action": a token some login handed out. The reply
    // names the account; the client keeps the token it sent.
    SetRoute("POST", "/client/verifyToken.action", true,
             [this](const StandInRequest& request, httplib::Response& response) {
                 if (Missing(request, response, {"token", "clientId", "clientType"})) return;
                 std::optional<StandInAccount> found;
                 {
                     std::lock_guard lock(m_accountsMutex);
                     for (const StandInAccount& known : m_accounts) {
                         // Accounts with an empty token are passed over, or an empty token in the
                         // request would match them. The loop runs to the end, so if two accounts
                         // share a token the later one is taken.
                         if (!known.token.empty() && known.token == request.Field("token")) found = known;
                     }
                 }
                 if (!found) {
                     Reply(response, 401, "token invalid");
                     return;
                 }
                 Reply(response, 200, "success", LoginData(*found, false));
             });
}

void OperatorStandIn::SetRouteMode(const std::string& path, RouteMode mode) {
    // The key has no method, so a mode applies to every method on that path. It may also be a key
    // from GameCentreRoute, to affect a single action.
    std::lock_guard lock(m_routesMutex);
    m_modes[path] = mode;
}

RouteMode OperatorStandIn::ModeOf(const std::string& path) const {
    std::lock_guard lock(m_routesMutex);
    // Paths without an entry are Normal, so setting Normal is enough to undo a fault.
    auto found = m_modes.find(path);
    return found == m_modes.end() ? RouteMode::Normal : found->second;
}

void OperatorStandIn::SetVersionAnswer(VersionAnswer answer) {
    // Takes effect with the next request, as the handler reads the stored answer each time.
    std::lock_guard lock(m_versionMutex);
    m_versionAnswer = std::move(answer);
}

void OperatorStandIn::AddVersionRoute() {
    SetRoute("GET", kVersionPath, true, [this](const StandInRequest& request, httplib::Response& response) {
        // Works on a copy, so the mutex is not held while the handler waits at the gate and
        // SetVersionAnswer stays usable meanwhile.
        VersionAnswer answer;
        {
            std::lock_guard lock(m_versionMutex);
            answer = m_versionAnswer;
        }
        std::string sent;
        bool typeOk = false;
        // This is a GET, whose parameters are in the query, where Has and Field do not look. A
        // repeated name was already refused by the signature check.
        for (const auto& [name, value] : request.query) {
            if (name == "version") sent = value;
            if (name == "clientType") typeOk = value == "pcClient";
        }
        if (!typeOk) {
            Reply(response, 400, "unknown clientType");
            return;
        }
        // Once the gate opens, a held request is answered like EchoVersion, with the version the
        // client sent.
        if (answer.kind == VersionAnswer::Kind::Hang) {
            HoldAtGate();
            answer.kind = VersionAnswer::Kind::EchoVersion;
        }
        // BaseAddress already ends in a slash, so the first character of the package path is
        // skipped.
        const std::string packageUrl = answer.url.empty() ? BaseAddress() + (kPackagePath + 1) : answer.url;
        nlohmann::json data;
        switch (answer.kind) {
            // The code goes into the JSON envelope; the HTTP status is still 200.
            case VersionAnswer::Kind::Error:
                Reply(response, answer.code, answer.msg);
                return;
            case VersionAnswer::Kind::Junk:
                response.status = 200;
                response.set_content("<html>not json</html>", "text/html");
                return;
            case VersionAnswer::Kind::Empty:
                response.status = 200;
                response.set_content("", "application/json");
                return;
            case VersionAnswer::Kind::Version:
                data["version"] = answer.version;
                break;
            // Reached by EchoVersion and by a released Hang: the client gets back its own version.
            default:
                data["version"] = sent;
                break;
        }
        data["url"] = packageUrl;
        Reply(response, 200, "success", data.dump());
    });
}

void OperatorStandIn::ServePackage(const std::string& path, std::string body, PackageMode mode) {
    // The content providers below run after the handler has returned, so the body is held by a
    // shared pointer. Copying the route for each request then does not copy the package, and a
    // download under way keeps its body if the route is replaced.
    auto content = std::make_shared<const std::string>(std::move(body));
    SetRoute("GET", path, false, [this, content, mode](const StandInRequest&, httplib::Response& response) {
        static constexpr size_t kChunk = 256 * 1024;
        switch (mode) {
            case PackageMode::NotFound:
                response.status = 404;
                response.set_content(*content, "text/html");
                return;
            case PackageMode::NoLength:
                response.status = 200;
                // Sent in chunks without a Content-Length, so the client cannot know the size in
                // advance. A body of 600 KiB goes out as 256, 256 and 88 KiB; the next call finds
                // the offset at the end and calls done().
                response.set_chunked_content_provider(
                    "application/zip", [content](size_t offset, httplib::DataSink& sink) {
                        if (offset >= content->size()) {
                            sink.done();
                            return true;
                        }
                        return sink.write(content->data() + offset, std::min(kChunk, content->size() - offset));
                    });
                return;
            default: break;
        }
        // Whole, Short and Stall announce the whole length; the last two
        // send half of it and then end the connection.
        const size_t sent = mode == PackageMode::Whole ? content->size() : content->size() / 2;
        response.status = 200;
        // The announced length is the full size whatever the mode. With 600 KiB in Short mode, 300
        // KiB are sent as 256 and 44 KiB, and the client is left waiting for the rest.
        response.set_content_provider(content->size(), "application/zip",
                                      [this, content, sent, mode](size_t offset, size_t length, httplib::DataSink& sink) {
                                          if (offset >= sent) {
                                              // Keeps the connection open and silent until the
                                              // gate opens, and occupies one worker thread for
                                              // that time.
                                              if (mode == PackageMode::Stall) HoldAtGate();
                                              return false;  // drops the connection
                                          }
                                          // Three limits apply: the chunk size, what the library
                                          // asks for, and what is left of the part to be sent.
                                          const size_t n = std::min({kChunk, length, sent - offset});
                                          return sink.write(content->data() + offset, n);
                                      });
    });
}

void OperatorStandIn::SetRoute(const std::string& method, const std::string& path, bool signedRoute,
                               Handler handler) {
    std::lock_guard lock(m_routesMutex);
    // No signedParams here, so the signature is checked over the request's own fields.
    m_routes[{method, path}] = Route{signedRoute, std::move(handler)};
}

void OperatorStandIn::Start(int port) {
    // The thread stays joinable until Stop() has joined it, which makes it the sign of a running
    // server.
    if (m_thread.joinable()) throw std::runtime_error("the stand-in is already running");
    // Port 0 lets the system choose. bind_to_port only reports success or failure, so its result
    // is mapped to the port or -1 and one test below covers both ways.
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port <= 0) {
        // Back to 0, so that a failed start does not leave -1 in the addresses built from m_port.
        m_port = 0;
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    // listen_after_bind blocks while serving, hence the thread. The port is already bound and
    // known at this point, so addresses are right once Start() returns.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works on a running server; the socket already accepts
    // connections, so this wait is only for a clean shut-down.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void OperatorStandIn::Stop() {
    // The gate opens first, because the join waits for the workers and a held handler would not
    // finish. It stays open: later HoldAtGate calls return at once.
    ReleaseGate();
    // Makes Stop() harmless before Start() and when called twice, as the destructor may do after
    // an explicit stop.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

// The port is known only after Start(); before that the address has port 0.
std::string OperatorStandIn::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

std::wstring OperatorStandIn::BaseAddressW() const {
    std::string base = BaseAddress();
    return std::wstring(base.begin(), base.end());
}

std::vector<std::pair<std::string, std::string>> OperatorStandIn::ClientSettings() const {
    std::vector<std::pair<std::string, std::string>> settings;
    // No slash at the end, unlike BaseAddress, because each site path brings its own: the root
    // plus "/pay/".
    const std::string root = "http://127.0.0.1:" + std::to_string(m_port);
    for (const auto& [key, path] : SitePaths()) settings.emplace_back(key, root + path);
    // The client has to sign with the very secret that SignatureValid uses, or its signed calls
    // get "sign error".
    settings.emplace_back("SignSecret", m_secret);
    return settings;
}

void OperatorStandIn::WriteSettingsFile(const std::string& folder, const std::string& extraLines) const {
    // An existing settings file is overwritten, not merged.
    std::ofstream out(folder + "/JOVCSuite.settings", std::ios::binary | std::ios::trunc);
    for (const auto& [key, value] : ClientSettings()) out << key << '=' << value << '\n';
    // Written as given after the generated lines, so the caller supplies its own "=" and line
    // ends.
    out << extraLines;
    if (!out) throw std::runtime_error("cannot write the settings file in " + folder);
}

bool OperatorStandIn::HostAllowed(const httplib::Request& req) const {
    // Only loopback names: a page of some other site that resolves its own
    // name to 127.0.0.1 (DNS rebinding) is turned away.
    if (!req.has_header("Host")) return false;
    // Host names are not case-sensitive, so "LocalHost" has to match too.
    std::string host = Lower(req.get_header_value("Host"));
    std::string port;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
        // A port in the header must be the one being served; a Host without a port passes on its
        // name alone.
        if (port != std::to_string(m_port)) return false;
    }
    return host == "127.0.0.1" || host == "localhost";
}

std::string OperatorStandIn::Sign(const std::map<std::string, std::string>& params, const std::string& secret) {
    std::string text;
    // The map yields its keys in sorted order, so the order of sending does not matter. With b=2,
    // a=1 and the secret "s" the hashed text is "a=1&b=2&s". The values are the decoded ones, not
    // their percent-encoded form.
    for (const auto& [key, value] : params) text += key + "=" + value + "&";
    text += secret;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The empty result on failure cannot pass as a match, since SignatureValid refuses an empty
    // signature.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then the low one: the byte 0xAF becomes "af". SHA-256 gives 32 bytes,
        // so 64 lower-case digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

bool OperatorStandIn::SignatureValid(const StandInRequest& request, const SignedParams& signedParams) const {
    // The signed parameters: the form of a POST, the query of a GET. A name
    // sent twice is refused, since the signature could cover only one of them.
    const StandInRequest::Fields& fields = request.method == "GET" ? request.query : request.form;
    std::map<std::string, std::string> params;
    std::string sign;
    int signs = 0;
    for (const auto& [name, value] : fields) {
        // The signature cannot cover itself, so it is kept out of the parameters and counted
        // separately.
        if (name == "sign") {
            sign = value;
            ++signs;
        } else if (!params.emplace(name, value).second) {
            return false;
        }
    }
    // Replaces the collected parameters with the route's own choice. This comes after the loop, so
    // repeated names are refused for these routes as well.
    if (signedParams) params = signedParams(request);
    // Exactly one signature must be present. The comparison is exact, so upper-case hex digits do
    // not match.
    return signs == 1 && !sign.empty() && sign == Sign(params, m_secret);
}

void OperatorStandIn::Reply(httplib::Response& response, int code, const std::string& msg,
                            const std::string& dataJson) {
    nlohmann::json envelope;
    envelope["code"] = code;
    envelope["state"] = code == 200;
    envelope["showCode"] = 0;
    envelope["msg"] = msg;
    // Parsing with exceptions turned off marks bad JSON as discarded instead of throwing; the next
    // line turns that into null, so the envelope itself stays valid.
    envelope["data"] = nlohmann::json::parse(dataJson, nullptr, false);
    if (envelope["data"].is_discarded()) envelope["data"] = nullptr;
    // The HTTP status is 200 even for an error code, which travels only in the body. A caller that
    // wants another status must set it after this call.
    response.status = 200;
    response.set_content(envelope.dump(), "application/json;charset=UTF-8");
}

void OperatorStandIn::Dispatch(const httplib::Request& req, httplib::Response& res) {
    StandInRequest request;
    request.method = req.method;
    request.path = req.path;
    size_t question = req.target.find('?');
    // Parsed from the raw target with ParseFields, so query and form follow the same decoding
    // rules and keep repeated names.
    if (question != std::string::npos) request.query = ParseFields(req.target.substr(question + 1));
    // A search from position 0 is a prefix test, so a "; charset=UTF-8" at the end is accepted.
    // Any other type leaves the form empty, with the raw body still available.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        request.form = ParseFields(req.body);
    }
    request.headers = req.headers;
    request.body = req.body;
    request.route = req.path;
    if (req.path == kPlatformPath) {
        // A game-centre request names its action in the query.
        const std::string* ct = nullptr;
        const std::string* ac = nullptr;
        for (const auto& [name, value] : request.query) {
            if (name == "ct" && ct == nullptr) ct = &value;
            if (name == "ac" && ac == nullptr) ac = &value;
        }
        // Both names are needed for an action key; with one missing the request is treated by its
        // path alone. The first of repeated values was taken.
        if (ct != nullptr && ac != nullptr) request.route = GameCentreRoute(*ct, *ac);
    }

    // The route is copied out under the lock and used after it. A handler waiting at the gate
    // therefore does not block SetRoute, and replacing a route does not disturb a request already
    // in its handler.
    Route route;
    bool found = false;
    {
        std::lock_guard lock(m_routesMutex);
        auto it = m_routes.find({req.method, request.route});
        // Falls back to the bare path, so a route set for the platform path itself catches actions
        // that have none of their own.
        if (it == m_routes.end()) it = m_routes.find({req.method, req.path});
        if (it != m_routes.end()) {
            route = it->second;
            found = true;
        }
    }
    RouteMode mode = RouteMode::Normal;
    if (!found) {
        Reply(res, 404, "no such action");
        // Has to follow Reply, which sets the status to 200. Here the HTTP status says 404 as well
        // as the envelope.
        res.status = 404;
    } else {
        // Checked ahead of the fault modes, so the record tells whether the signature was right
        // even when the request is then refused or answered with junk.
        if (route.signedRoute) {
            request.signatureChecked = true;
            request.signatureValid = SignatureValid(request, route.signedParams);
        }
        mode = ModeOf(request.route);
        // The action's own mode goes first; a mode set on the platform path covers the actions
        // that are Normal themselves.
        if (mode == RouteMode::Normal && request.route != req.path) mode = ModeOf(req.path);
        // After the gate opens, Hang matches none of the fault branches below, so the request goes
        // on to the signature test and its handler.
        if (mode == RouteMode::Hang) HoldAtGate();
        if (mode == RouteMode::Refuse) {
            Reply(res, 401, "refused by the stand-in");
        } else if (mode == RouteMode::Junk) {
            res.status = 200;
            res.set_content("<html><body>not what you expected</body></html>", "text/html");
        } else if (mode == RouteMode::ServerError) {
            // An error without any body, unlike the 404 case.
            res.status = 500;
        } else if (route.signedRoute && !request.signatureValid) {
            Reply(res, 403, "sign error");
        } else {
            route.handler(request, res);
        }
    }
    request.status = res.status;
    // Taken before Cut moves the body away, so the record holds the full answer. Answers sent by a
    // content provider, such as a package, leave this empty.
    request.answer = res.body;
    if (mode == RouteMode::Cut) {
        // The whole length is announced, half of it comes.
        std::string body = std::move(res.body);
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        // Read before the body is moved into the lambda: the order in which call arguments are
        // evaluated is not fixed, so size() inside the call might see an empty string.
        const size_t length = body.size();
        res.set_content_provider(length, type.empty() ? "text/plain" : type,
                                 [body = std::move(body)](size_t, size_t, httplib::DataSink& sink) {
                                     // A 100-byte answer is announced as 100 bytes and ends after
                                     // 50.
                                     sink.write(body.data(), body.size() / 2);
                                     return false;  // drops the connection
                                 });
    }
    {
        std::lock_guard lock(m_watcherMutex);
        // Called under the mutex, so calls come one at a time and SetAnswerWatcher waits for a
        // running one. The library sends the answer after Dispatch returns, so a slow watcher
        // delays the client.
        if (m_watcher) m_watcher(request);
    }
    // Recorded last, with the answer filled in. A request held at the gate is therefore not yet
    // among Requests(); use WaitForHeld to detect it.
    Record(std::move(request));
}

void OperatorStandIn::SetAnswerWatcher(AnswerWatcher watcher) {
    std::lock_guard lock(m_watcherMutex);
    m_watcher = std::move(watcher);
}

void OperatorStandIn::Record(StandInRequest request) {
    // With recording off nothing is added, so WaitForRequests can only count what was recorded
    // earlier.
    if (!m_recording) return;
    std::lock_guard lock(m_recordMutex);
    m_requests.push_back(std::move(request));
    // Wakes all waiters, since each may be waiting for a different count or path.
    m_recordCv.notify_all();
}

std::vector<StandInRequest> OperatorStandIn::Requests() const {
    std::lock_guard lock(m_recordMutex);
    return m_requests;
}

std::vector<StandInRequest> OperatorStandIn::RequestsTo(const std::string& path) const {
    std::lock_guard lock(m_recordMutex);
    std::vector<StandInRequest> matching;
    for (const auto& request : m_requests) {
        // The platform path selects all game-centre requests, a key from GameCentreRoute just
        // those of one action.
        if (request.path == path || request.route == path) matching.push_back(request);
    }
    return matching;
}

bool OperatorStandIn::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock lock(m_recordMutex);
    // Counts everything recorded so far, not only what arrives during the call, so a request that
    // came earlier is not missed.
    return m_recordCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

bool OperatorStandIn::WaitForRequests(const std::string& path, size_t count, int timeoutMs) const {
    std::unique_lock lock(m_recordMutex);
    return m_recordCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Counted afresh at each wake-up with the same match as RequestsTo, so the two agree on
        // what belongs to a path.
        return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                 [&](const StandInRequest& r) {
                                                     return r.path == path || r.route == path;
                                                 })) >= count;
    });
}

void OperatorStandIn::HoldAtGate() {
    std::unique_lock lock(m_gateMutex);
    // Raised before waiting and announced, so a test in WaitForHeld learns of this handler while
    // it is still held.
    ++m_held;
    m_gateCv.notify_all();
    // The flag is the wait's condition, so spurious wake-ups and the notification of another
    // arriving handler do not let this one go.
    m_gateCv.wait(lock, [this] { return m_gateOpen; });
    --m_held;
}

void OperatorStandIn::ReleaseGate() {
    std::lock_guard lock(m_gateMutex);
    m_gateOpen = true;
    m_gateCv.notify_all();
}

bool OperatorStandIn::WaitForHeld(int count, int timeoutMs) {
    std::unique_lock lock(m_gateMutex);
    // False means the time ran out first. Use it before ReleaseGate(): with the gate open,
    // handlers leave in the same step in which they are counted.
    return m_gateCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held >= count; });
}

}  // namespace jov::testing
