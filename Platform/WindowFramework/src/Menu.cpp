// Popup menus: CMenuUI, CMenuElementUI and CMenuWnd.
#include "Internal.h"

namespace DuiLib {

LPCTSTR CMenuUI::GetClass() const { return _T("MenuUI"); }

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("Menu"))) return static_cast<CMenuUI*>(this);
    return CListUI::GetInterface(pstrName);
}

LPCTSTR CMenuElementUI::GetClass() const { return _T("MenuElementUI"); }

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("MenuElement"))) return static_cast<CMenuElementUI*>(this);
    return CListContainerElementUI::GetInterface(pstrName);
}

bool CMenuElementUI::Activate() {
    CPaintManagerUI* pm = m_pManager;
    if (!CListContainerElementUI::Activate()) return false;  // "itemclick" in the menu
    // The handlers may have closed the menu; the window's object is found
    // through its native window, which is still there until the close runs.
    if (pm && IsWindow(pm->GetPaintWindow()))
        if (auto* menu = dynamic_cast<CMenuWnd*>(
                reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(pm->GetPaintWindow(), GWLP_USERDATA))))
            menu->ItemClicked(this);
    return true;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
    // Hovering an item gives it the focus, as the keyboard would.
    if (event.Type == UIEVENT_MOUSEENTER && m_pManager && IsEnabled()) {
        m_pManager->SetFocus(this);
        return;
    }
    if (event.Type == UIEVENT_BUTTONDOWN) return;  // menus act on the release
    if (event.Type == UIEVENT_BUTTONUP) {
        if (IsEnabled()) Activate();
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

CMenuWnd::CMenuWnd() = default;
CMenuWnd::~CMenuWnd() = default;

LPCTSTR CMenuWnd::GetWindowClassName() const { return _T("DuiMenuWnd"); }

CDuiString CMenuWnd::GetSkinFile() { return m_sSkin; }

bool CMenuWnd::Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                    std::map<CDuiString, bool>* pMenuCheckInfo, DWORD dwAlignment) {
    m_pOwner = pOwner;
    m_pMainManager = pMainPaintManager;
    m_ptBase = point;
    m_dwAlignment = dwAlignment;
    if (xml.IsId()) {
        detail::Log()->error("menu skins held as numbered resources are not supported");
        delete this;
        return false;
    }
    m_sSkin = xml.m_lpstr;
    HWND owner = pMainPaintManager ? pMainPaintManager->GetPaintWindow() : nullptr;
    HWND hwnd = Create(owner, _T("DuiMenuWnd"), WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
    if (!hwnd) return false;  // freed by its final message
    if (pMenuCheckInfo) {
        // Items named in the map show the given check state (their "selected").
        for (auto& [name, checked] : *pMenuCheckInfo)
            if (CControlUI* item = m_pm.FindControl(name)) item->SetAttribute(_T("selected"), checked ? _T("true") : _T("false"));
    }
    SIZE size = m_pm.GetInitSize();
    int x = point.x, y = point.y;
    if (dwAlignment & eMenuAlignment_Right) x -= size.cx;
    if (dwAlignment & eMenuAlignment_Bottom) y -= size.cy;
    SetWindowPos(hwnd, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_NOACTIVATE);
    ShowWindow(true, true);
    return true;
}

void CMenuWnd::ItemClicked(CControlUI* pItem) {
    if (m_bClosing) return;
    m_bClosing = true;
    // Tell the owner window, then go (the close is posted, so the item is
    // still alive while the owner's handlers run).
    if (m_pMainManager && IsWindow(m_pMainManager->GetPaintWindow()))
        m_pMainManager->SendNotify(pItem, DUI_MSGTYPE_MENU, 0, 0);
    Close(IDOK);
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_KILLFOCUS && m_hWnd) {
        // Focus gone elsewhere (not to a window of the menu): the menu closes.
        HWND to = reinterpret_cast<HWND>(wParam);
        if (to != m_hWnd && !IsChild(m_hWnd, to)) Close(IDCANCEL);
    } else if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(IDCANCEL);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

}  // namespace DuiLib
