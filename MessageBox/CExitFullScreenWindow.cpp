/*
 * Offers a button that takes the owner window out of full screen; the window is only ever hidden
 * here, so the same object can be shown again.
 */
#include "CExitFullScreenWindow.h"

using namespace DuiLib;

CExitFullScreenWindow::CExitFullScreenWindow(CFacadeBase* host) : m_pHost(host) {}

CExitFullScreenWindow::~CExitFullScreenWindow() = default;

LPCTSTR CExitFullScreenWindow::GetWindowClassName() const { return _T("CExitFullScreenWindow"); }

CDuiString CExitFullScreenWindow::GetSkinFolder() { return CDuiString(); }

CDuiString CExitFullScreenWindow::GetSkinFile() { return _T("SkinXml\\VYLMessageBox\\ExitFullScreenWindow.xml"); }

void CExitFullScreenWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == _T("exitfullbtn")) {
        // The owner leaves full screen before the bar goes away.
        ::SendMessageW(::GetParent(m_hWnd), kToggleFullScreenMessage, 0, 0);
        // The second argument keeps the window from taking the focus as it is hidden.
        ShowWindow(false, false);
    }
    WindowImplBase::Notify(msg);
}

LRESULT CExitFullScreenWindow::OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Hides the bar first, then lets the base class do its own handling of the lost focus.
    ShowWindow(false, false);
    return WindowImplBase::OnKillFocus(uMsg, wParam, lParam, bHandled);
}
