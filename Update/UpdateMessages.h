// The window messages of the in-client update. None carries owned data.
#pragma once

#include "WinUser.h"

// Check thread -> owner: the reply is stored in the update facade.
constexpr UINT WM_CHECK_VERSION_FINISH = WM_USER + 111;   // 1135
// Check thread -> owner: the check failed (error, empty reply, time-out).
constexpr UINT WM_CHECK_VERSION_TIMEOUT = WM_USER + 113;  // 1137
// Download thread -> owner. SIZE: wParam = the announced size (0: unknown);
// PROGRESS: wParam = bytes written so far; FINISH: the package is in place;
// FAILED: the download failed or ended incomplete (not after a user stop).
// Sizes travel whole in the 64-bit wParam.
constexpr UINT WM_UPDATE_DOWN_SIZE = WM_USER + 500;       // 1524
constexpr UINT WM_UPDATE_DOWN_PROGRESS = WM_USER + 501;   // 1525
constexpr UINT WM_UPDATE_DOWN_FINISH = WM_USER + 502;     // 1526
constexpr UINT WM_UPDATE_DOWN_FAILED = WM_USER + 503;     // 1527
