#include "BrowserManager/ClientRunner.h"

#include "CCharacterConversion.h"
#include "NoCase.h"
#include "UIlib.h"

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

ErrorKind ErrorKindOf(int errorCode) {
    switch (errorCode) {
    case ERR_TIMED_OUT:
    case ERR_CONNECTION_TIMED_OUT:
        return ErrorKind::TimedOut;
    case ERR_CONNECTION_CLOSED:
    case ERR_CONNECTION_RESET:
    case ERR_CONNECTION_REFUSED:
    case ERR_CONNECTION_ABORTED:
    case ERR_CONNECTION_FAILED:
    case ERR_NAME_NOT_RESOLVED:
    case ERR_INTERNET_DISCONNECTED:
    case ERR_ADDRESS_UNREACHABLE:
    case ERR_TUNNEL_CONNECTION_FAILED:
    case ERR_EMPTY_RESPONSE:
        return ErrorKind::NoConnection;
    case ERR_SSL_PROTOCOL_ERROR:
    case ERR_SSL_CLIENT_AUTH_CERT_NEEDED:
    case ERR_NO_SSL_VERSIONS_ENABLED:
    case ERR_SSL_VERSION_OR_CIPHER_MISMATCH:
    case ERR_SSL_RENEGOTIATION_REQUESTED:
    case ERR_INSECURE_RESPONSE:
        return ErrorKind::Insecure;
    default:
        break;
    }
    // The engine's certificate codes.
    if (errorCode <= ERR_CERT_COMMON_NAME_INVALID && errorCode >= ERR_CERT_END)
        return ErrorKind::Insecure;
    return ErrorKind::Other;
}

namespace {

// A text of the current language; `english` where no language file gives it.
std::string Text(const wchar_t* id, const char* english) {
    if (!DuiLib::CResourceManager::GetInstance().HasText(id))
        return english;
    return CCharacterConversion::GetUtf8FromeUnicode(DuiLib::CResourceManager::GetInstance().GetText(id).GetData());
}

std::string MessageOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NoConnection:
        return Text(L"id_page_error_connection", "The server could not be reached. Check your internet connection, then try again.");
    case ErrorKind::TimedOut:
        return Text(L"id_page_error_timeout", "The server took too long to answer. Please try again.");
    case ErrorKind::Insecure:
        return Text(L"id_page_error_insecure", "The connection to the site is not secure, so the page was not opened.");
    case ErrorKind::Other:
        break;
    }
    return Text(L"id_page_error_other", "Something went wrong while loading the page. Please try again.");
}

// Only a web address is offered again: a link of another scheme on a page of
// the client's own could run or open what the failed address named.
bool IsWebAddress(const std::string& url) {
    return jov::text::StartsWithNoCase(url, "http://") || jov::text::StartsWithNoCase(url, "https://");
}

// The engine's own error text restates the code ("net::ERR_..."): a reader
// gets nothing from it a second time.
bool RestatesTheCode(const std::string& text, int errorCode) {
    const char* name = CefGetErrorName(errorCode);
    return name && (text == name || text == std::string("net::") + name);
}

constexpr const char* kErrorPageStyle =
    "body{margin:0;background:#f2f2f2;color:#1d1d1d;font-family:'DejaVu Sans',Arial,sans-serif}"
    ".box{max-width:560px;margin:12vh auto 0 auto;padding:32px 40px;background:#ffffff;border:1px solid #d8d8d8}"
    "h3{margin:0 0 16px 0;font-size:24px}"
    "p{margin:0 0 16px 0;font-size:16px;line-height:1.5}"
    ".address{color:#5f5f5f;font-size:13px;word-break:break-all}"
    ".detail{color:#8a8a8a;font-size:12px}"
    "a.retry{display:inline-block;min-width:120px;padding:12px 24px;background:#de3f05;color:#ffffff;"
    "text-align:center;text-decoration:none;font-size:16px}";

}  // namespace

std::string ErrorPageHtml(const std::string& failedUrl, int errorCode, const std::string& otherInfo) {
    const std::string url = HtmlEscape(failedUrl);
    const std::string title = HtmlEscape(Text(L"id_page_load_failed", "Page failed to load"));
    std::string html = "<html><head><meta charset=\"utf-8\"><title>" + title + "</title><style>" + kErrorPageStyle +
                       "</style></head><body><div class=\"box\"><h3>" + title + "</h3><p id=\"message\">" +
                       HtmlEscape(MessageOf(ErrorKindOf(errorCode))) + "</p><p class=\"address\" id=\"address\">" +
                       url + "</p>";
    if (IsWebAddress(failedUrl))
        html += "<p><a class=\"retry\" id=\"retry\" href=\"" + url + "\">" + HtmlEscape(Text(L"id_retry", "Retry")) +
                "</a></p>";
    // For whoever the player asks for help: the engine's name of the error.
    html += "<p class=\"detail\" id=\"detail\">" + GetErrorString(errorCode) + " (" + std::to_string(errorCode) + ")";
    if (!otherInfo.empty() && !RestatesTheCode(otherInfo, errorCode))
        html += "<br/>" + HtmlEscape(otherInfo);
    html += "</p></div></body></html>";
    return html;
}

void LoadErrorPage(CefRefPtr<CefFrame> frame, const std::string& failedUrl, int errorCode,
                   const std::string& otherInfo) {
    if (!frame)
        return;
    frame->LoadURL(GetDataURI(ErrorPageHtml(failedUrl, errorCode, otherInfo), "text/html"));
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
