#include "CVersionNumber.h"

#include <climits>
#include <cwctype>
#include <vector>

namespace {

// The digits as an int; a value past INT_MAX is clamped rather than wrapped,
// so a huge part still compares as large.
int ToInt(const std::wstring& digits) {
    long long value = 0;
    for (wchar_t c : digits) {
        value = value * 10 + (c - L'0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

CVersionNumber::CVersionNumber(const std::wstring& text) { GetVersion(text); }

CVersionNumber::~CVersionNumber() = default;

bool CVersionNumber::IsDigitString(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text) {
        // ASCII digits only: a wide digit of another script is no version part.
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

bool CVersionNumber::GetVersion(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find(L'.', start);
        if (dot == std::wstring::npos) {
            std::wstring last = text.substr(start);
            if (IsDigitString(last)) parts.push_back(last);
            break;
        }
        std::wstring part = text.substr(start, dot - start);
        if (!IsDigitString(part)) return false;
        parts.push_back(part);
        start = dot + 1;
    }
    if (parts.size() < 2) return false;
    m_major = ToInt(parts[0]);
    m_minor = ToInt(parts[1]);
    if (parts.size() > 2) m_build = ToInt(parts[2]);
    if (parts.size() > 3) m_revision = ToInt(parts[3]);
    return true;
}

int CVersionNumber::Compare(const CVersionNumber& other) const {
    const int mine[] = {m_major, m_minor, m_build, m_revision};
    const int theirs[] = {other.m_major, other.m_minor, other.m_build, other.m_revision};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i]) return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
}
