/*
 * Chains three windows: the main window collects the survey and opens the progress window, whose
 * worker thread removes the files, and that one opens the closing window with the list of
 * failures. A window creates its successor before it closes itself, and its flag (m_removing or
 * m_finished) tells OnFinalMessage that the chain goes on; without the flag it posts the quit
 * message. The shared session carries the folder in and the removeSelf decision out. The worker
 * talks to its window through posted messages alone.
 */
#include "UninstallWindows.h"

#include "CAttitudeBackThread.h"
#include "CEventReportThread.h"

namespace {

constexpr DWORD kPopupStyle = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

// A control missing from the skin counts as not ticked. The cast is unchecked, so the name has to
// belong to an option control.
bool Ticked(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
    auto* option = static_cast<DuiLib::COptionUI*>(pm.FindControl(name));
    return option != nullptr && option->IsSelected();
}

}  // namespace

// ---- main window ------------------------------------------------------------------

void CUnInstallMainWindow::InitWindow() {
    // Kept as a member because Notify and SendSurvey compare the field's text with it to tell an
    // untouched field from a typed reason.
    m_placeholder = setup::LanguageText(L"id_uninstall_reason");
    if (auto* cause = static_cast<DuiLib::CRichEditUI*>(m_pm.FindControl(L"uninstallcause"))) {
        cause->SetLimitText(kMaxCause);
        cause->SetText(m_placeholder.c_str());
    }
    if (DuiLib::CControlUI* title = m_pm.FindControl(L"textTitle")) {
        title->SetText(setup::LanguageText(L"id_uninstall_thanks_tips").c_str());
    }
}

std::wstring CUnInstallMainWindow::Option() {
    std::wstring option;
    if (Ticked(m_pm, L"causeone")) option += L"1&";
    if (Ticked(m_pm, L"causetwo")) option += L"2&";
    if (Ticked(m_pm, L"causethree")) option += L"3&";
    // Drops the trailing separator: reasons one and three give "1&3&", which becomes "1&3".
    if (!option.empty()) option.pop_back();
    return option;
}

void CUnInstallMainWindow::SendSurvey() {
    DuiLib::CControlUI* cause = m_pm.FindControl(L"uninstallcause");
    const std::wstring feedback = cause ? std::wstring(cause->GetText().GetData()) : std::wstring();
    const std::wstring option = Option();
    // An untouched placeholder does not count as an answer. Once a reason is ticked the survey
    // goes out anyway, with whatever text the field holds.
    if (option.empty() && (feedback.empty() || feedback == m_placeholder)) return;
    // Cut off after 5 s by its own watcher; it deletes itself.
    (new CAttitudeBackThread(feedback, option, GetHWND()))->Start(true);
}

void CUnInstallMainWindow::StartRemoval() {
    SendSurvey();
    auto* progress = new CUnInstallProgressWindow(m_session);
    if (progress->Create(nullptr, L"Q7Client Uninstall", kPopupStyle, WS_EX_APPWINDOW | WS_EX_STATICEDGE) == nullptr) {
        // The object is freed by hand here, since it has no window to bring it to OnFinalMessage,
        // where it otherwise deletes itself.
        delete progress;
        return;  // the main window stays: the user may try again or close it
    }
    // Has to be set before Close: OnFinalMessage reads it, and would otherwise end the message
    // loop while the progress window is still at work.
    m_removing = true;
    progress->CenterWindow();
    progress->ShowWindow(true);
    Close();
}

void CUnInstallMainWindow::Notify(DuiLib::TNotifyUI& msg) {
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == DUI_MSGTYPE_SETFOCUS && name == L"uninstallcause") {
        // Clears the field on focus only while it still holds the placeholder, so coming back to a
        // typed reason does not wipe it.
        if (msg.pSender->GetText() == m_placeholder.c_str()) msg.pSender->SetText(L"");
    } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && name == L"uninstallcause") {
        if (DuiLib::CControlUI* count = m_pm.FindControl(L"textcount")) {
            const std::wstring text =
                std::to_wstring(msg.pSender->GetText().GetLength()) + L"/" + std::to_wstring(kMaxCause);
            count->SetText(text.c_str());
        }
    } else if (msg.sType == DUI_MSGTYPE_CLICK && (name == L"uncanclebtn" || name == L"closebtn")) {
        Close();
        return;
    } else if (msg.sType == DUI_MSGTYPE_CLICK && name == L"uninstallbtn") {
        StartRemoval();
        return;
    }
    WindowImplBase::Notify(msg);
}

// Does not delete the object, unlike the other two windows, because RunApp holds this one as a
// local variable.
void CUnInstallMainWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // Closed without removing anything: the program ends.
    if (!m_removing) PostQuitMessage(0);
}

// ---- progress window --------------------------------------------------------------

CUnInstallProgressWindow::CUnInstallProgressWindow(UninstallSession& session)
    : m_session(session), m_worker(session.programFolder, session.ownName) {}

void CUnInstallProgressWindow::InitWindow() {
    m_progress = static_cast<DuiLib::CProgressUI*>(m_pm.FindControl(L"uninstallprogress"));
    if (DuiLib::CControlUI* label = m_pm.FindControl(L"progresslabel")) {
        label->SetText(setup::FormatText(setup::LanguageText(L"id_uninstallation_progress"), L"", 0).c_str());
    }
    // Waits at most the report's time-out (5 s); the request is cut off then.
    if (m_session.configRead) (new CEventReportThread(L"uninstall", L""))->Start(false);
    // Started last, when the bar and the label are in place. The worker posts to this window's
    // queue, so the steps are handled on the window's thread and m_progress needs no lock.
    m_worker.Start(GetHWND());
}

LRESULT CUnInstallProgressWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case WM_UNINSTALL_RANGE:
            // The number of top-level entries becomes the bar's maximum, which the percentage
            // below is divided by.
            if (m_progress) m_progress->SetMaxValue(static_cast<int>(wParam));
            bHandled = TRUE;
            return 0;
        case WM_UNINSTALL_STEP:
            if (m_progress) {
                m_progress->SetValue(m_progress->GetValue() + 1);
                const int range = m_progress->GetMaxValue();
                // Integer division rounds down: step 3 of 8 gives 300 / 8 = 37. The 100LL makes
                // the product a long long, so it cannot overflow an int, and a range of 0 shows
                // 100 instead of dividing by zero.
                const long long percent = range > 0 ? m_progress->GetValue() * 100LL / range : 100;
                if (DuiLib::CControlUI* label = m_pm.FindControl(L"progresslabel")) {
                    label->SetText(
                        setup::FormatText(setup::LanguageText(L"id_uninstallation_progress"), L"", percent).c_str());
                }
            }
            bHandled = TRUE;
            return 0;
        case WM_UNINSTALL_FINISH:
            Finish();
            bHandled = TRUE;
            return 0;
        default: break;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CUnInstallProgressWindow::Finish() {
    // A repeated finish message must not open a second closing window.
    if (m_finished) return;
    // The finish message is the worker's last act, so this wait is short. After it the list of
    // failures can no longer grow.
    m_worker.Join();
    auto* success = new CUnInstallSuccessWindow(m_session, m_worker.Failures());
    if (success->Create(nullptr, L"", kPopupStyle, WS_EX_STATICEDGE | WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW) == nullptr) {
        delete success;
        Close();  // without a window to go on, the program ends here
        return;
    }
    // Set before Close for the same reason as m_removing: OnFinalMessage would otherwise post the
    // quit message under the closing window.
    m_finished = true;
    success->CenterWindow();
    success->ShowWindow(true);
    Close();
}

void CUnInstallProgressWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"closebtn") {
        // Stops after the entry the worker is on; never killed.
        m_worker.Stop();
    }
    WindowImplBase::Notify(msg);
}

void CUnInstallProgressWindow::OnFinalMessage(HWND hWnd) {
    // The worker is a member and posts to this window, so it has to end before the object goes.
    // After an earlier Stop or Join there is no thread left to wait for and this returns at once.
    m_worker.Stop();
    WindowImplBase::OnFinalMessage(hWnd);
    if (!m_finished) PostQuitMessage(0);
    // Has to stay the last statement: no member may be touched after it.
    delete this;
}

// ---- closing window ---------------------------------------------------------------

void CUnInstallSuccessWindow::InitWindow() {
    // After a complete removal the label keeps the text it already has.
    if (m_failures.empty()) return;
    if (DuiLib::CControlUI* text = m_pm.FindControl(L"successtext")) {
        const std::wstring list = UninstallWorker::FailureList(m_failures);
        text->SetText(setup::FormatText(setup::LanguageText(L"id_uninstall_incomplete"), list).c_str());
    }
}

void CUnInstallSuccessWindow::Notify(DuiLib::TNotifyUI& msg) {
    // Closing the window in another way leaves removeSelf false, so the program file stays. RunApp
    // reads the flag after the message loop has ended.
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"closebtn") {
        // The uninstaller goes with the rest only when the rest is gone: a
        // folder with files left keeps the program that can remove them.
        m_session.removeSelf = m_failures.empty();
    }
    WindowImplBase::Notify(msg);
}

void CUnInstallSuccessWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // The chain ends here whatever the result was, so the quit message needs no condition.
    PostQuitMessage(0);
    delete this;
}
