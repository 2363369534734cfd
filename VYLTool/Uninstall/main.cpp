// Uninstall: removes the client from the machine.
#include "UninstallApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return jovuninstall::RunApp(instance); }
