// JOVUpdate: the updater that applies a downloaded update package.
#include "UpdateApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    return jovupdate::RunApp(instance, commandLine ? commandLine : L"");
}
