/*
 * Reports to the web API that a game has been played long enough for the online-time task. Request
 * adds the login cookies, sends the game id in a GET and judges the reply only to choose the log
 * level. The owner window gets no message, whatever the result.
 */
#include "GameCenter/OnlinePointTaskReportThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"

OnlinePointTaskReportThread::OnlinePointTaskReportThread(int gameId, CFacadeBase* registry, HWND owner)
    : CGameCenterRequest(registry, owner, GameCentreAddress("pointTask", "onlineTask")), m_gameId(gameId) {}

OnlinePointTaskReportThread::~OnlinePointTaskReportThread() = default;

void OnlinePointTaskReportThread::Request() {
    // The facade is only tested for presence here: no user id is sent, the cookies identify the
    // user.
    if (m_gameId <= 0 || !FacadeOf<CLoginFacade>(Registry())) return;
    if (!AddLoginCookieHeader()) return;
    LOG_DEBUG(CLogger::getOutPutMsg("Request for report onlinePointTask, url={}, gameId: {}"),
              "OnlinePointTaskReportThread", CCharacterConversion::GetUtf8FromeUnicode(Address()), m_gameId);
    SendGet({{"game_id", std::to_string(m_gameId)}}, std::string());
    std::string reply;
    if (ReadReply(kReplyLimit, reply) != Reply::Read || reply.empty()) return;
    const std::string shown = CLogger::prefixForLog(reply, 1024);
    LOG_DEBUG(CLogger::getOutPutMsg("Request for report onlinePointTask, resp: {}"), "OnlinePointTaskReportThread",
              shown);
    Json::Value root;
    bool state = false;
    // A reply that does not parse, one without a readable "state" and one with "state" false all
    // take the warning branch.
    if (ParseObject(reply, root) && ReadBool(root, "state", state) && state) {
        LOG_DEBUG(CLogger::getOutPutMsg("Request for report onlinePointTask success, gameId: {}"),
                  "OnlinePointTaskReportThread", m_gameId);
    } else {
        LOG_WARN(CLogger::getOutPutMsg("Request for report onlinePointTask failed, resp: {}"),
                 "OnlinePointTaskReportThread", shown);
    }
}

void OnlinePointTaskReportThread::OnRequestFailed(const std::string& what) {
    LOG_WARN(CLogger::getOutPutMsg("Request for report onlinePointTask exception: {}"), "OnlinePointTaskReportThread",
             CLogger::prefixForLog(what, 256));
}
