// What only the setup programs do with the shell and the registry: the
// client's shortcut set, the install-folder value, the process test, and the
// registration and removal of the local launch service. The rest of the
// shell helper is the utility library's CShellFolder, compiled into each
// setup program.
//
// Results are 1 for success and 0 for failure unless said otherwise; nothing
// is logged or shown.
//
// Sandbox: when JOV_SANDBOX_ROOT names a folder (install, update and
// uninstall tests), the process test and the ending of processes look only
// at processes whose program lies below it.
#pragma once

#include "CShellFolder.h"
#include "windows.h"

#include <string>

class CSetupShellFolder : public CShellFolder {
public:
    // The desktop's launchers (".desktop" files, as the shell writes links).
    static constexpr const wchar_t* kClientLinkName = L"JOV Games Hub.desktop";
    static constexpr const wchar_t* kUninstallLinkName = L"Uninstall.desktop";
    static constexpr const wchar_t* kProgramsFolderName = L"JOVGames";
    static constexpr const wchar_t* kInstallDirKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\JOVGames";
    static constexpr const wchar_t* kInstallDirValue = L"JOVGamesVYLDir";
    static constexpr const wchar_t* kServiceScheme = L"jovclient-local-server";
    static constexpr const wchar_t* kServiceRunValue = L"JOVClientService";
    static constexpr const wchar_t* kUserRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The client's own start at logon ("Launch at startup" of its settings),
    // machine-wide and for the user's session.
    static constexpr const wchar_t* kClientRunValue = L"Q7GamesVYL";
    // How long ending processes by name waits for them to go.
    static constexpr DWORD kKillWaitMs = 5000;

    // The desktop link and the Programs folder "JOVGames" with the client's
    // and the uninstaller's links, for the program folder `programFolder`.
    // 0 (and no link) unless both programs are there.
    int CreateVYLQuickWay(const wchar_t* programFolder);
    // Removes those links, and every other link of ours in the Programs
    // folder "JOVGames", then that folder when nothing else is left in it
    // (a file of the user's there stays, and so does the folder). Always 1.
    int DeleteVYLQuickWay();

    // The install folder (the parent of the program folder) as the registry
    // keeps it: UTF-8 bytes with one zero byte, at most 260 bytes. `out`
    // holds MAX_PATH characters. 0 when the key or value is missing or the
    // text does not fit.
    int GetOldVYLInstallDir(wchar_t* out);
    int SetVYLInstallDir(const wchar_t* installFolder);

    // Whether a process whose program file is `exeName` runs (letter case
    // counts; a ".exe" on either side is ignored, programs here have none).
    int FindRunProcess(const wchar_t* exeName);
    // Ends every such process, without regard to case, and waits (bounded)
    // for them. 0 when one still runs or the list cannot be read.
    int KillProcessFromName(const wchar_t* exeName);

    // The URL scheme that starts the local launch service with a link, and
    // the per-user Run value that starts it at logon. 1 when both were written.
    int ModifyRegistry(const wchar_t* programFolder);
    // Removes both; 1 only when both were there and went. Each is tried
    // whatever became of the other; `failed` (when given) names those that
    // could not be removed ("run value", "url scheme").
    int DeleteRegistry(std::wstring* failed = nullptr);
    int DeleteRegistryValueFromStartup(HKEY root, const wchar_t* subKey, const wchar_t* valueName);
    int DeleteRegistryKey(HKEY root, const wchar_t* subKey);

    // JOV_SANDBOX_ROOT, or empty.
    static std::wstring SandboxRoot();
};
