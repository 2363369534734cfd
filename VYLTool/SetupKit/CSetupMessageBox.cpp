/*
 * Shows skinned modal message boxes and turns the button clicked into a result code. A call first
 * stores the type and texts in members, then Show creates the window; InitWindow reads those
 * members during creation, so they must be set before it. While the modal loop runs, Notify
 * records the choice and closes the box, and Show returns what was recorded.
 */
#include "CSetupMessageBox.h"

#include "SetupConfig.h"

namespace setup {

DuiLib::CDuiString CMessageBoxWindowBase::GetSkinFile() { return std::to_wstring(m_skin).c_str(); }

int CMessageBoxWindowBase::Show(HWND owner) {
    // Reset on each call, so a reused box that is closed without a button click does not return
    // the previous answer.
    m_result = kOther;
    const DWORD style = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;
    // A window that cannot be created gives the same result as a declined question: 1.
    if (Create(owner, m_title.c_str(), style, m_exStyle) == nullptr) return kOther;
    CenterWindow();
    ShowModal();
    return m_result;
}

void CMessageBoxWindowBase::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::wstring name = msg.pSender->GetName().GetData();
        if (IsAffirmative(name)) {
            m_result = kAffirmative;
            Close();
        } else if (IsOther(name)) {
            m_result = kOther;
            Close();
        } else if (name == L"closebtn") {
            m_result = kOther;  // the base class closes the box
        }
    }
    // Runs after the result is recorded, because the base class may close the window here.
    WindowImplBase::Notify(msg);
}

void CMessageBoxWindowBase::SetText(const wchar_t* name, const std::wstring& text) {
    // A name the skin lacks is passed over silently.
    if (DuiLib::CControlUI* control = m_pm.FindControl(name)) control->SetText(text.c_str());
}

void CMessageBoxWindowBase::SelectPage(int page) {
    if (auto* tab = Find<DuiLib::CTabLayoutUI>(L"settingtab")) tab->SelectItem(page);
}

int CInstallerMessageBox::CreateMessageBoxWindow(int type, const std::wstring& title, const std::wstring& content,
                                                 HWND owner) {
    m_type = type;
    m_title = title;
    m_content = content;
    return Show(owner);
}

int CInstallerMessageBox::CreateMessageBoxWindow(int type, const std::wstring& title, const std::wstring& content,
                                                 const std::wstring& affirmativeText, const std::wstring& otherText,
                                                 HWND owner) {
    // Stored before the shorter overload runs, since that call returns only once the box is
    // closed. An empty text keeps the skin's own caption.
    m_affirmativeText = affirmativeText;
    m_otherText = otherText;
    return CreateMessageBoxWindow(type, title, content, owner);
}

int CInstallerMessageBox::ShowNotice(const std::wstring& title, const std::wstring& content, HWND owner) {
    m_notice = true;
    m_affirmativeText = LanguageText(L"id_ok_upper");
    m_otherText.clear();
    // Type 1 is the page whose button captions InitWindow replaces.
    return CreateMessageBoxWindow(1, title, content, owner);
}

void CInstallerMessageBox::InitWindow() {
    SetText(L"textTitle", m_title);
    SetText(L"content", m_content);
    if (m_notice) {
        if (DuiLib::CControlUI* other = m_pm.FindControl(L"errorcanclebtn")) other->SetVisible(false);
    }
    switch (m_type) {
        case 0: SelectPage(0); break;
        case 1:
            if (!m_affirmativeText.empty()) SetText(L"errorokbtn", m_affirmativeText);
            if (!m_otherText.empty()) SetText(L"errorcanclebtn", m_otherText);
            SelectPage(1);
            break;
        case 2: SelectPage(2); break;
        default: break;
    }
}

int CUninstallerMessageBox::CreateMessageBoxWindow(int type, const std::wstring& title, const std::wstring& content,
                                                   HWND owner) {
    m_type = type;
    m_title = title;
    m_content = content;
    return Show(owner);
}

void CUninstallerMessageBox::InitWindow() {
    SetText(L"textTitle", m_title);
    // Pages count from 0 and types from 1, so type 3 fills "smilecontent" and selects page 2.
    // Another type sets only the title.
    switch (m_type) {
        case 1: SetText(L"yesnocontent", m_content); SelectPage(0); break;
        case 2: SetText(L"okcanclecontent", m_content); SelectPage(1); break;
        case 3: SetText(L"smilecontent", m_content); SelectPage(2); break;
        default: break;
    }
}

}  // namespace setup
