// The package downloader of one client game: fetches the files of the
// game's download record one after the other, each resumed from the bytes
// already on disk, checks every file's MD5, keeps the download record and
// the game's list entry up to date and reports progress through a function
// object. StartDownload runs on one of the main window's download threads
// and returns when the download has ended; PauseDownload, ResumeDownload and
// CancelDownload come from the UI thread.
//
// Rules that keep a package from ever being marked good when it is not:
// - A resumed file must come back as 206; a server that ignores the range
//   makes the file start again from zero (truncated, never appended to). A
//   416 goes on to the checksum only when the file on disk has its full
//   size; to a file short of its size it makes the file start again from
//   zero, once; any other status fails the download.
// - Every file's MD5 is compared once it is complete; a mismatch deletes the
//   file and fails the download. The list entry becomes "downloaded" and the
//   progress 1.0 only after the last file matched.
// - Failures are bounded: broken connections are retried a few times with a
//   growing wait, unresolved hosts three times (a process-wide count, reset
//   when data arrives), a stalled server ends the download. Every failure
//   but a cancel posts 1177 to the owner window (wParam = the game id); the
//   record and complete files stay, so a later start resumes, and a list
//   entry that said "downloading" (0) says "stopped" (1).
// - Pause ends the transfer and waits (the next transfer resumes with a
//   range); cancel ends it at once, also during a pause or a retry wait. A
//   cancelled downloader stays cancelled: the owner makes a new one.
//
// The download record is written at most a few times a second (each write
// replaces the file whole); progress reaches the function at most about ten
// times a second. Received bytes reach the save file in bursts, flushed
// before every progress step, so what a record or a report counts is on
// disk. The downloader must outlive StartDownload: owners share it
// (std::shared_ptr) with the task that runs it.
#pragma once

#include "GameRecords.h"
#include "windows.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace httpkit {
class FileTransfer;
}
class Q7StreamHasher;

// What the progress function gets.
struct Q7DownProgressModel {
    AllGameConfigInfoModel gameConfig;  // the game's list entry
    double speed = 0.0;                 // MiB per second
    double progress = 0.0;              // 0.0 to 1.0; 1.0 only once every checksum matched
    int64_t doneBytes = 0;              // of the whole package
    int64_t totalBytes = 0;             // 0 when the sizes are not known
};

class Q7FileDownloader {
public:
    // The message posted to the owner when a download fails for good.
    static constexpr UINT kDownloadFailedMessage = WM_USER + 153;  // 1177
    static constexpr const char* kLoggerName = "Q7_Download";

    // Waits and limits; tests shorten them.
    struct Limits {
        long stallBytesPerSecond = 2;       // below this for stallSeconds: stalled
        long stallSeconds = 120;
        int maxAttempts = 5;                // transfers of one file failing in a row
        std::chrono::milliseconds retryBaseDelay{1000};   // doubled after each failure
        std::chrono::milliseconds retryMaxDelay{30000};
        int maxHostRetries = 3;             // process-wide, host not resolved
        std::chrono::milliseconds hostRetryStep{5000};    // wait = count x step
        std::chrono::milliseconds progressInterval{100};
        std::chrono::milliseconds recordInterval{500};
    };

    using ProgressFunction = std::function<void(const Q7DownProgressModel&)>;

    // Registers the game (Q7DownConfigUtils::CheckExisDownConfigFile) and
    // loads its record, list entry and current file.
    Q7FileDownloader(const GameInfo& info, HWND owner);
    ~Q7FileDownloader();
    Q7FileDownloader(const Q7FileDownloader&) = delete;
    Q7FileDownloader& operator=(const Q7FileDownloader&) = delete;

    // Set before StartDownload; called on the download thread.
    void SetProgressCallback(ProgressFunction progress) { m_progressFunc = std::move(progress); }
    void SetLimits(const Limits& limits) { m_limits = limits; }

    // Downloads from the record's current file to the last; true when the
    // package is complete and checked (or was already installed).
    bool StartDownload();
    // UI thread. Pause: false when already paused. Resume: false when not paused.
    bool PauseDownload();
    bool ResumeDownload();
    void CancelDownload();

    enum class FileFinish { NextFile, AllDone, Failed };
    // After a file is complete on disk: the record still there, the file's
    // MD5, then the next file or the end of the package.
    FileFinish HandleFileDownFinished(int32_t gameId);
    // The transfer's progress function; false aborts the transfer.
    bool HandleProgressCallback(int64_t total, int64_t now);

    int32_t GetGameId() const { return m_gameInfo.game_id; }
    bool IsPaused() const { return m_paused.load(); }
    bool IsDownloading() const { return m_downloading.load(); }
    bool IsCancelled() const { return m_cancelled.load(); }
    double GetProgress() const { return m_progress.load(); }

    // The process-wide count of host-resolution failures in a row.
    static int HostRetryCount();
    static void ResetHostRetryCount();

private:
    enum class FileOutcome { Complete, Cancelled, Failed };
    enum class Wait { Elapsed, Cancelled };

    void LoadFromRecord();
    void LoadCurrentFile();
    FileOutcome DownloadCurrentFile();
    // Sleeps `delay` unless cancelled first; also waits out a pause.
    Wait WaitFor(std::chrono::milliseconds delay);
    // Waits while paused; false when cancelled.
    bool WaitWhilePaused();
    size_t WriteData(const char* data, size_t size);
    // A pause, cancel or lost record since the transfer began.
    bool StopRequested() const;
    void Report(double progress, bool force);
    void StoreRecord(bool force);
    bool RecordStillThere() const;
    void Fail(const std::string& why);
    // False when a write of the file failed.
    bool CloseFile();
    int64_t PackageBytes() const;
    int64_t BytesBeforeCurrent() const;

    GameInfo m_gameInfo;
    HWND m_owner;
    std::unique_ptr<httpkit::FileTransfer> m_transfer;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_fileBuffer;
    // The current file's MD5, computed while it arrives; valid for the
    // whole file only after a transfer that completed it.
    std::unique_ptr<Q7StreamHasher> m_hasher;
    bool m_hashWhole = false;
    // The complete file's size, once DownloadCurrentFile knows it (-1: not).
    int64_t m_completeSize = -1;
    bool m_hashing = false;

    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_downloading{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_running{false};
    // Counts pauses: a transfer that began before the latest pause ends,
    // even when the resume came before it noticed.
    std::atomic<unsigned> m_pauseEpoch{0};
    unsigned m_transferEpoch = 0;
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;

    std::atomic<double> m_speed{0.0};
    std::atomic<double> m_progress{0.0};

    GameDownFileInfoModel m_currentFile;
    int32_t m_currentIndex = 0;
    GameDownInfoModel m_downInfo;
    AllGameConfigInfoModel m_gameConfig;
    std::string m_recordPath;
    std::string m_madeFolder;  // the save folder made last

    // The running transfer.
    std::chrono::steady_clock::time_point m_startTime;
    int64_t m_resumeFrom = 0;
    int64_t m_written = 0;
    long m_badStatus = 0;
    bool m_statusChecked = false;
    bool m_stopped = false;  // the write function refused data for a pause or cancel
    bool m_writeFailed = false;
    bool m_tooLong = false;
    std::chrono::steady_clock::time_point m_lastReport;
    std::chrono::steady_clock::time_point m_lastRecordWrite;
    bool m_recordDirty = false;
    bool m_recordGone = false;

    ProgressFunction m_progressFunc;
    Limits m_limits;
};
