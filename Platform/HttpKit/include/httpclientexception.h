// The error every operation of the HTTP kit throws. It is a standard
// exception (what() is UTF-8), so callers that catch std::exception see it too.
// The text never holds the request's address, parameters or headers: it may
// be logged as it is.
#pragma once

#include <stdexcept>
#include <string>

#include "HttpKitExport.h"
#include "WinDef.h"

namespace Ryeol {

// What went wrong, for callers that react differently to a time-out or a
// cancel than to a refused connection.
enum HttpClientError : DWORD {
    HTTPCLIENT_ERROR_NONE = 0,
    HTTPCLIENT_ERROR_INVALID_ARGUMENT = 1,   // null name, CR/LF in a header, ...
    HTTPCLIENT_ERROR_INVALID_URL = 2,        // not an http:// or https:// address
    HTTPCLIENT_ERROR_INVALID_STATE = 3,      // e.g. Proceed without BeginPost
    HTTPCLIENT_ERROR_CONNECT = 4,            // host not found, connection refused
    HTTPCLIENT_ERROR_TLS = 5,                // handshake or certificate check failed
    HTTPCLIENT_ERROR_TIMEOUT = 6,            // connect, receive or total time-out
    HTTPCLIENT_ERROR_CANCELLED = 7,          // Cancel() was called
    HTTPCLIENT_ERROR_TRANSFER = 8,           // connection lost, malformed reply, ...
    HTTPCLIENT_ERROR_NOT_SUPPORTED = 9,      // a feature this kit does not offer
};

class HTTPKIT_API httpclientexception : public std::runtime_error {
public:
    httpclientexception(HttpClientError error, const std::string& message);
    ~httpclientexception() override;

    HttpClientError LastError() const noexcept { return m_error; }
    // The message as UTF-8 and as wide text.
    const char* errmsg() const noexcept { return what(); }
    std::wstring errmsgW() const;

private:
    HttpClientError m_error;
};

typedef httpclientexception httpclientexceptionA;
typedef httpclientexception httpclientexceptionW;

}  // namespace Ryeol
