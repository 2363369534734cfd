// The account's platform level ("?ct=miniClient&ac=getMyLevel"): a POST of
// the login's "auth" text (no signature), with the login cookies when their
// text is usable (without them it is sent all the same). A non-empty reply
// is stored in the login facade's reply slot (an unparsable one as an empty
// reply) and announced with 1141; the owner reads "level" and "vip_name".
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class CGetLevelThread : public CGameCenterRequest {
public:
    static constexpr UINT kLevelMessage = 1141;
    // Posted when a waiting side gives up on the request.
    static constexpr UINT kTimeoutMessage = 1324;
    static constexpr size_t kReplyLimit = 1023;

    CGetLevelThread(CFacadeBase* registry, HWND owner, const std::wstring& auth);
    ~CGetLevelThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;
    void TimeoutExit() override;

    std::wstring m_strAuth;
};
