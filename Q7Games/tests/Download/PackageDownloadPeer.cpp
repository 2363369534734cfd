// A package download in a process of its own, for tests that kill it:
//   PackageDownloadPeer <program folder> <game id> <game name> <list address> <install root> [default-limits]
// (default-limits: progress and record at their usual pace; otherwise at
// every step)
// Prints "bytes <n>" once data has reached the file, then "done 1" or
// "done 0" when the download ends.
#include "CCharacterConversion.h"
#include "FileOps.h"
#include "GameCenter/Q7FileDownloader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "default-limits")) {
        std::fprintf(stderr, "usage: %s folder id name list root\n", argv[0]);
        return 2;
    }
    FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeAnsi(argv[1]));
    GameInfo info;
    info.game_id = std::atoi(argv[2]);
    info.game_name = argv[3];
    info.url = argv[4];
    info.url_type = Q7_GAME_URL_FILE_LIST;
    info.version = "1.0";
    info.version_code = 1;
    info.user_select_path = argv[5];
    Q7FileDownloader downloader(info, nullptr);
    if (argc == 6) {
        Q7FileDownloader::Limits limits;
        limits.progressInterval = std::chrono::milliseconds(0);
        limits.recordInterval = std::chrono::milliseconds(0);
        downloader.SetLimits(limits);
    }
    bool told = false;
    downloader.SetProgressCallback([&told](const Q7DownProgressModel& m) {
        if (told || m.doneBytes <= 0) return;
        told = true;
        std::printf("bytes %lld\n", static_cast<long long>(m.doneBytes));
        std::fflush(stdout);
    });
    const bool ok = downloader.StartDownload();
    std::printf("done %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
