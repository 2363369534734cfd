// A button with a selected state. Options of one group (per window) are
// exclusive: selecting one clears the others. A change of the state by the
// user or by Selected(.., true) reports "selectchanged" for the option whose
// state was set (the options cleared by it stay silent).
#pragma once

#include "CButtonUI.h"

namespace DuiLib {

class DUILIB_API COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    bool Activate() override;
    CDuiString GetGroup() const { return m_sGroupName; }
    void SetGroup(LPCTSTR pStrGroupName = nullptr);
    bool IsSelected() const { return m_bSelected; }
    virtual void Selected(bool bSelected, bool bTriggerEvent = true);
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedTextColor(DWORD dwTextColor) { m_dwSelectedTextColor = dwTextColor; }
    CDuiString GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedImage(LPCTSTR pStrImage) { m_sSelectedImage = pStrImage; }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bSelected = false;
    CDuiString m_sGroupName;
    DWORD m_dwSelectedTextColor = 0;
    CDuiString m_sSelectedImage;
};

}  // namespace DuiLib
