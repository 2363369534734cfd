// printf-style formatting of the plain file logger's messages.
//
// The format follows the wide printf family of the Windows C runtime, which
// the suite's callers are written for: "%s" and "%ls"/"%ws" take wide text,
// "%S" and "%hs" narrow text. The arguments are captured with their real
// types, so the text kind of a string argument is taken from the argument
// itself and a format that does not fit its arguments can never read past
// them: narrow text is UTF-8, wide text is used as it is, a number given for
// a text conversion (or the other way round) is written in its own natural
// form, and a conversion with no argument left is written as it stands. "%n"
// writes nothing. NUL characters never enter the message.
#pragma once

#include "LogHelperExport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>

class LOGHELPER_API CLogFormatter {
public:
    // One captured argument. Strings are referenced, not copied: an Arg is
    // only valid during the call that made it.
    struct Arg {
        enum class Kind : uint8_t { Signed, Unsigned, Real, Narrow, Wide, Pointer };
        Kind kind = Kind::Signed;
        uint8_t bytes = 0;  // size of an integer argument (for %x of a negative value)
        long long i = 0;
        unsigned long long u = 0;
        double d = 0;
        const void* p = nullptr;  // Narrow/Wide text (null: "(null)") or Pointer
        size_t length = 0;        // Narrow/Wide text length

        Arg() = default;

        template <typename T>
        Arg(const T& value) {  // NOLINT: implicit on purpose, one per printf argument
            using U = std::remove_cv_t<T>;
            if constexpr (std::is_same_v<U, bool>) {
                SetUnsigned(value ? 1u : 0u, sizeof(int));
            } else if constexpr (std::is_integral_v<U>) {
                if constexpr (std::is_signed_v<U>) SetSigned(value, sizeof(U));
                else SetUnsigned(value, sizeof(U));
            } else if constexpr (std::is_enum_v<U>) {
                using I = std::underlying_type_t<U>;
                if constexpr (std::is_signed_v<I>) SetSigned(static_cast<I>(value), sizeof(I));
                else SetUnsigned(static_cast<I>(value), sizeof(I));
            } else if constexpr (std::is_floating_point_v<U>) {
                kind = Kind::Real;
                d = static_cast<double>(value);
            } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
                SetText(Kind::Narrow, value.data(), value.size());
            } else if constexpr (std::is_same_v<U, std::wstring> || std::is_same_v<U, std::wstring_view>) {
                SetText(Kind::Wide, value.data(), value.size());
            } else if constexpr (std::is_array_v<U>) {
                using E = std::remove_cv_t<std::remove_extent_t<U>>;
                static_assert(std::is_same_v<E, char> || std::is_same_v<E, wchar_t>,
                              "only char and wchar_t arrays can be logged");
                // A buffer: its text ends at the first NUL or at its end.
                size_t n = 0;
                while (n < std::extent_v<U> && value[n] != 0) ++n;
                SetText(std::is_same_v<E, char> ? Kind::Narrow : Kind::Wide, value, n);
            } else if constexpr (std::is_pointer_v<U>) {
                using E = std::remove_cv_t<std::remove_pointer_t<U>>;
                if constexpr (std::is_same_v<E, char>) {
                    SetText(Kind::Narrow, value, value ? std::strlen(value) : 0);
                } else if constexpr (std::is_same_v<E, wchar_t>) {
                    SetText(Kind::Wide, value, value ? std::wcslen(value) : 0);
                } else {
                    kind = Kind::Pointer;
                    p = reinterpret_cast<const void*>(value);
                }
            } else if constexpr (std::is_null_pointer_v<U>) {
                kind = Kind::Pointer;
            } else {
                static_assert(sizeof(U) == 0, "this type cannot be a printf argument of the log");
            }
        }

    private:
        void SetSigned(long long v, size_t size) {
            kind = Kind::Signed;
            i = v;
            bytes = static_cast<uint8_t>(size);
        }
        void SetUnsigned(unsigned long long v, size_t size) {
            kind = Kind::Unsigned;
            u = v;
            bytes = static_cast<uint8_t>(size);
        }
        void SetText(Kind k, const void* text, size_t n) {
            kind = k;
            p = text;
            length = n;
        }
    };

    // Formats `format` with `count` arguments, stopping once `maxChars`
    // characters are written (the result is cut there). A null format gives
    // an empty text.
    static std::wstring Format(const wchar_t* format, const Arg* args, size_t count, size_t maxChars);
};
