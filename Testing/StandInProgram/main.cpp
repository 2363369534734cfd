// The operator stand-in as a program, so the client can be run by hand
// against loopback sites.
//
//   JovOperatorStandIn [--port N] [--log-port N] [--settings-folder DIR] [--seed-login]
//                      [--sample-game PROGRAM]
//
// --port N             port on 127.0.0.1 (default 18640, where the built-in
//                      site settings point; 0: a free port)
// --log-port N         also a log server on 127.0.0.1 port N (the one the
//                      program folder's "JOVCConfig.fig" names), which takes
//                      and drops what the client sends
// --settings-folder D  folder whose "JOVCSuite.settings" gives the signing
//                      secret (the client's program folder); without it the
//                      built-in secret is used
// --seed-login         before serving, leaves the settings folder as a login
//                      of the first test account with "Keep me logged in"
//                      would (its settings, its encrypted token,
//                      "LastLoginUser"), so the client logs in by itself
// --sample-game P      serves the sample game program P as the package of
//                      the catalogue's game 1042 (a zip with its manifest on
//                      a package server of its own on 127.0.0.1), so the
//                      client can install and start it
//
// Prints its base address on one line, then serves until SIGINT or SIGTERM.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "FileOps.h"
#include "LogServerSink.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "PackageServer.h"
#include "SamplePackage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: JovOperatorStandIn [--port N] [--log-port N] [--settings-folder DIR] [--seed-login]"
                 " [--sample-game PROGRAM]\n");
    return 2;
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
        } else {
            return Usage();
        }
    }
    if (seedLogin && settingsFolder.empty()) return Usage();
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    jov::testing::OperatorStandIn standIn(CSettings::Get("SignSecret"));
    standIn.SetRecording(false);  // it serves a whole session; nobody reads the record
    try {
        standIn.Start(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "JovOperatorStandIn: %s\n", e.what());
        return 1;
    }
    // The log server's records are not needed here: the client's log
    // channel only has to find a server. Without it the run goes on (the
    // client logs that it cannot connect).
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
            logServer.reset();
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
    std::printf("%s\n", standIn.BaseAddress().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    if (logServer) logServer->Stop();
    standIn.Stop();
    return 0;
}
