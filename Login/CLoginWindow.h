// The modal login window the login facade shows at start-up. Three roads
// end in the same success steps (the login stored in the facade, the user's
// settings, "LastLoginUser" in JOVCConfig.fig, the "login" event report, the
// window closed with 1):
// - account and password ("loginbtn", Return in "passwordedit");
// - the remembered user's stored token, checked by itself at start when the
//   user chose "keeplogin" and the window may log in automatically;
// - an account of another platform: "facebookbtn"/"googlebtn" start the
//   external-account program JOVThirdLogin, which hands the login back with
//   WM_COPYDATA; the hand-off's token is checked with the account site
//   before the login counts.
// "registerbtn" opens the register window, whose new account logs in.
//
// Every request hands its own reply back with its message (CLoginReplyBox);
// a reply that is not the one the window waits for is dropped, so a late
// token check never logs in over the user's own login. While a password
// request is out, "loginbtn" is disabled and Return does nothing; every
// request ends in a reply or kRequestTimedOut, so the button always comes
// back. Closing the window without a login leaves the login result false.
#pragma once

#include "CLoginReplyBox.h"
#include "LoginExport.h"

#include <UIlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFacadeBase;
class CResponseParams;
struct _RESULTDATA;

class LOGIN_API CLoginWindow : public DuiLib::WindowImplBase {
public:
    CLoginWindow(CFacadeBase* registry, bool autoLogin);
    ~CLoginWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("JOVCLoginWindow"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLLogin\\LoginWindow.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // The facade owns the object: nothing is freed here.
    void OnFinalMessage(HWND hWnd) override;

    // Fills the window from that remembered user's settings (the remembered
    // users' drop-down calls it when the user picks an entry).
    void LoadVYLConfig(const std::wstring& userId);

    // The folder of the remembered users ("Users/" of the program folder,
    // with its trailing "/"), where the settings store keeps them.
    static std::wstring UsersFolder();
    // The sub-folders of UsersFolder(), in the order the file system lists them.
    static std::vector<std::wstring> GetLoginedUserFolders();
    static int GetLoginedUserCount();

    // The stored form of the login token: the Base64 text of its encryption
    // with the suite's local key. False when the result is empty.
    static bool PasswordEncrypt(const std::wstring& plain, std::wstring& cipher);
    static bool PasswordDecode(const std::wstring& cipher, std::wstring& plain);

    // The external-account program the window starts (tests replace it).
    static void SetThirdLoginProgramForTesting(const std::wstring& path);
    // Ends every running copy of the external-account program `program`
    // (empty: "JOVThirdLogin.exe" of the program folder) and starts it with
    // the login type; its process id, 0 when it could not start.
    static DWORD StartThirdLoginProgram(std::wstring program, const std::wstring& type);

private:
    void LoadVYLConfig();
    void UserLoginBtn();
    bool IsDataLegal(const std::wstring& account, const std::wstring& password);
    bool LoginByToken(const std::wstring& token, const std::wstring& userId);
    void ThirdPartyBrowserLogin(const std::wstring& type);
    void GetLoginedUsersList();
    void EnableExternalButtons(bool enable);

    void OnLoginReply(uint64_t ticket);
    void OnTimedOut(uint64_t ticket);
    void OnTokenReply(uint64_t ticket);
    void OnExternalReply(uint64_t ticket);
    LRESULT OnCopyData(WPARAM wParam, const COPYDATASTRUCT* data);
    void OnRegisterDone(LPARAM lParam);
    void OnShowLogin(LPARAM gameId);

    void PasswordLoginSuccess(const CResponseParams& reply);
    void TokenLoginSuccess(const CResponseParams& reply);
    void ExternalLoginSuccess(const CResponseParams& reply);
    void LoginFail(const CResponseParams* reply);
    void SaveLoginData(const _RESULTDATA& data, bool withAutoLogin);
    void ReportLoginAndClose(const std::wstring& userId);
    void BringToFront(HWND window);

    DuiLib::CControlUI* m_pUserFrame = nullptr;
    DuiLib::CControlUI* m_pUserNameEdit = nullptr;
    DuiLib::CControlUI* m_pPasswordEdit = nullptr;
    DuiLib::COptionUI* m_pKeepLogin = nullptr;
    CFacadeBase* m_pRegistry;
    DuiLib::CControlUI* m_pUsersBtn = nullptr;
    DuiLib::CControlUI* m_pUserErrorMsg = nullptr;
    DuiLib::CControlUI* m_pPasswordErrorMsg = nullptr;
    DuiLib::CControlUI* m_pLoginBtn = nullptr;
    DuiLib::CControlUI* m_pGoogleBtn = nullptr;
    DuiLib::CControlUI* m_pFacebookBtn = nullptr;
    bool m_bWaitingExternal = false;
    bool m_bAutoLogin;

    std::shared_ptr<CLoginReplyBox> m_box = std::make_shared<CLoginReplyBox>();
    // The requests whose replies the window waits for (0: none).
    uint64_t m_passwordTicket = 0;
    uint64_t m_tokenTicket = 0;
    uint64_t m_externalTicket = 0;
    // The remembered user whose token is being checked.
    std::wstring m_strTokenUserId;
    // The external-account program started last, and the hand-off it sent
    // while its token is being checked.
    DWORD m_dwExternalPid = 0;
    std::wstring m_strExternalUserId;
    std::wstring m_strExternalUserName;
};
