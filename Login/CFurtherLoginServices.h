// Three web requests of the login library that no flow of the client starts:
// the check of a stored login ("LoginData") against the platform site, the
// login record for the statistics site, and the verification-code picture.
// Each is created with new, started with Start(true) and deletes itself.
#pragma once

#include "CHttpThreadBase.h"
#include "LoginExport.h"

#include <string>

class CFacadeBase;
struct _RESULTDATA;

// Sends kLocalLoginChecked (1179) with lParam the updated stored login
// (wide text, valid during the call) when the site confirms it.
class LOGIN_API CUserLocalDataLoginThread : public CHttpThreadBase {
public:
    CUserLocalDataLoginThread(const std::wstring& storedLogin, CFacadeBase* registry, HWND owner);

    // The stored login's members, in order; false when it is not JSON.
    static bool ParseLocalLoginData(const std::wstring& storedLogin, _RESULTDATA& data);
    // "name=value;" for each member of the cookies object, in the parser's
    // member order (sorted by name).
    static std::wstring CookieHeader(const std::wstring& cookiesJson);
    // The stored login updated from a confirming reply. It never carries a
    // password: "LoginData" is no place for one.
    static std::wstring UpdateLoginData(const std::wstring& storedLogin, const std::string& reply);

private:
    void Run() override;

    CFacadeBase* m_pRegistry;
    HWND m_hOwner;
    std::wstring m_strStoredLogin;
    std::wstring m_strUrl;
};

// Posts kLoginRecordReply (1164; mode 1: kBindReply, 1152) after storing the
// reply in the login facade; kRequestTimedOut when no answer comes.
class LOGIN_API CLoginLogThread : public CHttpThreadBase {
public:
    CLoginLogThread(CFacadeBase* registry, HWND owner, const std::wstring& userId, const std::wstring& userName,
                    const std::wstring& version, const std::wstring& loginTime, const std::wstring& operateTime);
    void SetMode(int mode) { m_nMode = mode; }

private:
    void Run() override;
    void TimeoutExit() override;

    CFacadeBase* m_pRegistry;
    HWND m_hOwner;
    std::wstring m_strUrl;
    std::wstring m_params[9];
    int m_nMode = 0;
};

// Writes the picture to "Users/<uid>/picture/verifycode.png" and sends
// kVerifyCodeReady (1131) with wParam the session id (wide text, valid
// during the call).
class LOGIN_API CGetVerifyCodeThread : public CHttpThreadBase {
public:
    static constexpr size_t kMaxSessionIdChars = 259;
    static constexpr int kMaxPictureBytes = 10240;

    CGetVerifyCodeThread(CFacadeBase* registry, HWND owner);
    const std::wstring& PicturePath() const { return m_strPicturePath; }

    // The picture bytes of "data": only when `size` is the length of the
    // text, a multiple of four, and the text decodes; empty otherwise.
    static std::string DecodePicture(const std::string& data, long long size);

private:
    void Run() override;

    CFacadeBase* m_pRegistry;
    HWND m_hOwner;
    std::wstring m_strUrl;
    std::wstring m_strPicturePath;
};
