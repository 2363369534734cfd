// A dotted client version ("1.0.4.12") as four integers, compared part by
// part. Parsing is strict inside the text and lenient at its end: every part
// followed by a dot must be digits, a last part that is empty or not digits
// is dropped ("1.2." and "1.2.3beta" read as 1.2), and fewer than two parts
// fail. A part too large for an int is clamped to INT_MAX.
#pragma once

#include "UpdateExport.h"

#include <string>

class UPDATE_API CVersionNumber {
public:
    CVersionNumber() = default;
    explicit CVersionNumber(const std::wstring& text);
    CVersionNumber(const CVersionNumber&) = default;
    CVersionNumber& operator=(const CVersionNumber&) = default;
    virtual ~CVersionNumber();

    // Parses `text`; on failure returns false and keeps the parts as they were.
    bool GetVersion(const std::wstring& text);
    // Non-empty and decimal digits only.
    static bool IsDigitString(const std::wstring& text);

    // 1 when this version is greater, -1 when smaller, 0 when equal.
    int Compare(const CVersionNumber& other) const;
    bool operator==(const CVersionNumber& other) const { return Compare(other) == 0; }
    bool operator!=(const CVersionNumber& other) const { return Compare(other) != 0; }
    bool operator>(const CVersionNumber& other) const { return Compare(other) > 0; }
    bool operator<(const CVersionNumber& other) const { return Compare(other) < 0; }

    int Major() const { return m_major; }
    int Minor() const { return m_minor; }
    int Build() const { return m_build; }
    int Revision() const { return m_revision; }

private:
    int m_major = 0;
    int m_minor = 0;
    int m_build = 0;
    int m_revision = 0;
};
