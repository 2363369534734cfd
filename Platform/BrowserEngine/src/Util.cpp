// Text, time, error names, engine events, job threads and script contexts.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "Internal.h"
#include "NoCase.h"
#include "Utf8Text.h"
#include "httpclientexception.h"

namespace cefimpl {

namespace {
// The engine writes through the sinks of the process's logger ("cef" when the
// host registered one, else the default logger), at the level CefSettings::
// log_severity asks for: the host's logger keeps its own level for its own
// lines, and LOGSEVERITY_DISABLE silences only the engine.
std::atomic<int> g_logSeverity{LOGSEVERITY_DEFAULT};

// Maps a CEF severity to an spdlog level. Unknown numbers fall through to info, so a bad setting
// neither silences the engine nor floods the log.
spdlog::level::level_enum LevelOf(int severity) {
    switch (severity) {
        case LOGSEVERITY_VERBOSE: return spdlog::level::debug;
        case LOGSEVERITY_WARNING: return spdlog::level::warn;
        case LOGSEVERITY_ERROR: return spdlog::level::err;
        case LOGSEVERITY_FATAL: return spdlog::level::critical;
        case LOGSEVERITY_DISABLE: return spdlog::level::off;
        default: return spdlog::level::info;   // LOGSEVERITY_DEFAULT and LOGSEVERITY_INFO
    }
}
}  // namespace

// Only stores the number. The next call of Log() compares levels and rebuilds the engine's logger,
// while a logger pointer fetched earlier keeps its old level.
void SetLogSeverity(int severity) { g_logSeverity = severity; }

// Returns the engine's cached logger and rebuilds it when the host's logger, its sinks or the
// wanted level have changed. Callers should fetch it for each use instead of keeping the pointer,
// or they miss such changes.
std::shared_ptr<spdlog::logger> Log() {
    static std::mutex mutex;
    static std::shared_ptr<spdlog::logger> engineLogger;
    static std::weak_ptr<spdlog::logger> builtFrom;   // held weakly: the host may replace its logger
    static spdlog::level::level_enum builtLevel = spdlog::level::off;

    std::shared_ptr<spdlog::logger> base = spdlog::get("cef");
    if (!base) base = spdlog::default_logger();
    if (!base) base = std::make_shared<spdlog::logger>("cef");   // the host dropped every logger: silent
    // spdlog levels rise with severity, so max picks the stricter one. A host at info with
    // LOGSEVERITY_ERROR gives err; a host at warn with LOGSEVERITY_VERBOSE stays at warn.
    const spdlog::level::level_enum wanted = std::max(base->level(), LevelOf(g_logSeverity.load()));
    std::lock_guard l(mutex);
    // Compares ownership, not addresses: neither side ordering before the other means the same
    // control block. This works on an expired weak_ptr too, so a new logger at a reused address is
    // not taken for the old one.
    const bool sameBase = !builtFrom.owner_before(base) && !base.owner_before(builtFrom);
    // Sinks compared too: hosts add and remove sinks of their logger (captures).
    if (!engineLogger || !sameBase || builtLevel != wanted || engineLogger->sinks() != base->sinks()) {
        // A separate logger over the same sinks, so that set_level below leaves the host's own
        // logger as it was.
        engineLogger = std::make_shared<spdlog::logger>(base->name(), base->sinks().begin(), base->sinks().end());
        engineLogger->set_level(wanted);
        engineLogger->flush_on(base->flush_level());
        builtFrom = base;
        builtLevel = wanted;
    }
    return engineLogger;
}

// Treats each wchar_t as one whole code point, which matches FromUtf8, where a code point becomes
// a single wchar_t. The reserve is a lower bound that fits plain ASCII exactly.
std::string ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) jov::text::EncodeUtf8(static_cast<char32_t>(c), out);
    return out;
}

// Decodes strictly and never fails outright: a byte that starts no good sequence becomes U+FFFD,
// and decoding resumes at the next byte. The optional flag tells whether any replacement was made;
// empty text counts as valid.
std::wstring FromUtf8(const std::string& text, bool* valid) {
    std::wstring out;
    out.reserve(text.size());
    bool ok = true;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0, min = 0;
        // The lead byte gives the length, the first payload bits and the smallest code point
        // allowed for that length. For E2 82 AC, len is 3 and cp starts at 2, then becomes 0x82
        // and finally 0x20AC, which is above the minimum 0x800.
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        // A stray continuation byte leaves len at 0 and fails here. The length test also keeps the
        // loop below from reading past the end when the text stops inside a sequence.
        bool good = len > 0 && i + len <= n;
        for (int k = 1; good && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) good = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, values beyond Unicode and surrogates. C0 80 decodes to 0, below
        // the minimum 0x80, so it is not accepted as a hidden NUL.
        if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
        if (!good) {
            ok = false;
            out += L'\xFFFD';
            // Moves on by one byte, not by len, so a good character right after a broken lead byte
            // is still decoded. C0 41 gives U+FFFD and then A.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += len;
    }
    if (valid) *valid = ok;
    return out;
}

// Runs the full decoder and drops its text, so this check and FromUtf8 cannot disagree about what
// is valid.
bool IsValidUtf8(const std::string& text) {
    bool valid = true;
    FromUtf8(text, &valid);
    return valid;
}

std::string Lower(std::string text) { return jov::text::ToLowerAscii(std::move(text)); }

std::wstring LowerW(std::wstring text) { return jov::text::ToLowerAscii(std::move(text)); }

// Only turns backslashes into slashes; dot segments, doubled slashes and letter case stay as they
// are.
std::string NormalisePath(const std::string& path) {
    std::string out = path;
    for (char& c : out) if (c == '\\') c = '/';
    return out;
}

// ---- engine events ----------------------------------------------------------------
namespace {
std::mutex g_eventMutex;
std::condition_variable g_eventCv;
// Guarded by g_eventMutex. It counts events instead of holding a flag, so several waiters can each
// compare it with the number they saw, and none has to reset it.
uint64_t g_eventSeq = 0;
}  // namespace

// The count changes under the lock, so a waiter cannot test the old value and then miss the
// wake-up. Notifying after the unlock spares woken threads from blocking on the mutex straight
// away.
void NotifyEngineEvent() {
    {
        std::lock_guard lock(g_eventMutex);
        ++g_eventSeq;
    }
    g_eventCv.notify_all();
}

// Read this before testing the condition of interest, then hand the number to WaitEngineEvent. An
// event that arrives between the test and the wait then ends the wait at once.
uint64_t EngineEventSeq() {
    std::lock_guard lock(g_eventMutex);
    return g_eventSeq;
}

// Returns when the count differs from seen or when the deadline passes, without saying which. Any
// engine event wakes it, so callers test their own condition again and loop until the deadline.
void WaitEngineEvent(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(g_eventMutex);
    g_eventCv.wait_until(lock, deadline, [&] { return g_eventSeq != seen; });
}

// ---- jobs -------------------------------------------------------------------------
void JobSet::Job::Cancel() {
    // Set before the lock is taken, so work that polls the flag can see it even while the mutex is
    // busy. If no onCancel is installed, the flag is the only signal the work gets.
    cancelled = true;
    // Under the lock, so that what onCancel refers to cannot go meanwhile.
    std::lock_guard lock(mutex);
    // Runs with the job's mutex held, so the callback must not lock that mutex itself.
    if (onCancel) onCancel();
}

// Runs work on a new thread and returns the job, through which the caller can cancel it. Threads
// that ended earlier are joined first; ReapFinished takes m_mutex itself, so that call has to come
// before the lock here.
std::shared_ptr<JobSet::Job> JobSet::Start(std::function<void(const std::shared_ptr<Job>&)> work) {
    ReapFinished();
    auto job = std::make_shared<Job>();
    std::lock_guard lock(m_mutex);
    // The lambda holds its own reference to the job, so the job outlives its removal from m_jobs
    // for as long as the thread runs.
    m_jobs.emplace_back(job, std::thread([job, work = std::move(work)] {
        // An exception leaving a thread's function would end the process, so standard exceptions
        // are logged here and the job still counts as finished.
        try {
            work(job);
        } catch (const std::exception& e) {
            Log()->error("[cef]: a worker ended with an error: {}", e.what());
        }
        // Set before the event goes out, so a waiter woken by it already finds the job finished.
        job->finished = true;
        NotifyEngineEvent();
    }));
    return job;
}

// Moves ended threads out under the lock and joins them after releasing it. Such a thread has at
// most its final event left to send, so the joins are short.
void JobSet::ReapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->first->finished) {
                done.push_back(std::move(it->second));
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : done) t.join();
}

// Takes the whole list in one swap, so the mutex is free while callbacks run and threads end. A
// job started after the swap is not covered by this call.
void JobSet::CancelAllAndJoin() {
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    // All jobs are cancelled before the first join, so they wind down side by side and the wait is
    // close to that of the slowest, not the sum.
    for (auto& j : jobs) j.first->Cancel();
    for (auto& j : jobs) j.second.join();
}

// The one job set of the process, built on first use; the language makes that first construction
// thread-safe.
JobSet& Jobs() {
    static JobSet jobs;
    return jobs;
}

// ---- limits of fetches and downloads ---------------------------------------------------
namespace {
// In field order: total milliseconds, low-speed bytes per second, low-speed seconds. Loads get
// 120000 ms, which is two minutes.
constexpr TransferLimits kLoadDefaults{120000, 1024, 60};
// 6 * 3600 * 1000 is 21600000 ms, or six hours; the u suffixes keep the product unsigned like the
// field.
constexpr TransferLimits kDownloadDefaults{6u * 3600u * 1000u, 1024, 60};
std::mutex g_limitsMutex;
TransferLimits g_loadLimits = kLoadDefaults;
TransferLimits g_downloadLimits = kDownloadDefaults;

// Zero and negative settings both mean "not set", and the sign test also keeps a negative number
// from turning into a huge unsigned limit.
uint32_t OrDefault(int value, uint32_t fallback) { return value > 0 ? static_cast<uint32_t>(value) : fallback; }
}  // namespace

// Falls back to the built-in defaults, not to the limits in force, so a second call with unset
// fields undoes the first. Both sets change under one lock.
void SetTransferLimits(const CefSettings& settings) {
    std::lock_guard l(g_limitsMutex);
    g_loadLimits = {OrDefault(settings.load_timeout_ms, kLoadDefaults.totalMs),
                    OrDefault(settings.load_low_speed_bytes_per_second, kLoadDefaults.lowSpeedBytes),
                    OrDefault(settings.load_low_speed_seconds, kLoadDefaults.lowSpeedSeconds)};
    g_downloadLimits = {OrDefault(settings.download_timeout_ms, kDownloadDefaults.totalMs),
                        OrDefault(settings.download_low_speed_bytes_per_second, kDownloadDefaults.lowSpeedBytes),
                        OrDefault(settings.download_low_speed_seconds, kDownloadDefaults.lowSpeedSeconds)};
}

// Returns a copy, so a transfer keeps the limits it began with even if the settings change while
// it runs.
TransferLimits LoadLimits() {
    std::lock_guard l(g_limitsMutex);
    return g_loadLimits;
}

TransferLimits DownloadLimits() {
    std::lock_guard l(g_limitsMutex);
    return g_downloadLimits;
}

// ---- errors of the HTTP kit ------------------------------------------------------------
int ErrorFromHttpKit(int error, const std::string& message) {
    // Messages are matched in lower case, so the search words below must be lower case too.
    const std::string m = Lower(message);
    auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
    switch (error) {
        case Ryeol::HTTPCLIENT_ERROR_INVALID_URL:
            return ERR_INVALID_URL;
        case Ryeol::HTTPCLIENT_ERROR_CONNECT:
            // A failed name look-up is reported as a connect error too, so the text is what tells
            // them apart.
            if (has("resolve")) return ERR_NAME_NOT_RESOLVED;
            if (has("refused") || has("couldn't connect") || has("could not connect")) return ERR_CONNECTION_REFUSED;
            return ERR_CONNECTION_FAILED;
        case Ryeol::HTTPCLIENT_ERROR_TLS:
            // Specific reasons come first because their messages usually contain "certificate" as
            // well. "certificate has expired" must give the date error before the general
            // certificate test below can claim it.
            if (has("expired") || has("not yet valid")) return ERR_CERT_DATE_INVALID;
            if (has("subject name") || has("does not match") || has("no alternative certificate")) {
                return ERR_CERT_COMMON_NAME_INVALID;
            }
            if (has("revoked")) return ERR_CERT_REVOKED;
            if (has("self-signed") || has("self signed") || has("issuer") || has("unable to get local") ||
                has("certificate verify") || has("unknown ca")) {
                return ERR_CERT_AUTHORITY_INVALID;
            }
            if (has("certificate")) return ERR_CERT_INVALID;
            return ERR_SSL_PROTOCOL_ERROR;
        case Ryeol::HTTPCLIENT_ERROR_TIMEOUT:
            return ERR_TIMED_OUT;
        case Ryeol::HTTPCLIENT_ERROR_CANCELLED:
            return ERR_ABORTED;
        case Ryeol::HTTPCLIENT_ERROR_TRANSFER:
            if (has("empty reply")) return ERR_EMPTY_RESPONSE;
            if (has("reset")) return ERR_CONNECTION_RESET;
            if (has("too long") || has("too large")) return ERR_RESPONSE_HEADERS_TOO_BIG;
            return ERR_INVALID_RESPONSE;
        default:
            return ERR_FAILED;
    }
}

// ---- script contexts -----------------------------------------------------------------
namespace {
std::atomic<int> g_nextContextId{1};
}

// The id comes from an atomic counter, so contexts made on different threads get different numbers
// without a lock.
V8ContextImpl::V8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : m_id(g_nextContextId++), m_browser(browser), m_frame(frame) {}

// Drops the installed functions and whatever they captured. The browser and frame references stay,
// so GetBrowser and GetFrame still answer on an invalid context.
void V8ContextImpl::Invalidate() {
    std::lock_guard lock(m_mutex);
    m_valid = false;
    m_queries.clear();
    m_cancels.clear();
}

void V8ContextImpl::InstallQuery(const std::string& name, PageQueryFunction fn) {
    std::lock_guard lock(m_mutex);
    // The check shares the lock with Invalidate, so a function installed late cannot slip into a
    // context that was just cleared. Installing an existing name replaces its function.
    if (m_valid) m_queries[name] = std::move(fn);
}

void V8ContextImpl::InstallCancel(const std::string& name, PageCancelFunction fn) {
    std::lock_guard lock(m_mutex);
    if (m_valid) m_cancels[name] = std::move(fn);
}

// Erases the name from both maps, since a query and a cancel function may share it; an unknown
// name does nothing.
void V8ContextImpl::RemoveFunction(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_queries.erase(name);
    m_cancels.erase(name);
}

// Returns a copy of the function, or an empty one when the name is unknown. The caller can thus
// run it without the lock, even if it is removed meanwhile, but has to test for empty first.
PageQueryFunction V8ContextImpl::FindQuery(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto it = m_queries.find(name);
    return it == m_queries.end() ? PageQueryFunction() : it->second;
}

PageCancelFunction V8ContextImpl::FindCancel(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto it = m_cancels.find(name);
    return it == m_cancels.end() ? PageCancelFunction() : it->second;
}

bool V8ContextImpl::IsValid() {
    std::lock_guard lock(m_mutex);
    return m_valid;
}
CefRefPtr<CefBrowser> V8ContextImpl::GetBrowser() { return m_browser; }
CefRefPtr<CefFrame> V8ContextImpl::GetFrame() { return m_frame; }
// Compares object identity, so a null argument gives false.
bool V8ContextImpl::IsSame(CefRefPtr<CefV8Context> that) { return that.get() == this; }
// True for a query or a cancel function. The name is converted to UTF-8 because both maps use
// std::string keys.
bool V8ContextImpl::HasFunction(const CefString& name) {
    std::lock_guard lock(m_mutex);
    const std::string n = name.ToString();
    return m_queries.count(n) || m_cancels.count(n);
}

}  // namespace cefimpl

using namespace cefimpl;

// ---- CefString ------------------------------------------------------------------------
std::string CefString::ToString() const { return ToUtf8(m_text); }
// Bad bytes turn into U+FFFD without notice; callers who need to know can test the text with
// IsValidUtf8 first.
void CefString::FromString(const std::string& utf8) { m_text = FromUtf8(utf8); }

// ---- script context statics: no script runs, so there is never a current one ----------
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return nullptr; }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return nullptr; }
bool CefV8Context::InContext() { return false; }

// ---- error names ----------------------------------------------------------------------
const char* CefGetErrorName(int code) {
    switch (code) {
// Each NAME becomes a case that returns the constant's own spelling, so name and code cannot drift
// apart. Two listed constants with equal values would not compile.
#define NAME(x) \
    case x:     \
        return #x;
        NAME(ERR_FAILED) NAME(ERR_ABORTED) NAME(ERR_INVALID_ARGUMENT) NAME(ERR_INVALID_HANDLE)
        NAME(ERR_FILE_NOT_FOUND) NAME(ERR_TIMED_OUT) NAME(ERR_FILE_TOO_BIG) NAME(ERR_UNEXPECTED)
        NAME(ERR_ACCESS_DENIED) NAME(ERR_NOT_IMPLEMENTED) NAME(ERR_INSUFFICIENT_RESOURCES) NAME(ERR_OUT_OF_MEMORY)
        NAME(ERR_CONNECTION_CLOSED) NAME(ERR_CONNECTION_RESET) NAME(ERR_CONNECTION_REFUSED)
        NAME(ERR_CONNECTION_ABORTED) NAME(ERR_CONNECTION_FAILED) NAME(ERR_NAME_NOT_RESOLVED)
        NAME(ERR_INTERNET_DISCONNECTED) NAME(ERR_SSL_PROTOCOL_ERROR) NAME(ERR_ADDRESS_INVALID)
        NAME(ERR_ADDRESS_UNREACHABLE) NAME(ERR_SSL_CLIENT_AUTH_CERT_NEEDED) NAME(ERR_TUNNEL_CONNECTION_FAILED)
        NAME(ERR_NO_SSL_VERSIONS_ENABLED) NAME(ERR_SSL_VERSION_OR_CIPHER_MISMATCH)
        NAME(ERR_SSL_RENEGOTIATION_REQUESTED) NAME(ERR_CONNECTION_TIMED_OUT) NAME(ERR_CERT_COMMON_NAME_INVALID)
        NAME(ERR_CERT_DATE_INVALID) NAME(ERR_CERT_AUTHORITY_INVALID) NAME(ERR_CERT_CONTAINS_ERRORS)
        NAME(ERR_CERT_NO_REVOCATION_MECHANISM) NAME(ERR_CERT_UNABLE_TO_CHECK_REVOCATION) NAME(ERR_CERT_REVOKED)
        NAME(ERR_CERT_INVALID) NAME(ERR_CERT_WEAK_SIGNATURE_ALGORITHM) NAME(ERR_CERT_NON_UNIQUE_NAME)
        NAME(ERR_CERT_WEAK_KEY) NAME(ERR_CERT_NAME_CONSTRAINT_VIOLATION) NAME(ERR_CERT_VALIDITY_TOO_LONG)
        NAME(ERR_CERT_END) NAME(ERR_INVALID_URL) NAME(ERR_DISALLOWED_URL_SCHEME) NAME(ERR_UNKNOWN_URL_SCHEME)
        NAME(ERR_TOO_MANY_REDIRECTS) NAME(ERR_UNSAFE_REDIRECT) NAME(ERR_UNSAFE_PORT) NAME(ERR_INVALID_RESPONSE)
        NAME(ERR_INVALID_CHUNKED_ENCODING) NAME(ERR_METHOD_NOT_SUPPORTED) NAME(ERR_UNEXPECTED_PROXY_AUTH)
        NAME(ERR_EMPTY_RESPONSE) NAME(ERR_RESPONSE_HEADERS_TOO_BIG) NAME(ERR_CACHE_MISS)
        NAME(ERR_INSECURE_RESPONSE)
#undef NAME
        default:
            // Callers get a printable string for any code; like the names above it is a literal
            // that needs no freeing.
            return "UNKNOWN";
    }
}

// ---- times ----------------------------------------------------------------------------
namespace {
// Microseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDeltaMicros = 11644473600LL * 1000000LL;

// Counts days from 1970-01-01 in the Gregorian calendar, negative before it. Years are taken to
// start in March, which puts the leap day last, and 400-year eras of 146097 days repeat exactly.
// For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down; yoe then
    // stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. For z = 0, doe is 135080, yoe 369, doy 306 and mp 10, which gives
// day 1, month 1 and, after the step back from March-based years, 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365; the last term keeps the final day of an era
    // in year 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

// Unix second 0 becomes 11644473600000000, the microseconds from 1601 to 1970.
CefBaseTime CefBaseTime::FromTimeT(int64_t unixSeconds) {
    CefBaseTime t;
    t.val = unixSeconds * 1000000LL + kEpochDeltaMicros;
    return t;
}

int64_t CefBaseTime::ToTimeT() const {
    int64_t micros = val - kEpochDeltaMicros;
    int64_t seconds = micros / 1000000LL;
    // Rounds down instead of towards zero: one microsecond before 1970 gives second -1, not 0.
    if (micros % 1000000LL < 0) --seconds;
    return seconds;
}

CefBaseTime CefBaseTime::Now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    CefBaseTime t;
    t.val = std::chrono::duration_cast<std::chrono::microseconds>(now).count() + kEpochDeltaMicros;
    return t;
}

// Checks the ranges before converting and leaves out untouched when it returns false. Second 60 is
// let through for leap seconds and counts as second 0 of the next minute.
bool CefTime::GetBaseTime(CefBaseTime& out) const {
    if (month < 1 || month > 12 || day_of_month < 1 || day_of_month > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60 || millisecond < 0 || millisecond > 999) {
        return false;
    }
    out.val = GetTimeT() * 1000000LL + millisecond * 1000LL + kEpochDeltaMicros;
    return true;
}

// Does no range check of its own and ignores milliseconds and day_of_week; GetBaseTime checks the
// fields before calling it.
int64_t CefTime::GetTimeT() const {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day_of_month)) * 86400LL +
           hour * 3600LL + minute * 60LL + second;
}

void CefTime::SetTimeT(int64_t unixSeconds) {
    int64_t days = unixSeconds / 86400;
    int64_t rest = unixSeconds % 86400;
    // Keeps the time of day positive before 1970. For -1, rest becomes 86399 and days -1, which is
    // 1969-12-31 23:59:59.
    if (rest < 0) { rest += 86400; --days; }
    CivilFromDays(days, year, month, day_of_month);
    // Adding 11, which is 4 + 7, keeps the sum positive for negative days. Day 0 gives 4, and day
    // -1 gives 10 % 7 = 3, a Wednesday.
    day_of_week = static_cast<int>(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday (4)
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>((rest / 60) % 60);
    second = static_cast<int>(rest % 60);
    millisecond = 0;
}

// ---- deletion on the UI thread ------------------------------------------------------------
void CefDeleteOnUIThread::DeleteLater(std::function<void()> deleter) {
    // Deletes at once on the UI thread and otherwise posts the work there. If posting fails, the
    // deleter runs on the calling thread, so the object is not leaked; it is passed without a move
    // to stay callable for that case.
    if (OnUiThread() || !PostUi(deleter)) deleter();
}
