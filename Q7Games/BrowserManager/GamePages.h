// The platform site's game pages: an address that begins (without regard to
// case) with the game-page prefix of the site's main, French or German
// edition opens in a game window, not in a web tab. Each prefix is the
// edition's site address (settings "PlaySite", "PlaySiteFr", "PlaySiteDe")
// followed by "/play/?game=".
#pragma once

#include <string>
#include <vector>

namespace Browser {

// The three prefixes, in the order main, French, German.
std::vector<std::wstring> GamePagePrefixes();
// True when `url` begins with one of them, compared without regard to case.
bool IsGamePageUrl(const std::wstring& url);

}  // namespace Browser
