// Pre-registers the logged-in user for a game that is not out yet: a GET of
// the platform site's "activity/?ct=activity&ac=pre_register" with "gameid"
// and "sign" (signed over exactly "ac", "ct" and "gameid"; no "clientId"),
// with the login cookies. A reply that is JSON is posted whole to the owner
// as 1174 (wParam = the game id, lParam = a new std::string the receiver
// frees on every path); deciding between success and refusal is the
// receiver's. Nothing is posted without usable cookies, for a game id that
// is not plain digits, or for an empty or unparsable reply.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class CPreRegisterThread : public CGameCenterRequest {
public:
    static constexpr UINT kReplyMessage = 1174;
    static constexpr size_t kReplyLimit = 2047;

    CPreRegisterThread(CFacadeBase* registry, HWND owner, const std::wstring& gameId);
    ~CPreRegisterThread() override;

    // The platform site's root followed by "activity/?ct=activity&ac=pre_register".
    static std::wstring PreRegisterAddress();

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    std::wstring m_strGameId;
};
