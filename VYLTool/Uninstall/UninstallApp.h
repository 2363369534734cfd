// The uninstaller program: checks that its folder is an installation,
// asks three times, runs the windows, and at the end removes its own file
// and the emptied program folder.
#pragma once

#include "UninstallWindows.h"
#include "windows.h"

#include <string>

namespace jovuninstall {

// The language archive: "ZIPRES" 154 of the program.
constexpr int kLanguageZipResource = 154;

enum class Verdict { Yes, No, NotAnInstall, ClientStillRuns };

// Whether `folder` is an installation of the suite: its configuration loads
// (filled into `session`) and it holds the client. Never the root folder
// nor the user's home.
bool LooksLikeInstall(UninstallSession& session);
// The boxes before anything is removed.
Verdict Confirm(UninstallSession& session);
// The whole program; its exit code.
int RunApp(HINSTANCE instance);

}  // namespace jovuninstall
