// The suite's plain file logger (facade id 3 of the client's registry): one
// CFileLog and printf-style calls, one per message type.
//
//   helper->Error(L"Catch Error", L"CLoginWindow::LoginSuccess %s", e.what());
//
// The format follows the Windows wide printf family (see CLogFormatter.h:
// "%s" takes narrow or wide text alike, as the argument is). The message is
// cut to kMaxMessage characters. Formatting and the filter run on the
// caller's thread; the write runs under the file's lock. Calls made before
// Initialize, or after it failed, write nothing.
#pragma once

#include "LogHelperExport.h"

#include "CFileLog.h"
#include "CLogFormatter.h"

#include <cstddef>
#include <string>

class LOGHELPER_API CLogHelper {
public:
    static constexpr size_t kMaxMessage = 4095;

    CLogHelper();
    // Closes the file.
    ~CLogHelper();
    CLogHelper(const CLogHelper&) = delete;
    CLogHelper& operator=(const CLogHelper&) = delete;

    // Null: the daily file in "log/" of the program folder; otherwise a file
    // name relative to the program folder. true when the file is open.
    bool Initialize(const wchar_t* name = nullptr);

    template <typename... Args>
    void Debug(const wchar_t* tag, const wchar_t* format, const Args&... args) {
        Write(LogType::Debug, tag, format, {CLogFormatter::Arg(args)...});
    }
    template <typename... Args>
    void Information(const wchar_t* tag, const wchar_t* format, const Args&... args) {
        Write(LogType::Information, tag, format, {CLogFormatter::Arg(args)...});
    }
    template <typename... Args>
    void Warning(const wchar_t* tag, const wchar_t* format, const Args&... args) {
        Write(LogType::Warning, tag, format, {CLogFormatter::Arg(args)...});
    }
    template <typename... Args>
    void Error(const wchar_t* tag, const wchar_t* format, const Args&... args) {
        Write(LogType::Error, tag, format, {CLogFormatter::Arg(args)...});
    }

    // The filter level of the file (Verbose from construction).
    void SetLevel(LogLevel level);
    LogLevel GetLevel() const;
    // Full path of the log file chosen by Initialize.
    std::wstring GetPath();

    // "None", "Verbose", "Brief", "Warning", "Critical"; "None" for any other value.
    static std::wstring LogLeveToString(LogLevel level);
    // The level whose text matches without regard to case; None otherwise.
    static LogLevel StringToLogLevel(const std::wstring& text);
    // "Debug", "Warning", "Error"; "Information" for Information and any other value.
    static std::wstring LogTypeToString(LogType type);
    // Debug, Warning or Error when the text matches without regard to case; Information otherwise.
    static LogType StringToLogType(const std::wstring& text);

    // The message a call with `format` and `args` writes.
    static std::wstring FormatMessage(const wchar_t* format, std::initializer_list<CLogFormatter::Arg> args);

private:
    void Write(LogType type, const wchar_t* tag, const wchar_t* format, std::initializer_list<CLogFormatter::Arg> args);

    CFileLog m_log;
};
