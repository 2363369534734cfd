// The player's road played on the display as a person plays it, for
// `scripts/run.sh --demo`: the real JOVClient from a fresh copy of the
// program folder and a fresh home (a player who never installed a game),
// against the operator stand-in and the sample game's package (paced, so
// the download shows), played from outside through the X server's pointer
// and keys (PlayerRoad). Each step is said on the terminal with its time and
// photographed (PNG under <out>/shots/); <out>/index.html shows the steps
// with their pictures. Exits 0 only when every step was seen on the screen
// and the client ended with 0.
//
//   JovDemo --program DIR --out DIR
#include "CSettings.h"
#include "ClientProcess.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "PlayerRoad.h"
#include "SamplePackage.h"
#include "Screenshot.h"
#include "WinBase.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using Clock = std::chrono::steady_clock;

// About four seconds for the sample game's package: long enough to see the
// progress move.
constexpr uint64_t kPaceBytesPerSecond = 400 * 1024;

// One picture of a step, kept only once Photograph has saved it. The report uses file as its image
// source and the caption as both visible text and alternative text.
struct Shot {
    std::string file;  // relative to the report
    std::string caption;
};

// What came of one step. Step adds the entry before the step is played, so seen starts false and
// shots can fill up while it runs. The error stays empty for a step that was seen, and WriteReport
// prints it only when it is not empty.
struct StepResult {
    std::string name;
    bool seen = false;
    double ms = 0;
    std::string error;
    std::vector<Shot> shots;
};

// Escapes text for the report one character at a time, so an ampersand it has just written is
// never escaped again: a<b becomes a&lt;b. The double quote is covered because the result also
// goes inside double-quoted attributes; the single quote is not, so the report's attributes have
// to keep double quotes.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Turns a name into lower-case letters and digits joined by single dashes, for picture file names
// and for the report's anchors. A run of other characters gives one dash, and none is left at
// either end: Start the game: its "init" answered becomes start-the-game-its-init-answered. Two
// step names with the same slug would share one anchor, so step names must differ in their letters
// or digits.
std::string Slug(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The casts to unsigned char are needed because isalnum and tolower are undefined for
        // negative values, which a plain char above 127 can be.
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Sets the client's interface language ("Language" of its "ClientConfig.ini").
bool SetClientLanguage(const std::string& folder, const std::string& code) {
    const std::wstring path = std::filesystem::path(folder + "/ClientConfig.ini").wstring();
    // Widens char by char, which is right only for ASCII codes such as "fr".
    const std::wstring value(code.begin(), code.end());
    return WritePrivateProfileStringW(L"CLIENT_CONFIG", L"Language", value.c_str(), path.c_str()) != FALSE;
}

// Plays the road and keeps its record. Run sets up the servers and the client, then passes each
// action to Step, which times it, photographs the outcome and adds to m_steps; WriteReport and
// Summary read that list at the end. Pictures and errors belong to the last entry of m_steps, so
// steps run one after another and never inside each other.
class Demo {
public:
    // The clock starts here, so the times Say prints count from the construction of the Demo and
    // not from the start of the client.
    Demo(std::string out) : m_out(std::move(out)), m_start(Clock::now()) {}

    // Saves the whole screen as the next picture of the current step.
    void Photograph(const std::string& caption) {
        char name[32];
        // The number rises with every attempt, also a failed save, so a number may be missing from
        // the report but none is used twice. It keeps the files in playing order: the first
        // picture of "The login window" is 01-the-login-window.
        std::snprintf(name, sizeof name, "%02d-", ++m_shotCount);
        const std::string file = name + Slug(caption);
        const std::string saved = m_screen.Capture(m_screen.Bounds()).Save(file);
        // The report lists only pictures that were saved. The path is relative to the output
        // folder, where index.html lies, and works because Run points JOV_SCREENSHOT_DIR at the
        // shots folder before the first picture.
        if (!saved.empty() && !m_steps.empty()) m_steps.back().shots.push_back({"shots/" + file + ".png", caption});
    }

    // Runs one step; false (and nothing more is played) when it was not seen.
    bool Step(const std::string& name, const std::function<bool()>& play) {
        // The entry must exist before play runs, since the road's witness photographs moments in
        // the middle of a step and Photograph attaches them to the last entry.
        m_steps.push_back(StepResult{name, false, 0, {}, {}});
        Say("... " + name);
        const auto begun = Clock::now();
        // This reference points into the vector, so play must not call Step: another push_back
        // could move the entries and leave it dangling.
        StepResult& step = m_steps.back();
        step.seen = play();
        // Taken before the closing picture, so that picture does not count; pictures taken by the
        // witness during play do.
        step.ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        // A note says more exactly what was missed and so goes before the road's own error.
        // Without a note the road itself failed, and m_road must be set by then.
        if (!step.seen) step.error = m_note.empty() ? m_road->Error() : m_note;
        // Cleared after each step, so that a note cannot be shown as the reason for a later
        // failure.
        m_note.clear();
        Photograph(step.seen ? name : name + " (not seen)");
        Say((step.seen ? "ok  " : "FAILED  ") + name + " (" + std::to_string(static_cast<long>(step.ms)) + " ms)" +
            (step.seen ? "" : ": " + step.error));
        return step.seen;
    }

    // What a step missed that the road does not see (the stand-in's
    // record); false, for the step's result.
    bool Note(const std::string& missed) {
        m_note = missed;
        return false;
    }

    void Say(const std::string& line) {
        const double s = std::chrono::duration<double>(Clock::now() - m_start).count();
        // Ends a progress bar still standing on the current terminal line; otherwise the message
        // would be written onto the end of it.
        if (m_progressOpen) std::printf("\n");
        m_progressOpen = false;
        std::printf("[%6.1f s] %s\n", s, line.c_str());
        std::fflush(stdout);
    }

    // Shows the download as a bar of 40 places; 50 percent fills 50 * 40 / 100 = 20 of them. The
    // percentage has to lie between 0 and 100, because a negative count would turn into a huge
    // string length.
    void Progress(int percent) {
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        const std::string bar = "  download [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                                std::to_string(percent) + "%";
        // On a terminal the bar is redrawn in place: the carriage return goes back to the line's
        // start and the escape sequence clears what is left of the old text. No newline follows,
        // which m_progressOpen records for Say.
        if (::isatty(STDOUT_FILENO)) {
            std::printf("\r%s\033[K", bar.c_str());
            m_progressOpen = true;
        } else if (percent / 25 != m_lastQuarter) {
            // In a pipe or log file a line appears only when the quarter changes: 24 percent is
            // quarter 0 and prints nothing after an earlier 10, while 25 is quarter 1 and does.
            std::printf("%s\n", bar.c_str());
        }
        m_lastQuarter = percent / 25;
        std::fflush(stdout);
    }

    // Returns 0 when all steps were seen and the client ended with 0, 1 when something failed, and
    // 2 without a display. The returns before the first step write no report.
    int Run(const std::string& program) {
        if (!m_screen.Connected()) {
            std::fprintf(stderr, "JovDemo: no X display (DISPLAY); run it on one, e.g. under xvfb-run\n");
            return 2;
        }
        // Removes by name what an earlier run left, before anything below writes to the folder
        // again. Other files in the output folder stay, and a part that is not there is no error.
        std::error_code ignored;
        for (const char* part : {"program", "home", "state", "shots", "index.html", "JOVClient.out", "game.out",
                                 "opened.log"})
            fs::remove_all(m_out + "/" + part, ignored);
        // Unlike the removal this throws on failure, which main reports.
        fs::create_directories(m_out + "/shots");
        ::setenv("JOV_SCREENSHOT_DIR", (m_out + "/shots").c_str(), 1);

        ClientProcess client(program, m_out);
        OperatorStandIn standIn{CSettings::Get("SignSecret")};
        standIn.Start();
        standIn.WriteSettingsFile(client.Folder());
        PackageServer packages;
        AddSampleGamePackage(packages, MakeSampleGamePackage(SAMPLE_GAME, m_out));
        packages.SetPace(kPaceBytesPerSecond);
        packages.Start();
        PointSampleGameAt(standIn, packages);
        Say("Operator stand-in at " + standIn.BaseAddress());

        // Both starts of the client use this same environment, so the second one finds the home
        // the first one left.
        std::vector<std::string> env = ClientProcess::FreshHome(m_out);
        env.push_back("JOV_SAMPLE_GAME_OPTIONS=--window --out=" + m_out + "/game.out");
        if (!client.Start({}, env)) {
            Say("FAILED: JOVClient could not be started from " + client.Folder());
            return 1;
        }
        Say("JOVClient started (pid " + std::to_string(client.Pid()) + ") from " + client.Folder());

        PlayerRoad road(m_screen, m_input, [&] { return client.AnyClientRunning(); });
        road.SetWitness([&](const std::string& moment) { Photograph(moment); });
        // The road is local to Run and m_road is not reset, so steps may be played only while Run
        // is active. WriteReport and Summary do not use it.
        m_road = &road;
        const StandInAccount& account = OperatorStandIn::BuiltInAccounts().front();
        const std::string newcomer = "newcomer@jovgames.test";
        // Logged in as `who`: the client page was last asked for with its token.
        const auto loggedInAs = [&](const std::string& who) {
            // Looks at the latest page request only, so an earlier login cannot pass for the
            // current one. An empty token never matches, which covers a page not yet asked for or
            // asked for without one.
            const std::optional<StandInAccount> known = standIn.FindAccount(who);
            const std::vector<StandInRequest> pages = standIn.RequestsTo("/client/index.action");
            std::string token;
            if (!pages.empty())
                for (const auto& [name, value] : pages.back().query)
                    if (name == "token") token = value;
            return known && !token.empty() && token == known->token;
        };
        // The && chain stops at the first step not seen: later steps are not begun and do not
        // appear in the report at all.
        bool ok = Step("The login window", [&] { return road.SeeLoginWindow(); }) &&
                  Step("The register window's messages (then back to the login)",
                       [&] { return road.ShowRegisterChecksAndGoBack(); }) &&
                  Step("Sign up as " + newcomer + ": the main window, logged in as it",
                       [&] {
                           // The order matters: the token is compared only once the page has been
                           // seen. If the road fails first, Note is not called and the step shows
                           // the road's error instead.
                           return road.SignUp(newcomer, "longenough9") && road.SeeClientPageListingGames() &&
                                  (loggedInAs(newcomer) || Note("the client page is not the new account's"));
                       }) &&
                  Step("Log out from the account menu", [&] { return road.LogOutFromTheMenu(); }) &&
                  Step("Log in by typing as " + account.account, [&] { return road.LogIn(account.account, account.password); }) &&
                  Step("The client page lists the games",
                       [&] {
                           return road.SeeClientPageListingGames() &&
                                  (loggedInAs(account.account) || Note("the client page is not " + account.account + "'s"));
                       }) &&
                  Step("The client game's view", [&] { return road.OpenClientGame(); }) &&
                  Step("Install into the default folder: download and unpack",
                       [&] { return road.Install([&](int percent) { Progress(percent); }); }) &&
                  Step("Start the game: its \"init\" answered", [&] { return road.StartGame(); }) &&
                  Step("The game's \"user_info\" answered", [&] { return road.AskUserInfo(); }) &&
                  Step("The game's \"pay\" opens the payment window (then closed)",
                       [&] { return road.PayAndClosePayment(); }) &&
                  Step("Close the game", [&] { return road.CloseGame(); }) &&
                  Step("The settings window (then closed)", [&] { return road.SeeSettingsAndCloseThem(); }) &&
                  Step("The about box (then closed)", [&] { return road.SeeAboutBoxAndCloseIt(); }) &&
                  Step("A web game's canvas runs (then closed)", [&] { return road.PlayWebGameAndCloseIt(); }) &&
                  Step("The Store from the page's navigation bar, and back with Alt+Left",
                       [&] { return road.OpenStoreAndGoBack() && road.SeeClientPageListingGames(); }) &&
                  Step("Exit from the menu", [&] { return road.ExitFromTheMenu(); });
        // Stays -1 while no exit has been seen; WriteReport tells that from a real exit code by
        // its sign.
        int code = -1;
        // After a full road the client gets 30 seconds to close. After a failure nobody asked it
        // to exit, so a wait of 0 only picks up a client that has already ended, for example by a
        // crash.
        if (client.WaitForExit(std::chrono::seconds(ok ? 30 : 0))) {
            const int status = client.WaitStatus();
            // A client ended by a signal gives 128 plus the signal's number, as shells do: signal
            // 11 gives 139.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            Say("JOVClient ended with " + std::to_string(code));
        }
        ok = ok && code == 0;
        if (ok) {
            // The same installed client again, set to French (as its installer
            // sets a French player's), with no account kept.
            ClientProcess::ForgetLastLogin(client.Folder() + "/JOVCConfig.fig");
            // Reset so that the first run's 0 cannot pass for the result of the second.
            code = -1;
            if (!SetClientLanguage(client.Folder(), "fr") || !client.Start({"-CanNotAutoLogin"}, env)) {
                Say("FAILED: JOVClient could not be started again");
                ok = false;
            } else {
                Say("JOVClient started in French (pid " + std::to_string(client.Pid()) + ")");
                ok = Step("In French: the login window", [&] { return road.SeeLoginWindow(); }) &&
                     Step("In French: the register window's messages (then back to the login)",
                          [&] { return road.ShowRegisterChecksAndGoBack(); }) &&
                     Step("In French: log in", [&] { return road.LogIn(account.account, account.password); }) &&
                     Step("In French: the settings window (then closed)", [&] { return road.SeeSettingsAndCloseThem(); }) &&
                     Step("In French: the about box (then closed)", [&] { return road.SeeAboutBoxAndCloseIt(); }) &&
                     Step("In French: exit from the menu", [&] { return road.ExitFromTheMenu(); });
                // Same rule as after the first run: time to close only if the exit step was
                // reached and seen.
                if (client.WaitForExit(std::chrono::seconds(ok ? 30 : 0))) {
                    const int status = client.WaitStatus();
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    Say("JOVClient ended with " + std::to_string(code));
                }
                ok = ok && code == 0;
            }
        }
        // Written after success and failure alike, since the report matters most when a step was
        // missed.
        WriteReport(ok, code);
        Summary(ok);
        return ok ? 0 : 1;
    }

private:
    // The report: the steps with their times, each step's pictures small,
    // and each picture large on a click (a page of its own over the report;
    // a click on it, or Escape, goes back). Dark like the client, with links
    // in its light orange so they read on the dark ground.
    void WriteReport(bool ok, int code) {
        std::ofstream html(m_out + "/index.html", std::ios::trunc);
        html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>JOVGames: the player's road</title>\n"
                "<style>\n"
                "body{font-family:sans-serif;background:#1d1d1d;color:#ddd;margin:2em;line-height:1.4}\n"
                "a{color:#ff9a62;text-decoration:none}a:visited{color:#e8b08c}a:hover,a:focus{color:#fff;text-decoration:underline}\n"
                "h2{margin-top:2em;border-bottom:1px solid #333;padding-bottom:.2em}\n"
                ".ok{color:#5fd068}.failed{color:#ff6b60}small{font-weight:normal}\n"
                "ol li{margin:.2em 0}\n"
                ".shots{display:flex;flex-wrap:wrap;gap:1em}\n"
                "figure{margin:0}figure img{width:480px;max-width:100%;border:1px solid #444;display:block;cursor:zoom-in}\n"
                "figure a:hover img,figure a:focus img{border-color:#ff9a62}\n"
                "figcaption{color:#aaa;margin-top:.3em}\n"
                ".large{display:none;position:fixed;inset:0;background:rgba(0,0,0,.92);z-index:1;"
                "flex-direction:column;align-items:center;justify-content:center}\n"
                ".large:target{display:flex}.large img{max-width:96vw;max-height:88vh;border:1px solid #555;cursor:zoom-out}\n"
                ".large,.large:hover,.large:focus{text-decoration:none}.large span{color:#ddd;margin-top:.6em}\n"
                "</style></head><body>\n";
        html << "<h1>The player's road: " << (ok ? "<span class=\"ok\">every step seen</span>" : "<span class=\"failed\">stopped</span>")
             << "</h1>\n<p>JOVClient ended with " << (code < 0 ? std::string("(still running: ended by the demo)") : std::to_string(code))
             << ". A picture opens large on a click.</p>\n<ol>\n";
        // The list's links and the headings below both build their anchor with Slug from the
        // step's name, so the two have to change together.
        for (const StepResult& step : m_steps)
            html << "<li><a href=\"#" << Slug(step.name) << "\">" << Html(step.name) << "</a> "
                 << (step.seen ? "<span class=\"ok\">seen</span>" : "<span class=\"failed\">not seen</span>") << ", "
                 << static_cast<long>(step.ms) << " ms</li>\n";
        html << "</ol>\n";
        int picture = 0;
        for (const StepResult& step : m_steps) {
            html << "<h2 id=\"" << Slug(step.name) << "\">" << Html(step.name) << " <small class=\""
                 << (step.seen ? "ok\">seen" : "failed\">not seen") << " (" << static_cast<long>(step.ms)
                 << " ms)</small></h2>\n";
            if (!step.error.empty()) html << "<p class=\"failed\">" << Html(step.error) << "</p>\n";
            html << "<div class=\"shots\">\n";
            for (const Shot& shot : step.shots) {
                // Counted across the whole report, so each large view has its own anchor. No step
                // name may have a slug of this form, such as picture-1, or the two anchors would
                // clash.
                const std::string large = "picture-" + std::to_string(++picture);
                // Each picture is written twice: small, as a link to the large view's anchor, and
                // large, in a link that the style sheet hides until its anchor is the page's
                // target. The large one links back to its step's heading, so opening and closing
                // by click needs no script.
                html << "<figure><a href=\"#" << large << "\"><img src=\"" << Html(shot.file) << "\" alt=\""
                     << Html(shot.caption) << "\"></a><figcaption>" << Html(shot.caption) << "</figcaption></figure>\n"
                     << "<a class=\"large\" id=\"" << large << "\" href=\"#" << Slug(step.name) << "\"><img src=\""
                     << Html(shot.file) << "\" alt=\"" << Html(shot.caption) << "\"><span>" << Html(shot.caption)
                     << "</span></a>\n";
            }
            html << "</div>\n";
        }
        // Escape follows the open picture's own link back to its step. The check for #picture-
        // leaves the key alone while no picture is open.
        html << "<script>document.addEventListener('keydown',function(e){"
                "if(e.key==='Escape'&&location.hash.indexOf('#picture-')===0){"
                "var open=document.querySelector(location.hash);if(open)location.hash=open.getAttribute('href');}});"
                "</script>\n</body></html>\n";
    }

    // Prints the record to the terminal. The total adds up the steps' own times, so setting up,
    // closing pictures and waiting for the client to exit are not in it.
    void Summary(bool ok) {
        std::printf("\nSummary (%s):\n", ok ? "every step seen" : "stopped early");
        double total = 0;
        for (const StepResult& step : m_steps) {
            std::printf("  %-72s %8.0f ms %s\n", step.name.c_str(), step.ms, step.seen ? "" : "NOT SEEN");
            total += step.ms;
        }
        std::printf("  %-72s %8.0f ms\n", "total", total);
        std::printf("Screenshots: %s/shots/  report: %s/index.html\n", m_out.c_str(), m_out.c_str());
        std::fflush(stdout);
    }

    std::string m_out;
    Clock::time_point m_start;
    XScreen m_screen;
    XTestInput m_input;
    // Not owned; null until Run has built its road.
    PlayerRoad* m_road = nullptr;
    // Set by Note during a step; Step uses it and clears it.
    std::string m_note;
    std::vector<StepResult> m_steps;
    int m_shotCount = 0;
    // The quarter last reported, -1 before the first report so that even 0 percent prints a line.
    int m_lastQuarter = -1;
    bool m_progressOpen = false;
};

// Gives the exit code 2, which main and Run also use when the demo cannot begin; 1 means that it
// began and failed.
int Usage() {
    std::fprintf(stderr, "usage: JovDemo --program DIR --out DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program, out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without a value fails the index check and ends in the usage text, as an
        // unknown argument does. If an option is repeated, the last value counts.
        if (arg == "--program" && i + 1 < argc) program = argv[++i];
        else if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else return Usage();
    }
    if (program.empty() || out.empty()) return Usage();
    std::error_code ec;
    // Made absolute because paths built from it go to the client in its environment, where they
    // must not depend on the working directory.
    out = fs::absolute(out, ec).string();
    program = fs::absolute(program, ec).string();
    // Checked before Run, so a wrong program folder ends the demo while the results of an earlier
    // run are still in place.
    if (!fs::exists(program + "/JOVClient")) {
        std::fprintf(stderr, "JovDemo: no JOVClient in %s\n", program.c_str());
        return 2;
    }
    // Catching here also makes sure that the stack unwinds and Run's client and servers are
    // destroyed; an exception nobody catches may end the process without that. The report is not
    // written in this case.
    try {
        return Demo(out).Run(program);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "JovDemo: %s\n", e.what());
        return 1;
    }
}
