// A control that holds other controls (owned: removing destroys them unless
// asked not to). Visibility flows down to the children as inner visibility.
#pragma once

#include "CControlUI.h"

#include <vector>

namespace DuiLib {

class CScrollBarUI;

class DUILIB_API CContainerUI : public CControlUI {
public:
    CContainerUI() = default;
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    virtual CControlUI* GetItemAt(int iIndex) const;
    virtual int GetItemIndex(CControlUI* pControl) const;
    virtual bool SetItemIndex(CControlUI* pControl, int iNewIndex);
    virtual int GetCount() const;
    virtual bool Add(CControlUI* pControl);
    virtual bool AddAt(CControlUI* pControl, int iIndex);
    // Removes (and destroys, unless bDoNotDestroy or auto-destroy is off) a child.
    virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
    virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
    virtual void RemoveAll();
    void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
    bool IsAutoDestroy() const { return m_bAutoDestroy; }

    virtual RECT GetInset() const { return m_rcInset; }
    virtual void SetInset(RECT rcInset) { m_rcInset = rcInset; }
    virtual int GetChildPadding() const { return m_iChildPadding; }
    virtual void SetChildPadding(int iPadding) { m_iChildPadding = iPadding; }

    // Scroll bars ("vscrollbar" / "hscrollbar" attributes); null when off.
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    virtual CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
    virtual CScrollBarUI* GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

    // Scrolling: the content's offset (cx horizontal, cy vertical) and how
    // far it can go (content size less the visible size; 0 = nothing to
    // scroll). Layouts compute the range; positions are clamped to it.
    virtual SIZE GetScrollPos() const { return m_szScrollPos; }
    virtual SIZE GetScrollRange() const { return m_szScrollRange; }
    virtual void SetScrollPos(SIZE szPos);
    // One step of the wheel (three lines of the scroll bar's line size).
    virtual void LineUp();
    virtual void LineDown();

    // The first control of that name below this one.
    CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void ReloadText() override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
    // UIEVENT_SCROLLWHEEL (wParam SB_LINEDOWN or SB_LINEUP) scrolls a
    // container that has a vertical scroll bar.
    void DoEvent(TEventUI& event) override;

protected:
    // The rectangle left for the children after the inset.
    RECT InnerRect(RECT rc) const;
    // Records the content's size for the given visible size (clamping the
    // position and updating the scroll bars).
    void SetContentSize(SIZE szContent, SIZE szView);
    SIZE m_szScrollPos{};
    SIZE m_szScrollRange{};
    std::vector<CControlUI*> m_items;
    RECT m_rcInset{};
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
    CScrollBarUI* m_pHorizontalScrollBar = nullptr;
};

}  // namespace DuiLib
