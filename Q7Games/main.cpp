// JOVClient's entry: every process started from this executable (the client
// and the browser engine's sub-processes) runs through CProcessApp.
#include "App/CCommandParam.h"
#include "App/CProcessApp.h"
#include "App/CStartCheck.h"
#include "App/CUpdateRecovery.h"
#include "windows.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    // The updater's trial of a new version: loaded, and nothing else.
    if (CStartCheck::IsCheckLine(commandLine != nullptr ? commandLine : L"")) {
        return CStartCheck::Run(CUpdateRecovery::OwnFolder());
    }
    // Before anything of the suite runs: a folder an update left half done
    // is made whole first.
    if (CUpdateRecovery::Run(CUpdateRecovery::OwnFolder(), commandLine != nullptr ? commandLine : L"") !=
        CUpdateRecovery::Outcome::Nothing) {
        return 0;
    }
    CCommandParam param(commandLine != nullptr ? commandLine : L"");
    CProcessApp app(instance, 1);
    return app.RunApp(&param);
}
