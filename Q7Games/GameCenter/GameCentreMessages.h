// Messages the game-centre workers post to the main window.
#pragma once

#include "windows.h"

namespace GameCentreMessages {
// The pictures of the games in the image map are ready: lParam the game id
// (the single game of a notify-one fetch) or 0 (all of a list).
constexpr UINT kGameImagesReady = WM_USER + 148;  // 1172
}  // namespace GameCentreMessages
