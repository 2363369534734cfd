// Containers and layouts: owned children, visibility flowing down, and a
// simple layout (fixed sizes first, the rest shared) so that positions are
// known without a drawing backend.
#include "Internal.h"

#include <algorithm>

namespace DuiLib {

// ---- CContainerUI ---------------------------------------------------------------

CContainerUI::~CContainerUI() {
    // The list is emptied before any child is deleted, so code that reaches back into this
    // container during a child's destructor finds no half-deleted items. The clear makes the
    // moved-from vector certainly empty.
    auto items = std::move(m_items);
    m_items.clear();
    if (m_bAutoDestroy)
        for (auto* item : items) delete item;
    // The bars are not in m_items and belong to the container even when m_bAutoDestroy is off.
    delete m_pVerticalScrollBar;
    delete m_pHorizontalScrollBar;
}

// Both flags give the wanted final state, so a caller changing one bar must pass the other's
// present state, as SetAttribute does. Enabling a bar that exists keeps it, with its position and
// style.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
    if (bEnableVertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI(false);
        // The bar is tied to the container as its owner and gets no parent, since it is not one of
        // the child items and takes no part in their layout.
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
    } else if (!bEnableVertical && m_pVerticalScrollBar) {
        delete m_pVerticalScrollBar;
        // The pointer doubles as the "bar is enabled" flag throughout this class, so it must
        // become null along with the deletion.
        m_pVerticalScrollBar = nullptr;
    }
    if (bEnableHorizontal && !m_pHorizontalScrollBar) {
        m_pHorizontalScrollBar = new CScrollBarUI(true);
        m_pHorizontalScrollBar->SetOwner(this);
        m_pHorizontalScrollBar->SetManager(m_pManager, nullptr, false);
    } else if (!bEnableHorizontal && m_pHorizontalScrollBar) {
        delete m_pHorizontalScrollBar;
        m_pHorizontalScrollBar = nullptr;
    }
}

// ---- CScrollBarUI ---------------------------------------------------------------

CScrollBarUI::CScrollBarUI(bool bHorizontal) : m_bHorizontal(bHorizontal) { SetFixedWidth(bHorizontal ? 0 : 16); }

LPCTSTR CScrollBarUI::GetClass() const { return _T("ScrollBarUI"); }

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
    // The cast to the exact class comes before the conversion to void*, so that a caller can cast
    // the result back to that class.
    if (detail::EqualsNoCase(pstrName, _T("ScrollBar"))) return static_cast<CScrollBarUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// A range below 1 becomes 1, and the position is then clamped again: at position 50, a new range
// of 20 moves it to 20. The lower limit also keeps the bounds in SetScrollPos in order, which
// std::clamp requires.
void CScrollBarUI::SetScrollRange(int nRange) {
    m_nRange = nRange < 1 ? 1 : nRange;
    SetScrollPos(m_nScrollPos);
}

void CScrollBarUI::SetScrollPos(int nPos) { m_nScrollPos = std::clamp(nPos, 0, m_nRange); }

// The order of attributes counts: "value" is clamped to the range in force at that moment, so a
// "range" meant to allow a larger value has to come first.
void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (detail::EqualsNoCase(pstrName, _T("showbutton1")))
        SetShowButton1(ParseBool(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("showbutton2")))
        SetShowButton2(ParseBool(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("range")))
        SetScrollRange(detail::ToInt(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("value")))
        SetScrollPos(detail::ToInt(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("linesize")))
        SetLineSize(detail::ToInt(pstrValue));
    // The base class sees handled names too, not just the ones left over.
    CControlUI::SetAttribute(pstrName, pstrValue);
}

LPCTSTR CContainerUI::GetClass() const { return _T("ContainerUI"); }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("Container"))) return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size())) return nullptr;
    return m_items[static_cast<size_t>(iIndex)];
}

// Compares pointers one by one; null or a control that is not a direct child gives -1, which
// callers use as the membership test.
int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// iNewIndex is the place after the move. Moving A to 2 in A B C D first leaves B C D and then
// gives B C A D. The last index is still valid after the erase, where it means the end.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iNewIndex) {
    int old = GetItemIndex(pControl);
    if (old < 0 || iNewIndex < 0 || iNewIndex >= static_cast<int>(m_items.size())) return false;
    m_items.erase(m_items.begin() + old);
    m_items.insert(m_items.begin() + iNewIndex, pControl);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    // An index equal to the count appends. A control already in the list is refused, as a second
    // entry would be deleted twice. On false the caller still owns the control.
    if (!pControl || iIndex < 0 || iIndex > GetCount() || GetItemIndex(pControl) >= 0) return false;
    m_items.insert(m_items.begin() + iIndex, pControl);
    // Without a manager just the parent link is set; the manager arrives later, when SetManager on
    // this container passes it to each item.
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    // A child added to a hidden container becomes hidden through this inherited state, while its
    // own visible setting is left alone.
    pControl->SetInternVisible(IsVisible());
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    if (index < 0) return false;
    // Named with the class so that the base version runs. CTabLayoutUI has its own Remove, which
    // goes through its own RemoveAt to keep the selection right.
    return CContainerUI::RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* pControl = GetItemAt(iIndex);
    if (!pControl) return false;
    // Taken out of the list before the deletion, so the child's destructor cannot meet itself in
    // this container.
    m_items.erase(m_items.begin() + iIndex);
    if (m_bAutoDestroy && !bDoNotDestroy) {
        delete pControl;
    } else if (m_pManager) {
        // Kept alive by the caller: this window forgets it.
        struct Reaper {
            static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID pm) {
                static_cast<CPaintManagerUI*>(pm)->ReapObjects(c);
                return nullptr;
            }
        };
        // Proc returns null, which FindControl takes as "not found", so the walk goes on through
        // the whole subtree and the manager is told of every control visited, not just the top
        // one.
        pControl->FindControl(Reaper::Proc, m_pManager, UIFIND_ALL);
    }
    NeedUpdate();
    return true;
}

// Works from the back, so no remaining items have to shift. Going through RemoveAt applies the
// same ownership rules as a single removal.
void CContainerUI::RemoveAll() {
    while (!m_items.empty()) CContainerUI::RemoveAt(GetCount() - 1);
}

// Searches below this container and not the container itself. Each control is tested before its
// children, so with duplicate names the first one in that order wins. The const_cast just gets the
// name through LPVOID; Proc reads it as constant.
CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
    struct Finder {
        static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID name) {
            return c->GetName() == static_cast<LPCTSTR>(name) ? c : nullptr;
        }
    };
    for (auto* item : m_items)
        if (auto* found = item->FindControl(Finder::Proc, const_cast<wchar_t*>(pstrSubControlName), UIFIND_ALL | UIFIND_ME_FIRST))
            return found;
    return nullptr;
}

void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    // IsVisible() is passed down instead of bVisible, so a container switched on inside a hidden
    // parent does not make its children appear.
    for (auto* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (auto* item : m_items) item->SetInternVisible(IsVisible());
}

// Nested containers repeat this for their own items, so one call moves the whole subtree to the
// manager. The children keep this container as parent whatever pParent is.
void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    for (auto* item : m_items) item->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, nullptr, false);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetManager(pManager, nullptr, false);
    CControlUI::SetManager(pManager, pParent, bInit);
}

// An inset larger than the space gives an empty rectangle, not an inverted one: from 0 to 10 with
// 8 on both sides, left is 8 and right would be 2, so right is raised to 8.
RECT CContainerUI::InnerRect(RECT rc) const {
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

namespace {
// Floating items sit at their fixed offset from the inner corner, with their fixed size. Scroll
// position is not taken into account, so they stay put while the other content moves.
void PlaceFloat(CControlUI* item, const RECT& inner) {
    SIZE xy = item->GetFixedXY();
    RECT rc{inner.left + xy.cx, inner.top + xy.cy, 0, 0};
    rc.right = rc.left + item->GetFixedWidth();
    rc.bottom = rc.top + item->GetFixedHeight();
    item->SetPos(rc, false);
}
}  // namespace

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect(rc);
    // A plain container lays its children over one another, each in the full inner area less its
    // padding. CTabLayoutUI relies on this for its pages.
    for (auto* item : m_items) {
        // Tests the item's own setting and not the inherited one, so children of a hidden
        // container are still placed and are ready when it is shown.
        if (!item->IsOwnVisible()) continue;
        if (item->IsFloat()) {
            PlaceFloat(item, inner);
            continue;
        }
        RECT pad = item->GetPadding();
        RECT r{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom};
        // A fixed size counts from the padded left or top edge; 0 means that the item stretches to
        // the opposite padded edge.
        if (item->GetFixedWidth() > 0) r.right = r.left + item->GetFixedWidth();
        if (item->GetFixedHeight() > 0) r.bottom = r.top + item->GetFixedHeight();
        item->SetPos(r, false);
    }
}

// A scroll bar style is applied only to a bar that exists already, so it must follow the attribute
// that enables the bar.
void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (detail::EqualsNoCase(pstrName, _T("inset")))
        SetInset(ParseRect(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("childpadding")))
        SetChildPadding(detail::ToInt(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("vscrollbar")))
        EnableScrollBar(ParseBool(pstrValue), m_pHorizontalScrollBar != nullptr);
    else if (detail::EqualsNoCase(pstrName, _T("hscrollbar")))
        EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(pstrValue));
    else if (detail::EqualsNoCase(pstrName, _T("vscrollbarstyle")) && m_pVerticalScrollBar)
        m_pVerticalScrollBar->ApplyAttributeList(pstrValue);
    else if (detail::EqualsNoCase(pstrName, _T("hscrollbarstyle")) && m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->ApplyAttributeList(pstrValue);
    CControlUI::SetAttribute(pstrName, pstrValue);
}

void CContainerUI::ReloadText() {
    CControlUI::ReloadText();
    for (auto* item : m_items) item->ReloadText();
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    // A container failing the visible or enabled test ends the search for its whole subtree, not
    // just for itself.
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    if (uFlags & UIFIND_ME_FIRST)
        if (auto* found = Proc(this, pData)) return found;
    // A copy: a callback may remove controls.
    auto items = m_items;
    for (auto* item : items)
        if (auto* found = item->FindControl(Proc, pData, uFlags)) return found;
    // Without UIFIND_ME_FIRST the container is tried after its children, so the deepest match is
    // found before the controls around it.
    if (!(uFlags & UIFIND_ME_FIRST)) return Proc(this, pData);
    return nullptr;
}

// ---- layouts ------------------------------------------------------------------------

namespace {
// Places the visible, non-floating items along one axis: fixed sizes first,
// the rest share what is left; the content is moved back by `scroll` along
// that axis. Returns the length the content needs.
int LayoutLinear(std::vector<CControlUI*>& items, const RECT& inner, int childPadding, bool vertical, int scroll) {
    int total = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    int fixedSum = 0, shares = 0, count = 0;
    for (auto* item : items) {
        if (!item->IsOwnVisible() || item->IsFloat()) continue;
        RECT pad = item->GetPadding();
        // An estimate of 0 along the axis marks an item that takes a share of the rest. Its
        // padding still counts as fixed space.
        int fixed = vertical ? item->EstimateSize({0, 0}).cy : item->EstimateSize({0, 0}).cx;
        fixedSum += vertical ? pad.top + pad.bottom : pad.left + pad.right;
        if (fixed > 0)
            fixedSum += fixed;
        else
            ++shares;
        ++count;
    }
    if (count > 1) fixedSum += childPadding * (count - 1);
    // Example: 300 to fill, gaps of 10, one item of 100 and two without a size. Fixed space is 100
    // + 20 = 120, so each share is 180 / 2 = 90. Division rounds down, and when the fixed parts
    // exceed the space the shares become 0.
    int share = shares > 0 ? std::max(0, total - fixedSum) / shares : 0;
    // With the inner edge at 0 and a scroll of 40, the first item starts at -40, and the rest
    // follow it.
    int cursor = (vertical ? inner.top : inner.left) - scroll;
    for (auto* item : items) {
        // This pass must leave out the same items as the measuring pass, or the shares would not
        // add up; floats are placed here but do not advance the cursor.
        if (!item->IsOwnVisible()) continue;
        if (item->IsFloat()) {
            PlaceFloat(item, inner);
            continue;
        }
        RECT pad = item->GetPadding();
        SIZE est = item->EstimateSize({0, 0});
        RECT r;
        if (vertical) {
            int h = est.cy > 0 ? est.cy : share;
            r.top = cursor + pad.top;
            r.bottom = r.top + h;
            r.left = inner.left + pad.left;
            // Across the axis an item keeps its estimated size if it has one, and otherwise fills
            // the padded width.
            r.right = est.cx > 0 ? r.left + est.cx : inner.right - pad.right;
            cursor = r.bottom + pad.bottom + childPadding;
        } else {
            int w = est.cx > 0 ? est.cx : share;
            r.left = cursor + pad.left;
            r.right = r.left + w;
            r.top = inner.top + pad.top;
            r.bottom = est.cy > 0 ? r.top + est.cy : inner.bottom - pad.bottom;
            cursor = r.right + pad.right + childPadding;
        }
        item->SetPos(r, false);
    }
    // Sharing items fill the view, so the content is then at least as long as the view. If the
    // fixed parts need 350 in a view of 300, the result is 350, and the caller gets a scroll range
    // of 50.
    return shares > 0 ? std::max(total, fixedSum) : fixedSum;
}
}  // namespace

void CContainerUI::SetContentSize(SIZE szContent, SIZE szView) {
    // The range is what does not fit: content 500 in a view of 300 gives 200, and content that
    // fits gives 0. The position is then pulled into the new range, which matters when the content
    // has shrunk.
    m_szScrollRange = {std::max<LONG>(0, szContent.cx - szView.cx), std::max<LONG>(0, szContent.cy - szView.cy)};
    m_szScrollPos = {std::clamp<LONG>(m_szScrollPos.cx, 0, m_szScrollRange.cx),
                     std::clamp<LONG>(m_szScrollPos.cy, 0, m_szScrollRange.cy)};
    if (m_pVerticalScrollBar) {
        // The range goes to the bar before the position, because the bar clamps the position to
        // the range it holds.
        m_pVerticalScrollBar->SetScrollRange(m_szScrollRange.cy);
        m_pVerticalScrollBar->SetScrollPos(m_szScrollPos.cy);
    }
    if (m_pHorizontalScrollBar) {
        m_pHorizontalScrollBar->SetScrollRange(m_szScrollRange.cx);
        m_pHorizontalScrollBar->SetScrollPos(m_szScrollPos.cx);
    }
}

void CContainerUI::SetScrollPos(SIZE szPos) {
    SIZE clamped{std::clamp<LONG>(szPos.cx, 0, m_szScrollRange.cx), std::clamp<LONG>(szPos.cy, 0, m_szScrollRange.cy)};
    // At either end further scrolling changes nothing, and the return here saves a full layout.
    if (clamped.cx == m_szScrollPos.cx && clamped.cy == m_szScrollPos.cy) return;
    m_szScrollPos = clamped;
    // Runs the layout again over the same rectangle; the new position takes effect because the
    // layout reads m_szScrollPos.
    SetPos(m_rcItem, false);  // the children move with the content
    Invalidate();
}

// One step is three lines, with 8 as the line size when there is no bar, so 24 in that case.
// Overshooting is fine, as SetScrollPos clamps.
void CContainerUI::LineUp() {
    int line = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8;
    SetScrollPos({m_szScrollPos.cx, m_szScrollPos.cy - 3 * line});
}

void CContainerUI::LineDown() {
    int line = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8;
    SetScrollPos({m_szScrollPos.cx, m_szScrollPos.cy + 3 * line});
}

void CContainerUI::DoEvent(TEventUI& event) {
    // The low word of wParam holds the direction, and any value other than SB_LINEDOWN scrolls up.
    // A handled wheel event stops here; without a vertical bar or when disabled it goes on to the
    // base class.
    if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && IsEnabled()) {
        if (LOWORD(event.wParam) == SB_LINEDOWN)
            LineDown();
        else
            LineUp();
        return;
    }
    CControlUI::DoEvent(event);
}

LPCTSTR CVerticalLayoutUI::GetClass() const { return _T("VerticalLayoutUI"); }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("VerticalLayout"))) return static_cast<CVerticalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Calls CControlUI directly, skipping CContainerUI::SetPos, which would lay the children over
    // one another.
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect(rc);
    SIZE view{inner.right - inner.left, inner.bottom - inner.top};
    // Twice at most: the first pass finds the range the position is clamped to.
    int content = LayoutLinear(m_items, inner, m_iChildPadding, true, m_szScrollPos.cy);
    LONG before = m_szScrollPos.cy;
    SetContentSize({view.cx, content}, view);
    // Needed when clamping moved the position. If the scroll was 200 and the content is now 400 in
    // a view of 300, the position drops to 100, but the first pass placed the items 100 too high.
    // The length does not depend on the scroll, so the second result can be dropped.
    if (m_szScrollPos.cy != before) LayoutLinear(m_items, inner, m_iChildPadding, true, m_szScrollPos.cy);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return _T("HorizontalLayoutUI"); }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("HorizontalLayout"))) return static_cast<CHorizontalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect(rc);
    SIZE view{inner.right - inner.left, inner.bottom - inner.top};
    int content = LayoutLinear(m_items, inner, m_iChildPadding, false, m_szScrollPos.cx);
    LONG before = m_szScrollPos.cx;
    // The height is passed as equal to the view's, so this layout scrolls sideways only.
    SetContentSize({content, view.cy}, view);
    if (m_szScrollPos.cx != before) LayoutLinear(m_items, inner, m_iChildPadding, false, m_szScrollPos.cx);
}

// ---- CTabLayoutUI ---------------------------------------------------------------------

LPCTSTR CTabLayoutUI::GetClass() const { return _T("TabLayoutUI"); }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("TabLayout"))) return static_cast<CTabLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    // The first page that is visible in its own right becomes the selected one. Pages added after
    // that are hidden until selected.
    if (m_iCurSel < 0 && pControl->IsOwnVisible()) {
        m_iCurSel = iIndex;
    } else {
        // Inserting at or before the selected page shifts it: with 1 selected, a page added at 0
        // makes it 2. With no selection, -1 is below every valid index and stays.
        if (m_iCurSel >= iIndex) ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

bool CTabLayoutUI::RemoveAt(int index, bool bDoNotDestroy) {
    if (!CContainerUI::RemoveAt(index, bDoNotDestroy)) return false;
    // The base class has already removed the page, so the next one has moved into its index and is
    // selected. If the last of three was removed, min(2, 1) selects page 1. An emptied tab keeps
    // -1.
    if (index == m_iCurSel) {
        m_iCurSel = -1;
        if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1), false);
    } else if (index < m_iCurSel) {
        // A page before the selected one is gone, so the same page now has an index one lower.
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // Reset by hand, because the base version removes pages without going through this class's
    // RemoveAt.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) {
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    int old = m_iCurSel;
    m_iCurSel = iIndex;
    // Sets every page, even when the selected index is unchanged, so exactly one page has its own
    // visible setting on afterwards.
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
    // Hidden pages are skipped in layout, so the page just shown may have no position or an old
    // one. An empty rectangle means the tab has not been placed yet, and the first SetPos will do
    // the work.
    if (m_rcItem.right > m_rcItem.left || m_rcItem.bottom > m_rcItem.top) SetPos(m_rcItem, false);
    // Sent on a real change only, with the new index in wParam and the old one in lParam; the old
    // one is -1 if nothing was selected.
    if (bTriggerEvent && old != iIndex && m_pManager)
        m_pManager->SendNotify(this, _T("tabselect"), static_cast<WPARAM>(iIndex), static_cast<LPARAM>(old));
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent) {
    int index = GetItemIndex(pControl);
    return index >= 0 && SelectItem(index, bTriggerEvent);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) { CContainerUI::SetPos(rc, bNeedInvalidate); }

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (detail::EqualsNoCase(pstrName, _T("selectedid"))) {
        int index = detail::ToInt(pstrValue);
        // Reached while a skin is being built, the count is 0 and nothing is selected. A negative
        // index passes this test but is refused by SelectItem.
        if (index < GetCount()) SelectItem(index, false);
        // otherwise applied by the builder once the pages are there
    }
    // Passing the name on matters here, since BuildElement later asks the control for "selectedid"
    // again.
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
