/*
 * Chooses between a windowless recovery and the normal update with a window. Both take the same
 * per-folder mutex without waiting, but recovery gives up when it is busy, while the normal path
 * still opens its window in a blocked state. Recovery reports its outcome through the exit code;
 * the windowed path returns 0 however it ends.
 */
#include "UpdateApp.h"

#include "CLogger.h"
#include "CUnZipUpdate.h"
#include "CUpdateProgressWindow.h"
#include "CVersionParam.h"
#include "FileOps.h"
#include "LanguageManager.h"
#include "NoCase.h"
#include "SetupCom.h"
#include "SetupConfig.h"
#include "UIlib.h"
#include "UpdateRecoveryNames.h"

#include <cwchar>

namespace jovupdate {

std::wstring ProgramFolder() { return FileOps::GetCurrentDir(); }

// The folder goes into the name unchanged, so everyone competing for one folder must spell it
// alike, including the final "/".
std::wstring LockName(const std::wstring& programFolder) { return L"Local\\JOVUpdate:" + programFolder; }

UpdateLock::UpdateLock(const std::wstring& programFolder) {
    m_handle = ::CreateMutexW(nullptr, FALSE, LockName(programFolder).c_str());
    // A zero timeout makes this a try-lock: a mutex held by another thread gives WAIT_TIMEOUT at
    // once, and Held() is then false.
    const DWORD waited = m_handle ? ::WaitForSingleObject(m_handle, 0) : WAIT_FAILED;
    m_owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

UpdateLock::~UpdateLock() {
    // Only the owning thread can release a mutex, so the object must be destroyed on the thread
    // that built it.
    if (m_owned) ::ReleaseMutex(m_handle);
    if (m_handle) ::CloseHandle(m_handle);
}

bool IsRecoverLine(const std::wstring& commandLine) {
    std::wstring line = commandLine;
    while (!line.empty() && (line.back() == L' ' || line.back() == L'\t')) line.pop_back();
    while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.erase(0, 1);
    // The length test rejects an empty line before line[0] is read, and also "-Recover x", which
    // is longer than the switch.
    if (line.size() != std::wcslen(kUpdaterRecoverSwitch) || (line[0] != L'-' && line[0] != L'/')) return false;
    return jov::text::EqualsNoCase(line.substr(1), std::wstring(kUpdaterRecoverSwitch + 1));
}

int Recover(const std::wstring& programFolder) {
    // Held until return, so no updater can begin on the folder while RecoverLeftover runs.
    UpdateLock lock(programFolder);
    if (!lock.Held()) {
        LOG_WARN(CLogger::getOutPutMsg(L"another updater works on {}: nothing is recovered"), "CProcessApp",
                 programFolder);
        return kRecoverBusy;
    }
    CUnZipUpdate update(nullptr, L"", programFolder, L"");
    if (!update.RecoverLeftover()) {
        LOG_ERROR(CLogger::getOutPutMsg(L"the unfinished update of {} could not be undone"), "CProcessApp",
                  programFolder);
        return kRecoverFailed;
    }
    LOG_INFO(CLogger::getOutPutMsg(L"{} holds no unfinished update"), "CProcessApp", programFolder);
    return kRecoverWhole;
}

int RunApp(HINSTANCE instance, const std::wstring& commandLine) {
    // The client's hand-over of an unfinished update: no window, no language.
    if (IsRecoverLine(commandLine)) return Recover(ProgramFolder());
    if (!setup::LoadLanguageZip(instance, kLanguageZipResource)) return 0;
    LanguageManager::GetInstance().Init();
    setup::ScopedCom com;
    if (!com.Ready()) return 0;

    CVersionParam params;
    if (!params.Parse(commandLine)) {
        LOG_ERROR(CLogger::getOutPutMsg(L"CVersionParam failed: {},{}"), "CProcessApp", L"RunApp", commandLine);
        return 0;
    }
    const std::wstring program = ProgramFolder();
    // One updater per program folder.
    UpdateLock lock(program);
    const bool owned = lock.Held();
    if (!owned) LOG_ERROR(CLogger::getOutPutMsg(L"another updater works on {}"), "CProcessApp", program);

    auto* window = new CUpdateProgressWindow(params, program,
                                             owned ? CUpdateProgressWindow::Blocked::No
                                                   : CUpdateProgressWindow::Blocked::AnotherUpdater);
    const std::wstring title = setup::LanguageText(L"id_q7games_client_udate");
    if (window->Create(nullptr, title.c_str(), 0x81, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW) == nullptr) {
        // Deleted here only because no window came into being; after a successful Create this
        // function leaves the object alone.
        delete window;
        return 0;
    }
    window->CenterWindow();
    window->ShowWindow(true);
    // The lock is a local of this function, so the folder stays locked until the loop has ended.
    DuiLib::CPaintManagerUI::MessageLoop();
    return 0;
}

}  // namespace jovupdate
