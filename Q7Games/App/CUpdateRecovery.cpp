/*
 * Decides, from what an update left in the program folder, whether this start may go on. Run looks
 * for the journal first and for leftover work folders only without one; in both cases
 * RunUpdaterRecovery starts the updater, blocks until it ends and turns its exit code into the
 * answer. After a restore, Run passes a mark to the new client through the environment, which
 * LogRecoveredStart later reads and clears there. The folder text is joined directly with file
 * names, so it must end in a separator, as OwnFolder returns it.
 */
#include "App/CUpdateRecovery.h"

#include "CLogger.h"
#include "ProgramFiles.h"
#include "UpdateRecoveryNames.h"
#include "windows.h"

#include <ShellAPI.h>

#include <vector>

namespace {

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A junction or symbolic link under one of the names is not counted as a folder, so it alone never
// starts the updater.
bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The updater's recovery; its exit code, or kRecoverFailed when it could not
// run to its end.
int RunUpdaterRecovery(const std::wstring& programFolder) {
    const std::wstring updater = programFolder + kUpdateProgramFile;
    std::wstring commandLine = JovQuoteCommandLineProgram(updater) + L" " + kUpdaterRecoverSwitch;
    // CreateProcessW may write into its command line, so it gets a modifiable copy with its own
    // terminating null.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(updater.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, programFolder.c_str(),
                          &startup, &process)) {
        return kRecoverFailed;
    }
    DWORD exitCode = static_cast<DWORD>(kRecoverFailed);
    // On a timeout the updater is not ended, only its handles are closed; the caller then sees
    // kRecoverFailed while it may still be running.
    if (::WaitForSingleObject(process.hProcess, CUpdateRecovery::kRecoveryWaitMs) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.hProcess, &exitCode)) {
        exitCode = static_cast<DWORD>(kRecoverFailed);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

}  // namespace

std::wstring CUpdateRecovery::OwnFolder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length is complete; otherwise the buffer doubles, 260 to 520 and so on.
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            std::wstring folder(path.data(), length);
            const size_t slash = folder.find_last_of(L"/\\");
            return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
        }
        path.resize(path.size() * 2);
    }
}

CUpdateRecovery::Outcome CUpdateRecovery::Run(const std::wstring& programFolder, const std::wstring& arguments) {
    if (programFolder.empty()) return Outcome::Nothing;
    const bool journal = IsFile(programFolder + kUpdateJournalFile);
    if (!journal) {
        // An update cut off before it changed anything leaves only what it
        // unpacked or backed up: the updater removes that, and this start
        // goes on (its libraries were never touched).
        bool left = false;
        for (const wchar_t* folder : kUpdateWorkFolders) left = left || IsFolder(programFolder + folder);
        if (!left) return Outcome::Nothing;
        // Only a busy updater stops this start; a failed clean-up is passed over, since without a
        // journal the program files were not changed.
        return RunUpdaterRecovery(programFolder) == kRecoverBusy ? Outcome::Busy : Outcome::Nothing;
    }
    switch (RunUpdaterRecovery(programFolder)) {
        case kRecoverWhole: break;
        case kRecoverBusy: return Outcome::Busy;
        default:
            ::MessageBoxW(nullptr,
                          L"The last update of JOV Games was interrupted and could not be undone. "
                          L"Please install JOV Games again.",
                          L"JOV Games", MB_ICONERROR);
            return Outcome::Failed;
    }
    // This process may have loaded libraries of both versions: a new one
    // runs from the restored folder.
    ::SetEnvironmentVariableW(kRecoveredVariable, L"1");
    const std::wstring client = programFolder + kClientProgramFile;
    const HINSTANCE started =
        ::ShellExecuteW(nullptr, L"open", client.c_str(), arguments.c_str(), programFolder.c_str(), SW_SHOWNORMAL);
    // ShellExecuteW reports success by a value above 32; the handle is not a real one.
    if (reinterpret_cast<intptr_t>(started) > 32) return Outcome::Restarted;
    ::MessageBoxW(nullptr, L"JOV Games could not be started again. Please start it from its shortcut.", L"JOV Games",
                  MB_ICONERROR);
    return Outcome::Failed;
}

void CUpdateRecovery::LogRecoveredStart() {
    wchar_t value[8] = {};
    if (::GetEnvironmentVariableW(kRecoveredVariable, value, 8) == 0) return;
    // Programs this client starts are not restarts.
    ::SetEnvironmentVariableW(kRecoveredVariable, nullptr);
    LOG_WARN(CLogger::getOutPutMsg("an update left unfinished was undone by the updater before this start"),
             "CProcessApp");
}
