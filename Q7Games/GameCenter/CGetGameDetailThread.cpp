/*
 * Asks the platform for the details of a list of games and merges the usable records into the
 * games facade's store. Request checks the login cookies and the id list, sends one signed GET and
 * hands a reply that was read to HttpResponseAnalyze, which lets ParseDetails turn the text into
 * records before it touches the store. A request that stops before that point, or a reply that
 * ParseDetails refuses, leaves the store as it was and the finish callback uncalled.
 * SetFinishCallback has to be called before the thread is started, because the worker reads
 * m_finish without a lock.
 */
#include "GameCenter/CGetGameDetailThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/GameCentreStore.h"

#include <algorithm>

namespace {

constexpr int32_t kStatusTakenDown = 3;

// "1042" or "1042,7,0123": plain-digit ids joined by ",".
bool IsIdList(const std::string& ids) {
    if (ids.empty()) return false;
    // For "1042,7" the pieces are [0,4) and [5,6); start then becomes 7, past the size of 6, and
    // the loop ends. The test is <= so that a trailing comma, as in "1042,", still yields its
    // empty last piece for the digit check.
    size_t start = 0;
    while (start <= ids.size()) {
        size_t end = ids.find(',', start);
        if (end == std::string::npos) end = ids.size();
        if (!CGameCenterRequest::IsPlainDigits(std::string_view(ids).substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// One element of data.gameInfoList; false when a member has the wrong type.
bool ReadElement(const Json::Value& element, GameDetailParams& record) {
    if (!element.isObject()) return false;
    // The chain stops at the first member that cannot be read, so a false result leaves the record
    // partly filled and the caller has to drop it.
    return CGameCenterRequest::ReadText(element, "gameId", record.gameId) &&
           CGameCenterRequest::ReadInt(element, "status", record.status) &&
           CGameCenterRequest::ReadText(element, "version", record.version) &&
           CGameCenterRequest::ReadInt(element, "versionCode", record.versionCode) &&
           CGameCenterRequest::ReadText(element, "url", record.url) &&
           CGameCenterRequest::ReadText(element, "gameName", record.gameName) &&
           CGameCenterRequest::ReadText(element, "icon_b", record.icon_b) &&
           CGameCenterRequest::ReadText(element, "icon_s", record.icon_s) &&
           CGameCenterRequest::ReadText(element, "back_pic", record.back_pic) &&
           CGameCenterRequest::ReadText(element, "long_back_pic", record.long_back_pic) &&
           CGameCenterRequest::ReadText(element, "icon_shortcut", record.icon_shortcut);
}

}  // namespace

CGetGameDetailThread::CGetGameDetailThread(CFacadeBase* registry, HWND owner, std::wstring gameIds)
    : CGameCenterRequest(registry, owner, GameCentreAddress("exeGame", "getGameDetail")),
      m_gameIds(std::move(gameIds)) {
    // Without a games facade m_store stays null: the request is still sent and the callback still
    // runs, but nothing is merged.
    if (auto* games = FacadeOf<CGamesMainFacade>(registry)) m_store = games->Store();
}

CGetGameDetailThread::~CGetGameDetailThread() = default;

void CGetGameDetailThread::Request() {
    // Cookies are required here, unlike in the level request: without them nothing is sent and the
    // finish callback never runs.
    if (!AddLoginCookieHeader()) return;
    const std::string ids = CCharacterConversion::GetUtf8FromeUnicode(m_gameIds);
    // Checked before anything is signed or sent, since the text goes into both the query and the
    // signature as it stands.
    if (!IsIdList(ids)) {
        LOG_WARN(CLogger::getOutPutMsg("GameDetail: not a list of game ids: {}"), "CGetGameDetailThread",
                 CLogger::prefixForLog(ids, 256));
        return;
    }
    // Taken once, so that the value signed and the value sent are the same.
    const std::string clientId = ClientId();
    // The list is sent as "gameIds" but signed under "gameId".
    const SignedMap signedMap = {{"ac", "getGameDetail"}, {"clientId", clientId}, {"ct", "exeGame"}, {"gameId", ids}};
    // Only the two parameters that vary are passed here; "ct" and "ac" belong to the address built
    // in the constructor, yet the signature covers them too.
    SendGet({{"gameIds", ids}, {"clientId", clientId}}, Sign(signedMap));

    std::string reply;
    switch (ReadReply(kReplyCap, reply)) {
        case Reply::Read: HttpResponseAnalyze(reply); break;
        case Reply::TooLong:
            LOG_ERROR(CLogger::getOutPutMsg("GameDetail reply over {} bytes, not read"), "CGetGameDetailThread",
                      kReplyCap);
            break;
        case Reply::Empty: break;
    }
}

// Uses no member state, so a reply can be parsed without a running request. False means that the
// reply as a whole is refused; true with an empty list is a valid answer, and the caller then goes
// on to the callback.
bool CGetGameDetailThread::ParseDetails(const std::string& reply, std::vector<GameDetailParams>& records) {
    records.clear();
    Json::Value root;
    if (!ParseObject(reply, root)) {
        LOG_ERROR(CLogger::getOutPutMsg("GameDetail JSON解析错误."), "CGetGameDetailThread");
        return false;
    }
    bool state = false;
    // Both conditions matter: the member must be readable as a bool and must also be true.
    if (!ReadBool(root, "state", state) || !state) {
        LOG_ERROR(CLogger::getOutPutMsg("GameDetail 请求失败，state为false."), "CGetGameDetailThread");
        return false;
    }
    // On a non-const Json::Value, operator[] adds a null member when "data" is absent, so the
    // reference is valid and the isObject test catches that case.
    const Json::Value& data = root["data"];
    if (!data.isObject() || !data.isMember("gameInfoList")) {
        LOG_ERROR(CLogger::getOutPutMsg("GameDetail 数据结构异常，无法解析data.gameInfoList"), "CGetGameDetailThread");
        return false;
    }
    const Json::Value& list = data["gameInfoList"];
    // Iterating a Json object visits its member values, so a list sent as an object is read like
    // an array. Null or a plain value counts as an empty list, not as a failure.
    if (!list.isArray() && !list.isObject()) return true;  // no elements
    // Position in the reply, counted from 0 over skipped and taken-down elements too, so that a
    // logged number can be found in the reply text. For a skipped element the increment sits in
    // the log call's arguments; removing that call would shift the later numbers.
    int index = 0;
    for (const Json::Value& element : list) {
        GameDetailParams record;
        // An empty id passes this check and its record is kept; only an id with text in it has to
        // be plain digits.
        if (!ReadElement(element, record) || (!record.gameId.empty() && !IsPlainDigits(record.gameId))) {
            LOG_WARN(CLogger::getOutPutMsg("GameDetail element {} skipped: a member of the wrong type or a bad id"),
                     "CGetGameDetailThread", index++);
            continue;
        }
        ++index;
        if (record.status == kStatusTakenDown) continue;
        records.push_back(std::move(record));
    }
    return true;
}

void CGetGameDetailThread::HttpResponseAnalyze(const std::string& reply) {
    LOG_INFO(CLogger::getOutPutMsg("GameDetail Response: {}"), "CGetGameDetailThread",
             CLogger::prefixForLog(reply, 2048));
    std::vector<GameDetailParams> records;
    if (!ParseDetails(reply, records)) return;
    if (m_store) {
        // A copy from before the merge, used only to choose the log text below. If a new game
        // occurs twice in one reply, both records are logged as added.
        const std::vector<GameDetailParams> listed = m_store->GetGameDetailList();
        for (const GameDetailParams& record : records) {
            const bool known = !record.gameId.empty() &&
                               std::any_of(listed.begin(), listed.end(), [&](const GameDetailParams& l) {
                                   return SameNumericId(l.gameId, record.gameId);
                               });
            // Called for known and new games alike; the store decides between updating and adding.
            m_store->MergeGameDetail(record);
            if (known)
                LOG_DEBUG(CLogger::getOutPutMsg("游戏详情列表存在该游戏:{}，更新Detail"), "CGetGameDetailThread",
                          record.gameId);
            else
                LOG_DEBUG(CLogger::getOutPutMsg("游戏详情列表无该游戏:{}，加入List"), "CGetGameDetailThread",
                          record.gameId);
        }
    }
    // Comes after the last merge, so the callback sees the complete result. It also runs when the
    // reply held no usable record.
    if (m_finish) RunOnOwnerThread(m_finish);
}
