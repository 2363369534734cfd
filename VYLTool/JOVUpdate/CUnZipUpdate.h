// The updater's apply step: unpacks the update package into
// "tmp/VYLUpdate/", backs up every file of the program folder that the
// package replaces into "tmp/Back/", copies the new files over the program
// folder and removes both working folders; when the copy fails it puts the
// backed-up files back.
//
// An update must never leave a mixed or broken program folder, whatever
// happens to the process. Every file is copied beside its target and renamed
// into place, so each file is whole. Before the first file of the program
// folder changes, the journal "tmp/JOVUpdate.journal" (written beside and
// renamed, so it is whole too) names every file backed up, every file and
// folder the update adds. Removing the journal is the moment the update
// counts as done. A start that finds a journal first restores the backup it
// names and removes what the update added: the folder is then the old
// version again, however the earlier run ended. The backup is removed only
// after the files are back (or after the update is done); when it cannot
// all be put back, the backup and the journal stay, and nothing goes on.
//
// Before the update counts as done, the new client is started in its check
// mode ("JOVClient -CheckStart", which loads every library of the suite and
// ends): a folder whose client cannot start is rolled back like a failed
// copy. The journal is still there while it runs, so a kill at any moment
// of that trial leaves an update the next start undoes.
//
// A failure says whose fault it was (Fault, the wParam of the failure
// messages): the package's own (it cannot be read, is unsafe, does not fit
// the folder, or its client cannot start) fails the same way every time;
// the machine's (a full disk, a file that cannot be written, no room for
// the backup) may pass. Either way what the update unpacked and backed up
// is removed; the backup only once the old version is whole again.
//
// A symbolic link of the package is placed as a link when its target stays
// inside the program folder from where it lands, passing through no link
// on the way; any other link makes the package refused.
//
// Each new file's mode follows the packages' one rule (PackageFileMode.h);
// a program of the suite, or a file the installation made executable, stays
// executable whatever the package says, so a package made on Windows (no
// Unix modes) or one with 0644 entries never leaves a client that cannot
// start.
//
// The updater's own program ("JOVUpdate", also "JOVUpdate.exe") is never
// replaced while it runs: a new one goes to "JOVUpdateTemp/", replacing an
// older one there; the client moves it into place.
//
// Progress and outcome are posted to the window (message numbers below).
#pragma once

#include "windows.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#define WM_UPDATE_RANGE (WM_USER + 104)      // 1128 wParam: the range
#define WM_UPDATE_STEP (WM_USER + 105)       // 1129 one step
#define WM_UPDATE_SUCCESS (WM_USER + 106)    // 1130
#define WM_UNZIP_FAILED (WM_USER + 107)      // 1131 wParam: the Fault; the folder is unchanged
#define WM_UPDATE_START (WM_USER + 108)      // 1132
#define WM_ROLLBACK_BEGIN (WM_USER + 109)    // 1133 wParam: files to restore
#define WM_ROLLBACK_STEP (WM_USER + 110)     // 1134
#define WM_ROLLBACK_FINISH (WM_USER + 111)   // 1135 wParam: the Fault; the old version is back
#define WM_BACKUP_FAILED (WM_USER + 112)     // 1136 wParam: the Fault; the folder is unchanged
#define WM_ROLLBACK_FAILED (WM_USER + 113)   // 1137 the backup stays in tmp/Back
#define WM_PREPARE_FAILED (WM_USER + 114)    // 1138 the working folders cannot be made
#define WM_UPDATE_START_FAILED (WM_USER + 115)  // 1139 the new client did not start; the old version is back

class CUnZipUpdate {
public:
    enum class Outcome { Updated, UnzipFailed, BackupFailed, RolledBack, RollbackFailed, PrepareFailed, StartFailed };
    // Whose fault a failure was.
    enum class Fault : WPARAM {
        Local = 0,     // the machine's: a file or folder could not be written
        DiskFull = 1,  // the machine's: no room on the disk
        Package = 2,   // the package's own: it fails the same way every time
    };
    // How long the new client's check may take.
    static constexpr DWORD kTrialStartWaitMs = 120000;

    // What the journal records: paths relative to the program folder, "/"
    // separated.
    struct Journal {
        std::vector<std::wstring> backedUp;    // saved in the backup folder under the same name
        std::vector<std::wstring> addedFiles;  // did not exist before the update
        std::vector<std::wstring> addedDirs;   // in the order they were made
    };

    // `programFolder` with or without a trailing separator. `window` may be
    // null (nothing is posted).
    CUnZipUpdate(HWND window, std::wstring package, std::wstring programFolder, std::wstring updateVersion);

    // The whole apply, on the calling thread: the leftovers of an earlier
    // run first (see above), then unpack, back up, copy, save "Version" in
    // "JOVCConfig.fig", commit and clean up; or roll back.
    Outcome StartUpdate();

    // Puts back what an interrupted update left in the journal; without
    // one, only removes the working folders and the temporary files that
    // saves cut off by a kill left at the folder's top. false when the
    // backup could not all be put back; the journal and the backup then
    // stay.
    bool RecoverLeftover();

    // Called before each file is copied into the program folder, with its
    // path there; false makes that copy fail (tests use it to fail a copy
    // half-way, or to act at that moment).
    std::function<bool(const std::wstring& target)> beforeCopy;
    // The trial start of the new version, once its files are in place: true
    // when it started; otherwise `why` says what happened and `fault` whose
    // fault that was. Unset: the client's check mode (TrialStart).
    std::function<bool(std::string& why, Fault& fault)> trialStart;

    // The fault of the last failure, and what it was (for the log).
    Fault LastFault() const { return m_fault; }
    const std::string& FailureText() const { return m_failure; }

    const std::wstring& UpdateFolder() const { return m_update; }
    const std::wstring& BackupFolder() const { return m_backup; }
    const std::wstring& JournalPath() const { return m_journal; }
    const std::wstring& UpdaterFolder() const { return m_updater; }

    static bool WriteJournal(const std::wstring& path, const Journal& journal);
    // false when the file cannot be read or names a path outside the folder.
    static bool ReadJournal(const std::wstring& path, Journal& journal);
    // Whether `name` is the updater's own program file name.
    static bool IsUpdaterName(const std::wstring& name);

private:
    struct Planned {
        std::wstring source;  // relative to the update folder
        std::wstring target;  // relative to the program folder
    };

    Outcome Apply();
    Outcome Undo(const Journal& journal, UINT doneMessage);
    bool TrialStart(std::string& why, Fault& fault);
    bool LinkStaysInside(const std::wstring& target, const std::string& linkText,
                         const std::set<std::wstring>& packageLinks) const;
    void Failed(Fault fault, std::string what);
    Fault FaultOfLastError() const;
    void RemoveWork();
    bool PrepareUpdateDir();
    bool UnZipFile();
    bool BackUpDir(std::vector<Planned>& plan, Journal& journal);
    bool GiveMode(const std::wstring& source, const std::wstring& target);
    bool CopyUpdateDirectory(const std::vector<Planned>& plan, const Journal& journal);
    bool RollBack(const Journal& journal);
    void DeleteUpdateFiles(const std::wstring& folder);
    void Post(UINT message, WPARAM wParam = 0);
    void Trace(const char* phase, size_t index);
    std::wstring InProgram(const std::wstring& rel) const { return m_program + rel; }

    HWND m_window;
    std::wstring m_package;
    std::wstring m_program;  // with a trailing "/"
    std::wstring m_version;
    std::wstring m_work;
    std::wstring m_update;
    std::wstring m_backup;
    std::wstring m_updater;
    std::wstring m_journal;
    // What the package says of each entry's mode (BitArchiveItemInfo), by
    // its path in the update folder.
    std::map<std::wstring, uint32_t> m_attributes;
    // The package's symbolic links: their targets, by path in the update folder.
    std::map<std::wstring, std::string> m_links;
    Fault m_fault = Fault::Local;
    std::string m_failure;
    bool m_trace = false;
};
