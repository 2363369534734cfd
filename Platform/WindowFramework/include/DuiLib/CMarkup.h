// A parsed XML document: the skin a CDialogBuilder keeps, so that items can
// be built again without reading and parsing the file each time, or any XML
// the caller loads (GetRoot walks it with CMarkupNode).
#pragma once

#include "CDuiString.h"
#include "CMarkupNode.h"

#include <memory>

namespace DuiLib {

class DUILIB_API CMarkup {
public:
    CMarkup();
    ~CMarkup();
    bool IsValid() const;
    // Parses UTF-8 XML; false (and the error in GetLastErrorMessage) on a fault.
    bool Load(const char* data, size_t size, LPCTSTR sourceName);
    void Release();
    CDuiString GetLastErrorMessage() const { return m_sError; }
    CDuiString GetSourceName() const { return m_sSource; }
    void* GetDocument() const;  // the parsed document (framework use)
    // The root element; invalid when nothing is loaded.
    CMarkupNode GetRoot() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    CDuiString m_sError;
    CDuiString m_sSource;
};

}  // namespace DuiLib
