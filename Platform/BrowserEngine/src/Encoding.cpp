// Base64, address encoding and address parsing.
#include <cctype>

#include "Internal.h"

using namespace cefimpl;

namespace {
// Converts between bytes and base64, escapes and unescapes address text, and splits an address
// into its parts. The helpers in cefimpl work on std::string for the engine's own use, and the Cef
// functions wrap them or build on them. Nothing is kept between calls, so they can be made in any
// order. Malformed base64 and addresses are refused with false or null, while a malformed percent
// escape is passed through unchanged.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

namespace cefimpl {
// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for digits that
// have no input. The single byte 0x4D gives v = 0x4D0000, digits 19 and 16, so "TQ==". Empty input
// gives an empty string.
std::string Base64Encode(const unsigned char* p, size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kB64[v & 63] : '=';
    }
    return out;
}

// Collects 6 bits per digit and emits a byte whenever 8 are there. For "TQ", 19 and 16 make 12
// bits; the top 8 are 0x4D and the last 4 are dropped. Blanks and line breaks are skipped and
// padding may be absent. On false, out may hold part of the result.
bool Base64Decode(const std::string& text, std::string& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    size_t count = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            ++count;
            continue;
        }
        int v = B64Value(c);
        // Once padding has begun only more padding or blanks may follow, so two encoded texts
        // joined together are refused.
        if (v < 0 || pad > 0) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Padding, if present, must fill the last group of four: "TQ==" passes, "TQ=" does not.
    if (pad > 2 || (pad > 0 && count % 4 != 0)) return false;
    // One digit over holds 6 bits, too few for a byte, so such text was cut off.
    if (count % 4 == 1) return false;
    return true;
}

// Decodes once, from left to right: "%2541" gives "%41", not "A". A percent sign without two hex
// digits after it is kept, as in "100%". The result is raw bytes and may contain zero bytes or
// invalid UTF-8.
std::string PercentDecode(const std::string& text, bool plusAsSpace) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}
}  // namespace cefimpl

CefString CefBase64Encode(const void* data, size_t dataSize) {
    if (!data) return CefString();
    return Base64Encode(static_cast<const unsigned char*>(data), dataSize);
}

CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
    std::string out;
    if (!Base64Decode(data.ToString(), out)) return nullptr;
    return CefBinaryValue::Create(out.data(), out.size());
}

CefString CefURIEncode(const CefString& text, bool usePlus) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so one non-ASCII character becomes several escapes: é in UTF-8 is
    // %C3%A9. A literal plus is written as %2B and so stays distinct from a blank written as '+'.
    for (unsigned char c : text.ToString()) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
            c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else if (c == ' ' && usePlus) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

CefString CefURIDecode(const CefString& text, bool convertToUtf8, cef_uri_unescape_rule_t rule) {
    std::string bytes = PercentDecode(text.ToString(), (rule & UU_REPLACE_PLUS_WITH_SPACE) != 0);
    if (convertToUtf8) return CefString(bytes);
    // Without the UTF-8 step each byte becomes one character of the same value, so C3 A9 turns
    // into two characters.
    std::wstring latin;
    for (unsigned char c : bytes) latin += static_cast<wchar_t>(c);
    return latin;
}

bool CefParseURL(const CefString& url, CefURLParts& parts) {
    // Cleared first so nothing of an earlier address remains. A failure further down can leave
    // some parts filled in; they count only when the result is true.
    parts = CefURLParts();
    const std::string u = url.ToString();
    if (u.empty()) return false;
    // Control characters never; blanks only where a browser would escape
    // them (paths, queries, data), never in the scheme or the host.
    for (unsigned char c : u) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    if (u.front() == ' ' || u.back() == ' ') return false;
    size_t colon = u.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = Lower(u.substr(0, colon));
    if (scheme.find(' ') != std::string::npos) return false;
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    parts.url = u;
    parts.scheme = scheme;
    std::string rest = u.substr(colon + 1);
    // The fragment is cut off before anything else is searched, so a slash or question mark inside
    // it cannot be taken for the path or query. This also applies to data addresses.
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    const bool hierarchical = scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" ||
                              scheme == "wss" || scheme == "file";
    if (!hierarchical) {
        // Schemes such as data have no host: all the rest is the path, a question mark included,
        // and host, query and origin stay empty.
        parts.path = rest;
        return true;
    }
    if (rest.rfind("//", 0) != 0) return false;
    rest = rest.substr(2);
    size_t pathStart = rest.find_first_of("/?");
    std::string authority = rest.substr(0, pathStart);
    std::string pathQuery = pathStart == std::string::npos ? std::string("/") : rest.substr(pathStart);
    size_t q = pathQuery.find('?');
    parts.path = q == std::string::npos ? pathQuery : pathQuery.substr(0, q);
    if (parts.path.empty()) parts.path = "/";
    if (q != std::string::npos) parts.query = pathQuery.substr(q + 1);
    // The last '@' ends the user part, so one inside a password does not move the host: "u:p@q@h"
    // gives user u, password p@q and host h.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        size_t c2 = user.find(':');
        parts.username = user.substr(0, c2);
        if (c2 != std::string::npos) parts.password = user.substr(c2 + 1);
    }
    if (authority.find(' ') != std::string::npos) return false;
    std::string host = authority, port;
    // An address in brackets has colons of its own, so the port is looked for only after the
    // bracket: "[::1]:8080" gives the host "[::1]" and the port 8080.
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) return false;
        port = close + 1 < host.size() && host[close + 1] == ':' ? host.substr(close + 2) : "";
        host = host.substr(0, close + 1);
    } else {
        size_t c3 = host.rfind(':');
        if (c3 != std::string::npos) {
            port = host.substr(c3 + 1);
            host = host.substr(0, c3);
        }
    }
    if (scheme != "file" && host.empty()) return false;
    for (char c : host) {
        unsigned char uc = static_cast<unsigned char>(c);
        if (!(std::isalnum(uc) || c == '-' || c == '.' || c == '_' || c == '[' || c == ']' || c == ':' || uc >= 0x80)) {
            return false;
        }
    }
    if (!port.empty()) {
        // At most five digits keeps the number small enough for stoi, which would throw on
        // overflow. Valid ports are 1 to 65535.
        if (port.size() > 5) return false;
        for (char c : port) if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(port) > 65535 || std::stoi(port) == 0) return false;
    }
    parts.host = Lower(host);
    parts.port = port;
    parts.origin = scheme + "://" + Lower(host) + (port.empty() ? "" : ":" + port) + "/";
    return true;
}
