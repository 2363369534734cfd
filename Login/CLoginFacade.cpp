/*
 * Holds the state of the current login for the rest of the client and opens the login window and
 * the window for further accounts. A login outcome enters through SetLoginSuccessResult or
 * SetLoginFailResult and is read back through the getters. The cookie is JSON text that is parsed,
 * changed and rewritten for each new member. m_replyLock guards that cookie and the last web
 * reply, while m_accountLock guards the list of account records, which this class owns. Initialize
 * attaches the object to the network manager and Release detaches it and frees the records.
 */
#include "CLoginFacade.h"
#include "CUserSmallNumberWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginWindow.h"
#include "CNetWorkManager.h"
#include "LanguageManager.h"

#include <jsoncpp/json/json.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// Sets the member `key` of the JSON object text `cookie` (UTF-8) to the
// text `value`. False, `out` untouched, when the text is not a JSON object
// (null counts as an empty one). Written compactly on one line, members in
// key order, with a line feed at the end.
bool SetCookieMember(const std::string& cookie, const std::string& key, const std::string& value, std::string& out) {
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
    std::string errors;
    if (!parser->parse(cookie.data(), cookie.data() + cookie.size(), &root, &errors)) return false;
    // Null has to pass because assigning a member turns it into an object; arrays and plain values
    // cannot take a named member.
    if (!root.isNull() && !root.isObject()) return false;
    root[key] = Json::Value(value);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    // {"a":1} with key "lg" and value "en" becomes {"a":1,"lg":"en"} and a line feed. The line
    // feed is white space to the parser, so the result can be passed in again for the next member.
    out = Json::writeString(writer, root) + "\n";
    return true;
}

}  // namespace

CLoginFacade::CLoginFacade(CFacadeBase* registry) : m_pRegistry(registry) {}

CLoginFacade::~CLoginFacade() = default;

// Returns 1 without a registry, where there is nothing to attach to, and 0 when the registry has
// no network manager.
int CLoginFacade::Initialize() {
    if (m_pRegistry == nullptr) return 1;
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    if (manager == nullptr) return 0;
    manager->AttachModule(this, kObservedServerId);
    return 1;
}

void CLoginFacade::Release() {
    // Uses the same server id as Initialize, so that exactly that registration is undone.
    if (CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry)) manager->DetachModule(this, kObservedServerId);
    std::lock_guard lock(m_accountLock);
    for (_RESULTDATA* data : m_accounts) {
        data->gameUrls.clear();
        delete data;
    }
    // The pointers are dangling after the loop; clearing the list under the same lock keeps later
    // searches from meeting them.
    m_accounts.clear();
}

void CLoginFacade::Process(CPacket*) {}

void CLoginFacade::CreateLoginWindow(bool autoLogin) {
    // An existing window object is used again, and autoLogin is then not looked at: it counts only
    // when the object is built.
    if (!m_pLoginWindow) m_pLoginWindow = std::make_unique<CLoginWindow>(m_pRegistry, autoLogin);
    // The dialog style of the framework, shown in the task bar with a thin edge.
    constexpr DWORD kStaticEdge = 0x00020000L;
    if (m_pLoginWindow->Create(nullptr, _T("JOVLogin"), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW | kStaticEdge) == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the login window"), "Q7Games");
        return;
    }
    m_pLoginWindow->CenterWindow();
    // Does not return until the window has ended, so the caller is held here for as long as the
    // login window is open.
    m_pLoginWindow->ShowModal();
}

void CLoginFacade::CloseLoginWindow() {
    if (GetLoginWindowHandle() != nullptr) m_pLoginWindow->Close(1);
}

// The object can outlive its window, so a stored handle is handed out only while Windows still
// knows it. CloseLoginWindow relies on this to leave a closed window alone.
HWND CLoginFacade::GetLoginWindowHandle() const {
    if (!m_pLoginWindow) return nullptr;
    HWND window = m_pLoginWindow->GetHWND();
    return window != nullptr && ::IsWindow(window) ? window : nullptr;
}

// The flag is stored even when there is no data; the other fields then keep their values from
// before.
void CLoginFacade::SetLoginSuccessResult(bool result, _RESULTDATA* data) {
    m_bLoginResult = result;
    if (data == nullptr) return;
    m_strName = data->name;
    m_strLoginId = data->username;
    // Built before the lock is taken, since ModifyCookie works on its argument alone. The lock
    // then covers just the assignment, and is released before UpdateCookieValue takes it again
    // below.
    const std::wstring cookie = ModifyCookie(data->cookies);
    {
        std::lock_guard lock(m_replyLock);
        m_strCookie = cookie;
    }
    m_strHeadImg = data->user_img;
    m_strAuth = data->auth;
    m_strUId = data->userId;
    m_strToken = data->token;
    m_strLoginTime = GetUnixTimeStamp();
    // Has to follow the assignment of m_strCookie, which would otherwise wipe out the token.
    // Cookies of {"a":"1"} end up with the members "a", "jov_token" and "lg".
    UpdateCookieValue(L"jov_token", data->token);
}

// Records why a login failed, with a null message stored as empty text. The name, token and cookie
// of an earlier login are not cleared.
void CLoginFacade::SetLoginFailResult(bool, const wchar_t* message, int code, int showCode) {
    // A failure never counts as a login, whatever flag the caller passes.
    m_bLoginResult = false;
    m_strFailMsg = message ? message : L"";
    m_nFailCode = code;
    m_nFailShowCode = showCode;
}

bool CLoginFacade::GetLoginResult() { return m_bLoginResult; }

// The message and codes are those of the last failure, and a later success does not reset them, so
// they mean something only when the result is false.
bool CLoginFacade::GetLoginResult(bool& result, std::wstring& message, int& code, int& showCode) {
    result = m_bLoginResult;
    message = m_strFailMsg;
    code = m_nFailCode;
    showCode = m_nFailShowCode;
    return m_bLoginResult;
}

std::wstring CLoginFacade::GetUserNameW() { return m_strName; }
std::wstring CLoginFacade::GetLoginId() { return m_strLoginId; }
std::wstring CLoginFacade::GetUserHeadImg() { return m_strHeadImg; }
std::wstring CLoginFacade::GetUId() { return m_strUId; }
std::wstring CLoginFacade::GetToken() { return m_strToken; }
std::wstring CLoginFacade::GetAuth() { return m_strAuth; }
std::wstring CLoginFacade::GetLoginTime() { return m_strLoginTime; }
int32_t CLoginFacade::GetPlatformLevel() { return m_nPlatformLevel; }
std::string CLoginFacade::GetVipName() { return m_strVipName; }

void CLoginFacade::SetLevelInfo(int32_t level, const std::string& vipName) {
    m_nPlatformLevel = level;
    m_strVipName = vipName;
}

std::wstring CLoginFacade::GetUnixTimeStamp() {
    // The real epoch seconds: local time read back through mktime would be
    // an hour off in summer.
    return std::to_wstring(static_cast<long long>(std::time(nullptr)));
}

std::wstring CLoginFacade::GetUserLoginCookie() {
    std::lock_guard lock(m_replyLock);
    return m_strCookie;
}

// Keeps a copy, so the caller may pass a local object and let it go afterwards. GetHttpResponse
// likewise returns a copy, which stays valid when another thread stores a new reply.
void CLoginFacade::SetHttpResponse(CResponseParams* response) {
    if (response == nullptr) return;
    std::lock_guard lock(m_replyLock);
    m_response = *response;
}

CResponseParams CLoginFacade::GetHttpResponse() {
    std::lock_guard lock(m_replyLock);
    return m_response;
}

// Reads, changes and writes the cookie under one lock, so two threads setting different members do
// not lose each other's change. The return value is the cookie as it stands afterwards, whether or
// not it could be changed.
std::wstring CLoginFacade::UpdateCookieValue(const std::wstring& key, const std::wstring& value) {
    std::lock_guard lock(m_replyLock);
    // Empty text is not JSON and would be refused, so the first member starts from an empty
    // object. This happens even when the key is empty.
    if (m_strCookie.empty()) m_strCookie = L"{}";
    if (key.empty()) return m_strCookie;
    try {
        const std::string name = CCharacterConversion::GetUtf8FromeUnicode(key);
        // The value may be the login token: only the member's name is logged.
        LOG_DEBUG(CLogger::getOutPutMsg("setting the login cookie member {}"), "Q7Games", name);
        std::string updated;
        // If the stored text is not a JSON object, it stays as it was.
        if (SetCookieMember(CCharacterConversion::GetUtf8FromeUnicode(m_strCookie), name,
                            CCharacterConversion::GetUtf8FromeUnicode(value), updated)) {
            m_strCookie = CCharacterConversion::GetUnicodeFromeUtf8(updated);
            LOG_DEBUG(CLogger::getOutPutMsg("the login cookie text was changed"), "Q7Games");
        }
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("无法修改 Cookie，Json解析失败，异常:{}"), "Q7Games", e.what());
    }
    return m_strCookie;
}

// Returns the cookie with the current language as "lg", or the argument unchanged when it is not a
// JSON object. It touches no field of the facade and so needs no lock.
std::wstring CLoginFacade::ModifyCookie(const std::wstring& cookie) {
    try {
        std::string updated;
        if (!SetCookieMember(CCharacterConversion::GetUtf8FromeUnicode(cookie), "lg",
                             LanguageManager::GetInstance().GetCurrentLanguageJOVCode(), updated))
            return cookie;
        LOG_DEBUG(CLogger::getOutPutMsg("the login cookie got its language"), "Q7Games");
        return CCharacterConversion::GetUnicodeFromeUtf8(updated);
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("无法修改登录Cookie，Json解析失败，异常:{}"), "Q7Games", e.what());
        return cookie;
    }
}

// The integer is shared, not copied: a change made through one holder's pointer is seen by the
// others.
void CLoginFacade::SetToExeGameId(std::shared_ptr<int32_t> gameId) { m_pToExeGameId = std::move(gameId); }

std::shared_ptr<int32_t> CLoginFacade::GetToExeGameId() { return m_pToExeGameId; }

void CLoginFacade::CreateSmallNumberLoginWindow(const wchar_t* gameUrl, HWND parent) {
    // One such window at a time; a second call while the first is open does nothing.
    if (m_pSmallNumberWindow != nullptr) return;
    auto* window = new CUserSmallNumberWindow(m_pRegistry, gameUrl ? gameUrl : L"");
    // Set before the window is shown, because ShowModal holds this call until the window ends and
    // the check above must already work during that time.
    m_pSmallNumberWindow = window;
    if (parent) ::EnableWindow(parent, FALSE);
    // The title is how the external-account program finds the window.
    if (window->Create(parent, _T("SmallAccount"), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW) == nullptr) {
        // Undoes the steps above when creation fails: without this the parent would stay disabled
        // and later calls would be turned away.
        m_pSmallNumberWindow = nullptr;
        delete window;
        if (parent) ::EnableWindow(parent, TRUE);
        return;
    }
    window->CenterWindow();
    // The window deletes itself when it ends (and forgets itself here).
    window->ShowModal();
}

// Only forgets the pointer, so that CreateSmallNumberLoginWindow can open a new window; it neither
// closes nor deletes the old one.
void CLoginFacade::CloseSmallNumberLoginWindow() { m_pSmallNumberWindow = nullptr; }

// Takes ownership: the record is deleted by DeleteAccountData or Release. It must come from new,
// be added once and not be deleted by the caller.
void CLoginFacade::AddAccountData(_RESULTDATA* data) {
    if (data == nullptr) return;
    std::lock_guard lock(m_accountLock);
    m_accounts.push_back(data);
}

// Returns the first record whose name matches exactly, case included. The list still owns it, and
// the pointer is good only until DeleteAccountData or Release frees the record; the lock covers
// the search, not the later use.
_RESULTDATA* CLoginFacade::FindAccountData(const wchar_t* userName) {
    if (userName == nullptr) return nullptr;
    std::lock_guard lock(m_accountLock);
    for (_RESULTDATA* data : m_accounts) {
        if (data->username == userName) return data;
    }
    return nullptr;
}

bool CLoginFacade::FindAccountUrl(const wchar_t* userName, const wchar_t* gameUrl) {
    if (userName == nullptr || gameUrl == nullptr) return false;
    std::lock_guard lock(m_accountLock);
    // Looks at every record of that name, not just the first: if two records are named "bob" and
    // only the second holds the address, the answer is still true.
    return std::any_of(m_accounts.begin(), m_accounts.end(), [&](const _RESULTDATA* data) {
        return data->username == userName &&
               std::find(data->gameUrls.begin(), data->gameUrls.end(), gameUrl) != data->gameUrls.end();
    });
}

void CLoginFacade::CloseSmallGameTab(const wchar_t* userName, const wchar_t* gameUrl) {
    if (userName == nullptr || gameUrl == nullptr) return;
    std::lock_guard lock(m_accountLock);
    for (_RESULTDATA* data : m_accounts) {
        if (data->username != userName) continue;
        // Removes each copy of the address. The record itself stays in the list even when no
        // address is left.
        std::erase(data->gameUrls, std::wstring(gameUrl));
    }
}

void CLoginFacade::DeleteAccountData(const wchar_t* userName) {
    if (userName == nullptr) return;
    std::lock_guard lock(m_accountLock);
    auto found = std::find_if(m_accounts.begin(), m_accounts.end(),
                              [&](const _RESULTDATA* data) { return data->username == userName; });
    if (found == m_accounts.end()) return;
    // The pointer is copied out first because std::erase invalidates the iterator. Only the first
    // record of that name is removed.
    _RESULTDATA* record = *found;
    std::erase(m_accounts, record);
    delete record;
}
