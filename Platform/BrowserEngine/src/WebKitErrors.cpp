// WebKit hands on its network layer's errors in their own domains (GIO's, the
// resolver's, TLS's, the HTTP library's); its own domains say what it decided.
#include "WebKitErrors.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "CefTypes.h"

namespace cefimpl {

// Turns a failed load's GError, or a certificate's fault flags, into one engine error code.
// ErrorCodeOf takes the first table row that fits the domain and code, then looks for telling
// words in the message, and ends at ERR_FAILED. The view's load-failed handler reports ERR_ABORTED
// only while the main frame is still navigating to that address, so mapping an error to it can
// keep the failure from the client.
int ErrorCodeOf(const GError* error) {
    if (!error) return ERR_FAILED;
    // Rows are tried from the top, so a domain's kAny row must follow its specific ones:
    // WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI gives ERR_UNKNOWN_URL_SCHEME, other policy codes
    // ERR_ABORTED.
    constexpr int kAny = G_MININT;   // the domain's other codes
    static const struct {
        GQuark domain;
        int code, engineCode;
    } kCodes[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, ERR_ABORTED},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, ERR_UNKNOWN_URL_SCHEME},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, ERR_FILE_NOT_FOUND},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, ERR_UNKNOWN_URL_SCHEME},
        {WEBKIT_POLICY_ERROR, kAny, ERR_ABORTED},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, ERR_ABORTED},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, ERR_FILE_NOT_FOUND},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, ERR_ACCESS_DENIED},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, ERR_TIMED_OUT},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, ERR_NAME_NOT_RESOLVED},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, ERR_ADDRESS_UNREACHABLE},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, ERR_INTERNET_DISCONNECTED},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, ERR_CONNECTION_REFUSED},
        {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, ERR_TUNNEL_CONNECTION_FAILED},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, ERR_CONNECTION_CLOSED},   // and reset: below
        {G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, ERR_CONNECTION_FAILED},
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, ERR_EMPTY_RESPONSE},   // ended before an answer
        {G_RESOLVER_ERROR, kAny, ERR_NAME_NOT_RESOLVED},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, ERR_SSL_CLIENT_AUTH_CERT_NEEDED},
        {G_TLS_ERROR, kAny, ERR_SSL_PROTOCOL_ERROR},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, ERR_TOO_MANY_REDIRECTS},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, ERR_INVALID_RESPONSE},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_ENCODING, ERR_INVALID_RESPONSE},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION, ERR_INVALID_RESPONSE},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, ERR_INVALID_RESPONSE},
    };
    // Lowered so that "Connection reset" matches "reset"; a null message becomes empty text, which
    // matches none of the words below.
    gchar* lower = g_ascii_strdown(error->message ? error->message : "", -1);
    const std::string text = lower;
    g_free(lower);
    const auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
    for (const auto& known : kCodes) {
        // A code without a row, in a domain without a kAny row, such as G_IO_ERROR_FAILED, falls
        // through to the text tests.
        if (known.domain != error->domain || (known.code != kAny && known.code != error->code)) continue;
        // GIO gives a reset connection the code of a closed one.
        if (known.engineCode == ERR_CONNECTION_CLOSED && has("reset")) return ERR_CONNECTION_RESET;
        return known.engineCode;
    }
    // Only the text tells more than "it failed".
    if (has("refused")) return ERR_CONNECTION_REFUSED;
    // The order decides when several words occur: "connection to host refused" has already
    // returned as refused before "host" is looked for here.
    if (has("resolve") || has("host")) return ERR_NAME_NOT_RESOLVED;
    if (has("timed out") || has("timeout")) return ERR_TIMED_OUT;
    if (has("reset")) return ERR_CONNECTION_RESET;
    if (has("closed")) return ERR_CONNECTION_CLOSED;
    if (has("tls") || has("ssl")) return ERR_SSL_PROTOCOL_ERROR;
    return ERR_FAILED;
}

int CertificateErrorOf(GTlsCertificateFlags flags) {
    // The flags are a bit set, so several faults can come at once and the first test wins: a wrong
    // name on an expired certificate is reported as the wrong name.
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return ERR_CERT_DATE_INVALID;
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) return ERR_CERT_DATE_INVALID;
    if (flags & G_TLS_CERTIFICATE_REVOKED) return ERR_CERT_REVOKED;
    // An unknown issuer ends here, as does every flag not tested above.
    return ERR_CERT_AUTHORITY_INVALID;
}

}  // namespace cefimpl
