// A container's scroll bar: range, position and the look of its buttons.
#pragma once

#include "CControlUI.h"

namespace DuiLib {

class CContainerUI;

// Keeps the scroll state of one container and a link back to it; range and position change through
// setters defined outside the class body.
class DUILIB_API CScrollBarUI : public CControlUI {
public:
    explicit CScrollBarUI(bool bHorizontal = false);
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    CContainerUI* GetOwner() const { return m_pOwner; }
    // Keeps a plain pointer without owning it, so clear it with null if the container goes first.
    void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int nRange);
    int GetScrollPos() const { return m_nScrollPos; }
    void SetScrollPos(int nPos);
    int GetLineSize() const { return m_nLineSize; }
    // Zero or less becomes 1, so a line step is never empty or reversed: 0 and -5 both store 1, 12
    // stays 12.
    void SetLineSize(int nSize) { m_nLineSize = nSize > 0 ? nSize : 1; }
    bool GetShowButton1() const { return m_bShowButton1; }
    void SetShowButton1(bool bShow) { m_bShowButton1 = bShow; }
    bool GetShowButton2() const { return m_bShowButton2; }
    void SetShowButton2(bool bShow) { m_bShowButton2 = bShow; }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    // Has no initializer here, unlike the other fields, so the constructor has to set it.
    bool m_bHorizontal;
    CContainerUI* m_pOwner = nullptr;
    int m_nRange = 100;
    int m_nScrollPos = 0;
    int m_nLineSize = 8;
    bool m_bShowButton1 = true;
    bool m_bShowButton2 = true;
};

}  // namespace DuiLib
