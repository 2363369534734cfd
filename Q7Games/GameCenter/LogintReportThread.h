// The user has logged into a client game's server (the game's bridge action
// "login_report"): a signed POST to "?ct=exeGame&ac=loginReport" with the
// login cookies, of "clientId", "gameId", "serverId", "userId" and "sign".
// Fire-and-forget: the reply is only logged, nothing is posted.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class LogintReportThread : public CGameCenterRequest {
public:
    static constexpr size_t kReplyLimit = 102399;

    // `gameId` in decimal; `serverId` as the game named it ("1" when it named none).
    LogintReportThread(CFacadeBase* registry, const std::string& gameId, const std::string& serverId, HWND owner);
    ~LogintReportThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    std::string m_gameId;
    std::string m_serverId;
};
