// Builds a control tree from a skin file. The builder keeps the parsed skin,
// so Create(callback, manager, parent) builds the same tree again (list
// items, tab pages). Element names are control classes: the framework's own
// ("VerticalLayout", "Button", ...), then the callback's, then the control
// factory's (tried as written and as "C" + name + "UI"). The skin is a file
// of the skin resources, XML text (beginning with "<"), or - given a
// numeric id or a resource type - a resource of the resource module
// (type "xml" unless another is given). A missing skin,
// malformed XML or an unknown class fails the whole build (null, error logged).
#pragma once

#include "CControlUI.h"
#include "CMarkup.h"
#include "IDialogBuilderCallback.h"

namespace DuiLib {

class CPaintManagerUI;

class DUILIB_API CDialogBuilder {
public:
    CDialogBuilder() = default;
    CControlUI* Create(STRINGorID xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    CMarkup* GetMarkup() { return &m_xml; }
    CDuiString GetLastErrorMessage() const { return m_sError; }

private:
    CMarkup m_xml;
    CDuiString m_sError;
};

}  // namespace DuiLib
