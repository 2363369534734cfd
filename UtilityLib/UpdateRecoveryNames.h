// How the client hands an update the updater did not finish to the updater:
// both programs name the journal, the switch and the results this way.
#pragma once

// The updater's journal, under the program folder: it exists only while an
// update changes the folder.
inline constexpr const wchar_t* kUpdateJournalFile = L"tmp/JOVUpdate.journal";

// "JOVUpdate -Recover": puts back what the journal names and ends, without a
// window.
inline constexpr const wchar_t* kUpdaterRecoverSwitch = L"-Recover";

// Its exit codes.
inline constexpr int kRecoverWhole = 0;   // the folder is whole (restored, or nothing to do)
inline constexpr int kRecoverFailed = 1;  // the backup could not all be put back: journal and backup stay
inline constexpr int kRecoverBusy = 2;    // another updater works on the folder: nothing was touched
