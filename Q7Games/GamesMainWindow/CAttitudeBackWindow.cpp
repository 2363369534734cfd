/*
 * Runs the feedback window as a small state machine around two flags, m_uploading and
 * m_submitting. A chosen picture takes the next slot and is uploaded at once; submitting gathers
 * the text, the contact and the addresses kept in the slots' user data. Both jobs run in request
 * objects that answer with window messages, and HandleCustomMessage() passes these to a handler
 * that clears the flag and then frees the buttons. Occupied slots are always the first
 * m_pictureCount ones, without gaps.
 */
#include "GamesMainWindow/CAttitudeBackWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CResponseParams.h"
#include "CUserOperateLogFacade.h"
#include "GameCenter/CHttpUploadThread.h"
#include "GamesMainWindow/CAttitudeBackThread.h"
#include "commdlg.h"

#include <map>
#include <memory>

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CAttitudeBackWindow";
constexpr const wchar_t* kTextPlaceholder = L"id_share_feedback_with_us";
constexpr const wchar_t* kContactPlaceholder = L"id_leave_email_response";
// The operation report of a feedback (type 11, number 5).
constexpr int kReportType = 11;
constexpr int kReportNumber = 5;

std::wstring Text(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).GetData(); }

}  // namespace

CAttitudeBackWindow::CAttitudeBackWindow(CFacadeBase* host)
    : m_pHost(host), m_uploadTimeoutMs(CHttpUploadThread::kDefaultTimeoutMs) {}

HWND CAttitudeBackWindow::Open(CFacadeBase* host, HWND owner) {
    // The search goes by class name alone, so when a window is found, the host and owner of this
    // call are not used.
    if (HWND open = ::FindWindowW(kClassName, nullptr)) {
        ::ShowWindow(open, SW_SHOWNORMAL);
        ::SetForegroundWindow(open);
        return open;
    }
    // Once created, the window owns itself and OnFinalMessage() deletes it; only a failed creation
    // leaves the deletion to this method.
    auto* window = new CAttitudeBackWindow(host);
    HWND hwnd = window->Create(owner, Text(L"id_feedback").c_str(), UI_WNDSTYLE_DIALOG, WS_EX_TOOLWINDOW);
    if (hwnd == nullptr) {
        // A window that was never created gets no final message.
        delete window;
        return nullptr;
    }
    window->CenterWindow();
    window->ShowWindow(true);
    return hwnd;
}

void CAttitudeBackWindow::InitWindow() {
    if (auto* content = dynamic_cast<CRichEditUI*>(m_pm.FindControl(_T("attitudecontent"))))
        content->SetLimitText(kMaxTextLength);
    // The slots start hidden to match a picture count of 0; StartUpload() shows them one at a
    // time.
    for (const wchar_t* slot : kSlots)
        if (CControlUI* control = m_pm.FindControl(slot)) control->SetVisible(false);
}

void CAttitudeBackWindow::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return WindowImplBase::Notify(msg);
    const CDuiString name = msg.pSender->GetName();
    if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        // The placeholder is ordinary text in the control, so it is cleared only while it still
        // equals the resource text. Anything the user typed survives a return of the focus.
        if (name == _T("attitudecontent") && IsPlaceholder(L"attitudecontent", kTextPlaceholder))
            msg.pSender->SetText(_T(""));
        else if (name == _T("freedemail") && IsPlaceholder(L"freedemail", kContactPlaceholder))
            msg.pSender->SetText(_T(""));
    } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        // Only changes made while the field has the focus are counted, so a text set from code
        // without it does not move the counter. Twelve characters show as "12/400".
        if (name == _T("attitudecontent") && msg.pSender->IsFocused()) {
            if (CControlUI* count = m_pm.FindControl(_T("textcount"))) {
                const std::wstring text = std::to_wstring(msg.pSender->GetText().GetLength()) + L"/" +
                                          std::to_wstring(kMaxTextLength);
                count->SetText(text.c_str());
            }
        }
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == _T("uploadbtn")) return ChoosePicture();
        if (name == _T("sunmitbtn")) return Submit();
        // The position in kRemoveButtons is the slot index: a click on "picturetwobtn" removes
        // picture 1.
        for (int i = 0; i < kMaxPictures; ++i)
            if (name == kRemoveButtons[i]) return RemovePicture(i);
    }
    WindowImplBase::Notify(msg);
}

// A window procedure runs on the thread that created the window, so the handlers called here can
// change controls and flags without a lock.
LRESULT CAttitudeBackWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case CHttpUploadThread::kUploadedMessage:
            bHandled = TRUE;
            OnUploaded();
            return 0;
        case CHttpUploadThread::kFailedMessage:
            bHandled = TRUE;
            OnUploadFailed();
            return 0;
        case CAttitudeBackThread::kAcceptedMessage:
            bHandled = TRUE;
            OnAccepted();
            return 0;
        case CAttitudeBackThread::kRefusedMessage: {
            bHandled = TRUE;
            // The text is ours whatever happens to it.
            std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(wParam));
            OnRefused(text ? *text : std::wstring());
            return 0;
        }
        default:
            return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
}

void CAttitudeBackWindow::OnFinalMessage(HWND hWnd) {
    // A refusal posted after the window's last turn of its loop would leave
    // the queue with the window, its text with it: take it out and free it.
    // (Looked at first, since a pending quit message passes any filter.)
    MSG pending{};
    while (::PeekMessageW(&pending, hWnd, CAttitudeBackThread::kRefusedMessage, CAttitudeBackThread::kRefusedMessage,
                          PM_NOREMOVE) &&
           pending.message == CAttitudeBackThread::kRefusedMessage && pending.hwnd == hWnd) {
        ::PeekMessageW(&pending, hWnd, CAttitudeBackThread::kRefusedMessage, CAttitudeBackThread::kRefusedMessage,
                       PM_REMOVE);
        // The window no longer handles messages, so the duty to free the text that
        // HandleCustomMessage() normally has falls to this loop.
        delete reinterpret_cast<std::wstring*>(pending.wParam);
    }
    WindowImplBase::OnFinalMessage(hWnd);
    // This must stay the last statement: no member may be touched after it.
    delete this;
}

// ---- pictures ------------------------------------------------------------------------------

void CAttitudeBackWindow::ChoosePicture() {
    // One upload at a time is a rule the answers rely on: OnUploaded() and OnUploadFailed() carry
    // no slot number and take the last occupied slot as theirs.
    if (m_uploading || m_submitting || m_pictureCount >= kMaxPictures) return;
    wchar_t file[MAX_PATH + 1] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetHWND();
    // The filter is a list of pairs, a shown name and its patterns, each ended by a null, with one
    // more null to end the list.
    ofn.lpstrFilter = L"Files(*.JPEG,*.PNG)\0*.jpg;*.png;\0\0";
    // The buffer is zeroed because the dialog reads it as the initial file name; an empty one
    // suggests no file.
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&ofn)) return;
    StartUpload(file);
}

void CAttitudeBackWindow::StartUpload(const std::wstring& path) {
    ShowUploading(true);
    SetEnabled(L"uploadbtn", false);
    SetEnabled(L"sunmitbtn", false);
    // The file is looked at before it takes a slot: too large or unreadable
    // is refused here (without reading it on this thread), and the upload
    // reads it when it runs.
    const CHttpUploadThread::Picture picture = CHttpUploadThread::CheckPicture(path);
    if (picture != CHttpUploadThread::Picture::Read) {
        LOG_WARN(CLogger::getOutPutMsg("a chosen picture is refused ({})"), kTag,
                 picture == CHttpUploadThread::Picture::TooLarge ? "too large" : "not readable");
        ShowUploading(false);
        FreeButtons();
        // Last: the window may be gone when the box returns (closed with its owner).
        ShowBox(MBT_ERROR, L"id_note",
                Text(picture == CHttpUploadThread::Picture::TooLarge ? L"id_feedback_file_size_tips"
                                                                     : L"id_feedback_file_unreadable"));
        return;
    }
    // The old count is the index of the new slot: with one picture present, slot 1 is taken and
    // the count becomes 2.
    const int slot = m_pictureCount++;
    if (CControlUI* image = m_pm.FindControl(kImages[slot])) image->SetBkImage(path.c_str());
    if (CControlUI* control = m_pm.FindControl(kSlots[slot])) {
        // The user data holds the uploaded address. It stays empty until OnUploaded() fills it,
        // and Submit() skips a slot without one.
        control->SetUserData(_T(""));
        control->SetVisible(true);
    }
    // Set before the upload starts, because an answer that finds this flag false is ignored.
    m_uploading = true;
    SetRemoveButtonsEnabled(false);
    std::wstring auth;
    if (auto* login = FacadeOf<CLoginFacade>(m_pHost)) auth = login->GetAuth();
    auto* upload = new CHttpUploadThread(m_pHost, path, CHttpUploadThread::UploadAddress(), GetHWND(), auth);
    upload->SetTimeoutMs(m_uploadTimeoutMs);
    upload->Start(true);
}

void CAttitudeBackWindow::OnUploaded() {
    if (!m_uploading) return;  // not ours any more
    std::wstring address;
    bool success = false;
    if (auto* login = FacadeOf<CLoginFacade>(m_pHost)) {
        // The message itself brings no address; the reply is fetched from the login facade, and
        // only a successful one with a non-empty string counts.
        const CResponseParams reply = login->GetHttpResponse();
        if (reply.success && reply.data.isString()) {
            address = CCharacterConversion::GetUnicodeFromeUtf8(reply.data.asString());
            success = !address.empty();
        }
    }
    // m_uploading is still true here, which OnUploadFailed() needs in order to take the picture
    // out.
    if (!success) return OnUploadFailed();
    m_uploading = false;
    if (CControlUI* result = m_pm.FindControl(_T("uploadresult"))) result->SetBkImage(kUploadSuccessImage);
    ShowUploading(false);
    if (CControlUI* slot = m_pm.FindControl(kSlots[m_pictureCount - 1])) slot->SetUserData(address.c_str());
    FreeButtons();
}

void CAttitudeBackWindow::OnUploadFailed() {
    if (!m_uploading) return;
    m_uploading = false;
    LOG_WARN(CLogger::getOutPutMsg("a feedback picture was not uploaded"), kTag);
    // The picture that was not uploaded leaves its slot.
    if (m_pictureCount > 0) {
        // Lowered first, so that the count is now the index of the failed picture: of three
        // pictures, it becomes 2 and slot 2 is cleared.
        --m_pictureCount;
        if (CControlUI* slot = m_pm.FindControl(kSlots[m_pictureCount])) {
            slot->SetUserData(_T(""));
            slot->SetVisible(false);
        }
        if (CControlUI* image = m_pm.FindControl(kImages[m_pictureCount])) image->SetBkImage(_T(""));
    }
    if (CControlUI* result = m_pm.FindControl(_T("uploadresult"))) result->SetBkImage(kUploadFailImage);
    ShowUploading(false);
    FreeButtons();
    // Kept last, as the window may be closed while the box is open; the state and the buttons are
    // already settled by then.
    ShowBox(MBT_ERROR, L"id_note", Text(L"id_feedback_upload_failed"));
}

void CAttitudeBackWindow::RemovePicture(int index) {
    if (m_uploading || index < 0 || index >= m_pictureCount) return;
    // Every later picture moves one slot down, its image and address together.
    for (int i = index; i + 1 < m_pictureCount; ++i) {
        // Removing picture 0 of three copies slot 1 to 0 and slot 2 to 1. The loop stops before
        // the last slot, which has no successor and is cleared below.
        CControlUI* image = m_pm.FindControl(kImages[i]);
        CControlUI* next = m_pm.FindControl(kImages[i + 1]);
        if (image && next) image->SetBkImage(next->GetBkImage().GetData());
        CControlUI* slot = m_pm.FindControl(kSlots[i]);
        CControlUI* nextSlot = m_pm.FindControl(kSlots[i + 1]);
        if (slot && nextSlot) slot->SetUserData(nextSlot->GetUserData().GetData());
    }
    --m_pictureCount;
    if (CControlUI* last = m_pm.FindControl(kSlots[m_pictureCount])) {
        last->SetUserData(_T(""));
        last->SetVisible(false);
    }
    if (CControlUI* image = m_pm.FindControl(kImages[m_pictureCount])) image->SetBkImage(_T(""));
    // During a submit the button stays disabled and FreeButtons() gives it back later. The request
    // already has its own list of addresses, so the removal does not change what is sent.
    if (!m_submitting) SetEnabled(L"uploadbtn", true);
}

// ---- submit --------------------------------------------------------------------------------

void CAttitudeBackWindow::Submit() {
    if (m_uploading || m_submitting) return;
    const std::wstring text = ControlText(L"attitudecontent");
    const std::wstring contact = ControlText(L"freedemail");
    // An untouched placeholder counts as empty, since it is the control's real text. A control
    // missing from the skin reads as empty too.
    if (text.empty() || text == Text(kTextPlaceholder) || contact.empty() || contact == Text(kContactPlaceholder)) {
        ShowBox(MBT_ERROR, L"id_note", Text(L"id_feedback_cant_empty"));
        return;
    }
    std::wstring userId;
    if (auto* login = FacadeOf<CLoginFacade>(m_pHost)) userId = login->GetUId();
    std::map<int, std::wstring> pictures;
    for (int i = 0; i < m_pictureCount; ++i) {
        CControlUI* slot = m_pm.FindControl(kSlots[i]);
        const std::wstring address = slot ? std::wstring(slot->GetUserData().GetData()) : std::wstring();
        // Keys count from 1 while slots count from 0, so the picture in slot 0 is sent as "1".
        if (!address.empty()) pictures[i + 1] = address;
    }
    // Set before the request starts: OnAccepted() and OnRefused() drop an answer that comes while
    // no submit is running.
    m_submitting = true;
    SetEnabled(L"uploadbtn", false);
    SetEnabled(L"sunmitbtn", false);
    auto* request = new CAttitudeBackThread(m_pHost, text, contact, CAttitudeBackThread::PictureList(pictures), userId,
                                            GetHWND());
    request->SetTimeoutMs(m_submitTimeoutMs);
    request->Start(true);
}

void CAttitudeBackWindow::OnAccepted() {
    if (!m_submitting) return;
    m_submitting = false;
    Report(true, L"id_feedback_success");
    FreeButtons();
    if (FacadeOf<CMessageBoxFacade>(m_pHost) == nullptr) return;
    // The window may be gone (and this object with it) when the box returns,
    // closed with its owner meanwhile: only its handle is used after the box.
    const HWND self = GetHWND();
    // IsWindow() is asked before anything else is done with the handle. WM_CLOSE is posted, not
    // sent, so the window closes only after this handler has returned.
    if (ShowBox(MBT_SUCCESS, L"id_feedback", Text(L"id_feedback_submit")) == MBR_OK && ::IsWindow(self))
        ::PostMessageW(self, WM_CLOSE, IDOK, 0);
}

void CAttitudeBackWindow::OnRefused(const std::wstring& message) {
    if (!m_submitting) return;
    // The flag must fall before FreeButtons(), which does nothing while a job is marked as
    // running.
    m_submitting = false;
    Report(false, L"id_feedback_failure");
    FreeButtons();
    // Without a word from the server (no reply, a failure on the way, a
    // time-out) the user is still told that nothing was sent.
    ShowBox(MBT_ERROR, L"id_error", message.empty() ? Text(L"id_feedback_failure") : message);
}

// ---- helpers -------------------------------------------------------------------------------

void CAttitudeBackWindow::ShowUploading(bool uploading) {
    // The label is built from the resource text each time, not from the current label, so the dots
    // never pile up.
    if (CControlUI* button = m_pm.FindControl(_T("uploadbtn")))
        button->SetText((Text(L"id_upload_file_upper") + (uploading ? L"..." : L"")).c_str());
}

void CAttitudeBackWindow::FreeButtons() {
    if (m_uploading || m_submitting) return;
    SetEnabled(L"sunmitbtn", true);
    // With three pictures the upload button stays disabled until one is removed.
    SetEnabled(L"uploadbtn", m_pictureCount < kMaxPictures);
    SetRemoveButtonsEnabled(true);
}

void CAttitudeBackWindow::SetEnabled(const wchar_t* name, bool enabled) {
    if (CControlUI* control = m_pm.FindControl(name)) control->SetEnabled(enabled);
}

void CAttitudeBackWindow::SetRemoveButtonsEnabled(bool enabled) {
    for (const wchar_t* name : kRemoveButtons) SetEnabled(name, enabled);
}

std::wstring CAttitudeBackWindow::ControlText(const wchar_t* name) {
    CControlUI* control = m_pm.FindControl(name);
    return control ? std::wstring(control->GetText().GetData()) : std::wstring();
}

bool CAttitudeBackWindow::IsPlaceholder(const wchar_t* name, const wchar_t* textId) {
    return ControlText(name) == Text(textId);
}

int CAttitudeBackWindow::ShowBox(int type, const wchar_t* titleId, const std::wstring& text) {
    auto* boxes = FacadeOf<CMessageBoxFacade>(m_pHost);
    // Without a message box facade nothing is shown, and the caller gets the same result as for a
    // closed box.
    if (boxes == nullptr) return MBR_CLOSED;
    return boxes->CreateMessageBoxWindow(static_cast<MessageBoxType>(type), Text(titleId), text, GetHWND());
}

void CAttitudeBackWindow::Report(bool success, const wchar_t* textId) {
    if (auto* log = FacadeOf<CUserOperateLogFacade>(m_pHost))
        log->SendOperateLog(kReportType, kReportNumber, success, Text(textId));
}

}  // namespace Browser
