/*
 * Builds, signs and posts one report as a web form, then logs the answer. The constructor gathers
 * all values into members, so Run works on the object's own copies and needs nothing from the
 * caller. Run fills one sorted map that feeds both the signature and the form, which keeps the two
 * in step. Exceptions derived from std::exception end in a log line.
 */
#include "CEventReportThread.h"

#include <exception>
#include <map>

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "CVYLConfig.h"
#include "Q7Utils.h"

CEventReportThread::CEventReportThread(const std::wstring& type, const std::wstring& userId)
    : m_strType(type), m_strUserId(userId) {
    m_strClientId = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GetClientId());
    m_strVersion = InstalledVersion();
}

std::wstring CEventReportThread::InstalledVersion() {
    // A missing or broken configuration file leaves the version empty; the
    // report goes out all the same.
    CVYLConfig config;
    config.LoadConfig();
    return config.Version;
}

CEventReportThread::~CEventReportThread() = default;

void CEventReportThread::Run() {
    try {
        // Ordered by name: signed and sent in this order.
        std::map<std::wstring, std::wstring> params;
        params[L"type"] = m_strType;
        // Left out here, an empty id is missing from the signed data and the form alike.
        if (!m_strUserId.empty()) params[L"userId"] = m_strUserId;
        params[L"clientId"] = m_strClientId;
        params[L"clientType"] = L"pcClient";
        params[L"version"] = m_strVersion;
        // The right side is evaluated first, so the signature covers the other parameters and not
        // "sign" itself.
        params[L"sign"] = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GenerateSignatureW(params));
        for (const auto& [name, value] : params) m_HttpClient.AddParam(name.c_str(), value.c_str());

        LOG_DEBUG(CLogger::getOutPutMsg("Request Event Report, type: {}, userId: {}, clientId: {}"), "Q7Games",
                  m_strType, m_strUserId, m_strClientId);

        // Joined without a separator: the setting has to end with a slash.
        const std::wstring url = CSettings::GetW(L"WebSiteBase") + kActionPath;
        // No cached answer is used or stored.
        m_HttpClient.BeginPost(url.c_str(), INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_RESYNCHRONIZE |
                                                INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NO_UI |
                                                INTERNET_FLAG_PRAGMA_NOCACHE);
        Ryeol::CHttpPostStat stat;
        // Ends only with a response or an exception.
        while ((m_pHttpResponse = m_HttpClient.Proceed(1024)) == nullptr) {
            m_HttpClient.Query(stat);
        }

        // A single read of at most 2047 bytes; the last byte stays zero.
        unsigned char buffer[2048] = {0};
        DWORD got = m_pHttpResponse->ReadContent(buffer, sizeof(buffer) - 1);
        if (got > 0) HttpResponseAnalyze(buffer, got);
    } catch (const std::exception& e) {
        // The kit's failures, and a request that could not be signed.
        LOG_DEBUG(CLogger::getOutPutMsg("Event Report error: {}"), "Q7Games", e.what());
    }
    // Reached after success and after a caught exception; the reset keeps the freed response from
    // being used again.
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}

void CEventReportThread::HttpResponseAnalyze(unsigned char* data, unsigned long size) {
    std::string reply;
    // Five bytes "ok", zero, "xy" give "ok".
    for (unsigned long i = 0; i < size && data[i] != 0; ++i) reply += static_cast<char>(data[i]);
    LOG_DEBUG(CLogger::getOutPutMsg("Event report response, type: {}, userId: {}, clientId: {}, resp: {}"), "Q7Games",
              m_strType, m_strUserId, m_strClientId, CCharacterConversion::GetUnicodeFromeUtf8(reply));
}

void CEventReportThread::TimeoutExit() {
    LOG_WARN(CLogger::getOutPutMsg("Event report timeout, type: {}, userId: {}, clientId: {}"), "Q7Games", m_strType,
             m_strUserId, m_strClientId);
}
