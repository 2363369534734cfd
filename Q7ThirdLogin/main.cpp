// JOVThirdLogin: the external-account login program (no window).
#include "ThirdLoginProgram.h"
#include "windows.h"

#include <string>
#include <vector>

// Splits the wide command line into owned strings and exits with RunThirdLogin's result.
int main() {
    int count = 0;
    std::vector<std::wstring> args;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        args.assign(argv, argv + count);
        // Frees array and strings together, so the copy comes first.
        LocalFree(argv);
    }
    return jov::thirdlogin::RunThirdLogin(args);
}
