/*
 * Joins the formatter to one log file: a call is first checked against the file's level, then
 * formatted to at most kMaxMessage characters and handed to m_log. The remaining methods pass
 * straight through to m_log or translate levels and types to and from text. Both parsers compare
 * against the texts their counterparts produce, so the two directions cannot drift apart.
 */
#include "CLogHelper.h"

#include "NoCase.h"

CLogHelper::CLogHelper() = default;

CLogHelper::~CLogHelper() { m_log.Close(); }

bool CLogHelper::Initialize(const wchar_t* name) { return m_log.Initialize(name); }

void CLogHelper::SetLevel(LogLevel level) { m_log.SetLevel(level); }

LogLevel CLogHelper::GetLevel() const { return m_log.GetLevel(); }

std::wstring CLogHelper::GetPath() { return m_log.GetPath(); }

std::wstring CLogHelper::FormatMessage(const wchar_t* format, std::initializer_list<CLogFormatter::Arg> args) {
    return CLogFormatter::Format(format, args.begin(), args.size(), kMaxMessage);
}

void CLogHelper::Write(LogType type, const wchar_t* tag, const wchar_t* format,
                       std::initializer_list<CLogFormatter::Arg> args) {
    // A message the filter drops is not worth formatting.
    if (!CFileLog::Passes(m_log.GetLevel(), type)) return;
    // The format ends at its NUL and the formatter drops NULs from arguments, so c_str() carries
    // the whole message.
    const std::wstring message = FormatMessage(format, args);
    m_log.Log(tag, type, message.c_str());
}

std::wstring CLogHelper::LogLeveToString(LogLevel level) {
    switch (level) {
    case LogLevel::Verbose: return L"Verbose";
    case LogLevel::Brief: return L"Brief";
    case LogLevel::Warning: return L"Warning";
    case LogLevel::Critical: return L"Critical";
    case LogLevel::None:
    default: return L"None";
    }
}

LogLevel CLogHelper::StringToLogLevel(const std::wstring& text) {
    // None is not tried, because text that matches nothing gives None anyway; a new level must be
    // added here and in LogLeveToString.
    for (LogLevel level : {LogLevel::Verbose, LogLevel::Brief, LogLevel::Warning, LogLevel::Critical}) {
        if (jov::text::EqualsNoCase(text, LogLeveToString(level).c_str())) return level;
    }
    return LogLevel::None;
}

std::wstring CLogHelper::LogTypeToString(LogType type) {
    switch (type) {
    case LogType::Debug: return L"Debug";
    case LogType::Warning: return L"Warning";
    case LogType::Error: return L"Error";
    case LogType::Information:
    default: return L"Information";
    }
}

LogType CLogHelper::StringToLogType(const std::wstring& text) {
    // Information is left out for the same reason: it is the fallback, so "information" and
    // "fatal" give the same type.
    for (LogType type : {LogType::Debug, LogType::Warning, LogType::Error}) {
        if (jov::text::EqualsNoCase(text, LogTypeToString(type).c_str())) return type;
    }
    return LogType::Information;
}
