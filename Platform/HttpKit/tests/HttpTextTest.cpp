// Text handling of the HTTP kit: wide text to UTF-8 and back, and the form
// encoding of parameters.
#include <gtest/gtest.h>

#include "RyeolHttpClient.h"

// The flags the event report passes, "no cached answer used or stored".
static_assert(HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE == 0x84400F00u);

using Ryeol::detail::FormUrlEncode;
using Ryeol::detail::Utf8ToWide;
using Ryeol::detail::WideToUtf8;

TEST(HttpText, FormEncoding) {
    struct Case {
        const char* utf8;
        const char* encoded;
    };
    for (const Case& c : {Case{"", ""}, Case{"AZaz09-._~", "AZaz09-._~"}, Case{"a b", "a+b"},
                          Case{"a+b&c=d%e#f/g?h", "a%2Bb%26c%3Dd%25e%23f%2Fg%3Fh"},
                          Case{"中", "%E4%B8%AD"}, Case{"\r\n", "%0D%0A"}}) {
        EXPECT_EQ(FormUrlEncode(c.utf8), c.encoded) << c.utf8;
    }
}

TEST(HttpText, WideAndUtf8) {
    EXPECT_EQ(WideToUtf8(L"a中😀"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), L"a中😀");
    // Elements that are not code points, and broken UTF-8, become U+FFFD.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    struct Case {
        const char* utf8;
        const wchar_t* wide;
    };
    for (const Case& c : {Case{"\xFF", L"\xFFFD"}, Case{"a\xE4\xB8", L"a\xFFFD"}, Case{"\xE4\xB8z", L"\xFFFDz"},
                          Case{"\xC0\xAF", L"\xFFFD\xFFFD"}, Case{"\xED\xA0\x80", L"\xFFFD"},
                          Case{"\xF4\x90\x80\x80", L"\xFFFD"}}) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    }
    // The encoder takes the caller's text type.
    EXPECT_EQ(Ryeol::CHttpEncoderW::Encode(L"中 a", true), "%E4%B8%AD+a");
    EXPECT_EQ(Ryeol::CHttpEncoderW::Encode(nullptr, true), "");
}
