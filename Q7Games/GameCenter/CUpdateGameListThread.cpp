/*
 * Builds one signed form from the login's user id and the game id given at construction, and posts
 * it with the login cookies. Request() returns at the first condition that fails, so a run without
 * a login facade, plain ids or usable cookies ends before sending.
 */
#include "GameCenter/CUpdateGameListThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"

CUpdateGameListThread::CUpdateGameListThread(CFacadeBase* registry, std::wstring address, HWND owner,
                                             std::wstring gameId, int operation)
    : CGameCenterRequest(registry, owner,
                         address.empty() ? GameCentreAddress("exeGame", "updateUserGameList") : std::move(address)),
      m_gameId(std::move(gameId)),
      m_operation(operation) {}

CUpdateGameListThread::~CUpdateGameListThread() = default;

void CUpdateGameListThread::Request() {
    auto* login = FacadeOf<CLoginFacade>(Registry());
    if (login == nullptr) return;
    // The user id is read when the request runs, not when the worker is created.
    const std::string userId = CCharacterConversion::GetUtf8FromeUnicode(login->GetUId());
    const std::string gameId = CCharacterConversion::GetUtf8FromeUnicode(m_gameId);
    if (!IsPlainDigits(userId) || !IsPlainDigits(gameId)) {
        LOG_WARN(CLogger::getOutPutMsg("user game list: no request without a plain user and game id"),
                 "CUpdateGameListThread");
        return;
    }
    if (!AddLoginCookieHeader()) return;

    const Fields form = {{"userId", userId},
                         {"gameId", gameId},
                         {"operation", std::to_string(m_operation)},
                         {"clientId", ClientId()}};
    // The signature is computed from the same pairs that are sent, so a field added to `form` is
    // signed too.
    SendPost(form, Sign(SignedMap(form.begin(), form.end())));

    std::string reply;
    // A reply that was not read properly ends the run without a log line.
    if (ReadReply(kReplyCap, reply) != Reply::Read) return;
    LOG_INFO(CLogger::getOutPutMsg("Response: {}"), "CUpdateGameListThread", CLogger::prefixForLog(reply, 1024));
    Json::Value root;
    ParseObject(reply, root);  // nothing of it is used
}
