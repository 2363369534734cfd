// Handing a downloaded package to the updater program, shared by the update
// facade and the finish window (not exported).
#pragma once

#include "MessageBoxTypes.h"

#include "windows.h"

#include <string>

class CFacadeBase;

namespace UpdateHandOver {

// "tmp/JOVCUpdate.zip" under the program folder.
std::wstring PackagePath(const std::wstring& programFolder);

// Starts the updater of `programFolder` with the arguments
//   -UpdateZip <package path> -LocalVersion <local> -UpdateVersion <update>
// each passed as an argument of its own, after ending the logger and browser
// helper programs. Nothing starts (false) when the package or the updater is
// missing or a version is not plain dotted digits. True only when the
// updater process was started.
bool StartUpdater(const std::wstring& programFolder, const std::wstring& localVersion,
                  const std::wstring& updateVersion);

// The "update failed" box of the message-box facade, when the registry has
// one: `type` over `owner`.
void ShowUpdateFailedBox(CFacadeBase* registry, MessageBoxType type, HWND owner);

}  // namespace UpdateHandOver
