// The request flags of the Windows internet API, as the suite passes them to
// the HTTP kit. The kit reads the ones that mean something for one request
// over libcurl (see CHttpClientT.h); the others are accepted and ignored.
//
// Also the internet cookie store of the user (InternetSetCookie*,
// InternetGetCookie*), the store that pages shown through the system's web
// control read: session cookies (no expiry) live in this process only;
// persistent ones are kept in "INetCookies/cookies.dat" of the per-user state
// folder ($JOV_STATE_DIR, else $XDG_STATE_HOME/jovgames, else
// ~/.local/state/jovgames), shared by every process of the user.
#pragma once

#include "HttpKitExport.h"
#include "WinDef.h"

#define INTERNET_FLAG_RELOAD 0x80000000u             // fetch from the server, not a cache
#define INTERNET_FLAG_RAW_DATA 0x40000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u     // do not store the reply in a cache
#define INTERNET_FLAG_DONT_CACHE INTERNET_FLAG_NO_CACHE_WRITE
#define INTERNET_FLAG_MAKE_PERSISTENT 0x02000000u
#define INTERNET_FLAG_FROM_CACHE 0x01000000u
#define INTERNET_FLAG_OFFLINE INTERNET_FLAG_FROM_CACHE
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u   // hand 3xx replies to the caller
#define INTERNET_FLAG_READ_PREFETCH 0x00100000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_NO_AUTH 0x00040000u
#define INTERNET_FLAG_CACHE_IF_NET_FAIL 0x00010000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP 0x00008000u   // allow an https -> http redirect
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000u
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INTERNET_FLAG_RESYNCHRONIZE 0x00000800u
#define INTERNET_FLAG_HYPERLINK 0x00000400u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u      // ask proxies and servers not to serve a cached copy
#define INTERNET_FLAG_CACHE_ASYNC 0x00000080u
#define INTERNET_FLAG_FORMS_SUBMIT 0x00000040u
#define INTERNET_FLAG_FWD_BACK 0x00000020u
#define INTERNET_FLAG_NEED_FILE 0x00000010u
#define INTERNET_FLAG_TRANSFER_ASCII 0x00000001u
#define INTERNET_FLAG_TRANSFER_BINARY 0x00000002u

// ---- the cookie store

#define INTERNET_COOKIE_THIRD_PARTY 0x00000010u
#define INTERNET_COOKIE_EVALUATE_P3P 0x00000040u
#define INTERNET_COOKIE_HTTPONLY 0x00002000u   // read HTTP-only cookies too; allow setting one
#define INTERNET_FLAG_RESTRICTED_ZONE 0x00020000u

#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259L
#endif
#ifndef ERROR_INVALID_OPERATION
#define ERROR_INVALID_OPERATION 4317L
#endif
#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L

// What InternetSetCookieExW returns: COOKIE_STATE_ACCEPT when the cookie was
// stored, COOKIE_STATE_UNKNOWN (0) on any failure.
enum InternetCookieState : DWORD {
    COOKIE_STATE_UNKNOWN = 0,
    COOKIE_STATE_ACCEPT = 1,
    COOKIE_STATE_PROMPT = 2,
    COOKIE_STATE_LEASH = 3,
    COOKIE_STATE_DOWNGRADE = 4,
    COOKIE_STATE_REJECT = 5,
};

// Stores a cookie for `lpszUrl` (http:// or https://). With a name, the data
// is the value and attributes ("1; path=/"); without one it is the whole
// "name=value; attributes" text of a Set-Cookie header. Attributes: expires,
// max-age, domain (must cover the address's host), path, secure, httponly.
// A cookie with an expiry in the past deletes the stored one of that name,
// domain and path. HTTP-only cookies need INTERNET_COOKIE_HTTPONLY in the Ex
// form. Failure: FALSE with ERROR_INVALID_PARAMETER (null address or data),
// ERROR_INTERNET_INVALID_URL / ERROR_INTERNET_UNRECOGNIZED_SCHEME, ERROR_INVALID_OPERATION
// (malformed cookie, domain not covering the host, HTTP-only without the
// flag), or a file error when the persistent store could not be written.
HTTPKIT_API BOOL InternetSetCookieW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPCWSTR lpszCookieData);
HTTPKIT_API DWORD InternetSetCookieExW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPCWSTR lpszCookieData,
                                       DWORD dwFlags, DWORD_PTR dwReserved);

// The cookies a request to `lpszUrl` would carry, as "a=1; b=2" (longest
// path first; among equal paths this process's session cookies, then the
// persistent ones, each oldest first). The name is not applied (as on Windows). `lpdwSize` counts
// wide characters: in, the room of `lpszCookieData`; out, with a null buffer
// the room needed (terminator included), after a successful read the length
// read (terminator excluded). A buffer too small: FALSE with
// ERROR_INSUFFICIENT_BUFFER and the room needed. No cookie: FALSE with
// ERROR_NO_MORE_ITEMS. HTTP-only cookies are left out unless the Ex form gets
// INTERNET_COOKIE_HTTPONLY.
HTTPKIT_API BOOL InternetGetCookieW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPWSTR lpszCookieData,
                                    LPDWORD lpdwSize);
HTTPKIT_API BOOL InternetGetCookieExW(LPCWSTR lpszUrl, LPCWSTR lpszCookieName, LPWSTR lpszCookieData,
                                      LPDWORD lpdwSize, DWORD dwFlags, LPVOID lpReserved);

// ---- URL requests (InternetOpenW, InternetOpenUrlW, InternetReadFile)
//
// A blocking GET through the kit's transport. Differences from the Windows
// API: no cache and no proxy (every access type is a direct connection),
// TLS is always verified, only http:// and https:// addresses open, and a
// session has no asynchronous mode. Handles are never reused while the
// process lives; a closed one fails with ERROR_INVALID_HANDLE.
//
// InternetCloseHandle may be called from any thread, also while another
// thread is blocked in InternetOpenUrlW or InternetReadFile on that handle
// (or, for a session, on a request opened from it): the blocked call ends at
// once with FALSE / null and ERROR_INTERNET_OPERATION_CANCELLED, as Windows
// ends outstanding operations on a closed handle.
//
// Time-outs (InternetSetOptionW on the session; a request opened afterwards
// keeps them): INTERNET_OPTION_CONNECT_TIMEOUT for the connection,
// INTERNET_OPTION_RECEIVE_TIMEOUT for the longest silence of the server
// while a call waits for it (both 60 s unless set; 0: none). The kit's
// low-speed guard also applies: a server that drips fewer than 1024 bytes a
// second over 30 s fails the read. There is no limit on the whole transfer.
typedef void* HINTERNET;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6

#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122L
#endif

// A session. The agent text is sent as the User-Agent when given; the proxy
// arguments are ignored. Null (never, in practice) on failure.
HTTPKIT_API HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy,
                                    LPCWSTR lpszProxyBypass, DWORD dwFlags);
// GET of `lpszUrl`; returns once the final reply's headers are in (redirects
// are followed unless INTERNET_FLAG_NO_AUTO_REDIRECT). `lpszHeaders` holds
// extra "Name: value" lines separated by CR LF (length -1: up to the NUL).
// Any HTTP status opens: the caller asks HTTP_QUERY_STATUS_CODE. Null on
// failure: ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_TIMEOUT,
// ERROR_INTERNET_SECURITY_CHANNEL_ERROR, ERROR_INTERNET_INVALID_URL,
// ERROR_INTERNET_UNRECOGNIZED_SCHEME, ERROR_INTERNET_OPERATION_CANCELLED.
HTTPKIT_API HINTERNET InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders,
                                       DWORD dwHeadersLength, DWORD dwFlags, DWORD_PTR dwContext);
// Up to `dwNumberOfBytesToRead` bytes of the body: waits until that many
// have come or the body has ended. TRUE with 0 bytes read at the clean end
// of the body; FALSE when the connection broke before the body was complete
// (ERROR_INTERNET_CONNECTION_ABORTED), on a time-out (ERROR_INTERNET_TIMEOUT)
// or when the handle was closed (ERROR_INTERNET_OPERATION_CANCELLED). The
// read that reaches a failure fails even when some bytes came before it:
// only reads that end before the failure hand bytes out.
HTTPKIT_API BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                                  LPDWORD lpdwNumberOfBytesRead);
// A header of the reply: HTTP_QUERY_CONTENT_LENGTH or HTTP_QUERY_STATUS_CODE,
// as wide text (`lpdwBufferLength` in bytes, as on Windows) or, with
// HTTP_QUERY_FLAG_NUMBER, as a DWORD. ERROR_HTTP_HEADER_NOT_FOUND when the
// reply has no such header; ERROR_INSUFFICIENT_BUFFER with the size needed.
HTTPKIT_API BOOL HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                                LPDWORD lpdwIndex);
// The time-outs above, as a DWORD of milliseconds, on a session handle
// (ERROR_INTERNET_INCORRECT_HANDLE_TYPE for a request handle).
HTTPKIT_API BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
// Closes a session or request handle (see above); FALSE with
// ERROR_INVALID_HANDLE for an unknown or already closed one.
HTTPKIT_API BOOL InternetCloseHandle(HINTERNET hInternet);

namespace jov::http {
// Forgets this process's session cookies and what it has read of the
// persistent store, as a new process would start. For tests.
HTTPKIT_API void ResetInternetCookiesForTesting();
}  // namespace jov::http
