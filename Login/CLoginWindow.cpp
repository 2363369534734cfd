#include "CLoginWindow.h"

#include "CFacadeBase.h"
#include "CLoginFacade.h"

CLoginWindow::CLoginWindow(CFacadeBase* registry, bool autoLogin) : m_pRegistry(registry), m_bAutoLogin(autoLogin) {}

void CLoginWindow::InitWindow() {
    // Posted rather than done here, so that the window is fully up (and the
    // modal loop runs) before it closes itself.
    if (m_bAutoLogin) PostMessage(WM_TOKEN_LOGIN_SUCCESS);
}

void CLoginWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == _T("loginbtn")) {
        UserLoginBtn();
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CLoginWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_TOKEN_LOGIN_SUCCESS) LoginSuccess();
    bHandled = FALSE;
    return 0;
}

void CLoginWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

void CLoginWindow::UserLoginBtn() { LoginSuccess(); }

void CLoginWindow::LoginSuccess() {
    // The account site is not asked yet, so the record carries no account:
    // login id, auth and cookie stay empty.
    if (CLoginFacade* facade = FacadeOf<CLoginFacade>(m_pRegistry)) {
        _RESULTDATA data;
        facade->SetLoginSuccessResult(true, &data);
    }
    Close(1);
}
