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

// Link file names keep the ".lnk" extension the shell code gives them.
inline constexpr const wchar_t* kLinkExtension = L".lnk";
inline constexpr const wchar_t* kUninstallLinkName = L"Uninstall.lnk";
