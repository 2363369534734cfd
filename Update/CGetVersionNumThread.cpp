/*
 * Asks the account site for the newest version on a thread of its own and tells the owner window
 * how it ended. Run signs and sends the query, reads a bounded reply, has CCheckUpdateParams parse
 * it, stores it in the shared slot and posts the result. TimeoutExit can report a failure while
 * Run is still busy, so both sides go through the atomic m_reported flag and the first to set it
 * decides the outcome.
 */
#include "CGetVersionNumThread.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "CUpdateCheckSlot.h"
#include "CVYLConfig.h"
#include "Q7Utils.h"
#include "UpdateMessages.h"

#include <exception>
#include <map>

CGetVersionNumThread::CGetVersionNumThread(CFacadeBase* registry, const std::wstring& installedVersion, HWND owner,
                                           std::shared_ptr<CUpdateCheckSlot> slot, unsigned checkId,
                                           DWORD timeoutMs)
    : m_pRegistry(registry),
      m_strUrl(CSettings::GetW(L"WebSiteBase") + kActionPath),
      m_strVersion(installedVersion),
      m_hOwner(owner),
      m_slot(std::move(slot)),
      m_checkId(checkId) {
    // The waiting side of the detached start ends an overrunning check with
    // TimeoutExit, then cancels the transfer.
    m_dwTimeOut = timeoutMs;
    // All three limits get the same value, but only the total one keeps a slow connection followed
    // by a slow body from adding up to more.
    m_HttpClient.SetConnectTimeout(timeoutMs);
    m_HttpClient.SetReceiveTimeout(timeoutMs);
    m_HttpClient.SetTotalTimeout(timeoutMs);
}

CGetVersionNumThread::~CGetVersionNumThread() = default;

void CGetVersionNumThread::Run() {
    try {
        CVYLConfig config;
        config.LoadConfig();
        const std::wstring clientId = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GetClientId());

        // Ordered by name: signed and sent in this order.
        std::map<std::wstring, std::wstring> params;
        params[L"version"] = config.Version;
        params[L"clientId"] = clientId;
        params[L"clientType"] = L"pcClient";
        // The right side is evaluated before the entry is made, so the signature covers clientId,
        // clientType and version but not an empty "sign". Anything added after this line would be
        // sent unsigned.
        params[L"sign"] = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GenerateSignatureW(params));
        for (const auto& [name, value] : params) m_HttpClient.AddParam(name.c_str(), value.c_str());

        // The signed query is not logged.
        LOG_INFO(CLogger::getOutPutMsg("Check version, installed: {}"), "Update", config.Version);
        m_pHttpResponse = m_HttpClient.RequestGet(m_strUrl.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);

        // The extra zero byte ends the text even when the reply fills the limit, which the parser
        // needs because it measures the length with strlen.
        char buffer[kReplyLimit + 1] = {0};
        DWORD got = 0;
        // One bounded read: a longer body is cut.
        while (got < kReplyLimit) {
            DWORD n = m_pHttpResponse->ReadContent(reinterpret_cast<BYTE*>(buffer) + got, kReplyLimit - got);
            if (n == 0) break;
            got += n;
        }
        // Cleared right after the delete because parsing can still throw, and the handler below
        // deletes the pointer again; on null that does nothing.
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;

        if (got == 0 || buffer[0] == '\0') {
            LOG_WARN(CLogger::getOutPutMsg("Check version: empty reply"), "Update");
            ReportFailure();
            return;
        }
        CCheckUpdateParams reply(buffer);
        LOG_INFO(CLogger::getOutPutMsg("Check version reply: success {}, version {}"), "Update", reply.m_bSuccess,
                 reply.m_strVersion);
        // The flag is claimed before the store, so a check already reported as timed out leaves no
        // reply behind.
        if (m_reported.exchange(true)) return;  // the time-out has answered already
        // The reply is in the slot before the message goes out, so the owner finds it there when
        // it handles the message.
        if (m_slot->Store(reply, m_checkId)) ::PostMessageW(m_hOwner, WM_CHECK_VERSION_FINISH, 0, 0);
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("Check version failed: {}"), "Update", e.what());
        // Still set when the reading threw, so the response is freed here.
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;
        ReportFailure();
    }
}

void CGetVersionNumThread::TimeoutExit() {
    LOG_WARN(CLogger::getOutPutMsg("Check version timed out"), "Update");
    ReportFailure();
}

void CGetVersionNumThread::ReportFailure() {
    // Whoever comes second leaves silently. The flag is taken even by a stale check, which then
    // posts nothing.
    if (m_reported.exchange(true)) return;
    if (m_slot->IsCurrent(m_checkId)) ::PostMessageW(m_hOwner, WM_CHECK_VERSION_TIMEOUT, 0, 0);
}
