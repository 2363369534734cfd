/*
 * Performs one HTTP exchange on the caller's thread and hands out the reply piece by piece.
 * Nothing moves between calls: WaitForHeaders, Proceed and Read each run Drive until their own
 * condition holds, and curl's callbacks fill the headers and a bounded body window meanwhile. A
 * full window pauses receiving until Read has emptied it, and a spent budget pauses a paced upload
 * until Proceed adds more. Errors are recorded by Fail and thrown later from the calling method.
 * Cancel may come from another thread, which sets a flag and wakes the sleeping loop through
 * CancelState.
 */
#include "Transfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

#include "wininet.h"

namespace Ryeol::detail {

namespace {

// Body bytes held for the reader before the transfer is paused.
constexpr size_t kWindow = 64 * 1024;
// Header bytes accepted per exchange (redirects included); more is refused
// so that a hostile server cannot make the kit grow without bound.
constexpr size_t kMaxHeaderBytes = 256 * 1024;
// Going past this ends in a curl code that ErrorOf does not list, so it is reported as a transfer
// error.
constexpr long kMaxRedirects = 10;
// Longest single sleep of the driving loop; cancels and curl's own timers
// wake it earlier.
constexpr int kMaxPollMs = 1000;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback never goes through a proxy; the user's own exceptions are kept.
const std::string& NoProxyList() {
    static const std::string list = [] {
        std::string value = "localhost,127.0.0.1,::1";
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            const char* env = std::getenv(name);
            if (env != nullptr && *env != 0) {
                value += ',';
                value += env;
                break;
            }
        }
        return value;
    }();
    return list;
}

// Returns a view into the caller's text, so the result must not outlive it. Line ends are cut at
// the back only.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// A write error has no case of its own and falls to the default, which is why FailFromCurl looks
// for a cancel or oversized headers before it asks here.
HttpClientError ErrorOf(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HTTPCLIENT_ERROR_INVALID_URL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HTTPCLIENT_ERROR_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return HTTPCLIENT_ERROR_TIMEOUT;
        case CURLE_ABORTED_BY_CALLBACK:
            return HTTPCLIENT_ERROR_CANCELLED;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return HTTPCLIENT_ERROR_TLS;
        default:
            return HTTPCLIENT_ERROR_TRANSFER;
    }
}

}  // namespace

// ---- CancelState ----------------------------------------------------------

void CancelState::Cancel() {
    // Set before the list is walked. A transfer already listed is woken; one that registers later
    // finds the flag in Start. Holding the lock during the walk makes a destructor wait in
    // Unregister, so no listed transfer disappears before its Wake.
    m_cancelled = true;
    std::lock_guard lock(m_mutex);
    for (Transfer* transfer : m_active) transfer->Wake();
}

// The list holds plain pointers and owns nothing; the Transfer destructor takes its entry out.
void CancelState::Register(Transfer* transfer) {
    std::lock_guard lock(m_mutex);
    m_active.push_back(transfer);
}

void CancelState::Unregister(Transfer* transfer) {
    std::lock_guard lock(m_mutex);
    m_active.erase(std::remove(m_active.begin(), m_active.end(), transfer), m_active.end());
}

// ---- Transfer -------------------------------------------------------------

Transfer::Transfer(std::shared_ptr<CancelState> cancel, TransferSetup setup)
    : m_cancel(std::move(cancel)), m_setup(std::move(setup)) {}

Transfer::~Transfer() {
    // Out of the cancel list first, so that no Wake() can reach the handles
    // while they go away.
    if (m_started) m_cancel->Unregister(this);
    // The easy handle leaves the multi handle before either is destroyed. The header list goes
    // last because curl does not copy it and the easy handle points to it until then.
    if (m_attached) curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy != nullptr) curl_easy_cleanup(m_easy);
    if (m_multi != nullptr) curl_multi_cleanup(m_multi);
    if (m_headerList != nullptr) curl_slist_free_all(m_headerList);
}

// Runs on the cancelling thread. curl_multi_wakeup is the multi call that curl permits while
// another thread is inside the poll.
void Transfer::Wake() {
    if (m_multi != nullptr) curl_multi_wakeup(m_multi);
}

// Runs once, from the first WaitForHeaders or Proceed. It prepares the handles and attaches them,
// but sends nothing yet; that begins in Drive.
void Transfer::Start() {
    GlobalInit();
    m_easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (m_easy == nullptr || multi == nullptr) {
        // The multi handle is not yet in its member, so it is freed here; the easy handle is left
        // to the destructor.
        if (multi != nullptr) curl_multi_cleanup(multi);
        throw httpclientexception(HTTPCLIENT_ERROR_TRANSFER, "cannot set up the transfer");
    }
    // Registering (under the cancel lock) publishes the multi handle to the
    // threads that may call Wake().
    m_started = true;
    m_multi = multi;
    m_cancel->Register(this);

    for (const std::string& line : m_setup.headerLines) {
        // On failure the old list is still intact, so the member is overwritten only after the
        // null test and the destructor can free what was built.
        curl_slist* next = curl_slist_append(m_headerList, line.c_str());
        if (next == nullptr) throw httpclientexception(HTTPCLIENT_ERROR_TRANSFER, "cannot set up the headers");
        m_headerList = next;
    }

    const bool follow = (m_setup.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    const bool secure = m_setup.url.size() >= 8 && EqualsNoCase(std::string_view(m_setup.url).substr(0, 8), "https://");
    const bool allowDowngrade = (m_setup.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) != 0;

    CURLcode rc = CURLE_OK;
    // The first option that fails is remembered and the rest are skipped, so one test after the
    // last option covers the whole setup.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(m_easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, m_errorBuffer);
    set(CURLOPT_URL, m_setup.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, (secure && !allowDowngrade) ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The caller's CA file comes first, then the environment variable, then curl's default. curl
    // copies string options, so this local may go out of scope.
    std::string caFile = m_setup.caFile;
    if (caFile.empty()) {
        const char* env = std::getenv("JOV_HTTP_CA_FILE");
        if (env != nullptr) caFile = env;
    }
    if (!caFile.empty()) set(CURLOPT_CAINFO, caFile.c_str());
    set(CURLOPT_NOPROXY, NoProxyList().c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_setup.connectMs));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(m_setup.totalMs));
    if (!m_setup.userAgent.empty()) set(CURLOPT_USERAGENT, m_setup.userAgent.c_str());
    set(CURLOPT_HTTPHEADER, m_headerList);
    set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    // The body is pulled through OnUpload instead of being handed over whole, which is what makes
    // pacing and pausing possible. Its size is announced up front.
    if (m_setup.post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_setup.body.size()));
        set(CURLOPT_READFUNCTION, &Transfer::OnUpload);
        set(CURLOPT_READDATA, this);
        // A 307/308 redirect sends the body again from its start.
        set(CURLOPT_SEEKFUNCTION, +[](void* self, curl_off_t offset, int origin) -> int {
            auto* transfer = static_cast<Transfer*>(self);
            if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
            // Rewinding also lifts the budget to its maximum, so the second sending does not wait
            // for further Proceed calls.
            transfer->m_sent = 0;
            transfer->m_budget = std::numeric_limits<ULONGLONG>::max();
            return CURL_SEEKFUNC_OK;
        });
        set(CURLOPT_SEEKDATA, this);
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (rc != CURLE_OK) {
        throw httpclientexception(ErrorOf(rc), std::string("cannot set up the transfer: ") + curl_easy_strerror(rc));
    }
    // Checked after Register: a Cancel that came before it found no transfer to wake, and would
    // otherwise go unnoticed until the loop starts.
    if (m_cancel->IsCancelled()) {
        Fail(HTTPCLIENT_ERROR_CANCELLED, "the request was cancelled");
        ThrowFailure();
    }
    CURLMcode mc = curl_multi_add_handle(m_multi, m_easy);
    if (mc != CURLM_OK) throw httpclientexception(HTTPCLIENT_ERROR_TRANSFER, curl_multi_strerror(mc));
    m_attached = true;
}

// Runs the exchange until ready() holds or it is finished. It records failures instead of
// throwing, so callers must look at the flags afterwards. The predicate is tested again after curl
// has run, to avoid sleeping when the awaited data is already there.
template <class Ready>
void Transfer::Drive(Ready ready) {
    // Starts the silence clock afresh, so that time the caller spent between two calls is not held
    // against the server.
    m_lastActivity = Clock::now();
    while (!ready() && !m_finished) {
        if (m_cancel->IsCancelled()) {
            Fail(HTTPCLIENT_ERROR_CANCELLED, "the request was cancelled");
            return;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            Fail(HTTPCLIENT_ERROR_TRANSFER, curl_multi_strerror(mc));
            return;
        }
        CollectDone();
        // Back to the loop head without sleeping; a cancel is turned into a failure there.
        if (ready() || m_finished || m_cancel->IsCancelled()) continue;

        int waitMs = kMaxPollMs;
        // Zero means no limit. The sleep is cut to what is left: with a limit of 30000 ms and
        // 29400 ms of silence it lasts at most 600 ms. Headers, body and uploaded bytes count as
        // activity.
        if (m_setup.receiveMs != 0) {
            auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastActivity);
            if (silent.count() >= static_cast<long long>(m_setup.receiveMs)) {
                Fail(HTTPCLIENT_ERROR_TIMEOUT, "the server did not answer in time");
                return;
            }
            waitMs = std::min<long long>(waitMs, m_setup.receiveMs - silent.count());
        }
        long curlMs = -1;
        curl_multi_timeout(m_multi, &curlMs);
        // curl reports -1 when it has no timer; without this test the minimum would pick that
        // negative value.
        if (curlMs >= 0) waitMs = std::min<long>(waitMs, curlMs);
        const Clock::time_point before = Clock::now();
        mc = curl_multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
        if (mc != CURLM_OK) {
            Fail(HTTPCLIENT_ERROR_TRANSFER, curl_multi_strerror(mc));
            return;
        }
        // Only the time spent in the poll is charged, not the time taken by callbacks or by the
        // reader.
        CheckSpeed(Clock::now() - before);
        if (m_failed) return;
    }
}

// Measures the body's speed over windows of waiting time. The sums are kept in members, so a
// window can stretch over several Drive calls.
void Transfer::CheckSpeed(Clock::duration waited) {
    // Before the body the receive time-out covers a server that thinks; a
    // paused transfer waits for our reader, not for the server.
    if (m_setup.lowSpeedBytes == 0 || m_setup.lowSpeedWindowMs == 0 || !m_headersFinal || m_receivePaused ||
        m_uploadPaused) {
        // Starting over means that a pause or the wait for headers does not count towards the next
        // window.
        m_speedBytes = 0;
        m_speedWaited = Clock::duration::zero();
        return;
    }
    m_speedWaited += waited;
    const auto window = std::chrono::milliseconds(m_setup.lowSpeedWindowMs);
    if (m_speedWaited < window) return;
    const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_speedWaited).count();
    // Multiplied out to avoid a rounding division. With a limit of 1000 bytes a second and 5000 ms
    // waited, 4000 bytes give 4,000,000 against 5,000,000 and fail, while 5000 bytes pass.
    if (m_speedBytes * 1000 < static_cast<uint64_t>(m_setup.lowSpeedBytes) * static_cast<uint64_t>(waitedMs)) {
        Fail(HTTPCLIENT_ERROR_TIMEOUT, "the server sends too slowly: " + std::to_string(m_speedBytes) + " bytes in " +
                                           std::to_string(waitedMs) + " ms, under " +
                                           std::to_string(m_setup.lowSpeedBytes) + " bytes a second");
        return;
    }
    // This window was fast enough; the next one gets no credit for it.
    m_speedBytes = 0;
    m_speedWaited = Clock::duration::zero();
}

void Transfer::CollectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != m_easy) continue;
        // Copied out first, because FailFromCurl may detach the handle and the message does not
        // survive that.
        CURLcode result = msg->data.result;
        if (result == CURLE_OK) {
            m_finished = true;
            // Covers replies that OnHeader held back, such as a 3xx with a Location at which curl
            // stopped. With no status seen the flag stays off, and the waiting caller reports that
            // no reply came.
            if (m_status != 0) m_headersFinal = true;
        } else {
            FailFromCurl(result);
        }
    }
}

// The first failure wins; later ones are ignored. Not for use inside curl's callbacks, where a
// handle cannot be detached: those set flags or return an abort value, and the failure is recorded
// once curl has returned.
void Transfer::Fail(HttpClientError error, const std::string& message) {
    if (m_failed) return;
    m_failed = true;
    m_finished = true;
    m_error = error;
    m_message = message;
    // Detaching ends the exchange and drops its connection.
    if (m_attached) {
        curl_multi_remove_handle(m_multi, m_easy);
        m_attached = false;
    }
}

void Transfer::FailFromCurl(CURLcode code) {
    // Asked first because a cancel reaches us in several forms. OnBody stops curl by returning 0,
    // for instance, which arrives as a write error.
    if (m_cancel->IsCancelled()) {
        Fail(HTTPCLIENT_ERROR_CANCELLED, "the request was cancelled");
    } else if (m_headersTooLong || (code == CURLE_OUT_OF_MEMORY && !m_headersFinal)) {
        // Ours is the bound on all header bytes; curl refuses a single
        // header line past its own bound with an "out of memory" code.
        Fail(HTTPCLIENT_ERROR_TRANSFER, "the reply's headers are too large");
    } else {
        // curl's buffer usually has the more exact text; the general one stands in when it is
        // empty.
        std::string text = m_errorBuffer[0] != 0 ? std::string(m_errorBuffer) : curl_easy_strerror(code);
        Fail(ErrorOf(code), text);
    }
}

void Transfer::ThrowFailure() const { throw httpclientexception(m_error, m_message); }

// Unpauses both directions. curl may call OnBody or OnUpload before this returns, and they may
// pause again, so callers clear their paused flag before the call and not after it.
void Transfer::Resume() {
    CURLcode rc = curl_easy_pause(m_easy, CURLPAUSE_CONT);
    if (rc != CURLE_OK) FailFromCurl(rc);
}

void Transfer::WaitForHeaders() {
    if (!m_started) Start();
    Drive([this] { return m_headersFinal; });
    // Tested before the failure: a reply whose headers are complete is handed over, and a later
    // error in its body comes out of Read.
    if (m_headersFinal) return;
    if (m_failed) ThrowFailure();
    throw httpclientexception(HTTPCLIENT_ERROR_TRANSFER, "the server sent no reply");
}

// Lets the given number of further body bytes go out; 0 releases the rest. True means that the
// reply's headers are in, false that the budget is spent and the upload waits for another call.
// The budget counts for a paced setup only.
bool Transfer::Proceed(DWORD bytes) {
    if (m_failed) ThrowFailure();
    if (m_headersFinal) return true;
    const ULONGLONG most = std::numeric_limits<ULONGLONG>::max();
    // Adds without wrapping: a budget of 100 and 50 more bytes make 150, while a sum past the
    // maximum stays at the maximum, which stands for no limit.
    m_budget = (bytes == 0 || m_budget > most - bytes) ? most : m_budget + bytes;
    if (!m_started) {
        Start();
    } else if (m_uploadPaused) {
        m_uploadPaused = false;
        Resume();
    }
    Drive([this] { return m_headersFinal || m_uploadPaused; });
    if (m_headersFinal) return true;
    if (m_failed) ThrowFailure();
    if (m_finished) throw httpclientexception(HTTPCLIENT_ERROR_TRANSFER, "the server sent no reply");
    return false;
}

// Blocks until the buffer is full or the body has ended, so a count below size marks the end. When
// the failure is already known, even bytes copied by this call are given up in favour of the
// exception.
DWORD Transfer::Read(BYTE* buffer, DWORD size) {
    if (buffer == nullptr && size != 0) {
        throw httpclientexception(HTTPCLIENT_ERROR_INVALID_ARGUMENT, "no buffer given");
    }
    DWORD filled = 0;
    while (filled < size) {
        size_t available = m_window.size() - m_windowPos;
        if (available != 0) {
            size_t n = std::min<size_t>(available, size - filled);
            std::memcpy(buffer + filled, m_window.data() + m_windowPos, n);
            m_windowPos += n;
            filled += static_cast<DWORD>(n);
            // An empty window lets OnBody accept the next chunk whatever its size.
            if (m_windowPos == m_window.size()) {
                m_window.clear();
                m_windowPos = 0;
            }
            continue;
        }
        if (m_finished) {
            // The read that reaches a failure reports it, bytes in hand or
            // not: a reply cut short must never read as a whole one.
            if (m_failed) ThrowFailure();
            break;
        }
        // Reached with an empty window only. Resuming may deliver the held chunk at once, hence
        // the new look at the window before driving.
        if (m_receivePaused) {
            m_receivePaused = false;
            Resume();
            continue;
        }
        Drive([this] { return m_windowPos < m_window.size(); });
    }
    // This read took the last bytes of a transfer known to have failed.
    if (m_failed && m_windowPos == m_window.size()) ThrowFailure();
    return filled;
}

// ---- curl callbacks (on the driving thread) ---------------------------------

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    t->m_lastActivity = Clock::now();
    // Counted over the whole exchange and not cleared at a new status line, so a chain of
    // redirects shares one bound.
    t->m_headerBytes += n;
    if (t->m_headerBytes > kMaxHeaderBytes) {
        t->m_headersTooLong = true;
        // Taking fewer bytes than offered makes curl stop; the flag set above lets FailFromCurl
        // name the cause.
        return 0;
    }
    std::string_view line(data, n);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // A new reply (after 1xx or a redirect): only the last one counts.
        t->m_headers.clear();
        t->m_statusText.clear();
        t->m_status = 0;
        size_t pos = line.find(' ');
        if (pos != std::string_view::npos) {
            // "HTTP/1.1 404 Not Found" leaves "404 Not Found", which gives status 404 and the text
            // "Not Found". A status line without a reason phrase leaves the text empty.
            std::string_view rest = Trim(line.substr(pos + 1));
            DWORD status = 0;
            size_t digits = 0;
            while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
                status = status * 10 + static_cast<DWORD>(rest[digits] - '0');
                ++digits;
            }
            t->m_status = status;
            t->m_statusText = std::string(Trim(rest.substr(digits)));
        }
        return n;
    }
    std::string_view content = Trim(line);
    if (content.empty()) {
        // End of one reply's headers. A 1xx or a redirect that curl follows
        // is not the reply the caller waits for.
        const bool follow = (t->m_setup.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
        bool redirect = false;
        // A 3xx without a Location is a final reply, since there is nowhere to go, and so is a
        // 304.
        if (follow && t->m_status >= 300 && t->m_status < 400 && t->m_status != 304) {
            for (const auto& header : t->m_headers) {
                if (EqualsNoCase(header.first, "Location")) redirect = true;
            }
        }
        // An interim 1xx and an unreadable status of 0 both stay below 200 and keep the caller
        // waiting.
        if (t->m_status >= 200 && !redirect) t->m_headersFinal = true;
        return n;
    }
    // A line that begins with a blank continues the header before it: "X: a" followed by an
    // indented "b" becomes "a b". The untrimmed line is tested because trimming removed that
    // blank.
    if ((line[0] == ' ' || line[0] == '\t') && !t->m_headers.empty()) {
        t->m_headers.back().second += ' ';
        t->m_headers.back().second += content;
        return n;
    }
    // Split at the first colon, so "Host: a:80" keeps "a:80" as its value. Lines without a colon
    // are skipped, and repeated names stay separate entries in order of arrival.
    size_t colon = content.find(':');
    if (colon == std::string_view::npos) return n;
    t->m_headers.emplace_back(std::string(Trim(content.substr(0, colon))), std::string(Trim(content.substr(colon + 1))));
    return n;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->m_cancel->IsCancelled()) return 0;  // ends the transfer
    t->m_lastActivity = Clock::now();
    // curl does not pass on the body of a redirect it follows, so body bytes belong to the final
    // reply.
    t->m_headersFinal = true;
    const size_t unread = t->m_window.size() - t->m_windowPos;
    // With 60000 bytes unread, a chunk of 16384 would make 76384, over the 65536 allowed, and
    // receiving pauses. An empty window takes any chunk; otherwise one larger than the window
    // could never get in.
    if (unread != 0 && unread + n > kWindow) {
        t->m_receivePaused = true;
        // curl keeps the chunk and offers it again after Resume, so nothing of it may be stored or
        // counted before this point.
        return CURL_WRITEFUNC_PAUSE;
    }
    if (t->m_windowPos != 0) {
        // Drops what Read has already copied, so the string does not grow with the length of the
        // body.
        t->m_window.erase(0, t->m_windowPos);
        t->m_windowPos = 0;
    }
    t->m_window.append(data, n);
    t->m_speedBytes += n;
    return n;
}

size_t Transfer::OnUpload(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t room = size * count;
    const ULONGLONG remaining = t->m_setup.body.size() - t->m_sent;
    // Returning 0 tells curl that the body is complete, so a spent budget must use the pause code
    // below instead.
    if (remaining == 0) return 0;
    ULONGLONG n = std::min<ULONGLONG>(room, remaining);
    if (t->m_setup.paced) {
        if (t->m_budget == 0) {
            t->m_uploadPaused = true;
            return CURL_READFUNC_PAUSE;
        }
        // With room for 65536, 10000 bytes remaining and a budget of 4096, this call sends 4096
        // and the next one pauses.
        n = std::min(n, t->m_budget);
        t->m_budget -= n;
    }
    std::memcpy(data, t->m_setup.body.data() + t->m_sent, static_cast<size_t>(n));
    t->m_sent += n;
    t->m_lastActivity = Clock::now();
    return static_cast<size_t>(n);
}

// A non-zero result makes curl abort, which catches a cancel that arrives while curl itself is
// running and not asleep in the poll.
int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->m_cancel->IsCancelled() ? 1 : 0;
}

}  // namespace Ryeol::detail
