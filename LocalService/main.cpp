// JOVService: the local launch service (no window).
#include "LocalLaunchService.h"
#include "windows.h"

#include <string>
#include <vector>

int main() {
    int count = 0;
    std::vector<std::wstring> args;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // The strings are copied before LocalFree, because CommandLineToArgvW keeps the pointers
        // and their text in one single block.
        args.assign(argv, argv + count);
        LocalFree(argv);
    }
    return jov::localservice::RunLocalService(args);
}
