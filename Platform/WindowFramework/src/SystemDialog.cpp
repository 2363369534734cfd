// The system dialogs' common part (Internal.h): their buttons, and the
// desktop's chooser standing in for them on a desktop.
#include "Internal.h"

namespace DuiLib::detail {

SystemDialog::~SystemDialog() { JovCloseDesktopChooser(m_chooser); }

void SystemDialog::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const CDuiString name = msg.pSender->GetName();
        if (name == L"okbtn") {
            if (!m_answered) Accept();
            return;
        }
        if (name == L"cancelbtn") {
            Answer(IDCANCEL);
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

LRESULT SystemDialog::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_SHOWWINDOW && wParam) {
        // Shown (when created, and again by the modal loop): on a desktop the
        // chooser is shown instead, and the dialog steps back out of sight
        // before the desktop maps it, so a person sees one dialog, the one
        // the desktop knows.
        if (!m_chooserAsked) {
            m_chooserAsked = true;
            m_chooser = JovOpenDesktopChooser(ChooserRequest(), [this](bool accepted, const std::wstring& path) {
                return TakeChosen(accepted, path);
            });
        }
        if (m_chooser) {
            ::ShowWindow(m_hWnd, SW_HIDE);
            return 0;
        }
    }
    if (uMsg == WM_DESTROY) {
        JovCloseDesktopChooser(m_chooser);
        m_chooser = nullptr;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

bool SystemDialog::Refuse(const wchar_t* why) {
    if (CControlUI* error = m_pm.FindControl(L"error")) {
        error->SetText(why);
        error->SetVisible(true);
    }
    return false;
}

void SystemDialog::Answer(UINT result) {
    if (m_answered) return;
    m_answered = true;
    Close(result);
}

bool SystemDialog::TakeChosen(bool accepted, const std::wstring& path) {
    if (m_answered) return true;  // automation's answer came first
    if (!accepted) {
        Answer(IDCANCEL);
        return true;
    }
    // Through the edit and Accept, so a chosen path meets the same rules as
    // a typed one.
    if (CControlUI* edit = m_pm.FindControl(PathEdit())) edit->SetText(path.c_str());
    return Accept();
}

}  // namespace DuiLib::detail
