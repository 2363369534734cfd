/*
 * Runs one signed GET on the worker's thread and hands the raw reply text to the owner window.
 * Each check in Request() ends the run by returning, so the steps form a chain: id, cookies, send,
 * read, parse, post. The address is fixed at construction, while the cookies are taken when the
 * request runs.
 */
#include "GameCenter/CPreRegisterThread.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"

#include <memory>

CPreRegisterThread::CPreRegisterThread(CFacadeBase* registry, HWND owner, const std::wstring& gameId)
    : CGameCenterRequest(registry, owner, PreRegisterAddress()), m_strGameId(gameId) {}

CPreRegisterThread::~CPreRegisterThread() = default;

std::wstring CPreRegisterThread::PreRegisterAddress() {
    // The empty test comes first because back() needs a character. A root "x" becomes "x/", and
    // "x/" stays as it is.
    std::wstring root = CSettings::GetW(L"PlatformSite");
    if (root.empty() || root.back() != L'/') root += L'/';
    return root + L"activity/?ct=activity&ac=pre_register";
}

void CPreRegisterThread::Request() {
    // The id goes into the query and into wParam: digits only.
    if (!IsPlainDigits(m_strGameId, 9)) return;
    if (!AddLoginCookieHeader()) return;
    const std::string gameId = CCharacterConversion::GetUtf8FromeUnicode(m_strGameId);
    const SignedMap signedMap = {{"ac", "pre_register"}, {"ct", "activity"}, {"gameid", gameId}};
    // "ac" and "ct" are already in the address from PreRegisterAddress(), so they are signed but
    // not added again.
    SendGet({{"gameid", gameId}}, Sign(signedMap));
    std::string reply;
    if (ReadReply(kReplyLimit, reply) != Reply::Read || reply.empty()) return;
    LOG_INFO(CLogger::getOutPutMsg("PreRegister Response: {}"), "CPreRegisterThread",
             CLogger::prefixForLog(reply, 1024));
    Json::Value root;
    // Parsing is only a test here; the receiver gets the unparsed text.
    if (!ParseObject(reply, root)) return;
    auto text = std::make_unique<std::string>(reply);
    // Handed over only when the post went out; otherwise it is freed here.
    if (PostToOwner(kReplyMessage, static_cast<WPARAM>(std::stoi(gameId)), reinterpret_cast<LPARAM>(text.get())))
        text.release();
}

void CPreRegisterThread::OnRequestFailed(const std::string& what) {
    LOG_DEBUG(CLogger::getOutPutMsg("pre-registration failed: {}"), "CPreRegisterThread",
              CLogger::prefixForLog(what, 256));
}
