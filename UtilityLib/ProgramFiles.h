// File names of the suite's programs in the program folder. Programs on this
// platform have no ".exe" suffix; name them through these constants. Names
// written the Windows way ("JOVClient.exe") still work where a program is
// started or ended by name, since the platform falls back to the bare name.
#pragma once

inline constexpr const wchar_t* kClientProgramFile = L"JOVClient";
inline constexpr const wchar_t* kThirdLoginProgramFile = L"JOVThirdLogin";
inline constexpr const wchar_t* kServiceProgramFile = L"JOVService";
inline constexpr const wchar_t* kUpdateProgramFile = L"JOVUpdate";
inline constexpr const wchar_t* kUninstallProgramFile = L"Uninstall";
inline constexpr const wchar_t* kInstallProgramFile = L"JOVClientInstall";

// Shell links are the desktop's launchers, ".desktop" files (a link saved
// under a ".lnk" name is written under this one).
inline constexpr const wchar_t* kLinkExtension = L".desktop";
inline constexpr const wchar_t* kUninstallLinkName = L"Uninstall.desktop";

// The programs of the suite in the program folder: the installer marks them
// executable, and they stay so through an update whatever its package says.
inline constexpr const wchar_t* kSuiteProgramFiles[] = {
    kClientProgramFile,    kThirdLoginProgramFile, kServiceProgramFile, kUpdateProgramFile,
    kUninstallProgramFile, kInstallProgramFile,    L"JOVClearCache",
};
