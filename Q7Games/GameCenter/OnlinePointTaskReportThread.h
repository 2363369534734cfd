// The user has played a client game long enough for the online-time point
// task (the game bridge's 1181, once per connection): an unsigned GET of
// "?ct=pointTask&ac=onlineTask" with "game_id" and the login cookies.
// Fire-and-forget: the outcome is only logged (debug on success, warning with
// the reply otherwise). Game ids of 0 or below send nothing.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

class OnlinePointTaskReportThread : public CGameCenterRequest {
public:
    static constexpr size_t kReplyLimit = 2047;

    OnlinePointTaskReportThread(int gameId, CFacadeBase* registry, HWND owner);
    ~OnlinePointTaskReportThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    int m_gameId;
};
