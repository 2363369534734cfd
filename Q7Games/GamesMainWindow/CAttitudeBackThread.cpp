/*
 * Sends one feedback post and turns its outcome into a single message to the owner window.
 * Request() adds the cookies, posts, reads the reply and judges it; OnRequestFailed() and
 * TimeoutExit() are the other ways out. They all end in Report(), whose atomic flag lets the first
 * outcome through and drops later ones.
 */
#include "GamesMainWindow/CAttitudeBackThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"

namespace Browser {

namespace {
std::string Utf8(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }
}  // namespace

std::wstring CAttitudeBackThread::PictureList(const std::map<int, std::wstring>& pictures) {
    if (pictures.empty()) return {};
    Json::Value list(Json::objectValue);
    // Slot numbers become text keys, so slots 1 and 2 give {"1":"...","2":"..."}, on one line
    // because the indentation is empty.
    for (const auto& [slot, address] : pictures) list[std::to_string(slot)] = Utf8(address);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return CCharacterConversion::GetUnicodeFromeUtf8(Json::writeString(writer, list));
}

CAttitudeBackThread::CAttitudeBackThread(CFacadeBase* registry, std::wstring feedback, std::wstring contact,
                                         std::wstring pictures, std::wstring userId, HWND owner)
    : CGameCenterRequest(registry, owner, GameCentreAddress("feedback", "clientFeedback")),
      m_strFeedback(std::move(feedback)),
      m_strContact(std::move(contact)),
      m_strPictures(std::move(pictures)),
      m_strUserId(std::move(userId)) {}

CAttitudeBackThread::~CAttitudeBackThread() = default;

void CAttitudeBackThread::Request() {
    // Without the login cookies nothing is posted, and the owner gets a refusal with an empty
    // text.
    if (!AddLoginCookieHeader()) {
        Report(false, std::wstring());
        return;
    }
    SendPost({{"feedback", Utf8(m_strFeedback)},
              {"contact", Utf8(m_strContact)},
              {"image", Utf8(m_strPictures)},
              {"uid", Utf8(m_strUserId)}},
             std::string());
    std::string reply;
    ReadReply(kReplyLimit, reply);
    Json::Value root;
    bool accepted = false;
    std::string message;
    // A reply that does not parse leaves accepted false and the message empty, so it counts as a
    // refusal without a text.
    if (ParseObject(reply, root)) {
        if (!ReadBool(root, "state", accepted)) accepted = false;
        if (!ReadText(root, "msg", message)) message.clear();
    }
    LOG_INFO(CLogger::getOutPutMsg("feedback sent: accepted {}"), "CAttitudeBackThread", accepted);
    Report(accepted, accepted ? std::wstring() : CCharacterConversion::GetUnicodeFromeUtf8(message));
}

void CAttitudeBackThread::OnRequestFailed(const std::string& what) {
    if (auto* log = FacadeOf<CLogHelper>(Registry()))
        log->Error(L"Catch Error", L"CAttitudeBackThread::Run %s",
                   CCharacterConversion::GetUnicodeFromeUtf8(CLogger::prefixForLog(what, 256)));
    Report(false, std::wstring());
}

void CAttitudeBackThread::TimeoutExit() { Report(false, std::wstring()); }

void CAttitudeBackThread::Report(bool accepted, const std::wstring& message) {
    // exchange() returns the previous value, so exactly one caller sees false, even when two
    // threads arrive together.
    if (m_reported.exchange(true)) return;
    if (accepted) {
        PostToOwner(kAcceptedMessage, 0, 0);
        return;
    }
    auto* text = new std::wstring(message);
    // The receiver owns the text only once the message is posted; if posting fails it is freed
    // here.
    if (!PostToOwner(kRefusedMessage, reinterpret_cast<WPARAM>(text), 0)) delete text;
}

}  // namespace Browser
