// The stand-in program as the run command uses it: it points the settings
// folder's sites at its port while it runs, proves who it is, tells the
// client's stages, and refuses a port it cannot hold without touching the
// folder.
#include "ChildProcessLines.h"
#include "OperatorStandIn.h"
#include "TempFolder.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>


namespace jov::testing {
namespace {

const std::string kUserLines = "SignSecret=test-secret\nMyOwnKey=1\n";

class StandInProgramTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        settings_ = root_ + "/JOVCSuite.settings";
        Write(settings_, kUserLines);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        TempFolderTest::TearDown();
    }

    // With `logPort` > 0, also its log server there.
    void Start(int port, int logPort = -1) {
        std::vector<std::string> args = {JOV_STANDIN_PROGRAM, "--port", std::to_string(port), "--settings-folder",
                                         root_, "--point-sites", "--run-id", "run-7", "--say-stages"};
        if (logPort > 0) {
            args.push_back("--log-port");
            args.push_back(std::to_string(logPort));
        }
        pid_ = SpawnWithOutput(args, &out_);
        ASSERT_GT(pid_, 0);
        lines_.SetFd(out_);
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string settings_;
    pid_t pid_ = -1;
    int out_ = -1;
    LineReader lines_;
};

TEST_F(StandInProgramTest, PointsTheFolderHereWhileItRunsAndSaysTheClientsStages) {
    Start(0);
    const std::string address = lines_.ReadLine();
    ASSERT_EQ(0u, address.rfind("http://127.0.0.1:", 0)) << address;
    const int port = std::stoi(address.substr(17));
    const std::string root = "http://127.0.0.1:" + std::to_string(port);

    // The user's lines first, then every site and page on this port.
    const std::string settings = Read(settings_);
    EXPECT_EQ(0u, settings.find(kUserLines));
    for (const std::string line : {"WebSiteBase=" + root + "/", "StartPage=" + root + "/",
                                   "PlatformSite=" + root + "/platform/", "PlaySite=" + root,
                                   "PlaySiteFr=" + root + "/fr", "HomePage=" + root + "/platform/"}) {
        EXPECT_NE(std::string::npos, settings.find("\n" + line + "\n")) << line;
    }
    EXPECT_EQ(std::string::npos, settings.find("18640"));

    httplib::Client client("127.0.0.1", port);
    auto id = client.Get("/standin/run-id");
    ASSERT_TRUE(id);
    EXPECT_EQ("run-7", id->body);

    // A refused login says nothing; a login, then the client page, each a line.
    auto login = [&](const std::string& password) {
        std::map<std::string, std::string> form = {{"account", "player@jovgames.test"},
                                                   {"password", password},
                                                   {"clientId", "c1"},
                                                   {"clientType", "pcClient"},
                                                   {"request_locale", "en"}};
        form["sign"] = OperatorStandIn::Sign(form, "test-secret");
        httplib::Params params(form.begin(), form.end());
        ASSERT_TRUE(client.Post("/client/login.action", params));
    };
    login("wrong");
    login("password1");
    EXPECT_EQ("logged in as player@jovgames.test", lines_.ReadLine());
    ASSERT_TRUE(client.Get("/client/index.action?token=standin-token-10001&request_locale=en"));
    EXPECT_EQ("client page asked for", lines_.ReadLine());

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(0, Wait());
    EXPECT_EQ(kUserLines, Read(settings_));
}

// Another program holding either port would get the client's requests or
// its operation-log records: the stand-in never serves beside it.
TEST_F(StandInProgramTest, APortItCannotHoldEndsItWithoutTouchingTheFolder) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&where), sizeof where));
    ASSERT_EQ(0, ::listen(holder, 1));
    ASSERT_EQ(0, ::getsockname(holder, reinterpret_cast<sockaddr*>(&where), &length));
    const int held = ntohs(where.sin_port);

    const struct {
        const char* which;
        int port;
        int logPort;
    } cases[] = {{"its own port", held, -1}, {"the log server's port", 0, held}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        Start(c.port, c.logPort);
        EXPECT_EQ("", lines_.ReadLine());  // no address: it never served
        EXPECT_EQ(1, Wait());
        EXPECT_EQ(kUserLines, Read(settings_));
        ::close(out_);
        out_ = -1;
    }
    ::close(holder);
}

}  // namespace
}  // namespace jov::testing
