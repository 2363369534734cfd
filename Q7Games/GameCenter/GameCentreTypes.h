// The game-centre records the games facade keeps and the main window and
// the game-centre workers exchange (always as copies).
#pragma once

#include <cstdint>
#include <string>

// One game's details as the web API gives them (an element of
// "data.gameInfoList"); texts are UTF-8.
struct GameDetailParams {
    int32_t status = 0;      // 3 never enters the facade's list (taken down)
    std::string gameId;      // decimal digits, as the server spells it ("0123" stays "0123")
    std::string gameName;
    std::string version;     // shown to the user
    int32_t versionCode = 0; // comparable version number
    std::string url;         // the game's page
    std::string icon_b;      // large icon
    std::string icon_s;      // small icon
    std::string back_pic;    // background picture
    std::string long_back_pic;
    std::string icon_shortcut;  // desktop-shortcut icon

    bool operator==(const GameDetailParams&) const = default;
};

// One game's pictures on disk: full local paths, empty when the game has no
// such picture there.
struct GameImageInfo {
    std::string gameId;  // UTF-8, the key of the facade's image map
    std::wstring icon_b;
    std::wstring icon_s;
    std::wstring back_pic;
    std::wstring long_back_pic;
    std::wstring icon_shortcut;

    bool operator==(const GameImageInfo&) const = default;
};
