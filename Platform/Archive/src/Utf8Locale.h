// libarchive converts entry names through the thread's character set; under
// the "C" locale non-ASCII names would be mangled. Names here are UTF-8, so the
// reading thread switches to C.UTF-8 for as long as the kit works on it, for
// that thread only (other threads keep their locale).
#pragma once

#include <clocale>
#include <locale.h>

namespace bit7z::detail {

class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8) previous_ = ::uselocale(utf8);
    }
    ~ScopedUtf8Locale() {
        if (previous_) ::uselocale(previous_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace bit7z::detail
