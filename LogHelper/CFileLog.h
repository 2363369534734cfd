// The plain log file of the suite and its level filter.
//
// One line per message, "[MM/DD/YY HH:MM:SS] [Type] [tag]: message", stored
// as UTF-8 with CR LF line ends (every line feed of a message too), written
// and flushed under the object's lock in a single write, so lines of
// different threads (and of other processes appending to the same file)
// never interleave. The daily file is "log/sys<year><month><day>.log" in the
// program folder, numbers without leading zeros; its day is the day of
// Initialize. A file of kMaxFileSize bytes or more found when the file is
// opened is deleted and started anew; one that reaches that size while it
// is written moves to "<name>.1" (replacing an older one) and starts anew.
// The same line (tag, type and text) written over and over is written
// kBurst times a minute; the rest is counted and summed up in one line.
// The file is private to the user (0600, the daily file's "log" folder 0700);
// a link in its place is replaced by the file, never written through.
#pragma once

#include "LogHelperExport.h"

#include "CCriticalSection.h"
#include "CLogRateLimiter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

// Filter level of a file log.
enum class LogLevel : int32_t { None = 0, Verbose = 1, Brief = 2, Warning = 3, Critical = 4 };
// Kind of one message.
enum class LogType : int32_t { Debug = 0, Information = 1, Warning = 2, Error = 3 };

class LOGHELPER_API CFileLog {
public:
    static constexpr uint64_t kMaxFileSize = 0xA00000;  // 10 MiB
    static constexpr size_t kBurst = 20;
    static constexpr uint64_t kWindowMs = 60000;

    // Level Verbose, no file.
    CFileLog();
    // Closes the file when it is still open.
    ~CFileLog();
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    // Opens the daily file (name null) or `name` relative to the program
    // folder ("\" or "/" separated; no "log/" is inserted), creating missing
    // folders and closing a file opened before. true when the file is open.
    bool Initialize(const wchar_t* name);
    void Close();
    // Writes one line when the level lets `type` pass and a file is open.
    // A null tag or text is written as "(null)".
    void Log(const wchar_t* tag, LogType type, const wchar_t* text);
    // Stands for reading the level from a setting the suite does not define:
    // the level becomes None; both texts are ignored. Returns 1.
    int Update(const wchar_t* a, const wchar_t* b);

    // For tests: a smaller size cap and another rate limit, on a clock of
    // their own (steady milliseconds; empty: the steady clock).
    void SetLimits(uint64_t maxFileSize, size_t burst, uint64_t windowMs, CLogRateLimiter::Clock clock = {});

    void SetLevel(LogLevel level);
    LogLevel GetLevel() const;
    bool IsOpen();
    // Full path of the file chosen by the last Initialize ("/" separated).
    std::wstring GetPath();

    // Whether `level` lets messages of `type` through. Levels outside the
    // enumeration pass everything.
    static bool Passes(LogLevel level, LogType type);
    // "sys<year><month><day>.log", numbers without leading zeros.
    static std::wstring DailyFileName(int year, int month, int day);

private:
    bool Init();
    void LogToFile(const wchar_t* tag, LogType type, const wchar_t* text);
    void WriteLineLocked(const std::wstring& tag, LogType type, const std::wstring& text);
    void StartAnewLocked();
    void ApplySettings();

    std::atomic<LogLevel> m_level;
    CCriticalSection m_lock;
    std::FILE* m_file = nullptr;
    std::wstring m_path;
    uint64_t m_size = 0;
    uint64_t m_maxFileSize = kMaxFileSize;
    CLogRateLimiter m_limiter{kBurst, kWindowMs};
};
