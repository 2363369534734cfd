/*
 * Drives the updater's window: one worker thread ends the running programs, a second applies the
 * package, and the window turns their posted messages into label, progress bar and tray text. The
 * order is fixed by messages: the first worker posts WM_UPDATE_START when it is done, which starts
 * the second, and that one's outcome message decides how the window ends. After a success, or a
 * failure that leaves the old version usable, the client is started again and the window closes.
 * In the other failures the window stays open with the reason. The workers get copies and the
 * window handle, so the controls and members are used on the window's thread alone.
 */
#include "CUpdateProgressWindow.h"

#include "CEventReportThread.h"
#include "CLogger.h"
#include "CSetupMessageBox.h"
#include "CSetupShellFolder.h"
#include "SetupConfig.h"

namespace {

constexpr LPARAM kLeftDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK

}  // namespace

CUpdateProgressWindow::CUpdateProgressWindow(const CVersionParam& params, std::wstring programFolder, Blocked blocked)
    : m_params(params), m_program(std::move(programFolder)), m_blocked(blocked) {
    // RestartClient appends a bare file name, so "/opt/app" has to become "/opt/app/". An empty
    // folder stays empty, as a lone "/" would turn the relative path into one from the root.
    if (!m_program.empty() && m_program.back() != L'/') m_program += L'/';
}

void CUpdateProgressWindow::InitWindow() {
    m_label = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"progresslabel"));
    m_progress = static_cast<DuiLib::CProgressUI*>(m_pm.FindControl(L"updateprogress"));
    m_close = m_pm.FindControl(L"closebtn");
    const std::wstring label =
        setup::FormatText(setup::LanguageText(L"id_installing_q7games_client"), m_params.updateVersion);
    SetLabel(label);
    m_tray.CreateTrayIcon(GetHWND(), label);
    // With another updater at work no thread is started and WM_UPDATE_START is not posted, so this
    // instance neither ends programs nor touches the folder.
    if (m_blocked == Blocked::AnotherUpdater) {
        Fail(L"id_update_already_running");
        return;
    }
    HWND window = GetHWND();
    // Runs off the window's thread so the window keeps painting meanwhile. The message is posted
    // after the last name, so copying cannot begin before all four programs have been dealt with.
    m_killer = std::thread([window] {
        CSetupShellFolder shell;
        for (const wchar_t* name : {L"JOVClient.exe", L"JOVCLogger.exe", L"JOVCBrowser.exe", L"JOVService.exe"}) {
            shell.KillProcessFromName(name);
        }
        PostMessageW(window, WM_UPDATE_START, 0, 0);
    });
}

// A full disk is tested first because its text holds whichever step failed. WM_ROLLBACK_FINISH has
// no case of its own and gets the general write failure text.
std::wstring CUpdateProgressWindow::FailureText(UINT message, CUnZipUpdate::Fault fault) const {
    using Fault = CUnZipUpdate::Fault;
    if (fault == Fault::DiskFull) return setup::LanguageText(L"id_update_disk_full");
    switch (message) {
        case WM_UNZIP_FAILED:
            return setup::LanguageText(fault == Fault::Package ? L"id_update_unzip_failed" : L"id_update_write_failed");
        case WM_BACKUP_FAILED:
            return setup::LanguageText(fault == Fault::Package ? L"id_update_package_unfit" : L"id_update_backup_failed");
        case WM_UPDATE_START_FAILED:
            return fault == Fault::Package
                       ? setup::FormatText(setup::LanguageText(L"id_update_start_failed"), m_params.updateVersion)
                       : setup::LanguageText(L"id_update_check_interrupted");
        default: return setup::LanguageText(L"id_update_write_failed");
    }
}

void CUpdateProgressWindow::SetLabel(const std::wstring& text) {
    if (m_label) m_label->SetText(text.c_str());
}

void CUpdateProgressWindow::StartApply() {
    // A finished thread stays joinable until it is joined, which happens in OnFinalMessage alone.
    // A second WM_UPDATE_START is therefore ignored even after the first apply has ended.
    if (m_apply.joinable()) return;
    HWND window = GetHWND();
    const CVersionParam params = m_params;
    const std::wstring program = m_program;
    m_apply = std::thread([window, params, program] {
        CUnZipUpdate update(window, params.packagePath, program, params.updateVersion);
        // The returned Outcome is not needed here: the window learns the result from the messages
        // posted to it.
        update.StartUpdate();
    });
}

// The ending for cases where the client is not started: the window stays until the user closes it,
// so the close button has to be enabled here. After a failed rollback this also keeps a
// half-restored folder from being run.
void CUpdateProgressWindow::Fail(const wchar_t* textId) {
    const std::wstring text = setup::LanguageText(textId);
    SetLabel(text);
    m_tray.SetToolTip(text);
    if (m_close) m_close->SetEnabled(true);
    // A minimised window comes back: the user has to see why.
    ShowWindow(true);
}

void CUpdateProgressWindow::Finish() {
    // "Version" was saved with the update itself.
    SetLabel(setup::FormatText(setup::LanguageText(L"id_install_q7games_new_version"), m_params.updateVersion));
    // Waits at most the report's time-out; the request is cut off then.
    (new CEventReportThread(L"update", L""))->Start(false);
    if (RestartClient()) Close();
}

// The ending for failures that leave the installed version whole: the folder was never changed, or
// `rolledBack` is true and it was restored. The version is remembered before the client restarts,
// so the element is already saved when the client comes up.
void CUpdateProgressWindow::Undone(std::wstring text, CUnZipUpdate::Fault fault, bool rolledBack) {
    if (fault == CUnZipUpdate::Fault::Package) {
        // The same package would fail the same way: the installed version
        // goes on, and no longer fetches it.
        LOG_WARN(CLogger::getOutPutMsg(L"the package of {} was refused: {}"), "CUpdateProgressWindow",
                 m_params.updateVersion, text);
        Remember(kRefusedVersionElement);
    } else {
        LOG_WARN(CLogger::getOutPutMsg(L"the update to {} failed on this machine, it is tried at the next start: {}"),
                 "CUpdateProgressWindow", m_params.updateVersion, text);
        Remember(kPostponedVersionElement);
        // Added after the log line, so the log holds the bare reason and only the user sees the
        // promise of a retry.
        text += L" " + setup::LanguageText(L"id_update_retry_next_start");
    }
    SetLabel(text);
    m_tray.SetToolTip(text);
    if (rolledBack) {
        // Waits at most the report's time-out; the request is cut off then.
        (new CEventReportThread(L"update", L""))->Start(false);
    }
    // A minimised window comes back with the box over it.
    ShowWindow(true);
    setup::CInstallerMessageBox box;
    box.ShowNotice(setup::LanguageText(L"id_update_error"), text, GetHWND());
    if (RestartClient()) Close();
}

// A failed save is only logged; the old version is still restarted.
void CUpdateProgressWindow::Remember(const wchar_t* element) {
    if (!setup::SetupConfig::Save(m_program, element, m_params.updateVersion)) {
        LOG_ERROR(CLogger::getOutPutMsg(L"{} {} could not be saved"), "CUpdateProgressWindow", element,
                  m_params.updateVersion);
    }
}

bool CUpdateProgressWindow::RestartClient() {
    const std::wstring client = m_program + L"JOVClient.exe";
    const HINSTANCE started =
        ShellExecuteW(nullptr, L"open", client.c_str(), L"-R Restart", m_program.c_str(), SW_SHOWNORMAL);
    // ShellExecuteW returns a number dressed as a handle: above 32 means started, anything up to
    // 32 is an error code. On failure the window stays open, because the callers close it only on
    // true.
    if (reinterpret_cast<intptr_t>(started) > 32) return true;
    LOG_ERROR(CLogger::getOutPutMsg(L"the client could not be started again: {} ({})"), "CUpdateProgressWindow",
              client, static_cast<long>(reinterpret_cast<intptr_t>(started)));
    Fail(L"id_update_restart_failed");
    return false;
}

void CUpdateProgressWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"minbtn") {
        // Minimising hides the window and leaves the tray icon as the way back; returning here
        // keeps the base class from handling the click as well.
        m_tray.SetShowInfo(L"", setup::FormatText(setup::LanguageText(L"id_installing_q7games_client") + L"...",
                                                  m_params.updateVersion));
        ShowWindow(false);
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CUpdateProgressWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Set for every case that returns from the switch; messages that fall out of it are reset to
    // FALSE and left to the base class.
    bHandled = TRUE;
    switch (uMsg) {
        case WM_UPDATE_START: StartApply(); return 0;
        case WM_UPDATE_RANGE:
            if (m_progress) {
                m_progress->SetMaxValue(static_cast<int>(wParam));
                m_progress->SetValue(0);
            }
            SetLabel(setup::FormatText(setup::LanguageText(L"id_install_q7games_new_version"), m_params.updateVersion));
            return 0;
        case WM_UPDATE_STEP:
            if (m_progress) m_progress->SetValue(m_progress->GetValue() + 1);
            SetLabel(setup::FormatText(setup::LanguageText(L"id_installing_q7games_client"), m_params.updateVersion));
            return 0;
        case WM_ROLLBACK_BEGIN:
            if (m_progress) {
                m_progress->SetMaxValue(static_cast<int>(wParam));
                m_progress->SetValue(0);
            }
            SetLabel(setup::FormatText(setup::LanguageText(L"id_rolling_back_previous_version"), m_params.localVersion, 0));
            return 0;
        case WM_ROLLBACK_STEP:
            if (m_progress) {
                m_progress->SetValue(m_progress->GetValue() + 1);
                const int range = m_progress->GetMaxValue();
                // The 100LL makes the product 64-bit, so a large step count cannot overflow. Step
                // 3 of 8 gives 300 / 8 = 37, and an empty range counts as 100 instead of dividing
                // by zero.
                const long long percent = range > 0 ? m_progress->GetValue() * 100LL / range : 100;
                m_progress->SetText(setup::FormatText(L"%d%%", L"", percent).c_str());
                m_tray.SetToolTip(setup::FormatText(setup::LanguageText(L"id_rolling_back_previous_version"),
                                                    m_params.localVersion, percent));
            }
            return 0;
        case WM_UPDATE_SUCCESS: Finish(); return 0;
        case WM_UNZIP_FAILED:
        case WM_BACKUP_FAILED:
        case WM_ROLLBACK_FINISH:
        case WM_UPDATE_START_FAILED: {
            const auto fault = static_cast<CUnZipUpdate::Fault>(wParam);
            // Only these two messages follow a restored backup; after the other two the folder was
            // never changed.
            Undone(FailureText(uMsg, fault), fault, uMsg == WM_ROLLBACK_FINISH || uMsg == WM_UPDATE_START_FAILED);
            return 0;
        }
        case WM_ROLLBACK_FAILED: Fail(L"id_update_rollback_failed"); return 0;
        case WM_PREPARE_FAILED: Fail(L"id_update_prepare_failed"); return 0;
        case WM_TRAY_NOTIFY:
            if (wParam == Q7C::CTrayIcon::kIconId && lParam == kLeftDoubleClick) ShowWindow(true);
            return 0;
        default: break;
    }
    bHandled = FALSE;
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CUpdateProgressWindow::OnFinalMessage(HWND hWnd) {
    // The workers never touch the window object: they only post to its
    // handle, which no longer takes messages.
    if (m_killer.joinable()) m_killer.join();
    // Blocks until the apply has run to its end, so closing the window does not cut an update off
    // half-way. Destroying a std::thread that is still joinable would end the process, so both
    // joins must come before the delete.
    if (m_apply.joinable()) m_apply.join();
    m_tray.Close();
    WindowImplBase::OnFinalMessage(hWnd);
    PostQuitMessage(0);
    // The window object owns itself; no member may be used after this.
    delete this;
}
