// The URL-request calls of the Windows internet API (see wininet.h) over the
// kit's client core.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CHttpClientCore.h"
#include "CHttpResponseCore.h"
#include "CHttpTool.h"
#include "NoCase.h"
#include "WinBase.h"
#include "httpclientexception.h"
#include "wininet.h"

namespace {

// Both timeouts of a new session start at 60 seconds. InternetSetOptionW can change them, but only
// for requests opened afterwards, because InternetOpenUrlW copies the values into each client.
constexpr DWORD kDefaultTimeoutMs = 60000;

// A null pointer gives an empty string, so optional arguments can be passed straight in.
std::string Utf8(LPCWSTR text) { return text ? Ryeol::detail::WideToUtf8(text) : std::string(); }

// Failures without a case of their own are reported as an aborted connection, so a caught
// exception always leaves an error code.
DWORD ErrorOf(const Ryeol::httpclientexception& e) {
    switch (e.LastError()) {
        case Ryeol::HTTPCLIENT_ERROR_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
        case Ryeol::HTTPCLIENT_ERROR_TLS: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case Ryeol::HTTPCLIENT_ERROR_TIMEOUT: return ERROR_INTERNET_TIMEOUT;
        case Ryeol::HTTPCLIENT_ERROR_CANCELLED: return ERROR_INTERNET_OPERATION_CANCELLED;
        case Ryeol::HTTPCLIENT_ERROR_INVALID_URL: return ERROR_INTERNET_INVALID_URL;
        case Ryeol::HTTPCLIENT_ERROR_INVALID_ARGUMENT: return ERROR_INVALID_PARAMETER;
        default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// The handle table owns a request, each call working on it holds a further reference, and the
// session knows it only weakly. InternetOpenUrlW fills `response` before it registers the handle,
// so code that found the request through the table may use `response` without testing it.
struct Request {
    Ryeol::CHttpClientCore client;
    std::optional<Ryeol::CHttpResponseCore> response;
    std::mutex readMutex;  // one read at a time on a handle
};

// `agent` is written once, before the session is registered, and needs no lock. The timeouts are
// atomic because InternetSetOptionW may change them while another thread opens a request.
struct Session {
    std::string agent;
    std::atomic<DWORD> connectMs{kDefaultTimeoutMs};
    std::atomic<DWORD> receiveMs{kDefaultTimeoutMs};
    std::mutex mutex;
    bool closed = false;                          // guarded by mutex
    std::vector<std::weak_ptr<Request>> requests;  // guarded by mutex
};

// The handle table: ids count up and are never reused.
struct Table {
    // Guards the counter and both maps. It is never held together with a session's mutex, so the
    // two have no lock order to respect.
    std::mutex mutex;
    // Sessions and requests draw from one counter, so an id is in one map at most, and a null
    // handle matches nothing.
    uintptr_t next = 0x1000;
    std::map<uintptr_t, std::shared_ptr<Session>> sessions;
    std::map<uintptr_t, std::shared_ptr<Request>> requests;
};
// The table is never deleted, so calls made while static objects are being destroyed still find
// it.
Table& Handles() {
    static auto* table = new Table;
    return *table;
}

// The handle is a number and not an address: a closed or invented one simply fails the lookup and
// is never dereferenced.
HINTERNET Register(std::shared_ptr<Session> session) {
    Table& t = Handles();
    std::lock_guard lock(t.mutex);
    uintptr_t id = t.next++;
    t.sessions.emplace(id, std::move(session));
    return reinterpret_cast<HINTERNET>(id);
}

HINTERNET Register(std::shared_ptr<Request> request) {
    Table& t = Handles();
    std::lock_guard lock(t.mutex);
    uintptr_t id = t.next++;
    t.requests.emplace(id, std::move(request));
    return reinterpret_cast<HINTERNET>(id);
}

// The reference is copied under the lock, so the session outlives the caller's work even if
// another thread closes the handle meanwhile. A request handle gives null here.
std::shared_ptr<Session> FindSession(HINTERNET handle) {
    Table& t = Handles();
    std::lock_guard lock(t.mutex);
    auto it = t.sessions.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.sessions.end() ? nullptr : it->second;
}

std::shared_ptr<Request> FindRequest(HINTERNET handle) {
    Table& t = Handles();
    std::lock_guard lock(t.mutex);
    auto it = t.requests.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.requests.end() ? nullptr : it->second;
}

// Adds the "Name: value" lines of `headers` (CR LF separated).
void AddHeaderLines(Ryeol::CHttpClientCore& client, const std::string& headers) {
    // For "A: 1\r\nB:2" the first line ends at 4 and the next starts at 6. No further CR LF is
    // found, so the end becomes 9, the size, and start moves to 11, which ends the loop.
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        size_t colon = line.find(':');
        // Lines without a colon, empty ones included, are skipped without an error.
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Only leading spaces go. For a value that is empty or all spaces the search gives
            // npos, and the erase then leaves an empty value.
            value.erase(0, value.find_first_not_of(' '));
            client.AddHeader(line.substr(0, colon), value);
        }
        start = end + 2;
    }
}

}  // namespace

// Only the agent string is used; the access type, proxy arguments and flags have no effect.
HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD, LPCWSTR, LPCWSTR, DWORD) {
    auto session = std::make_shared<Session>();
    session->agent = Utf8(lpszAgent);
    return Register(std::move(session));
}

// The handle is registered only after Get has returned, so until then a request can be cancelled
// only by closing its session. On failure the request is dropped and its weak entry is swept out
// by a later open.
HINTERNET InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                           DWORD dwFlags, DWORD_PTR) {
    std::shared_ptr<Session> session = FindSession(hInternet);
    if (!session) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (lpszUrl == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = std::make_shared<Request>();
    {
        // InternetCloseHandle sets `closed` and takes the list under this same lock. A request is
        // therefore either refused here or found and cancelled there; it cannot slip between the
        // two.
        std::lock_guard lock(session->mutex);
        if (session->closed) {
            ::SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            return nullptr;
        }
        // Closing the session from now on cancels this request too. Requests
        // already gone leave the list here, so a long-lived session stays small.
        std::erase_if(session->requests, [](const std::weak_ptr<Request>& r) { return r.expired(); });
        session->requests.push_back(request);
    }
    try {
        Ryeol::CHttpClientCore& client = request->client;
        client.SetConnectTimeout(session->connectMs.load());
        client.SetReceiveTimeout(session->receiveMs.load());
        // No bound on the whole transfer: a large download may take long; a
        // silent or dripping server is caught by the receive and low-speed limits.
        client.SetTotalTimeout(0);
        if (!session->agent.empty()) client.SetUserAgent(session->agent);
        if (lpszHeaders != nullptr) {
            // A length of -1 means null-terminated text; any other length counts characters, and
            // the text then needs no terminator.
            std::wstring headers = dwHeadersLength == static_cast<DWORD>(-1)
                                       ? std::wstring(lpszHeaders)
                                       : std::wstring(lpszHeaders, dwHeadersLength);
            // Going through c_str() ends the headers at the first null character, so a length that
            // includes the terminator does no harm.
            AddHeaderLines(client, Utf8(headers.c_str()));
        }
        std::string url = Utf8(lpszUrl);
        const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
        if (!web) {
            ::SetLastError(url.find("://") == std::string::npos ? ERROR_INTERNET_INVALID_URL
                                                                : ERROR_INTERNET_UNRECOGNIZED_SCHEME);
            return nullptr;
        }
        request->response.emplace(client.Get(url, dwFlags));
    } catch (const Ryeol::httpclientexception& e) {
        ::SetLastError(ErrorOf(e));
        return nullptr;
    }
    return Register(std::move(request));
}

BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead, LPDWORD lpdwNumberOfBytesRead) {
    // Cleared before any check, so a failed call leaves a count of 0.
    if (lpdwNumberOfBytesRead != nullptr) *lpdwNumberOfBytesRead = 0;
    std::shared_ptr<Request> request = FindRequest(hFile);
    if (!request) {
        ::SetLastError(FindSession(hFile) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer is accepted only when no bytes are asked for.
    if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead != 0)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // InternetCloseHandle cancels without taking this mutex; otherwise it would wait behind the
    // very read it has to interrupt.
    std::lock_guard lock(request->readMutex);
    try {
        *lpdwNumberOfBytesRead = request->response->Read(static_cast<BYTE*>(lpBuffer), dwNumberOfBytesToRead);
        return TRUE;
    } catch (const Ryeol::httpclientexception& e) {
        ::SetLastError(ErrorOf(e));
        return FALSE;
    }
}

// Answers two items, the status code and the content length, as text or as a number. A null or
// short buffer fails but reports the size needed, so callers can ask first and allocate
// afterwards.
BOOL HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength, LPDWORD) {
    std::shared_ptr<Request> request = FindRequest(hRequest);
    if (!request) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpdwBufferLength == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool number = (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    // The low 16 bits name the item and the upper ones modify it.
    const DWORD level = dwInfoLevel & 0xFFFF;
    std::string text;
    if (level == HTTP_QUERY_STATUS_CODE) {
        text = std::to_string(request->response->Status());
    } else if (level == HTTP_QUERY_CONTENT_LENGTH) {
        bool found = false;
        for (const auto& [name, value] : request->response->Headers()) {
            if (jov::text::EqualsNoCase(name, "Content-Length")) {
                text = value;
                found = true;
                break;
            }
        }
        if (!found) {
            ::SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return FALSE;
        }
    } else {
        ::SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (number) {
        if (*lpdwBufferLength < sizeof(DWORD) || lpBuffer == nullptr) {
            *lpdwBufferLength = sizeof(DWORD);
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Reads digits up to the first other character, so "12ab" gives 12 and no digits give 0.
        // "5000000000" is held at 0xFFFFFFFF; limiting in every round also keeps the 64-bit value
        // from overflowing.
        unsigned long long value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') break;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
        }
        *static_cast<DWORD*>(lpBuffer) = static_cast<DWORD>(value);
        *lpdwBufferLength = sizeof(DWORD);
        return TRUE;
    }
    // Sizes are in bytes. With a 4-byte wchar_t, "200" needs 16 with its terminator, while success
    // reports 12 without it.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (*lpdwBufferLength < needed || lpBuffer == nullptr) {
        *lpdwBufferLength = needed;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<wchar_t*>(lpBuffer);
    // The cast keeps bytes above 0x7F from turning negative where char is signed.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[text.size()] = L'\0';
    *lpdwBufferLength = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    return TRUE;
}

BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
    if (lpBuffer == nullptr || dwBufferLength < sizeof(DWORD)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD ms = *static_cast<DWORD*>(lpBuffer);
    if (dwOption != INTERNET_OPTION_CONNECT_TIMEOUT && dwOption != INTERNET_OPTION_RECEIVE_TIMEOUT) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (std::shared_ptr<Session> session = FindSession(hInternet)) {
        (dwOption == INTERNET_OPTION_CONNECT_TIMEOUT ? session->connectMs : session->receiveMs) = ms;
        return TRUE;
    }
    // A request's transfer is under way with the limits of its session.
    ::SetLastError(FindRequest(hInternet) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
    return FALSE;
}

// The handle leaves the table under the lock, so of two threads closing it only one succeeds.
// Cancelling happens after the lock is released. Closing a session cancels its requests but leaves
// their handles in the table, each to be closed separately.
BOOL InternetCloseHandle(HINTERNET hInternet) {
    std::shared_ptr<Session> session;
    std::shared_ptr<Request> request;
    {
        Table& t = Handles();
        std::lock_guard lock(t.mutex);
        const auto id = reinterpret_cast<uintptr_t>(hInternet);
        if (auto it = t.sessions.find(id); it != t.sessions.end()) {
            session = std::move(it->second);
            t.sessions.erase(it);
        } else if (auto rit = t.requests.find(id); rit != t.requests.end()) {
            request = std::move(rit->second);
            t.requests.erase(rit);
        }
    }
    if (request) {
        // A read blocked on this handle ends now; the request itself goes when
        // that read has returned (it holds a reference).
        request->client.Cancel();
        return TRUE;
    }
    if (session) {
        // The list is moved out so that Cancel runs without the session's mutex.
        std::vector<std::weak_ptr<Request>> requests;
        {
            std::lock_guard lock(session->mutex);
            session->closed = true;
            requests.swap(session->requests);
        }
        for (auto& weak : requests) {
            // Requests that no longer exist give null here and are passed over.
            if (auto open = weak.lock()) open->client.Cancel();
        }
        return TRUE;
    }
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
