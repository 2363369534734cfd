// A loopback stand-in for the operator's web sites, for tests and the demo.
//
//   jov::testing::OperatorStandIn standIn(CSettings::Get("SignSecret"));
//   standIn.Start();                          // a free loopback port
//   standIn.WriteSettingsFile(programFolder); // the client's sites point here
//   FileOps::SetProgramFolder(programFolderW);
//   ... the client sends its request ...
//   ASSERT_TRUE(standIn.WaitForRequests("/client/track.action", 1));
//   auto request = standIn.RequestsTo("/client/track.action")[0];
//   EXPECT_TRUE(request.signatureValid);
//
// Every site of the operator has a path of its own on the one server (the
// account site at "/", the platform site at "/platform/", ...; see
// ClientSettings), matching the built-in defaults of the site settings at
// port 18640.
//
// Requests are dispatched through a table of routes (method and path, each a
// small handler), so each request the client learns to send adds one route
// in OperatorStandIn.cpp; a test may replace a route with SetRoute. A signed
// route checks "sign" (the lower-case hex SHA-256 of the other parameters in
// key order as key "=" value "&", followed by the signing secret) before its
// handler runs, and refuses a bad one with {"code":403,"msg":"sign error"}.
// Replies are the web API's envelope: {"code":200,"state":true,"msg":...,
// "data":...} for success.
//
// The account site knows a few test accounts (BuiltInAccounts; tests may add
// more): "/client/login.action" logs one in by account and password,
// "/client/register.action" adds one, "/client/verifyToken.action" takes an
// account's token; each answers with the account's login data (user id,
// name, auth, cookies, token). SetRouteMode makes any route refuse, hang,
// answer junk, fail with HTTP 500 or cut its answer short, for the tests of
// those failures.
//
// It listens on 127.0.0.1 only and answers only requests whose Host is
// 127.0.0.1 or localhost (403 otherwise). Every request is recorded with the
// answer it got, and tests wait for them with WaitForRequests (no sleeps).
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jov::testing {

class StandInGameCentre;
class StandInGameRequests;

// One request as the stand-in received it, with the answer it got.
struct StandInRequest {
    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::string method;
    std::string path;    // without the query
    // The route it went to: the path, or for a game-centre request on the
    // platform site the key OperatorStandIn::GameCentreRoute(ct, ac).
    std::string route;
    Fields query;        // decoded, in order
    Fields form;         // decoded fields of a form body, in order
    httplib::Headers headers;
    std::string body;
    bool signatureChecked = false;  // the route is a signed one
    bool signatureValid = false;
    int status = 0;                 // HTTP status of the answer
    std::string answer;             // its body

    // Form fields (first of a name; "" when missing).
    bool Has(const std::string& name) const;
    std::string Field(const std::string& name) const;
    std::vector<std::string> FieldNames() const;
    std::string Header(const std::string& name) const;
};

// An account of the stand-in's account site.
struct StandInAccount {
    std::string account;   // the e-mail address it logs in with
    std::string password;
    std::string userId;    // decimal digits
    std::string name;      // the nickname
    std::string token;     // the login token its logins hand out
};

// How a route answers.
enum class RouteMode {
    Normal,       // its handler answers
    Refuse,       // the envelope with code 401 and "refused by the stand-in"
    Hang,         // held in HoldAtGate until ReleaseGate or Stop, then answered normally
    Junk,         // HTTP 200 with a body that is not JSON
    ServerError,  // HTTP 500 with an empty body
    Cut,          // its normal answer's headers and first half, then the connection drops
};

class OperatorStandIn {
public:
    // Fills `response` for `request` (the stand-in records it afterwards).
    using Handler = std::function<void(const StandInRequest& request, httplib::Response& response)>;

    // `signingSecret`: the secret the client signs with (setting "SignSecret").
    explicit OperatorStandIn(std::string signingSecret);
    ~OperatorStandIn();
    OperatorStandIn(const OperatorStandIn&) = delete;
    OperatorStandIn& operator=(const OperatorStandIn&) = delete;

    // Adds or replaces the route of `method` and `path` (may be called while
    // running). A signed route refuses a bad signature before `handler`.
    void SetRoute(const std::string& method, const std::string& path, bool signedRoute, Handler handler);

    // ---- game-centre requests: the platform site's root ("/platform/")
    // with "?ct=<ct>&ac=<ac>" in the query, dispatched by method, ct and ac.
    // The map a request was signed over; by default the query of a GET
    // (with "ct" and "ac") and the form of a POST, without "sign". A route
    // whose request signs other names (or renames one) gives its own.
    using SignedParams = std::function<std::map<std::string, std::string>(const StandInRequest& request)>;
    static constexpr const char* kPlatformPath = "/platform/";
    // The key of a game-centre route: what RequestsTo, WaitForRequests and
    // SetRouteMode take, and StandInRequest::route holds.
    static std::string GameCentreRoute(const std::string& ct, const std::string& ac);
    void SetGameCentreRoute(const std::string& method, const std::string& ct, const std::string& ac,
                            bool signedRoute, Handler handler, SignedParams signedParams = {});
    // The game catalogue and the game-centre routes of the platform site
    // (StandInGameCentre.h), and the further game requests
    // (StandInGameRequests.h); each file adds its own routes.
    StandInGameCentre& GameCentre() { return *m_gameCentre; }
    StandInGameRequests& GameRequests() { return *m_gameRequests; }

    // Listens on 127.0.0.1:`port` (0: a free port chosen by the system).
    // Throws std::runtime_error when the port cannot be bound.
    void Start(int port = 0);
    // Releases held handlers and stops; also done by the destructor.
    void Stop();
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/"
    std::string BaseAddress() const;
    std::wstring BaseAddressW() const;

    // The site settings that point the client here, and the secret.
    std::vector<std::pair<std::string, std::string>> ClientSettings() const;
    // Writes them (and `extraLines`) as "JOVCSuite.settings" into `folder`.
    void WriteSettingsFile(const std::string& folder, const std::string& extraLines = std::string()) const;

    // What was received, in order of arrival.
    std::vector<StandInRequest> Requests() const;
    // Those whose path or route (GameCentreRoute) is `path`.
    std::vector<StandInRequest> RequestsTo(const std::string& path) const;
    // True once `count` requests (to `path`) have been answered; false after
    // `timeoutMs`.
    bool WaitForRequests(size_t count, int timeoutMs = 10000) const;
    bool WaitForRequests(const std::string& path, size_t count, int timeoutMs = 10000) const;

    // ---- the version check ("client/clientVersion.action", signed GET)
    // What it answers: by default code 200 with the version the client sent
    // (so a client is always up to date) and the package address
    // "<base>packages/JOVCUpdate.zip".
    struct VersionAnswer {
        enum class Kind {
            EchoVersion,  // the default above
            Version,      // code 200 with `version` and `url` (empty url: the default address)
            Error,        // `code` with `msg`, no data
            Junk,         // a body that is not JSON
            Empty,        // status 200 with an empty body
            Hang,         // holds at the gate (HoldAtGate) until released, then answers as EchoVersion
        };
        Kind kind = Kind::EchoVersion;
        std::string version;
        std::string url;
        int code = 500;
        std::string msg;
    };
    void SetVersionAnswer(VersionAnswer answer);
    static constexpr const char* kVersionPath = "/client/clientVersion.action";

    // ---- update packages
    enum class PackageMode {
        Whole,      // status 200, Content-Length, the whole body
        NoLength,   // status 200, chunked, the whole body
        Short,      // Content-Length of the whole, but the connection closes after half of it
        NotFound,   // status 404 with the body as the error page
        Stall,      // Content-Length, half the body, then holds at the gate; closes when released
    };
    // Serves `body` at `path` ("/packages/JOVCUpdate.zip") as `mode` says.
    void ServePackage(const std::string& path, std::string body, PackageMode mode = PackageMode::Whole);
    static constexpr const char* kPackagePath = "/packages/JOVCUpdate.zip";

    // For handlers that must hang: they stay in HoldAtGate until
    // ReleaseGate or Stop. WaitForHeld tells when `count` are held.
    void HoldAtGate();
    void ReleaseGate();
    bool WaitForHeld(int count, int timeoutMs = 10000);

    // The signature the web API expects for `params` (without "sign").
    static std::string Sign(const std::map<std::string, std::string>& params, const std::string& secret);
    // Sets `response` to the web API's envelope.
    static void Reply(httplib::Response& response, int code, const std::string& msg,
                      const std::string& dataJson = "null");

    // The accounts every stand-in starts with (the first is the one the run
    // command logs in with).
    static const std::vector<StandInAccount>& BuiltInAccounts();
    // Adds (or replaces, by account name) an account.
    void AddAccount(const StandInAccount& account);
    std::optional<StandInAccount> FindAccount(const std::string& account) const;
    // How the route of `path` (any method; a GameCentreRoute key for a
    // game-centre route) answers from now on.
    void SetRouteMode(const std::string& path, RouteMode mode);

    // Path of each site's root on the stand-in, by setting name.
    static const std::vector<std::pair<std::string, std::string>>& SitePaths();

public:
    // Off: requests are answered and not recorded (a stand-in serving a whole
    // client session, where no test reads the record, keeps no growing list).
    void SetRecording(bool on) { m_recording = on; }
    // Called with every request once it is answered, recording on or off (on
    // the server's threads, so it must be quick and thread-safe): the stand-in
    // program tells its caller what the client has reached.
    using AnswerWatcher = std::function<void(const StandInRequest& request)>;
    void SetAnswerWatcher(AnswerWatcher watcher);

private:
    struct Route {
        bool signedRoute = false;
        Handler handler;
        SignedParams signedParams;  // empty: the default map
    };

    void Dispatch(const httplib::Request& req, httplib::Response& res);
    bool HostAllowed(const httplib::Request& req) const;
    bool SignatureValid(const StandInRequest& request, const SignedParams& signedParams) const;
    void Record(StandInRequest request);
    void AddBuiltInRoutes();
    void AddVersionRoute();
    void AddAccountRoutes();
    // The login data of an account, as the account actions answer it.
    static std::string LoginData(const StandInAccount& account, bool withToken);
    RouteMode ModeOf(const std::string& path) const;

    const std::string m_secret;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_routesMutex;
    std::map<std::pair<std::string, std::string>, Route> m_routes;

    std::atomic<bool> m_recording{true};
    std::mutex m_watcherMutex;
    AnswerWatcher m_watcher;
    mutable std::mutex m_recordMutex;
    mutable std::condition_variable m_recordCv;
    std::vector<StandInRequest> m_requests;

    std::mutex m_versionMutex;
    VersionAnswer m_versionAnswer;
    mutable std::mutex m_accountsMutex;
    std::vector<StandInAccount> m_accounts;
    int m_nextUserId = 20001;
    std::map<std::string, RouteMode> m_modes;  // guarded by m_routesMutex

    std::mutex m_gateMutex;
    std::condition_variable m_gateCv;
    bool m_gateOpen = false;
    int m_held = 0;

    // Last: their routes refer to the members above.
    std::unique_ptr<StandInGameCentre> m_gameCentre;
    std::unique_ptr<StandInGameRequests> m_gameRequests;
};

}  // namespace jov::testing
