// JOVClearCache: the cache cleaner the client starts (with "Q7gamesClient")
// when the user confirms "Clear Cache" (ClearCacheApp.h).
#include "ClearCacheApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    return jovclearcache::RunApp(instance, commandLine ? commandLine : L"");
}
