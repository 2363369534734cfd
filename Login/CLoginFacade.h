// The login facade (registry id 1): the client's one store of who is logged
// in, the modal login window that fills it at start-up, and the records of
// the accounts logged in through the alternate-account window.
//
// The registry builds it with itself, calls Initialize, later Release, then
// deletes it. Everything runs on the UI thread except the reads of the
// cookie text, which take the reply lock, and the account list, which has a
// lock of its own (no operation takes both).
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

    // Stores a successful (or not) login from a login reply's record; the
    // record is copied, not taken over. The cookie text is kept as the reply
    // gave it: the language and token members are added with the login
    // requests, which also set the login time.
    void SetLoginSuccessResult(bool result, _RESULTDATA* data);
    void SetLoginFailResult(bool result, const wchar_t* message, int code, int showCode);
    bool GetLoginResult();
    bool GetLoginResult(bool& result, std::wstring& message, int& code, int& showCode);

    // Copies of what the last successful login stored; empty before one.
    std::wstring GetAuth();
    std::wstring GetLoginId();
    std::wstring GetUserLoginCookie();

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
    // Removes every entry equal to `gameUrl` from the game list of every
    // record with that user name.
    void CloseSmallGameTab(const wchar_t* userName, const wchar_t* gameUrl);

private:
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
    int m_nFailCode = 0;
    int m_nFailShowCode = 0;
    // Guards the cookie text (and, later, the reply slot).
    CCriticalSection m_replyLock;
    std::unique_ptr<CLoginWindow> m_pLoginWindow;
    CUserSmallNumberWindow* m_pSmallNumberWindow = nullptr;
    CCriticalSection m_accountLock;
    std::list<_RESULTDATA*> m_accounts;
    std::shared_ptr<int32_t> m_pToExeGameId;
};
