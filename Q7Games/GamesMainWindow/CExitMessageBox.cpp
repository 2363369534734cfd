/*
 * Shows the modal exit prompt and returns whether it was confirmed. InitWindow() looks up the
 * controls and selects the option matching the stored setting; Notify() then writes each change of
 * an option to the user's settings at once, while the two buttons only set the result and close.
 * The settings are therefore independent of the returned result.
 */
#include "GamesMainWindow/CExitMessageBox.h"

#include "CFacadeBase.h"
#include "CUsersFacade.h"
#include "tagUserSetting.h"

using namespace DuiLib;

namespace Browser {

CExitMessageBox::CExitMessageBox(CFacadeBase* host) : m_pHost(host) {}

LPCTSTR CExitMessageBox::GetWindowClassName() const { return kClassName; }

CDuiString CExitMessageBox::GetSkinFile() { return _T("SkinXml\\GamesMainWindow\\ExitMessageBox.xml"); }

int CExitMessageBox::ShowPrompt(HWND owner) {
    // A prompt that could not be created returns the initial 0, the same as a cancel.
    if (Create(owner, _T("Message"), kStyle, kExStyle) == nullptr) return m_nResult;
    CenterWindow();
    ShowModal();
    return m_nResult;
}

void CExitMessageBox::InitWindow() {
    m_pTitle = m_pm.FindControl(_T("textTitle"));
    m_pOptionTitle = m_pm.FindControl(_T("optiontitle"));
    m_pMinToTray = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("mintotrayopt")));
    m_pExit = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("directoutopt")));
    m_pPrompt = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("promptbox")));
    m_pOk = m_pm.FindControl(_T("okbtn"));
    m_pCancel = m_pm.FindControl(_T("cancelbtn"));
    auto* users = FacadeOf<CUsersFacade>(m_pHost);
    if (users == nullptr) return;  // the skin's defaults stay
    tagUserSetting setting;
    if (!users->GetUserSetting(users->GetUserUId(), &setting)) return;
    // Selected with notification: the handler stores the same value again.
    COptionUI* selected = setting.CloseStyle == 1 ? m_pExit : m_pMinToTray;
    if (selected) selected->Selected(true, true);
}

void CExitMessageBox::StoreSetting(const wchar_t* key, const wchar_t* value) {
    if (auto* users = FacadeOf<CUsersFacade>(m_pHost)) users->SetUserSetting(users->GetUserUId(), key, value);
}

void CExitMessageBox::Notify(TNotifyUI& msg) {
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == _T("okbtn")) {
            // The result is set before Close(), since ShowPrompt() reads it once the modal loop
            // ends.
            m_nResult = 1;
            Close(IDOK);
        } else if (name == _T("cancelbtn")) {
            m_nResult = 0;
            Close(IDCANCEL);
        }
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        auto* option = dynamic_cast<COptionUI*>(msg.pSender);
        // Only an option that has become selected writes its value; one that lost its selection
        // must not overwrite the new choice.
        if (name == _T("mintotrayopt") && option && option->IsSelected()) StoreSetting(L"CloseStyle", L"0");
        if (name == _T("directoutopt") && option && option->IsSelected()) StoreSetting(L"CloseStyle", L"1");
        // A check box has a meaning both ways, so clearing it is stored as well, as "0".
        if (name == _T("promptbox") && option) StoreSetting(L"ExitDisplay", option->IsSelected() ? L"1" : L"0");
    }
    WindowImplBase::Notify(msg);
}

}  // namespace Browser
