// Parameter encoders of the HTTP kit: a name or value becomes its UTF-8 bytes
// in application/x-www-form-urlencoded form (letters, digits and "-._~" stay,
// a blank becomes "+", every other byte "%XX"). The same form serves the
// query of a GET and the body of a POST.
#pragma once

#include <string>
#include <string_view>

#include "CHttpTool.h"
#include "HttpKitExport.h"

namespace Ryeol {

namespace detail {
HTTPKIT_API std::string FormUrlEncode(std::string_view utf8);
}  // namespace detail

template <class Tool>
struct CHttpEncoderT {
    // `useUtf8` picks UTF-8 or the ANSI code page; on this platform both are
    // UTF-8, so the flag changes nothing.
    static std::string Encode(const typename Tool::CharType* text, bool useUtf8) {
        (void)useUtf8;
        return detail::FormUrlEncode(Tool::ToUtf8(text));
    }
};

typedef CHttpEncoderT<CHttpToolA> CHttpEncoderA;
typedef CHttpEncoderT<CHttpToolW> CHttpEncoderW;

}  // namespace Ryeol
