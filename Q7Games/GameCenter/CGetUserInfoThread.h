// The logged-in user's account information ("?ct=user&ac=getInfo"): a POST of
// the login's "auth" text (no signature, no cookies). A reply with "state"
// true is stored as the games facade's user information, its "name" and
// "client_userimg" become the login cookie members "q7_name" and
// "q7_user_img", and the owner gets 1136 (greet the user, fetch the head
// picture) and then 1185 (hand the cookies to the browser again). Any other
// reply changes nothing and posts nothing.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class CGetUserInfoThread : public CGameCenterRequest {
public:
    static constexpr UINT kUserInfoMessage = 1136;
    static constexpr UINT kCookieMessage = 1185;
    static constexpr size_t kReplyLimit = 10239;

    CGetUserInfoThread(CFacadeBase* registry, const std::wstring& address, const std::wstring& auth, HWND owner);
    ~CGetUserInfoThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    std::wstring m_strAuth;
};
