// A popup menu window built from a skin file, placed at a screen point by an
// alignment. It frees itself when its window is destroyed; it closes after an
// item click, on Escape and when it loses the keyboard focus.
#pragma once

#include "WindowImplBase.h"

#include <map>

namespace DuiLib {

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

protected:
    CMenuElementUI* m_pOwner = nullptr;
    CPaintManagerUI* m_pMainManager = nullptr;
    CDuiString m_sSkin;
    POINT m_ptBase{};
    DWORD m_dwAlignment = 0;
    bool m_bClosing = false;
};

}  // namespace DuiLib
