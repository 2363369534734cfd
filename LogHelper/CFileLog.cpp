/*
 * Appends messages to one log file and moves that file aside when it is full. Initialize settles
 * the path and Init opens the file; after that Log filters by level, LogToFile consults the rate
 * limiter, and WriteLineLocked formats and writes. File, path, size and limiter share m_lock,
 * which nested calls such as Initialize to Init take again, so it must be a lock that one thread
 * can hold twice. The level is atomic and is read without the lock. While no file is open,
 * messages are dropped silently.
 */
#include "CFileLog.h"

#include "CCharacterConversion.h"
#include "CLogHelper.h"
#include "FileOps.h"

#include <fmt/chrono.h>

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

std::tm LocalNow() { return fmt::localtime(std::time(nullptr)); }

std::string Narrow(const std::wstring& path) { return CCharacterConversion::GetUtf8FromeUnicode(path); }

}  // namespace

CFileLog::CFileLog() : m_level(LogLevel::Verbose) {}

CFileLog::~CFileLog() { Close(); }

std::wstring CFileLog::DailyFileName(int year, int month, int day) {
    return L"sys" + std::to_wstring(static_cast<unsigned>(year)) + std::to_wstring(static_cast<unsigned>(month)) +
           std::to_wstring(static_cast<unsigned>(day)) + L".log";
}

bool CFileLog::Initialize(const wchar_t* name) {
    std::lock_guard guard(m_lock);
    std::wstring path = FileOps::GetCurrentDir();
    if (path.empty()) {
        // Without a program folder there is no place for the file.
        m_path.clear();
        // Still called without a path: it closes a file opened earlier and then returns.
        Init();
        return false;
    }
    if (name == nullptr) {
        const std::tm now = LocalNow();
        // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 give "log/sys202435.log".
        path += L"log/" + DailyFileName(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    } else {
        path += name;
    }
    std::replace(path.begin(), path.end(), L'\\', L'/');
    m_path = path;
    // The daily file's "log" folder is the user's: private.
    if (name == nullptr) FileOps::MakeSurePrivateDirExist(m_path.c_str());
    else FileOps::MakeSureDirExist(m_path.c_str());
    return Init();
}

bool CFileLog::Init() {
    std::lock_guard guard(m_lock);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (m_path.empty()) return false;
    // Opening goes by the fixed kMaxFileSize; a limit set through SetLimits counts only while
    // lines are written.
    if (FileOps::FileExist(m_path.c_str()) && FileOps::GetFileSize(m_path.c_str()) >= kMaxFileSize) {
        FileOps::RemoveFile(m_path.c_str());
    }
    // A link in the file's place is replaced by a file of ours, never
    // written through; the file is private.
    const DWORD attributes = ::GetFileAttributesW(m_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ::DeleteFileW(m_path.c_str());
    // "e": a program the client starts must not inherit the log file.
    m_file = std::fopen(Narrow(m_path).c_str(), "a+e");
    m_size = 0;
    if (m_file != nullptr) {
        FileOps::MakePrivate(m_path.c_str());
        // Unbuffered, so each line reaches the file in one write of its own.
        std::setvbuf(m_file, nullptr, _IONBF, 0);
        // Append mode need not start with the position at the end, so the seek has to precede
        // ftell. If either fails, m_size stays 0 and the file is treated as empty.
        if (std::fseek(m_file, 0, SEEK_END) == 0) {
            const long end = std::ftell(m_file);
            if (end > 0) m_size = static_cast<uint64_t>(end);
        }
    }
    return m_file != nullptr;
}

void CFileLog::Close() {
    std::lock_guard guard(m_lock);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

// The levels' numbers are not in order of strictness, so they cannot be compared with < or >.
// Critical lets everything through, just as Verbose does.
bool CFileLog::Passes(LogLevel level, LogType type) {
    switch (level) {
    case LogLevel::None: return false;
    case LogLevel::Brief: return type != LogType::Debug;
    case LogLevel::Warning: return type == LogType::Warning || type == LogType::Error;
    case LogLevel::Verbose:
    case LogLevel::Critical:
    default: return true;
    }
}

void CFileLog::Log(const wchar_t* tag, LogType type, const wchar_t* text) {
    // Checked before the lock is taken, so filtered messages never wait for a thread that is
    // writing.
    if (!Passes(m_level.load(), type)) return;
    LogToFile(tag, type, text);
}

void CFileLog::LogToFile(const wchar_t* tag, LogType type, const wchar_t* text) {
    std::lock_guard guard(m_lock);
    if (m_file == nullptr) return;
    const std::wstring tagText = tag ? tag : L"(null)";
    const std::wstring message = text ? text : L"(null)";
    std::string key = Narrow(tagText + L"\x1f" + std::to_wstring(static_cast<int>(type)) + L"\x1f" + message);
    // Lines that agree in their first 512 bytes count as the same line, which also bounds what the
    // limiter has to store per key.
    if (key.size() > 512) key.resize(512);
    std::vector<CLogRateLimiter::Summary> due;
    const bool admitted = m_limiter.Admit(key, due);
    // Due summaries are written even when the current message is held back, and before it when it
    // is not. They go straight to WriteLineLocked, so they are not rate limited themselves.
    for (const CLogRateLimiter::Summary& summary : due) {
        // The message is the key's last field, after the second separator.
        std::string repeated = summary.key.substr(summary.key.rfind('\x1f') + 1);
        if (repeated.size() > 80) repeated = repeated.substr(0, 80) + "...";
        WriteLineLocked(L"CFileLog", LogType::Warning,
                        std::to_wstring(summary.heldBack) + L" more lines \"" +
                            CCharacterConversion::GetUnicodeFromeUtf8(repeated) + L"\" were left out within " +
                            std::to_wstring(summary.windowMs / 1000) + L" s");
    }
    if (admitted) WriteLineLocked(tagText, type, message);
}

void CFileLog::WriteLineLocked(const std::wstring& tag, LogType type, const std::wstring& text) {
    // Checked again because a summary written just before may have started a new file that could
    // not be opened.
    if (m_file == nullptr) return;
    const std::tm now = LocalNow();
    wchar_t stamp[32];
    // The C runtime's date (MM/DD/YY) and time (HH:MM:SS) texts.
    std::swprintf(stamp, 32, L"%02d/%02d/%02d %02d:%02d:%02d", now.tm_mon + 1, now.tm_mday, now.tm_year % 100,
                  now.tm_hour, now.tm_min, now.tm_sec);
    std::wstring line = L"[";
    line += stamp;
    line += L"] [";
    line += CLogHelper::LogTypeToString(type);
    line += L"] [";
    line += tag;
    line += L"]: ";
    line += text;
    line += L'\n';
    const std::string narrow = Narrow(line);
    // Stored as a text-mode file of the original platform: CR LF line ends.
    std::string bytes;
    bytes.reserve(narrow.size() + 16);
    for (char c : narrow) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    // With a limit of 100 and 90 bytes in the file, 10 more still fit, while 20 more start a new
    // file first. An empty file takes a line of any length, or an oversized one would only move
    // empty files aside.
    if (m_size != 0 && m_size + bytes.size() > m_maxFileSize) {
        StartAnewLocked();
        if (m_file == nullptr) return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    std::fflush(m_file);
    m_size += bytes.size();
}

void CFileLog::StartAnewLocked() {
    std::fclose(m_file);
    // Cleared so that Init does not close the same file a second time.
    m_file = nullptr;
    // The full file is kept as the one older part; the name goes on afresh.
    const std::string path = Narrow(m_path);
    std::rename(path.c_str(), (path + ".1").c_str());
    // If the rename failed, Init finds the old file still in place and either deletes it, from
    // kMaxFileSize on, or goes on appending to it.
    Init();
}

void CFileLog::SetLimits(uint64_t maxFileSize, size_t burst, uint64_t windowMs, CLogRateLimiter::Clock clock) {
    std::lock_guard guard(m_lock);
    m_maxFileSize = maxFileSize;
    // The new limiter starts with no counts, so lines held back until now get no summary.
    m_limiter = CLogRateLimiter(burst, windowMs, std::move(clock));
}

int CFileLog::Update(const wchar_t*, const wchar_t*) {
    std::lock_guard guard(m_lock);
    ApplySettings();
    return 1;
}

void CFileLog::ApplySettings() { m_level.store(CLogHelper::StringToLogLevel(L"")); }

void CFileLog::SetLevel(LogLevel level) { m_level.store(level); }

LogLevel CFileLog::GetLevel() const { return m_level.load(); }

bool CFileLog::IsOpen() {
    std::lock_guard guard(m_lock);
    return m_file != nullptr;
}

std::wstring CFileLog::GetPath() {
    std::lock_guard guard(m_lock);
    return m_path;
}
