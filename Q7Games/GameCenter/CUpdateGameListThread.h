// Tells the web API that a client game joined (operation 1) or left
// (operation 0) the user's list of games ("?ct=exeGame&ac=updateUserGameList",
// signed POST of "userId", "gameId", "operation", "clientId" in this order,
// then "sign"). Sent once, never retried; the reply is only logged. Nothing
// is sent for an id that is not plain digits.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class CUpdateGameListThread : public CGameCenterRequest {
public:
    static constexpr size_t kReplyCap = 2047;

    // `address`: empty for the platform site's action address.
    CUpdateGameListThread(CFacadeBase* registry, std::wstring address, HWND owner, std::wstring gameId, int operation);
    ~CUpdateGameListThread() override;

private:
    void Request() override;

    std::wstring m_gameId;
    int m_operation;
};
