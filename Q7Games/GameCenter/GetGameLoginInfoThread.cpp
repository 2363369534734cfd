/*
 * Asks the web API whether a game may be played and tells the owner window the answer. Request
 * drives one run: it checks the id and the login, sends the signed fields and hands the reply to
 * Analyse, which touches no object state and sorts it into three outcomes. A ready model is stored
 * before the window hears of it, a kept model is only announced, and the remaining paths end in
 * Fail. The success branches set m_told before posting, so a failure that comes later cannot post
 * a contradicting message.
 */
#include "GameCenter/GetGameLoginInfoThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "Q7GameManager.h"

namespace {

// The empty indentation makes the writer put the value on one line: {"a" : 1} comes out as
// {"a":1}.
std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace

// The text form of the id goes into the request, the number into the model, the logs and the
// message. An id the digit check rejects leaves m_gameId at 0, which Request turns down before
// sending.
GetGameLoginInfoThread::GetGameLoginInfoThread(CFacadeBase* registry, const std::wstring& gameId, HWND owner)
    : CGameCenterRequest(registry, owner, GameCentreAddress("exeGame", "play")), m_strGameId(gameId) {
    // Ids of up to 9 digits fit the model's 32-bit game id.
    if (IsPlainDigits(gameId, 9)) m_gameId = std::stoi(CCharacterConversion::GetUtf8FromeUnicode(gameId));
}

GetGameLoginInfoThread::~GetGameLoginInfoThread() = default;

// Works on a local model and assigns it at the very end, so the caller's model changes only when
// the result is Ready.
GetGameLoginInfoThread::Outcome GetGameLoginInfoThread::Analyse(int32_t gameId, const std::string& reply,
                                                                GameLoginQ7InfoModel& model) {
    Json::Value root;
    if (!ParseObject(reply, root)) return Outcome::Failed;
    if (!root.isMember("state") || root["state"].isNull()) return Outcome::Failed;
    bool state = false;
    if (!ReadBool(root, "state", state) || !state) return Outcome::Failed;
    // A null "data" counts as absent and keeps the old model, while one of another type, such as
    // [], fails.
    if (!root.isMember("data") || root["data"].isNull()) return Outcome::KeepModel;
    const Json::Value& data = root["data"];
    if (!data.isObject()) return Outcome::Failed;

    GameLoginQ7InfoModel filled;
    filled.game_id = gameId;
    filled.versionCode = -1;
    if (!ReadInt(data, "gameStatus", filled.gameStatus) || !ReadInt(data, "userStatus", filled.userStatus) ||
        !ReadBool(data, "isTestUser", filled.isTestUser) || !ReadText(data, "version", filled.version) ||
        !ReadText(data, "url", filled.url))
        return Outcome::Failed;
    // Absent or null leaves the -1 set above; a value that is present but unreadable fails the
    // whole reply.
    if (data.isMember("versionCode") && !data["versionCode"].isNull() &&
        !ReadInt(data, "versionCode", filled.versionCode))
        return Outcome::Failed;
    // The parameter may be any JSON type: {"t": 1} is stored as {"t":1} and a newline, and a plain
    // string keeps its quotes.
    if (data.isMember("loginParam") && !data["loginParam"].isNull())
        filled.loginParam = CompactJson(data["loginParam"]) + "\n";
    model = filled;
    return Outcome::Ready;
}

void GetGameLoginInfoThread::Request() {
    if (m_gameId <= 0) {
        LOG_WARN(CLogger::getOutPutMsg("play check not sent: the game id is not a number"), "GetGameLoginInfoThread");
        Fail();
        return;
    }
    auto* login = FacadeOf<CLoginFacade>(Registry());
    if (!login || !AddLoginCookieHeader()) {
        LOG_WARN(CLogger::getOutPutMsg("play check of game {} not sent: no login cookies"), "GetGameLoginInfoThread",
                 m_gameId);
        Fail();
        return;
    }
    const std::string gameId = CCharacterConversion::GetUtf8FromeUnicode(m_strGameId);
    const std::string userId = CCharacterConversion::GetUtf8FromeUnicode(login->GetUId());
    // The same map is signed and sent, so the signature covers exactly the fields in the form.
    const SignedMap signedMap = {{"clientId", ClientId()}, {"gameId", gameId}, {"userId", userId}};
    SendPost(Fields(signedMap.begin(), signedMap.end()), Sign(signedMap));

    std::string reply;
    if (ReadReply(kReplyLimit, reply) != Reply::Read || reply.empty()) {
        LOG_WARN(CLogger::getOutPutMsg("play check of game {}: no usable reply"), "GetGameLoginInfoThread", m_gameId);
        Fail();
        return;
    }
    GameLoginQ7InfoModel model;
    const Outcome outcome = Analyse(m_gameId, reply, model);
    // Only the outcome is logged: the reply holds the game's login data.
    switch (outcome) {
        case Outcome::Ready:
            Q7GameManager::getInstance().UpdateGameLoginQ7InfoModel(model);
            LOG_INFO(CLogger::getOutPutMsg("play check of game {}: game status {}, user status {}, version code {}"),
                     "GetGameLoginInfoThread", m_gameId, model.gameStatus, model.userStatus, model.versionCode);
            m_told = true;
            PostToOwner(kReadyMessage, static_cast<WPARAM>(m_gameId), 0);
            break;
        case Outcome::KeepModel:
            LOG_INFO(CLogger::getOutPutMsg("play check of game {}: allowed, no new data"), "GetGameLoginInfoThread",
                     m_gameId);
            m_told = true;
            PostToOwner(kReadyMessage, static_cast<WPARAM>(m_gameId), 0);
            break;
        case Outcome::Failed:
            LOG_WARN(CLogger::getOutPutMsg("play check of game {}: refused or not understood"),
                     "GetGameLoginInfoThread", m_gameId);
            Fail();
            break;
    }
}

void GetGameLoginInfoThread::OnRequestFailed(const std::string& what) {
    LOG_WARN(CLogger::getOutPutMsg("play check of game {} failed: {}"), "GetGameLoginInfoThread", m_gameId,
             CLogger::prefixForLog(what, 256));
    Fail();
}

// Can be reached from Request and from OnRequestFailed; m_told lets only the first call post. An
// id that was not a number is reported as 0.
void GetGameLoginInfoThread::Fail() {
    if (m_told) return;
    m_told = true;
    PostToOwner(kFailedMessage, static_cast<WPARAM>(m_gameId > 0 ? m_gameId : 0), 0);
}
