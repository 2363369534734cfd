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
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    void Reindex();
    int m_iCurSel = -1;
};

}  // namespace DuiLib
