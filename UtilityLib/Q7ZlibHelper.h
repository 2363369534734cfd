// Unpacks a downloaded game package into the game's folder.
//
// The main window makes one for a game in state 2 (downloaded), sets its
// callbacks and calls StartUnzip on a worker thread. The state goes to 4
// while unpacking and to 5 once the game is recorded as installed; every
// failure the user must see is posted to the window as
// WM_DOWNLOAD_UNZIP_ERROR with the game id.
#pragma once

#include "UtilityExport.h"
#include "windows.h"

#include <cstdint>
#include <functional>
#include <string>

// Posted to the window given to Q7ZlibHelper: unpacking failed. wParam the
// game id, lParam 0.
#define WM_DOWNLOAD_UNZIP_ERROR (WM_USER + 154)

class UTILITY_API Q7ZlibHelper {
public:
    Q7ZlibHelper(int32_t gameId, HWND window);

    // Receives the unpacked share as a ratio from 0 to 1, non-decreasing,
    // on the unpacking thread; the last call is 1 for a complete package.
    void SetProgressCallback(std::function<void(double)> callback);
    // Receives the name of each file as its unpacking starts.
    void SetUnzipFileProgressCallback(std::function<void(std::string)> callback);

    // Unpacks synchronously on the calling thread; returns once the game is
    // recorded as installed, or the failure has been posted.
    void StartUnzip();

private:
    bool UnzipProgressCallback(double ratio);
    void UnzipFileProgressCallback(std::string name);

    int32_t gameId;
    HWND window;
    std::function<void(double)> progressCallback;
    std::function<void(std::string)> fileCallback;
    double lastRatio = 0.0;   // what the progress callback was last given
    bool reported = false;
};
