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
    // the connection (TLS included); receive: the longest silence of the
    // server while the kit waits for it; total: the whole exchange.
    void SetConnectTimeout(DWORD ms);
    void SetReceiveTimeout(DWORD ms);
    void SetTotalTimeout(DWORD ms);
    DWORD GetConnectTimeout() const;
    DWORD GetReceiveTimeout() const;
    DWORD GetTotalTimeout() const;
    // The slowest transfer allowed: it fails with HTTPCLIENT_ERROR_TIMEOUT
    // once fewer than `bytesPerSecond` bytes a second have moved for
    // `seconds` seconds in a row (the silence timer alone is reset by every
    // byte). 0 for either: no such limit.
    void SetLowSpeedLimit(DWORD bytesPerSecond, DWORD seconds);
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
