// The operator stand-in as a program, so the client can be run by hand
// against loopback sites.
//
//   JovOperatorStandIn [--port N] [--settings-folder DIR]
//
// --port N             port on 127.0.0.1 (default 18640, where the built-in
//                      site settings point; 0: a free port)
// --settings-folder D  folder whose "JOVCSuite.settings" gives the signing
//                      secret (the client's program folder); without it the
//                      built-in secret is used
//
// Prints its base address on one line, then serves until SIGINT or SIGTERM.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "OperatorStandIn.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: JovOperatorStandIn [--port N] [--settings-folder DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 18640;
    std::string settingsFolder;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 0 || value > 65535) return Usage();
            port = static_cast<int>(value);
        } else if (arg == "--settings-folder" && i + 1 < argc) {
            settingsFolder = argv[++i];
        } else {
            return Usage();
        }
    }
    if (!settingsFolder.empty()) {
        CSettings::ReloadForTesting(CCharacterConversion::GetUnicodeFromeUtf8(settingsFolder));
    }

    // Block the stop signals before any thread starts, so every thread
    // inherits the mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    jov::testing::OperatorStandIn standIn(CSettings::Get("SignSecret"));
    try {
        standIn.Start(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "JovOperatorStandIn: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", standIn.BaseAddress().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    standIn.Stop();
    return 0;
}
