/*
 * Runs one plain modal box from call to answer. CreateMessageBoxWindow stores the type and texts
 * and builds the window; InitWindow, called by the framework during creation, fills the skin's
 * controls from the kLayouts row of the type; Notify records the button clicked, and the stored
 * result is returned when the modal loop ends. The control names and tab order in the skin must
 * agree with that table.
 */
#include "CMessageBoxWindow.h"

using namespace DuiLib;

namespace {

constexpr DWORD kDialogExStyle = 0x00000100;  // WS_EX_WINDOWEDGE

struct TypeLayout {
    const wchar_t* picture;  // null: the picture is hidden
    const wchar_t* content;  // null: the content is not shown
    const wchar_t* buttons[2];
};

// Index: the MessageBoxType, which is also the page shown.
const TypeLayout kLayouts[] = {
    {L"Resource/VYLMessageBox/success.png", L"contentone", {L"okonebtn", nullptr}},
    {L"Resource/VYLMessageBox/error.png", L"contenttwo", {L"okonebtn", nullptr}},
    {L"Resource/VYLMessageBox/warning.png", L"contentthree", {L"okonebtn", nullptr}},
    {L"Resource/VYLMessageBox/question.png", L"contentfour", {L"oktwobtn", L"cancletwobtn"}},
    {nullptr, nullptr, {L"okthreebtn", L"canclethreebtn"}},
};
// InitWindow hides buttons by walking this list, so a button named in kLayouts but missing here
// would keep the visibility the skin gave it.
const wchar_t* const kAllButtons[] = {L"okonebtn", L"oktwobtn", L"cancletwobtn", L"okthreebtn", L"canclethreebtn"};

// Guards every index into kLayouts: the bounds 0 to 4 match its five rows, so a new type needs a
// row and a new upper bound together.
bool IsKnown(MessageBoxType type) { return type >= MBT_SUCCESS && type <= MBT_RESTART; }

}  // namespace

CMessageBoxWindow::CMessageBoxWindow(CFacadeBase* host) : m_pHost(host) {}

CMessageBoxWindow::~CMessageBoxWindow() = default;

const wchar_t* CMessageBoxWindow::PictureOf(MessageBoxType type) {
    // Never null: the restart prompt and an unknown type both give an empty string.
    return IsKnown(type) && kLayouts[type].picture ? kLayouts[type].picture : L"";
}

MessageBoxResult CMessageBoxWindow::CreateMessageBoxWindow(MessageBoxType type, const std::wstring& title,
                                                           const std::wstring& content, HWND owner) {
    // Stored before Create, because InitWindow reads all three while the window is being created.
    m_type = type;
    m_title = title;
    m_content = content;
    if (Create(owner, m_title.c_str(), UI_WNDSTYLE_DIALOG, kDialogExStyle) == nullptr) return MBR_CLOSED;
    CenterWindow();
    ShowModal();
    // Still MBR_CLOSED unless Notify saw one of the named buttons clicked.
    return m_result;
}

LPCTSTR CMessageBoxWindow::GetWindowClassName() const { return _T("CMessageBoxWindow"); }

CDuiString CMessageBoxWindow::GetSkinFolder() { return CDuiString(); }

CDuiString CMessageBoxWindow::GetSkinFile() { return _T("SkinXml\\VYLMessageBox\\MessageBoxWindow.xml"); }

void CMessageBoxWindow::InitWindow() {
    m_pTitle = m_pm.FindControl(_T("textTitle"));
    m_pPicture = m_pm.FindControl(_T("boxpicture"));
    m_pTab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(_T("settingtab")));
    // The caller's texts are shown as given, never looked up as text ids.
    if (m_pTitle) m_pTitle->SetText(m_title.c_str());
    if (!IsKnown(m_type)) return;  // the skin's own page, without content

    const TypeLayout& layout = kLayouts[m_type];
    if (layout.content) {
        if (CControlUI* text = m_pm.FindControl(layout.content)) text->SetText(m_content.c_str());
    }
    if (m_pPicture) {
        m_pPicture->SetVisible(layout.picture != nullptr);
        if (layout.picture) m_pPicture->SetBkImage(layout.picture);
    }
    // The button row is shared by the pages: only the selected page's buttons show.
    for (const wchar_t* name : kAllButtons) {
        CControlUI* button = m_pm.FindControl(name);
        if (!button) continue;
        // The null checks keep wcscmp from an empty second slot. For MBT_QUESTION, "oktwobtn" and
        // "cancletwobtn" match and show, the other three are hidden.
        bool mine = (layout.buttons[0] && wcscmp(layout.buttons[0], name) == 0) ||
                    (layout.buttons[1] && wcscmp(layout.buttons[1], name) == 0);
        button->SetVisible(mine);
    }
    // The enum value doubles as the page index: MBT_RESTART (4) selects the fifth page.
    if (m_pTab) m_pTab->SelectItem(static_cast<int>(m_type));
}

void CMessageBoxWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        CDuiString name = msg.pSender->GetName();
        if (name == _T("okonebtn") || name == _T("oktwobtn") || name == _T("okthreebtn")) {
            // Set before Close, so the answer is in place when the modal loop returns.
            m_result = MBR_OK;
            Close(IDOK);
        } else if (name == _T("cancletwobtn") || name == _T("canclethreebtn")) {
            m_result = MBR_CANCEL;
            Close(IDCANCEL);
        }
    }
    // "closebtn" closes through the base, the result left as it is.
    WindowImplBase::Notify(msg);
}

LRESULT CMessageBoxWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// No delete here: CreateMessageBoxWindow still reads m_result after the window is gone.
void CMessageBoxWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

LRESULT CMessageBoxWindow::ResponseDefaultKeyEvent(WPARAM wParam) {
    return PressDialogButton(m_pm, wParam, {_T("okonebtn"), _T("oktwobtn"), _T("okthreebtn")}, {_T("cancletwobtn"), _T("canclethreebtn"), _T("closebtn")});
}
