#include "SubWindow/CSubWinTabItem.h"

#include <string>

namespace Browser {

CSubWinTabItem::CSubWinTabItem(DuiLib::CPaintManagerUI* manager) : m_pManager(manager) {}

// The pages (and the CWindowUI controls in them) go with the container; the
// browser windows they show are not theirs and stay.
CSubWinTabItem::~CSubWinTabItem() = default;

LPCTSTR CSubWinTabItem::GetClass() const { return kClassName; }

LPVOID CSubWinTabItem::GetInterface(LPCTSTR pstrName) {
    if (pstrName != nullptr && std::wstring(pstrName) == kClassName)
        return static_cast<CSubWinTabItem*>(this);
    return CTabLayoutUI::GetInterface(pstrName);
}

DuiLib::CControlUI* CSubWinTabItem::CreatePage(DuiLib::IDialogBuilderCallback* callback) {
    // The page skin is read once; later pages are built from what the
    // builder kept.
    if (m_builder.GetMarkup()->IsValid())
        return m_builder.Create(callback, m_pManager);
    return m_builder.Create(DuiLib::STRINGorID(kPageSkin), nullptr, callback, m_pManager);
}

}  // namespace Browser
