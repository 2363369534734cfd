// System calls the suite needs in one place: the client's machine-wide
// start-at-logon value, the local IP address, the versions of the web
// browser component and the Flash Player as the registry records them,
// ending processes by executable name, and opening a file or address with
// the shell. Static members only; nothing throws or logs.
#pragma once

#include "UtilityExport.h"
#include "windows.h"

class UTILITY_API CSystemOperate {
public:
    // Room the version getters need in `out` (31 characters and the NUL).
    static constexpr size_t kVersionChars = 32;

    CSystemOperate() {}
    ~CSystemOperate() {}
    CSystemOperate& operator=(const CSystemOperate&) { return *this; }

    // Sets "Q7GamesVYL" under the machine-wide Run key to the full path of
    // the running executable, and under the user's Run key to the same path
    // as a command line (quoted), which gives the user's desktop session its
    // autostart entry. true when both were written.
    static bool StartupRun();
    // Deletes both values. true when one was there and neither is left.
    static bool DeleteStartupRun();
    // Whether either value is there.
    static bool HasStartupRun();
    // First address of the local host name as dotted decimal text; `out`
    // holds at least 16 characters. false when the host name or its address
    // cannot be found.
    static bool GetIPAddress(wchar_t* out);
    // Ends (exit code 0) every running process of the current user whose
    // executable file name equals `name` without regard to case; a ".exe"
    // suffix on either side is ignored. false only when the process list
    // cannot be read (or `name` is null).
    static bool KillProcessFromName(const wchar_t* name);
    // As KillProcessFromName, for programs about to replace or remove the
    // suite's files: only processes whose program lies below the folder
    // `onlyUnder` are touched (all when it is null or empty), and it waits up
    // to `waitMs` until every one has gone. false when the process list
    // cannot be read or a matching process still runs after the wait (one
    // that may not be ended counts as running).
    static bool KillProcessFromNameAndWait(const wchar_t* name, DWORD waitMs, const wchar_t* onlyUnder = nullptr);
    // Whether the program of process `processId` lies below the folder `folder`.
    static bool IsProcessProgramUnder(DWORD processId, const wchar_t* folder);
    // Copy the recorded version (at most 31 characters) into `out`, which
    // holds kVersionChars. false when the key cannot be opened (out is left
    // unchanged); true with an empty string when the value is missing.
    static bool GetIeVersion(wchar_t* out);
    static bool GetFlashVersion(wchar_t* out);
    // Opens `file` (a program, a document or an address) with the shell's
    // "open" verb and `parameters`, shown normally. `hwnd` is not used.
    // true when the start really happened.
    static bool RunExecute(HWND hwnd, const wchar_t* file, const wchar_t* parameters);
};
