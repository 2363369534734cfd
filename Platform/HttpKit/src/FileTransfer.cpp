/*
 * Runs one HTTP download at a time on the calling thread, with a curl easy handle driven through a
 * multi handle. Setters only record values in the Impl; Perform copies them into curl, loops until
 * the transfer ends and returns a Result. Body bytes go to the caller's write function, while the
 * progress function is asked both by curl and after each sleep whether to go on. The multi handle
 * is there for its wakeup call, which lets Wake cut a sleep short.
 */
#include "FileTransfer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace httpkit {

namespace {

// Longest sleep of the driving loop; Wake and curl's own timers end it earlier.
constexpr int kMaxPollMs = 1000;
// Bytes curl hands over per write call: fewer calls for large files.
constexpr long kReceiveBuffer = 256 * 1024;
// One redirect more than this ends the transfer with a code that FromCurl reports as Other.
constexpr long kMaxRedirects = 5;

// The once flag keeps two transfers created on different threads from running curl's global setup
// at the same time.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds curl's codes into the few cases a caller can act on. A failed send, a failed receive and
// an empty reply all become RecvError; codes not listed, TLS errors among them, become Other.
FileTransfer::Result FromCurl(CURLcode code) {
    switch (code) {
        case CURLE_OK: return FileTransfer::Result::Ok;
        case CURLE_ABORTED_BY_CALLBACK: return FileTransfer::Result::AbortedByCallback;
        case CURLE_OPERATION_TIMEDOUT: return FileTransfer::Result::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST: return FileTransfer::Result::CouldntResolveHost;
        case CURLE_COULDNT_CONNECT: return FileTransfer::Result::CouldntConnect;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING: return FileTransfer::Result::RecvError;
        case CURLE_PARTIAL_FILE: return FileTransfer::Result::PartialFile;
        // curl gives this code when a resume was asked for and the server does not honour the
        // range.
        case CURLE_RANGE_ERROR: return FileTransfer::Result::RangeIgnored;
        case CURLE_WRITE_ERROR: return FileTransfer::Result::WriteError;
        default: return FileTransfer::Result::Other;
    }
}

}  // namespace

struct FileTransfer::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string url;
    int64_t resumeFrom = 0;
    long lowSpeedBytes = 0;
    long lowSpeedSeconds = 0;
    WriteFunction write;
    ProgressFunction progress;
    // curl writes here during the transfer through the pointer set in Apply, so the buffer has to
    // live as long as the easy handle uses it.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string errorText;
    long status = 0;
    int64_t total = 0;
    int64_t now = 0;

    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const size_t n = size * count;
        // Without a write function the body is discarded, yet reported as taken so that the
        // transfer goes on.
        if (!impl->write) return n;
        // Any count other than n makes curl stop with CURLE_WRITE_ERROR, which the caller sees as
        // WriteError.
        return impl->write(data, n);
    }

    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
        auto* impl = static_cast<Impl*>(self);
        impl->total = dltotal;
        impl->now = dlnow;
        // A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
        return impl->Pulse() ? 0 : 1;
    }

    // True means go on, as does having no progress function. Between curl's own reports it passes
    // the last known numbers again.
    bool Pulse() { return !progress || progress(total, now); }

    // Sets every option anew for each Perform, so a changed setter value takes effect on the next
    // run and the options are back after curl_easy_reset.
    void Apply() {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Keeps curl from using signals for its time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* ca = std::getenv("JOV_HTTP_CA_FILE"); ca != nullptr && *ca != 0)
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // curl calls the progress function only when this is switched off.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
        // The transfer times out when it stays below this many bytes a second for the number of
        // seconds set next; zero seconds switches the check off.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytes);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    }
};

// A handle that cannot be created stays null and does not throw here; Perform reports it.
FileTransfer::FileTransfer() : m_impl(std::make_unique<Impl>()) {
    GlobalInit();
    m_impl->easy = curl_easy_init();
    m_impl->multi = curl_multi_init();
}

FileTransfer::~FileTransfer() {
    if (m_impl->multi != nullptr) curl_multi_cleanup(m_impl->multi);
    if (m_impl->easy != nullptr) curl_easy_cleanup(m_impl->easy);
}

// Drops the settings but keeps both handles, so open connections can be reused. The outcome of the
// last run stays until Perform clears it.
void FileTransfer::Reset() {
    if (m_impl->easy != nullptr) curl_easy_reset(m_impl->easy);
    m_impl->url.clear();
    m_impl->resumeFrom = 0;
    m_impl->lowSpeedBytes = 0;
    m_impl->lowSpeedSeconds = 0;
    m_impl->write = nullptr;
    m_impl->progress = nullptr;
}

void FileTransfer::SetUrl(const std::string& url) { m_impl->url = url; }
// A negative offset counts as 0, a download from the start.
void FileTransfer::SetResumeFrom(int64_t offset) { m_impl->resumeFrom = offset < 0 ? 0 : offset; }
void FileTransfer::SetLowSpeedLimit(long bytesPerSecond, long seconds) {
    m_impl->lowSpeedBytes = bytesPerSecond;
    m_impl->lowSpeedSeconds = seconds;
}
void FileTransfer::SetWriteFunction(WriteFunction write) { m_impl->write = std::move(write); }
void FileTransfer::SetProgressFunction(ProgressFunction progress) { m_impl->progress = std::move(progress); }

// Blocks until the transfer ends. Ok means that curl finished the exchange, not that the server
// agreed: a 404 with a complete body is also Ok, so callers must look at ResponseCode too.
FileTransfer::Result FileTransfer::Perform() {
    Impl& d = *m_impl;
    d.errorBuffer[0] = 0;
    d.errorText.clear();
    d.status = 0;
    d.total = 0;
    d.now = 0;
    if (d.easy == nullptr || d.multi == nullptr) {
        d.errorText = "curl handles could not be created";
        return Result::Other;
    }
    d.Apply();
    if (curl_multi_add_handle(d.multi, d.easy) != CURLM_OK) {
        d.errorText = "curl_multi_add_handle failed";
        return Result::Other;
    }
    // Stays Other when the loop ends on a multi error or without a completion message.
    Result result = Result::Other;
    bool done = false;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(d.multi, &running);
        if (mc != CURLM_OK) {
            d.errorText = curl_multi_strerror(mc);
            break;
        }
        int queued = 0;
        // Read before the running count is tested: the curl_multi_perform call that brings the
        // count to 0 is also the one that queues the completion message.
        while (CURLMsg* msg = curl_multi_info_read(d.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == d.easy) {
                result = FromCurl(msg->data.result);
                if (msg->data.result != CURLE_OK)
                    d.errorText = d.errorBuffer[0] != 0 ? d.errorBuffer : curl_easy_strerror(msg->data.result);
                done = true;
            }
        }
        if (done || running == 0) break;
        int ready = 0;
        mc = curl_multi_poll(d.multi, nullptr, 0, kMaxPollMs, &ready);
        if (mc != CURLM_OK) {
            d.errorText = curl_multi_strerror(mc);
            break;
        }
        // Woken, or a quiet second: the caller's flags are looked at now,
        // not only when data moves.
        if (!d.Pulse()) {
            result = Result::AbortedByCallback;
            d.errorText = "aborted by the progress function";
            break;
        }
    }
    long status = 0;
    curl_easy_getinfo(d.easy, CURLINFO_RESPONSE_CODE, &status);
    d.status = status;
    // Detached on every way out of the loop, so that the next Perform can add the handle again.
    curl_multi_remove_handle(d.multi, d.easy);
    return result;
}

// During Perform the stored status is still 0, so a callback gets its answer straight from curl.
// The stored value serves when curl has none to give.
long FileTransfer::ResponseCode() const {
    long status = 0;
    if (m_impl->easy != nullptr) curl_easy_getinfo(m_impl->easy, CURLINFO_RESPONSE_CODE, &status);
    return status != 0 ? status : m_impl->status;
}

std::string FileTransfer::ErrorText() const { return m_impl->errorText; }

const char* FileTransfer::ResultName(Result result) {
    switch (result) {
        case Result::Ok: return "ok";
        case Result::AbortedByCallback: return "aborted by callback";
        case Result::TimedOut: return "timed out";
        case Result::CouldntResolveHost: return "host not resolved";
        case Result::CouldntConnect: return "could not connect";
        case Result::RecvError: return "receive error";
        case Result::PartialFile: return "body cut short";
        case Result::RangeIgnored: return "range ignored";
        case Result::WriteError: return "write error";
        case Result::Other: return "other error";
    }
    return "?";
}

// Meant for other threads, which curl allows for this call. It just ends the sleep; the transfer
// stops only if the progress function then returns false. The object must outlive the call.
void FileTransfer::Wake() {
    if (m_impl->multi != nullptr) curl_multi_wakeup(m_impl->multi);
}

}  // namespace httpkit
