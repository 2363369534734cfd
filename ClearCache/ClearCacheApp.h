// The cache cleaner's run (JOVClearCache "Q7gamesClient"): it clears the
// cache folders once their clients have ended (CCacheCleaner), tells the
// player in a message box what could not be cleared and why, and starts the
// client again, which the player's "Clear Cache" had closed, once that one
// has ended.
//
// Exit codes: 0 when every cache folder was cleared, 1 when one was left,
// 2 for an unknown argument (then nothing is cleared, nothing started).
#pragma once

#include "windows.h"

#include <functional>
#include <string>

namespace jovclearcache {

// The setup programs' languages and images: "ZIPRES" 142 of the program.
constexpr int kLanguageZipResource = 142;

// Clears the cache folders of `programFolder` (waiting for their clients at
// most `waitMs`), gives `tell` the player's text when something was left,
// and starts the program folder's client once the client that closed for
// the clearing has ended (within the same `waitMs`); the exit code.
int ClearAndRestart(const std::wstring& programFolder, DWORD waitMs,
                    const std::function<void(const std::wstring& text)>& tell);

// The whole program; its exit code.
int RunApp(HINSTANCE instance, const std::wstring& commandLine);

}  // namespace jovclearcache
