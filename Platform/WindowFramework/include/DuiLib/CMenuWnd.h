// A popup menu window built from a skin file, placed at a screen point by an
// alignment. It frees itself when its window is destroyed; it closes after an
// item click, on Escape and when it loses the keyboard focus. A chosen item is
// reported to the window of the main paint manager twice: as a "menu"
// notification (sender the item) and as a posted WM_MENUCLICK.
#pragma once

#include "WindowImplBase.h"

#include <map>

// Posted to the window of a menu's main paint manager when an item is chosen:
// wParam is a MenuCmd record allocated by the framework, lParam 0. The
// receiver frees it with CPaintManagerUI::DeletePtr; a record that the window
// leaves is freed once the message has been handled (or the window is gone).
#ifndef WM_MENUCLICK
#define WM_MENUCLICK (WM_USER + 3)
#endif

namespace DuiLib {

struct MenuCmd {
    CDuiString szName;      // the item's name
    CDuiString szUserData;  // the item's user data
    CDuiString szText;      // the item's text
    BOOL bChecked = FALSE;  // the item's check state ("selected")
};

class CMenuElementUI;

class DUILIB_API CMenuWnd : public WindowImplBase {
public:
    CMenuWnd();
    ~CMenuWnd() override;
    // Builds the menu from xml and shows it at point (the corner named by
    // dwAlignment). False (and the object is already freed) when the window
    // cannot be created.
    virtual bool Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                      std::map<CDuiString, bool>* pMenuCheckInfo = nullptr,
                      DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);
    CPaintManagerUI* GetMainPaintManager() const { return m_pMainManager; }
    CMenuElementUI* GetOwnerElement() const { return m_pOwner; }

    LPCTSTR GetWindowClassName() const override;
    CDuiString GetSkinFile() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // Called by a menu item after its "itemclick": tells the owner, closes.
    void ItemClicked(CControlUI* pItem);
    // Sizes the window to its items: the widest visible item (at least the
    // skin's width) and the sum of their heights, keeping the aligned corner.
    void ResizeMenu();

protected:
    CMenuElementUI* m_pOwner = nullptr;
    CPaintManagerUI* m_pMainManager = nullptr;
    CDuiString m_sSkin;
    POINT m_ptBase{};
    DWORD m_dwAlignment = 0;
    bool m_bClosing = false;
};

}  // namespace DuiLib
