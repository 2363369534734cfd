// The client with a scripted player: the client's own start-up (CProcessApp)
// runs as in JOVClient, while a thread that owns no window plays a player
// through the headless windows, as a person would, and prints each step:
// the login, the game's page, the install with its progress, the start, the
// game's bridge requests, a payment window, the game closed and the client
// exited; then how long each step took. Copied as "JOVClient" into a program
// folder (the run command's demo and the end-to-end test do so).
//
// Environment:
//   JOV_PLAYER_STEPS     "startup": only up to the main window's start page,
//                        then exit (the start-up benchmark); "versions": up to
//                        the version checks, then exit; else the whole road
//   JOV_PLAYER_DIR       folder for the game's output and command files
//                        (default: "<program folder>/player")
//   JOV_PLAYER_VERSION_CHECKS  N manual version checks from the main menu
//                        before the game (each prompt is closed: an offered
//                        update is declined)
//   JOV_PLAYER_REPORT    "key=value" lines of what was seen, for tests
//   JOV_PLAYER_QUIET=1   no narration on standard output
#include "App/CBusinessFacade.h"
#include "App/CCommandParam.h"
#include "App/CProcessApp.h"
#include "BrowserEngine.h"
#include "CCharacterConversion.h"
#include "CLoginFacade.h"
#include "FileOps.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GamesMainWindow/ClientGameText.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "UIlib.h"
#include "windows.h"

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Auto = DuiLib::CUIAutomation;
using Clock = std::chrono::steady_clock;

constexpr int kGame = 1042;
constexpr UINT kMainMenu = 1125;  // the main window's menu command (wParam: the item)
constexpr WPARAM kMenuVersionCheck = 1;
constexpr WPARAM kMenuExit = 5;

const Clock::time_point g_start = Clock::now();
std::atomic<bool> g_runDone{false};
std::mutex g_outLock;
std::vector<std::pair<std::string, double>> g_steps;  // name, milliseconds since the last step
Clock::time_point g_lastStep = g_start;
bool g_quiet = false;
bool g_tty = false;

std::string Env(const char* name, const std::string& fallback = std::string()) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    CCharacterConversion::UnicodeToUtf8(text, out);
    return out;
}

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void Report(const std::string& key, const std::string& value) {
    const std::string path = Env("JOV_PLAYER_REPORT");
    if (path.empty()) return;
    std::lock_guard<std::mutex> lock(g_outLock);
    std::ofstream(path, std::ios::app) << key << "=" << value << "\n";
}

void Say(const std::string& line) {
    if (g_quiet) return;
    std::lock_guard<std::mutex> lock(g_outLock);
    std::printf("[%7.0f ms] %s\n", MsSince(g_start), line.c_str());
    std::fflush(stdout);
}

// Ends a step of the summary.
void Step(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_outLock);
    g_steps.emplace_back(name, MsSince(g_lastStep));
    g_lastStep = Clock::now();
}

// The player's failure: said, reported, and the client is left to the caller.
bool Fail(const std::string& what) {
    Say("FAILED: " + what);
    Report("failed", what);
    return false;
}

// Polls `condition` every 20 ms for up to `timeoutMs`: the windows belong to
// the client's UI thread, and a person looks at them the same way.
bool Until(const std::function<bool()>& condition, int timeoutMs = 30000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!g_runDone) {
        if (condition()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first line of `text` containing `needle`, "" when none.
std::string LineWith(const std::string& text, const std::string& needle) {
    const size_t at = text.find(needle);
    if (at == std::string::npos) return {};
    const size_t begin = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       (end == std::string::npos ? text.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
}

class Player {
public:
    Player(std::string folder) : m_folder(std::move(folder)) {}

    bool Run(const std::string& steps) {
        const bool startupOnly = steps == "startup";
        bool ok = LogIn();
        if (!m_main) {
            // No main window to exit from: the client is closed as an
            // interrupt closes it (the window in front), so that it ends.
            ::kill(::getpid(), SIGTERM);
            return false;
        }
        const int checks = startupOnly ? 0 : std::atoi(Env("JOV_PLAYER_VERSION_CHECKS", "0").c_str());
        for (int i = 0; i < checks && ok; ++i) ok = CheckVersion(i + 1);
        ok = ok && (startupOnly || steps == "versions" || (FetchUserInformation() && OpenGame() && Install() && StartGame() && TalkToGame() && Pay() && CloseGame()));
        // A player who is stuck leaves too: the client exits either way.
        Exit();
        return ok;
    }

private:
    std::wstring Text(const wchar_t* id) { return ClientGameText::Get(id); }
    std::wstring Button() { return Auto::GetState(m_main, L"game_btn").text; }

    bool LogIn() {
        m_main = Auto::FindTopWindow(L"JOVCMainWindow", L"JOVGames", 60000);
        if (!m_main) return Fail("no main window");
        std::wstring name, account;
        if (CBusinessFacade* registry = CBusinessFacade::Current()) {
            if (auto* login = static_cast<CLoginFacade*>(registry->GetFacade(1))) {
                name = login->GetUserNameW();
                account = login->GetLoginId();
            }
        }
        Say("Logged in as " + Narrow(name) + " (" + Narrow(account) + ")");
        Report("loggedInAs", Narrow(account));
        Step("start and login");
        if (!CefTestPage::WaitUntil([] { return !CefTestPage::Browsers().empty(); }, 30000))
            return Fail("no browser in the main window");
        m_page = CefTestPage::Of(CefTestPage::Browsers().front());
        if (!m_page->WaitForLoads(1, 30000)) return Fail("the start page did not load");
        const CefTestLoadResult load = m_page->Loads().front();
        Say(std::string("Main window on its start page ") + (load.ok ? "" : "(FAILED) ") + load.url);
        Report("startPage", load.url);
        Report("startPageOk", load.ok ? "1" : "0");
        Step("start page");
        return load.ok;
    }

    // The client page asks for the user's information once it has loaded,
    // as the operator's page does; the games facade keeps it.
    bool FetchUserInformation() {
        auto* games = CBusinessFacade::Current()
                          ? static_cast<CGamesMainFacade*>(CBusinessFacade::Current()->GetFacade(4))
                          : nullptr;
        if (!games) return Fail("no games facade");
        if (m_page->Query("q7_msg_userinfo_update") == 0) return Fail("the start page has no query function");
        if (!Until([&] { return !games->GetUserInfo().uid.empty(); }))
            return Fail("the user's information did not arrive");
        const UserInfoRecord info = games->GetUserInfo();
        Say("The page asked for the user's information: uid " + Narrow(info.uid) + ", login " + Narrow(info.loginId));
        Report("userInformation", Narrow(info.uid));
        Step("user information");
        return true;
    }

    bool CheckVersion(int round) {
        PostMessageW(m_main, kMainMenu, kMenuVersionCheck, 0);
        HWND prompt = Auto::FindTopWindow(L"CUpdatePromptWindow", nullptr, 30000);
        if (!prompt) return Fail("no version prompt");
        bool offered = false;
        if (!Until([&] {
                offered = Auto::GetState(prompt, L"updatebtn").visible;
                return offered || Auto::GetState(prompt, L"okbtn").visible;
            }))
            return Fail("the version check did not answer");
        const std::string shown = Narrow(Auto::GetState(prompt, L"showinfolb").text);
        Say("Version check " + std::to_string(round) + ": " + shown + (offered ? " -> declined" : ""));
        Report("versionCheck" + std::to_string(round), offered ? "offered" : "latest");
        Report("versionText" + std::to_string(round), shown);
        Auto::Click(prompt, offered ? L"closebtn" : L"okbtn");
        if (!Auto::WaitForWindowGone(prompt)) return Fail("the version prompt stayed open");
        Step("version check " + std::to_string(round));
        return true;
    }

    // The player picks the sample game on the client page.
    bool OpenGame() {
        if (m_page->Query("{\"type\":\"to_client_game_detail\",\"gameId\":" + std::to_string(kGame) + "}") == 0)
            return Fail("the start page has no query function");
        if (!Until([&] {
                return !Auto::GetState(m_main, L"detail_name_label").text.empty() && Button() == Text(L"id_install") &&
                       Auto::GetState(m_main, L"game_btn").enabled;
            }))
            return Fail("the game's pane did not offer the install");
        const std::string name = Narrow(Auto::GetState(m_main, L"detail_name_label").text);
        const std::string version = Narrow(Auto::GetState(m_main, L"detail_version_label").text);
        Say("Game list: \"" + name + "\" version " + version + " [" + Narrow(Button()) + "]");
        Report("game", name);
        Report("gameVersion", version);
        Step("game list");
        return true;
    }

    // The size label reads "<done>/<total>"; once done, the total both sides.
    static std::wstring Whole(const std::wstring& sizes) {
        const size_t slash = sizes.find(L'/');
        return slash == std::wstring::npos ? sizes : sizes.substr(slash + 1) + L"/" + sizes.substr(slash + 1);
    }

    void DrawProgress(int percent, const std::wstring& sizes) {
        if (g_quiet) return;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::string bar = "  [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                          std::to_string(percent) + "% " + Narrow(sizes);
        std::lock_guard<std::mutex> lock(g_outLock);
        if (g_tty) {
            std::printf("\r%s\033[K", bar.c_str());
        } else {
            std::printf("%s\n", bar.c_str());
        }
        std::fflush(stdout);
    }

    bool Install() {
        if (Auto::Click(m_main, L"game_btn") == Auto::Result::Failed) return Fail("the install button");
        HWND window = Auto::FindTopWindow(L"ClientGameInstallWnd", nullptr, 30000);
        if (!window) return Fail("no install window");
        const std::string folder = Narrow(Auto::GetState(window, L"install_path_label").text);
        const std::string space = Narrow(Auto::GetState(window, L"available_disk_label").text);
        Say("Install window: into " + folder + " (" + space + ")");
        Report("installWindowFolder", folder);
        Report("installWindowSpace", space);
        Auto::Click(window, L"install_btn");
        Say("Downloading:");
        int shown = -1;
        bool downloaded = false;
        const bool done = Until(
            [&] {
                const std::wstring button = Button();
                if (button == Text(L"id_start_game")) return true;
                const Auto::ControlState bar = Auto::GetState(m_main, L"game_progress");
                if (!downloaded && bar.visible && bar.value != shown && (g_tty || bar.value / 25 != shown / 25)) {
                    shown = bar.value;
                    DrawProgress(bar.value, Auto::GetState(m_main, L"download_size_label").text);
                }
                if (!downloaded && button == Text(L"id_unzipping")) {
                    downloaded = true;
                    DrawProgress(100, Whole(Auto::GetState(m_main, L"download_size_label").text));
                    if (g_tty && !g_quiet) std::printf("\n");
                    Say("Downloaded; unpacking");
                    Step("download");
                }
                return false;
            },
            120000);
        if (!done) return Fail("the install did not finish (button: " + Narrow(Button()) + ")");
        if (!downloaded) {
            DrawProgress(100, Whole(Auto::GetState(m_main, L"download_size_label").text));
            if (g_tty && !g_quiet) std::printf("\n");
            Step("download");
        }
        const AllGameConfigInfoModel local = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(kGame);
        Say("Unpacked into " + local.game_folder + " [" + Narrow(Button()) + "]");
        Report("installedInto", local.game_folder);
        Step("unpack");
        return true;
    }

    bool StartGame() {
        std::filesystem::create_directories(m_folder);
        m_gameOut = m_folder + "/game.out";
        m_gameCommands = m_folder + "/game.commands";
        std::ofstream(m_gameOut, std::ios::trunc).flush();
        std::ofstream(m_gameCommands, std::ios::trunc).flush();
        if (Auto::Click(m_main, L"game_btn") == Auto::Result::Failed) return Fail("the play button");
        if (!Until([&] { return Button() == Text(L"id_running"); })) return Fail("the game did not start");
        Say("Started the game [" + Narrow(Button()) + "]");
        Report("gameStarted", "1");
        Step("game start");
        return true;
    }

    bool GameSaid(const std::string& needle, std::string* line = nullptr, int timeoutMs = 30000) {
        std::string found;
        const bool ok = Until(
            [&] {
                found = LineWith(ReadFile(m_gameOut), needle);
                return !found.empty();
            },
            timeoutMs);
        if (line) *line = found;
        return ok;
    }

    bool TalkToGame() {
        std::string line;
        if (!GameSaid("init-ok")) return Fail("the game's init was not answered: " + ReadFile(m_gameOut));
        GameSaid("\"return_action\":\"init\"", &line, 0);
        Say("Bridge: the game's \"init\" answered: " + line);
        Report("init", line);
        Step("bridge init");
        const auto sent = Clock::now();
        Command("send user_info");
        if (!GameSaid("\"return_action\":\"user_info\"", &line)) return Fail("no user_info reply");
        Say("Bridge: \"user_info\" answered in " + std::to_string(static_cast<int>(MsSince(sent))) + " ms: " + line);
        Report("userInfo", line);
        Step("bridge user_info");
        return true;
    }

    bool Pay() {
        Command("send pay");
        HWND payment = Auto::FindTopWindow(L"PaymentWindow", nullptr, 30000);
        if (!payment) return Fail("no payment window");
        std::string address;
        CefTestPage::WaitUntil(
            [&] {
                for (const auto& browser : CefTestPage::Browsers()) {
                    const std::string url = CefTestPage::Of(browser)->Url();
                    if (url.find("ac=payment") != std::string::npos) address = url;
                }
                return !address.empty();
            },
            10000);
        Say("Payment window opened" + (address.empty() ? std::string() : " on " + address));
        Report("payment", address);
        Auto::Close(payment);
        if (!Auto::WaitForWindowGone(payment)) return Fail("the payment window stayed open");
        Say("Payment window closed");
        Step("payment window");
        return true;
    }

    bool CloseGame() {
        if (Auto::Click(m_main, L"close_current_game_btn") == Auto::Result::Failed) return Fail("the close button");
        if (!Until([&] { return Button() == Text(L"id_start_game"); })) return Fail("the game was not closed");
        std::string line;
        GameSaid("exit ", &line, 10000);
        Say("Game closed (" + (line.empty() ? std::string("no exit line") : line) + ") [" + Narrow(Button()) + "]");
        Report("gameClosed", line);
        Step("game close");
        return true;
    }

    void Exit() {
        Say("Exit from the main menu");
        PostMessageW(m_main, kMainMenu, kMenuExit, 0);
    }

    void Command(const std::string& line) {
        std::ofstream(m_gameCommands, std::ios::app) << line << "\n";
    }

    std::string m_folder;
    HWND m_main = nullptr;
    CefRefPtr<CefTestPage> m_page;
    std::string m_gameOut;
    std::string m_gameCommands;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    g_quiet = Env("JOV_PLAYER_QUIET") == "1";
    g_tty = ::isatty(STDOUT_FILENO) != 0;
    const std::string steps = Env("JOV_PLAYER_STEPS");
    const bool startupOnly = steps == "startup";
    std::string folder = Env("JOV_PLAYER_DIR");
    if (folder.empty()) folder = Narrow(FileOps::GetCurrentDir()) + "player";
    // The game the client starts has a fixed command line: what it does
    // comes from the environment it inherits (its output and the commands
    // the player gives it).
    if (!startupOnly) {
        const std::string options = "--no-stdin --timeout=600 --out=" + folder + "/game.out --commands=" + folder +
                                    "/game.commands";
        ::setenv("JOV_SAMPLE_GAME_OPTIONS", options.c_str(), 1);
    }

    CCommandParam param(commandLine != nullptr ? commandLine : L"");
    CProcessApp app(instance, 1);
    // Only the client process plays: the browser engine's sub-processes
    // start from this executable too.
    std::atomic<bool> played{false};
    std::thread player;
    const bool isClient = std::wstring(commandLine ? commandLine : L"").find(L"--type=") == std::wstring::npos;
    if (isClient) {
        Say(startupOnly ? "Client starting (start-up only)" : "Client starting");
        player = std::thread([&] { played = Player(folder).Run(steps); });
    }
    const int code = app.RunApp(&param);
    g_runDone = true;
    if (player.joinable()) player.join();
    if (!isClient) return code;
    Step("exit");
    Say("Client exited with code " + std::to_string(code));
    Report("exit", std::to_string(code));
    Report("played", played ? "1" : "0");
    if (!g_quiet) {
        std::lock_guard<std::mutex> lock(g_outLock);
        std::printf("\nSummary (%s):\n", played ? "the whole road" : "stopped early");
        double total = 0;
        for (const auto& [name, ms] : g_steps) {
            std::printf("  %-20s %8.0f ms\n", name.c_str(), ms);
            total += ms;
        }
        std::printf("  %-20s %8.0f ms\n", "total", total);
        std::fflush(stdout);
    }
    for (const auto& [name, ms] : g_steps) Report("ms." + name, std::to_string(static_cast<long long>(ms)));
    return played ? code : (code != 0 ? code : 1);
}
