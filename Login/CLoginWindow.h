// The modal login window the login facade shows at start-up. For now a
// login is accepted without asking the account site: "loginbtn" stores a
// successful login and closes with result 1; with the auto-login flag the
// window does so by itself once it is up, as a remembered account would.
// Closing it any other way leaves the login result false.
#pragma once

#include <UIlib.h>

class CFacadeBase;

class CLoginWindow : public DuiLib::WindowImplBase {
public:
    // Posted to itself when a remembered login succeeded.
    static constexpr UINT WM_TOKEN_LOGIN_SUCCESS = WM_USER + 167;

    CLoginWindow(CFacadeBase* registry, bool autoLogin);

    LPCTSTR GetWindowClassName() const override { return _T("JOVCLoginWindow"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLLogin\\LoginWindow.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // The facade owns the object: nothing is freed here.
    void OnFinalMessage(HWND hWnd) override;

private:
    void UserLoginBtn();
    void LoginSuccess();

    CFacadeBase* m_pRegistry;
    bool m_bAutoLogin;
};
