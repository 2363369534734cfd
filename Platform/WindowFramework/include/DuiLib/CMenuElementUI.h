// An item of a popup menu ("MenuElement" element). A click reports
// "itemclick" in the menu window; the menu then reports "menu" (sender the
// item) to its owner's paint manager, posts WM_MENUCLICK to the owner's
// window and closes. The pointer entering an item focuses it ("setfocus")
// and reports "mouseenter".
#pragma once

#include "CListContainerElementUI.h"

namespace DuiLib {

class DUILIB_API CMenuElementUI : public CListContainerElementUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
};

}  // namespace DuiLib
