// One version check: a signed GET of "client/clientVersion.action" on the
// account site with "clientId", "clientType" ("pcClient"), "sign" and
// "version" (the installed one, read afresh from "JOVCConfig.fig"), in that
// order. The reply is stored in the check slot and the owner gets
// WM_CHECK_VERSION_FINISH; an error, an empty body or a time-out gives
// WM_CHECK_VERSION_TIMEOUT. Exactly one of the two is posted, and none at all
// when a newer check has been started meanwhile, so two overlapping checks
// never mix their replies.
//
// Start it with Start(true); it deletes itself (see CHttpThreadBase).
#pragma once

#include "CHttpThreadBase.h"
#include "UpdateExport.h"
#include "windows.h"

#include <atomic>
#include <memory>
#include <string>

class CFacadeBase;
class CUpdateCheckSlot;

class UPDATE_API CGetVersionNumThread : public CHttpThreadBase {
public:
    // The path of the action below the account site's root.
    static constexpr const wchar_t* kActionPath = L"client/clientVersion.action";
    // The reply is read up to this many bytes.
    static constexpr DWORD kReplyLimit = 10239;

    // `checkId` is the slot's id of this check; `timeoutMs` bounds the whole
    // check (connection, reply and body).
    CGetVersionNumThread(CFacadeBase* registry, const std::wstring& installedVersion, HWND owner,
                         std::shared_ptr<CUpdateCheckSlot> slot, unsigned checkId, DWORD timeoutMs);
    ~CGetVersionNumThread() override;

private:
    void Run() override;
    void TimeoutExit() override;
    // Posts `message` unless a result has been posted or the check is stale.
    void ReportFailure();

    CFacadeBase* m_pRegistry;
    std::wstring m_strUrl;
    std::wstring m_strVersion;
    HWND m_hOwner;
    std::shared_ptr<CUpdateCheckSlot> m_slot;
    unsigned m_checkId;
    std::atomic<bool> m_reported{false};
};
