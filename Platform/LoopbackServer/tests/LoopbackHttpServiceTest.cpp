// The loopback service served in process on a free port: who may call a
// route that acts, and what slow, long, numerous or foreign clients get.
#include "LoopbackHttpService.h"

#include "AnotherUser.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using jov::loopback::Limits;
using jov::loopback::LoopbackHttpService;
using jov::loopback::Reply;
using jov::loopback::Request;
using namespace std::chrono_literals;

// Runs the loopback HTTP service on real sockets inside the test process and checks what different
// clients get from it. The fixture binds a free port, runs Listen on a second thread and collects
// the service's notices under a mutex, so a test can wait for a notice. Tests register handlers
// and choose limits before calling Start. Complete requests go through httplib, while unfinished,
// dripping or oversized ones are written through a raw client built on this function, which
// returns a connected descriptor or -1. The tests at the end use the service without the fixture.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A failed socket() needs no check of its own, since connect on descriptor -1 fails too and
    // ends in the same branch.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client on a raw socket, for requests no HTTP library sends.
class RawClient {
public:
    // A failed connect leaves -1 in fd_, so tests check Connected() before they use the client.
    explicit RawClient(int port) : fd_(Connect(port)) {}
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    // True means the kernel took all the bytes, not that the service read them. MSG_NOSIGNAL turns
    // a write to a closed connection into a false result, where SIGPIPE would end the whole test
    // process.
    bool Send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the service closes the connection; `closed` false
    // when it was still open after `wait`.
    std::string ReadToEnd(bool& closed, std::chrono::milliseconds wait = 20s) {
        std::string data;
        const auto until = std::chrono::steady_clock::now() + wait;
        closed = false;
        for (;;) {
            // The time left is worked out anew on each pass, so `wait` bounds the whole read and
            // not each chunk.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return data;
            pollfd p{fd_, POLLIN, 0};
            // A time-out or an interrupted poll goes round again, and the check above then decides
            // whether to give up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative result an error such as a reset. Both count
            // as closed, because a service that drops a client with unread input may reset the
            // connection.
            if (got <= 0) {
                closed = true;
                return data;
            }
            data.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int fd_;
};

class ServiceTest : public ::testing::Test {
protected:
    // Stop comes first, as it is what makes Listen return. The future of std::async waits in its
    // destructor, so a Listen that hangs is reported here before that wait begins. The future is
    // not valid when a test skipped before Start or has already taken the result with get().
    void TearDown() override {
        service_.Stop();
        if (listening_.valid()) {
            EXPECT_EQ(std::future_status::ready, listening_.wait_for(30s));
        }
    }

    void Start(const Limits& limits = Limits()) {
        service_.SetLimits(limits);
        // The notice may come from a thread of the service, hence the lock shared with the readers
        // below.
        service_.SetNotice([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            notices_.push_back(text);
            changed_.notify_all();
        });
        // Binding on the test's thread means port_ is known before Listen runs and before a test
        // builds its first request.
        port_ = service_.BindAnyPort();
        ASSERT_NE(0, port_);
        // The explicit launch policy matters: a deferred call would not run until get(), so
        // nothing would be served and wait_for would never report ready.
        listening_ = std::async(std::launch::async, [this] { return service_.Listen(); });
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Get(const std::string& target) const {
        return "GET " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
    }

    // True once a notice holding `text` was told.
    bool WaitNotice(const std::string& text) {
        // The predicate is tested before the first wait, so a notice told before this call counts
        // as well. After 20 s without a match the result is false.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            for (const auto& notice : notices_)
                if (notice.find(text) != std::string::npos) return true;
            return false;
        });
    }
    // Looks only at what has been told so far and does not wait, which lets a sending loop poll it
    // between bytes.
    bool HasNotice(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& notice : notices_)
            if (notice.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    LoopbackHttpService service_;
    std::future<bool> listening_;
    int port_ = 0;
    // Guards notices_, and also the origin that the navigation test records in its handler.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> notices_;
};

struct NavigationCase {
    const char* what;
    std::string method;
    httplib::Headers headers;  // "{port}" in a Host value is the bound port
    int status;
    bool acts;
    friend std::ostream& operator<<(std::ostream& out, const NavigationCase& c) { return out << c.what; }
};

const httplib::Headers kNavigation{{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
// Headers is a multimap, so insert adds and does not replace: a name present in both arguments
// would be sent twice. Both are taken by value, which leaves kNavigation unchanged.
httplib::Headers With(httplib::Headers headers, httplib::Headers more) {
    headers.insert(more.begin(), more.end());
    return headers;
}

// What the browser sends for each way a page can reach an address, and
// whether a route reached only by the browser's own navigation acts on it.
TEST_F(ServiceTest, ANavigationRouteActsOnlyOnTheBrowsersOwnNavigation) {
    const std::string site = "https://account.example";
    // The same loopback address at a different port is still a foreign origin.
    const std::string foreign = "http://127.0.0.1:1234";
    service_.SetOriginFilter([&](const std::string& origin) { return origin == site; });
    std::atomic<int> acted{0};
    std::string lastOrigin;
    // The handler runs on a thread of the service: the string needs the lock, while the atomic
    // counter can be read without it.
    service_.ActOnNavigation("/cb", [&](const Request& request, Reply& reply) {
        std::lock_guard lock(mutex_);
        ++acted;
        lastOrigin = request.origin;
        reply.body = "taken";
    });
    Start();

    // Order matters for the check of lastOrigin at the end: the last case that acts must state the
    // account site. An acting case without Origin or Referer added after it would break that
    // check.
    const NavigationCase cases[] = {
        {"a navigation that states nothing (an older browser, a redirect)", "GET", {}, 200, true},
        {"the browser sent there by a redirect", "GET", kNavigation, 200, true},
        {"the account site's page navigating", "GET", With(kNavigation, {{"Referer", site + "/login?x=1"}}), 200,
         true},
        {"the account site's origin at its default port", "GET",
         With(kNavigation, {{"Referer", site + ":443/"}}), 200, true},
        {"fetch without cors", "GET",
         {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}, {"Referer", foreign + "/"}}, 403, false},
        {"fetch or XHR with cors", "GET",
         {{"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}, {"Origin", foreign}}, 403, false},
        {"fetch with cors from the account site itself", "GET",
         {{"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}, {"Origin", site}}, 403, false},
        {"img", "GET", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}}, 403, false},
        {"script", "GET", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "script"}}, 403, false},
        {"iframe, or a form into one", "GET", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}}, 403,
         false},
        {"a foreign page navigating", "GET", With(kNavigation, {{"Referer", foreign + "/page"}}), 403, false},
        {"the account site's host at another port", "GET",
         With(kNavigation, {{"Referer", "https://account.example:8443/"}}), 403, false},
        {"the account site's host over http", "GET", With(kNavigation, {{"Referer", "http://account.example/"}}), 403,
         false},
        {"a sub-domain of the account site", "GET", With(kNavigation, {{"Referer", "https://www.account.example/"}}),
         403, false},
        {"an opaque origin", "GET", With(kNavigation, {{"Origin", "null"}}), 403, false},
        {"an accepted Origin with a foreign Referer", "GET",
         With(kNavigation, {{"Origin", site}, {"Referer", foreign + "/"}}), 403, false},
        {"a Referer that is no web address", "GET", With(kNavigation, {{"Referer", "file:///tmp/page.html"}}), 403,
         false},
        {"a foreign host name (DNS rebinding)", "GET", {{"Host", "rebound.example:{port}"}}, 403, false},
        {"HEAD never acts", "HEAD", kNavigation, 405, false},
        {"a beacon or a form POST", "POST",
         {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}, {"Origin", foreign}}, 404, false},
    };
    httplib::Client client("127.0.0.1", port_);
    int acts = 0;
    size_t refusals = 0;
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Request request;
        request.method = c.method;
        request.path = "/cb?x=1";
        // The copies leave the case table untouched. With port 40123 the Host becomes
        // "rebound.example:40123", so that only the name is wrong and not the port.
        for (auto [name, value] : c.headers) {
            if (auto at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, std::to_string(port_));
            request.headers.emplace(name, value);
        }
        httplib::Result result = client.send(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(c.status, result->status);
        if (c.acts) ++acts;
        if (c.status == 403) ++refusals;
        // The running total is compared after every request, which pins a wrong action to its
        // case. It reaches 4 with the four accepted navigations and must stay there.
        EXPECT_EQ(acts, acted.load());
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin")) << "no page may read the answer";
    }
    std::lock_guard lock(mutex_);
    EXPECT_EQ(site, lastOrigin) << "the stated origin reaches the handler";
    // Exactly one notice for each 403, 14 in this table. The 405 and 404 answers must add none,
    // nor may starting the service.
    EXPECT_EQ(refusals, notices_.size()) << "every refusal is told";
}

// Slow clients hold a connection each, never the service: a whole request
// is answered while they wait, and stopping ends them all.
TEST_F(ServiceTest, SlowClientsNeitherHoldBackOtherRequestsNorStopping) {
    Limits limits;
    limits.requestDeadline = 120s;  // longer than the test: only stopping ends them
    // Set on the test's thread and read in the handler, hence atomic.
    std::atomic<bool> stopFromHandler{false};
    service_.Read("/", [&](const Request&, Reply& reply) {
        reply.body = "answered";
        if (stopFromHandler) service_.Stop();
    });
    Start(limits);

    std::vector<std::unique_ptr<RawClient>> slow;
    // Only the deadline is changed above, so the default connection limit must leave room for
    // these 12 and the ordinary client.
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(slow.back()->Connected());
        // Without a line end the request stays unfinished for as long as the connection lives.
        ASSERT_TRUE(slow.back()->Send("GET /?token=abc"));
    }
    httplib::Client client("127.0.0.1", port_);
    // Shorter than the 120 s deadline, so a service blocked by the slow clients fails the test and
    // cannot pass by dropping them first.
    client.set_read_timeout(20, 0);
    httplib::Result answered = client.Get("/");
    ASSERT_TRUE(answered);
    EXPECT_EQ("answered", answered->body);

    // A handler that stops the service still gets its reply written.
    stopFromHandler = true;
    httplib::Result last = client.Get("/");
    ASSERT_TRUE(last);
    EXPECT_EQ("answered", last->body);
    // Waiting with a limit before get() turns a hang into a failure.
    ASSERT_EQ(std::future_status::ready, listening_.wait_for(30s));
    // Listen returns true after it has served and been stopped. get() also uses up the future, so
    // TearDown finds it no longer valid.
    EXPECT_TRUE(listening_.get());
    // Each was cut short: at most told that its request is bad.
    for (auto& client : slow) {
        bool closed = false;
        EXPECT_EQ(std::string::npos, client->ReadToEnd(closed).find("answered"));
        EXPECT_TRUE(closed);
    }
}

// A client that sends a byte now and then never completes its request
// within the deadline: it is dropped, though each byte comes in time.
TEST_F(ServiceTest, ARequestMustArriveWholeWithinTheDeadline) {
    Limits limits;
    limits.requestDeadline = 300ms;
    std::atomic<int> served{0};
    service_.Read("/", [&](const Request&, Reply&) { ++served; });
    Start(limits);

    RawClient drip(port_);
    ASSERT_TRUE(drip.Connected());
    const std::string request = "GET /?" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
    // At 20 ms a byte, about 15 bytes are out when the 300 ms end.
    size_t sent = 0;
    // One byte every 20 ms, each well within any read time-out: the whole
    // request would take 40 s.
    while (sent < request.size() && !HasNotice("within 300 ms") && drip.Send(request.substr(sent, 1))) {
        ++sent;
        ::poll(nullptr, 0, 20);  // the client's pace, not an ordering of the test
    }
    // Bytes left over show that the loop ended because of the drop and not because the request was
    // complete.
    EXPECT_LT(sent, request.size());
    // The loop may also end on a failed send, before the notice has been recorded, so this has to
    // wait.
    EXPECT_TRUE(WaitNotice("Dropped a connection whose request did not arrive within 300 ms"));
    bool closed = false;
    drip.ReadToEnd(closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(0, served.load());
}

TEST_F(ServiceTest, ConnectionsAndRequestsAreBounded) {
    Limits limits;
    limits.maxConnections = 2;
    // Long enough that the idle connections are not dropped for lateness while they hold both
    // places.
    limits.requestDeadline = 120s;
    limits.maxRequestBytes = 4096;
    service_.Read("/", [](const Request&, Reply& reply) { reply.body = "answered"; });
    Start(limits);

    // Connections are accepted in the order they came.
    RawClient first(port_), second(port_), third(port_);
    // This shows only that the kernel completed the handshake, which it does before the service
    // accepts or refuses.
    ASSERT_TRUE(third.Connected());
    bool closed = false;
    // The client sends nothing, so the refusal must come at accept and not in answer to a request.
    EXPECT_EQ("", third.ReadToEnd(closed)) << "a third connection gets no answer";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(WaitNotice("Refused a connection: 2 are open"));

    // The open ones are served as usual, a long request is dropped.
    ASSERT_TRUE(first.Send(Get("/")));
    EXPECT_NE(std::string::npos, first.ReadToEnd(closed).find("answered"));
    // The Host is right and the request well formed, so its length is the only reason to drop it:
    // the header value of 8000 bytes alone exceeds the 4096 allowed.
    ASSERT_TRUE(second.Send("GET / HTTP/1.1\r\nHost: " + Host() + "\r\nX-Long: " + std::string(8000, 'x') +
                            "\r\n\r\n"));
    EXPECT_EQ(std::string::npos, second.ReadToEnd(closed).find("answered"));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(WaitNotice("longer than 4096 bytes"));
}

// Another user of the machine gets no answer, whichever loopback address
// and port it connects from, and meanwhile the user's own requests are served.
TEST_F(ServiceTest, ConnectionsOfAnotherUserAreClosedUnanswered) {
    using jov::testing::AnotherUser;
    // Skipping before Start leaves the future invalid, which TearDown allows for.
    if (AnotherUser::Id() == 0) GTEST_SKIP() << AnotherUser::SkipReason();
    std::atomic<int> served{0};
    service_.Read("/", [&](const Request&, Reply&) { ++served; });
    Start();
    jov::testing::PlayerSocketTo player(static_cast<unsigned short>(port_));
    ASSERT_NE(0, player.LocalPort());
    const auto tried =
        AnotherUser::Try(jov::testing::CollidingRoutes(static_cast<unsigned short>(port_), player.LocalPort()), Get("/"));
    // The count is asserted first, because the loop below would pass on an empty result without
    // checking anything.
    ASSERT_EQ(10u, tried.size());
    for (const auto& [route, reply] : tried) EXPECT_EQ(jov::testing::PeerReply::Closed, reply) << route;
    EXPECT_TRUE(WaitNotice("from a process of another user"));
    EXPECT_EQ(0, served.load());

    httplib::Client own("127.0.0.1", port_);
    EXPECT_TRUE(own.Get("/"));
    // Exactly one call: the user's own request ran the handler, and none of the other user's did
    // even belatedly.
    EXPECT_EQ(1, served.load());
}

// An origin is the scheme and host in lower case, plus the port when it is not the scheme's
// default. Path, query and fragment are dropped, and the brackets of an IPv6 address stay.
// Whatever yields no such origin gives an empty string, including port 70000, which is above
// 65535.
TEST(LoopbackOrigin, OriginOfAnAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://A.Example:8443/p?q#f", "https://a.example:8443"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://127.0.0.1:80/x", "http://127.0.0.1"},     // the default port is not written
        {"https://a.example:443", "https://a.example"},
        {"http://a.example:443", "http://a.example:443"},   // not http's default
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://user@127.0.0.1/", ""},                     // user information
        {"http://a.example:x/", ""},
        {"http://a.example:70000/", ""},
        {"http://a.example:/", ""},
        {"file:///etc/passwd", ""},
        {"/relative", ""},
        {"null", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin, LoopbackHttpService::OriginOf(url)) << url;
}

TEST(LoopbackLifetime, AServiceBoundButNeverServedFreesItsPort) {
    // Declared outside the block, since the number is needed after the first service has been
    // destroyed and has released the port.
    int port = 0;
    {
        LoopbackHttpService first;
        port = first.BindAnyPort();
        ASSERT_GT(port, 0);
        LoopbackHttpService second;
        EXPECT_FALSE(second.Bind(port));  // taken while the first holds it
    }
    LoopbackHttpService again;
    EXPECT_TRUE(again.Bind(port));
}

// A stop must be remembered, not just end a Listen in progress. The fixture depends on this: a
// short test can reach Stop before its second thread has entered Listen, which would otherwise run
// on. Here Listen is called on the test's own thread, so serving would hang the test.
TEST(LoopbackLifetime, AServiceStoppedBeforeItListensNeverServes) {
    LoopbackHttpService service;
    ASSERT_GT(service.BindAnyPort(), 0);
    service.Stop();
    EXPECT_FALSE(service.Listen());
}

}  // namespace
