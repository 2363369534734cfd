// The in-client update facade (registry id 6). The registry builds it with
// itself, calls Initialize, later Release, then deletes it; the start-up
// sequence shows the update guidance window and reads the update result.
//
// The version check is not part of this build yet: the guidance window
// returns at once and no update is ever pending, so the update result stays
// true and Release starts nothing.
#pragma once

#include "UpdateExport.h"

#include "CObserverBase.h"

#include "windows.h"

class CFacadeBase;
class CPacket;

class UPDATE_API CUpdateFacade : public CObserverBase {
public:
    // The log-channel server this facade listens to; nothing ever starts it.
    static constexpr int kObservedServerId = 1;

    explicit CUpdateFacade(CFacadeBase* registry);
    ~CUpdateFacade() override;
    CUpdateFacade(const CUpdateFacade&) = delete;
    CUpdateFacade& operator=(const CUpdateFacade&) = delete;

    // 1 without a registry; 0 when the registry has no network manager
    // (id 0); otherwise attaches this facade to server id 1 and gives 1.
    int Initialize();
    // Detaches from server id 1.
    void Release();
    // Packets of server id 1 are of no interest to the update.
    void Process(CPacket* packet) override;

    // The modal update guidance window over `parent` (null: none); returns
    // when it closes.
    void CreateUpdateGuidanceWindow(HWND parent);
    // False only after a failed start-up check; the start-up ends then.
    void SetUpdateResult(bool result);
    bool GetUpdateResult();

private:
    CFacadeBase* m_pRegistry;
    // Set when the user chose to update at exit; nothing sets it yet.
    bool m_bUpdateAtExit = false;
    bool m_bUpdateResult = true;
};
