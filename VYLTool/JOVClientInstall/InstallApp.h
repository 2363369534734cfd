// The installer program: the page engine check, the checks before an
// installation (a running client, an installed newer version), then the
// main window or a reinstall into the previous folder.
#pragma once

#include "windows.h"

#include <string>

namespace jovinstall {

// The language archive: "ZIPRES" 171 of the program.
constexpr int kLanguageZipResource = 171;
constexpr const wchar_t* kBrowserKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr const wchar_t* kEmulationKey =
    L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// A value ("Version", "svcVersion") of the browser control's key. The page
// engine embedded on this platform stands in for that control: where the
// registry holds no such key, the engine's own version answers. A key that
// is there is read as it is (empty when the value is missing).
std::wstring BrowserVersionValue(const wchar_t* name);
// Whether a "Version" text is too old: no ".", or a major number below 9.
bool BrowserTooOld(const std::wstring& version);
// The major number of a version text times 1000 (0 without a ".").
DWORD EmulationValue(const std::wstring& svcVersion);

// 0 quit, 1 fresh install (main window), 2 reinstall into the old folder.
int CheckBeforeInstall();
bool GetInstalledVersion(std::wstring& version);
bool GetInstalledLanguage(std::wstring& language);

// The whole program; its exit code.
int RunApp(HINSTANCE instance);

}  // namespace jovinstall
