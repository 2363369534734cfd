#include "GameCenter/CGetLevelThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "GameCenter/CGetPrivilegeIconThread.h"

namespace {

// Stores a non-empty account reply in the login facade's reply slot (a text
// that is not JSON as an empty reply) and tells the owner; false without a
// login facade.
bool StoreAccountReply(CFacadeBase* registry, const std::string& reply) {
    auto* login = FacadeOf<CLoginFacade>(registry);
    if (!login) return false;
    CResponseParams response(reply.c_str());
    login->SetHttpResponse(&response);
    return true;
}

void LogAccountFailure(CFacadeBase* registry, const wchar_t* tag, const std::string& what) {
    if (auto* log = FacadeOf<CLogHelper>(registry))
        log->Error(tag, L"%s", CCharacterConversion::GetUnicodeFromeUtf8(CLogger::prefixForLog(what, 256)));
}

}  // namespace

// ---- level ------------------------------------------------------------------------------

CGetLevelThread::CGetLevelThread(CFacadeBase* registry, HWND owner, const std::wstring& auth)
    : CGameCenterRequest(registry, owner, GameCentreAddress("miniClient", "getMyLevel")), m_strAuth(auth) {}

CGetLevelThread::~CGetLevelThread() = default;

void CGetLevelThread::Request() {
    // The cookies go along when they can; the level is asked for either way.
    AddLoginCookieHeader();
    SendPost({{"auth", CCharacterConversion::GetUtf8FromeUnicode(m_strAuth)}}, std::string());
    std::string reply;
    // An oversized reply is stored as one that does not parse.
    const Reply kind = ReadReply(kReplyLimit, reply);
    if (kind == Reply::Empty || (kind == Reply::Read && reply.empty())) return;
    if (StoreAccountReply(Registry(), reply)) PostToOwner(kLevelMessage, 0, 0);
}

void CGetLevelThread::OnRequestFailed(const std::string& what) {
    LogAccountFailure(Registry(), L"CGetLevelThread::Run()", what);
}

void CGetLevelThread::TimeoutExit() { PostToOwner(kTimeoutMessage, 0, 0); }

// ---- privilege icons --------------------------------------------------------------------

CGetPrivilegeIconThread::CGetPrivilegeIconThread(CFacadeBase* registry, const std::wstring& auth,
                                                 const std::wstring& address, HWND owner)
    : CGameCenterRequest(registry, owner, address), m_strAuth(auth) {}

CGetPrivilegeIconThread::~CGetPrivilegeIconThread() = default;

void CGetPrivilegeIconThread::Request() {
    SendPost({{"auth", CCharacterConversion::GetUtf8FromeUnicode(m_strAuth)}}, std::string());
    std::string reply;
    // An oversized reply is stored as one that does not parse.
    const Reply kind = ReadReply(kReplyLimit, reply);
    if (kind == Reply::Empty || (kind == Reply::Read && reply.empty())) return;
    if (StoreAccountReply(Registry(), reply)) PostToOwner(kIconsMessage, 0, 0);
}

void CGetPrivilegeIconThread::OnRequestFailed(const std::string& what) {
    LogAccountFailure(Registry(), L"CGetPrivilegeIconThread::Run()", what);
}

void CGetPrivilegeIconThread::TimeoutExit() { PostToOwner(kTimeoutMessage, 0, 0); }
