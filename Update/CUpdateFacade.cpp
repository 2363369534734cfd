#include "CUpdateFacade.h"

#include "CFacadeBase.h"
#include "CNetWorkManager.h"

CUpdateFacade::CUpdateFacade(CFacadeBase* registry) : m_pRegistry(registry) {}

CUpdateFacade::~CUpdateFacade() = default;

int CUpdateFacade::Initialize() {
    if (m_pRegistry == nullptr) return 1;
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    if (manager == nullptr) return 0;
    manager->AttachModule(this, kObservedServerId);
    return 1;
}

void CUpdateFacade::Release() {
    if (CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry)) manager->DetachModule(this, kObservedServerId);
    // An update chosen for the exit would start the updater here; without a
    // version check no update can be chosen yet.
}

void CUpdateFacade::Process(CPacket*) {}

void CUpdateFacade::CreateUpdateGuidanceWindow(HWND) {
    // Without a version check there is nothing to guide through: the start-up
    // goes on with the result as it stands.
}

void CUpdateFacade::SetUpdateResult(bool result) { m_bUpdateResult = result; }

bool CUpdateFacade::GetUpdateResult() { return m_bUpdateResult; }
