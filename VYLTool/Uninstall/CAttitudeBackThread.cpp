/*
 * Fills a form from the client's identity and the user's answers, signs it and posts it, all
 * inside Run on the request's own thread. The constructor just stores the texts and the time-out,
 * so it can run on the window's thread without waiting. A std::exception thrown on the way ends in
 * a debug log line and goes no further.
 */
#include "CAttitudeBackThread.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "Q7Utils.h"

#include <exception>
#include <map>

CAttitudeBackThread::CAttitudeBackThread(std::wstring feedback, std::wstring option, HWND window)
    : m_feedback(std::move(feedback)), m_option(std::move(option)), m_window(window) {
    m_dwTimeOut = 5000;
}

void CAttitudeBackThread::Run() {
    try {
        // Ordered by name, which is also the order of the form.
        std::map<std::wstring, std::wstring> params;
        params[L"clientId"] = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GetClientId());
        params[L"clientType"] = L"pcClient";
        params[L"feedback"] = m_feedback;
        params[L"option"] = m_option;
        // The signature covers the four entries above. The right side is evaluated before the
        // left, so "sign" is not yet in the map while it is being signed.
        params[L"sign"] = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GenerateSignatureW(params));
        for (const wchar_t* name : {L"clientId", L"clientType", L"feedback", L"option", L"sign"}) {
            m_HttpClient.AddParam(name, params[name].c_str());
        }
        // The two parts are joined as they are: kActionPath has no leading slash, so the setting
        // has to end with one.
        const std::wstring url = CSettings::GetW(L"WebSiteBase") + kActionPath;
        m_HttpClient.BeginPost(url.c_str(), INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI);
        Ryeol::CHttpPostStat stat;
        while ((m_pHttpResponse = m_HttpClient.Proceed(1024)) == nullptr) m_HttpClient.Query(stat);
        // Nothing depends on the answer; it is read (bounded) and dropped.
        std::string body(102399, '\0');
        const DWORD got = m_pHttpResponse->ReadContent(reinterpret_cast<unsigned char*>(body.data()),
                                                       static_cast<DWORD>(body.size()));
        LOG_DEBUG(CLogger::getOutPutMsg("uninstall survey answered with {} bytes"), "CAttitudeBackThread", got);
    } catch (const std::exception& e) {
        // The kit's failures, and a survey that could not be signed.
        LOG_DEBUG(CLogger::getOutPutMsg("uninstall survey failed: {}"), "CAttitudeBackThread", e.what());
    }
}
