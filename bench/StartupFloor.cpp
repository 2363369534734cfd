// The floor of the start-up benchmark: a process linked like the client
// (the same suite libraries, loaded and relocated at start) that exits at once.
#include "App/CProcessApp.h"
#include "windows.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    // Referenced so the linker keeps the client's code and libraries.
    volatile auto keep = &CProcessApp::RunApp;
    (void)keep;
    return 0;
}
