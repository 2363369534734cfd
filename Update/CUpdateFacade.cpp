/*
 * Runs the client's side of an update, from the version check to the start of the updater.
 * StartVersionNumThread notes the style and starts a check that leaves its reply in the shared
 * slot; StartUpdateWindow later reads that reply and, by the style, prompts, downloads or does
 * nothing. DownLoadUpdateFile and StartUpdate read the slot again, so they work with whatever
 * reply is newest by then. When an update at exit has been asked for, Release starts the updater.
 */
#include "CUpdateFacade.h"

#include "CFacadeBase.h"
#include "CGetVersionNumThread.h"
#include "CLogger.h"
#include "CNetWorkManager.h"
#include "CUpdateCheckSlot.h"
#include "CVYLConfig.h"
#include "CVersionNumber.h"
#include "FileOps.h"
#include "UpdateDownloadTask.h"
#include "UpdateHandOver.h"
#include "UpdateWindows.h"

#include <mutex>

CUpdateFacade::CUpdateFacade(CFacadeBase* registry)
    : m_pRegistry(registry),
      m_pCheckSlot(std::make_shared<CUpdateCheckSlot>()),
      m_dwDownloadReceiveTimeoutMs(UpdateDownloadTask::kDefaultReceiveTimeoutMs) {}

CUpdateFacade::~CUpdateFacade() {
    // The prompt window lives only inside StartUpdateWindow's modal loop.
    m_pDownloadTask.reset();
}

namespace {

// The version the updater postponed, taken from the configuration by this
// process's first facade.
std::mutex g_postponedLock;
std::wstring g_postponed;

}  // namespace

void CUpdateFacade::TakePostponedVersion() {
    std::wstring postponed;
    // The saved value is cleared as soon as it is read, so it holds back one run only; the copy in
    // memory serves for the rest of the process. With nothing postponed the configuration is not
    // written.
    if (CVYLConfig::ReadValue(L"PostponedUpdateVersion", postponed) && !postponed.empty() &&
        !CVYLConfig().SaveConfig(L"PostponedUpdateVersion", L"")) {
        // Only this run is to skip it: the next start tries again.
        LOG_WARN(CLogger::getOutPutMsg(L"Update: the postponed version {} could not be cleared"), "Update", postponed);
    }
    std::lock_guard lock(g_postponedLock);
    g_postponed = postponed;
}

std::wstring CUpdateFacade::PostponedVersion() {
    std::lock_guard lock(g_postponedLock);
    return g_postponed;
}

int CUpdateFacade::Initialize() {
    TakePostponedVersion();
    // Without a registry there is nothing to attach to, and that still counts as success; a
    // registry without a network manager gives 0.
    if (m_pRegistry == nullptr) return 1;
    CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry);
    if (manager == nullptr) return 0;
    manager->AttachModule(this, kObservedServerId);
    return 1;
}

void CUpdateFacade::Release() {
    if (CNetWorkManager* manager = FacadeOf<CNetWorkManager>(m_pRegistry)) manager->DetachModule(this, kObservedServerId);
    if (m_bUpdateAtExit) {
        // Once: a second Release starts nothing more.
        m_bUpdateAtExit = false;
        StartUpdate();
    }
}

void CUpdateFacade::Process(CPacket*) {}

// Stores without a check id, so it replaces the reply even while a check is running; that check
// can still overwrite it.
void CUpdateFacade::SetUpdateParams(CCheckUpdateParams params) { m_pCheckSlot->Set(params); }

void CUpdateFacade::GetUpdateParams(CCheckUpdateParams& params) { params = m_pCheckSlot->Get(); }

std::wstring CUpdateFacade::InstalledVersion() {
    CVYLConfig config;
    config.LoadConfig();
    return config.Version;
}

bool CUpdateFacade::IsNewerThanInstalled(const std::wstring& version) {
    // Compared as version numbers and not as text, where "1.0.10" would sort before "1.0.9".
    return CVersionNumber(version) > CVersionNumber(InstalledVersion());
}

// Read from the configuration at every call, unlike the postponed version, so a refusal outlasts a
// restart. Empty means that nothing was refused.
std::wstring CUpdateFacade::RefusedVersion() {
    std::wstring refused;
    return CVYLConfig::ReadValue(L"RefusedUpdateVersion", refused) ? refused : std::wstring();
}

bool CUpdateFacade::IsOfferedUpdate(const std::wstring& version) {
    if (!IsNewerThanInstalled(version)) return false;
    const std::wstring postponed = PostponedVersion();
    if (!postponed.empty() && !(CVersionNumber(version) > CVersionNumber(postponed))) {
        LOG_INFO(CLogger::getOutPutMsg(L"Update: {} failed on this machine just now; it is tried at the next start"),
                 "Update", version);
        return false;
    }
    const std::wstring refused = RefusedVersion();
    if (refused.empty() || CVersionNumber(version) > CVersionNumber(refused)) return true;
    LOG_INFO(CLogger::getOutPutMsg(L"Update: {} was refused by the updater; waiting for a newer version"), "Update",
             version);
    return false;
}

void CUpdateFacade::StartVersionNumThread(int style, HWND owner) {
    // Kept for StartUpdateWindow, which runs only after the answer has come. A second call
    // replaces the style and, through BeginCheck, makes the earlier check stale as well.
    m_nUpdateStyle = style;
    const unsigned id = m_pCheckSlot->BeginCheck();
    auto* thread = new CGetVersionNumThread(m_pRegistry, InstalledVersion(), owner, m_pCheckSlot, id,
                                            m_dwCheckTimeoutMs);
    // The thread owns itself from here on, so the pointer must not be used after this call.
    thread->Start(true);
}

void CUpdateFacade::CreateUpdateGuidanceWindow(HWND parent) {
    auto* window = new CUpdateGuidanceWindow(m_pRegistry);
    if (window->Create(parent, L"Check Update", kUpdateWindowStyle, kUpdateWindowExStyle) == nullptr) {
        // A window that was never created is never destroyed either, so its own clean-up does not
        // run and it has to be deleted here.
        delete window;
        return;
    }
    window->CenterWindow();
    window->ShowModal();  // the window deletes itself when destroyed
}

void CUpdateFacade::StartUpdateWindow(HWND owner) {
    CCheckUpdateParams reply;
    GetUpdateParams(reply);
    bool prompt = false;
    // Style 1 prompts only for an offered version, style 2 prompts whatever the reply says, and
    // styles 0 and 3 download an offered version without asking.
    switch (m_nUpdateStyle) {
        case 1: prompt = m_pPromptWindow == nullptr && IsOfferedUpdate(reply.m_strVersion); break;
        case 2: prompt = m_pPromptWindow == nullptr; break;
        case 0:
        case 3:
            if (IsOfferedUpdate(reply.m_strVersion)) DownLoadUpdateFile(owner);
            break;
        default: break;
    }
    if (!prompt) return;
    // Set before the modal loop starts, because that loop goes on handling messages: a check that
    // ends meanwhile can lead back here, and the null tests above then prevent a second prompt.
    m_pPromptWindow = new CUpdatePromptWindow(m_pRegistry);
    if (m_pPromptWindow->Create(owner, L"Update......", kUpdateWindowStyle, kUpdateWindowExStyle) != nullptr) {
        m_pPromptWindow->CenterWindow();
        m_pPromptWindow->ShowModal();
    }
    // This window is deleted here whether or not it could be created, unlike the guidance window,
    // so it must not delete itself. Clearing the pointer allows the next prompt.
    delete m_pPromptWindow;
    m_pPromptWindow = nullptr;
}

void CUpdateFacade::CreateDownSuccessWindow(HWND parent) {
    auto* window = new CUpdateFinishWindow(m_pRegistry);
    if (window->Create(parent, L"\u68C0\u67E5\u66F4\u65B0", kUpdateWindowStyle, kUpdateWindowExStyle) == nullptr) {
        delete window;
        return;
    }
    window->CenterWindow();
    // Not modal: the call returns while the window is still open.
    window->ShowWindow(true);
}

void CUpdateFacade::DownLoadUpdateFile(HWND owner) {
    CCheckUpdateParams reply;
    GetUpdateParams(reply);
    // Made at the first download and used again for later ones; the destructor ends it.
    if (!m_pDownloadTask) m_pDownloadTask = std::make_unique<UpdateDownloadTask>();
    m_pDownloadTask->SetReceiveTimeout(m_dwDownloadReceiveTimeoutMs);
    m_pDownloadTask->Start(owner, reply.m_strUrl, UpdateHandOver::PackagePath(FileOps::GetCurrentDir()));
}

bool CUpdateFacade::StartUpdate() {
    m_bUpdateResult = true;
    CCheckUpdateParams reply;
    GetUpdateParams(reply);
    // The updater is given both the installed and the new version. If it cannot be started the
    // user is told, and the caller gets false.
    if (UpdateHandOver::StartUpdater(FileOps::GetCurrentDir(), InstalledVersion(), reply.m_strVersion)) return true;
    UpdateHandOver::ShowUpdateFailedBox(m_pRegistry, MBT_WARNING, nullptr);
    return false;
}
