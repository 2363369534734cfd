// One HTTP exchange over libcurl, driven by the thread that waits for it.
//
// Each transfer has its own multi handle: the waiting thread runs curl and
// sleeps in curl_multi_poll, which Cancel() (any thread) interrupts through
// curl_multi_wakeup, so a cancelled request stops at once even when the
// server says nothing. The body is handed over through a small window: when
// the reader is behind, the transfer is paused rather than buffered, so a
// reply of any length costs bounded memory.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NoCase.h"
#include "WinDef.h"
#include "httpclientexception.h"

namespace Ryeol::detail {

class Transfer;

using jov::text::EqualsNoCase;

// The cancel flag of one client, shared with its transfers.
class CancelState {
public:
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }
    void Register(Transfer* transfer);
    void Unregister(Transfer* transfer);

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::vector<Transfer*> m_active;  // guarded by m_mutex
};

struct TransferSetup {
    std::string url;  // validated, with the query already in place
    bool post = false;
    std::string body;
    bool paced = false;  // the body goes out only as far as Proceed allows
    std::vector<std::string> headerLines;
    DWORD flags = 0;
    DWORD connectMs = 0;
    DWORD receiveMs = 0;
    DWORD totalMs = 0;
    DWORD lowSpeedBytes = 0;  // per second; 0: no low-speed limit
    DWORD lowSpeedWindowMs = 0;
    std::string caFile;
    std::string userAgent;
};

class Transfer {
public:
    Transfer(std::shared_ptr<CancelState> cancel, TransferSetup setup);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Waits for the final reply's headers. Throws on failure.
    void WaitForHeaders();
    // Lets `bytes` more of a paced body go out (0: all of it); true once the
    // reply's headers are in. Throws on failure.
    bool Proceed(DWORD bytes);
    DWORD Read(BYTE* buffer, DWORD size);

    // Interrupts the waiting thread (called with the cancel state's lock held).
    void Wake();

    DWORD Status() const { return m_status; }
    const std::string& StatusText() const { return m_statusText; }
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return m_headers; }
    ULONGLONG BodySize() const { return m_setup.body.size(); }
    ULONGLONG BodySent() const { return m_sent; }
    bool HeadersReady() const { return m_headersFinal; }
    bool Failed() const { return m_failed; }

private:
    using Clock = std::chrono::steady_clock;

    void Start();
    template <class Ready>
    void Drive(Ready ready);
    void CollectDone();
    void Fail(HttpClientError error, const std::string& message);
    void FailFromCurl(CURLcode code);
    [[noreturn]] void ThrowFailure() const;
    void Resume();

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnUpload(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::shared_ptr<CancelState> m_cancel;
    TransferSetup m_setup;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    curl_slist* m_headerList = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    bool m_started = false;
    bool m_attached = false;

    // Reply state; written by curl's callbacks on the driving thread.
    DWORD m_status = 0;
    std::string m_statusText;
    std::vector<std::pair<std::string, std::string>> m_headers;
    size_t m_headerBytes = 0;
    bool m_headersTooLong = false;
    bool m_headersFinal = false;
    std::string m_window;  // body bytes not yet read
    size_t m_windowPos = 0;
    bool m_receivePaused = false;

    // Upload state.
    ULONGLONG m_sent = 0;
    ULONGLONG m_budget = 0;
    bool m_uploadPaused = false;

    bool m_finished = false;
    bool m_failed = false;
    HttpClientError m_error = HTTPCLIENT_ERROR_NONE;
    std::string m_message;
    Clock::time_point m_lastActivity;

    // The low-speed check: body bytes and the time spent waiting for the
    // server since the window began (time outside Drive does not count).
    void CheckSpeed(Clock::duration waited);
    uint64_t m_speedBytes = 0;
    Clock::duration m_speedWaited{};
};

}  // namespace Ryeol::detail
