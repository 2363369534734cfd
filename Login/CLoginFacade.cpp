#include "CLoginFacade.h"

#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginWindow.h"
#include "CNetWorkManager.h"

#include <algorithm>
#include <mutex>

CLoginFacade::CLoginFacade(CFacadeBase* registry) : m_pRegistry(registry) {}

CLoginFacade::~CLoginFacade() = default;

int CLoginFacade::Initialize() {
    if (m_pRegistry == nullptr) return 1;
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    if (manager == nullptr) return 0;
    manager->AttachModule(this, kObservedServerId);
    return 1;
}

void CLoginFacade::Release() {
    if (CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry)) manager->DetachModule(this, kObservedServerId);
    std::lock_guard lock(m_accountLock);
    for (_RESULTDATA* data : m_accounts) {
        data->gameUrls.clear();
        delete data;
    }
    m_accounts.clear();
}

void CLoginFacade::Process(CPacket*) {}

void CLoginFacade::CreateLoginWindow(bool autoLogin) {
    if (!m_pLoginWindow) m_pLoginWindow = std::make_unique<CLoginWindow>(m_pRegistry, autoLogin);
    // The dialog style of the framework, shown in the task bar with a thin edge.
    constexpr DWORD kStaticEdge = 0x00020000L;
    if (m_pLoginWindow->Create(nullptr, _T("JOVLogin"), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW | kStaticEdge) == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the login window"), "Q7Games");
        return;
    }
    m_pLoginWindow->CenterWindow();
    m_pLoginWindow->ShowModal();
}

void CLoginFacade::CloseLoginWindow() {
    if (m_pLoginWindow && m_pLoginWindow->GetHWND() != nullptr && IsWindow(m_pLoginWindow->GetHWND()))
        m_pLoginWindow->Close(1);
}

void CLoginFacade::SetLoginSuccessResult(bool result, _RESULTDATA* data) {
    m_bLoginResult = result;
    if (data == nullptr) return;
    m_strName = data->name;
    m_strLoginId = data->username;
    {
        std::lock_guard lock(m_replyLock);
        m_strCookie = data->cookies;
    }
    m_strHeadImg = data->user_img;
    m_strAuth = data->auth;
    m_strUId = data->userId;
    m_strToken = data->token;
}

void CLoginFacade::SetLoginFailResult(bool result, const wchar_t* message, int code, int showCode) {
    m_bLoginResult = result;
    m_strFailMsg = message ? message : L"";
    m_nFailCode = code;
    m_nFailShowCode = showCode;
}

bool CLoginFacade::GetLoginResult() { return m_bLoginResult; }

bool CLoginFacade::GetLoginResult(bool& result, std::wstring& message, int& code, int& showCode) {
    result = m_bLoginResult;
    message = m_strFailMsg;
    code = m_nFailCode;
    showCode = m_nFailShowCode;
    return m_bLoginResult;
}

std::wstring CLoginFacade::GetAuth() { return m_strAuth; }

std::wstring CLoginFacade::GetLoginId() { return m_strLoginId; }

std::wstring CLoginFacade::GetUserLoginCookie() {
    std::lock_guard lock(m_replyLock);
    return m_strCookie;
}

void CLoginFacade::SetToExeGameId(std::shared_ptr<int32_t> gameId) { m_pToExeGameId = std::move(gameId); }

std::shared_ptr<int32_t> CLoginFacade::GetToExeGameId() { return m_pToExeGameId; }

void CLoginFacade::CreateSmallNumberLoginWindow(const wchar_t* gameUrl, HWND parent) {
    if (m_pSmallNumberWindow != nullptr) return;
    // The alternate-account window is not part of this build yet: say so
    // instead of pretending an account was chosen.
    LOG_WARN(CLogger::getOutPutMsg(L"alternate-account window not available yet, game {}"), L"Q7Games",
             gameUrl ? gameUrl : L"");
}

void CLoginFacade::CloseSmallNumberLoginWindow() { m_pSmallNumberWindow = nullptr; }

void CLoginFacade::AddAccountData(_RESULTDATA* data) {
    if (data == nullptr) return;
    std::lock_guard lock(m_accountLock);
    m_accounts.push_back(data);
}

_RESULTDATA* CLoginFacade::FindAccountData(const wchar_t* userName) {
    if (userName == nullptr) return nullptr;
    std::lock_guard lock(m_accountLock);
    for (_RESULTDATA* data : m_accounts) {
        if (data->username == userName) return data;
    }
    return nullptr;
}

void CLoginFacade::CloseSmallGameTab(const wchar_t* userName, const wchar_t* gameUrl) {
    if (userName == nullptr || gameUrl == nullptr) return;
    std::lock_guard lock(m_accountLock);
    for (_RESULTDATA* data : m_accounts) {
        if (data->username != userName) continue;
        std::erase(data->gameUrls, std::wstring(gameUrl));
    }
}
