// Named loggers of the suite over spdlog, and the logging macros every
// component uses.
//
// CLogger::get(name) hands out the process-wide logger of that name, created
// on first use with a daily file "<program folder>/log/<name>_YYYY-MM-DD.log"
// (new file at 00:00, 30 kept; each day's capped in size, a line repeated
// in a flood written a few times and then summed up: CLogFileSink.h). The
// folder (FileOps::GetCurrentDir at creation) and the files are private to
// the user (0700, 0600); a link in a file's place is replaced by the file,
// never written through. Its level is fixed at creation: trace when
// the trace marker file (setting "TraceMarkerName") is in the program folder,
// else warn. The default logger is "sys".
//
// Logging macros (source file, line and function are recorded):
//   LOG_TRACE(fmt, ...) LOG_DEBUG LOG_INFO LOG_WARN LOG_ERROR LOG_CRITICAL
//       on the default logger "sys";
//   LOGGER_TRACE(logger, fmt, ...) LOGGER_DEBUG LOGGER_INFO LOGGER_WARN
//       LOGGER_ERROR LOGGER_CRITICAL on a given logger (shared or plain pointer);
//   LOGGER_LOG(logger, level, fmt, ...) with a spdlog level.
// `fmt` is a format text built at run time, narrow (UTF-8) or wide, usually
// CLogger::getOutPutMsg(...) whose "{}" takes the caller's name or tag:
//   LOG_WARN(CLogger::getOutPutMsg("cannot open {}"), "Q7Games", path);
// Narrow and wide arguments may be mixed with either kind of format; wide
// text is written as UTF-8. Records below the logger's level are dropped
// before formatting. A bad format never throws: the raw format text is
// written instead.
#pragma once

#include "CCharacterConversion.h"
#include "UtilityExport.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class UTILITY_API CLogger {
public:
    CLogger();
    ~CLogger();
    CLogger(const CLogger&) = default;
    CLogger& operator=(const CLogger&);

    // The default logger "sys".
    static std::shared_ptr<spdlog::logger> get();
    // The logger `loggerName`, created on first use. Never null. An empty
    // name throws std::invalid_argument. When the log file cannot be created
    // the logger exists but writes nothing (one line on stderr says why).
    static std::shared_ptr<spdlog::logger> get(const std::string& loggerName);

    // The file logger `loggerName` writes now; empty when it does not exist
    // or writes no file.
    static std::string getFilePath(const std::string& loggerName);

    // "[{}]: " followed by `text`.
    static std::string getOutPutMsg(const std::string& text);
    static std::wstring getOutPutMsg(const std::wstring& text);
    // What a log line shows of a text from outside (a page, a game, a server):
    // at most `maxBytes` of its start, cut on a UTF-8 character boundary,
    // followed by its size when it was cut.
    static std::string prefixForLog(std::string_view text, size_t maxBytes);

private:
    static void init(const std::string& loggerName);
    static bool hasLogger(const std::string& loggerName);
    // trace when the marker is a plain file in `folder` (ending in "/"), else warn.
    static spdlog::level::level_enum getLogLevel(const std::wstring& folder);
};

namespace JOVLogDetail {

enum class TextKind { Other, NarrowText, WideText, NarrowChar, WideChar };

template <typename D>
constexpr TextKind KindOf() {
    using T = std::remove_cv_t<D>;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                  std::is_same_v<T, char*> || std::is_same_v<T, const char*>) {
        return TextKind::NarrowText;
    } else if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::wstring_view> ||
                         std::is_same_v<T, wchar_t*> || std::is_same_v<T, const wchar_t*>) {
        return TextKind::WideText;
    } else if constexpr (std::is_array_v<T>) {
        using E = std::remove_cv_t<std::remove_extent_t<T>>;
        if constexpr (std::is_same_v<E, char>) return TextKind::NarrowText;
        else if constexpr (std::is_same_v<E, wchar_t>) return TextKind::WideText;
        else return TextKind::Other;
    } else if constexpr (std::is_same_v<T, char>) {
        return TextKind::NarrowChar;
    } else if constexpr (std::is_same_v<T, wchar_t>) {
        return TextKind::WideChar;
    } else {
        return TextKind::Other;
    }
}

inline std::string ToUtf8(std::wstring_view text) {
    return CCharacterConversion::GetUtf8FromeUnicode(std::wstring(text));
}
inline std::string ToUtf8(const wchar_t* text) { return text ? ToUtf8(std::wstring_view(text)) : "(null)"; }
inline std::wstring ToWide(std::string_view text) {
    return CCharacterConversion::GetUnicodeFromeUtf8(std::string(text));
}
inline std::wstring ToWide(const char* text) { return text ? ToWide(std::string_view(text)) : L"(null)"; }

// An argument as the format's character type can take it: text of the other
// width is converted (UTF-8 <-> wide), everything else passes unchanged.
template <typename Char, typename T>
decltype(auto) Adapt(T&& value) {
    constexpr TextKind kind = KindOf<std::remove_cvref_t<T>>();
    if constexpr (std::is_same_v<Char, char> && kind == TextKind::WideText) {
        return ToUtf8(value);
    } else if constexpr (std::is_same_v<Char, char> && kind == TextKind::WideChar) {
        return ToUtf8(std::wstring(1, value));
    } else if constexpr (std::is_same_v<Char, wchar_t> && kind == TextKind::NarrowText) {
        return ToWide(value);
    } else if constexpr (std::is_same_v<Char, wchar_t> && kind == TextKind::NarrowChar) {
        return static_cast<wchar_t>(static_cast<unsigned char>(value));
    } else {
        return std::forward<T>(value);
    }
}

template <typename Logger, typename... Args>
void Write(const Logger& logger, spdlog::source_loc loc, spdlog::level::level_enum level,
           std::string_view format, Args&&... args) {
    if (!logger || !logger->should_log(level)) return;
    std::string message;
    try {
        message = fmt::format(fmt::runtime(format), Adapt<char>(std::forward<Args>(args))...);
    } catch (const std::exception&) {
        message.assign(format.data(), format.size());
    }
    logger->log(loc, level, spdlog::string_view_t(message.data(), message.size()));
}

template <typename Logger, typename... Args>
void Write(const Logger& logger, spdlog::source_loc loc, spdlog::level::level_enum level,
           std::wstring_view format, Args&&... args) {
    if (!logger || !logger->should_log(level)) return;
    std::string message;
    try {
        message = ToUtf8(fmt::format(fmt::runtime(format), Adapt<wchar_t>(std::forward<Args>(args))...));
    } catch (const std::exception&) {
        message = ToUtf8(format);
    }
    logger->log(loc, level, spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace JOVLogDetail

#define JOV_LOG_SOURCE_LOC ::spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}

#define LOGGER_LOG(logger, level, fmtText, ...) \
    ::JOVLogDetail::Write((logger), JOV_LOG_SOURCE_LOC, (level), fmtText __VA_OPT__(, ) __VA_ARGS__)

#define LOGGER_TRACE(logger, fmtText, ...) LOGGER_LOG(logger, ::spdlog::level::trace, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOGGER_DEBUG(logger, fmtText, ...) LOGGER_LOG(logger, ::spdlog::level::debug, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOGGER_INFO(logger, fmtText, ...) LOGGER_LOG(logger, ::spdlog::level::info, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOGGER_WARN(logger, fmtText, ...) LOGGER_LOG(logger, ::spdlog::level::warn, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOGGER_ERROR(logger, fmtText, ...) LOGGER_LOG(logger, ::spdlog::level::err, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOGGER_CRITICAL(logger, fmtText, ...) \
    LOGGER_LOG(logger, ::spdlog::level::critical, fmtText __VA_OPT__(, ) __VA_ARGS__)

#define LOG_TRACE(fmtText, ...) LOGGER_TRACE(::CLogger::get(), fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(fmtText, ...) LOGGER_DEBUG(::CLogger::get(), fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(fmtText, ...) LOGGER_INFO(::CLogger::get(), fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(fmtText, ...) LOGGER_WARN(::CLogger::get(), fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOG_ERROR(fmtText, ...) LOGGER_ERROR(::CLogger::get(), fmtText __VA_OPT__(, ) __VA_ARGS__)
#define LOG_CRITICAL(fmtText, ...) LOGGER_CRITICAL(::CLogger::get(), fmtText __VA_OPT__(, ) __VA_ARGS__)
