// Text conversions and the form encoding of the kit, and its exception.
#include "CHttpEncoder.h"
#include "CHttpTool.h"
#include "httpclientexception.h"

#include "Utf8Text.h"

namespace Ryeol {

namespace detail {

namespace {

// Marks input that is not valid UTF-8.
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Takes each wchar_t as one code point. The step through the unsigned type keeps a narrow signed
// wchar_t from being sign-extended.
std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) jov::text::EncodeUtf8(static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c)), out);
    return out;
}

// Does not fail on bad input: what cannot be decoded becomes U+FFFD. E2 82 AC gives 0x02, then
// 0x82, then 0x20AC, the euro sign.
std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        int extra;
        char32_t c;
        char32_t min;
        // C0 and C1 are left out because they could only begin overlong forms. The minimum catches
        // the longer ones: E0 80 80 decodes to 0, below 0x800, and is replaced.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1F, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, c = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07, min = 0x10000;
        } else {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        for (; got < extra && j < text.size(); ++got, ++j) {
            unsigned char next = static_cast<unsigned char>(text[j]);
            if ((next & 0xC0) != 0x80) break;
            c = (c << 6) | (next & 0x3F);
        }
        // E2 82 41 stops at 41, giving U+FFFD followed by "A".
        if (got < extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // One replacement for the broken sequence; a truncated one
            // resumes at the byte that broke it.
            out += static_cast<wchar_t>(kReplacement);
            i = j;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i = j;
    }
    return out;
}

// Works on bytes, so "a b&é" becomes "a+b%26%C3%A9". The reserve covers the worst case of three
// characters per byte.
std::string FormUrlEncode(std::string_view utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace detail

httpclientexception::httpclientexception(HttpClientError error, const std::string& message)
    : std::runtime_error(message), m_error(error) {}

httpclientexception::~httpclientexception() = default;

// Takes the message as UTF-8 and converts it anew on each call.
std::wstring httpclientexception::errmsgW() const { return detail::Utf8ToWide(what()); }

}  // namespace Ryeol
