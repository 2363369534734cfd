/*
 * Turns a printf-style wide format and a list of captured arguments into one message. Format walks
 * the text once, parses each directive into a Spec and takes arguments in order through one index,
 * which "*" widths and precisions advance too. AppendConversion then picks a writer from the
 * conversion letter and the argument's kind, and AppendNatural takes over where the two do not
 * fit. The C library is handed directives rebuilt here with a length modifier that matches the
 * value passed, so the format's own modifiers cannot make it misread an argument.
 */
#include "CLogFormatter.h"

#include "CCharacterConversion.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

using Arg = CLogFormatter::Arg;
using Kind = CLogFormatter::Arg::Kind;

// Widths and precisions beyond this cannot change what fits into a message;
// capping them keeps a hostile format from asking for huge buffers.
constexpr int kMaxField = 4096;

struct Spec {
    std::wstring flags;  // any of "-+ #0"
    // -1 means not given. A written 0 is different for the precision: "%.0s" prints no text, while
    // "%s" prints all of it.
    int width = -1;
    int precision = -1;
    wchar_t conv = 0;
};

bool LeftAligned(const Spec& s) { return s.flags.find(L'-') != std::wstring::npos; }

// Fills with spaces even when the "0" flag is set, so "%05s" of "ab" gives three spaces and "ab".
// A body wider than the field is kept whole.
void Pad(std::wstring& out, std::wstring_view body, const Spec& s) {
    const size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    const size_t fill = width > body.size() ? width - body.size() : 0;
    if (!LeftAligned(s)) out.append(fill, L' ');
    out.append(body);
    if (LeftAligned(s)) out.append(fill, L' ');
}

// Formats one number with the C library, rebuilding the conversion with the
// given length modifier ("ll" or "") and conversion letter.
template <typename T>
void AppendNumber(std::wstring& out, const Spec& s, const wchar_t* length, wchar_t conv, T value) {
    std::wstring directive = L"%" + s.flags;
    if (s.width >= 0) directive += std::to_wstring(s.width);
    if (s.precision >= 0) directive += L"." + std::to_wstring(s.precision);
    // The length modifier and letter must match T: "ll" goes with the 64-bit integers, an empty
    // one with double. A mismatch would make swprintf read the value wrongly.
    directive += length;
    directive += conv;
    // Room for the widest field plus the longest number (a double in %f).
    std::vector<wchar_t> buf(2 * kMaxField + 512);
    int n = std::swprintf(buf.data(), buf.size(), directive.c_str(), value);
    // swprintf returns a negative number when the result does not fit, and then nothing is
    // appended. Zero is a valid result, as for "%.0d" of 0.
    if (n > 0) out.append(buf.data(), std::min(static_cast<size_t>(n), buf.size() - 1));
}

void AppendText(std::wstring& out, const Spec& s, std::wstring text) {
    // NUL characters would end the line early when it is written out.
    std::erase(text, L'\0');
    // The cut comes after UTF-8 has become wide text, so it counts characters, not bytes, and
    // before padding: "%4.2s" of a four-character text keeps two and adds two spaces.
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) text.resize(s.precision);
    Pad(out, text, s);
}

std::wstring TextOf(const Arg& a) {
    if (a.p == nullptr) return L"(null)";
    // The stored length is used, so a view without a terminator is read just to its end.
    if (a.kind == Kind::Wide) return std::wstring(static_cast<const wchar_t*>(a.p), a.length);
    return CCharacterConversion::GetUnicodeFromeUtf8(std::string(static_cast<const char*>(a.p), a.length));
}

// The bits of a signed argument as the unsigned value of its own size.
unsigned long long AsUnsigned(const Arg& a) {
    if (a.kind == Kind::Unsigned) return a.u;
    if (a.kind == Kind::Pointer) return reinterpret_cast<uintptr_t>(a.p);
    unsigned long long v = static_cast<unsigned long long>(a.i);
    // A short of -1 is held as 64 one bits; bytes = 2 gives the mask 0xFFFF, so "%X" prints FFFF.
    // An 8-byte value skips this, since a shift by 64 is undefined.
    if (a.bytes > 0 && a.bytes < sizeof(v)) v &= (1ull << (8 * a.bytes)) - 1;
    return v;
}

void AppendPointer(std::wstring& out, const Spec& s, unsigned long long v) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%016llX", v);
    Spec plain = s;
    plain.precision = -1;
    Pad(out, buf, plain);
}

// An argument written in its own natural form, for a conversion that does
// not fit it.
void AppendNatural(std::wstring& out, const Spec& s, const Arg& a) {
    Spec plain = s;
    switch (a.kind) {
    // For integers a precision would mean a minimum digit count, so it is dropped; Real keeps it
    // as the significant digits of "%g".
    case Kind::Signed: plain.precision = -1; AppendNumber(out, plain, L"ll", L'd', a.i); break;
    case Kind::Unsigned: plain.precision = -1; AppendNumber(out, plain, L"ll", L'u', a.u); break;
    case Kind::Real: AppendNumber(out, plain, L"", L'g', a.d); break;
    case Kind::Narrow:
    case Kind::Wide: AppendText(out, s, TextOf(a)); break;
    case Kind::Pointer: AppendPointer(out, s, AsUnsigned(a)); break;
    }
}

void AppendConversion(std::wstring& out, const Spec& s, const Arg& a) {
    const bool integer = a.kind == Kind::Signed || a.kind == Kind::Unsigned;
    switch (s.conv) {
    case L'd':
    case L'i':
        if (a.kind == Kind::Signed) AppendNumber(out, s, L"ll", L'd', a.i);
        else if (a.kind == Kind::Unsigned) AppendNumber(out, s, L"ll", L'u', a.u);  // its true value
        else AppendNatural(out, s, a);
        break;
    case L'u':
    case L'o':
    case L'x':
    case L'X':
        if (integer || a.kind == Kind::Pointer) AppendNumber(out, s, L"ll", s.conv, AsUnsigned(a));
        else AppendNatural(out, s, a);
        break;
    case L'c':
    case L'C':
        if (integer) {
            const wchar_t c = static_cast<wchar_t>(a.kind == Kind::Signed ? a.i : static_cast<long long>(a.u));
            Spec plain = s;
            // As text, a precision of 0 would cut the character away. A NUL character is erased in
            // AppendText, but its width still pads: "%3c" of it gives three spaces.
            plain.precision = -1;
            AppendText(out, plain, std::wstring(1, c));
        } else {
            AppendNatural(out, s, a);
        }
        break;
    case L's':
    case L'S':
    case L'Z':
        if (integer || a.kind == Kind::Real) {
            // A precision of %s counts characters, not digits.
            Spec plain = s;
            // Otherwise "%.2s" of 3.14159 would come out as 3.1, because "%g" would take the 2 as
            // significant digits.
            plain.precision = -1;
            AppendNatural(out, plain, a);
        } else if (a.kind == Kind::Narrow || a.kind == Kind::Wide) {
            AppendText(out, s, TextOf(a));
        } else {
            AppendNatural(out, s, a);
        }
        break;
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
        if (a.kind == Kind::Real) AppendNumber(out, s, L"", s.conv, a.d);
        else if (a.kind == Kind::Signed) AppendNumber(out, s, L"", s.conv, static_cast<double>(a.i));
        else if (a.kind == Kind::Unsigned) AppendNumber(out, s, L"", s.conv, static_cast<double>(a.u));
        else AppendNatural(out, s, a);
        break;
    case L'p': AppendPointer(out, s, AsUnsigned(a)); break;
    default: break;
    }
}

// wcschr also finds the terminator, so 0 is ruled out first; without that a format ending inside a
// directive would be read past its end.
bool IsConversion(wchar_t c) { return c != 0 && std::wcschr(L"diuoxXcCsSZeEfFgGaApn", c) != nullptr; }

int ReadNumber(const wchar_t*& p) {
    long long v = 0;
    while (*p >= L'0' && *p <= L'9') {
        // Capping at each digit keeps v from overflowing, however long the digit run is. With no
        // digits the result is 0, so "%.f" has precision 0.
        v = std::min<long long>(v * 10 + (*p - L'0'), kMaxField);
        ++p;
    }
    return static_cast<int>(v);
}

}  // namespace

std::wstring CLogFormatter::Format(const wchar_t* format, const Arg* args, size_t count, size_t maxChars) {
    std::wstring out;
    if (format == nullptr) return out;
    size_t next = 0;
    auto takeInt = [&](int& value) -> bool {
        if (next >= count) return false;
        const Arg& a = args[next++];
        // The unsigned value is capped before the cast, or one above the signed range would turn
        // negative and switch on left alignment. Text, real and pointer arguments count as 0 but
        // are still used up.
        long long v = a.kind == Kind::Signed ? a.i : a.kind == Kind::Unsigned ? static_cast<long long>(std::min<unsigned long long>(a.u, kMaxField)) : 0;
        value = static_cast<int>(std::clamp<long long>(v, -kMaxField, kMaxField));
        return true;
    };

    const wchar_t* p = format;
    // The size is tested between directives, so the last one may overshoot maxChars; the resize
    // after the loop cuts that off.
    while (*p != 0 && out.size() < maxChars) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        Spec s;
        bool missing = false;
        while (*p != 0 && std::wcschr(L"-+ #0", *p) != nullptr) s.flags += *p++;
        if (*p == L'*') {
            ++p;
            int w = 0;
            if (!takeInt(w)) missing = true;
            if (w < 0) {
                // "%*s" with -4 and "ab" acts as "%-4s" and gives "ab" with two spaces after it.
                // The clamp in takeInt keeps the negation in range.
                s.flags += L'-';
                w = -w;
            }
            s.width = w;
        } else if (*p >= L'0' && *p <= L'9') {
            s.width = ReadNumber(p);
        }
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                ++p;
                int prec = 0;
                if (!takeInt(prec)) missing = true;
                s.precision = prec < 0 ? -1 : prec;  // a negative precision counts as none
            } else {
                s.precision = ReadNumber(p);
            }
        }
        // Length modifiers say how wide the C argument is; the captured
        // argument knows that already.
        while (*p != 0) {
            if (std::wcschr(L"hlLqjztw", *p) != nullptr) {
                ++p;
            } else if (*p == L'I') {
                ++p;
                if ((p[0] == L'6' && p[1] == L'4') || (p[0] == L'3' && p[1] == L'2')) p += 2;
            } else {
                break;
            }
        }
        // Also true at the end of the format, so a lone "%" is kept. The unknown letter is not
        // consumed here; the next pass copies it as plain text, which gives "%y" back.
        if (!IsConversion(*p)) {
            // Not a conversion: the text stands as written.
            out.append(start, p);
            continue;
        }
        s.conv = *p++;
        if (missing || next >= count) {
            out.append(start, p);
            continue;
        }
        const Arg& a = args[next++];
        // Its argument has already been taken, so the conversions that follow still meet their own
        // arguments.
        if (s.conv == L'n') continue;  // never writes through an argument
        AppendConversion(out, s, a);
    }
    if (out.size() > maxChars) out.resize(maxChars);
    return out;
}
