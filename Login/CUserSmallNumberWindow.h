// The alternate-account window: the further accounts of the platform a
// logged-in player keeps (under "SmallNumber" of the main user's settings),
// for one game address. It lists them, binds new ones by account and
// password, adds accounts of other platforms (the external-account program in
// the user's browser), deletes them, and logs one in; once an account is
// ready it sends kOpenGameAs (1151) to its parent and closes.
//
// Four roads log a stored account in, by its "Url":
// - a type word ("facebook", "google", "live", "discord") or the older
//   tokenLogin address ("google"): the external-account program; the
//   hand-off's token is confirmed with the account site before it counts;
// - the password-account marker: the password login request;
// - an OpenID page address (facebook, live, yahoo): the embedded page window.
// A completion is matched to the account the user chose (its key), never to
// the name a reply carries.
//
// Passwords are stored encrypted like the login token; an entry of the older
// Base64 form is read and saved again encrypted.
#pragma once

#include "CLoginReplyBox.h"
#include "LoginExport.h"

#include <UIlib.h>

#include <memory>
#include <string>

class CFacadeBase;
class CResponseParams;
struct _RESULTDATA;

class LOGIN_API CUserSmallNumberWindow : public DuiLib::WindowImplBase {
public:
    CUserSmallNumberWindow(CFacadeBase* registry, const std::wstring& gameUrl);
    ~CUserSmallNumberWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CUserSmallNumberWindow"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLLogin\\UserSmallNumberWindow.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // Forgets the window in the facade and deletes it.
    void OnFinalMessage(HWND hWnd) override;

    // The stored marker of a password account and the OpenID page addresses.
    static std::wstring PasswordAccountMarker();
    static std::wstring OpenIdAddress(const wchar_t* query);
    // The stored password of an entry: decrypted, else (older form) Base64
    // decoded; `wasOldForm` tells the second. Empty when neither works.
    static std::wstring DecodeStoredPassword(const std::wstring& stored, bool* wasOldForm);

    // The external-account program the window starts (tests replace it).
    static void SetThirdLoginProgramForTesting(const std::wstring& path);

private:
    void LoadAccounts();
    void AddItem(const std::wstring& userName, bool enabled);
    DuiLib::CControlUI* FindItem(const std::wstring& userName);
    void LogAccountIn(_RESULTDATA* record);
    void ThirdPartyBrowserLogin(const std::wstring& type);
    void OpenWebLogin(const std::wstring& address, DWORD colour, int mode);
    void Bind();
    void Delete(DuiLib::CControlUI* item);
    void SendOpenGame(_RESULTDATA* record);
    void ShowFailure(const CResponseParams* reply);
    void ResetBindButton();

    void OnLoginReply(uint64_t ticket);
    void OnTimedOut(uint64_t ticket);
    LRESULT OnCopyData(WPARAM wParam, const COPYDATASTRUCT* data);
    void OnTokenChecked(uint64_t ticket);
    void OnWebReply(bool addMode, const wchar_t* pageAddress);
    void OnRegisterDone(LPARAM lParam);

    void BindCompletion(const CResponseParams& reply);
    void LoginCompletion(const CResponseParams& reply, const std::wstring& key, bool copyAll);
    void ExternalAddCompletion(const CResponseParams& reply, const std::wstring& userName, const std::wstring& url);

    CFacadeBase* m_pRegistry;
    std::wstring m_strGameUrl;
    std::wstring m_strMainUserId;
    DuiLib::CContainerUI* m_pList = nullptr;
    DuiLib::CControlUI* m_pNewAccount = nullptr;
    DuiLib::CControlUI* m_pUserBlock = nullptr;
    DuiLib::CControlUI* m_pNoUser = nullptr;
    DuiLib::CControlUI* m_pUserName = nullptr;
    DuiLib::CControlUI* m_pPassword = nullptr;
    DuiLib::CControlUI* m_pUserShow = nullptr;
    DuiLib::CControlUI* m_pPasswordShow = nullptr;
    DuiLib::CControlUI* m_pBindBtn = nullptr;
    DuiLib::CControlUI* m_pAllInGame = nullptr;
    DuiLib::CDialogBuilder m_itemBuilder;
    bool m_bItemBuilt = false;

    bool m_bAccountClicked = false;
    bool m_bAwaitingProgram = false;
    bool m_bReloginPending = false;
    std::wstring m_strPendingType;
    // The account the user chose, whose login is under way.
    std::wstring m_strPendingKey;

    std::shared_ptr<CLoginReplyBox> m_box = std::make_shared<CLoginReplyBox>();
    uint64_t m_bindTicket = 0;
    uint64_t m_loginTicket = 0;
    uint64_t m_tokenTicket = 0;
    DWORD m_dwProgramPid = 0;
    // The hand-off under its token check.
    std::wstring m_strHandOffUserId;
    std::wstring m_strHandOffUserName;
    bool m_bHandOffRelogin = false;
    std::wstring m_strHandOffUrl;
    // What was typed for the bind under way.
    std::wstring m_strBindName;
    std::wstring m_strBindPassword;
};
