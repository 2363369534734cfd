// The login facade (registry id 1): the client's one store of who is logged
// in, the modal login window that fills it at start-up, the reply slot the
// web-API workers of the other libraries hand their replies through, and the
// records of the accounts logged in through the alternate-account window.
//
// The registry builds it with itself, calls Initialize, later Release, then
// deletes it. Everything runs on the UI thread except SetHttpResponse,
// GetHttpResponse and the cookie edits, which take the reply lock, and the
// account list, which has a lock of its own (no operation takes both).
//
// The login requests of this library do not go through the reply slot: each
// hands its own reply to its window with its message (CLoginReplyBox), so
// two requests out at once never read each other's reply.
#pragma once

#include "LoginExport.h"

#include "CCriticalSection.h"
#include "CObserverBase.h"
#include "CResponseParams.h"

#include "windows.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CFacadeBase;
class CLoginWindow;
class CPacket;
class CUserSmallNumberWindow;

class LOGIN_API CLoginFacade : public CObserverBase {
public:
    // The log-channel server this facade listens to; nothing ever starts it.
    static constexpr int kObservedServerId = 1;

    explicit CLoginFacade(CFacadeBase* registry);
    // Frees the login window; the account records are freed by Release.
    ~CLoginFacade() override;
    CLoginFacade(const CLoginFacade&) = delete;
    CLoginFacade& operator=(const CLoginFacade&) = delete;

    // 1 without a registry; 0 when the registry has no network manager
    // (id 0); otherwise attaches this facade to server id 1 and gives 1.
    int Initialize();
    // Detaches from server id 1 and deletes every alternate-account record.
    void Release();
    // Packets of server id 1 are of no interest to the login.
    void Process(CPacket* packet) override;

    // Shows the modal login window (created on the first call, kept for the
    // facade's life) without a parent and returns when it closes; the
    // caller then reads GetLoginResult.
    void CreateLoginWindow(bool autoLogin);
    // Closes an open login window with result 1; the login result stays.
    void CloseLoginWindow();
    // The login window's handle while it is open, else null.
    HWND GetLoginWindowHandle() const;

    // Stores a login from a login reply's record (copied, not taken over):
    // the result flag, who logged in, the cookie text (the reply's cookies
    // with "lg" = the current language and "jov_token" = the token) and
    // the login time.
    void SetLoginSuccessResult(bool result, _RESULTDATA* data);
    // A failed login: the result becomes false (whatever `result` says) and
    // the failure's text and codes are kept.
    void SetLoginFailResult(bool result, const wchar_t* message, int code, int showCode);
    bool GetLoginResult();
    bool GetLoginResult(bool& result, std::wstring& message, int& code, int& showCode);

    // Copies of what the last successful login stored; empty before one.
    std::wstring GetUserNameW();
    std::wstring GetLoginId();
    std::wstring GetUserLoginCookie();
    std::wstring GetUserHeadImg();
    std::wstring GetUId();
    std::wstring GetToken();
    std::wstring GetAuth();
    std::wstring GetLoginTime();
    int32_t GetPlatformLevel();
    std::string GetVipName();
    // The main window's level request: the level and the VIP name.
    void SetLevelInfo(int32_t level, const std::string& vipName);

    // Seconds since 1970-01-01 UTC as decimal digits.
    static std::wstring GetUnixTimeStamp();

    // The reply slot of the other libraries' web-API workers: a worker
    // stores its reply, then posts to its window, whose handler reads a
    // copy. Both take the reply lock.
    void SetHttpResponse(CResponseParams* response);
    CResponseParams GetHttpResponse();

    // Sets the cookie member `key` to the text `value` (a JSON string even
    // when it looks like a number) and returns the new cookie text. An empty
    // cookie text becomes "{}" first; an empty key changes nothing else; a
    // cookie text that is not a JSON object is left as it is.
    std::wstring UpdateCookieValue(const std::wstring& key, const std::wstring& value);

    // The game to open once logged in; empty until set.
    void SetToExeGameId(std::shared_ptr<int32_t> gameId);
    std::shared_ptr<int32_t> GetToExeGameId();

    // The alternate-account window for `gameUrl`, modal over `parent`;
    // nothing while one is open.
    void CreateSmallNumberLoginWindow(const wchar_t* gameUrl, HWND parent);
    // Forgets the alternate-account window.
    void CloseSmallNumberLoginWindow();

    // Alternate-account records (under the account lock; user names compare
    // exactly). AddAccountData takes the record over.
    void AddAccountData(_RESULTDATA* data);
    // The first record with that user name, or null; it stays the facade's.
    _RESULTDATA* FindAccountData(const wchar_t* userName);
    // True when a record with that user name lists `gameUrl`.
    bool FindAccountUrl(const wchar_t* userName, const wchar_t* gameUrl);
    // Removes every entry equal to `gameUrl` from the game list of every
    // record with that user name.
    void CloseSmallGameTab(const wchar_t* userName, const wchar_t* gameUrl);
    // Deletes the first record with that user name.
    void DeleteAccountData(const wchar_t* userName);

private:
    // `cookie` with the member "lg" set to the current language's code;
    // unchanged when it is not a JSON object (an empty text stays empty).
    std::wstring ModifyCookie(const std::wstring& cookie);

    CFacadeBase* m_pRegistry;
    bool m_bLoginResult = false;
    std::wstring m_strName;
    std::wstring m_strLoginId;
    std::wstring m_strCookie;
    std::wstring m_strHeadImg;
    std::wstring m_strUId;
    std::wstring m_strToken;
    std::wstring m_strAuth;
    std::wstring m_strFailMsg;
    std::wstring m_strLoginTime;
    int32_t m_nPlatformLevel = 0;
    std::string m_strVipName;
    int m_nFailCode = 0;
    int m_nFailShowCode = 0;
    // Guards the reply slot and the cookie text.
    CCriticalSection m_replyLock;
    CResponseParams m_response;
    std::unique_ptr<CLoginWindow> m_pLoginWindow;
    CUserSmallNumberWindow* m_pSmallNumberWindow = nullptr;
    CCriticalSection m_accountLock;
    std::list<_RESULTDATA*> m_accounts;
    std::shared_ptr<int32_t> m_pToExeGameId;
};
