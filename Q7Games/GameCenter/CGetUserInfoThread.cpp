/*
 * Asks for the user's account information and passes an accepted reply on to two facades: the
 * whole record to the games facade, the name and picture address to the login facade's cookies.
 * Both are updated before the owner is told, so its message handlers can read the new values.
 */
#include "GameCenter/CGetUserInfoThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/UserInfoRecord.h"

CGetUserInfoThread::CGetUserInfoThread(CFacadeBase* registry, const std::wstring& address, const std::wstring& auth,
                                       HWND owner)
    : CGameCenterRequest(registry, owner, address), m_strAuth(auth) {}

CGetUserInfoThread::~CGetUserInfoThread() = default;

void CGetUserInfoThread::Request() {
    SendPost({{"auth", CCharacterConversion::GetUtf8FromeUnicode(m_strAuth)}}, std::string());
    std::string reply;
    // An oversized reply is dropped here like an empty one, not stored as an unparsable one.
    if (ReadReply(kReplyLimit, reply) != Reply::Read || reply.empty()) return;
    const UserInfoRecord record(reply);
    if (!record.state) {
        LOG_INFO(CLogger::getOutPutMsg("user information refused, code {}"), "CGetUserInfoThread", record.code);
        return;
    }
    auto* games = FacadeOf<CGamesMainFacade>(Registry());
    if (!games) return;
    // The facade's store takes its own lock: the UI thread reads a copy.
    games->SetUserInfo(record);
    // Without a login facade the cookies stay as they are, but the record is already stored and
    // both messages are still posted.
    if (auto* login = FacadeOf<CLoginFacade>(Registry())) {
        login->UpdateCookieValue(L"q7_name", record.name);
        login->UpdateCookieValue(L"q7_user_img", record.clientUserImg);
    }
    PostToOwner(kUserInfoMessage, 0, 0);
    PostToOwner(kCookieMessage, 0, 0);
}

void CGetUserInfoThread::OnRequestFailed(const std::string& what) {
    if (auto* log = FacadeOf<CLogHelper>(Registry())) log->Error(L"Catch Error", L"CGetUserInfoThread::Run");
    LOG_WARN(CLogger::getOutPutMsg("user information failed: {}"), "CGetUserInfoThread",
             CLogger::prefixForLog(what, 256));
}
