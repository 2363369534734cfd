// The client's start-up and shut-down, run as real processes: the test
// program's sibling ClientRunPeer is the client with a thread that plays the
// user (see there). Each test copies it into a program folder of its own.
#include "CSettings.h"
#include "ChildProcessLines.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "TempFolder.h"

#include <WinBase.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. The constructor below copies the test's own
// environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::Write;

// One run of the client from a program folder.
class ClientRun {
public:
    // Builds the child's environment and arguments and starts it with its standard output going to
    // a file. The run's name is part of each of its file names, so several runs can share one
    // program folder. If the start fails, the test is marked as failed and pid_ stays -1, so that
    // Wait returns at once and does not hang.
    ClientRun(const std::string& folder, const std::string& loginMode, const std::vector<std::string>& args,
              const std::string& name, const std::vector<std::string>& extraEnv = {})
        : report_(folder + "/" + name + ".report"), output_(folder + "/" + name + ".out") {
        std::vector<std::string> own = {
            "JOV_PEER_LOGIN=" + loginMode,
            "JOV_PEER_REPORT=" + report_,
            "JOV_PEER_RELEASE=" + folder + "/" + name + ".release",
            "JOV_MESSAGEBOX_LOG=" + folder + "/" + name + ".boxes",
        };
        // Added before the inherited variables are filtered, so a variable from extraEnv replaces
        // an inherited one just as the fixed ones do.
        own.insert(own.end(), extraEnv.begin(), extraEnv.end());
        // A variable given here replaces the inherited one: with both in the
        // block, the program would read the inherited one, the first.
        auto givenHere = [&own](const std::string& entry) {
            // The name is compared with its "=", so "JOV_PEER_LOGIN=" does not match a longer name
            // that merely begins the same way. For an entry without "=", find gives npos and
            // adding 1 wraps to 0; the empty name then matches, and the entry is left out.
            const std::string name = entry.substr(0, entry.find('=') + 1);
            for (const auto& o : own)
                if (o.compare(0, name.size(), name) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!givenHere(*e)) env.emplace_back(*e);
        env.insert(env.end(), own.begin(), own.end());
        // These pointers lead into the strings of env, so env must not grow or change from here
        // until the spawn. The list has to end with a null pointer, as argv does below.
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::string program = folder + "/JOVClient";
        // The spawn call takes pointers to writable characters, which the constant arguments
        // cannot give, so they are copied first. The copies have to outlive the call.
        std::vector<std::string> copies = args;
        std::vector<char*> argv{program.data()};
        for (auto& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 goes to the run's own file, emptied first, so a second run of the same name
        // does not see old output. Standard error is not redirected and stays with the test's.
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The error comes back as the return value, not through errno, which is why rc is what the
        // failure message prints.
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program << ": " << rc;
        }
        releaseFile_ = folder + "/" + name + ".release";
    }
    // Reached with the child still running mostly when an ASSERT has left the test early. It gets
    // 30 seconds to end by itself, then it is killed and collected, so that no client outlives its
    // test and goes on using the folder.
    ~ClientRun() {
        if (pid_ > 0 && !Wait(std::chrono::seconds(30))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // True once the process ended (its exit status in ExitCode).
    bool Wait(std::chrono::seconds limit = std::chrono::seconds(90)) {
        // Polls every 20 ms without blocking, so that the limit can be kept. Returning false
        // leaves the child running, and Wait may be called again.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // A child ended by a signal gets 128 plus the signal's number, as a shell would
                // report it: SIGINT, number 2, gives 130. An exit code of 0 therefore also proves
                // that no signal killed it.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                // Once collected, the process id may be given to another process. Forgetting it
                // here keeps Signal and the destructor from hitting a stranger.
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Reached when the child was collected earlier or never started. In the second case
        // ExitCode is still -1.
        return true;
    }

    // The reported values (the last of each key).
    std::map<std::string, std::string> Report() const {
        // The file is read anew on each call, so this also works while the client is running. A
        // line is split at its first "=", which keeps values such as a start page address with
        // "?token=..." whole; lines without one are skipped.
        std::map<std::string, std::string> values;
        std::istringstream in(Read(report_));
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find('=');
            if (eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values;
    }
    // Waits for the key to appear, whatever its value, so the caller has to check the value
    // itself. It does not notice that the client has ended: a key that never comes costs the whole
    // limit.
    bool WaitForReport(const std::string& key, std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Report().count(key))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Creates the file whose path the client was given as JOV_PEER_RELEASE. The tests use it to
    // let a client go on that was started with "hold".
    void Release() { Write(releaseFile_, "go"); }
    // Does nothing once the child has been collected, because the id is no longer its own.
    void Signal(int signal) {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    std::string Output() const { return Read(output_); }
    int ExitCode() const { return exitCode_; }

private:
    // Positive exactly while there is a child still to be collected. It is -1 after a failed start
    // and after Wait has taken the exit status, and the other methods go by that.
    pid_t pid_ = -1;
    // Meaningful after Wait has collected the child; until then it is -1, which no normal exit
    // gives.
    int exitCode_ = -1;
    std::string report_;
    std::string output_;
    std::string releaseFile_;
};

class ProcessAppTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        // The base class goes first, as the paths from P below lie in the folder it sets up.
        jov::testing::TempFolderTest::SetUp();
        folder = P("program");
        fs::create_directories(folder);
        // The peer is copied under the name JOVClient, the name that ClientRun starts and that
        // ProgramRuns looks for.
        fs::copy_file(jov::testing::SiblingProgram("ClientRunPeer"), folder + "/JOVClient");
        standIn.Start();
        standIn.WriteSettingsFile(folder);
    }

    std::string folder;
    jov::testing::OperatorStandIn standIn{CSettings::Get("SignSecret")};
};

TEST_F(ProcessAppTest, ADeclinedLoginEndsTheClientCleanlyWithoutTheEngine) {
    ClientRun run(folder, "decline", {"-CanNotAutoLogin"}, "client");
    ASSERT_TRUE(run.Wait());
    // A copy of the values. Reading a missing key with [] adds it with an empty text, so whether a
    // key was reported at all has to be asked with count, before any [] on that key.
    auto report = run.Report();
    EXPECT_EQ("1", report["login"]);
    EXPECT_EQ("0", report["exit"]);
    EXPECT_EQ("0", report["autoLogin"]);
    EXPECT_EQ("0", report["severalClients"]);
    // The key must be missing altogether: a client that tried to open its main window and failed
    // reports "0" instead.
    EXPECT_EQ(0u, report.count("mainWindow"));
    EXPECT_EQ(0, run.ExitCode());
    EXPECT_NE(std::string::npos, run.Output().find("CProcessApp::UnInit")) << run.Output();
    // The engine never started: it made no cache folder.
    EXPECT_FALSE(Exists(folder + "/Cache/1/Data"));
    EXPECT_EQ(folder + "/Cache/1", report["cacheRoot"]);
    EXPECT_TRUE(standIn.WaitForRequests("/client/track.action", 1)) << "the \"open\" event report";
    EXPECT_EQ("", Read(folder + "/client.boxes")) << "no facade failed";
}

TEST_F(ProcessAppTest, AnAcceptedLoginOpensTheMainWindowOnTheStartPageUntilItCloses) {
    ClientRun run(folder, "accept", {"-CanNotAutoLogin"}, "client");
    ASSERT_TRUE(run.Wait());
    auto report = run.Report();
    EXPECT_EQ("1", report["mainWindow"]);
    // The account site's client page, with the login token of the stand-in's
    // test account and the language.
    EXPECT_EQ(standIn.BaseAddress() + "client/index.action?token=standin-token-10001&request_locale=en",
              report["startPage"]);
    EXPECT_EQ("1", report["startPageOk"]);
    EXPECT_EQ("0", report["exit"]);
    EXPECT_EQ(0, run.ExitCode());
    EXPECT_NE(std::string::npos, run.Output().find("CProcessApp::UnInit"));
    // One request with status 200 shows that the page was fetched once and found, next to what the
    // client says of itself.
    const auto requests = standIn.RequestsTo("/client/index.action");
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(200, requests[0].status);
}

// The visible start in its order, as the stand-in sees it: the version
// check of the update guidance, then the login, then the main window's page;
// the "open" report goes out first (it is not waited for, so it may arrive
// at any point).
TEST_F(ProcessAppTest, TheStartRunsUpdateGuidanceLoginAndMainWindowInThisOrder) {
    ClientRun run(folder, "accept", {"-CanNotAutoLogin"}, "client");
    ASSERT_TRUE(run.Wait());
    ASSERT_EQ("1", run.Report()["mainWindow"]);
    // The report may arrive after the client's other requests, so it is waited for before the list
    // is read.
    ASSERT_TRUE(standIn.WaitForRequests("/client/track.action", 1));

    std::vector<std::string> order;
    bool openReported = false;
    for (const auto& request : standIn.Requests()) {
        if (request.path == "/client/track.action") {
            openReported = openReported || request.Field("type") == "open";
            continue;
        }
        // Repeats in a row count as one step: version, version, login, page gives three entries.
        // The same path again after another one is kept as a new entry, so a step that came back
        // later would spoil the order.
        if (order.empty() || order.back() != request.path) order.push_back(request.path);
    }
    EXPECT_TRUE(openReported);
    const std::vector<std::string> expected = {jov::testing::OperatorStandIn::kVersionPath, "/client/login.action",
                                               "/client/index.action"};
    // Paths outside the expected three are dropped, so further requests the client makes do not
    // disturb the comparison.
    std::vector<std::string> seen;
    for (const std::string& path : order)
        if (std::find(expected.begin(), expected.end(), path) != expected.end()) seen.push_back(path);
    EXPECT_EQ(expected, seen);
}

// An interrupt (Ctrl+C, a closed terminal, the end of the session) closes
// the client as its window's close would: the tear-down runs (the engine
// writes the run's cookies, the web requests are drained) and it exits 0.
TEST_F(ProcessAppTest, AnInterruptClosesTheMainWindowAndRunsTheTearDown) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Removes the cookies of the previous signal's run. Left in place, they would fail the
        // check that no cookie file exists yet.
        fs::remove_all(folder + "/Cache");
        // A name for each signal gives each run its own report. With a shared one, the wait for
        // "keptOpen" could be satisfied by the line of the run before.
        const std::string name = "client" + std::to_string(signal);
        ClientRun run(folder, "accept", {"-CanNotAutoLogin"}, name, {"JOV_PEER_KEEP_OPEN=1"});
        // The client has to be past its page load and holding its window open before the signal is
        // sent, or the signal would test the start and not the close.
        ASSERT_TRUE(run.WaitForReport("keptOpen"));
        EXPECT_EQ("1", run.Report()["startPageOk"]);
        ASSERT_EQ("1", run.Report()["keptOpen"]) << "the page's cookie";
        // The engine keeps the cookies in memory until it shuts down.
        const std::string cookies = run.Report()["cacheRoot"] + "/Data/Cookies";
        EXPECT_FALSE(Exists(cookies));

        run.Signal(signal);
        ASSERT_TRUE(run.Wait());
        // A client without its own handling would die of the signal and give 130 for SIGINT, 143
        // for SIGTERM or 129 for SIGHUP.
        EXPECT_EQ(0, run.ExitCode());
        EXPECT_EQ("0", run.Report()["exit"]);
        // The file was missing before the signal and now holds the cookie, so it was written by
        // the shut-down that the signal set off.
        EXPECT_NE(std::string::npos, Read(cookies).find("runCookie")) << Read(cookies);
        EXPECT_NE(std::string::npos, run.Output().find("CProcessApp::UnInit"));
    }
}

TEST_F(ProcessAppTest, AnInterruptAtTheLoginWindowEndsTheClientAsItsCloseButtonWould) {
    ClientRun run(folder, "hold", {"-CanNotAutoLogin"}, "client");
    // The signal may go out once the login window is reported; "hold" keeps it open until then.
    ASSERT_TRUE(run.WaitForReport("login"));
    ASSERT_EQ("1", run.Report()["login"]);
    run.Signal(SIGINT);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(0, run.ExitCode());
    auto report = run.Report();
    EXPECT_EQ("0", report["exit"]);
    EXPECT_EQ(0u, report.count("mainWindow"));
    EXPECT_NE(std::string::npos, run.Output().find("CProcessApp::UnInit"));
}

TEST_F(ProcessAppTest, AnAcceptedLoginIsTheAccountSitesLogin) {
    ClientRun run(folder, "accept", {"-CanNotAutoLogin"}, "client");
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ("1", run.Report()["mainWindow"]);
    auto logins = standIn.RequestsTo("/client/login.action");
    ASSERT_EQ(1u, logins.size());
    EXPECT_TRUE(logins[0].signatureValid);
    // Two reports are expected, "open" and "login". They may come in either order, so the loop
    // looks through all of them.
    ASSERT_TRUE(standIn.WaitForRequests("/client/track.action", 2));
    bool reported = false;
    for (const auto& request : standIn.RequestsTo("/client/track.action"))
        reported = reported || (request.Field("type") == "login" && request.Field("userId") == "10001");
    EXPECT_TRUE(reported) << "the \"login\" event report";
    // The per-user settings file lies in a folder named after the account's id, the same 10001 as
    // in the event report.
    EXPECT_TRUE(Exists(folder + "/Users/10001/UserSetting.data"));
}

TEST_F(ProcessAppTest, WithAutoLoginTheRememberedAccountLogsInByItself) {
    // The remembered login has to be in the program folder before the client starts, as it is read
    // during the start.
    ASSERT_TRUE(jov::testing::SeedRememberedLogin(folder, jov::testing::OperatorStandIn::BuiltInAccounts().front()));
    ClientRun run(folder, "auto", {}, "client");
    ASSERT_TRUE(run.Wait());
    auto report = run.Report();
    EXPECT_EQ("1", report["mainWindow"]);
    EXPECT_EQ("1", report["autoLogin"]);
    EXPECT_EQ("0", report["exit"]);
    // The kept token is checked once and no login request is sent, which shows that the client did
    // not go through the login form.
    EXPECT_EQ(1u, standIn.RequestsTo("/client/verifyToken.action").size());
    EXPECT_TRUE(standIn.RequestsTo("/client/login.action").empty());
}

// Started as a game's desktop shortcut starts it (its arguments are
// "-ToExeGame <id>"), with a kept login: once the main window is up, the
// game's pane opens, filled from the game centre's details.
TEST_F(ProcessAppTest, AGameShortcutsCommandLineOpensThatGamesPaneAfterLogin) {
    ASSERT_TRUE(jov::testing::SeedRememberedLogin(folder, jov::testing::OperatorStandIn::BuiltInAccounts().front()));
    // The option and the game's id are two separate arguments. The added variable asks the peer to
    // report on the game's pane.
    ClientRun run(folder, "auto", {"-ToExeGame", "1042"}, "client", {"JOV_PEER_GAME_PANE=1"});
    ASSERT_TRUE(run.Wait());
    auto report = run.Report();
    EXPECT_EQ("1", report["mainWindow"]);
    EXPECT_EQ("Sample Game", report["gamePane"]);
    EXPECT_EQ("Install", report["gameButton"]);
    EXPECT_EQ("1", report["gameView"]);
    EXPECT_EQ("0", report["exit"]);
    EXPECT_FALSE(standIn.RequestsTo(jov::testing::OperatorStandIn::GameCentreRoute("exeGame", "getGameDetail")).empty());
}

// True while a process runs the program at `path`.
bool ProgramRuns(const std::string& path) {
    // The kernel gives the full resolved path of a running program. The wanted path is resolved as
    // well, or a symbolic link in the temporary folder's path would keep the two from ever being
    // equal.
    std::error_code error;
    const fs::path program = fs::weakly_canonical(path, error);
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        // Many entries of /proc are not processes, belong to other users or vanish during the
        // scan. Their errors go into a variable of their own, so the loop goes on, and the empty
        // path they give does not match.
        std::error_code unreadable;
        if (fs::read_symlink(it->path() / "exe", unreadable) == program) return true;
    }
    return false;
}

// "Clear Cache" from the main menu, confirmed: the client closes and starts
// the cache cleaner, which clears the page engine's cache once the client has
// ended and keeps the player's state (the cookies the engine wrote last, the
// pages' stored data), then starts the client again.
TEST_F(ProcessAppTest, ClearCacheClosesTheClientClearsTheCacheAfterItEndsAndStartsItAgain) {
    // The cleaner is put beside the client under the name JOVClearCache, which is also the path
    // watched below.
    fs::copy_file(jov::testing::SiblingProgram("JOVClearCacheUnderTest"), folder + "/JOVClearCache");
    const std::string data = folder + "/Cache/1/Data";
    // Lays out both kinds of data in advance: cached pages, which have to go, and stored page data
    // and cookies, which have to stay.
    fs::create_directories(data + "/WebKit/cache/WebKitCache");
    fs::create_directories(data + "/WebKit/localstorage");
    Write(data + "/WebKit/cache/WebKitCache/page", "cached page");
    Write(data + "/WebKit/localstorage/http_jovgames.test_0.localstorage", "stored page data");
    Write(data + "/WebKit/cookies.sqlite", "the pages' cookies");

    ClientRun run(folder, "accept", {"-CanNotAutoLogin"}, "client", {"JOV_PEER_CLEAR_CACHE=1"});
    // Ends with the first client alone. The cleaner and the second client are not children of this
    // test, so waitpid cannot follow them and /proc is searched instead.
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ("1", run.Report()["clearCacheAsked"]);
    EXPECT_EQ(0, run.ExitCode());
    EXPECT_NE(std::string::npos, run.Output().find("CProcessApp::UnInit"));

    // The cleaner goes on after the client and starts it again; that client
    // (the same player, logged in by the peer) opens its main window and
    // ends, writing to the same report.
    auto mainWindows = [&] {
        const std::string report = Read(folder + "/client.report");
        size_t count = 0;
        for (size_t at = report.find("mainWindow=1"); at != std::string::npos; at = report.find("mainWindow=1", at + 1))
            ++count;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Waits until neither program runs and two main windows were reported. The count is needed as
    // well: between the cleaner's start of the client and its appearance in /proc, or just before
    // the cleaner itself appears, neither might be seen running.
    while ((ProgramRuns(folder + "/JOVClearCache") || ProgramRuns(folder + "/JOVClient") || mainWindows() < 2) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ProgramRuns(folder + "/JOVClearCache"));
    EXPECT_EQ(2u, mainWindows()) << "the client came back by itself";
    EXPECT_FALSE(Exists(data + "/WebKit/cache/WebKitCache"));
    EXPECT_EQ("stored page data", Read(data + "/WebKit/localstorage/http_jovgames.test_0.localstorage"));
    EXPECT_EQ("the pages' cookies", Read(data + "/WebKit/cookies.sqlite"));
    // The token's cookie was written by the client's engine at shut-down, so it must have outlived
    // the clearing that followed.
    EXPECT_NE(std::string::npos, Read(data + "/Cookies").find("jov_token")) << "the run's cookies stay";
}

TEST_F(ProcessAppTest, ARefusedRememberedTokenShowsTheLoginWindowAndClosingItQuits) {
    jov::testing::StandInAccount account = jov::testing::OperatorStandIn::BuiltInAccounts().front();
    account.token = "no-longer-valid";
    ASSERT_TRUE(jov::testing::SeedRememberedLogin(folder, account));
    ClientRun run(folder, "hold", {}, "client");
    ASSERT_TRUE(run.WaitForReport("login"));
    EXPECT_EQ("1", run.Report()["login"]);
    // The login window alone would also show with no remembered account. The request proves that
    // the kept token was tried and refused first.
    ASSERT_TRUE(standIn.WaitForRequests("/client/verifyToken.action", 1));
    // Lets the held login window go on to its close. Without it the client would stay and Wait
    // would run to its limit.
    run.Release();
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(0u, run.Report().count("mainWindow"));
    EXPECT_EQ("0", run.Report()["exit"]);
}

TEST_F(ProcessAppTest, ASecondClientSeesTheFirstTurnsAutoLoginOffAndTakesTheNextCacheFolder) {
    // Held at its login window so that it is still running, and still has the first cache folder,
    // when the second client starts.
    ClientRun first(folder, "hold", {"-CanNotAutoLogin"}, "first");
    ASSERT_TRUE(first.WaitForReport("cacheRoot"));
    EXPECT_EQ(folder + "/Cache/1", first.Report()["cacheRoot"]);

    // Auto-login would log the second one in by itself: it must not.
    ClientRun second(folder, "decline", {}, "second");
    ASSERT_TRUE(second.Wait());
    auto report = second.Report();
    EXPECT_EQ(folder + "/Cache/2", report["cacheRoot"]);
    EXPECT_EQ("1", report["severalClients"]);
    EXPECT_EQ("0", report["autoLogin"]);
    EXPECT_EQ(0u, report.count("mainWindow"));
    EXPECT_EQ("0", report["exit"]);

    first.Release();
    ASSERT_TRUE(first.Wait());
    // The first client found no other at its start, and the second one coming later did not change
    // what it reports.
    EXPECT_EQ("0", first.Report()["severalClients"]);

    // Both gone: the next client takes the first folder again.
    ClientRun third(folder, "decline", {"-CanNotAutoLogin"}, "third");
    ASSERT_TRUE(third.Wait());
    EXPECT_EQ(folder + "/Cache/1", third.Report()["cacheRoot"]);
}

TEST_F(ProcessAppTest, AnEngineSubProcessTouchesNothingAndEndsAtOnce) {
    // Two kinds of engine sub-process. The client has to recognise the argument and leave the
    // start to the engine, with no login, no event report and no tear-down output.
    for (const char* type : {"--type=renderer", "--type=gpu-process"}) {
        SCOPED_TRACE(type);
        ClientRun run(folder, "none", {type}, "sub");
        ASSERT_TRUE(run.Wait());
        EXPECT_EQ(0, run.ExitCode());
        EXPECT_EQ("0", run.Report()["exit"]);
        EXPECT_EQ("", run.Output()) << "no tear-down ran";
        EXPECT_TRUE(standIn.RequestsTo("/client/track.action").empty()) << "the start sequence never ran";
    }
}

TEST_F(ProcessAppTest, AFailingFacadeIsShownAndTheStartGoesOn) {
    // The file logger's daily folder cannot be made: a file stands there.
    Write(folder + "/log", "not a folder");
    ClientRun run(folder, "decline", {"-CanNotAutoLogin"}, "client");
    ASSERT_TRUE(run.Wait());
    // The whole file is compared, so this also shows that there was exactly one message box. Each
    // box is a line with the title, a tab and the text.
    EXPECT_EQ("Error\tLogHelper initialize fail\xEF\xBC\x81\n", Read(folder + "/client.boxes"));
    auto report = run.Report();
    EXPECT_EQ("1", report["login"]) << "start-up goes on after a failed facade";
    EXPECT_EQ("0", report["exit"]);
}

TEST_F(ProcessAppTest, AFailedVersionCheckAtStartShowsTheFailureAndClosingItEndsTheClient) {
    // The server answers the version check with nothing, which the client has to treat as a failed
    // check and not as "no newer version".
    standIn.SetVersionAnswer({jov::testing::OperatorStandIn::VersionAnswer::Kind::Empty});
    ClientRun run(folder, "closeUpdate", {"-CanNotAutoLogin"}, "client");
    ASSERT_TRUE(run.Wait());
    auto report = run.Report();
    EXPECT_EQ("Check for updates failed!", report["updateFailure"]);
    EXPECT_EQ(0u, report.count("mainWindow"));
    EXPECT_EQ("0", report["exit"]);
    EXPECT_EQ(0, run.ExitCode());
    // One request in all: the failure is shown after the first try, with no silent second one.
    EXPECT_EQ(1u, standIn.RequestsTo(jov::testing::OperatorStandIn::kVersionPath).size());
}

TEST_F(ProcessAppTest, ANewerVersionAtStartIsDownloadedHandedToTheUpdaterAndTheLoginFollows) {
    Write(folder + "/JOVCConfig.fig", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n"
                                      "\t<Version Value=\"1.0.3.2\" />\r\n</VYLSystem>\r\n");
    fs::copy_file(jov::testing::SiblingProgram("JovStubUpdater"), folder + "/JOVUpdate");
    const std::string package(3000, 'p');
    standIn.ServePackage(jov::testing::OperatorStandIn::kPackagePath, package);
    standIn.SetVersionAnswer({jov::testing::OperatorStandIn::VersionAnswer::Kind::Version, "v1.0.4"});
    // A named event lets the stub updater, a separate process, tell this test that it has started.
    // It stays set until reset, so the signal is not lost if it comes before the wait.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, L"JovStubUpdaterStarted");
    // If an event of this name exists already, creating it opens that one in whatever state it is
    // and ignores the initial state asked for. The reset makes sure that a set event means this
    // run's updater.
    ResetEvent(started);

    ClientRun run(folder, "decline", {"-CanNotAutoLogin"}, "client",
                  {"JOV_STUB_UPDATER_OUT=" + folder + "/updater-args.txt"});
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ("1", run.Report()["login"]) << "the start goes on while the updater runs";
    // The client does not wait for the updater, so it may end first. The argument file can be read
    // once the event has been set.
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(started, 10000));
    CloseHandle(started);
    // One argument to a line. The server's "v1.0.4" reaches the updater as "1.0.4", without the
    // leading letter.
    EXPECT_EQ("-UpdateZip\n" + folder + "/tmp/JOVCUpdate.zip\n-LocalVersion\n1.0.3.2\n-UpdateVersion\n1.0.4\n",
              Read(folder + "/updater-args.txt"));
    // Compared byte for byte with the 3000 served, so a download cut short would fail here.
    EXPECT_EQ(package, Read(folder + "/tmp/JOVCUpdate.zip"));
}

// The names go into the XML as they are, without escaping, so they must not contain quotes, "<" or
// "&". A flag of "1" asks for the rename and "0" marks it as done.
std::string ShortcutSettings(const std::string& flag, const std::string& oldName, const std::string& newName) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<JOVCSettings>\n"
           "\t<UpdateShortcut Value=\"" + flag + "\" />\n"
           "\t<OldShortcut Value=\"" + oldName + "\" />\n"
           "\t<NewShortcut Value=\"" + newName + "\" />\n</JOVCSettings>\n";
}

TEST_F(ProcessAppTest, TheShortcutIsRenamedOnceAndTheSharedUninstallLinkStays) {
    const std::string desktop = P("desktop");
    const std::string menu = P("data/applications/Q7Games");
    fs::create_directories(desktop);
    fs::create_directories(menu);
    Write(folder + "/Uninstall", "uninstaller");
    Write(desktop + "/Old Name.desktop", "old");
    Write(menu + "/Old Name.desktop", "old");
    Write(menu + "/Uninstall.desktop", "old");
    Write(folder + "/JOVCSettings.fig", ShortcutSettings("1", "Old Name", "New Name"));
    // Points the client's desktop and menu folders into the test's own folder. Without these it
    // would use the folders of whoever runs the tests.
    const std::vector<std::string> env = {"XDG_DESKTOP_DIR=" + desktop, "XDG_DATA_HOME=" + P("data")};

    ClientRun run(folder, "decline", {"-CanNotAutoLogin"}, "client", env);
    ASSERT_TRUE(run.Wait());
    EXPECT_TRUE(Exists(desktop + "/New Name.desktop"));
    EXPECT_FALSE(Exists(desktop + "/Old Name.desktop"));
    EXPECT_TRUE(Exists(menu + "/New Name.desktop"));
    EXPECT_FALSE(Exists(menu + "/Old Name.desktop"));
    EXPECT_TRUE(Exists(menu + "/Uninstall.desktop"));
    const std::string settings = Read(folder + "/JOVCSettings.fig");
    // The client writes the flag back as 0. The second run below depends on that: it reads this
    // same file.
    EXPECT_NE(std::string::npos, settings.find("<UpdateShortcut Value=\"0\"")) << settings;

    // Done once: a link the user renamed since stays as it is.
    fs::rename(desktop + "/New Name.desktop", desktop + "/Mine.desktop");
    ClientRun again(folder, "decline", {"-CanNotAutoLogin"}, "again", env);
    ASSERT_TRUE(again.Wait());
    EXPECT_FALSE(Exists(desktop + "/New Name.desktop"));
}

TEST_F(ProcessAppTest, AShortcutThatCannotBeMadeKeepsTheOldOneAndTheFlag) {
    // The desktop is a file: no link can be written there.
    Write(P("desktop"), "not a folder");
    const std::string menu = P("data/applications/Q7Games");
    fs::create_directories(menu);
    Write(menu + "/Old Name.desktop", "old");
    // The flag asks for the rename just as in the test before. What differs is the desktop, where
    // the new link cannot be written.
    Write(folder + "/JOVCSettings.fig", ShortcutSettings("1", "Old Name", "New Name"));
    ClientRun run(folder, "decline", {"-CanNotAutoLogin"}, "client",
                  {"XDG_DESKTOP_DIR=" + P("desktop"), "XDG_DATA_HOME=" + P("data")});
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ("0", run.Report()["exit"]);
    const std::string settings = Read(folder + "/JOVCSettings.fig");
    // The flag is still 1, so the rename does not count as done and the request remains in the
    // settings file.
    EXPECT_NE(std::string::npos, settings.find("<UpdateShortcut Value=\"1\"")) << settings;
    EXPECT_TRUE(Exists(menu + "/Old Name.desktop")) << "the old links stay until the new ones exist";
}

TEST_F(ProcessAppTest, AnEngineThatCannotStartIsShownAndTheClientEndsWithAnError) {
    // The login is accepted, so the client gets as far as the engine, and the added variable makes
    // the engine's start fail there.
    ClientRun run(folder, "accept", {"-CanNotAutoLogin"}, "client", {"JOV_PEER_ENGINE_BUSY=1"});
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ("Error\tThe browser engine could not be started.\n", Read(folder + "/client.boxes"));
    auto report = run.Report();
    // Here the key is present with "0", unlike a declined login, where it is missing: the client
    // reached the main window step and did not get through it.
    EXPECT_EQ("0", report["mainWindow"]);
    EXPECT_NE("0", report["exit"]);
    EXPECT_NE(0, run.ExitCode());
    EXPECT_NE(std::string::npos, run.Output().find("CProcessApp::UnInit")) << "the tear-down still ran";
}

}  // namespace
