// How the client hands an update the updater did not finish to the updater:
// both programs name the journal, the switch and the results this way.
#pragma once

// The updater's journal, under the program folder: it exists only while an
// update changes the folder.
inline constexpr const wchar_t* kUpdateJournalFile = L"tmp/JOVUpdate.journal";
// The updater's working folders under the program folder: the unpacked
// package and the backup of what it replaces.
inline constexpr const wchar_t* kUpdateWorkFolders[] = {L"tmp/VYLUpdate", L"tmp/Back"};

// "JOVUpdate -Recover": puts back what the journal names and ends, without a
// window.
inline constexpr const wchar_t* kUpdaterRecoverSwitch = L"-Recover";

// Its exit codes.
inline constexpr int kRecoverWhole = 0;   // the folder is whole (restored, or nothing to do)
inline constexpr int kRecoverFailed = 1;  // the backup could not all be put back: journal and backup stay
inline constexpr int kRecoverBusy = 2;    // another updater works on the folder: nothing was touched

// "JOVClient -CheckStart": the client loads every library of its folder and
// ends, before anything else of it runs (no window, no log, no recovery). The
// updater starts a new version so before it keeps it: a client that cannot
// load its libraries never gets that far (the loader ends it with 127).
inline constexpr const wchar_t* kClientCheckSwitch = L"-CheckStart";
inline constexpr int kClientCheckWhole = 0;   // every library loaded
inline constexpr int kClientCheckBroken = 3;  // a library of the folder could not be loaded
