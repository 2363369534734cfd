/*
 * Keeps a list of further accounts under one main account and opens a game as the one clicked. A
 * login takes one of three roads: a password request, an embedded web page, or an outside program
 * whose token is then checked. The answers arrive as messages in HandleCustomMessage and end in
 * LoginCompletion for a listed account, or in BindCompletion or ExternalAddCompletion for a new
 * one. Tickets, m_strPendingKey and the re-login flag tie an answer to its request. List, login
 * facade and setting store hold the same accounts and have to be changed together.
 */
#include "CUserSmallNumberWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLoginFacade.h"
#include "CLoginRequests.h"
#include "CLoginWindow.h"
#include "CLogger.h"
#include "CMessageBoxFacade.h"
#include "CRegisterWindow.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "CThirdPartyLoginWindow.h"
#include "CUserSettingStore.h"
#include "CZBase64.h"
#include "LoginMessages.h"
#include "LoginUserId.h"

#include <exception>
#include <mutex>
#include <vector>

using namespace DuiLib;

namespace {

// Guards g_program; readers copy the path under the lock and work with the copy.
std::mutex g_programMutex;
std::wstring g_program;  // empty: the program folder's

// The window is 470 wide with the list alone and 940 while the panel for a new account is open.
constexpr int kNarrowWidth = 470;
constexpr int kWideWidth = 940;
// The older form held at most 48 Base64 characters (36 bytes).
constexpr size_t kOldFormMaxChars = 48;

// A control the skin lacks reads as empty text, so callers need no null test of their own.
std::wstring TextOf(CControlUI* control) { return control ? std::wstring(control->GetText().GetData()) : L""; }

void Show(CControlUI* label, const std::wstring& text) {
    if (label == nullptr) return;
    label->SetText(text.c_str());
    label->SetVisible(true);
}

void LogCaught(CFacadeBase* registry, const wchar_t* format, const char* what) {
    if (CLogHelper* log = FacadeOf<CLogHelper>(registry)) log->Error(L"Catch Error", format, what);
    LOG_ERROR(CLogger::getOutPutMsg("{}"), "Q7Games", what);
}

// These words also serve as an account's stored address: an account added through the outside
// program keeps its type word there, and LogAccountIn picks the road by it.
const wchar_t* const kTypeWords[] = {L"facebook", L"google", L"live", L"discord"};

bool IsTypeWord(const std::wstring& url) {
    for (const wchar_t* word : kTypeWords) {
        if (url == word) return true;
    }
    return false;
}

}  // namespace

CUserSmallNumberWindow::CUserSmallNumberWindow(CFacadeBase* registry, const std::wstring& gameUrl)
    : m_pRegistry(registry), m_strGameUrl(gameUrl) {}

CUserSmallNumberWindow::~CUserSmallNumberWindow() { m_box->Clear(); }

void CUserSmallNumberWindow::SetThirdLoginProgramForTesting(const std::wstring& path) {
    std::lock_guard lock(g_programMutex);
    g_program = path;
}

// This address marks a password account: BindCompletion stores it and LogAccountIn compares
// against it. A stored entry matches only while the PlatformSite setting is unchanged.
std::wstring CUserSmallNumberWindow::PasswordAccountMarker() {
    return CSettings::GetW(L"PlatformSite") + L"user/?ac=login&micro=1";
}

std::wstring CUserSmallNumberWindow::OpenIdAddress(const wchar_t* query) {
    return CSettings::GetW(L"OpenIdLoginSite") + query;
}

// The encrypted form is tried first, and only text that fails it is read in the older one. The
// result is empty when neither fits, and wasOldForm turns true only when the older form gave the
// password.
std::wstring CUserSmallNumberWindow::DecodeStoredPassword(const std::wstring& stored, bool* wasOldForm) {
    if (wasOldForm) *wasOldForm = false;
    if (stored.empty()) return {};
    std::wstring plain;
    if (CLoginWindow::PasswordDecode(stored, plain)) return plain;
    // The older form: Base64 of the password's bytes.
    if (stored.size() > kOldFormMaxChars) return {};
    const std::string text = CCharacterConversion::GetUtf8FromeUnicode(stored);
    unsigned char bytes[64] = {};
    // Example: "YWJj" decodes to the three bytes of "abc". The length limit above keeps the result
    // within the 64-byte buffer.
    const int n = CZBase64().DecodeBase64(text.data(), static_cast<int>(text.size()), bytes, sizeof bytes);
    if (n <= 0) return {};
    if (wasOldForm) *wasOldForm = true;
    return CCharacterConversion::GetUnicodeFromeUtf8(std::string(reinterpret_cast<const char*>(bytes), n));
}

void CUserSmallNumberWindow::InitWindow() {
    m_pList = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("smallnumlist")));
    m_pNewAccount = m_pm.FindControl(_T("newaccountlogin"));
    m_pUserBlock = m_pm.FindControl(_T("userblock"));
    m_pNoUser = m_pm.FindControl(_T("nousershow"));
    m_pUserName = m_pm.FindControl(_T("username"));
    m_pPassword = m_pm.FindControl(_T("password"));
    m_pUserShow = m_pm.FindControl(_T("usershow"));
    m_pPasswordShow = m_pm.FindControl(_T("passwordshow"));
    m_pBindBtn = m_pm.FindControl(_T("saveaccounbtn"));
    m_pAllInGame = m_pm.FindControl(_T("allingamebtn"));
    if (m_pAllInGame) {
        m_pAllInGame->SetEnabled(false);
        m_pAllInGame->SetVisible(false);
    }
    // The main account's id has to be known before LoadAccounts, which uses it as the key to the
    // stored entries and does nothing without it.
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) m_strMainUserId = login->GetUId();
    LoadAccounts();
    // A height of -1 leaves the present height as it is.
    ResizeClient(kNarrowWidth, -1);
}

void CUserSmallNumberWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // The facade is told while the object still exists; after that the object frees itself, so it
    // has to be created with new.
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->CloseSmallNumberLoginWindow();
    delete this;
}

void CUserSmallNumberWindow::LoadAccounts() {
    CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
    if (login == nullptr || !LoginUserId::IsPlain(m_strMainUserId)) return;
    std::vector<CUserSettingStore::SmallNumber> stored;
    CUserSettingStore::GetSmallNumbers(m_strMainUserId.c_str(), stored);
    for (const auto& entry : stored) {
        bool oldForm = false;
        const std::wstring password = DecodeStoredPassword(entry.password, &oldForm);
        if (oldForm) {
            // Read once in the older form, kept encrypted from now on.
            std::wstring cipher;
            // When the encryption fails, the entry stays in its older form and is tried again at
            // the next load.
            if (CLoginWindow::PasswordEncrypt(password, cipher))
                CUserSettingStore::SetSmallNumberPassword(m_strMainUserId.c_str(), entry.userName, cipher);
        }
        // The facade may already know the account. Then only a row is added, without a second
        // record, and it is disabled when the facade finds this window's game address for that
        // account.
        if (login->FindAccountData(entry.userName.c_str()) != nullptr) {
            AddItem(entry.userName, !login->FindAccountUrl(entry.userName.c_str(), m_strGameUrl.c_str()));
            continue;
        }
        // Nothing here deletes the record once AddAccountData has it. No cookies are set, so the
        // account's first click has to go through a login.
        auto* record = new _RESULTDATA;
        record->username = entry.userName;
        record->password = password;
        record->loginUrl = entry.url;
        AddItem(entry.userName, true);
        login->AddAccountData(record);
    }
}

void CUserSmallNumberWindow::AddItem(const std::wstring& userName, bool enabled) {
    if (m_pList == nullptr) return;
    // The row's XML is loaded once; later rows are built from the layout the builder already
    // holds. The flag is set only after a success, so a failed first load is tried again.
    CControlUI* item = m_bItemBuilt ? m_itemBuilder.Create(nullptr, &m_pm)
                                    : m_itemBuilder.Create(_T("SkinXml\\VYLLogin\\SmallNumberItem.xml"), nullptr,
                                                           nullptr, &m_pm);
    if (item == nullptr) return;
    m_bItemBuilt = true;
    item->SetEnabled(enabled);
    m_pList->Add(item);
    if (CControlUI* name = m_pm.FindSubControlByName(item, _T("nicknamebtn"))) {
        name->SetText(userName.c_str());
        name->SetEnabled(enabled);
    }
    if (CControlUI* remove = m_pm.FindSubControlByName(item, _T("deletebtn"))) {
        remove->SetVisible(false);
        // The button carries its row's address, which is how the click handler knows what to hand
        // to Delete.
        remove->SetTag(reinterpret_cast<UINT_PTR>(item));
    }
    if (m_pNoUser) m_pNoUser->SetVisible(false);
    m_pList->SetVisible(true);
}

CControlUI* CUserSmallNumberWindow::FindItem(const std::wstring& userName) {
    if (m_pList == nullptr) return nullptr;
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        CControlUI* item = m_pList->GetItemAt(i);
        CControlUI* name = m_pm.FindSubControlByName(item, _T("nicknamebtn"));
        // The displayed name is the key, compared exactly, including upper and lower case.
        if (name && TextOf(name) == userName) return item;
    }
    return nullptr;
}

void CUserSmallNumberWindow::Notify(TNotifyUI& msg) {
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        // There is no return in this branch: the click goes on to the base class, which closes the
        // window. The owner is enabled first, so that Windows can activate it when this window
        // goes.
        if (name == _T("closebtn")) {
            ::EnableWindow(::GetWindow(m_hWnd, GW_OWNER), TRUE);
        } else if (name == _T("nicknamebtn")) {
            if (m_bAccountClicked) return;
            m_bAccountClicked = true;
            if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) {
                if (_RESULTDATA* record = login->FindAccountData(TextOf(msg.pSender).c_str())) LogAccountIn(record);
            }
            return;
        } else if (name == _T("saveaccounbtn")) {
            return Bind();
        } else if (name == _T("deletebtn")) {
            return Delete(reinterpret_cast<CControlUI*>(msg.pSender->GetTag()));
        } else if (name == _T("newaccountbtn")) {
            if (m_pNewAccount) m_pNewAccount->SetVisible(true);
            // Centred again after the resize, because the resize alone leaves the top left corner
            // in place.
            ResizeClient(kWideWidth, -1);
            CenterWindow();
            if (m_pUserName) m_pUserName->SetFocus();
            return;
        } else if (name == _T("closeloginbtn")) {
            if (m_pNewAccount) m_pNewAccount->SetVisible(false);
            ResizeClient(kNarrowWidth, -1);
            CenterWindow();
            return;
        } else if (name == _T("registerbtn")) {
            auto* window = new CRegisterWindow(m_pRegistry);
            if (window->Create(m_hWnd, _T("JOVReg"), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW) == nullptr) {
                // Without a window no final message comes, so the object cannot delete itself and
                // has to be freed here.
                delete window;
                return;
            }
            window->CenterWindow();
            // The window deletes itself when it closes, so the pointer must not be used after this
            // call.
            window->ShowModal();
            return;
        } else if (name == _T("facebookbtn")) {
            return ThirdPartyBrowserLogin(L"facebook");
        } else if (name == _T("googlebtn")) {
            return ThirdPartyBrowserLogin(L"google");
        } else if (name == _T("livebtn")) {
            return ThirdPartyBrowserLogin(L"live");
        } else if (name == _T("discordbtn")) {
            return ThirdPartyBrowserLogin(L"discord");
        }
    } else if (msg.sType == DUI_MSGTYPE_MOUSEENTER || msg.sType == DUI_MSGTYPE_MOUSELEAVE) {
        if (name == _T("useramallnumber")) {
            // The delete button shows only while the mouse is over its row.
            if (CControlUI* remove = m_pm.FindSubControlByName(msg.pSender, _T("deletebtn")))
                remove->SetVisible(msg.sType == DUI_MSGTYPE_MOUSEENTER);
        }
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        // Entering a field hides the message shown for it, such as an error from the last attempt.
        if (name == _T("username") && m_pUserShow) m_pUserShow->SetVisible(false);
        if (name == _T("password") && m_pPasswordShow) m_pPasswordShow->SetVisible(false);
    }
    WindowImplBase::Notify(msg);
}

LRESULT CUserSmallNumberWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Messages count as unhandled unless a case says otherwise; only a WM_COPYDATA that arrives
    // while a hand-off is awaited sets this to TRUE.
    bHandled = FALSE;
    switch (uMsg) {
        case WM_COPYDATA:
            if (!m_bAwaitingProgram) return 0;
            bHandled = TRUE;
            return OnCopyData(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        case LoginMessages::kLoginReply:
            OnLoginReply(static_cast<uint64_t>(wParam));
            break;
        case LoginMessages::kRequestTimedOut:
            OnTimedOut(static_cast<uint64_t>(wParam));
            break;
        case LoginMessages::kTokenLoginReply:
            OnTokenChecked(static_cast<uint64_t>(wParam));
            break;
        case LoginMessages::kWebLoginDone:
            // The pointer in wParam belongs to the sender and is good only while this message is
            // being handled.
            OnWebReply(false, reinterpret_cast<const wchar_t*>(wParam));
            break;
        case LoginMessages::kWebAccountAdded:
            OnWebReply(true, reinterpret_cast<const wchar_t*>(wParam));
            break;
        case LoginMessages::kRegisterDone:
            OnRegisterDone(lParam);
            break;
        default:
            break;
    }
    return 0;
}

// ---- logging an account in ---------------------------------------------------------

void CUserSmallNumberWindow::LogAccountIn(_RESULTDATA* record) {
    if (record == nullptr) return;
    // Cookies from an earlier login are enough: the game opens at once, without a new request.
    if (!record->cookies.empty()) return SendOpenGame(record);
    // The answer comes later in a message of its own, so the chosen account is remembered here for
    // LoginCompletion.
    m_strPendingKey = record->username;
    const std::wstring& url = record->loginUrl;
    // The stored address decides the road: a type word starts the outside program, the password
    // marker a request thread, an OpenID address the web window. An address that matches none of
    // them starts nothing.
    if (IsTypeWord(url)) {
        ThirdPartyBrowserLogin(url);
        // Set after the call, because the call clears it. In the other order the hand-off would be
        // treated as a new account to add.
        m_bReloginPending = true;
    } else if (url == PasswordAccountMarker()) {
        // The ticket is kept before the thread starts, so its reply is recognised however soon it
        // comes. A later login replaces it, and the older reply then matches nothing.
        m_loginTicket = m_box->Open();
        (new CUserLoginThread(m_pRegistry, record->username, record->password, m_hWnd, m_box, m_loginTicket))
            ->Start(true);
    } else if (url == OpenIdAddress(L"?type=facebook&platform=en&micro=1")) {
        OpenWebLogin(url, 0xFF3A5795, CThirdPartyLoginWindow::kLogInMode);
    } else if (url == OpenIdAddress(L"?type=live&platform=en&micro=1")) {
        OpenWebLogin(url, 0xFF2672EC, CThirdPartyLoginWindow::kLogInMode);
    } else if (url == OpenIdAddress(L"?type=yahoo&platform=en&micro=1")) {
        OpenWebLogin(url, 0xFF5322B1, CThirdPartyLoginWindow::kLogInMode);
    } else if (url == OpenIdAddress(L"?ac=tokenLogin&type=google&platform=en")) {
        // Accounts stored with this address go the same way as those stored with the word
        // "google".
        ThirdPartyBrowserLogin(L"google");
        m_bReloginPending = true;
    }
}

void CUserSmallNumberWindow::OpenWebLogin(const std::wstring& address, DWORD colour, int mode) {
    auto* window = new CThirdPartyLoginWindow(m_pRegistry, address, colour, mode);
    if (window->Create(m_hWnd, _T("Login"), UI_WNDSTYLE_FRAME, 0) == nullptr) {
        // As no window came up, nothing else would free the object.
        delete window;
        return;
    }
    window->CenterWindow();
    // Shown without a modal loop; the outcome comes back as kWebLoginDone or kWebAccountAdded.
    window->ShowWindow(true);
}

void CUserSmallNumberWindow::ThirdPartyBrowserLogin(const std::wstring& type) {
    std::wstring program;
    {
        std::lock_guard lock(g_programMutex);
        // Copied under the lock, so the lock is not held while the program starts.
        program = g_program;
    }
    // The program ended there is no sender any more, also when this start fails.
    m_dwProgramPid = CLoginWindow::StartThirdLoginProgram(program, type);
    m_bAwaitingProgram = true;
    // Kept until the hand-off arrives, where it becomes the stored address of an account that is
    // added.
    m_strPendingType = type;
    // A new start replaces whatever was pending: an account added now is no
    // re-login of the account clicked before (the caller sets it again).
    m_bReloginPending = false;
}

void CUserSmallNumberWindow::SendOpenGame(_RESULTDATA* record) {
    if (CControlUI* item = FindItem(record->username)) item->SetEnabled(false);
    // The game's address is noted in the account's record, which the facade keeps beyond this
    // window.
    record->gameUrls.push_back(m_strGameUrl);
    // A copy of its own keeps the name's pointer valid through the call below, even if the
    // handling changes the record.
    const std::wstring userName = record->username;
    HWND parent = ::GetWindow(m_hWnd, GW_OWNER);
    ::SendMessageW(parent, LoginMessages::kOpenGameAs, reinterpret_cast<WPARAM>(m_strGameUrl.c_str()),
                   reinterpret_cast<LPARAM>(userName.c_str()));
    ::EnableWindow(parent, TRUE);
    // Closed only after the parent has handled the message, since the addresses passed to it
    // belong to this window and this function.
    Close(IDOK);
}

// ---- replies ---------------------------------------------------------------------------

void CUserSmallNumberWindow::OnLoginReply(uint64_t ticket) {
    // Taken before any test, so the reply is owned here and freed on every path, also when nobody
    // waits for it any more.
    std::unique_ptr<CResponseParams> reply = m_box->Take(ticket);
    // Zero stands for "no request". Without this test it would equal a ticket member that is idle.
    if (ticket == 0) return;
    if (ticket == m_bindTicket) {
        // Cleared before the completion runs, so a late time-out with the same ticket finds
        // nothing to act on and a new attempt is possible.
        m_bindTicket = 0;
        if (reply && reply->success) {
            BindCompletion(*reply);
        } else {
            m_strBindPassword.clear();
            ShowFailure(reply.get());
        }
    } else if (ticket == m_loginTicket) {
        m_loginTicket = 0;
        if (reply && reply->success) {
            LoginCompletion(*reply, m_strPendingKey, true);
        } else {
            ShowFailure(reply.get());
        }
    }
}

void CUserSmallNumberWindow::OnTimedOut(uint64_t ticket) {
    if (ticket == 0) return;
    // Example: if login ticket 7 times out, m_loginTicket becomes 0 and the time-out message is
    // shown; a reply for 7 that comes in afterwards matches nothing and is dropped.
    if (ticket == m_bindTicket || ticket == m_loginTicket) {
        if (ticket == m_bindTicket) {
            m_bindTicket = 0;
            m_strBindPassword.clear();
        }
        if (ticket == m_loginTicket) m_loginTicket = 0;
        ShowFailure(nullptr);
    } else if (ticket == m_tokenTicket) {
        // A token check that times out shows no message; its ticket is merely forgotten, so a late
        // answer is ignored.
        m_tokenTicket = 0;
    }
}

LRESULT CUserSmallNumberWindow::OnCopyData(WPARAM wParam, const COPYDATASTRUCT* data) {
    // Only the hand-off of the program this window started.
    if (wParam != 0 || data == nullptr || data->dwData != 1 || data->cbData > CLoginRequest::kMaxReplyBytes) return 0;
    // The process id 0 means that no program was started, so it must not count as a match even if
    // the sender's id also reads as 0.
    if (m_dwProgramPid == 0 || ::JovGetSendMessageSenderProcessId() != m_dwProgramPid) {
        LOG_WARN(CLogger::getOutPutMsg("a login hand-off from another process was ignored"), "Q7Games");
        return 0;
    }
    // The hand-off is used up from here on, whether or not its content is usable. The refusals
    // above leave the window waiting for the right sender.
    m_bAwaitingProgram = false;
    // Read and cleared together, so the flag applies to this hand-off alone and not to a later
    // one.
    const bool relogin = m_bReloginPending;
    m_bReloginPending = false;
    std::string text;
    // The length comes from cbData because the sender's bytes need not end in a null; the string
    // adds the terminator that c_str() gives.
    if (data->lpData != nullptr) text.assign(static_cast<const char*>(data->lpData), data->cbData);
    CResponseParams handOff(text.c_str());
    _RESULTDATA record;
    if (!handOff.success || !handOff.GetUserSuccessData(&record) || !LoginUserId::IsPlain(record.userId) ||
        record.token.empty()) {
        LOG_WARN(CLogger::getOutPutMsg("an unusable login hand-off"), "Q7Games");
        // The result 1 means the message was taken, even though its content was of no use; the
        // refusals above answer 0.
        return 1;
    }
    // The account counts only once the account site confirms the token.
    m_strHandOffUserId = record.userId;
    m_strHandOffUserName = record.username;
    m_bHandOffRelogin = relogin;
    // For an added account the type word, for example "discord", becomes its stored address.
    m_strHandOffUrl = m_strPendingType;
    m_strPendingType.clear();
    m_tokenTicket = m_box->Open();
    (new CLoginByTokenThread(m_pRegistry, record.token, m_hWnd, m_box, m_tokenTicket))->Start(true);
    return 1;
}

void CUserSmallNumberWindow::OnTokenChecked(uint64_t ticket) {
    std::unique_ptr<CResponseParams> reply = m_box->Take(ticket);
    // A newer hand-off has replaced the ticket, or the check has timed out: the answer no longer
    // belongs to anything.
    if (ticket == 0 || ticket != m_tokenTicket) return;
    m_tokenTicket = 0;
    if (!reply || !reply->success) return;
    _RESULTDATA data;
    CResponseParams copy = *reply;
    // The confirmed id has to equal the one handed over. Otherwise a valid token of account B
    // could be presented as account A.
    if (!copy.GetUserSuccessData(&data) || data.userId != m_strHandOffUserId) {
        LOG_WARN(CLogger::getOutPutMsg("the hand-off's token belongs to another account"), "Q7Games");
        return;
    }
    // The facade gets the reply only after both the token and the id have been confirmed.
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->SetHttpResponse(reply.get());
    if (m_bHandOffRelogin) {
        LoginCompletion(*reply, m_strPendingKey, false);
        return;
    }
    ExternalAddCompletion(*reply, m_strHandOffUserName, m_strHandOffUrl);
}

void CUserSmallNumberWindow::OnWebReply(bool addMode, const wchar_t* pageAddress) {
    CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
    if (login == nullptr) return;
    // The message carries no reply: the web window stored it in the facade before sending, and it
    // is fetched from there.
    CResponseParams reply = login->GetHttpResponse();
    if (!reply.success) return;
    if (!addMode) {
        LoginCompletion(reply, m_strPendingKey, false);
        return;
    }
    _RESULTDATA data;
    CResponseParams copy = reply;
    if (!copy.GetUserSuccessData(&data)) return;
    // The page address becomes the new account's stored address; a null pointer, as the token
    // thread posts it, becomes an empty one.
    ExternalAddCompletion(reply, data.username, pageAddress ? pageAddress : L"");
}

void CUserSmallNumberWindow::OnRegisterDone(LPARAM lParam) {
    const auto* result = reinterpret_cast<const RegisterResult*>(lParam);
    // A null record means the user went back without registering, and the name field stays as it
    // is. The account name is copied into the field now, because the record lives only during this
    // message; its password is not filled in.
    if (result != nullptr && !result->account.empty() && m_pUserName) m_pUserName->SetText(result->account.c_str());
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
}

// ---- completions -------------------------------------------------------------------------

void CUserSmallNumberWindow::LoginCompletion(const CResponseParams& reply, const std::wstring& key, bool copyAll) {
    try {
        CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
        if (login == nullptr || key.empty()) return;
        _RESULTDATA data;
        // The reply is const here, so the user data is read out of a copy.
        CResponseParams copy = reply;
        if (!copy.GetUserSuccessData(&data)) return;
        // The account the user chose, whatever name the reply gives.
        _RESULTDATA* record = login->FindAccountData(key.c_str());
        if (record == nullptr) return;
        // The password login updates the profile fields as well. The web page and the outside
        // program leave them alone, and only the cookies below are replaced.
        if (copyAll) {
            record->userId = data.userId;
            record->nid = data.nid;
            record->name = data.name;
            record->user_img = data.user_img;
            record->auth = data.auth;
        }
        record->cookies = data.cookies;
        // With the cookies in the record the account counts as logged in, so a later click on it
        // needs no new login.
        SendOpenGame(record);
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, copyAll ? L"CLoginWindow::LoginSuccess %s"
                                       : L"CUserSmallNumberWindow::ThirdPartyLoginSuccess %s",
                  e.what());
    }
}

void CUserSmallNumberWindow::BindCompletion(const CResponseParams& reply) {
    try {
        CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
        if (login == nullptr) return ResetBindButton();
        auto record = std::make_unique<_RESULTDATA>();
        CResponseParams copy = reply;
        // This fills the record from the reply; the typed name, password and marker are written
        // over it afterwards and would be lost in the reverse order.
        copy.GetUserSuccessData(record.get());
        const std::wstring name = m_strBindName;
        // For an account the facade already knows nothing is added, but the password is still
        // cleared and the button restored below.
        if (login->FindAccountData(name.c_str()) == nullptr) {
            AddItem(name, true);
            std::wstring cipher;
            CLoginWindow::PasswordEncrypt(m_strBindPassword, cipher);
            // The store receives the encrypted password, while the record in memory keeps it
            // readable for the next login request.
            CUserSettingStore::AddSmallNumber(m_strMainUserId.c_str(), {name, cipher, PasswordAccountMarker()});
            record->username = name;
            record->password = m_strBindPassword;
            record->loginUrl = PasswordAccountMarker();
            // release() gives up this function's ownership; until then an exception would free the
            // record.
            login->AddAccountData(record.release());
            if (m_pUserName) m_pUserName->SetText(_T(""));
            if (m_pPassword) m_pPassword->SetText(_T(""));
        }
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CUserSmallNumberWindow::LoginSuccess %s", e.what());
    }
    // Reached after a success and after a caught exception alike, so the password does not stay
    // behind and the button does not stay disabled.
    m_strBindPassword.clear();
    ResetBindButton();
}

void CUserSmallNumberWindow::ExternalAddCompletion(const CResponseParams& reply, const std::wstring& userName,
                                                   const std::wstring& url) {
    try {
        CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
        if (login == nullptr || userName.empty()) return;
        // The main account cannot be listed among its own further accounts. The message box is
        // used when there is one, otherwise the label beside the name field.
        if (userName == login->GetLoginId()) {
            if (CMessageBoxFacade* boxes = FacadeOf<CMessageBoxFacade>(m_pRegistry)) {
                boxes->CreateMessageBoxWindow(MBT_ERROR, L"id_note", L"id_account_already_exists", m_hWnd);
            } else {
                Show(m_pUserShow, L"id_account_already_exists");
            }
            return;
        }
        // An account that is already known is left as it is, without a message.
        if (login->FindAccountData(userName.c_str()) != nullptr) return;
        auto record = std::make_unique<_RESULTDATA>();
        CResponseParams copy = reply;
        copy.GetUserSuccessData(record.get());
        // Written after the reply's data, so that the name and address given by the caller hold,
        // whatever the reply contains.
        record->username = userName;
        record->loginUrl = url;
        record->password.clear();
        AddItem(userName, true);
        // Stored without a password: its next login is chosen by the address alone. No game is
        // opened here; the account only joins the list.
        CUserSettingStore::AddSmallNumber(m_strMainUserId.c_str(), {userName, L"", url});
        login->AddAccountData(record.release());
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CUserSmallNumberWindow::ThirdPartyLoginSuccess %s", e.what());
    }
}

// ---- bind, delete, failures ---------------------------------------------------------------

void CUserSmallNumberWindow::Bind() {
    // One bind at a time: the ticket stays set until its reply or time-out.
    if (m_bindTicket != 0) return;
    const std::wstring name = TextOf(m_pUserName);
    const std::wstring password = TextOf(m_pPassword);
    std::vector<CUserSettingStore::SmallNumber> stored;
    CUserSettingStore::GetSmallNumbers(m_strMainUserId.c_str(), stored);
    // This check comes before the button is disabled, so its return has nothing to restore.
    for (const auto& entry : stored) {
        if (entry.userName == name) {
            Show(m_pUserShow, L"id_account_already_exists");
            return;
        }
    }
    // From here a failed check runs on to ResetBindButton at the end. Only a started request
    // returns early and leaves the button disabled, until BindCompletion or ShowFailure restores
    // it.
    if (m_pBindBtn) {
        m_pBindBtn->SetEnabled(false);
        m_pBindBtn->SetText(_T("LOGIN ..."));
    }
    CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
    if (name.empty()) {
        Show(m_pUserShow, L"id_account_cant_empty");
    } else if (password.empty()) {
        Show(m_pPasswordShow, L"id_password_cant_empty");
    } else if (login && name == login->GetLoginId()) {
        Show(m_pUserShow, L"id_account_already_exists");
    } else {
        // Kept apart from the input fields, which the user can still edit before the reply comes.
        m_strBindName = name;
        m_strBindPassword = password;
        m_bindTicket = m_box->Open();
        (new CUserLoginThread(m_pRegistry, name, password, m_hWnd, m_box, m_bindTicket))->Start(true);
        return;
    }
    ResetBindButton();
}

void CUserSmallNumberWindow::Delete(CControlUI* item) {
    if (item == nullptr || m_pList == nullptr) return;
    CControlUI* nameBtn = m_pm.FindSubControlByName(item, _T("nicknamebtn"));
    // Read before the row is removed, since the name is known only from the row's own button.
    const std::wstring name = TextOf(nameBtn);
    m_pList->Remove(item);
    // Removed from the facade and from the store; an entry left in the store would come back at
    // the next load.
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->DeleteAccountData(name.c_str());
    CUserSettingStore::RemoveSmallNumber(m_strMainUserId.c_str(), name);
    // With the last row gone the "no user" note takes the list's place, the reverse of what
    // AddItem does.
    if (m_pList->GetCount() == 0) {
        if (m_pNoUser) m_pNoUser->SetVisible(true);
        m_pList->SetVisible(false);
        if (m_pAllInGame) m_pAllInGame->SetVisible(false);
    }
}

void CUserSmallNumberWindow::ShowFailure(const CResponseParams* reply) {
    // The main account's own login state is not this window's to change.
    if (reply == nullptr) {
        // A null reply means that none came, so the time-out text is shown.
        Show(m_pUserShow, L"id_login_timeout");
    } else if (!reply->success) {
        const std::wstring message = reply->msg.empty() ? std::wstring(L"id_login_failed") : reply->msg;
        // Code 400 puts the message at the password field, every other code at the account field.
        // A reply without text gets the general failure message.
        if (reply->code == 400) {
            Show(m_pPasswordShow, message);
        } else {
            // The block is made taller only for long text: 66 characters set the height to 100, 65
            // leave it alone.
            if (message.size() > 65 && m_pUserBlock) m_pUserBlock->SetFixedHeight(100);
            Show(m_pUserShow, message);
        }
    }
    // This runs after a failed login of a listed account too, where the button may not have been
    // disabled at all.
    ResetBindButton();
}

void CUserSmallNumberWindow::ResetBindButton() {
    if (m_pBindBtn == nullptr) return;
    m_pBindBtn->SetEnabled(true);
    m_pBindBtn->SetText(_T("id_bind_alt_accounts"));
}
