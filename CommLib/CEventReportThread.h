// One use event of the client ("open", "login", "exit", ...) reported to the
// operator's web API, fire-and-forget:
//
//   (new CEventReportThread(L"open", L""))->Start(true);
//
// The constructor reads the client id and the installed version
// ("JOVCConfig.fig"); Run posts the signed form "clientId", "clientType"
// ("pcClient"), "sign", "type", "userId" (only when not empty) and "version"
// to "client/track.action" of the account site (setting "WebSiteBase"),
// without any cache, and logs the reply (at most 2047 bytes of it). Nothing
// waits for the result; failures and time-outs are only logged.
#pragma once

#include <string>

#include "CHttpThreadBase.h"
#include "CommExport.h"

class COMM_API CEventReportThread : public CHttpThreadBase {
public:
    CEventReportThread(const std::wstring& type, const std::wstring& userId);
    ~CEventReportThread() override;

    // The action's path below the account site's root.
    static constexpr const wchar_t* kActionPath = L"client/track.action";

    // The installed client version ("Version" of "JOVCConfig.fig"), as
    // every report names it; empty when the file is missing or broken.
    static std::wstring InstalledVersion();

private:
    void Run() override;
    void TimeoutExit() override;
    // Logs the reply: `size` bytes at `data`, read up to the first zero byte.
    void HttpResponseAnalyze(unsigned char* data, unsigned long size);

    std::wstring m_strType;
    std::wstring m_strUserId;
    std::wstring m_strClientId;
    std::wstring m_strVersion;
};
