#include "CLogger.h"

#include "CCharacterConversion.h"
#include "CLogFileSink.h"
#include "CSettings.h"
#include "FileOps.h"


#include <windows.h>
#include <PlatformNotice.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

constexpr const char* kDefaultLogger = "sys";
constexpr const char* kPattern = "[%Y-%m-%d %T.%e %z] [%l] [T %t] [%s:%#] %v";

// The log folder and its files are the user's (they may name accounts and
// games): private, and a link planted in a file's place is replaced, never
// written through. Only the Windows subset is called here: FileOps logs, and
// the logger is being made.
spdlog::file_event_handlers PrivateFileHandlers() {
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& name) {
        const std::wstring path = CCharacterConversion::GetUnicodeFromeUtf8(name);
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            ::DeleteFileW(path.c_str());
        }
    };
    handlers.after_open = [](const spdlog::filename_t& name, std::FILE*) {
        ::RestrictToOwnerW(CCharacterConversion::GetUnicodeFromeUtf8(name).c_str());
    };
    return handlers;
}

void MakePrivateLogFolder(const std::wstring& folder) {
    if (!::CreateDirectoryW(folder.c_str(), ::OwnerOnlySecurity())) ::RestrictToOwnerW(folder.c_str());
}

// Serialises first creation, so that threads asking for the same new name at
// once get the one logger and its init record is written once.
std::mutex& CreationMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}

// What the platform layer reports (a runtime folder it cannot use...) goes
// to the default log too.
void LogPlatformNotice(const char* text) {
    if (auto logger = spdlog::get(kDefaultLogger)) {
        logger->log(spdlog::source_loc{__FILE__, __LINE__, "platform"}, spdlog::level::warn, "{}", text);
    }
}

}  // namespace

CLogger::CLogger() {}
CLogger::~CLogger() {}
CLogger& CLogger::operator=(const CLogger&) { return *this; }

std::shared_ptr<spdlog::logger> CLogger::get() { return get(kDefaultLogger); }

std::shared_ptr<spdlog::logger> CLogger::get(const std::string& loggerName) {
    // spdlog keeps its own default logger under the empty name: never hand it out.
    if (!loggerName.empty()) {
        if (auto logger = spdlog::get(loggerName)) return logger;
    }
    // The settings report problems of their file through this class; load
    // them before the creation lock is taken so that such a report can create
    // the default logger.
    CSettings::Get("TraceMarkerName");
    {
        std::lock_guard<std::mutex> lock(CreationMutex());
        init(loggerName);
    }
    return spdlog::get(loggerName);
}

std::string CLogger::getFilePath(const std::string& loggerName) {
    auto logger = loggerName.empty() ? nullptr : spdlog::get(loggerName);
    if (!logger) return std::string();
    for (const auto& sink : logger->sinks()) {
        if (auto file = std::dynamic_pointer_cast<CLogFileSink>(sink)) return file->CurrentFile();
    }
    return std::string();
}

std::string CLogger::prefixForLog(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string CLogger::getOutPutMsg(const std::string& text) { return "[{}]: " + text; }

std::wstring CLogger::getOutPutMsg(const std::wstring& text) { return L"[{}]: " + text; }

void CLogger::init(const std::string& loggerName) {
    if (loggerName.empty()) throw std::invalid_argument("loggerName 为空");
    if (hasLogger(loggerName)) return;

    std::wstring wideName;
    CCharacterConversion::AnsiToUnicode(loggerName, wideName);
    std::wstring folder = FileOps::GetCurrentDir();
    std::wstring baseName = folder + L"log/" + wideName + L".log";

    std::shared_ptr<spdlog::logger> logger;
    try {
        if (folder.empty()) throw std::runtime_error("the program folder is unknown");
        MakePrivateLogFolder(folder + L"log");
        auto sink = std::make_shared<CLogFileSink>(CCharacterConversion::GetUtf8FromeUnicode(baseName),
                                                   CLogFileSink::Limits{}, CLogRateLimiter::Clock{},
                                                   PrivateFileHandlers());
        logger = std::make_shared<spdlog::logger>(loggerName, std::move(sink));
    } catch (const std::exception& e) {
        // The process goes on without this log rather than failing at its
        // first log line; the logger exists and drops everything.
        std::fprintf(stderr, "CLogger: cannot open the log file %s (%s); logger \"%s\" writes nothing\n",
                     CCharacterConversion::GetUtf8FromeUnicode(baseName).c_str(), e.what(), loggerName.c_str());
        logger = std::make_shared<spdlog::logger>(loggerName);
    }
    logger->set_pattern(kPattern);
    logger->set_level(getLogLevel(folder));
    logger->flush_on(spdlog::level::debug);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        return;  // registered meanwhile by someone not going through this class
    }
    logger->log(spdlog::source_loc{__FILE__, __LINE__, "CLogger::init"}, spdlog::level::warn,
                "JOVClient Logger init successful.");
    if (loggerName == kDefaultLogger) SetPlatformNoticeHandler(&LogPlatformNotice);
}

bool CLogger::hasLogger(const std::string& loggerName) { return spdlog::get(loggerName) != nullptr; }

spdlog::level::level_enum CLogger::getLogLevel(const std::wstring& folder) {
    std::wstring marker = CSettings::GetW(L"TraceMarkerName");
    if (folder.empty() || marker.empty()) return spdlog::level::warn;
    // The marker counts when it is a file (a link to one included); this
    // never logs, since the logger is being made.
    HANDLE file = ::CreateFileW((folder + marker).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return spdlog::level::warn;
    BY_HANDLE_FILE_INFORMATION info{};
    bool isFile = ::GetFileInformationByHandle(file, &info) &&
                  !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    ::CloseHandle(file);
    if (isFile) return spdlog::level::trace;
    return spdlog::level::warn;
}
