#include "ClearCacheApp.h"

#include "CCacheCleaner.h"
#include "CLogger.h"
#include "CSetupMessageBox.h"
#include "FileOps.h"
#include "LanguageManager.h"
#include "ProgramFiles.h"
#include "SetupConfig.h"

#include <ShellAPI.h>

#include <chrono>
#include <vector>

namespace jovclearcache {

namespace {

constexpr const char* kTag = "JOVClearCache";
// The client's single-instance mutex: a client that starts while the name
// exists takes itself for a second one and does not log in by itself.
constexpr const wchar_t* kClientInstanceMutex = L"JOVGAMES202412";

// How often the closing client's name is looked at while it ends.
constexpr DWORD kClientEndPollMs = 10;

// Waits at most `waitMs` for the client that closed for the clearing to have
// ended. It keeps its single-instance mutex until its process is gone, which
// can be well after it let its cache folder go; started before that, the new
// client would take itself for a second one. What is waited for is the name
// itself, as the new client will look at it: an ended process's hold goes a
// little after the process, and not together with the mutex's ownership.
// When another client still runs after the wait, the new one starts beside
// it as such.
void WaitForClosingClient(DWORD waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        HANDLE instance = ::OpenMutexW(SYNCHRONIZE, FALSE, kClientInstanceMutex);
        if (instance == nullptr) return;
        ::CloseHandle(instance);
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::Sleep(kClientEndPollMs);
    }
    LOGGER_WARN(CLogger::get(kTag), CLogger::getOutPutMsg("a client still runs: the client starts beside it"), kTag);
}

// Starts the client of the folder as its shortcut would.
bool StartClient(const std::wstring& programFolder) {
    const std::wstring client = programFolder + kClientProgramFile;
    const HINSTANCE started =
        ::ShellExecuteW(nullptr, L"open", client.c_str(), L"", programFolder.c_str(), SW_SHOWNORMAL);
    if (reinterpret_cast<intptr_t>(started) > 32) return true;
    LOGGER_ERROR(CLogger::get(kTag), CLogger::getOutPutMsg(L"the client could not be started again: {} ({})"), kTag,
                 client, static_cast<long>(reinterpret_cast<intptr_t>(started)));
    return false;
}

}  // namespace

int ClearAndRestart(const std::wstring& programFolder, DWORD waitMs,
                    const std::function<void(const std::wstring& text)>& tell) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::wstring folder = programFolder;
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    CCacheCleaner cleaner(folder, waitMs);
    const int left = cleaner.Run();
    std::wstring text;
    if (cleaner.InUse() > 0) {
        text = setup::LanguageText(L"id_clear_cache_in_use");
    } else if (left > 0) {
        text = setup::LanguageText(L"id_clear_cache_incomplete");
    }
    // The player is told before the client comes back over the box.
    if (!text.empty() && tell) tell(text);
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    WaitForClosingClient(remaining > 0 ? static_cast<DWORD>(remaining) : 0);
    if (!StartClient(folder) && tell) tell(setup::LanguageText(L"id_update_restart_failed"));
    return left == 0 ? 0 : 1;
}

int RunApp(HINSTANCE instance, const std::wstring& commandLine) {
    int count = 0;
    std::vector<std::wstring> args;
    const std::wstring line = L"JOVClearCache " + commandLine;
    if (LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count)) {
        args.assign(argv, argv + count);
        LocalFree(argv);
    }
    if (args.size() != 2 || args[1] != CCacheCleaner::kClientArgument) {
        LOGGER_WARN(CLogger::get(kTag), CLogger::getOutPutMsg("unknown arguments: nothing cleared"), kTag);
        return 2;
    }
    // Without its languages the program still clears and starts the client;
    // only the box would have no texts.
    const bool languages = setup::LoadLanguageZip(instance, kLanguageZipResource);
    if (languages) LanguageManager::GetInstance().Init();
    return ClearAndRestart(FileOps::GetCurrentDir(), CCacheCleaner::kDefaultWaitMs,
                           [languages](const std::wstring& text) {
                               LOGGER_WARN(CLogger::get(kTag), CLogger::getOutPutMsg(L"told the player: {}"), kTag,
                                           text);
                               if (!languages) return;
                               setup::CInstallerMessageBox box;
                               box.ShowNotice(setup::LanguageText(L"id_clear_cache"), text, nullptr);
                           });
}

}  // namespace jovclearcache
