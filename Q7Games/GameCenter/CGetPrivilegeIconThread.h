// The account's privilege icons ("?ct=miniClient&ac=myPrivilegeIcon"): a
// POST of the login's "auth" text, without signature or cookies. A non-empty
// reply is stored in the login facade's reply slot (an unparsable one as an
// empty reply) and announced with 1140 to the privilege icon window.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class CGetPrivilegeIconThread : public CGameCenterRequest {
public:
    static constexpr UINT kIconsMessage = 1140;
    static constexpr UINT kTimeoutMessage = 1324;
    static constexpr size_t kReplyLimit = 1023;

    CGetPrivilegeIconThread(CFacadeBase* registry, const std::wstring& auth, const std::wstring& address, HWND owner);
    ~CGetPrivilegeIconThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;
    void TimeoutExit() override;

    std::wstring m_strAuth;
};
