#include "CUpdateProgressWindow.h"

#include "CEventReportThread.h"
#include "CLogger.h"
#include "CSetupShellFolder.h"
#include "SetupConfig.h"

namespace {

constexpr LPARAM kLeftDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK

}  // namespace

CUpdateProgressWindow::CUpdateProgressWindow(const CVersionParam& params, std::wstring programFolder, Blocked blocked)
    : m_params(params), m_program(std::move(programFolder)), m_blocked(blocked) {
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
    if (m_blocked == Blocked::AnotherUpdater) {
        Fail(L"id_update_already_running");
        return;
    }
    HWND window = GetHWND();
    m_killer = std::thread([window] {
        CSetupShellFolder shell;
        for (const wchar_t* name : {L"JOVClient.exe", L"JOVCLogger.exe", L"JOVCBrowser.exe", L"JOVService.exe"}) {
            shell.KillProcessFromName(name);
        }
        PostMessageW(window, WM_UPDATE_START, 0, 0);
    });
}

void CUpdateProgressWindow::SetLabel(const std::wstring& text) {
    if (m_label) m_label->SetText(text.c_str());
}

void CUpdateProgressWindow::StartApply() {
    if (m_apply.joinable()) return;
    HWND window = GetHWND();
    const CVersionParam params = m_params;
    const std::wstring program = m_program;
    m_apply = std::thread([window, params, program] {
        CUnZipUpdate update(window, params.packagePath, program, params.updateVersion);
        update.StartUpdate();
    });
}

void CUpdateProgressWindow::Fail(const wchar_t* textId) {
    const std::wstring text = setup::LanguageText(textId);
    SetLabel(text);
    m_tray.SetToolTip(text);
    if (m_close) m_close->SetEnabled(true);
    // A minimised window comes back: the user has to see why.
    ShowWindow(true);
}

void CUpdateProgressWindow::Finish(bool updated) {
    // "Version" was saved with the update itself; after a roll-back it
    // still holds the installed version, and the version that could not be
    // applied is not fetched again (the client would hand it over at every
    // start, and fail the same way).
    if (updated) {
        SetLabel(setup::FormatText(setup::LanguageText(L"id_install_q7games_new_version"), m_params.updateVersion));
    } else {
        RememberRefused();
    }
    // Waits at most the report's time-out; the request is cut off then.
    (new CEventReportThread(L"update", L""))->Start(false);
    if (RestartClient()) Close();
}

void CUpdateProgressWindow::Refuse(const wchar_t* textId) {
    // The folder is whole: the player goes on with the installed version,
    // which no longer fetches this package.
    LOG_WARN(CLogger::getOutPutMsg(L"the package of {} was refused: {}"), "CUpdateProgressWindow",
             m_params.updateVersion, textId);
    SetLabel(setup::LanguageText(textId));
    RememberRefused();
    if (RestartClient()) Close();
}

void CUpdateProgressWindow::RememberRefused() {
    if (!setup::SetupConfig::Save(m_program, kRefusedVersionElement, m_params.updateVersion)) {
        LOG_ERROR(CLogger::getOutPutMsg(L"the refused version {} could not be saved"), "CUpdateProgressWindow",
                  m_params.updateVersion);
    }
}

bool CUpdateProgressWindow::RestartClient() {
    const std::wstring client = m_program + L"JOVClient.exe";
    const HINSTANCE started =
        ShellExecuteW(nullptr, L"open", client.c_str(), L"-R Restart", m_program.c_str(), SW_SHOWNORMAL);
    if (reinterpret_cast<intptr_t>(started) > 32) return true;
    LOG_ERROR(CLogger::getOutPutMsg(L"the client could not be started again: {} ({})"), "CUpdateProgressWindow",
              client, static_cast<long>(reinterpret_cast<intptr_t>(started)));
    Fail(L"id_update_restart_failed");
    return false;
}

void CUpdateProgressWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"minbtn") {
        m_tray.SetShowInfo(L"", setup::FormatText(setup::LanguageText(L"id_installing_q7games_client") + L"...",
                                                  m_params.updateVersion));
        ShowWindow(false);
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CUpdateProgressWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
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
                const long long percent = range > 0 ? m_progress->GetValue() * 100LL / range : 100;
                m_progress->SetText(setup::FormatText(L"%d%%", L"", percent).c_str());
                m_tray.SetToolTip(setup::FormatText(setup::LanguageText(L"id_rolling_back_previous_version"),
                                                    m_params.localVersion, percent));
            }
            return 0;
        case WM_UPDATE_SUCCESS: Finish(true); return 0;
        case WM_ROLLBACK_FINISH: Finish(false); return 0;
        case WM_UNZIP_FAILED: Refuse(L"id_update_unzip_failed"); return 0;
        case WM_BACKUP_FAILED: Refuse(L"id_update_backup_failed"); return 0;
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
    if (m_apply.joinable()) m_apply.join();
    m_tray.Close();
    WindowImplBase::OnFinalMessage(hWnd);
    PostQuitMessage(0);
    delete this;
}
