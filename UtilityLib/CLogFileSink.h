// The file behind every named logger: one file a day, "<name>_YYYY-MM-DD.log"
// (a new one at midnight, the file of the day that falls out of the last
// 30 deleted), whose size is capped as well: past kMaxFileBytes the file of
// the day moves to "<name>_YYYY-MM-DD.1.log" (older parts to .2, .3; the
// oldest is deleted) and starts again. Lines pass through a rate limiter
// keyed by where they are logged from (CLogRateLimiter), so a line logged
// in a tight loop costs a few lines and a summary, not the disk.
#pragma once

#include "CLogRateLimiter.h"
#include "UtilityExport.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

class UTILITY_API CLogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr uint64_t kMaxFileBytes = 10u << 20;
    static constexpr int kKeptParts = 3;
    static constexpr int kKeptDays = 30;

    struct Limits {
        uint64_t maxFileBytes = kMaxFileBytes;
        int keptParts = kKeptParts;
        int keptDays = kKeptDays;
        size_t burst = CLogRateLimiter::kDefaultBurst;
        uint64_t windowMs = CLogRateLimiter::kDefaultWindowMs;
    };

    // `baseName` is "<folder>/<name>.log"; the day's file is opened at once
    // (throws spdlog::spdlog_ex when it cannot be). `clock` drives the rate
    // limiter (steady milliseconds; empty: the steady clock); `handlers` see
    // every file before and after it is opened.
    CLogFileSink(std::string baseName, Limits limits, CLogRateLimiter::Clock clock = {},
                 const spdlog::file_event_handlers& handlers = {});
    explicit CLogFileSink(std::string baseName) : CLogFileSink(std::move(baseName), Limits{}) {}

    // The file being written now.
    std::string CurrentFile();
    // "<base without .log>_YYYY-MM-DD.log", and part `n` of that day
    // ("..._YYYY-MM-DD.<n>.log"; 0 is the day's file itself).
    static std::string DayFile(const std::string& baseName, const std::tm& day, int part = 0);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void OpenDay(spdlog::log_clock::time_point when);
    void RotateBySize();
    void Write(const spdlog::details::log_msg& msg);

    const std::string m_baseName;
    const Limits m_limits;
    CLogRateLimiter m_limiter;
    spdlog::details::file_helper m_file;
    std::tm m_day{};
    spdlog::log_clock::time_point m_nextDay{};
    uint64_t m_size = 0;
};
