// One element of a parsed CMarkup document, for code that reads XML held as
// a resource (string tables and the like). A node is a light handle: it stays
// valid while the CMarkup that produced it keeps its document; a default or
// missing node is invalid and every query on it answers empty.
#pragma once

#include "CDuiString.h"

namespace DuiLib {

class DUILIB_API CMarkupNode {
public:
    CMarkupNode() = default;
    explicit CMarkupNode(void* pNode) : m_pNode(pNode) {}

    bool IsValid() const { return m_pNode != nullptr; }
    // The element's name ("" for an invalid node).
    CDuiString GetName() const;
    // The element's text content (its first text or CDATA child).
    CDuiString GetValue() const;
    CDuiString GetParentName() const { return GetParent().GetName(); }
    CMarkupNode GetParent() const;
    // The next element after this one among its parent's children; with a
    // name, the next element of that name.
    CMarkupNode GetSibling() const;
    CMarkupNode GetSibling(LPCTSTR pstrName) const;
    // The first child element; with a name, the first child element of that name.
    CMarkupNode GetChild() const;
    CMarkupNode GetChild(LPCTSTR pstrName) const;
    bool HasChildren() const { return GetChild().IsValid(); }
    bool HasSiblings() const { return GetSibling().IsValid(); }

    int GetAttributeCount() const;
    // By position (0-based): empty for a position out of range.
    CDuiString GetAttributeName(int iIndex) const;
    CDuiString GetAttributeValue(int iIndex) const;
    // By name (compared exactly, as XML does).
    bool HasAttribute(LPCTSTR pstrName) const;
    CDuiString GetAttributeValue(LPCTSTR pstrName) const;
    bool GetAttributeValue(LPCTSTR pstrName, CDuiString& value) const;

private:
    void* m_pNode = nullptr;  // the parser's element
};

}  // namespace DuiLib
