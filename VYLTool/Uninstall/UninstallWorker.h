// The uninstaller's removal: the local launch service's registry entries,
// the shortcuts, the programs that may still hold files, then every entry
// of the program folder but the uninstaller itself.
//
// The folder is walked without ever following a link: a link (to a file or
// to a folder, inside or out) is removed as a link. Files that cannot be
// removed are collected, not hidden. The worker stops between two entries
// when asked, and its owner joins it: it is never killed.
#pragma once

#include "windows.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define WM_UNINSTALL_RANGE (WM_USER + 100)   // 1124 wParam: entries in the folder
#define WM_UNINSTALL_STEP (WM_USER + 101)    // 1125 a file removed (or tried)
#define WM_UNINSTALL_FINISH (WM_USER + 102)  // 1126

class UninstallWorker {
public:
    // `programFolder` with or without a trailing separator; `keepName` the
    // file name of the running uninstaller (left in place).
    UninstallWorker(std::wstring programFolder, std::wstring keepName);
    ~UninstallWorker() { Stop(); }
    UninstallWorker(const UninstallWorker&) = delete;
    UninstallWorker& operator=(const UninstallWorker&) = delete;

    // Runs the whole removal on a thread of its own, posting to `window`.
    bool Start(HWND window);
    // Asks the worker to stop after the entry it is on and waits for it.
    void Stop();
    // Waits for the worker to end.
    void Join();

    // The steps, callable on their own (tests).
    void RemoveRegistrations();
    // Removes the folder's entries; true when everything but the kept file
    // went. Posts WM_UNINSTALL_RANGE and a step per top-level file.
    bool DeleteInstallFiles();

    // What could not be removed (paths relative to the program folder),
    // once the worker has ended.
    std::vector<std::wstring> Failures() const;
    bool Stopped() const { return m_stop.load(); }

    // The failures as one line for the user: the first `shown` paths,
    // ", " between them, and "..." when there are more (a folder can hold
    // any number of files that cannot be removed).
    static std::wstring FailureList(const std::vector<std::wstring>& failures, size_t shown = kShownFailures);
    static constexpr size_t kShownFailures = 10;

private:
    void Run();
    void DeleteTree(const std::wstring& path, const std::wstring& rel);
    void Failed(const std::wstring& rel);
    void Post(UINT message, WPARAM wParam = 0) const;

    std::wstring m_program;
    std::wstring m_keep;
    HWND m_window = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_failures;
};
