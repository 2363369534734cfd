// The client's check mode ("JOVClient -CheckStart", UpdateRecoveryNames.h):
// the updater starts a new version so before it keeps it. Reaching main at
// all proves the program and every library it links were loaded and bound
// (the programs and libraries are linked to bind every symbol at load, as
// Windows binds every import); then every library of the program folder is
// loaded once more by name, so one the program does not link is proved too,
// and the page engine's module, which the client loads only after its first
// window (a module missing from the folder fails the check).
// Nothing else runs: no window, no log, no update recovery (the updater
// holds the folder while it checks).
//
// Like CUpdateRecovery, it uses the platform's calls only.
#pragma once

#include <string>

class CStartCheck {
public:
    // Whether the argument text is the check switch alone.
    static bool IsCheckLine(const std::wstring& arguments);
    // Loads every library of `programFolder` (with a trailing "/") and the
    // page engine; the exit code: kClientCheckWhole, or kClientCheckBroken
    // with each library that failed named on standard error.
    static int Run(const std::wstring& programFolder);
};
