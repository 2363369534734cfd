/*
 * Starts the updater program on a downloaded package and shows the box for an update that failed.
 * StartUpdater first checks the files and both versions, then ends the helper programs, builds the
 * quoted command line and launches; a failed check returns before any program is ended. The
 * program folder passed in must end with a separator, since file names are appended to it
 * directly.
 */
#include "UpdateHandOver.h"

#include "CCheckUpdateParams.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CMessageBoxFacade.h"
#include "CSystemOperate.h"
#include "FileOps.h"

#include <ShellAPI.h>
#include <UIlib.h>

namespace UpdateHandOver {

namespace {

std::wstring Text(const wchar_t* id) { return DuiLib::CResourceManager::GetInstance().GetText(id).str(); }

// The updater's file: its Windows name, or the same without ".exe".
std::wstring UpdaterPath(const std::wstring& programFolder) {
    const std::wstring windowsName = programFolder + L"JOVUpdate.exe";
    if (FileOps::FileExist(windowsName.c_str())) return windowsName;
    const std::wstring plainName = programFolder + L"JOVUpdate";
    if (FileOps::FileExist(plainName.c_str())) return plainName;
    // The empty path tells StartUpdater that there is no updater.
    return {};
}

}  // namespace

// Adds no separator of its own: "D:/JOVC/" gives "D:/JOVC/tmp/JOVCUpdate.zip".
std::wstring PackagePath(const std::wstring& programFolder) { return programFolder + L"tmp/JOVCUpdate.zip"; }

bool StartUpdater(const std::wstring& programFolder, const std::wstring& localVersion,
                  const std::wstring& updateVersion) {
    const std::wstring package = PackagePath(programFolder);
    const std::wstring updater = UpdaterPath(programFolder);
    if (!FileOps::FileExist(package.c_str()) || updater.empty()) {
        LOG_WARN(CLogger::getOutPutMsg("Update: package or updater missing in {}"), "Update", programFolder);
        return false;
    }
    // Both versions reach the updater's command line: only plain versions go.
    if (!CCheckUpdateParams::IsPlainVersion(localVersion) || !CCheckUpdateParams::IsPlainVersion(updateVersion)) {
        LOG_WARN(CLogger::getOutPutMsg("Update: refusing versions '{}' -> '{}'"), "Update", localVersion,
                 updateVersion);
        return false;
    }
    // Done only after all checks, so a refused hand-over leaves both helpers running; a launch
    // that fails below does not bring them back.
    CSystemOperate::KillProcessFromName(L"JOVCLogger.exe");
    CSystemOperate::KillProcessFromName(L"JOVCBrowser.exe");

    // Every argument is quoted on its own, so the updater gets exactly these
    // six items whatever a path holds.
    const std::wstring arguments[] = {L"-UpdateZip",    package,       L"-LocalVersion",
                                      localVersion,     L"-UpdateVersion", updateVersion};
    std::wstring parameters;
    for (const std::wstring& argument : arguments) {
        if (!parameters.empty()) parameters += L' ';
        // A package path such as "C:/Program Files/tmp/JOVCUpdate.zip" stays one argument despite
        // its space.
        parameters += ::JovQuoteCommandLineArgument(argument);
    }
    HINSTANCE started = ::ShellExecuteW(nullptr, L"open", updater.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    // ShellExecute returns no real instance handle: values above 32 mean success, the others are
    // error codes, for example 2 for a file not found.
    const bool ok = reinterpret_cast<intptr_t>(started) > 32;
    LOG_INFO(CLogger::getOutPutMsg("Update: updater {} ({} -> {})"), "Update", ok ? "started" : "did not start",
             localVersion, updateVersion);
    return ok;
}

void ShowUpdateFailedBox(CFacadeBase* registry, MessageBoxType type, HWND owner) {
    if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry)) {
        boxes->CreateMessageBoxWindow(type, Text(L"id_update_error"), Text(L"id_update_failed"), owner);
    }
}

}  // namespace UpdateHandOver
