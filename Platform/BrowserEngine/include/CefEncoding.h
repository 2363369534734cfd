// Text helpers of the engine: Base64 (RFC 4648, standard alphabet, padded),
// address encoding and decoding, and splitting an address into its parts.
#pragma once

#include <string>

#include "CefBase.h"
#include "CefValues.h"

CEF_EXPORT CefString CefBase64Encode(const void* data, size_t dataSize);
// Null when the text is not valid Base64 (blanks and line breaks are skipped).
CEF_EXPORT CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data);

// Percent-encodes the UTF-8 bytes of `text` for use in an address: letters,
// digits and "-_.!~*'()" stay, every other byte becomes %XX; with usePlus a
// blank becomes "+" instead of "%20".
CEF_EXPORT CefString CefURIEncode(const CefString& text, bool usePlus);

enum cef_uri_unescape_rule_t {
    UU_NONE = 0,
    UU_NORMAL = 1 << 0,
    UU_SPACES = 1 << 1,
    UU_PATH_SEPARATORS = 1 << 2,
    UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS = 1 << 3,
    UU_REPLACE_PLUS_WITH_SPACE = 1 << 4,
};
// Undoes %XX escapes (and "+" with UU_REPLACE_PLUS_WITH_SPACE); the bytes are
// read as UTF-8 when convertToUtf8, else as Latin-1.
CEF_EXPORT CefString CefURIDecode(const CefString& text, bool convertToUtf8, cef_uri_unescape_rule_t unescapeRule);

struct CefURLParts {
    CefString url, scheme, username, password, host, port, origin, path, query, fragment;
};
// False for an address the engine would not load (no scheme, a bad host or
// port, blanks or control characters, ...). Schemes and hosts come back in
// lower case.
CEF_EXPORT bool CefParseURL(const CefString& url, CefURLParts& parts);
