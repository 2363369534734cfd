// The register window: a new account by e-mail address and password, with
// the consent to the terms of service and the privacy policy. The input is
// checked here (CheckParams: an e-mail address, a password of at least 8
// characters, the consent ticked; every failing check shows its message and
// nothing is sent), then the registration request goes out ("regbtn" stays
// disabled until its reply or time-out). After a success box confirmed with
// OK the window sends its parent kRegisterDone with a RegisterResult (the
// account, the password and the site's reply, valid during the call) and
// closes; "loginbtn" sends kRegisterDone with no record. Closed any other
// way ("closebtn", the desktop, an interrupt of the client) it asks the
// login window to close as well, so the client never waits on a hidden one.
//
// Created with new and run modally; it deletes itself when its window goes
// (once its own message handling has returned, when the window went during
// it).
#pragma once

#include "CLoginReplyBox.h"
#include "LoginExport.h"

#include <UIlib.h>

#include <memory>
#include <string>

class CFacadeBase;
class CResponseParams;

// What the register window hands the window that opened it.
struct RegisterResult {
    std::wstring account;
    std::wstring password;
    const CResponseParams* reply = nullptr;  // the registration's reply
};

class LOGIN_API CRegisterWindow : public DuiLib::WindowImplBase {
public:
    // The consent line and its error message wrap at these many characters,
    // or earlier where the next part would pass the column's edge.
    static constexpr size_t kConsentLineChars = 57;
    static constexpr size_t kErrorLineChars = 63;

    explicit CRegisterWindow(CFacadeBase* registry);
    ~CRegisterWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CRegisterWindow"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLLogin\\RegisterWindow.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // Which checks of the input fail.
    struct Checks {
        bool accountEmpty = false;
        bool accountInvalid = false;
        bool passwordEmpty = false;
        bool passwordShort = false;
        bool noConsent = false;
        bool Passed() const { return !accountEmpty && !accountInvalid && !passwordEmpty && !passwordShort && !noConsent; }
    };
    static Checks CheckInput(const std::wstring& account, const std::wstring& password, bool consent);

private:
    // The width of the consent column in pixels (0 when the skin has none).
    int ConsentWidth();
    void BuildConsentLine();
    void BuildConsentError();
    void Register();
    bool CheckParams();
    void OnReply(uint64_t ticket, bool timedOut);
    void SuccessSteps(const CResponseParams& reply);
    void FailureDisplay(const CResponseParams* reply);
    HWND Parent() const;

    CFacadeBase* m_pRegistry;
    DuiLib::CControlUI* m_pUserNameEdit = nullptr;
    DuiLib::CControlUI* m_pPasswordEdit = nullptr;
    DuiLib::CControlUI* m_pUserErrorMsg = nullptr;
    DuiLib::CControlUI* m_pPasswordErrorMsg = nullptr;
    DuiLib::CControlUI* m_pPrivacyErrorBlock = nullptr;
    DuiLib::COptionUI* m_pPrivacyOpt = nullptr;
    DuiLib::CControlUI* m_pRegBtn = nullptr;
    std::shared_ptr<CLoginReplyBox> m_box = std::make_shared<CLoginReplyBox>();
    uint64_t m_ticket = 0;
    // The login window got its answer (a registration or "back to login").
    bool m_bHandedBack = false;
    // Messages of this window being handled now; the object goes only once
    // none is, even when its window went during one.
    int m_nHandling = 0;
    bool m_bDeletePending = false;
};
