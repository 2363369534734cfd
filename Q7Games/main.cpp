// JOVClient's entry: every process started from this executable (the client
// and the browser engine's sub-processes) runs through CProcessApp.
#include "App/CCommandParam.h"
#include "App/CProcessApp.h"
#include "windows.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    CCommandParam param(commandLine != nullptr ? commandLine : L"");
    CProcessApp app(instance, 1);
    return app.RunApp(&param);
}
