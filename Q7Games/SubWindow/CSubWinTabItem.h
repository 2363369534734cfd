// The tab pages of the tabbed web window: one page per tab, built from
// "SkinXml\SubWindow\SubWinTabItem.xml" (parsed once and kept by the pages'
// own builder). Selecting a page hides the others and, through their
// CWindowUI controls, the other tabs' browser windows.
#pragma once

#include "UIlib.h"

namespace Browser {

class CSubWinTabItem : public DuiLib::CTabLayoutUI {
public:
    static constexpr const wchar_t* kClassName = L"CSubWinTabItem";
    static constexpr const wchar_t* kPageSkin = L"SkinXml\\SubWindow\\SubWinTabItem.xml";

    explicit CSubWinTabItem(DuiLib::CPaintManagerUI* manager);
    ~CSubWinTabItem() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // A new tab page from the page skin (not yet added), or null when the
    // skin cannot be built.
    DuiLib::CControlUI* CreatePage(DuiLib::IDialogBuilderCallback* callback);

private:
    DuiLib::CPaintManagerUI* m_pManager;
    DuiLib::CDialogBuilder m_builder;
};

}  // namespace Browser
