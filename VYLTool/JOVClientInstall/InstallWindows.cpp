/*
 * Shows the installer's windows and carries the chosen folder through to a registered and started
 * client. The main window gets a folder from the picker, appends JOVGames and passes it to the
 * progress window, whose task unpacks the payload. The task is given that window's handle, and
 * WM_INSTALL_* messages bring its progress and outcome back; success leads to FinishInstall. The
 * picker and the progress window need their members set before Create, because the framework calls
 * InitWindow from within it. The main window posts the quit message only when it closes without a
 * started installation; otherwise the progress window does.
 */
#include "InstallWindows.h"

#include "CEventReportThread.h"
#include "CSetupMessageBox.h"
#include "CSetupShellFolder.h"
#include "CSettings.h"
#include "CSystemTimeDispose.h"
#include "FileOps.h"
#include "InstallApp.h"
#include "SetupConfig.h"

#include <cstdio>

namespace jovinstall {

namespace {

using setup::LanguageText;

constexpr DWORD kPopupStyle = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

// A lone "/" is kept, since stripping it would turn the root into an empty path: "/a/b//" gives
// "/a/b", "/" stays "/".
std::wstring WithoutSlash(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
    return path;
}

void Notice(const wchar_t* textId, HWND owner) {
    setup::CInstallerMessageBox box;
    box.CreateMessageBoxWindow(1, LanguageText(L"id_q7games_setup"), LanguageText(textId),
                               LanguageText(L"id_ok_upper"), LanguageText(L"id_close"), owner);
}

// The bytes free for the user where `folder` is or would be made: the
// nearest folder of its path that exists. Through the file calls, which
// take any name (a conversion by the locale would refuse a name beyond
// ASCII).
bool AvailableBytes(const std::wstring& folder, std::wstring& root, unsigned long long& bytes) {
    std::wstring path = WithoutSlash(folder);
    // Walks up one name at a time: for "/home/a/new/dir" with only "/home/a" present, two cuts
    // reach "/home/a". A plain file on the way does not count as a folder, so the walk goes on
    // above it.
    for (;;) {
        if (path.empty()) return false;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
        const size_t cut = path.find_last_of(L"/\\");
        if (cut == std::wstring::npos) return false;
        // A cut at position 0 keeps the slash, so "/new" leads to "/" and not to an empty path.
        path = cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
    }
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return false;
    // Both results are written only on success; after a failure the caller's initial values stand.
    root = path;
    bytes = available.QuadPart;
    return true;
}

}  // namespace

// ---- folder picker ---------------------------------------------------------------

void CFolderPickerWindow::InitWindow() {
    if (DuiLib::CControlUI* title = m_pm.FindControl(L"textTitle")) title->SetText(m_title.c_str());
    if (DuiLib::CControlUI* edit = m_pm.FindControl(L"folderedit")) edit->SetText(m_folder.c_str());
}

void CFolderPickerWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::wstring name = msg.pSender->GetName().GetData();
        if (name == L"okbtn") {
            // The text is copied into m_chosen before the window closes, because Pick reads it
            // once the controls are no longer in use.
            if (DuiLib::CControlUI* edit = m_pm.FindControl(L"folderedit")) m_chosen = edit->GetText().GetData();
            Close();
            return;
        }
        if (name == L"canclebtn") {
            m_chosen.clear();
            Close();
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

std::wstring CFolderPickerWindow::Pick(HWND owner, const std::wstring& title, const std::wstring& start) {
    m_title = title;
    m_folder = start;
    // Cleared up front, so a picker closed by any way other than its OK button returns an empty
    // text.
    m_chosen.clear();
    // InitWindow runs inside Create and fills the controls from m_title and m_folder, hence the
    // assignments above.
    if (Create(owner, title.c_str(), kPopupStyle, WS_EX_TOOLWINDOW) == nullptr) return L"";
    CenterWindow();
    ShowModal();
    return m_chosen;
}

// ---- main window -----------------------------------------------------------------

void CInstallMainWindow::InitWindow() {
    if (DuiLib::CControlUI* folder = m_pm.FindControl(L"installdirtext")) {
        // The folder changes only through the picker.
        folder->SetEnabled(false);
        wchar_t data[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, data) == S_OK) {
            folder->SetText((std::wstring(data) + L"/").c_str());
        }
    }
    // With the language choice hidden, m_language keeps its initial "English" for a fresh install.
    for (const wchar_t* hidden : {L"languageTitle", L"languagecombo"}) {
        if (DuiLib::CControlUI* control = m_pm.FindControl(hidden)) control->SetVisible(false);
    }
    // Comes last because it measures the folder text set above.
    UpdateDiskSpaceInfo();
}

void CInstallMainWindow::UpdateDiskSpaceInfo() {
    auto* info = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"installinfo"));
    DuiLib::CControlUI* folder = m_pm.FindControl(L"installdirtext");
    if (info == nullptr || folder == nullptr) return;
    std::wstring root;
    unsigned long long bytes = 0;
    // A folder whose space cannot be determined is reported like one with too little room.
    if (!AvailableBytes(folder->GetText().GetData(), root, bytes) || bytes < kNeededBytes) {
        info->SetText(setup::FormatText(LanguageText(L"id_storage_space_not_enough"), root).c_str());
        info->SetTextColor(0xFFDE3F05);
        return;
    }
    wchar_t gigabytes[32] = {};
    // Bytes over 2^30 with two decimals: the smallest amount that gets here, 209715200, shows as
    // 0.20, and 5368709120 shows as 5.00.
    std::swprintf(gigabytes, 32, L"%4.2f", static_cast<double>(bytes) / 1073741824.0);
    info->SetText(setup::FormatText(LanguageText(L"id_storage_required_available"), gigabytes).c_str());
    info->SetTextColor(0xFF9B9B9B);
}

void CInstallMainWindow::OnInstallClick() {
    // The browser control's emulation for the client's browser program:
    // written only where the key exists.
    if (const DWORD emulation = EmulationValue(BrowserVersionValue(L"svcVersion"))) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, kEmulationKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) continue;
            RegSetValueExW(key, L"JOVCBrowser.exe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&emulation),
                           sizeof emulation);
            RegCloseKey(key);
        }
    }
    DuiLib::CControlUI* folderText = m_pm.FindControl(L"installdirtext");
    const std::wstring chosen = folderText ? WithoutSlash(folderText->GetText().GetData()) : L"";
    // The root is emptied first so that the slash is not doubled: "/" gives "/JOVGames", and
    // "/home/a/" gives "/home/a/JOVGames". An empty choice would also give "/JOVGames", so the
    // next test refuses it before any folder is made.
    const std::wstring folder = (chosen == L"/" ? L"" : chosen) + L"/JOVGames";
    if (chosen.empty() || !FileOps::MakeSureDirExist(folder.c_str())) {
        Notice(L"id_install_failed", GetHWND());
        return;
    }
    // Waits at most the report's time-out (5 s); the request is cut off then.
    (new CEventReportThread(L"install", L""))->Start(false);
    // Allocated with new because the window deletes itself, on a failed start as well as after
    // closing; nothing here may use it after StartInstall returns false.
    auto* progress = new CInstallProgressWindow();
    if (!progress->StartInstall(folder, m_language)) {
        Notice(L"id_install_failed", GetHWND());
        return;
    }
    // Must be set before Close: OnFinalMessage reads it, and without it the quit message would end
    // the loop while the progress window is still working.
    m_installing = true;
    Close();
}

void CInstallMainWindow::Notify(DuiLib::TNotifyUI& msg) {
    // Some notifications have no sender; they get an empty name, so a match on a name below also
    // proves that pSender is not null.
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"changedirbtn") {
            DuiLib::CControlUI* folder = m_pm.FindControl(L"installdirtext");
            CFolderPickerWindow picker;
            const std::wstring chosen = picker.Pick(GetHWND(), LanguageText(L"id_select_folder"),
                                                    folder ? folder->GetText().GetData() : L"");
            // An empty result means the picker was cancelled; the old folder and its space figure
            // then stay.
            if (!chosen.empty() && folder) {
                folder->SetText(chosen.c_str());
                UpdateDiskSpaceInfo();
            }
            return;
        }
        if (name == L"installbtn") {
            OnInstallClick();
            return;
        }
        if (name == L"useragreementbtn" || name == L"privacyprotocolbtn") {
            const std::wstring page = CSettings::GetW(L"WebSiteBase") +
                                      (name == L"useragreementbtn" ? L"terms_of_use.html" : L"privacy_policy.html");
            ShellExecuteW(GetHWND(), L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        }
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name == L"readopt") {
        // The install button follows this option. The message still goes on to the base class,
        // unlike the clicks handled above.
        auto* agreed = static_cast<DuiLib::COptionUI*>(msg.pSender);
        if (DuiLib::CControlUI* install = m_pm.FindControl(L"installbtn")) install->SetEnabled(agreed->IsSelected());
    }
    WindowImplBase::Notify(msg);
}

// The object is not deleted here, since RunApp still holds the pointer and deletes it after the
// message loop.
void CInstallMainWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    if (!m_installing) PostQuitMessage(0);
}

// ---- progress window -------------------------------------------------------------

bool CInstallProgressWindow::StartInstall(const std::wstring& installFolder, const std::wstring& language) {
    // Both members are set before Create, which runs InitWindow and so starts the task on
    // m_folder. The object must come from new, because it deletes itself.
    m_folder = WithoutSlash(installFolder);
    m_language = language;
    if (Create(nullptr, LanguageText(L"id_q7client_install").c_str(), kPopupStyle,
               WS_EX_APPWINDOW | WS_EX_STATICEDGE) == nullptr) {
        delete this;
        return false;
    }
    CenterWindow();
    ShowWindow(true);
    return true;
}

void CInstallProgressWindow::InitWindow() {
    // Looked up before the task starts, so the first range or progress message already finds the
    // bar.
    m_progress = static_cast<DuiLib::CProgressUI*>(m_pm.FindControl(L"installprogress"));
    m_task.Start(GetHWND(), m_folder);
}

// Turns the task's messages into changes of the window. bHandled is set to true for the cases
// below and put back to false before an unknown message goes to the base class.
LRESULT CInstallProgressWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    switch (uMsg) {
        case WM_INSTALL_RANGE:
            if (m_progress) m_progress->SetMaxValue(static_cast<int>(wParam));
            return 0;
        case WM_INSTALL_PROGRESS:
            if (m_progress) {
                m_progress->SetValue(static_cast<int>(wParam));
                const int range = m_progress->GetMaxValue();
                // Widened to long long so that the product with 100 cannot overflow an int. The
                // division rounds down: 3 of 8 gives 300 / 8 = 37. A range of 0 shows 100 and
                // avoids dividing by zero.
                const long long percent = range > 0 ? static_cast<long long>(wParam) * 100 / range : 100;
                if (DuiLib::CControlUI* label = m_pm.FindControl(L"progresslabel")) {
                    label->SetText(
                        (LanguageText(L"id_q7games_installation_progress") + std::to_wstring(percent) + L"%").c_str());
                }
            }
            return 0;
        case WM_INSTALL_SUCCESS:
            // Set before the finishing work, so that a click on the close button from here on asks
            // nothing and does not count as breaking off.
            m_over = true;
            FinishInstall();
            Close();
            return 0;
        case WM_INSTALL_FAILED:
            // The window stays with the reason; its close button ends the installer.
            m_over = true;
            if (DuiLib::CControlUI* label = m_pm.FindControl(L"progresslabel")) {
                label->SetText(LanguageText(L"id_install_failed").c_str());
            }
            return 0;
        default: break;
    }
    bHandled = FALSE;
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CInstallProgressWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"closebtn") {
        // While the task is still running the user must confirm; after success or failure the
        // window closes at once.
        if (!m_over) {
            setup::CInstallerMessageBox box;
            if (box.CreateMessageBoxWindow(1, LanguageText(L"id_q7games_setup"),
                                           LanguageText(L"id_installation_not_complete_tips"),
                                           GetHWND()) != setup::kAffirmative) {
                return;  // the installation goes on
            }
            // OnFinalMessage calls Stop again, so Stop has to stand being called more than once.
            m_task.Stop();
        }
        Close();
        return;
    }
    WindowImplBase::Notify(msg);
}

// Runs once the payload is in place. The order matters at the end: the client is started last,
// after the configuration, the recorded folder and the links exist.
void CInstallProgressWindow::FinishInstall() {
    const std::wstring program = m_folder + L"/VYLInstall";
    std::wstring now;
    CSystemTimeDispose::GetSystemTimeString(now);
    // The first save that fails skips the remaining ones. The user is told, but the registration
    // and the client start below go ahead all the same.
    const bool saved = setup::SetupConfig::Save(program, L"Version", kInstallerVersion) &&
                       setup::SetupConfig::Save(program, L"InstallTime", now) &&
                       setup::SetupConfig::Save(program, L"Language", m_language);
    if (!saved) Notice(L"id_install_failed", GetHWND());
    CSetupShellFolder shell;
    // The parent folder is recorded, not the program folder: the next run appends "/VYLInstall"
    // itself when it looks for this installation. The links and the launch service take the
    // program folder.
    shell.SetVYLInstallDir(m_folder.c_str());
    shell.CreateVYLQuickWay(program.c_str());
    // The launch service: links of its scheme in the user's browser, and a
    // start at logon (the uninstaller removes both).
    shell.ModifyRegistry(program.c_str());
    const std::wstring client = program + L"/JOVClient.exe";
    // The client gets the program folder as its working directory.
    ShellExecuteW(nullptr, L"open", client.c_str(), nullptr, program.c_str(), SW_SHOWNORMAL);
}

void CInstallProgressWindow::OnFinalMessage(HWND hWnd) {
    // The task holds this window's handle and is a member of this object, so it is stopped before
    // either goes away.
    m_task.Stop();
    WindowImplBase::OnFinalMessage(hWnd);
    PostQuitMessage(0);
    // Has to stay the last statement: no member may be used after it.
    delete this;
}

}  // namespace jovinstall
