// One step of a client game's life reported to the web API for the logged-in
// user ("?ct=exeGame&ac=gameReport"), fire-and-forget:
//
//   (new EventReportThread(registry, {"1001", "3", "game_open"}, mainWindow))->Start(true);
//
// Signed POST, with the login cookies, of "action", "clientId",
// "client_version" (the installed client version), "gameId", "game_version",
// "operatetime" (Unix seconds) and "uid", then "sign". The reply is only
// logged. Without usable login cookies nothing is sent; failures end the
// report silently (nothing is posted, nothing repeated).
//
// Not to be confused with CEventReportThread, the client's own use events
// on the account site.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

// One report: all decimal texts but the action.
struct GameEventReport {
    std::string gameId;
    std::string gameVersion;  // the game's version code; "-1" for a game without a record
    std::string action;       // one of the actions below
};

class EventReportThread : public CGameCenterRequest {
public:
    static constexpr size_t kReplyLimit = 102399;

    // The seven actions.
    static constexpr const char* kLoginInit = "game_login_init";
    static constexpr const char* kLogin = "game_login";
    static constexpr const char* kOpen = "game_open";
    static constexpr const char* kDownload = "game_download";
    static constexpr const char* kUpgrade = "game_upgrade";
    static constexpr const char* kInstall = "game_install";
    static constexpr const char* kUninstall = "game_uninstall";

    // `owner` is kept, never told.
    EventReportThread(CFacadeBase* registry, GameEventReport report, HWND owner);
    ~EventReportThread() override;

    // Creates and starts one report of `action` for a game.
    static void Send(CFacadeBase* registry, HWND owner, int gameId, int gameVersion, const char* action);

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    GameEventReport m_report;
};
