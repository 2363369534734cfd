// scripts/run.sh as a person uses it, on the test's display: a build folder
// of the test's own (a copy of the built program folder beside the built
// tools; nothing is built), the client played through the X server. A log
// out restarts the client and the run goes on with it; Ctrl+C, sent to the
// script's process group as a terminal sends it, closes the client while the
// stand-in still answers. After the script nothing of the run is left: every
// process the run started carries a mark of the test's in its environment.
#include "ClientProcess.h"
#include "ColourRegions.h"
#include "OperatorStandIn.h"
#include "PlayerRoad.h"
#include "ProgramRun.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

// The main window's title bar (GamesManagerWindow.xml): the head picture,
// 26 wide, left of the menu button and the three title buttons; 12 from the
// top. The account menu (TitleMenu.xml): four items of 30, "Exit" the last,
// on its background colour.
constexpr int kHeadPictureFromRight = 10 + 4 * 30 + 4 * 4 + 6 + 13, kTitleButtonY = 25;
constexpr int kExitItemY = 3 * 30 + 15;
const Rgba kMenuBackground = Rgba::FromSkin("#FF3E3E3E");

// A loopback port nothing listens on now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

class RunScriptOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        char pattern[] = "/tmp/jov-run-script-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        // The build folder as run.sh knows it: the program folder (as
        // installed, never the build's own, which other tests copy) and
        // the tools.
        build_ = root_ + "/build";
        ClientProcess::CopyAsInstalled(PROGRAM_DIR, build_ + "/program");
        fs::create_directories(build_ + "/tools");
        fs::create_symlink(STANDIN_PROGRAM, build_ + "/tools/JovOperatorStandIn");
        fs::create_symlink(CLIENT_RUN, build_ + "/tools/JovClientRun");
        // The log server on a port of the test's own, not the shipped one.
        const std::string config = build_ + "/program/JOVCConfig.fig";
        const std::string text = FileText(config);
        std::ofstream(config, std::ios::trunc)
            << std::regex_replace(text, std::regex("(<LogServerAddr[^>]*Port=\")[0-9]+"),
                                  "$1" + std::to_string(FreePort()));
    }
    void TearDown() override {
        // Whatever a failed test left of the run.
        for (pid_t pid : RunProcesses()) ::kill(pid, SIGKILL);
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    // bash scripts/run.sh with `args`, in a process group of its own as a
    // terminal's foreground job; the stand-in on a free port, a fresh home.
    void StartTheScript(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/bin/bash", std::string(SOURCE_DIR) + "/scripts/run.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = ClientProcess::FreshHome(root_);
        env.insert(env.end(), {"JOV_BUILD_DIR=" + build_, "JOV_SKIP_BUILD=1", "JOV_STANDIN_PORT=0", Mark()});
        ASSERT_TRUE(script_.Start(argv, root_ + "/run.out", root_ + "/run.err", env, true));
    }
    std::string Mark() const { return "JOV_RUN_SCRIPT_TEST=" + root_; }

    // What the script said (standard output and error).
    std::string Said() const { return FileText(root_ + "/run.out") + FileText(root_ + "/run.err"); }

    // Until the script's output has a line starting with `start`; its rest.
    std::optional<std::string> WaitForLine(const std::string& start, std::chrono::milliseconds limit = 60s) {
        std::optional<std::string> rest;
        WaitUntil(
            [&] {
                for (const std::string& line : FileLines(root_ + "/run.out"))
                    if (line.rfind(start, 0) == 0) return (rest = line.substr(start.size())).has_value();
                return false;
            },
            limit, [] { ::usleep(5000); });
        return rest;
    }
    // The client's pid from a stage line "<start>N)".
    pid_t ClientFrom(const std::string& start) {
        const auto rest = WaitForLine(start);
        return rest ? static_cast<pid_t>(std::stol(*rest)) : -1;
    }

    // Every process of the run: those carrying the test's mark.
    std::vector<pid_t> RunProcesses() const {
        std::vector<pid_t> found;
        const std::string mark = Mark();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string environment = FileText(entry.path() / "environ");
            for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
                if (environment.compare(at, mark.size() + 1, mark + '\0') == 0) {
                    found.push_back(static_cast<pid_t>(std::stol(name)));
                    break;
                }
                if (environment.find('\0', at) == std::string::npos) break;
            }
        }
        return found;
    }
    // The run's stand-in, once it runs.
    pid_t StandIn() const {
        const std::string program = fs::canonical(STANDIN_PROGRAM).string();
        for (pid_t pid : RunProcesses()) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string() == program) return pid;
        }
        return -1;
    }

    // The main window, settled (it maximises itself a moment after it
    // shows): its client page drawn.
    std::optional<ScreenRect> SettledMainWindow(PlayerRoad& road) {
        if (!road.SeeClientPageListingGames()) return std::nullopt;
        return screen_.FindWindow("JOVGames");
    }

    // The head picture's account menu, its "Exit": the client logs out and
    // starts again (wherever the menu opens).
    void LogOutFromTheAccountMenu(const ScreenRect& main) {
        ASSERT_TRUE(input_.MoveTo(main.x + main.width - kHeadPictureFromRight, main.y + kTitleButtonY) &&
                    input_.Click())
            << input_.Error();
        std::vector<ScreenRect> menus;
        const ScreenRect top{main.x, main.y, main.width, 300};
        ASSERT_TRUE(WaitUntil(
            [&] { return !(menus = ColourRegions(screen_.Capture(top), top, kMenuBackground, 100, 90)).empty(); }, 10s,
            [] { ::usleep(5000); }))
            << "the account menu never opened";
        const ScreenRect& menu = menus.front();
        ASSERT_TRUE(input_.MoveTo(menu.x + menu.width / 2, menu.y + kExitItemY) && input_.Click()) << input_.Error();
    }

    // Nothing of the run is left, and the terminal kept to the stages: the
    // client's own lines went to its log folder.
    void ExpectARunLeavingNothingAndAQuietTerminal() {
        std::string left;
        for (pid_t pid : RunProcesses())
            left += " " + FileText("/proc/" + std::to_string(pid) + "/comm").substr(0, 15) + "(" + std::to_string(pid) + ")";
        EXPECT_EQ(left, "") << "processes of the run left";
        const std::string said = Said();
        for (const char* noise : {"ClientId", "CProcessApp::UnInit", "a11y"})
            EXPECT_EQ(said.find(noise), std::string::npos) << noise << " on the terminal:\n" << said;
        EXPECT_NE(FileText(build_ + "/program/log/stdout.log").find("CProcessApp::UnInit"), std::string::npos);
    }

    std::string root_, build_;
    ProgramRun script_;
    XScreen screen_;
    XTestInput input_;
};

TEST_F(RunScriptOnDisplayTest, ALogOutRestartsTheClientWhichTheRunFollowsAndLogsInAgainstTheSameStandIn) {
    StartTheScript({"-CanNotAutoLogin"});
    const auto& accounts = OperatorStandIn::BuiltInAccounts();
    ASSERT_GE(accounts.size(), 2u);
    const pid_t first = ClientFrom("==> client started (pid ");
    ASSERT_GT(first, 0) << Said();
    PlayerRoad road(screen_, input_, [&] { return script_.Running(); });
    ASSERT_TRUE(road.LogIn(accounts[0].account, accounts[0].password)) << road.Error() << "\n" << Said();
    const auto main = SettledMainWindow(road);
    ASSERT_TRUE(main.has_value()) << road.Error();
    LogOutFromTheAccountMenu(*main);

    // The run goes on with the client the log-out started.
    const pid_t second = ClientFrom("==> client restarted (pid ");
    ASSERT_GT(second, 0) << Said();
    EXPECT_NE(second, first);
    PlayerRoad again(screen_, input_, [&] { return script_.Running(); });
    ASSERT_TRUE(again.SeeLoginWindow()) << again.Error() << "\n" << Said();
    EXPECT_TRUE(WaitUntil([&] { return ::kill(first, 0) != 0; }, 60s, [] { ::usleep(5000); }))
        << "the first client never ended";
    ASSERT_TRUE(again.LogIn(accounts[1].account, accounts[1].password)) << again.Error() << "\n" << Said();
    EXPECT_TRUE(WaitForLine("==> logged in as " + accounts[1].account)) << Said();
    EXPECT_TRUE(script_.Running());

    // The restarted client's interrupt ends the run with its code.
    ASSERT_EQ(0, ::kill(script_.Pid(), SIGINT));
    EXPECT_EQ(0, script_.WaitForExit(120s)) << Said();
    EXPECT_TRUE(WaitForLine("==> client ended (code 0)", 0ms)) << Said();
    ExpectARunLeavingNothingAndAQuietTerminal();
}

TEST_F(RunScriptOnDisplayTest, CtrlCToTheScriptsGroupClosesTheClientWhileTheStandInStillAnswers) {
    StartTheScript({"-CanNotAutoLogin"});
    const pid_t client = ClientFrom("==> client started (pid ");
    ASSERT_GT(client, 0) << Said();
    PlayerRoad road(screen_, input_, [&] { return script_.Running(); });
    const auto& account = OperatorStandIn::BuiltInAccounts().front();
    ASSERT_TRUE(road.LogIn(account.account, account.password)) << road.Error() << "\n" << Said();
    ASSERT_TRUE(SettledMainWindow(road).has_value()) << road.Error();
    const pid_t standIn = StandIn();
    ASSERT_GT(standIn, 0);
    const int clientEnd = PidfdOpen(client), standInEnd = PidfdOpen(standIn);
    ASSERT_GE(clientEnd, 0);
    ASSERT_GE(standInEnd, 0);

    // As the terminal does: to the whole foreground process group.
    ASSERT_EQ(0, ::kill(-script_.Pid(), SIGINT));
    pollfd ends[2] = {{clientEnd, POLLIN, 0}, {standInEnd, POLLIN, 0}};
    ASSERT_GT(::poll(ends, 2, 120000), 0) << "neither ended";
    EXPECT_TRUE(ends[0].revents & POLLIN) << "the stand-in ended while the client ran";
    EXPECT_FALSE(ends[1].revents & POLLIN) << "the stand-in ended with the client";
    ::close(clientEnd);
    ::close(standInEnd);

    EXPECT_EQ(0, script_.WaitForExit(60s)) << Said();
    const std::string said = Said();
    const size_t asked = said.find("==> SIGINT: the client is asked to close");
    EXPECT_NE(asked, std::string::npos) << said;
    EXPECT_EQ(said.find("==> SIGINT", asked + 1), std::string::npos) << "the interrupt was handed on twice:\n" << said;
    EXPECT_NE(said.find("==> client ended (code 0)"), std::string::npos) << said;
    ExpectARunLeavingNothingAndAQuietTerminal();
}

}  // namespace
