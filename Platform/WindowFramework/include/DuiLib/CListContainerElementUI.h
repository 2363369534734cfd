// A list item holding other controls. A click selects it in its list
// ("itemselect" from the list) and reports "itemclick" from the item.
#pragma once

#include "CHorizontalLayoutUI.h"
#include "IListItemUI.h"

namespace DuiLib {

class DUILIB_API CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    bool Activate() override;
    void DoEvent(TEventUI& event) override;

protected:
    int m_iIndex = -1;
    bool m_bSelected = false;
    IListOwnerUI* m_pOwner = nullptr;
};

}  // namespace DuiLib
