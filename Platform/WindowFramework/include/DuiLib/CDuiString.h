// The framework's wide string: a value type over std::wstring with the
// operations window code uses (formatting, searching, case-blind compare)
// and an implicit view as LPCTSTR, so it passes wherever text is expected.
#pragma once

#include "UIDefine.h"

#include <string>

namespace DuiLib {

// Wraps one std::wstring, which owns the characters, and lets it convert implicitly to and from
// raw wide-string pointers. Operators that take another CDuiString work on the wrapped strings
// directly, while those that take a raw pointer go through Assign, Append or Compare. The compound
// operators change the object and return it; the plain + operators build a new string and leave
// both operands alone. Equality and ordering between two objects are case-sensitive.
class DUILIB_API CDuiString {
public:
    CDuiString() = default;
    CDuiString(TCHAR ch) : m_str(1, ch) {}
    CDuiString(LPCTSTR text, int length = -1);
    CDuiString(const std::wstring& text) : m_str(text) {}
    CDuiString(std::wstring&& text) : m_str(std::move(text)) {}

    void Empty() { m_str.clear(); }
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    // Bounds are checked: an index at or past the length throws std::out_of_range, and so does a
    // negative one, because the cast turns -1 into a huge size_t.
    TCHAR GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }
    void SetAt(int index, TCHAR ch) { m_str.at(static_cast<size_t>(index)) = ch; }
    // A null text is skipped because appending a null pointer to a std::wstring is undefined; +=
    // and + with a raw pointer rely on this check.
    void Append(LPCTSTR text) { if (text) m_str += text; }
    void Assign(LPCTSTR text, int length = -1);
    LPCTSTR GetData() const { return m_str.c_str(); }
    // The pointer belongs to this object and goes stale once the string is modified or destroyed,
    // so don't keep one taken from a temporary such as a returned CDuiString.
    operator LPCTSTR() const { return m_str.c_str(); }
    const std::wstring& str() const { return m_str; }

    TCHAR operator[](int index) const { return GetAt(index); }
    CDuiString& operator=(LPCTSTR text) { Assign(text); return *this; }
    CDuiString& operator=(const std::wstring& text) { m_str = text; return *this; }
    CDuiString& operator=(TCHAR ch) { m_str.assign(1, ch); return *this; }
    CDuiString& operator+=(const CDuiString& other) { m_str += other.m_str; return *this; }
    CDuiString& operator+=(LPCTSTR text) { Append(text); return *this; }
    CDuiString& operator+=(TCHAR ch) { m_str += ch; return *this; }
    CDuiString operator+(const CDuiString& other) const { return CDuiString(m_str + other.m_str); }
    CDuiString operator+(LPCTSTR text) const { CDuiString r(*this); r.Append(text); return r; }
    CDuiString operator+(TCHAR ch) const { CDuiString r(*this); r += ch; return r; }

    bool operator==(const CDuiString& other) const { return m_str == other.m_str; }
    bool operator!=(const CDuiString& other) const { return m_str != other.m_str; }
    bool operator==(LPCTSTR text) const { return Compare(text) == 0; }
    bool operator!=(LPCTSTR text) const { return Compare(text) != 0; }
    bool operator<(const CDuiString& other) const { return m_str < other.m_str; }

    int Compare(LPCTSTR text) const;
    int CompareNoCase(LPCTSTR text) const;
    void MakeUpper();
    void MakeLower();
    CDuiString Left(int length) const;
    CDuiString Mid(int pos, int length = -1) const;
    CDuiString Right(int length) const;
    int Find(TCHAR ch, int pos = 0) const;
    int Find(LPCTSTR text, int pos = 0) const;
    int ReverseFind(TCHAR ch) const;
    int Replace(LPCTSTR from, LPCTSTR to);
    // printf-style formatting with wide format strings (%s takes wide text).
    int Format(LPCTSTR format, ...);
    int SmallFormat(LPCTSTR format, ...);

private:
    std::wstring m_str;
};

// With a raw pointer on the left no member operator can apply, so the text is first wrapped in a
// CDuiString; the next two get by with swapping the operands.
inline CDuiString operator+(LPCTSTR text, const CDuiString& s) { return CDuiString(text) + s; }
inline bool operator==(LPCTSTR text, const CDuiString& s) { return s == text; }
inline bool operator!=(LPCTSTR text, const CDuiString& s) { return s != text; }

}  // namespace DuiLib
