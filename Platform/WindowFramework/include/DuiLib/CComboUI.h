// A drop-down choice. Its items are list items; its text is the text of the
// selected item. Without a drawing backend there is no drop-down window:
// items are chosen with SelectItem (which reports "itemselect").
#pragma once

#include "CContainerUI.h"
#include "IListOwnerUI.h"

namespace DuiLib {

class DUILIB_API CComboUI : public CContainerUI, public IListOwnerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    CDuiString GetText() const override;
    bool Activate() override;  // reports "dropdown"
    // Whether the mouse wheel over the closed combo moves the selection (on
    // by default; "scrollselect" in skins). Each wheel step selects the next
    // (down) or previous (up) enabled item and reports "itemselect".
    bool GetScrollSelect() const { return m_bScrollSelect; }
    void SetScrollSelect(bool bScrollSelect) { m_bScrollSelect = bScrollSelect; }
    // UIEVENT_SCROLLWHEEL: wParam SB_LINEDOWN (1) or SB_LINEUP (0).
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    void Reindex();
    int m_iCurSel = -1;
    bool m_bScrollSelect = true;
};

}  // namespace DuiLib
