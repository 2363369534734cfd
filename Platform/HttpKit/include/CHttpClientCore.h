// The request side of the HTTP kit, in UTF-8: headers, encoded parameters,
// transport options, the requests themselves and cancelling.
//
// The text-typed CHttpClientT wraps this class; use that one. A client is
// used by one thread at a time; Cancel() may come from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CHttpPostStat.h"
#include "CHttpResponseCore.h"
#include "HttpKitExport.h"
#include "WinDef.h"

namespace Ryeol {

class HTTPKIT_API CHttpClientCore {
public:
    CHttpClientCore();
    ~CHttpClientCore();
    CHttpClientCore(const CHttpClientCore&) = delete;
    CHttpClientCore& operator=(const CHttpClientCore&) = delete;

    // Headers are sent in the order added; a name may be added several times.
    // Names must be tokens and neither may hold CR, LF or NUL (a header can
    // never smuggle in another header).
    void AddHeader(const std::string& name, const std::string& value);
    // Removes every header of that name (without regard to case).
    void RemoveHeader(std::string_view name);
    void ClearHeader();
    size_t HeaderCount() const;

    // Parameters already in form encoding (printable ASCII, no blank).
    void AddEncodedParam(const std::string& name, const std::string& value);
    void ClearParam();
    size_t ParamCount() const;
    // "name=value&name=value" in the order added.
    std::string EncodedParams() const;

    // Transport limits in milliseconds; 0 means none. Connect: establishing
    // the connection (TLS included), 30 s unless set; receive: the longest
    // silence of the server while the kit waits for it, 30 s; total: the
    // whole exchange, kDefaultTotalMs. Every transfer has a total limit
    // unless a caller lifts it: a server that drips bytes resets the
    // silence timer forever. Callers with large downloads set a larger one.
    static constexpr DWORD kDefaultTotalMs = 300000;
    void SetConnectTimeout(DWORD ms);
    void SetReceiveTimeout(DWORD ms);
    void SetTotalTimeout(DWORD ms);
    DWORD GetConnectTimeout() const;
    DWORD GetReceiveTimeout() const;
    DWORD GetTotalTimeout() const;
    // The low-speed limit: once the reply's body has started, an exchange
    // that moves fewer than `bytesPerSecond` on average over `windowMs` of
    // waiting for the server fails with HTTPCLIENT_ERROR_TIMEOUT. Only the
    // time the kit waits for the server counts, not the time the caller
    // takes between reads. 0 bytes: no such limit. By default 1024 bytes a
    // second over 30 s.
    static constexpr DWORD kDefaultLowSpeedBytes = 1024;
    static constexpr DWORD kDefaultLowSpeedWindowMs = 30000;
    void SetLowSpeedLimit(DWORD bytesPerSecond, DWORD windowMs);
    DWORD GetLowSpeedBytes() const;
    DWORD GetLowSpeedWindow() const;
    // Certificates to trust instead of the system's (a PEM file). Empty: the
    // environment variable JOV_HTTP_CA_FILE when set, else the system's.
    void SetCaFile(const std::string& path);
    void SetUserAgent(const std::string& agent);

    // GET of `url` with the parameters appended to its query; returns once
    // the final reply's headers are in (the body is read from the response).
    CHttpResponseCore Get(const std::string& url, DWORD flags);
    // POST of the parameters as a form body, in one call.
    CHttpResponseCore Post(const std::string& url, DWORD flags);
    // POST of `body` as it is, in one call (the parameters are not used); it
    // is form data unless a Content-Type header says otherwise.
    CHttpResponseCore PostBody(const std::string& url, const std::string& body, DWORD flags);
    // POST step by step: BeginPost prepares the request (nothing is sent
    // yet), each Proceed sends up to `bytes` more of the body (0: all of the
    // rest) and returns the response once the body is out and the reply's
    // headers are in; until then it returns nothing.
    void BeginPost(const std::string& url, DWORD flags);
    std::optional<CHttpResponseCore> Proceed(DWORD bytes);
    void Query(CHttpPostStat& stat) const;

    // Aborts the request or response transfer in progress at once (from any
    // thread) and makes every later request of this client fail with
    // HTTPCLIENT_ERROR_CANCELLED until ResetCancel().
    void Cancel();
    bool IsCancelled() const;
    void ResetCancel();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Ryeol
