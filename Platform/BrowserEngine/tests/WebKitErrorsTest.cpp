// The engine's codes for what WebKit reports of a failed load: by the
// error's domain and code (the texts are those WebKit really gives), by its
// text only where those say no more than "it failed".
#include <gtest/gtest.h>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "BrowserEngine.h"
#include "WebKitErrors.h"

namespace {

using cefimpl::CertificateErrorOf;
using cefimpl::ErrorCodeOf;

// Each row becomes a real GError, goes through ErrorCodeOf and is compared with the code expected.
// Where one GLib code covers several failures, the text separates them:
// G_IO_ERROR_CONNECTION_CLOSED gives ERR_CONNECTION_RESET with "Connection reset by peer" but
// ERR_CONNECTION_CLOSED with "Connection closed".
TEST(WebKitErrors, LoadErrorsByDomainAndCodeThenText) {
    // A domain made up for this test, so the rows using it can be told apart by their text alone;
    // "something else" matches nothing and ends as ERR_FAILED.
    const GQuark other = g_quark_from_static_string("jov-other-error");
    // Filled at run time, because domain macros such as G_IO_ERROR call a function that returns
    // the quark.
    const struct Case {
        GQuark domain;
        int code;
        // Empty where the domain and code must be enough by themselves; never null, which
        // g_error_new_literal does not accept.
        const char* message;
        int expected;
    } cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "Load request cancelled", ERR_ABORTED},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, "Unsupported", ERR_UNKNOWN_URL_SCHEME},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, "", ERR_FILE_NOT_FOUND},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, "Connection refused", ERR_CONNECTION_REFUSED},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, "", ERR_UNKNOWN_URL_SCHEME},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, "", ERR_ABORTED},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Could not connect to 127.0.0.1: Connection refused",
         ERR_CONNECTION_REFUSED},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "Error sending data: Connection reset by peer",
         ERR_CONNECTION_RESET},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "Connection closed", ERR_CONNECTION_CLOSED},
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "Connection terminated unexpectedly", ERR_EMPTY_RESPONSE},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Socket I/O timed out", ERR_TIMED_OUT},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Error opening file /x.html: No such file or directory",
         ERR_FILE_NOT_FOUND},
        // The code wins over a text that would say otherwise.
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "No route to host", ERR_ADDRESS_UNREACHABLE},
        {G_IO_ERROR, G_IO_ERROR_FAILED, "Connection refused", ERR_CONNECTION_REFUSED},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND,
         "Error resolving \xE2\x80\x9Cnohost.invalid\xE2\x80\x9D: Name or service not known", ERR_NAME_NOT_RESOLVED},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, "", ERR_NAME_NOT_RESOLVED},
        {G_TLS_ERROR, G_TLS_ERROR_MISC, "Error performing TLS handshake: An unexpected TLS packet was received.",
         ERR_SSL_PROTOCOL_ERROR},
        {G_TLS_ERROR, G_TLS_ERROR_EOF, "Peer failed to perform TLS handshake", ERR_SSL_PROTOCOL_ERROR},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, "", ERR_SSL_CLIENT_AUTH_CERT_NEEDED},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, "", ERR_TOO_MANY_REDIRECTS},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, "", ERR_INVALID_RESPONSE},
        {other, 1, "Could not resolve the HOST", ERR_NAME_NOT_RESOLVED},
        {other, 1, "The TLS session ended", ERR_SSL_PROTOCOL_ERROR},
        {other, 1, "something else", ERR_FAILED},
    };
    for (const Case& c : cases) {
        // The literal form takes the text as it is, so a percent sign in a message would not be
        // read as a format.
        GError* error = g_error_new_literal(c.domain, c.code, c.message);
        // Names are compared rather than numbers so that a mismatch prints readable ERR_ names.
        EXPECT_STREQ(CefGetErrorName(c.expected), CefGetErrorName(ErrorCodeOf(error)))
            << g_quark_to_string(c.domain) << " " << c.code << " " << c.message;
        // Reached after a mismatch too, since EXPECT carries on where ASSERT would return and leak
        // the error.
        g_error_free(error);
    }
    // With no error to look at, the answer is the same general failure as for an unrecognised one.
    EXPECT_EQ(ERR_FAILED, ErrorCodeOf(nullptr));
}

// Flags are bits and several can be set at once, yet one code comes back. The combined rows fix
// the order: a wrong identity outranks expiry, and revocation outranks an unknown authority.
TEST(WebKitErrors, ACertificateByItsWorstFault) {
    const struct Case {
        // Combined values are cast back because OR on this enum yields an int in C++.
        GTlsCertificateFlags flags;
        int expected;
    } cases[] = {
        {GTlsCertificateFlags(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED),
         ERR_CERT_COMMON_NAME_INVALID},
        {G_TLS_CERTIFICATE_EXPIRED, ERR_CERT_DATE_INVALID},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, ERR_CERT_DATE_INVALID},
        {GTlsCertificateFlags(G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_UNKNOWN_CA), ERR_CERT_REVOKED},
        {G_TLS_CERTIFICATE_UNKNOWN_CA, ERR_CERT_AUTHORITY_INVALID},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CertificateErrorOf(c.flags)) << c.flags;
}

}  // namespace
