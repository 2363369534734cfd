// A list of items (list elements); one can be selected.
#pragma once

#include "CVerticalLayoutUI.h"
#include "IListOwnerUI.h"

namespace DuiLib {

// Combines a vertical layout with single selection, held as an item position rather than a
// pointer. Adding, removing or moving an item can shift positions, which is why those container
// operations are overridden here.
class DUILIB_API CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    bool SetItemIndex(CControlUI* pControl, int iNewIndex) override;
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    void Reindex();
    // Position of the selected item; -1 means none, the state of a new list.
    int m_iCurSel = -1;
};

}  // namespace DuiLib
