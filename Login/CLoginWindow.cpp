/*
 * Drives the login window's ways in: account and password, the remembered token, and a separate
 * program that hands over an external login. Each opens a ticket in the shared reply box and
 * starts a request; the posted message comes back through HandleCustomMessage, and its handler
 * goes on only if the ticket equals the one kept in the window. Setting that member to 0 therefore
 * drops a request without stopping it. A success stores the login in the facade, then the user's
 * settings, and closes the window; a failure leaves it open for another try.
 */
#include "CLoginWindow.h"

#include "CCharacterConversion.h"
#include "CEventReportThread.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLoginFacade.h"
#include "CLoginRequests.h"
#include "CLoginedUsersListWindow.h"
#include "CLogger.h"
#include "CRegisterWindow.h"
#include "CSettings.h"
#include "CSystemOperate.h"
#include "CUserSettingStore.h"
#include "CUsersFacade.h"
#include "CVYLConfig.h"
#include "EncryptUtils.h"
#include "FileOps.h"
#include "LoginMessages.h"
#include "LoginUserId.h"
#include "Q7GameManager.h"
#include "ShellAPI.h"
#include "tagUserSetting.h"

#include <exception>
#include <mutex>
#include <string>

using namespace DuiLib;

namespace {

// Guards the path below. ThirdPartyBrowserLogin copies the path under it and starts the program
// after letting it go.
std::mutex g_thirdLoginMutex;
std::wstring g_thirdLoginProgram;  // empty: the program folder's

// Calls `visit` with the name of every sub-folder of the users' folder, in
// the order the file system lists them.
template <class Visit>
void ForEachUserFolder(Visit visit) {
    const std::wstring folder = CLoginWindow::UsersFolder();
    // With an empty folder the pattern would be a bare "*", which lists the current directory
    // instead of the users.
    if (folder.empty()) return;
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        // In a do-while loop continue jumps to the condition, so the search still moves on to the
        // next entry.
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) visit(name);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

// A missing control reads as empty text, which IsDataLegal then rejects like an empty field.
std::wstring TextOf(CControlUI* control) { return control ? std::wstring(control->GetText().GetData()) : L""; }

void SetTextOf(CControlUI* control, const std::wstring& text) {
    if (control) control->SetText(text.c_str());
}

void ShowMessage(CControlUI* label, const std::wstring& text) {
    if (label == nullptr) return;
    label->SetText(text.c_str());
    label->SetVisible(true);
}

void LogCaught(CFacadeBase* registry, const wchar_t* format, const char* what) {
    if (CLogHelper* log = FacadeOf<CLogHelper>(registry)) log->Error(L"Catch Error", format, what);
    LOG_ERROR(CLogger::getOutPutMsg("{}"), "Q7Games", what);
}

}  // namespace

CLoginWindow::CLoginWindow(CFacadeBase* registry, bool autoLogin) : m_pRegistry(registry), m_bAutoLogin(autoLogin) {}

CLoginWindow::~CLoginWindow() = default;

void CLoginWindow::SetThirdLoginProgramForTesting(const std::wstring& path) {
    std::lock_guard lock(g_thirdLoginMutex);
    g_thirdLoginProgram = path;
}

std::wstring CLoginWindow::UsersFolder() {
    // The store names a user's file "<folder>Users/<id>/UserSetting.data".
    std::wstring probe = CUserSettingStore::GetFilePath(L"probe");
    const std::wstring tail = std::wstring(L"probe/") + CUserSettingStore::kFileName;
    if (probe.size() < tail.size()) return {};
    // Cutting the known tail off a made-up user's path leaves the folder:
    // "D:/App/Users/probe/UserSetting.data" less the 22 characters of "probe/UserSetting.data"
    // gives "D:/App/Users/". The store alone thus decides where users live.
    return probe.substr(0, probe.size() - tail.size());
}

std::vector<std::wstring> CLoginWindow::GetLoginedUserFolders() {
    std::vector<std::wstring> names;
    ForEachUserFolder([&](const std::wstring& name) { names.push_back(name); });
    return names;
}

// Lists the folder anew on each call, so the count follows folders added or removed meanwhile.
int CLoginWindow::GetLoginedUserCount() { return static_cast<int>(GetLoginedUserFolders().size()); }

// The cipher works on UTF-8, so the text is converted on the way in and out. An empty result
// counts as failure.
bool CLoginWindow::PasswordEncrypt(const std::wstring& plain, std::wstring& cipher) {
    cipher = CCharacterConversion::GetUnicodeFromeUtf8(
        JOVUtils::EncryptUtils::Instance().Encrypt(CCharacterConversion::GetUtf8FromeUnicode(plain)));
    return !cipher.empty();
}

// Reverses PasswordEncrypt with the same rule for an empty result. LoadVYLConfig starts a token
// check only on true, so a stored token that decodes to nothing leaves the user to log in by hand.
bool CLoginWindow::PasswordDecode(const std::wstring& cipher, std::wstring& plain) {
    plain = CCharacterConversion::GetUnicodeFromeUtf8(
        JOVUtils::EncryptUtils::Instance().Decrypt(CCharacterConversion::GetUtf8FromeUnicode(cipher)));
    return !plain.empty();
}

void CLoginWindow::InitWindow() {
    m_pUserFrame = m_pm.FindControl(_T("userframe"));
    m_pUserNameEdit = m_pm.FindControl(_T("usernameedit"));
    m_pPasswordEdit = m_pm.FindControl(_T("passwordedit"));
    // The cast gives null when the control is missing or is not an option; the keep-login choice
    // then counts as off when settings are saved.
    m_pKeepLogin = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("keeplogin")));
    m_pUsersBtn = m_pm.FindControl(_T("usersbtn"));
    m_pUserErrorMsg = m_pm.FindControl(_T("usererrormsg"));
    m_pPasswordErrorMsg = m_pm.FindControl(_T("passworderrormsg"));
    m_pLoginBtn = m_pm.FindControl(_T("loginbtn"));
    m_pGoogleBtn = m_pm.FindControl(_T("googlebtn"));
    m_pFacebookBtn = m_pm.FindControl(_T("facebookbtn"));

    // The window may be shown again: nothing of an earlier showing is waited for.
    m_passwordTicket = m_tokenTicket = m_externalTicket = 0;
    m_bWaitingExternal = false;
    m_dwExternalPid = 0;
    m_box->Clear();

    if (m_pUsersBtn) m_pUsersBtn->SetVisible(GetLoginedUserCount() > 0);
    // Must follow the reset above: it may open a token ticket, which the reset would wipe out, and
    // the answer to that check would then be ignored.
    LoadVYLConfig();
    if (m_pUserNameEdit) m_pUserNameEdit->SetFocus();
    // It shows in its place: shown first where it was made, it would flash
    // in the screen's corner before being centred.
    CenterWindow();
    BringToFront(m_hWnd);
}

void CLoginWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // Replies still on their way are of no use to a closed window.
    m_box->Clear();
}

// Making the window topmost and then taking that back raises it above the others without pinning
// it there. Position and size are left alone.
void CLoginWindow::BringToFront(HWND window) {
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Fills the form from the last user who logged in and may start the token check. An id that fails
// IsPlain is not looked up in the settings at all.
void CLoginWindow::LoadVYLConfig() {
    try {
        CVYLConfig config;
        if (!config.LoadConfig()) return;
        CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry);
        if (users == nullptr) return;
        const std::wstring userId = config.LastLoginUser;
        tagUserSetting setting;
        if (!LoginUserId::IsPlain(userId) || !users->GetUserSetting(userId.c_str(), &setting)) {
            // Without a usable last user, keep-login starts out ticked.
            if (m_pKeepLogin) m_pKeepLogin->Selected(true);
            return;
        }
        // Password serves as a marker here: PasswordLoginSuccess stores "1" and
        // ExternalLoginSuccess an empty text, so the name is filled in only for users who can log
        // in by typing it.
        if (setting.Password[0] != L'\0') SetTextOf(m_pUserNameEdit, setting.UserName);
        if (setting.AutoLogin == 1) {
            // The tick is more than display: after the token check SaveLoginData writes the
            // option's state back as AutoLogin, so an unticked one would switch auto login off.
            if (m_pKeepLogin) m_pKeepLogin->Selected(true);
            std::wstring token;
            // The form stays usable while the check runs; a login by hand started meanwhile
            // overrides it.
            if (m_bAutoLogin && PasswordDecode(setting.LoginToken, token)) LoginByToken(token, userId);
        } else {
            SetTextOf(m_pPasswordEdit, L"");
            if (m_pKeepLogin) m_pKeepLogin->Selected(false);
        }
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CLoginWindow::LoadVYLConfig :%s", e.what());
    }
}

// Unlike the overload without arguments, this fills in the name whatever the Password marker holds
// and starts no token check. When the settings can't be read the form keeps what it shows.
void CLoginWindow::LoadVYLConfig(const std::wstring& userId) {
    try {
        CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry);
        tagUserSetting setting;
        if (users == nullptr || !LoginUserId::IsPlain(userId) || !users->GetUserSetting(userId.c_str(), &setting))
            return;
        SetTextOf(m_pUserNameEdit, setting.UserName);
        SetTextOf(m_pPasswordEdit, L"");
        if (m_pKeepLogin) m_pKeepLogin->Selected(setting.AutoLogin == 1);
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CLoginWindow::LoadVYLConfig %s", e.what());
    }
}

void CLoginWindow::Notify(TNotifyUI& msg) {
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        // A handled click returns without reaching the base class; focus messages and unknown
        // names go on to WindowImplBase at the end.
        if (name == _T("loginbtn")) return UserLoginBtn();
        if (name == _T("usersbtn")) return GetLoginedUsersList();
        if (name == _T("forgetpasswordbtn")) {
            const std::wstring url = CSettings::GetW(L"WebSiteBase") + L"forgetPassword.action";
            ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        }
        if (name == _T("accountissuebtn")) {
            const std::wstring url = CSettings::GetW(L"SupportSite") + L"support/index.action";
            ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        }
        if (name == _T("registerbtn")) {
            ::ShowWindow(m_hWnd, SW_HIDE);
            auto* window = new CRegisterWindow(m_pRegistry);
            constexpr DWORD kStaticEdge = 0x00020000L;
            if (window->Create(m_hWnd, _T("JOVReg"), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW | kStaticEdge) == nullptr) {
                // Creation failed: the object is freed and the login window, hidden above, is
                // shown again, or the user would be left with no window.
                delete window;
                ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
                return;
            }
            window->CenterWindow();
            // The outcome arrives as kRegisterDone, and OnRegisterDone shows the login window
            // again.
            window->ShowModal();
            return;
        }
        if (name == _T("facebookbtn")) return ThirdPartyBrowserLogin(L"facebook");
        if (name == _T("googlebtn")) return ThirdPartyBrowserLogin(L"google");
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        if (name == _T("usernameedit") && m_pUserErrorMsg) m_pUserErrorMsg->SetVisible(false);
        if (name == _T("passwordedit") && m_pPasswordErrorMsg) m_pPasswordErrorMsg->SetVisible(false);
    } else if (msg.sType == DUI_MSGTYPE_RETURN) {
        if (name == _T("passwordedit")) return UserLoginBtn();
    }
    WindowImplBase::Notify(msg);
}

LRESULT CLoginWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = FALSE;
    switch (uMsg) {
        case WM_COPYDATA:
            return OnCopyData(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        // Only the ticket travels in wParam; the reply waits in the box until the handler takes
        // it.
        case LoginMessages::kLoginReply:
            OnLoginReply(static_cast<uint64_t>(wParam));
            break;
        case LoginMessages::kExternalLoginReply:
            OnExternalReply(static_cast<uint64_t>(wParam));
            break;
        case LoginMessages::kRequestTimedOut:
            OnTimedOut(static_cast<uint64_t>(wParam));
            break;
        case LoginMessages::kRegisterDone:
            OnRegisterDone(lParam);
            break;
        case LoginMessages::kShowLogin:
            OnShowLogin(lParam);
            break;
        case LoginMessages::kTokenLoginReply:
            OnTokenReply(static_cast<uint64_t>(wParam));
            break;
        default:
            break;
    }
    return 0;
}

// ---- password login ---------------------------------------------------------------

void CLoginWindow::UserLoginBtn() {
    // One password request at a time: Return does nothing while one is out.
    if (m_passwordTicket != 0) return;
    const std::wstring account = TextOf(m_pUserNameEdit);
    const std::wstring password = TextOf(m_pPasswordEdit);
    // Stays disabled while the request is out. LoginFail enables it again, as does the failed
    // check just below.
    if (m_pLoginBtn) m_pLoginBtn->SetEnabled(false);
    if (!IsDataLegal(account, password)) {
        if (m_pLoginBtn) m_pLoginBtn->SetEnabled(true);
        return;
    }
    // The user logs in by hand: a token check still out no longer counts.
    m_tokenTicket = 0;
    // The kept ticket doubles as the busy mark tested at the top of this method.
    m_passwordTicket = m_box->Open();
    (new CUserLoginThread(m_pRegistry, account, password, m_hWnd, m_box, m_passwordTicket))->Start(true);
}

// Looks at the account first, so with both fields empty only the account message shows. Nothing is
// trimmed: a single space passes and goes to the site.
bool CLoginWindow::IsDataLegal(const std::wstring& account, const std::wstring& password) {
    if (account.empty()) {
        ShowMessage(m_pUserErrorMsg, L"id_account_cant_empty");
        return false;
    }
    if (password.empty()) {
        ShowMessage(m_pPasswordErrorMsg, L"id_password_cant_empty");
        return false;
    }
    return true;
}

void CLoginWindow::OnLoginReply(uint64_t ticket) {
    // Taken before the ticket is checked, so that a reply to a request that no longer counts
    // leaves the box and is freed as well.
    std::unique_ptr<CResponseParams> reply = m_box->Take(ticket);
    if (ticket == 0 || ticket != m_passwordTicket) return;
    m_passwordTicket = 0;
    if (reply && reply->success) {
        PasswordLoginSuccess(*reply);
    } else {
        LoginFail(reply.get());
    }
}

// One message serves all three kinds of request, and the ticket tells which one ended. A ticket
// that matches none belongs to a dropped request and changes nothing.
void CLoginWindow::OnTimedOut(uint64_t ticket) {
    if (ticket == 0) return;
    if (ticket == m_passwordTicket) {
        m_passwordTicket = 0;
        LoginFail(nullptr);
    } else if (ticket == m_tokenTicket) {
        // A refused or unanswered token check is silent: the user logs in by hand.
        m_tokenTicket = 0;
    } else if (ticket == m_externalTicket) {
        m_externalTicket = 0;
        EnableExternalButtons(true);
        // The program started earlier may still hand over another login, so the window listens for
        // it again.
        m_bWaitingExternal = true;
    }
}

void CLoginWindow::PasswordLoginSuccess(const CResponseParams& reply) {
    try {
        _RESULTDATA data;
        // The reply is const here, so the record is read from a copy.
        CResponseParams copy = reply;
        if (!copy.GetUserSuccessData(&data) || !LoginUserId::IsPlain(data.userId)) {
            // A "success" that names no usable account is no login.
            LOG_WARN(CLogger::getOutPutMsg("a login reply without a usable account"), "Q7Games");
            // An empty reply makes LoginFail show id_login_failed; passing null would show the
            // time-out text instead.
            CResponseParams failed;
            LoginFail(&failed);
            return;
        }
        CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
        if (login) login->SetLoginSuccessResult(reply.success, &data);
        if (CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry)) {
            // The name saved is the one in the edit field, not the reply's username.
            // OnRegisterDone fills that field before it calls this method.
            const std::wstring account = TextOf(m_pUserNameEdit);
            CVYLConfig().SaveConfig(L"LastLoginUser", data.userId);
            // "1" marks a user who logs in by account and password; the
            // typed password itself is never stored.
            users->UpdateUserSetting(account.c_str(), data.userId.c_str(), L"1");
            std::wstring token;
            // If encryption fails the text stays empty and overwrites the token stored before, so
            // no outdated token remains.
            PasswordEncrypt(data.token, token);
            users->SetUserSetting(data.userId.c_str(), L"LoginToken", token.c_str());
            const bool keep = m_pKeepLogin && m_pKeepLogin->IsSelected();
            // This decides the next opening: LoadVYLConfig tries the token only when AutoLogin
            // reads 1.
            users->SetUserSetting(data.userId.c_str(), L"AutoLogin", keep ? L"1" : L"0");
        }
        ReportLoginAndClose(data.userId);
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CLoginWindow::LoginSuccess %s", e.what());
    }
}

// Records the failure in the facade and shows it. Null stands for a request without a usable
// answer and gives the time-out text; a reply gives its own message or, if that is empty,
// id_login_failed.
void CLoginWindow::LoginFail(const CResponseParams* reply) {
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) {
        if (reply)
            login->SetLoginFailResult(false, reply->msg.c_str(), reply->code, reply->showCode);
        else
            login->SetLoginFailResult(false, L"", 0, 0);
    }
    if (reply == nullptr) {
        ShowMessage(m_pUserErrorMsg, L"id_login_timeout");
    } else if (!reply->success) {
        ShowMessage(m_pUserErrorMsg, reply->msg.empty() ? std::wstring(L"id_login_failed") : reply->msg);
    } else {
        ShowMessage(m_pUserErrorMsg, L"id_login_failed");
    }
    if (m_pLoginBtn) m_pLoginBtn->SetEnabled(true);
}

void CLoginWindow::ReportLoginAndClose(const std::wstring& userId) {
    (new CEventReportThread(L"login", userId))->Start(true);
    // CloseLoginWindow also ends the window with 1, so the code does not prove a login; callers
    // have to read the facade's login result.
    Close(1);
}

// ---- token login --------------------------------------------------------------------

bool CLoginWindow::LoginByToken(const std::wstring& token, const std::wstring& userId) {
    // False means that no check was started, and the window simply stays open as a form.
    if (token.empty() || FacadeOf<CLoginFacade>(m_pRegistry) == nullptr) return false;
    // Kept so that TokenLoginSuccess can turn down an answer that names a different user.
    m_strTokenUserId = userId;
    m_tokenTicket = m_box->Open();
    (new CLoginByTokenThread(m_pRegistry, token, m_hWnd, m_box, m_tokenTicket))->Start(true);
    return true;
}

void CLoginWindow::OnTokenReply(uint64_t ticket) {
    // Say the token check holds ticket 1 and the user then clicks login: m_tokenTicket becomes 0
    // and the password request gets ticket 2. The late reply to 1 is taken here and freed, and the
    // next line returns because 1 is not 0.
    std::unique_ptr<CResponseParams> reply = m_box->Take(ticket);
    if (ticket == 0 || ticket != m_tokenTicket) return;
    m_tokenTicket = 0;
    if (reply && reply->success) TokenLoginSuccess(*reply);
}

void CLoginWindow::TokenLoginSuccess(const CResponseParams& reply) {
    try {
        CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry);
        if (login == nullptr) return;
        _RESULTDATA data;
        CResponseParams copy = reply;
        // The token must be the remembered user's: no other account logs in by itself.
        if (!copy.GetUserSuccessData(&data) || data.userId != m_strTokenUserId) {
            LOG_WARN(CLogger::getOutPutMsg("a token check answered for another account"), "Q7Games");
            return;
        }
        CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry);
        tagUserSetting setting;
        const bool known = users && users->GetUserSetting(data.userId.c_str(), &setting);
        // The stored name replaces the reply's before the facade copies the record, so facade and
        // settings show the same name.
        if (known) data.username = setting.UserName;
        login->SetLoginSuccessResult(reply.success, &data);
        SaveLoginData(data, true);
        if (known) {
            // The Password marker goes back as it was read, so a token login does not change
            // whether the name is filled in next time.
            users->UpdateUserSetting(setting.UserName, data.userId.c_str(), setting.Password);
            CVYLConfig().SaveConfig(L"LastLoginUser", data.userId);
        }
        ReportLoginAndClose(data.userId);
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CLoginWindow::TokenLoginSuccess %s", e.what());
    }
}

// Has a try block of its own: when saving fails, the error is logged and the caller still finishes
// the login that the facade already holds.
void CLoginWindow::SaveLoginData(const _RESULTDATA& data, bool withAutoLogin) {
    try {
        CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry);
        if (users == nullptr || FacadeOf<CLoginFacade>(m_pRegistry) == nullptr) return;
        users->InitUserSetting(data.userId.c_str());
        std::wstring token;
        PasswordEncrypt(data.token, token);
        users->SetUserSetting(data.userId.c_str(), L"LoginToken", token.c_str());
        if (withAutoLogin) {
            const bool keep = m_pKeepLogin && m_pKeepLogin->IsSelected();
            users->SetUserSetting(data.userId.c_str(), L"AutoLogin", keep ? L"1" : L"0");
        }
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("Save login data exception: {}"), "Q7Games", e.what());
    }
}

// ---- external-account login -----------------------------------------------------------

DWORD CLoginWindow::StartThirdLoginProgram(std::wstring program, const std::wstring& type) {
    if (program.empty()) program = FileOps::GetCurrentDir() + L"JOVThirdLogin.exe";
    // Taken from the path in use, so a program set for testing is looked for under its own name.
    const std::wstring fileName = FileOps::GetFileBaseName(program.c_str());
    // At most one such program waits for the browser's callback.
    CSystemOperate::KillProcessFromName(fileName.c_str());
    LOG_DEBUG(CLogger::getOutPutMsg(L"Start third party login process, loginType={}"), L"Q7Games", type);

    // By convention a command line begins with the program itself, so `type` arrives as argument
    // 1. Unquoted, a path such as "D:/My Games/x.exe" would split at the space.
    std::wstring commandLine = JovQuoteCommandLineArgument(program) + L" " + type;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        LOG_WARN(CLogger::getOutPutMsg("the external-account login program could not be started: {}"), "Q7Games",
                 ::GetLastError());
        return 0;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Closing the handles does not end the program. Its id is all that OnCopyData needs to
    // recognise the sender.
    return process.dwProcessId;
}

void CLoginWindow::ThirdPartyBrowserLogin(const std::wstring& type) {
    std::wstring program;
    {
        std::lock_guard lock(g_thirdLoginMutex);
        program = g_thirdLoginProgram;
    }
    const DWORD pid = StartThirdLoginProgram(program, type);
    if (pid == 0) {
        // Any earlier copy was ended before the launch, so after a failed start there is no
        // program to wait for.
        m_bWaitingExternal = false;
        return;
    }
    m_dwExternalPid = pid;
    // A check begun for an earlier hand-off no longer counts once a new program runs.
    m_externalTicket = 0;
    m_bWaitingExternal = true;
}

LRESULT CLoginWindow::OnCopyData(WPARAM wParam, const COPYDATASTRUCT* data) {
    // Only the hand-off of the program this window started, while it waits
    // for one, and only from that process.
    if (!m_bWaitingExternal || wParam != 0 || data == nullptr || data->dwData != 1) return 0;
    if (m_dwExternalPid == 0 || ::JovGetSendMessageSenderProcessId() != m_dwExternalPid) {
        LOG_WARN(CLogger::getOutPutMsg("a login hand-off from another process was ignored"), "Q7Games");
        // The wait stays on, so a stray message does not use up the turn of the expected program.
        return 0;
    }
    // Uses the same limit as the requests, 1024 * 1024 = 1048576 bytes. A longer hand-off is
    // dropped unread and the wait goes on.
    if (data->cbData > CLoginRequest::kMaxReplyBytes) return 0;
    // Off while this hand-off is examined, so a second one cannot replace the user id and name
    // kept below. A refusal, here or in the reply handlers, turns it on again.
    m_bWaitingExternal = false;
    // Exactly cbData bytes: the text has no terminating zero of its own.
    std::string text;
    if (data->lpData != nullptr) text.assign(static_cast<const char*>(data->lpData), data->cbData);
    CResponseParams handOff(text.c_str());
    _RESULTDATA record;
    if (!handOff.success || !handOff.GetUserSuccessData(&record) || !LoginUserId::IsPlain(record.userId)) {
        LOG_WARN(CLogger::getOutPutMsg("an unusable login hand-off"), "Q7Games");
        EnableExternalButtons(true);
        m_bWaitingExternal = true;
        return 1;
    }
    // The login counts only once the account site confirms the token.
    m_strExternalUserId = record.userId;
    m_strExternalUserName = record.username;
    EnableExternalButtons(false);
    m_externalTicket = m_box->Open();
    (new CLoginByTokenThread(m_pRegistry, record.token, m_hWnd, m_box, m_externalTicket,
                             LoginMessages::kExternalLoginReply))
        ->Start(true);
    return 1;
}

void CLoginWindow::OnExternalReply(uint64_t ticket) {
    std::unique_ptr<CResponseParams> reply = m_box->Take(ticket);
    if (ticket == 0 || ticket != m_externalTicket) return;
    m_externalTicket = 0;
    if (reply && reply->success) {
        ExternalLoginSuccess(*reply);
        return;
    }
    // The token was not confirmed, so both the password login and the external buttons are offered
    // again.
    EnableExternalButtons(true);
    m_bWaitingExternal = true;
}

void CLoginWindow::ExternalLoginSuccess(const CResponseParams& reply) {
    try {
        _RESULTDATA data;
        CResponseParams copy = reply;
        // If the hand-off names user A and the site answers that the token is B's, nobody is
        // logged in and the window waits for another hand-off.
        if (!copy.GetUserSuccessData(&data) || data.userId != m_strExternalUserId) {
            LOG_WARN(CLogger::getOutPutMsg("the hand-off's token belongs to another account"), "Q7Games");
            EnableExternalButtons(true);
            m_bWaitingExternal = true;
            return;
        }
        // The hand-off names the account; the site's reply adds the rest.
        data.username = m_strExternalUserName;
        if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->SetLoginSuccessResult(reply.success, &data);
        SaveLoginData(data, true);
        if (CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry)) {
            // The empty Password marks an external account, for which LoadVYLConfig leaves the
            // name field blank.
            users->UpdateUserSetting(data.username.c_str(), data.userId.c_str(), L"");
            CVYLConfig().SaveConfig(L"LastLoginUser", data.userId);
        }
        ReportLoginAndClose(data.userId);
    } catch (const std::exception& e) {
        LogCaught(m_pRegistry, L"CLoginWindow::ThirdPartyLoginSuccess %s", e.what());
    }
}

void CLoginWindow::EnableExternalButtons(bool enable) {
    // While a password request is out its own end governs this button. With such a request
    // running, a timed-out external check enables just the two external buttons, and a second
    // password login stays blocked.
    if (m_pLoginBtn && m_passwordTicket == 0) m_pLoginBtn->SetEnabled(enable);
    if (m_pGoogleBtn) m_pGoogleBtn->SetEnabled(enable);
    if (m_pFacebookBtn) m_pFacebookBtn->SetEnabled(enable);
}

// ---- register window and other messages ------------------------------------------------

void CLoginWindow::OnRegisterDone(LPARAM lParam) {
    // The result is read through the sender's pointer, so it has to live until this handler
    // returns. Null just brings the login window back.
    const auto* result = reinterpret_cast<const RegisterResult*>(lParam);
    if (result == nullptr) {
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        if (CControlUI* container = m_pm.FindControl(_T("loginContainer"))) container->NeedUpdate();
        return;
    }
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // Filled in before the outcome is handled: PasswordLoginSuccess reads the account from the
    // field, and UserLoginBtn reads both.
    SetTextOf(m_pUserNameEdit, result->account);
    SetTextOf(m_pPasswordEdit, result->password);
    if (result->reply == nullptr || !result->reply->success) {
        // The reply may be null here, and LoginFail then shows the time-out text.
        LoginFail(result->reply);
        return;
    }
    _RESULTDATA data;
    CResponseParams copy = *result->reply;
    if (copy.GetUserSuccessData(&data)) {
        PasswordLoginSuccess(*result->reply);
    } else {
        // A registration reply without the login: log in with the new account.
        UserLoginBtn();
    }
}

void CLoginWindow::OnShowLogin(LPARAM gameId) {
    // When game tabs cannot be shown the request is dropped whole: no window is raised and no game
    // is remembered.
    if (!Q7GameManager::getInstance().CanShowClientGameTab()) return;
    // The register window is found by its class and the title Notify gave it. The login window is
    // hidden while that one is open, and raising it would put both on screen.
    HWND reg = ::FindWindowW(L"CRegisterWindow", L"JOVReg");
    BringToFront(reg != nullptr ? reg : m_hWnd);
    // Zero means no particular game, and an id remembered earlier stays in the facade.
    if (gameId != 0) {
        if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry))
            login->SetToExeGameId(std::make_shared<int32_t>(static_cast<int32_t>(gameId)));
    }
}

void CLoginWindow::GetLoginedUsersList() {
    auto* list = new CLoginedUsersListWindow(m_pRegistry, this);
    list->Open(m_pUserFrame);
}
