// The first thing the client does: an update the updater did not finish
// (killed, the machine turned off) leaves its journal and a folder of two
// versions, and nothing of the suite may run from such a folder. The client
// hands the journal to the updater ("JOVUpdate -Recover", which puts the
// backed-up files back) and waits for it, then starts itself afresh, so that
// the libraries it runs are the restored ones; the new process logs what
// happened. While another updater works on the folder (an update being
// applied), this start ends: that updater starts the client when it is done.
//
// An update killed before its journal was written changed nothing, but
// leaves what it unpacked and backed up (tens of megabytes): when those
// working folders are there, the updater's recovery removes them too, and
// the start goes on.
//
// Nothing of the suite's libraries runs before the folder is whole: this
// uses the platform's calls only.
#pragma once

#include <string>

class CUpdateRecovery {
public:
    enum class Outcome {
        Nothing,    // no journal (leftovers of an earlier run removed): the start goes on
        Restarted,  // the folder was restored and a new client started: this one ends
        Busy,       // an update is being applied: this one ends
        Failed,     // the folder could not be restored (told to the user): this one ends
    };

    // `programFolder` with a trailing "/", `arguments` the command line after
    // the program's own name (given again to the new client).
    static Outcome Run(const std::wstring& programFolder, const std::wstring& arguments);
    // The program folder of the running program, with a trailing "/".
    static std::wstring OwnFolder();
    // In the restarted client, once logging works: logs that its start
    // followed a recovery (once).
    static void LogRecoveredStart();

    // How long the updater may take to put the files back.
    static constexpr unsigned long kRecoveryWaitMs = 10 * 60 * 1000;
    // Set for the restarted client.
    static constexpr const wchar_t* kRecoveredVariable = L"JOV_UPDATE_RECOVERED";
};
