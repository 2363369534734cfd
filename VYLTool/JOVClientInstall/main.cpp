// JOVClientInstall: the installer of the suite.
#include "InstallApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return jovinstall::RunApp(instance); }
