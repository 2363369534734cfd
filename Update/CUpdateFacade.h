// The in-client update facade (registry id 6). The registry builds it with
// itself, calls Initialize, later Release, then deletes it.
//
// It starts version checks, keeps the newest check's reply, decides by the
// update style what a newer version leads to, owns the silent package
// download, opens the update windows and hands the package to the updater.
//
// Update styles: 0 automatic and 3 start-up (a newer version is downloaded
// silently for the given window), 1 prompt (a newer version opens the
// prompt window), 2 manual (the prompt window always opens and shows the
// result). Only 2 offers a version the updater refused (IsOfferedUpdate).
// "Newer" compares the reply's version with the installed
// "Version" of "JOVCConfig.fig" (CVersionNumber; text that does not parse
// counts as 0.0.0.0).
//
// Everything runs on the UI thread except the check threads, which store
// their reply through a locked slot.
#pragma once

#include "CCheckUpdateParams.h"
#include "CObserverBase.h"
#include "UpdateExport.h"

#include "windows.h"

#include <memory>
#include <string>

class CFacadeBase;
class CPacket;
class CUpdateCheckSlot;
class CUpdatePromptWindow;
class UpdateDownloadTask;

class UPDATE_API CUpdateFacade : public CObserverBase {
public:
    // The log-channel server this facade listens to; nothing ever starts it.
    static constexpr int kObservedServerId = 1;
    // How long a version check may take before it counts as failed.
    static constexpr DWORD kDefaultCheckTimeoutMs = 10000;

    explicit CUpdateFacade(CFacadeBase* registry);
    // Stops a running silent download and waits for it.
    ~CUpdateFacade() override;
    CUpdateFacade(const CUpdateFacade&) = delete;
    CUpdateFacade& operator=(const CUpdateFacade&) = delete;

    // 1 without a registry; 0 when the registry has no network manager
    // (id 0); otherwise attaches this facade to server id 1 and gives 1.
    int Initialize();
    // Detaches from server id 1; then, when the user chose to update at
    // exit, starts the updater.
    void Release();
    void Process(CPacket* packet) override;

    // The finish window's "Later": start the updater at Release.
    void SetUpdateState(bool updateAtExit) { m_bUpdateAtExit = updateAtExit; }
    bool GetUpdateState() const { return m_bUpdateAtExit; }
    // False only after a failed start-up check; the start-up ends then.
    void SetUpdateResult(bool result) { m_bUpdateResult = result; }
    bool GetUpdateResult() const { return m_bUpdateResult; }
    void SetUpdateStyle(int style) { m_nUpdateStyle = style; }
    int GetUpdateStyle() const { return m_nUpdateStyle; }
    // The stored reply (any thread).
    void SetUpdateParams(CCheckUpdateParams params);
    void GetUpdateParams(CCheckUpdateParams& params);

    // Stores the style and starts a check that reports WM_CHECK_VERSION_FINISH
    // or WM_CHECK_VERSION_TIMEOUT to `owner`. A newer check supersedes a
    // running one: the older one then posts nothing.
    void StartVersionNumThread(int style, HWND owner);
    // The modal update guidance window; returns when it closes.
    void CreateUpdateGuidanceWindow(HWND parent);
    // Acts on the stored reply by the update style (see above).
    void StartUpdateWindow(HWND owner);
    // The modeless finish window over `parent` (it deletes itself).
    void CreateDownSuccessWindow(HWND parent);
    // Downloads the stored reply's package into "tmp/JOVCUpdate.zip" of the
    // program folder (FileOps::GetCurrentDir), reporting to `owner`.
    void DownLoadUpdateFile(HWND owner);
    // Hands the package to the updater. True when the updater was started;
    // otherwise a warning box says the update failed.
    bool StartUpdate();

    // The installed version ("Version" of "JOVCConfig.fig", read afresh).
    static std::wstring InstalledVersion();
    // True when `version` is newer than the installed one.
    static bool IsNewerThanInstalled(const std::wstring& version);
    // The version the updater last refused ("RefusedUpdateVersion" of
    // "JOVCConfig.fig"; empty when none).
    static std::wstring RefusedVersion();
    // True when `version` is to be fetched without the user asking: newer
    // than the installed one and than the one the updater refused (its
    // package is not fetched again until a newer one is offered), and not
    // the one the updater postponed for this run (below).
    static bool IsOfferedUpdate(const std::wstring& version);
    // An update that failed on this machine (a full disk, a file that could
    // not be written) is tried again, but not by the very start the updater
    // made after it, which would fail the same way at once and never let
    // the player in: the updater leaves the version as
    // "PostponedUpdateVersion" in "JOVCConfig.fig", and the first facade of
    // the next client (Initialize) takes it away and keeps it for its run.
    static void TakePostponedVersion();
    static std::wstring PostponedVersion();

    void SetCheckTimeout(DWORD ms) { m_dwCheckTimeoutMs = ms; }
    // How long the downloads wait for a silent server.
    void SetDownloadReceiveTimeout(DWORD ms) { m_dwDownloadReceiveTimeoutMs = ms; }
    DWORD GetDownloadReceiveTimeout() const { return m_dwDownloadReceiveTimeoutMs; }
    CFacadeBase* GetRegistry() const { return m_pRegistry; }

private:
    CFacadeBase* m_pRegistry;
    bool m_bUpdateAtExit = false;
    int m_nUpdateStyle = -1;
    CUpdatePromptWindow* m_pPromptWindow = nullptr;
    std::unique_ptr<UpdateDownloadTask> m_pDownloadTask;
    std::shared_ptr<CUpdateCheckSlot> m_pCheckSlot;
    bool m_bUpdateResult = true;
    DWORD m_dwCheckTimeoutMs = kDefaultCheckTimeoutMs;
    DWORD m_dwDownloadReceiveTimeoutMs;
};
