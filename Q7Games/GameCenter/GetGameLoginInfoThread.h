// Asks the web API whether and how the logged-in user may play a client game
// now ("?ct=exeGame&ac=play", signed POST of "clientId", "gameId", "userId"
// with the login cookies), before the main window starts the game.
//
//   (new GetGameLoginInfoThread(registry, L"1001", mainWindow))->Start(true);
//
// A usable answer is stored as the game's login model in the game manager
// (its login parameter is what the game gets at its first bridge message)
// and announced with 1166 (wParam = the game id); the window then starts the
// game, or says why not. A reply with "state" true and no "data" keeps the
// model the game already had.
//
// Anything else - no usable login cookie, a transport failure, a hang cut
// off by the time-out, an empty, oversized or unparsable reply, a reply
// without "state" or with "state" false, members of the wrong type - stores
// nothing and posts 1137 with wParam = the game id, so that the window shows
// an error and lets the user try again. A refusal is never read as "taken
// down": only an explicit "gameStatus" 3 in a true answer says that.
//
// The reply carries the game's login data: it is never printed or logged.
#pragma once

#include "GameCenter/CGameCenterRequest.h"
#include "GameRecords.h"

#include <cstdint>
#include <string>

class GetGameLoginInfoThread : public CGameCenterRequest {
public:
    static constexpr UINT kReadyMessage = 1166;
    static constexpr UINT kFailedMessage = 1137;
    static constexpr size_t kReplyLimit = 102399;

    GetGameLoginInfoThread(CFacadeBase* registry, const std::wstring& gameId, HWND owner);
    ~GetGameLoginInfoThread() override;

    // How a reply reads.
    enum class Outcome {
        Ready,      // `model` is filled: store it, then post 1166
        KeepModel,  // "state" true without "data": post 1166, store nothing
        Failed,     // post 1137, store nothing
    };
    // Reads a reply for `gameId` into `model` (game id, statuses, the login
    // parameter as compact JSON followed by "\n" or empty, version code -1
    // when not given, version and url).
    static Outcome Analyse(int32_t gameId, const std::string& reply, GameLoginQ7InfoModel& model);

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;
    void Fail();

    std::wstring m_strGameId;
    int32_t m_gameId = 0;
    bool m_told = false;
};
