// The download of an update package on a thread of its own, reporting to an
// owner window by posted messages (UpdateMessages.h):
//
//   SIZE (the announced Content-Length, 0 when none), then PROGRESS (bytes
//   written, at most about twenty a second and once more at the end), then
//   FINISH once the package is in place; FAILED instead whenever the
//   download ends without a package, unless the owner stopped it.
//
// The body goes to "<package>.part", which becomes the package only when it
// is complete: a 2xx status, a body that ended cleanly, and exactly the
// announced size when one was announced. An incomplete or failed download
// leaves no package and no part file behind; a package from before is
// deleted when the next download starts.
//
// Stop() (and the destructor) ends a running download without bound: the
// flag is atomic and the internet handle is closed, which ends a read that
// is blocked on a silent server. A second Start stops the first download.
#pragma once

#include "UpdateExport.h"

#include <WinDef.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class UPDATE_API UpdateDownloadTask {
public:
    // How long a silent server is waited for, unless set otherwise.
    static constexpr DWORD kDefaultReceiveTimeoutMs = 30000;
    // The least time between two progress messages.
    static constexpr DWORD kProgressIntervalMs = 50;
    // Bytes asked for per read.
    static constexpr DWORD kReadBlock = 64 * 1024;
    // The largest package taken, unless set otherwise: a body without a
    // length (or a longer one) is cut off there instead of filling the disk.
    static constexpr uint64_t kDefaultSizeLimit = uint64_t{4} * 1024 * 1024 * 1024;

    UpdateDownloadTask() = default;
    ~UpdateDownloadTask();
    UpdateDownloadTask(const UpdateDownloadTask&) = delete;
    UpdateDownloadTask& operator=(const UpdateDownloadTask&) = delete;

    // Starts downloading `url` into `path` for `owner` (stopping a download
    // still running on this task first). False when no thread could be made.
    bool Start(HWND owner, const std::wstring& url, const std::wstring& path);
    // Stops the download and waits for its thread; nothing is posted for it.
    void Stop();
    // Waits until the thread has ended (without stopping it). For tests and
    // the benchmark.
    void Wait();

    void SetReceiveTimeout(DWORD ms) { m_dwReceiveTimeoutMs = ms; }
    // Set before Start.
    void SetSizeLimit(uint64_t bytes) { m_sizeLimit = bytes; }

    static DWORD WINAPI ThreadProc(LPVOID param);

private:
    // The transfer; true when the package is in place.
    bool Download(const std::wstring& url, const std::wstring& path);
    void Post(UINT message, uint64_t wParam);
    void CloseInternet();

    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bRun{false};
    std::wstring m_strUrl;
    std::wstring m_strPath;
    HWND m_hOwner = nullptr;
    DWORD m_dwReceiveTimeoutMs = kDefaultReceiveTimeoutMs;
    uint64_t m_sizeLimit = kDefaultSizeLimit;

    // The open session, closed by Stop to end a blocked read.
    std::mutex m_internetMutex;
    HINTERNET m_hInternet = nullptr;
};
