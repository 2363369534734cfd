#include "BrowserManager/ClientRunner.h"

#include <array>
#include <cstdio>

namespace Browser::ClientRunner {

namespace {

// The network errors the client names on its error page; any other code is
// shown as "UNKNOWN" rather than a name the page's readers would not expect.
constexpr std::array<int, 48> kNamedErrors = {
    ERR_FAILED,
    ERR_ABORTED,
    ERR_INVALID_ARGUMENT,
    ERR_INVALID_HANDLE,
    ERR_FILE_NOT_FOUND,
    ERR_TIMED_OUT,
    ERR_FILE_TOO_BIG,
    ERR_UNEXPECTED,
    ERR_ACCESS_DENIED,
    ERR_NOT_IMPLEMENTED,
    ERR_CONNECTION_CLOSED,
    ERR_CONNECTION_RESET,
    ERR_CONNECTION_REFUSED,
    ERR_CONNECTION_ABORTED,
    ERR_CONNECTION_FAILED,
    ERR_NAME_NOT_RESOLVED,
    ERR_INTERNET_DISCONNECTED,
    ERR_SSL_PROTOCOL_ERROR,
    ERR_ADDRESS_INVALID,
    ERR_ADDRESS_UNREACHABLE,
    ERR_SSL_CLIENT_AUTH_CERT_NEEDED,
    ERR_TUNNEL_CONNECTION_FAILED,
    ERR_NO_SSL_VERSIONS_ENABLED,
    ERR_SSL_VERSION_OR_CIPHER_MISMATCH,
    ERR_SSL_RENEGOTIATION_REQUESTED,
    ERR_CERT_COMMON_NAME_INVALID,
    ERR_CERT_DATE_INVALID,
    ERR_CERT_AUTHORITY_INVALID,
    ERR_CERT_CONTAINS_ERRORS,
    ERR_CERT_NO_REVOCATION_MECHANISM,
    ERR_CERT_UNABLE_TO_CHECK_REVOCATION,
    ERR_CERT_REVOKED,
    ERR_CERT_INVALID,
    ERR_CERT_END,
    ERR_INVALID_URL,
    ERR_DISALLOWED_URL_SCHEME,
    ERR_UNKNOWN_URL_SCHEME,
    ERR_TOO_MANY_REDIRECTS,
    ERR_UNSAFE_REDIRECT,
    ERR_UNSAFE_PORT,
    ERR_INVALID_RESPONSE,
    ERR_INVALID_CHUNKED_ENCODING,
    ERR_METHOD_NOT_SUPPORTED,
    ERR_UNEXPECTED_PROXY_AUTH,
    ERR_EMPTY_RESPONSE,
    ERR_RESPONSE_HEADERS_TOO_BIG,
    ERR_CACHE_MISS,
    ERR_INSECURE_RESPONSE,
};

// The address and the extra text come from the network and the engine; they
// must stay text on the page, never become markup.
std::string HtmlEscape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The message as the inside of a single-quoted JavaScript string: quotes and
// backslashes cannot end the string early, and line terminators (including
// U+2028/U+2029, which end a line in a script) cannot break it.
std::wstring JsStringEscape(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size() + 8);
    for (wchar_t c : text) {
        switch (c) {
        case L'\\':
            escaped += L"\\\\";
            break;
        case L'\'':
            escaped += L"\\'";
            break;
        case L'"':
            escaped += L"\\\"";
            break;
        case L'\n':
            escaped += L"\\n";
            break;
        case L'\r':
            escaped += L"\\r";
            break;
        case 0x2028:
            escaped += L"\\u2028";
            break;
        case 0x2029:
            escaped += L"\\u2029";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                wchar_t code[8];
                std::swprintf(code, 8, L"\\x%02X", static_cast<unsigned>(c));
                escaped += code;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

}  // namespace

void LoadErrorPage(CefRefPtr<CefFrame> frame, const std::string& failedUrl, int errorCode,
                   const std::string& otherInfo) {
    if (!frame)
        return;
    const std::string url = HtmlEscape(failedUrl);
    std::string html =
        "<html><head><title>Page failed to load</title></head><body bgcolor=\"white\">"
        "<h3>Page failed to load.</h3>URL: <a href=\"" +
        url + "\">" + url + "</a><br/>Error: " + GetErrorString(errorCode) + " (" + std::to_string(errorCode) + ")";
    if (!otherInfo.empty())
        html += "<br/>" + HtmlEscape(otherInfo);
    html += "</body></html>";
    frame->LoadURL(GetDataURI(html, "text/html"));
}

std::string GetErrorString(int errorCode) {
    for (int named : kNamedErrors) {
        if (named == errorCode) {
            const char* name = CefGetErrorName(errorCode);
            return name ? name : "UNKNOWN";
        }
    }
    return "UNKNOWN";
}

std::string GetDataURI(const std::string& data, const std::string& mimeType) {
    return "data:" + mimeType + ";base64," +
           CefURIEncode(CefBase64Encode(data.data(), data.size()), false).ToString();
}

void Alert(CefRefPtr<CefBrowser> browser, const std::string& message) {
    if (!browser)
        return;
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    if (!frame)
        return;
    const std::wstring script = L"alert('" + JsStringEscape(CefString(message).ToWString()) + L"');";
    frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

}  // namespace Browser::ClientRunner
