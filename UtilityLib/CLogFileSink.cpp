/*
 * Writes log lines to one file per day, bounded in size. sink_it_ asks the limiter first, writes
 * the summaries that are due and then the line if admitted; Write changes to the next day's file
 * or rotates the current one before appending. base_sink holds its mutex around sink_it_ and
 * flush_, which guards the file, the limiter, the day and the size. m_size mirrors the length of
 * the open file and must be kept in step with it.
 */
#include "CLogFileSink.h"

#include <spdlog/details/os.h>
#include <spdlog/fmt/fmt.h>

#include <string_view>
#include <vector>

namespace {

std::tm LocalDay(spdlog::log_clock::time_point when) {
    return spdlog::details::os::localtime(spdlog::log_clock::to_time_t(when));
}

// The first moment of the day after `day`.
spdlog::log_clock::time_point NextMidnight(std::tm day) {
    // mktime normalises the date, so 32 January becomes 1 February. With tm_isdst at -1 it works
    // out daylight saving itself; adding 24 hours would miss midnight on a day of 23 or 25 hours.
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_mday += 1;
    day.tm_isdst = -1;
    return spdlog::log_clock::from_time_t(std::mktime(&day));
}

// Where a record was logged from, "file.cpp:123"; without a place, the
// start of its text.
std::string KeyOf(const spdlog::details::log_msg& msg) {
    if (msg.source.filename != nullptr && *msg.source.filename != '\0') {
        std::string_view file(msg.source.filename);
        const size_t slash = file.find_last_of("/\\");
        if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
        return fmt::format("{}:{}", file, msg.source.line);
    }
    std::string_view text(msg.payload.data(), msg.payload.size());
    return std::string(text.substr(0, 120));
}

}  // namespace

CLogFileSink::CLogFileSink(std::string baseName, Limits limits, CLogRateLimiter::Clock clock,
                           const spdlog::file_event_handlers& handlers)
    : m_baseName(std::move(baseName)),
      m_limits(limits),
      m_limiter(limits.burst, limits.windowMs, std::move(clock)),
      m_file(handlers) {
    OpenDay(spdlog::log_clock::now());
}

std::string CLogFileSink::DayFile(const std::string& baseName, const std::tm& day, int part) {
    std::string stem = baseName;
    std::string extension;
    const size_t dot = stem.rfind('.');
    const size_t slash = stem.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = stem.substr(dot);
        stem.resize(dot);
    }
    std::string name = fmt::format("{}_{:04d}-{:02d}-{:02d}", stem, day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    if (part > 0) name += fmt::format(".{}", part);
    return name + extension;
}

std::string CLogFileSink::CurrentFile() {
    // Takes the sink's lock itself, so a call from sink_it_ or flush_ would lock the same
    // std::mutex twice.
    std::lock_guard lock(mutex_);
    return m_file.filename();
}

void CLogFileSink::OpenDay(spdlog::log_clock::time_point when) {
    m_day = LocalDay(when);
    m_nextDay = NextMidnight(m_day);
    m_file.close();
    // Opened for appending, so a restart on the same day continues the file and m_size starts from
    // its present length.
    m_file.open(DayFile(m_baseName, m_day), false);
    m_size = m_file.size();
    // The day that falls out of the kept ones goes, with its parts.
    if (m_limits.keptDays <= 0) return;
    // With 30 kept days, a switch on 31 January removes the files of 1 January.
    const std::tm gone = LocalDay(when - std::chrono::hours(24) * m_limits.keptDays);
    for (int part = 0; part <= m_limits.keptParts; ++part) {
        (void)spdlog::details::os::remove_if_exists(DayFile(m_baseName, gone, part));
    }
}

void CLogFileSink::RotateBySize() {
    m_file.close();
    const std::string current = DayFile(m_baseName, m_day);
    if (m_limits.keptParts > 0) {
        (void)spdlog::details::os::remove_if_exists(DayFile(m_baseName, m_day, m_limits.keptParts));
        // Goes from the oldest down so that each target name is free: with three parts, .3 is
        // deleted, .2 becomes .3, .1 becomes .2 and the day's file becomes .1.
        for (int part = m_limits.keptParts; part > 1; --part) {
            const std::string older = DayFile(m_baseName, m_day, part - 1);
            if (spdlog::details::os::path_exists(older)) {
                (void)spdlog::details::os::rename(older, DayFile(m_baseName, m_day, part));
            }
        }
        (void)spdlog::details::os::rename(current, DayFile(m_baseName, m_day, 1));
    }
    // Whatever the renames did, the day's file starts empty.
    m_file.open(current, true);
    m_size = 0;
}

void CLogFileSink::Write(const spdlog::details::log_msg& msg) {
    if (msg.time >= m_nextDay) OpenDay(msg.time);
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // An empty file takes even a line longer than the limit, since rotating would not make it fit.
    if (m_size != 0 && m_size + formatted.size() > m_limits.maxFileBytes) RotateBySize();
    m_file.write(formatted);
    m_size += formatted.size();
}

void CLogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    std::vector<CLogRateLimiter::Summary> due;
    const bool admitted = m_limiter.Admit(KeyOf(msg), due);
    // Summaries go straight to Write, past the limiter, so they are not held back themselves.
    // `text` must outlive `note`, which only refers to it.
    for (const CLogRateLimiter::Summary& summary : due) {
        const std::string text =
            fmt::format("{} more lines logged at {} were left out of the log within {} s", summary.heldBack,
                        summary.key, summary.windowMs / 1000);
        spdlog::details::log_msg note(msg.time, spdlog::source_loc{}, msg.logger_name, spdlog::level::warn,
                                      spdlog::string_view_t(text.data(), text.size()));
        Write(note);
    }
    if (admitted) Write(msg);
}

void CLogFileSink::flush_() { m_file.flush(); }
