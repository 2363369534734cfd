// Writes a crash dump when the process meets an unhandled exception (here: a
// crash signal), then ends the process. The last constructed instance
// handles crashes; the client program holds one for its whole life.
//
// Dumps go to a folder only the user can enter, "JOVMiniClient/CrashDumps"
// in the user's local application data (not next to the program, where
// other users could read them), named after the executable, the time of the
// crash in seconds since 1970 and ".dmp". A handled crash always ends the
// process, with the crash's exception code as exit code (never 0, so a
// crash is not taken for a clean end). With the ask flag, the reason a dump
// could not be written goes to the debugger output (standard error): no
// window can be shown safely from inside a crash.
#pragma once

#include "CCriticalSection.h"
#include "UtilityExport.h"
#include "windows.h"

class UTILITY_API CMiniDumper {
public:
    explicit CMiniDumper(bool ask);
    ~CMiniDumper();
    CMiniDumper(const CMiniDumper&) = delete;
    CMiniDumper& operator=(const CMiniDumper&) = delete;

    // The folder dumps are written to, with its trailing separator; empty
    // when no private folder could be made (a crash then reports that).
    const wchar_t* GetDumpFolder() const { return m_szAppPath; }

    static LONG WINAPI unhandledExceptionHandler(PEXCEPTION_POINTERS pointers);

private:
    LONG writeMiniDump(PEXCEPTION_POINTERS pointers);
    void setMiniDumpFileName();

    PEXCEPTION_POINTERS m_pExceptionInfo = nullptr;
    wchar_t m_szMiniDumpPath[MAX_PATH] = {};
    wchar_t m_szAppPath[MAX_PATH] = {};  // the dump folder, with its trailing separator
    wchar_t m_szAppBaseName[MAX_PATH] = {};
    bool m_bPromptUserForMiniDump = false;

    static CMiniDumper* s_pMiniDumper;
    static CCriticalSection* s_pCriticalSection;
};
