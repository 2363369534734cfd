// JOVService as a real program in a program folder of its own, with a stub
// client beside it that reports how it was started.
#include "AnotherUser.h"
#include "ChildProcessLines.h"
#include "LoopbackHttpService.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string kPage = "http://127.0.0.1:18640";

int FreePort() {
    jov::loopback::LoopbackHttpService probe;
    return probe.BindAnyPort();
}

class ServiceProgramTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        folder_ = P("program");
        fs::create_directory(folder_);
        fs::copy_file(jov::testing::SiblingProgram("JOVServiceUnderTest"), folder_ + "/JOVService");
        fs::copy_file(jov::testing::SiblingProgram("JovStubClient"), folder_ + "/JOVClient");
        port_ = FreePort();
        ASSERT_NE(0, port_);
        jov::testing::Write(folder_ + "/JOVCSuite.settings",
                            "LocalServicePort=" + std::to_string(port_) + "\n");
        const std::string fifo = P("clients.fifo");
        ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
        // Opened for reading and writing, so neither side blocks on the other.
        fifoFd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fifoFd_, 0);
        clients_.SetFd(fifoFd_);
        ::setenv("JOV_STUB_CLIENT_FIFO", fifo.c_str(), 1);
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (fifoFd_ >= 0) ::close(fifoFd_);
        TempFolderTest::TearDown();
    }

    // Starts the service; with `errors`, its standard error goes to a pipe
    // whose reading end `errors` gets.
    pid_t Start(std::vector<std::string> args, int* errors = nullptr) {
        std::string program = folder_ + "/JOVService";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (errors != nullptr) {
            EXPECT_EQ(0, ::pipe2(pipeFds, O_CLOEXEC));
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
            *errors = pipeFds[0];
        }
        pid_t pid = 0;
        EXPECT_EQ(0, ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        running_.push_back(pid);
        return pid;
    }
    // The program folder's log, all days together.
    std::string Log() {
        std::string text;
        if (fs::exists(folder_ + "/log"))
            for (const auto& file : fs::directory_iterator(folder_ + "/log")) text += jov::testing::Read(file.path());
        return text;
    }
    int WaitExit(pid_t pid) {
        int status = 0;
        EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The service's answer; status -1 when no answer came (a failed check,
    // not a crash of the test).
    httplib::Response Get(const std::string& target, httplib::Headers headers = {}, const std::string& method = "GET") {
        httplib::Client client("127.0.0.1", port_);
        httplib::Request request;
        request.method = method;
        request.path = target;
        request.headers = headers;
        httplib::Result result = client.send(request);
        if (!result) return httplib::Response{};
        return *result;
    }
    // Until the service answers (bounded: a service that never comes fails).
    bool WaitServing() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (Get("/serverInfo").status == 200) return true;
        }
        return false;
    }

    std::string folder_;
    int port_ = 0;
    int fifoFd_ = -1;
    jov::testing::LineReader clients_;
    std::vector<pid_t> running_;
};

TEST_F(ServiceProgramTest, ServesAndStartsTheClientOnlyForOperatorPages) {
    Start({"--AutoStart"});
    ASSERT_TRUE(WaitServing());
    auto info = Get("/serverInfo");
    EXPECT_EQ(R"({"code":200})", info.body);
    EXPECT_EQ("*", info.get_header_value("Access-Control-Allow-Origin"));

    EXPECT_EQ(R"({"code":400})", Get("/openExeGame?gameId=124%20x", {{"Origin", kPage}}).body);
    EXPECT_EQ(403, Get("/openExeGame?gameId=124", {{"Origin", "https://attacker.example"}}).status);
    EXPECT_EQ(403, Get("/openExeGame?gameId=124", {{"Origin", "http://127.0.0.1:1"}}).status);
    EXPECT_EQ(403, Get("/openExeGame?gameId=124", {{"Origin", kPage}, {"Host", "rebound.example:" +
                                                                                   std::to_string(port_)}}).status);
    EXPECT_EQ(405, Get("/openExeGame?gameId=124", {{"Origin", kPage}}, "HEAD").status);

    auto launch = Get("/openExeGame?gameId=123", {{"Origin", kPage}});
    ASSERT_NE(-1, launch.status);
    EXPECT_EQ(200, launch.status);
    EXPECT_EQ(R"({"code":200})", launch.body);
    // Nothing refused started a client: the first line is the launch's.
    EXPECT_EQ("-ToExeGame 123", clients_.ReadLine());
}

// Another user of the machine who connects, from whichever loopback address
// and port, with a request an operator page would make, gets no answer and
// starts no client; the user's own launch still works.
TEST_F(ServiceProgramTest, AnotherUserStartsNoClient) {
    using jov::testing::AnotherUser;
    if (AnotherUser::Id() == 0) GTEST_SKIP() << AnotherUser::SkipReason();
    Start({"--AutoStart"});
    ASSERT_TRUE(WaitServing());
    const auto port = static_cast<unsigned short>(port_);
    jov::testing::PlayerSocketTo player(port);
    ASSERT_NE(0, player.LocalPort());
    const std::string request = "GET /openExeGame?gameId=9900 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nOrigin: " + kPage + "\r\n\r\n";
    const auto tried = AnotherUser::Try(jov::testing::CollidingRoutes(port, player.LocalPort()), request);
    ASSERT_EQ(10u, tried.size());
    for (const auto& [route, reply] : tried) EXPECT_EQ(jov::testing::PeerReply::Closed, reply) << route;

    EXPECT_EQ(200, Get("/openExeGame?gameId=123", {{"Origin", kPage}}).status);
    // Nothing refused started a client: the first line is the user's launch.
    EXPECT_EQ("-ToExeGame 123", clients_.ReadLine());
    EXPECT_NE(std::string::npos, Log().find("Refused a connection from a process of another user"));
}

TEST_F(ServiceProgramTest, ASecondInstanceHandlesItsLinkAndEnds) {
    Start({"--AutoStart"});
    ASSERT_TRUE(WaitServing());
    pid_t second = Start({"--UrlParam", "jovclient-local-server://openExeGame/77"});
    EXPECT_EQ(1, WaitExit(second));
    EXPECT_EQ("-ToExeGame 77", clients_.ReadLine());
    EXPECT_EQ(200, Get("/serverInfo").status);  // the first one still serves
}

// Pages would talk to whoever holds the port (another user's service, say):
// the instance says so and fails.
TEST_F(ServiceProgramTest, APortHeldByAnotherProgramIsARefusal) {
    jov::loopback::LoopbackHttpService holder;
    ASSERT_TRUE(holder.Bind(port_));
    int errors = -1;
    const pid_t service = Start({"--AutoStart"}, &errors);
    jov::testing::LineReader lines(errors);
    const std::string said = lines.ReadLine();
    ::close(errors);
    EXPECT_EQ(2, WaitExit(service));
    const std::string expected = "port " + std::to_string(port_) + " on 127.0.0.1 is held by another program or user";
    EXPECT_NE(std::string::npos, said.find(expected)) << said;
    EXPECT_NE(std::string::npos, Log().find("Port " + std::to_string(port_) +
                                            " on 127.0.0.1 is held by another program or user"));
}

TEST_F(ServiceProgramTest, AnOverlongLinkIsLoggedAndNamesNoGame) {
    Start({"--AutoStart"});
    ASSERT_TRUE(WaitServing());
    const pid_t second = Start({"--UrlParam", "jovclient-local-server://openExeGame/" + std::string(40000, '7')});
    EXPECT_EQ(1, WaitExit(second)) << "it ends as any later start does, not by a signal";
    EXPECT_NE(std::string::npos, Log().find("The link is 40037 characters long, more than 1024: it names no game"));
    // No client was started for it: the next line is the next launch's.
    ASSERT_EQ(200, Get("/openExeGame?gameId=5", {{"Origin", kPage}}).status);
    EXPECT_EQ("-ToExeGame 5", clients_.ReadLine());
}

}  // namespace
