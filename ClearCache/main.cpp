// JOVClearCache: the cache cleaner the client starts (with "Q7gamesClient")
// when the user confirms "Clear Cache"; no window. It waits for the clients
// of its program folder to end and clears the browser's cache and page data
// (CCacheCleaner). Exit code 0 when every cache folder was cleared, 1 when
// one was left, 2 for an unknown argument.
#include "CCacheCleaner.h"
#include "CLogger.h"
#include "FileOps.h"
#include "windows.h"

#include <string>
#include <vector>

int main() {
    int count = 0;
    std::vector<std::wstring> args;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        args.assign(argv, argv + count);
        LocalFree(argv);
    }
    if (args.size() != 2 || args[1] != CCacheCleaner::kClientArgument) {
        LOGGER_WARN(CLogger::get("JOVClearCache"), CLogger::getOutPutMsg("unknown arguments: nothing cleared"),
                    "JOVClearCache");
        return 2;
    }
    CCacheCleaner cleaner(FileOps::GetCurrentDir());
    return cleaner.Run() == 0 ? 0 : 1;
}
