// The updater program: reads its command line, takes the program folder's
// update lock (two updaters never work on one folder), shows the progress
// window and runs its message loop. Started with "-Recover" alone (by the
// client, UpdateRecoveryNames.h) it only undoes an update that did not
// finish, without a window, and ends with kRecoverWhole, kRecoverFailed or
// kRecoverBusy.
#pragma once

#include "windows.h"

#include <string>

namespace jovupdate {

// The language archive: "ZIPRES" 142 of the program.
constexpr int kLanguageZipResource = 142;

// The program folder of the updater: the folder of its own file, with "/".
std::wstring ProgramFolder();
// The name of the update lock of `programFolder`.
std::wstring LockName(const std::wstring& programFolder);
// The update lock of one program folder, held by the thread that took it
// until the object goes. A holder that died leaves it abandoned, and the
// next one takes it over.
class UpdateLock {
public:
    explicit UpdateLock(const std::wstring& programFolder);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    bool Held() const { return m_owned; }

private:
    HANDLE m_handle = nullptr;
    bool m_owned = false;
};

// Whether the command line is "-Recover" (also "/recover") alone.
bool IsRecoverLine(const std::wstring& commandLine);
// Undoes what the journal of `programFolder` names; the recovery exit code.
int Recover(const std::wstring& programFolder);

// The whole program; its exit code.
int RunApp(HINSTANCE instance, const std::wstring& commandLine);

}  // namespace jovupdate
