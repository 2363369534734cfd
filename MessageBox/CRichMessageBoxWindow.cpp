/*
 * Runs one modal box with formatted text and returns its answer. The path is creation, InitWindow
 * filling the skin from the stored members, then Notify setting the result before it closes the
 * window. The controls used carry the suffix "_0", that of the single type handled.
 */
#include "CRichMessageBoxWindow.h"

using namespace DuiLib;

namespace {
constexpr DWORD kDialogExStyle = 0x00000100;  // WS_EX_WINDOWEDGE
}  // namespace

CRichMessageBoxWindow::CRichMessageBoxWindow(CFacadeBase* host) : m_pHost(host) {}

CRichMessageBoxWindow::~CRichMessageBoxWindow() = default;

MessageBoxResult CRichMessageBoxWindow::CreateMessageBoxWindow(RichMessageBoxType type, const std::wstring& title,
                                                               const std::wstring& content, HWND owner) {
    // InitWindow runs inside Create, so these members must be set first.
    m_type = type;
    m_title = title;
    m_content = content;
    if (Create(owner, m_title.c_str(), UI_WNDSTYLE_DIALOG, kDialogExStyle) == nullptr) return MBR_CLOSED;
    CenterWindow();
    ShowModal();
    return m_result;
}

LPCTSTR CRichMessageBoxWindow::GetWindowClassName() const { return _T("CRichMessageBoxWindow"); }

CDuiString CRichMessageBoxWindow::GetSkinFolder() { return CDuiString(); }

CDuiString CRichMessageBoxWindow::GetSkinFile() { return _T("SkinXml\\VYLMessageBox\\RichMessageBoxWindow.xml"); }

void CRichMessageBoxWindow::InitWindow() {
    m_pTitle = m_pm.FindControl(_T("textTitle"));
    m_pPicture = m_pm.FindControl(_T("boxpicture"));
    m_pTab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(_T("settingtab")));
    if (m_pTitle) m_pTitle->SetText(m_title.c_str());
    if (m_type != RMBT_INFORMATION) return;
    // Type 0 fills "tx_html_0" and shows page 0. Another type would need its own names here, in
    // Notify and in ResponseDefaultKeyEvent.
    if (CControlUI* text = m_pm.FindControl(_T("tx_html_0"))) text->SetText(m_content.c_str());
    if (m_pTab) m_pTab->SelectItem(0);
}

void CRichMessageBoxWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        CDuiString name = msg.pSender->GetName();
        if (name == _T("okbtn_0")) {
            m_result = MBR_OK;
            Close(IDOK);
        } else if (name == _T("cancelbtn_0")) {
            m_result = MBR_CANCEL;
            Close(IDCANCEL);
        }
    }
    // Runs for clicks handled above too; a click on any other control reaches the base with
    // m_result unchanged.
    WindowImplBase::Notify(msg);
}

LRESULT CRichMessageBoxWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The object must outlive its window, since m_result is read after ShowModal returns.
void CRichMessageBoxWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

LRESULT CRichMessageBoxWindow::ResponseDefaultKeyEvent(WPARAM wParam) {
    return PressDialogButton(m_pm, wParam, {_T("okbtn_0")}, {_T("cancelbtn_0"), _T("closebtn")});
}
