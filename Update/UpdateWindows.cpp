/*
 * Runs the windows of the update, from the version check to the restart. The guidance window goes
 * through check, silent download and hand-over by itself, driven by posted messages. On the other
 * path the prompt shows the reply stored in CUpdateFacade and passes the package address to the
 * progress window, which owns its download task and on success has the facade open the finish
 * window. The facade deletes the prompt; the other windows delete themselves in OnFinalMessage.
 */
#include "UpdateWindows.h"

#include "CCheckUpdateParams.h"
#include "CFacadeBase.h"
#include "CUpdateFacade.h"
#include "CUserOperateLogFacade.h"
#include "FileOps.h"
#include "UpdateDownloadTask.h"
#include "UpdateHandOver.h"
#include "UpdateMessages.h"

#include <WinUser.h>

#include <algorithm>
#include <climits>

using namespace DuiLib;

namespace {

std::wstring Text(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).str(); }

// The named control as the interface `kind`, or null.
LPVOID InterfaceOf(CPaintManagerUI& pm, const wchar_t* name, const wchar_t* kind) {
    // Callers cast the result to the class that matches `kind`, so the two must agree. A skin
    // without the control, or with one of another kind, yields null and the caller skips the step.
    CControlUI* control = pm.FindControl(name);
    return control ? control->GetInterface(kind) : nullptr;
}

// A progress bar's value for a byte count: kilobytes, clamped to int.
int Kilobytes(uint64_t bytes) { return static_cast<int>(std::min<uint64_t>(bytes / 1024, INT_MAX)); }

void SetText(CPaintManagerUI& pm, const wchar_t* name, const std::wstring& text) {
    if (CControlUI* control = pm.FindControl(name)) control->SetText(text.c_str());
}

void SetVisible(CPaintManagerUI& pm, const wchar_t* name, bool visible) {
    if (CControlUI* control = pm.FindControl(name)) control->SetVisible(visible);
}

void SetProgressMax(CPaintManagerUI& pm, uint64_t size) {
    if (auto* bar = static_cast<CProgressUI*>(InterfaceOf(pm, _T("updateprogress"), _T("Progress")))) bar->SetMaxValue(Kilobytes(size));
}

void SetProgressValue(CPaintManagerUI& pm, uint64_t bytes) {
    if (auto* bar = static_cast<CProgressUI*>(InterfaceOf(pm, _T("updateprogress"), _T("Progress")))) bar->SetValue(Kilobytes(bytes));
}

// StartDownload logs true before the transfer and the FAILED message logs false, so a failed
// download leaves both entries.
void OperateLog(CFacadeBase* registry, bool result) {
    if (auto* log = FacadeOf<CUserOperateLogFacade>(registry)) log->SendOperateLog(11, 3, result, L"Update http download");
}

std::wstring CurrentVersionText() { return Text(L"id_current_version") + L" " + CUpdateFacade::InstalledVersion(); }

}  // namespace

// ---- guidance ----------------------------------------------------------------------

CUpdateGuidanceWindow::CUpdateGuidanceWindow(CFacadeBase* registry) : m_pRegistry(registry) {}

CUpdateGuidanceWindow::~CUpdateGuidanceWindow() = default;

// Hides the close button until ShowFailure brings it back. Style 3 is stored by the facade and
// later makes StartUpdateWindow download silently for this window.
void CUpdateGuidanceWindow::InitWindow() {
    SetVisible(m_pm, _T("closebtn"), false);
    if (auto* update = FacadeOf<CUpdateFacade>(m_pRegistry)) update->StartVersionNumThread(3, m_hWnd);
}

LRESULT CUpdateGuidanceWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case WM_CHECK_VERSION_FINISH:
            bHandled = TRUE;
            OnCheckVersionResult();
            return 0;
        case WM_CHECK_VERSION_TIMEOUT:
            bHandled = TRUE;
            if (auto* update = FacadeOf<CUpdateFacade>(m_pRegistry)) update->SetUpdateResult(false);
            ShowFailure(L"id_check_updates_failed", _T("checkupdatelb"));
            return 0;
        case WM_UPDATE_DOWN_SIZE:
            bHandled = TRUE;
            m_size = wParam;
            SetProgressMax(m_pm, m_size);
            return 0;
        case WM_UPDATE_DOWN_PROGRESS:
            bHandled = TRUE;
            SetProgressValue(m_pm, wParam);
            return 0;
        case WM_UPDATE_DOWN_FINISH: {
            bHandled = TRUE;
            CUpdateFacade* update = FacadeOf<CUpdateFacade>(m_pRegistry);
            if (update == nullptr) return 0;
            // `update` is a local fetched before Close, so nothing after it reads a member of the
            // closing window.
            Close();
            update->StartUpdate();
            return 0;
        }
        case WM_UPDATE_DOWN_FAILED:
            // The check succeeded: the start goes on with the installed
            // version once the user has read why the update did not come.
            bHandled = TRUE;
            ShowFailure(L"id_update_download_failed", _T("downloadlb"));
            return 0;
        default: return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
}

// Goes on only for a version that IsOfferedUpdate accepts. An unsuccessful reply, or a version
// that is installed, refused or postponed, closes the window and leaves the update result alone,
// so the start-up continues with the installed client.
void CUpdateGuidanceWindow::OnCheckVersionResult() {
    CUpdateFacade* update = FacadeOf<CUpdateFacade>(m_pRegistry);
    if (update == nullptr) return;
    CCheckUpdateParams reply;
    update->GetUpdateParams(reply);
    if (reply.m_bSuccess && CUpdateFacade::IsOfferedUpdate(reply.m_strVersion)) {
        SetText(m_pm, _T("downloadlb"), Text(L"id_downloading_new_version") + reply.m_strVersion);
        if (auto* tab = static_cast<CTabLayoutUI*>(InterfaceOf(m_pm, _T("guidancetab"), _T("TabLayout")))) tab->SelectItem(1);
        update->StartUpdateWindow(m_hWnd);
        return;
    }
    Close();
}

// The close button is shown even if the label is missing, since InitWindow hid it and the user
// must be able to leave.
void CUpdateGuidanceWindow::ShowFailure(const wchar_t* textId, const wchar_t* labelName) {
    if (CControlUI* label = m_pm.FindControl(labelName)) {
        label->SetText(Text(textId).c_str());
        if (auto* text = static_cast<CLabelUI*>(label->GetInterface(_T("Label")))) text->SetTextColor(kUpdateFailureColour);
    }
    SetVisible(m_pm, _T("closebtn"), true);
}

// Runs once the window is destroyed. Because of the delete, the object must come from new, and its
// creator must neither delete it nor use it afterwards.
void CUpdateGuidanceWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

// ---- prompt ------------------------------------------------------------------------

CUpdatePromptWindow::CUpdatePromptWindow(CFacadeBase* registry) : m_pRegistry(registry) {}

CUpdatePromptWindow::~CUpdatePromptWindow() = default;

// The "checking" text is a placeholder that ShowCheckResult replaces; it stays only when there is
// no update facade to ask.
void CUpdatePromptWindow::InitWindow() {
    SetText(m_pm, _T("showinfolb"), Text(L"id_checking_new_version"));
    SetText(m_pm, _T("versionlb"), CurrentVersionText());
    ShowCheckResult();
}

// Compares with IsNewerThanInstalled, not IsOfferedUpdate, so an open prompt also offers a refused
// version. With 1.0.4 installed and 1.0.5 refused, a reply of 1.0.5 shows the update button here,
// while the guidance window would close.
void CUpdatePromptWindow::ShowCheckResult() {
    CUpdateFacade* update = FacadeOf<CUpdateFacade>(m_pRegistry);
    if (update == nullptr) return;
    CCheckUpdateParams reply;
    update->GetUpdateParams(reply);
    if (!reply.m_bSuccess) {
        SetText(m_pm, _T("showinfolb"), reply.m_strMessage);
        return;
    }
    m_strUrl = reply.m_strUrl;
    CControlUI* picture = m_pm.FindControl(_T("boxpicture"));
    if (CUpdateFacade::IsNewerThanInstalled(reply.m_strVersion)) {
        if (picture) picture->SetBkImage(_T("Resource/VYLUpdate/updateload.png"));
        SetText(m_pm, _T("showinfolb"), L"The latest version " + reply.m_strVersion);
        SetVisible(m_pm, _T("updatebtn"), true);
    } else {
        if (picture) picture->SetBkImage(_T("Resource/VYLUpdate/smile.png"));
        SetText(m_pm, _T("showinfolb"), Text(L"id_have_latest_version_tips"));
        SetVisible(m_pm, _T("okbtn"), true);
    }
}

void CUpdatePromptWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const CDuiString name = msg.pSender->GetName();
        if (name == _T("updatebtn")) {
            OpenUpdateWindow();
            return;
        }
        if (name == _T("okbtn")) {
            Close();
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

void CUpdatePromptWindow::OpenUpdateWindow() {
    // Kept in a local because this window may be destroyed during the nested modal loop; IsWindow
    // then skips the Close.
    HWND self = m_hWnd;
    auto* progress = new CVYLUpdateWindow(m_pRegistry, m_strUrl);
    // The new window gets the prompt's owner, not the prompt, as its owner. It does not depend on
    // the prompt that way, and it passes the same owner on to the finish window.
    if (progress->Create(::GetWindow(self, GW_OWNER), L"Check for updates", kUpdateWindowStyle,
                         kUpdateWindowExStyle) == nullptr) {
        // Without a window no OnFinalMessage will come to delete the object.
        delete progress;
        return;
    }
    progress->CenterWindow();
    progress->ShowModal();  // deletes itself when destroyed
    if (::IsWindow(self)) Close();
}

// The update facade deletes the object after the modal loop.
void CUpdatePromptWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

// ---- progress ----------------------------------------------------------------------

CVYLUpdateWindow::CVYLUpdateWindow(CFacadeBase* registry, const std::wstring& url)
    : m_pRegistry(registry), m_strUrl(url) {}

CVYLUpdateWindow::~CVYLUpdateWindow() = default;

void CVYLUpdateWindow::InitWindow() {
    SetText(m_pm, _T("versionlb"), CurrentVersionText());
    StartDownload(m_hWnd, m_strUrl);
}

// The time-out is set before Start, since the new thread reads it. m_size goes back to 0 so that
// progress is not measured against the size of an earlier download.
void CVYLUpdateWindow::StartDownload(HWND owner, const std::wstring& url) {
    CUpdateFacade* update = FacadeOf<CUpdateFacade>(m_pRegistry);
    const std::wstring folder = FileOps::GetCurrentDir();
    if (!m_pTask) m_pTask = std::make_unique<UpdateDownloadTask>();
    if (update) m_pTask->SetReceiveTimeout(update->GetDownloadReceiveTimeout());
    m_size = 0;
    OperateLog(m_pRegistry, true);
    m_pTask->Start(owner, url, UpdateHandOver::PackagePath(folder));
}

// Rounds down: 2047 of 2048 bytes give 99%, so 100% means that all announced bytes are there. An
// unknown size of 0 gives 0% throughout, and bytes beyond the size are clamped to 100%.
std::wstring CVYLUpdateWindow::PercentText(uint64_t bytes, uint64_t size) {
    const uint64_t percent = size == 0 ? 0 : std::min<uint64_t>(bytes, size) * 100 / size;
    return std::to_wstring(percent) + L"%";
}

LRESULT CVYLUpdateWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case WM_UPDATE_DOWN_SIZE:
            bHandled = TRUE;
            m_size = wParam;
            SetProgressMax(m_pm, m_size);
            return 0;
        case WM_UPDATE_DOWN_PROGRESS:
            bHandled = TRUE;
            SetProgressValue(m_pm, wParam);
            SetText(m_pm, _T("progresslb"), PercentText(wParam, m_size));
            return 0;
        case WM_UPDATE_DOWN_FINISH: {
            bHandled = TRUE;
            // Read while this window still exists. The finish window goes over the owner because
            // this one closes right after.
            HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
            if (auto* update = FacadeOf<CUpdateFacade>(m_pRegistry)) update->CreateDownSuccessWindow(owner);
            Close();
            return 0;
        }
        case WM_UPDATE_DOWN_FAILED:
            bHandled = TRUE;
            OperateLog(m_pRegistry, false);
            if (CControlUI* label = m_pm.FindControl(_T("showinfolb"))) {
                label->SetText(Text(L"id_update_download_failed").c_str());
                if (auto* text = static_cast<CLabelUI*>(label->GetInterface(_T("Label")))) text->SetTextColor(kUpdateFailureColour);
            }
            return 0;
        default: return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
}

void CVYLUpdateWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;  // the destructor stops a running download and waits for it
}

// ---- finish ------------------------------------------------------------------------

CUpdateFinishWindow::CUpdateFinishWindow(CFacadeBase* registry) : m_pRegistry(registry) {}

CUpdateFinishWindow::~CUpdateFinishWindow() = default;

void CUpdateFinishWindow::InitWindow() {
    CUpdateFacade* update = FacadeOf<CUpdateFacade>(m_pRegistry);
    if (update == nullptr) return;
    CCheckUpdateParams reply;
    update->GetUpdateParams(reply);
    std::wstring text = Text(L"id_download_complete_restart_tips");
    // Each search resumes behind the inserted version, so that text is not scanned again. In
    // "Version *** ready" with 1.0.5, the mark at 8 is replaced and the search goes on at 13.
    for (size_t at = text.find(L"***"); at != std::wstring::npos; at = text.find(L"***", at + reply.m_strVersion.size()))
        text.replace(at, 3, reply.m_strVersion);
    SetText(m_pm, _T("updateedit"), text);
}

void CUpdateFinishWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const CDuiString name = msg.pSender->GetName();
        if (name == _T("immediaterestartbtn")) {
            RestartNow();
            return;
        }
        if (name == _T("laterrestartbtn")) {
            // Only sets the flag; the facade starts the updater in Release.
            if (auto* update = FacadeOf<CUpdateFacade>(m_pRegistry)) update->SetUpdateState(true);
            Close();
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

// Starts the updater first and ends the client's message loop only when that worked. On failure
// this window stays open under the box, so the user can still try again or choose the later
// restart.
void CUpdateFinishWindow::RestartNow() {
    CUpdateFacade* update = FacadeOf<CUpdateFacade>(m_pRegistry);
    if (update == nullptr) return;
    CCheckUpdateParams reply;
    update->GetUpdateParams(reply);
    if (UpdateHandOver::StartUpdater(FileOps::GetCurrentDir(), CUpdateFacade::InstalledVersion(),
                                     reply.m_strVersion)) {
        Close();
        ::PostQuitMessage(0);
        return;
    }
    UpdateHandOver::ShowUpdateFailedBox(m_pRegistry, MBT_QUESTION, m_hWnd);
}

void CUpdateFinishWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}
