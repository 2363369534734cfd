// JovClientRun with stand-ins of the client and the programs of its folder:
// it follows the client through the restarts the client makes, hands a
// close on to the client it restarted into, and leaves nothing of the
// folder running.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

class ClientRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/jov-client-run-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        folder_ = root_ + "/program";
        fs::create_directories(folder_);
        for (const char* name : {"JOVClient", "JOVUpdate", "JOVClearCache", "JOVThirdLogin"})
            fs::copy_file(FAKE_PROGRAM, folder_ + "/" + name);
    }
    void TearDown() override {
        for (pid_t pid : ProcessesRunningFrom(folder_)) ::kill(pid, SIGKILL);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // JovClientRun of the folder's client with these steps.
    bool Start(const std::vector<std::string>& steps) {
        std::vector<std::string> argv{CLIENT_RUN, "--output", Output(), "--", folder_ + "/JOVClient"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return run_.Start(argv, root_ + "/run.out", root_ + "/run.err");
    }
    std::string Output() const { return root_ + "/client.out"; }
    std::vector<std::string> Said() const { return FileLines(root_ + "/run.out"); }

    // Until the client's output has a line ending with `end`.
    bool WaitForOutput(const std::string& end, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            for (const std::string& line : FileLines(Output()))
                if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
                    return true;
            ::usleep(5000);
        }
        return false;
    }

    std::string root_, folder_;
    ProgramRun run_;
};

struct Road {
    const char* what;
    std::vector<std::string> steps;
    int code;        // the run's exit code: the last client's
    int restarts;    // "client restarted" lines
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.what; }

class ClientRunRoadTest : public ClientRunTest, public ::testing::WithParamInterface<Road> {};

TEST_P(ClientRunRoadTest, LastsWhileAClientOfTheRunRunsAndEndsWithTheLastOnesCode) {
    const Road& road = GetParam();
    ASSERT_TRUE(Start(road.steps));
    EXPECT_EQ(road.code, run_.WaitForExit(20s)) << FileText(root_ + "/run.err");
    const std::vector<std::string> said = Said();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(0u, said.front().rfind("==> client started (pid ", 0)) << said.front();
    EXPECT_EQ(road.restarts, std::count_if(said.begin(), said.end(), [](const std::string& line) {
                  return line.rfind("==> client restarted (pid ", 0) == 0;
              }));
    // Its own lines only: the programs' output went to the file.
    for (const std::string& line : said) EXPECT_EQ(0u, line.rfind("==> ", 0)) << line;
    EXPECT_TRUE(ProcessesRunningFrom(folder_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, ClientRunRoadTest,
    ::testing::Values(
        Road{"a client that just ends", {"code=3"}, 3, 0},
        Road{"a log-out: the client starts the next one and ends", {"code=1", "start=JOVClient", "code=4"}, 4, 1},
        Road{"two restarts", {"start=JOVClient", "-R", "Restart", "start=JOVClient", "code=6"}, 6, 2},
        Road{"an update: the updater ends the client, then starts one",
             {"start=JOVUpdate", "waitparent", "start=JOVClient", "-R", "Restart", "code=5"}, 5, 1},
        Road{"a cleared cache, the cleaner in a session of its own",
             {"start=JOVClearCache", "setsid", "waitparent", "start=JOVClient", "code=2"}, 2, 1},
        Road{"the last client killed by a signal", {"start=JOVClient", "die=9"}, 128 + 9, 1},
        Road{"the updater's trial start is not the client",
             {"start=JOVUpdate", "waitparent", "spawn=JOVClient:-CheckStart:wait", "start=JOVClient", "code=0"}, 0,
             1}),
    [](const ::testing::TestParamInfo<Road>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST_F(ClientRunTest, AClientThatEndsBeforeTheUpdaterThatStartedItStillGivesTheRunItsCode) {
    // The run takes in the new client while the updater that started it
    // still runs; the client ends first and the updater ends without reaping
    // it, so its end reaches the run only after the updater's.
    ASSERT_TRUE(Start({"start=JOVUpdate", "waitparent", "spawn=JOVClient:ready:wait:code=5", "waitchild"}));
    pid_t restarted = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (restarted == 0 && std::chrono::steady_clock::now() < until) {
        const std::string prefix = "==> client restarted (pid ";
        for (const std::string& line : Said())
            if (line.rfind(prefix, 0) == 0) restarted = static_cast<pid_t>(std::stol(line.substr(prefix.size())));
        ::usleep(5000);
    }
    ASSERT_NE(0, restarted) << FileText(root_ + "/run.err");
    ASSERT_TRUE(WaitForOutput(std::to_string(restarted) + " ready"));
    ASSERT_EQ(0, ::kill(restarted, SIGTERM));
    EXPECT_EQ(5, run_.WaitForExit(20s)) << FileText(root_ + "/run.err");
    EXPECT_TRUE(ProcessesRunningFrom(folder_).empty());
}

TEST_F(ClientRunTest, AnInterruptReachesTheClientAndTheOneARestartStartsAfterIt) {
    // The first client, told to close, restarts all the same (the restart
    // crossed the close): the new one is told too.
    ASSERT_TRUE(Start({"ready", "wait", "start=JOVClient", "ready", "wait", "code=9"}));
    ASSERT_TRUE(WaitForOutput(" ready"));
    ASSERT_EQ(0, ::kill(run_.Pid(), SIGINT));
    EXPECT_EQ(9, run_.WaitForExit(20s)) << FileText(root_ + "/run.err");
    const std::vector<std::string> out = FileLines(Output());
    EXPECT_EQ(2, std::count_if(out.begin(), out.end(), [](const std::string& line) {
                  return line.size() > 6 && line.compare(line.size() - 6, 6, " got 2") == 0;
              })) << FileText(Output());
    EXPECT_TRUE(ProcessesRunningFrom(folder_).empty());
}

TEST_F(ClientRunTest, CompanionsOfTheFolderEndWithTheLastClientAndOtherProgramsAreLeftAndNamed) {
    // A companion waiting for a callback, and a program of elsewhere (a
    // browser a page opened).
    ASSERT_TRUE(Start({"spawn=JOVThirdLogin:wait", "spawn=/bin/sleep:120", "code=0"}));
    EXPECT_EQ(0, run_.WaitForExit(20s)) << FileText(root_ + "/run.err");
    EXPECT_TRUE(ProcessesRunningFrom(folder_).empty()) << "the companion was not ended";
    const std::string err = FileText(root_ + "/run.err");
    const size_t named = err.find("sleep (pid ");
    ASSERT_NE(std::string::npos, named) << err;
    const pid_t sleeper = static_cast<pid_t>(std::stol(err.substr(named + 11)));
    EXPECT_EQ(0, ::kill(sleeper, 0)) << "a program of elsewhere was ended";
    ::kill(sleeper, SIGKILL);
}

}  // namespace
