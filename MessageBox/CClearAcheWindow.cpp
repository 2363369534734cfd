/*
 * Asks the user to confirm clearing the cache and reports the answer; it clears nothing itself.
 * CreateClearAcheWindow builds the window and blocks in its modal loop, while InitWindow fills in
 * the texts and Notify records a confirmation in m_nResult. That field starts as MBR_CLOSED, so
 * every way out other than the clean button counts as a refusal.
 */
#include "CClearAcheWindow.h"

using namespace DuiLib;

namespace {
constexpr DWORD kDialogExStyle = 0x00000100;  // WS_EX_WINDOWEDGE
}  // namespace

CClearAcheWindow::CClearAcheWindow(CFacadeBase* host) : m_pHost(host) {}

CClearAcheWindow::~CClearAcheWindow() = default;

MessageBoxResult CClearAcheWindow::CreateClearAcheWindow(HWND owner) {
    // The desktop shows the window text as the title.
    const CDuiString title = CResourceManager::GetInstance().GetText(_T("id_clear_cache"));
    if (Create(owner, title, UI_WNDSTYLE_DIALOG, kDialogExStyle) == nullptr) return MBR_CLOSED;
    CenterWindow();
    ShowModal();
    // The answer is read from m_nResult after the loop has ended, not from the value that
    // ShowModal returns.
    return m_nResult == MBR_OK ? MBR_OK : MBR_CLOSED;
}

LPCTSTR CClearAcheWindow::GetWindowClassName() const { return _T("CClearAcheWindow"); }

CDuiString CClearAcheWindow::GetSkinFolder() { return CDuiString(); }

CDuiString CClearAcheWindow::GetSkinFile() { return _T("SkinXml\\VYLMessageBox\\ClearAcheWindow.xml"); }

void CClearAcheWindow::InitWindow() {
    m_pTitle = m_pm.FindControl(_T("textTitle"));
    m_pContent1 = m_pm.FindControl(_T("content1"));
    m_pContent2 = m_pm.FindControl(_T("content2"));
    m_pCleanButton = m_pm.FindControl(_T("cleanbtn"));
    CResourceManager& texts = CResourceManager::GetInstance();
    // The texts come from the language resources. A skin without one of these controls simply goes
    // without that text.
    if (m_pContent1) m_pContent1->SetText(texts.GetText(_T("id_clear_cache_tips_blank_screen")));
    if (m_pContent2) m_pContent2->SetText(texts.GetText(_T("id_clear_cache_tips_load_longer")));
}

void CClearAcheWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == _T("cleanbtn")) {
        // The result is stored before Close, because closing ends the modal loop and the waiting
        // caller then reads it.
        m_nResult = MBR_OK;
        Close(IDOK);
    }
    WindowImplBase::Notify(msg);
}

LRESULT CClearAcheWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The creator deletes the object once the modal loop has returned.
void CClearAcheWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

LRESULT CClearAcheWindow::ResponseDefaultKeyEvent(WPARAM wParam) {
    // Return confirms just like a click on "cleanbtn". Escape uses "closebtn" and so leaves the
    // result at MBR_CLOSED.
    return PressDialogButton(m_pm, wParam, {_T("cleanbtn")}, {_T("closebtn")});
}
