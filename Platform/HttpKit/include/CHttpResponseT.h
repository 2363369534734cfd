// The reply to a request of CHttpClientT, in the caller's text type. Created
// by the client with new; the caller deletes it (which also drops whatever of
// the body was not read).
//
//   DWORD status = response->GetStatus();
//   BYTE buffer[2048] = {0};
//   DWORD got = response->ReadContent(buffer, 2047);   // 0 at the end
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CHttpResponseCore.h"
#include "CHttpTool.h"
#include "NoCase.h"
#include "WinDef.h"

namespace Ryeol {

template <class Tool>
class CHttpResponseT {
public:
    typedef typename Tool::CharType CharType;
    typedef typename Tool::String String;
    typedef const CharType* PCSZ;

    explicit CHttpResponseT(CHttpResponseCore core) : m_core(std::move(core)) {
        m_statusText = Tool::FromUtf8(m_core.StatusText());
        for (const auto& [name, value] : m_core.Headers()) {
            m_headers.emplace_back(Tool::FromUtf8(name), Tool::FromUtf8(value));
        }
    }
    CHttpResponseT(const CHttpResponseT&) = delete;
    CHttpResponseT& operator=(const CHttpResponseT&) = delete;
    virtual ~CHttpResponseT() = default;

    DWORD GetStatus() const { return m_core.Status(); }
    PCSZ GetStatusText() const { return m_statusText.c_str(); }

    // The `index`th value of the header `name` (names compared without regard
    // to case), or null when there is none.
    PCSZ GetHeader(PCSZ name, DWORD index = 0) const {
        if (name == nullptr) return nullptr;
        for (const auto& header : m_headers) {
            if (SameName(header.first, name) && index-- == 0) return header.second.c_str();
        }
        return nullptr;
    }
    DWORD GetHeaderCount(PCSZ name) const {
        DWORD count = 0;
        if (name == nullptr) return 0;
        for (const auto& header : m_headers) {
            if (SameName(header.first, name)) ++count;
        }
        return count;
    }

    // The Content-Length the server announced; FALSE when it sent none (or
    // one that does not fit).
    BOOL GetContentLength(ULONGLONG& length) const {
        PCSZ text = GetHeader(LengthName());
        if (text == nullptr || *text == 0) return FALSE;
        ULONGLONG value = 0;
        for (PCSZ p = text; *p; ++p) {
            if (*p < '0' || *p > '9') return FALSE;
            ULONGLONG digit = static_cast<ULONGLONG>(*p - '0');
            if (value > (~0ULL - digit) / 10) return FALSE;
            value = value * 10 + digit;
        }
        length = value;
        return TRUE;
    }
    BOOL GetContentLength(DWORD& length) const {
        ULONGLONG value = 0;
        if (!GetContentLength(value) || value > 0xFFFFFFFFull) return FALSE;
        length = static_cast<DWORD>(value);
        return TRUE;
    }

    // Reads up to `size` bytes of the body into `buffer`, waiting until that
    // many have come or the body has ended; returns the count, 0 at the end.
    // Throws httpclientexception on a failed or cancelled transfer, from the
    // read that reaches the failure even when it got bytes: a single read of
    // a reply cut short fails (CHttpResponseCore::Read).
    DWORD ReadContent(BYTE* buffer, DWORD size) { return m_core.Read(buffer, size); }

private:
    // Header names are ASCII and compared by the suite's one no-case rule.
    static bool SameName(const String& a, PCSZ b) {
        return jov::text::EqualsNoCase(std::basic_string_view<CharType>(a), std::basic_string_view<CharType>(b));
    }
    static PCSZ LengthName() {
        static const String name = Tool::FromUtf8("Content-Length");
        return name.c_str();
    }

    CHttpResponseCore m_core;
    String m_statusText;
    std::vector<std::pair<String, String>> m_headers;
};

typedef CHttpResponseT<CHttpToolA> CHttpResponseA;
typedef CHttpResponseT<CHttpToolW> CHttpResponseW;

}  // namespace Ryeol
