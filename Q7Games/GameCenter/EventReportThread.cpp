/*
 * Turns a GameEventReport into one signed request. Send() formats the numbers and starts a worker,
 * whose Request() adds the client's version, the time and the user id just before sending. The
 * result goes to the debug log only.
 */
#include "GameCenter/EventReportThread.h"

#include "CCharacterConversion.h"
#include "CEventReportThread.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"

#include <utility>

EventReportThread::EventReportThread(CFacadeBase* registry, GameEventReport report, HWND owner)
    : CGameCenterRequest(registry, owner, GameCentreAddress("exeGame", "gameReport")), m_report(std::move(report)) {}

EventReportThread::~EventReportThread() = default;

// The worker's pointer is not kept, so the caller can neither wait for the report nor cancel it.
// `action` must not be null, since a std::string is built from it.
void EventReportThread::Send(CFacadeBase* registry, HWND owner, int gameId, int gameVersion, const char* action) {
    (new EventReportThread(registry, {std::to_string(gameId), std::to_string(gameVersion), action}, owner))
        ->Start(true);
}

void EventReportThread::Request() {
    auto* login = FacadeOf<CLoginFacade>(Registry());
    if (!login || !AddLoginCookieHeader()) return;
    const SignedMap signedMap = {
        {"action", m_report.action},
        {"clientId", ClientId()},
        {"client_version", CCharacterConversion::GetUtf8FromeUnicode(CEventReportThread::InstalledVersion())},
        {"gameId", m_report.gameId},
        {"game_version", m_report.gameVersion},
        {"operatetime", CCharacterConversion::GetUtf8FromeUnicode(CLoginFacade::GetUnixTimeStamp())},
        {"uid", CCharacterConversion::GetUtf8FromeUnicode(login->GetUId())},
    };
    // The form is copied from the signed map, so the time stamp signed is the one sent.
    SendPost(Fields(signedMap.begin(), signedMap.end()), Sign(signedMap));
    std::string reply;
    // The result is not examined: the line below is logged even when no reply was read, with
    // whatever `reply` holds.
    ReadReply(kReplyLimit, reply);
    LOG_DEBUG(CLogger::getOutPutMsg("game report {} of game {}: {}"), "EventReportThread", m_report.action,
              m_report.gameId, CLogger::prefixForLog(reply, 512));
}

void EventReportThread::OnRequestFailed(const std::string& what) {
    LOG_DEBUG(CLogger::getOutPutMsg("game report {} of game {} failed: {}"), "EventReportThread", m_report.action,
              m_report.gameId, CLogger::prefixForLog(what, 256));
}
