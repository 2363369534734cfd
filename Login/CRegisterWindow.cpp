/*
 * Runs the sign-up form: it checks the input, sends the request on a worker thread, and passes the
 * new account to the window that opened it. The consent sentence and its error text are broken
 * into lines at start-up, as their length depends on the language and font. One ticket marks the
 * request in flight, and replies with another ticket are dropped. The object deletes itself after
 * its window is destroyed, but waits until no message handler of its own is still running. Whether
 * the user was handed back decides if the login window is closed as well.
 */
#include "CRegisterWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLoginFacade.h"
#include "CLoginRequests.h"
#include "CLogger.h"
#include "CMessageBoxFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "LoginMessages.h"
#include "ShellAPI.h"

#include <exception>
#include <regex>
#include <sstream>

using namespace DuiLib;

namespace {

std::wstring TextOf(CControlUI* control) { return control ? std::wstring(control->GetText().GetData()) : L""; }

std::wstring LanguageText(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).GetData(); }

// The text may be a string id such as "id_email_invalid" or the finished message of a reply; both
// are set the same way.
void ShowMessage(CControlUI* label, const std::wstring& text) {
    if (label == nullptr) return;
    label->SetText(text.c_str());
    label->SetVisible(true);
}

// The success box, through the message-box facade (without one, the
// system's box of the Windows subset).
MessageBoxResult SuccessBox(CMessageBoxFacade* boxes, const std::wstring& title, const std::wstring& content,
                            HWND owner) {
    // Both boxes are reduced to one answer: OK gives MBR_OK, and the fallback turns anything else
    // into MBR_CLOSED. The caller goes on only with MBR_OK.
    if (boxes != nullptr) return boxes->CreateMessageBoxWindow(MBT_SUCCESS, title, content, owner);
    return ::MessageBoxW(owner, content.c_str(), title.c_str(), MB_OK) == IDOK ? MBR_OK : MBR_CLOSED;
}

}  // namespace

CRegisterWindow::CRegisterWindow(CFacadeBase* registry) : m_pRegistry(registry) {}

CRegisterWindow::~CRegisterWindow() = default;

// Clearing the box drops replies nobody will collect now. Deletion must be the last step, as no
// member may be used after it.
void CRegisterWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    m_box->Clear();
    // Gone without an answer for the login window, which waits hidden:
    // it closes too, and the client ends as after its own close.
    if (!m_bHandedBack) {
        if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->CloseLoginWindow();
    }
    if (m_nHandling > 0)
        m_bDeletePending = true;
    else
        delete this;
}

// Counts the handlers on the stack. The success box runs its own message loop inside a reply
// handler, so the window can be destroyed while the count is still 1. Deleting then would pull the
// object from under SuccessSteps; instead the outermost call deletes it once the count is back to
// 0. The result is kept in a local because the members are gone by then.
LRESULT CRegisterWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    ++m_nHandling;
    const LRESULT result = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    if (--m_nHandling == 0 && m_bDeletePending) delete this;
    return result;
}

// GetParent gives the owner only for popup windows, so other top-level windows need the second
// lookup to find theirs.
HWND CRegisterWindow::Parent() const {
    HWND parent = ::GetParent(m_hWnd);
    return parent != nullptr ? parent : ::GetWindow(m_hWnd, GW_OWNER);
}

// The lookups come before the two build steps, which use the check box and the error block found
// here. A control missing from the skin stays null, and the later code tests for that.
void CRegisterWindow::InitWindow() {
    m_pUserNameEdit = m_pm.FindControl(_T("usernameedit"));
    m_pPasswordEdit = m_pm.FindControl(_T("passwordedit"));
    m_pUserErrorMsg = m_pm.FindControl(_T("usererrormsg"));
    m_pPasswordErrorMsg = m_pm.FindControl(_T("passworderrormsg"));
    m_pPrivacyErrorBlock = m_pm.FindControl(_T("privacyerrormsgblock"));
    m_pPrivacyOpt = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("privacyopt")));
    m_pRegBtn = m_pm.FindControl(_T("regbtn"));
    BuildConsentLine();
    BuildConsentError();
}

// Forces a layout at the initial size so the column has a real width before it is needed. A result
// of 0 means the width is unknown, and the callers then break lines by character count alone.
int CRegisterWindow::ConsentWidth() {
    // The column the consent lines stand in, as the skin lays it out.
    CControlUI* root = m_pm.GetRoot();
    CControlUI* block = m_pm.FindControl(_T("privacyBlock"));
    if (root == nullptr || block == nullptr) return 0;
    const SIZE size = m_pm.GetInitSize();
    root->SetPos(RECT{0, 0, size.cx, size.cy}, false);
    const RECT& at = block->GetPos();
    return at.right - at.left;
}

void CRegisterWindow::BuildConsentLine() {
    auto* block = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("privacyBlock")));
    auto* line = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("privacyLine")));
    if (block == nullptr || line == nullptr) return;
    // A line ends at so many characters, or where the next part would pass
    // the column's edge in the window's font (wider fonts than the skin's
    // own take fewer characters).
    const int width = ConsentWidth();
    // The first line already holds the check box with its own text, so both running totals start
    // from that and not from zero.
    size_t count = TextOf(m_pPrivacyOpt).size();
    int used = m_pPrivacyOpt ? m_pPrivacyOpt->EstimateSize(SIZE{}).cx : 0;
    struct Part {
        const wchar_t* name;
        const wchar_t* text;
        bool link;
    };
    // The parts stand in reading order. Only the links have a name, since Notify recognises their
    // clicks by it.
    const Part parts[] = {{L"termsofservicebtn", L"id_terms_of_service", true},
                          {L"", L"id_and", false},
                          {L"privacypolicybtn", L"id_privacy_policy", true},
                          {L"", L"id_i_agree_to_end", false}};
    for (const Part& part : parts) {
        CLabelUI* control = nullptr;
        if (part.link) {
            auto* button = new CButtonUI;
            button->SetName(part.name);
            // Underlined in the sentence's colour, so the links stand out from it.
            button->SetAttribute(_T("bordersize"), _T("0,0,0,1"));
            button->SetBorderColor(0xFFCFCFCF);
            button->SetHotTextColor(0xFF5346E7);
            control = button;
        } else {
            control = new CLabelUI;
            // The joining word stands a space apart from the links around it.
            if (std::wstring(part.text) == L"id_and") control->SetTextPadding(RECT{4, 0, 4, 0});
        }
        control->SetText(part.text);
        control->SetAttribute(_T("font"), _T("1"));
        control->SetAttribute(_T("align"), _T("left"));
        control->SetFixedHeight(16);
        control->SetAutoCalcWidth(true);
        // The control keeps the string id, but the line break has to be worked out from the
        // translated text, which is what takes up room on screen.
        const std::wstring text = LanguageText(part.text);
        const RECT padding = control->GetTextPadding();
        const int controlWidth =
            CRenderEngine::GetTextSize(&m_pm, text.c_str(), control->GetFont()).cx + padding.left + padding.right;
        // Either limit starts a new line. With a column of 300, 250 used and a part 60 wide, 310
        // is too much, so the part moves down; under an indent of 20 the new line then starts with
        // 80 used. A part is never split.
        if (count + text.size() > kConsentLineChars || (width > 0 && used + controlWidth > width)) {
            // A new line 17 pixels high, its text under the check box's.
            auto* next = new CHorizontalLayoutUI;
            next->SetFixedHeight(17);
            next->SetInset(RECT{m_pPrivacyOpt ? m_pPrivacyOpt->GetTextPadding().left : 0, 0, 0, 0});
            block->Add(next);
            // The block has a fixed height, so it must grow by the height of the added line to
            // make room for it.
            block->SetFixedHeight(block->GetFixedHeight() + 17);
            line = next;
            count = text.size();
            used = next->GetInset().left + controlWidth;
        } else {
            count += text.size();
            used += controlWidth;
        }
        line->Add(control);
    }
}

void CRegisterWindow::BuildConsentError() {
    auto* block = dynamic_cast<CContainerUI*>(m_pPrivacyErrorBlock);
    CControlUI* label = m_pm.FindControl(_T("privacyerrormsgline"));
    if (block == nullptr || label == nullptr) return;
    // Lines end at so many characters, or before a word that would pass the
    // column's edge.
    const int width = ConsentWidth();
    const int font = label->GetFont();
    std::wistringstream words(LanguageText(L"id_agree_terms"));
    std::wstring text;
    for (std::wstring word; words >> word;) {
        // The test for empty text lets a word wider than the column stay on the line it starts,
        // instead of leaving an empty line above it. The trial text already ends in a space, so
        // the gap between words is measured too.
        const bool tooWide =
            width > 0 && !text.empty() && CRenderEngine::GetTextSize(&m_pm, (text + word).c_str(), font).cx > width;
        if (text.size() + word.size() > kErrorLineChars || tooWide) {
            // A full line is written only when the next word no longer fits. That word then opens
            // the new label, and the block grows by 15 to hold it.
            label->SetText(text.c_str());
            auto* next = new CLabelUI;
            next->SetFixedHeight(15);
            next->SetAttribute(_T("font"), _T("1"));
            next->SetAttribute(_T("align"), _T("left"));
            next->SetTextColor(0xFFFF0000);
            block->Add(next);
            block->SetFixedHeight(block->GetFixedHeight() + 15);
            label = next;
            text.clear();
        }
        text += word + L" ";
    }
    // The last line never overflowed, so the loop has not written it yet.
    label->SetText(text.c_str());
}

void CRegisterWindow::Notify(TNotifyUI& msg) {
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == _T("loginbtn")) {
            // The flag must be set before the window closes, or OnFinalMessage would close the
            // login window too. A zero lParam says that the user comes back without a new account.
            // The "closebtn" branch leaves the flag alone for the opposite effect.
            m_bHandedBack = true;
            ::SendMessageW(Parent(), LoginMessages::kRegisterDone, 0, 0);
            Close();
            return;
        }
        if (name == _T("termsofservicebtn") || name == _T("privacypolicybtn")) {
            const std::wstring url = CSettings::GetW(L"WebSiteBase") +
                                     (name == _T("termsofservicebtn") ? L"terms_of_use.html" : L"privacy_policy.html");
            ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        }
        if (name == _T("regbtn")) return Register();
        if (name == _T("closebtn")) {
            // The login window is asked to close when this one has gone.
            Close();
            return;
        }
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        // Entering a field hides its old error, so the message does not stay while the user
        // corrects the input.
        if (name == _T("usernameedit") && m_pUserErrorMsg) m_pUserErrorMsg->SetVisible(false);
        if (name == _T("passwordedit") && m_pPasswordErrorMsg) m_pPasswordErrorMsg->SetVisible(false);
        if (name == _T("privacyopt") && m_pPrivacyErrorBlock) m_pPrivacyErrorBlock->SetVisible(false);
    }
    WindowImplBase::Notify(msg);
}

// The ticket travels in wParam. Both messages lead to the same handler, so whichever comes first
// settles the request. Leaving bHandled false lets the base class process the message as well.
LRESULT CRegisterWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    if (uMsg == LoginMessages::kLoginReply) OnReply(static_cast<uint64_t>(wParam), false);
    if (uMsg == LoginMessages::kRequestTimedOut) OnReply(static_cast<uint64_t>(wParam), true);
    return 0;
}

// Account, password and consent are judged separately, so one attempt can report an error for
// each.
CRegisterWindow::Checks CRegisterWindow::CheckInput(const std::wstring& account, const std::wstring& password,
                                                    bool consent) {
    Checks checks;
    if (account.empty()) {
        checks.accountEmpty = true;
    } else {
        try {
            static const std::wregex kEmail(L"^[a-zA-Z0-9][a-zA-Z0-9_-]+@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+$");
            checks.accountInvalid = !std::regex_match(account, kEmail);
        } catch (const std::exception& e) {
            LOG_WARN(CLogger::getOutPutMsg("Check Account Error: {}"), "CRegisterWindow::CheckParams", e.what());
        }
    }
    if (password.empty())
        checks.passwordEmpty = true;
    else if (password.size() < 8)
        checks.passwordShort = true;
    checks.noConsent = !consent;
    return checks;
}

// A missing check box counts as no consent. The account and password checks each set at most one
// of their two flags, so no message overwrites another in the same label.
bool CRegisterWindow::CheckParams() {
    const Checks checks =
        CheckInput(TextOf(m_pUserNameEdit), TextOf(m_pPasswordEdit), m_pPrivacyOpt && m_pPrivacyOpt->IsSelected());
    if (checks.accountEmpty) ShowMessage(m_pUserErrorMsg, L"id_account_cant_empty");
    if (checks.accountInvalid) ShowMessage(m_pUserErrorMsg, L"id_email_invalid");
    if (checks.passwordEmpty) ShowMessage(m_pPasswordErrorMsg, L"id_password_cant_empty");
    if (checks.passwordShort) ShowMessage(m_pPasswordErrorMsg, L"id_password_characters_required");
    if (checks.noConsent && m_pPrivacyErrorBlock) m_pPrivacyErrorBlock->SetVisible(true);
    return checks.Passed();
}

void CRegisterWindow::Register() {
    // A ticket other than 0 means a request is still out, so a second click cannot send another
    // one.
    if (m_ticket != 0) return;
    // Old messages are hidden first because CheckParams only ever shows them.
    if (m_pUserErrorMsg) m_pUserErrorMsg->SetVisible(false);
    if (m_pPasswordErrorMsg) m_pPasswordErrorMsg->SetVisible(false);
    if (m_pRegBtn) m_pRegBtn->SetEnabled(false);
    if (!CheckParams()) {
        if (m_pRegBtn) m_pRegBtn->SetEnabled(true);
        return;
    }
    // The ticket is opened before the thread starts, so even a very quick reply finds its place
    // and matches m_ticket.
    m_ticket = m_box->Open();
    (new CUserRegThread(m_pRegistry, TextOf(m_pUserNameEdit), TextOf(m_pPasswordEdit), m_hWnd, m_box, m_ticket))
        ->Start(true);
}

void CRegisterWindow::OnReply(uint64_t ticket, bool timedOut) {
    // The reply is taken out before the ticket is compared, so one that is then ignored is still
    // removed from the box and freed.
    std::unique_ptr<CResponseParams> reply = m_box->Take(ticket);
    // Zero needs its own test: it also stands for no request, and would otherwise match an idle
    // m_ticket.
    if (ticket == 0 || ticket != m_ticket) return;
    // Reset before the steps below, because the success box keeps handling messages. A second
    // message for the same ticket, such as a reply after its time-out, no longer matches and is
    // dropped.
    m_ticket = 0;
    if (m_pRegBtn) m_pRegBtn->SetEnabled(true);
    if (!timedOut && reply && reply->success)
        SuccessSteps(*reply);
    else
        FailureDisplay(timedOut ? nullptr : reply.get());
}

void CRegisterWindow::SuccessSteps(const CResponseParams& reply) {
    // An answer other than OK leaves the form open with its input, and no account is handed over.
    auto* boxes = FacadeOf<CMessageBoxFacade>(m_pRegistry);
    if (SuccessBox(boxes, LanguageText(L"id_register_complete"), LanguageText(L"id_register_ok"), m_hWnd) != MBR_OK)
        return;
    // The window may have gone while the box was up (an interrupt closes
    // every window): then there is nobody to hand the account to.
    if (m_hWnd == nullptr) return;
    // The result lives on this stack and only points to the reply, so it is valid just for the
    // duration of the call. SendMessage returns after the receiver is done; a posted message would
    // arrive with a dangling pointer.
    RegisterResult result{TextOf(m_pUserNameEdit), TextOf(m_pPasswordEdit), &reply};
    m_bHandedBack = true;
    ::SendMessageW(Parent(), LoginMessages::kRegisterDone, 0, reinterpret_cast<LPARAM>(&result));
    Close();
}

// A null reply stands for a time-out or a reply that never reached the box, and is stored as an
// empty message with code 0. Other failures keep the server's message and codes. The text appears
// under the account field whatever the cause, with a general one when the reply brings none.
void CRegisterWindow::FailureDisplay(const CResponseParams* reply) {
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) {
        if (reply)
            login->SetLoginFailResult(false, reply->msg.c_str(), reply->code, reply->showCode);
        else
            login->SetLoginFailResult(false, L"", 0, 0);
    }
    if (reply == nullptr)
        ShowMessage(m_pUserErrorMsg, L"id_login_timeout");
    else
        ShowMessage(m_pUserErrorMsg, reply->msg.empty() ? std::wstring(L"id_login_failed") : reply->msg);
}
