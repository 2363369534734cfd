// The operator stand-in as a program, so the client can be run by hand
// against loopback sites.
//
//   JovOperatorStandIn [--port N] [--log-port N] [--settings-folder DIR] [--seed-login]
//                      [--point-sites] [--sample-game PROGRAM] [--run-id TEXT] [--say-stages]
//
// --port N             port on 127.0.0.1 (default 18640, where the built-in
//                      site settings point; 0: a free port)
// --log-port N         also a log server on 127.0.0.1 port N (the one the
//                      program folder's "JOVCConfig.fig" names), which takes
//                      and drops what the client sends; when it cannot
//                      listen there, the stand-in ends as for its own port
// --settings-folder D  folder whose "JOVCSuite.settings" gives the signing
//                      secret (the client's program folder); without it the
//                      built-in secret is used
// --seed-login         before serving, leaves the settings folder as a login
//                      of the first test account with "Keep me logged in"
//                      would (its settings, its encrypted token,
//                      "LastLoginUser"), so the client logs in by itself
// --point-sites        while it serves, the settings folder's
//                      "JOVCSuite.settings" points the client's sites here:
//                      a marked block at the file's end (kept there
//                      between two "# >>> JovOperatorStandIn" and
//                      "# <<< JovOperatorStandIn" lines; the user's own
//                      lines stay as they are) sets every site and page
//                      address whose built-in value names 127.0.0.1:18640 to
//                      this stand-in's port. On the built-in port no block
//                      is needed: an old one is removed, and so is the file
//                      when it held nothing else. Removed again when it stops.
// --sample-game P      serves the sample game program P as the package of
//                      the catalogue's game 1042 (a zip with its manifest on
//                      a package server of its own on 127.0.0.1), so the
//                      client can install and start it
// --run-id TEXT        answers "GET /standin/run-id" with TEXT, so whoever
//                      started it can tell it is this stand-in that answers
//                      on the port, not some other program
// --say-stages         prints a line on standard output for each request
//                      that shows how far the client got: "logged in as
//                      <account>" for a login, registration or token check it
//                      answered with success, "client page asked for" when the
//                      main window's page was served
//
// Prints its base address on one line (once it listens and the settings
// folder points here), then serves until SIGINT, SIGTERM or SIGHUP.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LogServerSink.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "SamplePackage.h"
#include "SettingsBlock.h"
#include "SettingsDefaults.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: JovOperatorStandIn [--port N] [--log-port N] [--settings-folder DIR] [--seed-login]"
                 " [--point-sites] [--sample-game PROGRAM] [--run-id TEXT] [--say-stages]\n");
    return 2;
}

constexpr const char* kBlockName = "JovOperatorStandIn";

// The settings that point the client at `standIn`, as "key=value" lines:
// its own sites, and every other built-in address on the built-in sites'
// loopback port (the main window's pages, the game sites...). Only those
// that differ from the built-in values: on the built-in port, none.
std::vector<std::string> SiteLines(const jov::testing::OperatorStandIn& standIn) {
    const std::string builtInRoot = "http://127.0.0.1:18640";
    const std::string root = "http://127.0.0.1:" + std::to_string(standIn.Port());
    std::map<std::string, std::string> builtIn;
    for (const auto& entry : JOVSettingsDefaults::kEntries) builtIn[entry.key] = entry.value;

    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& [key, value] : standIn.ClientSettings()) {
        if (key != "SignSecret") wanted.emplace_back(key, value);
    }
    for (const auto& [key, value] : builtIn) {
        const bool onBuiltInRoot = value.compare(0, builtInRoot.size(), builtInRoot) == 0 &&
                                   (value.size() == builtInRoot.size() || value[builtInRoot.size()] == '/' ||
                                    value[builtInRoot.size()] == '?');
        bool known = false;
        for (const auto& named : wanted) known = known || named.first == key;
        if (onBuiltInRoot && !known) wanted.emplace_back(key, root + value.substr(builtInRoot.size()));
    }
    std::vector<std::string> lines;
    for (const auto& [key, value] : wanted) {
        if (builtIn[key] != value) lines.push_back(key + "=" + value);
    }
    return lines;
}

// One line on standard output, whole, whichever server thread says it.
void Say(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// How far the client got, from the requests it made.
void SayStage(const jov::testing::StandInRequest& request) {
    if (request.route == "/client/login.action" || request.route == "/client/verifyToken.action" ||
        request.route == "/client/register.action") {
        const nlohmann::json answer = nlohmann::json::parse(request.answer, nullptr, false);
        if (answer.is_object() && answer.value("code", 0) == 200 && answer.contains("data") &&
            answer["data"].is_object() && answer["data"].value("username", std::string()) != "") {
            Say("logged in as " + answer["data"]["username"].get<std::string>());
        }
        return;
    }
    bool clientPage = request.path == "/client/index.action";
    if (request.path == "/") {
        for (const auto& [name, value] : request.query) clientPage = clientPage || (name == "ct" && value == "client");
    }
    if (clientPage && request.status == 200) Say("client page asked for");
}

}  // namespace

// A port number 0 to 65535, or -1.
int PortOf(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) return -1;
    return static_cast<int>(value);
}

int main(int argc, char** argv) {
    int port = 18640;
    int logPort = -1;
    std::string settingsFolder;
    bool seedLogin = false;
    bool pointSites = false;
    bool sayStages = false;
    std::string runId;
    std::string sampleGame;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = PortOf(argv[++i]);
            if (port < 0) return Usage();
        } else if (arg == "--log-port" && i + 1 < argc) {
            logPort = PortOf(argv[++i]);
            if (logPort <= 0) return Usage();
        } else if (arg == "--settings-folder" && i + 1 < argc) {
            settingsFolder = argv[++i];
        } else if (arg == "--sample-game" && i + 1 < argc) {
            sampleGame = argv[++i];
        } else if (arg == "--seed-login") {
            seedLogin = true;
        } else if (arg == "--point-sites") {
            pointSites = true;
        } else if (arg == "--say-stages") {
            sayStages = true;
        } else if (arg == "--run-id" && i + 1 < argc) {
            runId = argv[++i];
        } else {
            return Usage();
        }
    }
    if ((seedLogin || pointSites) && settingsFolder.empty()) return Usage();
    if (!settingsFolder.empty()) {
        FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(settingsFolder));
    }
    if (seedLogin) {
        const jov::testing::StandInAccount& account = jov::testing::OperatorStandIn::BuiltInAccounts().front();
        if (!jov::testing::SeedRememberedLogin(settingsFolder, account)) {
            std::fprintf(stderr, "JovOperatorStandIn: cannot seed the login of %s in %s\n", account.account.c_str(),
                         settingsFolder.c_str());
            return 1;
        }
    }

    // Block the stop signals before any thread starts, so every thread
    // inherits the mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    jov::testing::OperatorStandIn standIn(CSettings::Get("SignSecret"));
    standIn.SetRecording(false);  // it serves a whole session; nobody reads the record
    if (!runId.empty()) {
        standIn.SetRoute("GET", "/standin/run-id", false,
                         [runId](const jov::testing::StandInRequest&, httplib::Response& response) {
                             response.status = 200;
                             response.set_content(runId, "text/plain");
                         });
    }
    if (sayStages) standIn.SetAnswerWatcher(&SayStage);
    try {
        standIn.Start(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "JovOperatorStandIn: %s\n", e.what());
        return 1;
    }
    // The log server's records are not needed here: the client's log
    // channel only has to find a server. But a port held by another program
    // would get the client's operation-log records: then nothing serves.
    std::unique_ptr<jov::testing::LogServerSink> logServer;
    if (logPort > 0) {
        jov::testing::LogServerSink::Options options;
        options.port = static_cast<unsigned short>(logPort);
        options.record = false;
        logServer = std::make_unique<jov::testing::LogServerSink>(options);
        try {
            logServer->Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "JovOperatorStandIn: no log server on port %d: %s\n", logPort, e.what());
            standIn.Stop();
            return 1;
        }
    }
    // The sample game's package, on a package server of its own.
    std::unique_ptr<PackageServer> packages;
    if (!sampleGame.empty()) {
        try {
            const std::string scratch = settingsFolder.empty() ? std::string("/tmp") : settingsFolder;
            packages = std::make_unique<PackageServer>();
            jov::testing::AddSampleGamePackage(*packages, jov::testing::MakeSampleGamePackage(sampleGame, scratch));
            packages->Start();
            jov::testing::PointSampleGameAt(standIn, *packages);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "JovOperatorStandIn: the sample game is not served: %s\n", e.what());
            packages.reset();
        }
    }
    // The client reads its settings once, at its start: they point here
    // before anyone learns the address.
    const std::string settingsFile = settingsFolder + "/" + CSettings::kFileName;
    if (pointSites) {
        const std::string note = "the client's sites on the stand-in at " + standIn.BaseAddress() +
                                 " (written while it runs and removed when it stops; put lines of your own"
                                 " outside this block)";
        try {
            jov::testing::KeepSettingsBlock(settingsFile, kBlockName, note, SiteLines(standIn));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "JovOperatorStandIn: cannot point the client's sites here: %s\n", e.what());
            return 1;
        }
    }
    Say(standIn.BaseAddress());

    int received = 0;
    sigwait(&stopSignals, &received);
    if (pointSites) {
        try {
            jov::testing::KeepSettingsBlock(settingsFile, kBlockName, "", {});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "JovOperatorStandIn: %s\n", e.what());
        }
    }
    if (logServer) logServer->Stop();
    standIn.Stop();
    return 0;
}
