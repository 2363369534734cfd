// The launch service's rules: the link and switch reading, the game id, the
// coalescing of repeated launches, and the HTTP API with its Host and origin
// checks, served in process on a free port.
#include "CSettings.h"
#include "FileOps.h"
#include "LocalLaunchService.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <mutex>
#include <ostream>
#include <thread>

using namespace jov::localservice;

namespace {

// One command line without the program's name, and the game id it must yield; an empty gameId
// means that no game may be named.
struct LinkCase {
    std::vector<std::wstring> args;
    std::wstring gameId;
    // Test messages print a case through this. Each wide character is cut to one char, which keeps
    // the ASCII arguments of these cases readable.
    friend std::ostream& operator<<(std::ostream& out, const LinkCase& c) {
        for (const auto& a : c.args) out << std::string(a.begin(), a.end()) << ' ';
        return out;
    }
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

// The program's name goes first, as in a real command line, so the case's own arguments begin at
// index 1. The switch lookup and the link reading are checked as one chain: a missing switch, a
// missing value and a link of the wrong form must all end as an empty id.
TEST_P(LinkTest, GameIdOfTheUrlParamSwitch) {
    std::vector<std::wstring> args{L"JOVService"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLineArgs parsed(args);
    EXPECT_EQ(GetParam().gameId, ExtractGameIdFromUrl(parsed.Get(L"--UrlParam")));
}

// With "-x" right after the switch, the link behind it must not be picked up: only the argument
// directly following the switch may count. The last two cases hold 40000 extra characters, once as
// digits and once in front of a well-formed link, so length alone must rule them out even where a
// search would find "7".
INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(
        LinkCase{{L"--UrlParam", L"jovclient-local-server://openExeGame/123"}, L"123"},
        LinkCase{{L"--UrlParam", L"jovclient-local-server://openExeGame/123/"}, L""},  // slash after the digits
        LinkCase{{L"--UrlParam"}, L""},                                                // the marker, no link
        LinkCase{{L"--UrlParam", L"-x", L"jovclient-local-server://openExeGame/5"}, L""},
        LinkCase{{L"--AutoStart"}, L""},
        LinkCase{{L"--UrlParam", L"jovclient-local-server://openExeGame/1", L"--UrlParam",
                  L"jovclient-local-server://openExeGame/2"},
                 L"2"},                                                                // the later switch wins
        LinkCase{{L"--UrlParam", L"see jovclient-local-server://openExeGame/77"}, L"77"},  // a search
        LinkCase{{L"--UrlParam", L"http://host/openExeGame/9"}, L""},
        LinkCase{{L"stray", L"--UrlParam", L"jovclient-local-server://openExeGame/8", L"stray"}, L"8"},
        LinkCase{{L"--UrlParam", L"jovclient-local-server://openExeGame/x/9"}, L""},
        LinkCase{{L"--UrlParam", L"jovclient-local-server://openExeGame/"}, L""},
        LinkCase{{L"--UrlParam", L"JOVCLIENT-LOCAL-SERVER://openExeGame/9"}, L""},     // the scheme as written
        LinkCase{{L"--UrlParam", L"jovclient-local-server://openExeGame/" + std::wstring(40000, L'7')}, L""},
        LinkCase{{L"--UrlParam", std::wstring(40000, L'/') + L"jovclient-local-server://openExeGame/7"}, L""}));

// The upper bound is the largest 32-bit int: 2147483647 passes, while 2147483648 fails although it
// also has ten digits. Eleven digits, a sign, trailing text and an empty text are refused too, so
// an accepted id can be converted to an int without overflow.
TEST(GameIdTest, OneToTenAsciiDigitsWithinIntRange) {
    const std::pair<std::wstring, bool> cases[] = {
        {L"123", true},         {L"0", true},           {L"2147483647", true}, {L"2147483648", false},
        {L"12345678901", false}, {L"", false},          {L"123 x", false},     {L"-1", false},
        {L"+1", false},          {L"\u0661\u0662", false},  // digits of another script
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(valid, IsGameId(text)) << std::string(text.begin(), text.end());
    }
}

TEST(LaunchCoalescerTest, OneStartPerGameWithinTheWindowAndOneASecondInAll) {
    using std::chrono::milliseconds;
    // The coalescer reads this variable by reference through its clock, so assigning it moves time
    // and the test never has to sleep.
    auto now = std::chrono::steady_clock::time_point{};
    LaunchCoalescer coalescer(std::chrono::seconds(5), std::chrono::seconds(1), [&] { return now; });
    // The steps build on each other and must stay in this order. Game 1 starts at 0, so at 4000 ms
    // it is still inside its 5000 ms window, and at exactly 5000 ms it is outside. Likewise 999 ms
    // after a start is too early for another game and 1000 ms is enough: both bounds are
    // exclusive.
    const struct {
        int atMs;
        const wchar_t* game;
        LaunchDecision decision;
    } steps[] = {
        {0, L"1", LaunchDecision::Start},
        {0, L"1", LaunchDecision::AlreadyStarted},
        {500, L"2", LaunchDecision::TooFrequent},  // another game, but within a second
        {999, L"3", LaunchDecision::TooFrequent},
        {1000, L"2", LaunchDecision::Start},       // a refused launch left no trace
        {4000, L"1", LaunchDecision::AlreadyStarted},
        {5000, L"1", LaunchDecision::Start},
        {5000, L"4", LaunchDecision::TooFrequent},
    };
    for (const auto& step : steps) {
        now = std::chrono::steady_clock::time_point{} + milliseconds(step.atMs);
        // The second step falls into both windows, being the same game at the same moment;
        // AlreadyStarted has to win over TooFrequent there.
        EXPECT_EQ(step.decision, coalescer.Decide(step.game))
            << step.atMs << " ms, game " << static_cast<char>(*step.game);
    }
    coalescer.Forget(L"1");  // a failed start holds back neither a retry nor another game
    // The clock still stands at 5000 ms, where game 4 was refused a moment ago, so only the
    // forgotten start of game 1 can explain this result.
    EXPECT_EQ(LaunchDecision::Start, coalescer.Decide(L"4"));
}

// Works on the settings file in the program's current folder, which tests of the same process
// share. Each test must therefore leave neither the file nor its loaded values behind.
class SettingsFileTest : public ::testing::Test {
protected:
    // The path is remembered before the write, so TearDown removes the file even if the test stops
    // early. Without the reload the values loaded earlier would stay in force.
    void WriteSettings(const std::string& text) {
        path_ = std::filesystem::path(FileOps::GetCurrentDir()) / CSettings::kFileName;
        jov::testing::Write(path_.string(), text);
        CSettings::Reload();
    }
    // A test that never wrote settings has an empty path and nothing to remove. The file must go
    // before the reload, which would otherwise load the test's values again for the next test.
    void TearDown() override {
        if (!path_.empty()) std::filesystem::remove(path_);
        CSettings::Reload();
    }
    std::filesystem::path path_;
};

using OriginTest = SettingsFileTest;

TEST_F(OriginTest, TheOriginsOfTheOperatorsSitesWhole) {
    WriteSettings("OperatorWebHosts=127.0.0.1\n"
                  "WebSiteBase=https://Account.JovGames.example/\n"
                  "StartPage=https://account.jovgames.example/client/\n"
                  "PlatformSite=https://www.jovgames.example/platform/\n"
                  "PlaySite=http://127.0.0.1:18640\n"
                  "PlaySiteFr=https://fr.jovgames.example:8443/fr\n"
                  "PlaySiteDe=https://de.jovgames.example:443/de\n");
    const std::pair<const char*, bool> cases[] = {
        {"https://account.jovgames.example", true},
        {"https://www.jovgames.example", true},
        {"http://127.0.0.1:18640", true},
        {"https://fr.jovgames.example:8443", true},
        {"https://de.jovgames.example", true},        // 443 is https's own port
        {"http://127.0.0.1", false},                  // the operator's host at another port
        {"http://127.0.0.1:9999", false},
        {"https://127.0.0.1:18640", false},           // or another scheme
        {"http://www.jovgames.example", false},
        {"https://fr.jovgames.example", false},
        {"https://jovgames.example", false},          // a site that is not configured
        {"https://shop.jovgames.example", false},
        {"https://attacker.example", false},
        {"", false},
    };
    for (const auto& [origin, accepted] : cases) EXPECT_EQ(accepted, IsOperatorOrigin(origin)) << origin;
}

// 99999 lies beyond the highest TCP port, 65535. It must lead back to the default, neither being
// cut to fit nor leaving the earlier 31337 in force.
TEST_F(SettingsFileTest, PortIsASettingWithTheDefault20220) {
    EXPECT_EQ(20220, ServicePort());
    WriteSettings("LocalServicePort=31337\n");
    EXPECT_EQ(31337, ServicePort());
    WriteSettings("LocalServicePort=99999\n");
    EXPECT_EQ(20220, ServicePort());
}

// The API served in process; launches are recorded instead of started, and
// the coalescer's clock is the test's.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs on the service's threads while the test reads the list, hence the lock. The id is
        // recorded even when failure is reported, so launched_ counts attempts and not successes.
        RegisterRoutes(service_, coalescer_, [this](const std::wstring& id) {
            std::lock_guard lock(mutex_);
            launched_.push_back(id);
            return launchWorks_.load();
        });
        port_ = service_.BindAnyPort();
        ASSERT_NE(0, port_);
        // The port is bound and stored before this thread starts, so the tests can use port_ at
        // once. Listening needs a thread of its own because the test's thread sends the requests.
        thread_ = std::thread([this] { service_.Listen(); });
    }
    // Stop has to come first, since the join waits for Listen to return. After the join the
    // listening thread can no longer touch the members that are about to be destroyed.
    void TearDown() override {
        service_.Stop();
        thread_.join();
    }

    // Adds the Host of the bound port unless the caller set one, so a case can present a foreign
    // Host on purpose. Each call has its own client, which lets several threads send at once. The
    // result is empty when no answer came.
    httplib::Result Send(const std::string& method, const std::string& target, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", port_);
        if (!headers.count("Host")) headers.emplace("Host", "127.0.0.1:" + std::to_string(port_));
        httplib::Request request;
        request.method = method;
        request.path = target;
        request.headers = headers;
        return client.send(request);
    }
    // Returns a copy made under the lock, so the caller can compare it while handlers may still
    // append.
    std::vector<std::wstring> Launched() {
        std::lock_guard lock(mutex_);
        return launched_;
    }

    // Moves the coalescer's clock past every bound.
    void Later() { now_ = now_.load() + std::chrono::seconds(10); }

    jov::loopback::LoopbackHttpService service_;
    // Atomic because the service's threads read the time while the test moves it. It is declared
    // before coalescer_ so that it exists before the clock that reads it.
    std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point{}};
    // The test's jump of 10 seconds exceeds both the 5 second window per game and the 1 second
    // between any two starts.
    LaunchCoalescer coalescer_{std::chrono::seconds(5), std::chrono::seconds(1), [this] { return now_.load(); }};
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::wstring> launched_;
    std::atomic<bool> launchWorks_{true};
};

// One request and its full answer. The HTTP status and the code in the body are separate: a bad
// game id from an accepted page gives status 200 with code 400.
struct ApiCase {
    const char* name;
    std::string method;
    std::string target;
    httplib::Headers headers;  // "{port}" in a Host value is the bound port
    int status;
    std::string body;
    // The page's own origin when the launch route accepts it, "null" when that route refuses the
    // origin, and "*" for the other answers, including a refused Host.
    std::string allowOrigin;
    // Whether this request must add one entry to launched_.
    bool launches;
};

TEST_F(ApiTest, RequestsAndWhatTheyAnswer) {
    const std::string page = "http://127.0.0.1:18640";
    // The cases share one service and one coalescer. "Rebound name" carries an accepted origin and
    // still gets 403 with "*", which shows that the Host is checked before the origin.
    const ApiCase cases[] = {
        {"server info", "GET", "/serverInfo", {}, 200, R"({"code":200})", "*", false},
        {"server info from any page", "GET", "/serverInfo", {{"Origin", "https://any.example"}}, 200,
         R"({"code":200})", "*", false},
        {"launch", "GET", "/openExeGame?gameId=123", {{"Origin", page}}, 200, R"({"code":200})", page, true},
        {"launch by referer", "GET", "/openExeGame?gameId=124", {{"Referer", page + "/platform/x?y=1"}}, 200,
         R"({"code":200})", page, true},
        {"digits and more", "GET", "/openExeGame?gameId=123%20x", {{"Origin", page}}, 200, R"({"code":400})", page,
         false},
        {"no game id", "GET", "/openExeGame", {{"Origin", page}}, 200, R"({"code":400})", page, false},
        {"beyond int", "GET", "/openExeGame?gameId=2147483648", {{"Origin", page}}, 200, R"({"code":400})", page,
         false},
        {"foreign origin", "GET", "/openExeGame?gameId=125", {{"Origin", "https://attacker.example"}}, 403,
         R"({"code":403})", "null", false},
        {"the operator's host at another port", "GET", "/openExeGame?gameId=125",
         {{"Origin", "http://127.0.0.1:9999"}}, 403, R"({"code":403})", "null", false},
        {"the operator's site over https", "GET", "/openExeGame?gameId=125", {{"Origin", "https://127.0.0.1:18640"}},
         403, R"({"code":403})", "null", false},
        {"origin beats referer", "GET", "/openExeGame?gameId=126",
         {{"Origin", "https://attacker.example"}, {"Referer", page + "/"}}, 403, R"({"code":403})", "null", false},
        {"null origin", "GET", "/openExeGame?gameId=127", {{"Origin", "null"}}, 403, R"({"code":403})", "null",
         false},
        {"no origin at all", "GET", "/openExeGame?gameId=128", {}, 403, R"({"code":403})", "null", false},
        {"rebound name", "GET", "/openExeGame?gameId=129", {{"Host", "attacker.example:{port}"}, {"Origin", page}},
         403, R"({"code":403})", "*", false},
        {"other port", "GET", "/serverInfo", {{"Host", "127.0.0.1:1"}}, 403, R"({"code":403})", "*", false},
        {"localhost", "GET", "/serverInfo", {{"Host", "LocalHost:{port}"}}, 200, R"({"code":200})", "*", false},
        {"head never launches", "HEAD", "/openExeGame?gameId=130", {{"Origin", page}}, 405, "", page, false},
        {"unknown route", "GET", "/nothing", {}, 404, R"({"code":404})", "*", false},
        {"post", "POST", "/openExeGame?gameId=131", {{"Origin", page}}, 404, R"({"code":404})", "*", false},
    };
    // The running total is compared after every case, so an unwanted launch is reported under the
    // name of the request that caused it.
    size_t launches = 0;
    for (const ApiCase& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers;
        // The pair is copied, so filling in the port leaves the table unchanged. "{port}" is 6
        // characters long: with port 54321, "LocalHost:{port}" becomes "LocalHost:54321".
        for (auto [key, value] : c.headers) {
            if (auto at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, std::to_string(port_));
            headers.emplace(key, value);
        }
        // Without this step the launch of 124 would fall within a second of 123 and be answered
        // 429.
        Later();
        auto result = Send(c.method, c.target, headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(c.status, result->status);
        EXPECT_EQ(c.body, result->body);
        EXPECT_EQ(c.allowOrigin, result->get_header_value("Access-Control-Allow-Origin"));
        if (c.status != 405 && c.status != 404) {
            EXPECT_EQ("application/json", result->get_header_value("Content-Type"));
        }
        if (c.launches) ++launches;
        EXPECT_EQ(launches, Launched().size());
    }
    EXPECT_EQ((std::vector<std::wstring>{L"123", L"124"}), Launched());
}

// The clock stands still until Later, so the outcome does not depend on how fast the threads run.
// One of the four requests for game 55 starts it and the other three find it already started, yet
// all four answer 200.
TEST_F(ApiTest, RepeatedLaunchesStartOneClientAndAStormIsRefused) {
    const httplib::Headers origin{{"Origin", "http://127.0.0.1:18640"}};
    // Requests at once from several threads, released together.
    std::latch go(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            auto result = Send("GET", "/openExeGame?gameId=55", origin);
            ASSERT_TRUE(result);
            EXPECT_EQ(R"({"code":200})", result->body);
        });
    }
    // The threads use go and origin by reference, so they must end before those do. Game 55 must
    // also have started before 56 is asked for, or 56 could take the one start allowed in this
    // second.
    for (auto& t : threads) t.join();
    // Another game within the second is refused, whichever it is.
    for (const char* game : {"56", "57"}) {
        auto refused = Send("GET", std::string("/openExeGame?gameId=") + game, origin);
        ASSERT_TRUE(refused);
        EXPECT_EQ(429, refused->status);
        EXPECT_EQ(R"({"code":429})", refused->body);
        // The refusal still names the page's origin, without which a browser would keep the answer
        // from the page's script.
        EXPECT_EQ("http://127.0.0.1:18640", refused->get_header_value("Access-Control-Allow-Origin"));
    }
    Later();
    ASSERT_TRUE(Send("GET", "/openExeGame?gameId=56", origin));
    // Game 56 appears once: its refused request reached no launcher and did not hold back the
    // later one.
    EXPECT_EQ((std::vector<std::wstring>{L"55", L"56"}), Launched());
}

// The clock never moves here, so the retry falls inside both windows. It can start only if the
// failed launch was forgotten by the coalescer.
TEST_F(ApiTest, AFailedLaunchAnswersAnErrorAndMayBeRetried) {
    launchWorks_ = false;
    const httplib::Headers origin{{"Origin", "http://127.0.0.1:18640"}};
    auto failed = Send("GET", "/openExeGame?gameId=7", origin);
    ASSERT_TRUE(failed);
    EXPECT_EQ(500, failed->status);
    EXPECT_EQ(R"({"code":500})", failed->body);
    launchWorks_ = true;
    auto retried = Send("GET", "/openExeGame?gameId=7", origin);
    ASSERT_TRUE(retried);
    EXPECT_EQ(200, retried->status);
    // Status 200 alone would not prove a retry, since an already started game gets it too; the
    // second recorded attempt does.
    EXPECT_EQ(2u, Launched().size());
}

}  // namespace
