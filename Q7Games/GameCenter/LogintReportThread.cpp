/*
 * Reports to the web API that the user has logged into a game's server. Request needs the login
 * facade for the user id and the cookie header before it can post; lacking either, it returns
 * without a message to the owner. A reply only ends up in the debug log, cut to 512 characters.
 */
#include "GameCenter/LogintReportThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"

LogintReportThread::LogintReportThread(CFacadeBase* registry, const std::string& gameId, const std::string& serverId,
                                       HWND owner)
    : CGameCenterRequest(registry, owner, GameCentreAddress("exeGame", "loginReport")),
      m_gameId(gameId),
      m_serverId(serverId.empty() ? std::string("1") : serverId) {}

LogintReportThread::~LogintReportThread() = default;

void LogintReportThread::Request() {
    auto* login = FacadeOf<CLoginFacade>(Registry());
    if (!login || !AddLoginCookieHeader()) return;
    // One map feeds both the form and the signature, so a field added here is signed as well.
    const SignedMap signedMap = {
        {"clientId", ClientId()},
        {"gameId", m_gameId},
        {"serverId", m_serverId},
        {"userId", CCharacterConversion::GetUtf8FromeUnicode(login->GetUId())},
    };
    SendPost(Fields(signedMap.begin(), signedMap.end()), Sign(signedMap));
    std::string reply;
    if (ReadReply(kReplyLimit, reply) == Reply::Read && !reply.empty())
        LOG_DEBUG(CLogger::getOutPutMsg("端游登陆上报{}"), "LogintReportThread", CLogger::prefixForLog(reply, 512));
}

void LogintReportThread::OnRequestFailed(const std::string& what) {
    LOG_DEBUG(CLogger::getOutPutMsg("login report of game {} failed: {}"), "LogintReportThread", m_gameId,
              CLogger::prefixForLog(what, 256));
}
